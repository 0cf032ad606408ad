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

// Hue, saturation and brightness, each 0...1 (HSV over sRGB; hue 0 and 1 are both red).
struct Hsb {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    bool operator==(const Hsb &) const = default;
};

// "#ff8800", " FF8800 " -> (1.0, 0.533, 0.0); anything but six hex digits -> none.
std::optional<Rgb> parseHexColor(const QString &text);

// The colour text read as hue, saturation and brightness; none when it does not parse.
std::optional<Hsb> hexToHSB(const QString &text);

Rgb hsbToRgb(double hue, double saturation, double brightness);
// Six upper-case hex digits without a number sign; components rounded half away from zero.
QString rgbToHex(const Rgb &rgb);
QString hsbToHex(double hue, double saturation, double brightness);

// What a hex field keeps of typed or pasted text: upper case, hex digits only, at most six.
QString sanitizedHexInput(const QString &text);

} // namespace kavrit
