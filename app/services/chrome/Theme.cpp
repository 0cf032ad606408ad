/*
 * Builds the colours, fonts and palettes that widgets draw with, and reads the terminal font
 * setting. Fixed colours are function-local statics made through srgb; derived ones are mixed from
 * them with blend or withOpacity. The type scale goes through font(), which converts
 * device-independent pixels to points for the primary screen, while terminalFont takes real points
 * and converts nothing. The terminal background and highlight look up their tint by its position
 * in terminalTints and have a plain colour ready for an index outside it.
 */
#include "app/services/chrome/Theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRect>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

// Components and alpha run from 0 to 1; the values are written as doubles and narrowed to float
// here.
QColor srgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

bool installed(const QString &family) { return QFontDatabase::families().contains(family); }

// Points are device-independent pixels; Qt's point sizes follow the screen's logical DPI.
double pointSizeForPixels(double pixels)
{
    // Used as it stands when there is no GUI application or no screen to ask.
    double dpi = 96.0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            dpi = screen->logicalDotsPerInchY();
    // A point is 1/72 inch, so 12.5 pixels become 9.375 points at 96 DPI and 4.6875 points at 192
    // DPI, and both come out 12.5 pixels high again. A DPI of zero or less would divide badly and
    // is replaced by 96.
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

} // namespace

QString hexString(const QColor &color)
{
    // Rgb is built from three components, so the alpha is dropped here.
    const QColor rgb = color.toRgb();
    return rgbToHex(Rgb{rgb.redF(), rgb.greenF(), rgb.blueF()});
}

QString cssColor(const QColor &color)
{
    // Red, green and blue are whole numbers from 0 to 255 but alpha stays a fraction: panel()
    // becomes 15, 16, 18 with an alpha of about 0.94.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

void setTextColour(QWidget *widget, const QColor &color)
{
    // The palette is copied, changed and set back, so the other roles keep their colours. Labels
    // draw with WindowText and editing widgets with Text, hence both roles.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

void fillTranslucent(QPainter &painter, const QRect &rect, const QColor &color)
{
    constexpr int band = 64;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A height of 150 gives
    // bands of 64, 64 and 22 rows. The bands must meet without overlapping, since a translucent
    // colour laid twice on a row would show as a stripe. An empty rectangle has its bottom above
    // its top and paints nothing.
    for (int y = rect.top(); y <= rect.bottom(); y += band)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() + 1 - y)), color);
}

namespace ThemePalette {

// The static inside the function is made on the first call, so a colour can be used from other
// static initialisers without depending on their order. The variable arguments let an entry leave
// out alpha, which then is 1.
#define KAVRIT_COLOUR(name, ...)                                                                   \
    QColor name()                                                                                  \
    {                                                                                              \
        static const QColor colour = srgb(__VA_ARGS__);                                            \
        return colour;                                                                             \
    }

KAVRIT_COLOUR(deep, 0.02, 0.02, 0.027)
KAVRIT_COLOUR(chrome, 0.031, 0.031, 0.039)
KAVRIT_COLOUR(groundVeil, 0.03, 0.032, 0.038, 0.22)
KAVRIT_COLOUR(ground, 0.045, 0.047, 0.055)
KAVRIT_COLOUR(inset, 0.051, 0.055, 0.067)
KAVRIT_COLOUR(panel, 0.059, 0.063, 0.071, 0.94)
KAVRIT_COLOUR(raised, 0.071, 0.075, 0.086)
KAVRIT_COLOUR(textPrimary, 0.94, 0.945, 0.96)
KAVRIT_COLOUR(textSecondary, 0.58, 0.60, 0.65)
KAVRIT_COLOUR(textMuted, 0.52, 0.54, 0.60)
KAVRIT_COLOUR(accent, 0.82, 0.996, 0.09)
KAVRIT_COLOUR(blue, 0.42, 0.66, 1.0)
KAVRIT_COLOUR(amber, 1.0, 0.73, 0.28)
KAVRIT_COLOUR(green, 0.42, 0.84, 0.57)
KAVRIT_COLOUR(red, 0.97, 0.44, 0.44)
KAVRIT_COLOUR(gold, 0.92, 0.78, 0.42)
KAVRIT_COLOUR(terminalForeground, 0.93, 0.935, 0.95)

#undef KAVRIT_COLOUR

QColor focusRing()
{
    static const QColor colour = accent();
    return colour;
}

QColor white(double opacity) { return srgb(1, 1, 1, opacity); }
QColor black(double opacity) { return srgb(0, 0, 0, opacity); }

QColor withOpacity(const QColor &color, double opacity)
{
    // Opacity multiplies the alpha already there: panel() at 0.5 ends at 0.47, not 0.5.
    QColor out = color;
    out.setAlphaF(float(color.alphaF() * opacity));
    return out;
}

QColor blend(const QColor &from, const QColor &to, double fraction)
{
    // Either colour may be held in another colour model, so both are brought to RGB before their
    // channels are mixed.
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    // The fraction is not clamped; callers pass a value from 0 to 1. Alpha is mixed like the other
    // channels and does not weight them.
    const auto mix = [fraction](float x, float y) { return double(x) + (double(y) - double(x)) * fraction; };
    return srgb(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                mix(a.alphaF(), b.alphaF()));
}

QFont font(double points, QFont::Weight weight, Design design)
{
    QFont f = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                           : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The hint steers Qt's font matching towards a fixed-width face should the family itself not
    // be found.
    if (design == Design::monospaced)
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(pointSizeForPixels(points));
    f.setWeight(weight);
    return f;
}

QFont sectionFont() { return font(9.5, QFont::DemiBold); }

QPalette windowPalette()
{
    QPalette p;
    // The opaque equivalent of raisedFill() laid over the ground: red goes from 0.045 to 0.045 +
    // 0.955 * 0.06, about 0.102. Buttons so look the same whatever lies behind them.
    const QColor opaqueRaised = blend(ground(), QColor(255, 255, 255), 0.06);
    p.setColor(QPalette::Window, ground());
    p.setColor(QPalette::WindowText, textPrimary());
    p.setColor(QPalette::Base, inset());
    p.setColor(QPalette::AlternateBase, raised());
    p.setColor(QPalette::Text, textPrimary());
    p.setColor(QPalette::PlaceholderText, textMuted());
    p.setColor(QPalette::Button, opaqueRaised);
    p.setColor(QPalette::ButtonText, textPrimary());
    p.setColor(QPalette::BrightText, textPrimary());
    p.setColor(QPalette::ToolTipBase, raised());
    p.setColor(QPalette::ToolTipText, textPrimary());
    p.setColor(QPalette::Highlight, withOpacity(accent(), 0.35));
    p.setColor(QPalette::HighlightedText, textPrimary());
    p.setColor(QPalette::Link, blue());
    p.setColor(QPalette::Mid, divider());
    p.setColor(QPalette::Dark, deep());
    p.setColor(QPalette::Shadow, black(0.65));
    // Setting a role without a group writes it for all groups, so the disabled colours have to
    // come after the assignments above or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, textMuted());
    return p;
}
QFont monoFont() { return font(10.5, QFont::Medium, Design::monospaced); }
QFont captionFont() { return font(11); }
QFont bodyFont() { return font(12.5); }
QFont headlineFont() { return font(13, QFont::DemiBold); }
QFont font14() { return font(14); }
QFont titleFont() { return font(15, QFont::DemiBold); }
QFont font20Bold() { return font(20, QFont::Bold); }

QEasingCurve easeOut() { return QEasingCurve(QEasingCurve::OutCubic); }

const std::array<QColor, 10> &projectPalette()
{
    // The lambda runs once, on the first call. Project::palette() must have at least as many
    // entries as this array, because the loop indexes it up to the array's size.
    static const std::array<QColor, 10> palette = [] {
        std::array<QColor, 10> colours;
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = toColor(Project::palette()[i]);
        return colours;
    }();
    return palette;
}

const std::array<std::pair<const char *, QColor>, 6> &terminalTints()
{
    // A tint index is a position in this array, so reordering the entries changes the colour an
    // index stands for.
    static const std::array<std::pair<const char *, QColor>, 6> tints = {{
        {"tint.blue", srgb(0.1, 0.16, 0.3)},
        {"tint.purple", srgb(0.17, 0.11, 0.28)},
        {"tint.green", srgb(0.07, 0.19, 0.13)},
        {"tint.amber", srgb(0.22, 0.16, 0.05)},
        {"tint.pink", srgb(0.23, 0.09, 0.15)},
        {"tint.cyan", srgb(0.05, 0.18, 0.2)},
    }};
    return tints;
}

} // namespace ThemePalette

