#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <optional>

namespace kavrit {

struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Rgb &) const = default;
};

// "#ff8800", " FF8800 " -> (1.0, 0.533, 0.0); anything but six hex digits -> none.
std::optional<Rgb> parseHexColor(const QString &text);
// Six upper-case hex digits without a number sign, as the colour picker stores them.
QString hexString(const QColor &color);

namespace ThemePalette {
QColor neutral();  // sRGB (0.58, 0.60, 0.65)
QColor accent();   // sRGB (0.82, 0.996, 0.09)
// The ten project colours in order.
const std::array<QColor, 10> &projectPalette();
} // namespace ThemePalette

// The terminal font of a point size, of the family in the "terminal.font" setting
// ("system" means the system's fixed-width font).
QFont terminalFont(double pointSize);

} // namespace kavrit
