/*
 * Turns the core's plain colour values, session kinds and the font setting into Qt colours and
 * fonts. Colours are built as opaque sRGB through one helper, while the terminal font is read from
 * the settings anew on each call.
 */
#include "app/chrome/Theme.h"

#include <QFontDatabase>
#include <QSettings>

#include <cmath>

namespace kavrit {

namespace {

QColor srgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

// Rounds rather than truncates: 0.58 * 255 = 147.9 becomes 148, not 147.
int byteOf(float component) { return int(std::lround(double(component) * 255.0)); }

} // namespace

QString hexString(const QColor &color)
{
    // Colours in another model, such as HSV, are converted first. Alpha is dropped, and each byte
    // is padded to two digits: neutral() gives 148, 153, 166 and so "9499A6".
    const QColor rgb = color.toRgb();
    return QStringLiteral("%1%2%3")
        .arg(byteOf(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(byteOf(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(byteOf(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

namespace ThemePalette {

QColor neutral()
{
    static const QColor colour = srgb(0.58, 0.60, 0.65);
    return colour;
}

QColor accent()
{
    static const QColor colour = srgb(0.82, 0.996, 0.09);
    return colour;
}

const std::array<QColor, 10> &projectPalette()
{
    // Built once, on the first call; Project::palette() must supply at least ten entries.
    static const std::array<QColor, 10> palette = [] {
        std::array<QColor, 10> colours;
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = toColor(Project::palette()[i]);
        return colours;
    }();
    return palette;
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

QFont terminalFont(double pointSize)
{
    const QString family =
        QSettings().value(QStringLiteral("terminal.font"), QStringLiteral("system")).toString();
    QFont font;
    // A blank setting counts as "system".
    if (family == QLatin1String("system") || family.trimmed().isEmpty()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else {
        font = QFont(family);
        // Steers Qt to a monospaced substitute when the named family is not installed.
        font.setStyleHint(QFont::Monospace);
    }
    font.setFixedPitch(true);
    // A size of zero or less keeps the font's own size.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

} // namespace kavrit