QColor toColor(const Rgb &rgb) { return srgb(rgb.red, rgb.green, rgb.blue); }

QColor projectColor(const Project &project) { return toColor(project.rgb()); }

namespace SessionKinds {

QColor tint(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return srgb(0.85, 0.55, 0.35);
    case SessionKind::codex: return srgb(0.55, 0.75, 0.95);
    case SessionKind::gemini: return srgb(0.62, 0.58, 0.95);
    case SessionKind::shell: return srgb(0.6, 0.85, 0.65);
    case SessionKind::service: return srgb(0.95, 0.75, 0.45);
    case SessionKind::custom: return ThemePalette::neutral();
    }
    return ThemePalette::neutral();
}

} // namespace SessionKinds

QStringList availableTerminalFonts()
{
    // The installed fixed-pitch families, in the font database's order.
    QStringList out;
    // Private families belong to the system's own interface and are not for users to pick.
    for (const QString &family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
            out.append(family);
    return out;
}

QFont terminalFont(double pointSize)
{
    const QString family =
        QSettings().value(QStringLiteral("terminal.font"), QStringLiteral("system")).toString().trimmed();
    QFont font;
    // QFont accepts an unknown family name and quietly substitutes another face, perhaps a
    // proportional one, so the family is looked up before it is used.
    if (family != QLatin1String("system") && !family.isEmpty() && installed(family)) {
        font = QFont(family);
        font.setStyleHint(QFont::Monospace);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setFixedPitch(true);
    // A size of zero or less keeps the size the font came with, as Qt refuses to set such a size.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

QColor terminalBackgroundColor(std::optional<int> tintIndex)
{
    const QColor base = srgb(0.025, 0.026, 0.03);
    const auto &tints = ThemePalette::terminalTints();
    if (tintIndex && *tintIndex >= 0 && *tintIndex < int(tints.size())) {
        // Tint 0 takes red from 0.025 to 0.025 + 0.075 * 0.45, about 0.059. Both inputs are
        // opaque, so the blend is too, and the see-through alpha has to be set afterwards.
        QColor blended = ThemePalette::blend(base, tints[size_t(*tintIndex)].second, 0.45);
        blended.setAlphaF(0.38f);
        return blended;
    }
    QColor plain = base;
    plain.setAlphaF(0.92f);
    return plain;
}

QColor tintHighlightColor(int index)
{
    const auto &tints = ThemePalette::terminalTints();
    if (index < 0 || index >= int(tints.size()))
        return srgb(1, 1, 1);
    // For tint 0 red goes from 0.1 to 0.1 + 0.9 * 0.55 = 0.595, which turns a dark ground colour
    // into one light enough to stand out.
    return ThemePalette::blend(tints[size_t(index)].second, srgb(1, 1, 1), 0.55);
}

} // namespace kavrit
