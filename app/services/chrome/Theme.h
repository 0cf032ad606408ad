#pragma once

#include "core/shell/HexColor.h"
#include "core/shell/SessionModels.h"

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

class QPainter;
class QRect;
class QWidget;

namespace kavrit {

// Six upper-case hex digits without a number sign, as the colour picker stores them.
QString hexString(const QColor &color);
// The colour as a style sheet value, alpha kept: "rgba(r, g, b, a)".
QString cssColor(const QColor &color);
// The colour the widget's text is drawn in, set through its palette: a style sheet would
// restyle the widget and everything below it, which costs at start-up.
void setTextColour(QWidget *widget, const QColor &color);
// Fills a rectangle with a colour that lets what is below show through. Qt's raster engine
// hands every such fill of more than 95 rows to its thread pool and waits for it; for a line
// or a strip the hand-off costs far more than the fill (most of all in the first frame,
// which starts the pool's threads), so this fills in bands the engine paints itself.
void fillTranslucent(QPainter &painter, const QRect &rect, const QColor &color);

// The dark theme every view draws with: colours (sRGB), the type scale, the two ease-out
// animations, the project colours and the terminal tints. Each is made once on first use.
namespace ThemePalette {

// Grounds.
QColor deep();        // (0.02, 0.02, 0.027)
QColor chrome();      // (0.031, 0.031, 0.039)
QColor groundVeil();  // (0.03, 0.032, 0.038) at 0.22
QColor ground();      // (0.045, 0.047, 0.055)
QColor inset();       // (0.051, 0.055, 0.067)
QColor panel();       // (0.059, 0.063, 0.071) at 0.94
QColor raised();      // (0.071, 0.075, 0.086)
inline QColor railBase() { return deep(); }
inline QColor centerTint() { return groundVeil(); }

// Text, accent and signals.
QColor textPrimary();    // (0.94, 0.945, 0.96)
QColor textSecondary();  // (0.58, 0.60, 0.65)
QColor textMuted();      // (0.52, 0.54, 0.60)
QColor accent();         // (0.82, 0.996, 0.09)
QColor focusRing();      // the accent
inline QColor accent2() { return accent(); }
QColor blue();   // (0.42, 0.66, 1.0)
QColor amber();  // (1.0, 0.73, 0.28)
QColor green();  // (0.42, 0.84, 0.57)
QColor red();    // (0.97, 0.44, 0.44)
QColor gold();   // (0.92, 0.78, 0.42)
inline QColor neutral() { return textSecondary(); }
inline QColor warning() { return amber(); }
inline QColor success() { return green(); }
inline QColor danger() { return red(); }
inline QColor info() { return blue(); }
inline QColor slate() { return textMuted(); }

// White (and one black) at fixed opacities.
QColor white(double opacity);
QColor black(double opacity);
inline QColor faintFill() { return white(0.02); }
inline QColor softFill() { return white(0.03); }
inline QColor rowHover() { return white(0.045); }
inline QColor controlFill() { return white(0.05); }
inline QColor raisedFill() { return white(0.06); }
inline QColor hairline() { return white(0.07); }
inline QColor controlActive() { return white(0.075); }
inline QColor divider() { return white(0.08); }
inline QColor controlHover() { return white(0.085); }
inline QColor controlPressed() { return white(0.11); }
inline QColor track() { return white(0.12); }
inline QColor mist() { return white(0.2); }
inline QColor edgeShade() { return black(0.65); }

// `color` at `opacity` times its own alpha.
QColor withOpacity(const QColor &color, double opacity);
// Linear blend in sRGB: fraction 0 gives `from`, 1 gives `to`.
QColor blend(const QColor &from, const QColor &to, double fraction);

// Type scale. Sizes are in points, and points are device-independent pixels.
enum class Design { standard, monospaced };
QFont font(double points, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
QFont sectionFont();   // 9.5 semibold
// The window palette of the dark theme, for the widgets Qt draws itself.
QPalette windowPalette();
QFont monoFont();      // 10.5 medium, monospaced
QFont captionFont();   // 11
QFont bodyFont();      // 12.5
QFont headlineFont();  // 13 semibold
QFont font14();        // 14
QFont titleFont();     // 15 semibold
QFont font20Bold();    // 20 bold

// The hover animation (and the slower one): ease-out curves.
constexpr int hoverAnimationMs = 120;
constexpr int slowAnimationMs = 160;
QEasingCurve easeOut();

// The ten project colours in order.
const std::array<QColor, 10> &projectPalette();
inline const std::array<QColor, 10> &projectColors() { return projectPalette(); }

// The six terminal tints: localisation key of the name and a dark colour.
const std::array<std::pair<const char *, QColor>, 6> &terminalTints();
QColor terminalForeground();  // (0.93, 0.935, 0.95)

} // namespace ThemePalette

QColor toColor(const Rgb &rgb);
// The project's colour: its custom colour when it parses, else its palette entry.
QColor projectColor(const Project &project);

namespace SessionKinds {
QColor tint(SessionKind kind);
} // namespace SessionKinds

// The installed fixed-pitch families offered for the terminal font.
QStringList availableTerminalFonts();

// The terminal font of a point size: the family in the "terminal.font" setting when it is
// installed, else ("system", absent, missing font) the system's fixed-width font. Read
// afresh on every call.
QFont terminalFont(double pointSize);

// The terminal view's background: the base at 0.92 without a tint; with a tint index in
// the palette, the base blended 45 % towards the tint at 0.38.
QColor terminalBackgroundColor(std::optional<int> tintIndex);

// A tint blended 55 % towards white; white for an index outside the palette.
QColor tintHighlightColor(int index);

} // namespace kavrit
