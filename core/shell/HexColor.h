#pragma once

#include <QString>

#include <optional>

namespace kavrit {

// A colour as three sRGB components in 0...1.
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Rgb &) const = default;
};

// "#ff8800", " FF8800 " -> (1.0, 0.533, 0.0); anything but six hex digits -> none.
std::optional<Rgb> parseHexColor(const QString &text);

} // namespace kavrit
