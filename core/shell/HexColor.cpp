/*
 * Converts colours between hex text, RGB and HSB with pure functions. Text enters through
 * parseHexColor, which accepts or refuses it as a whole, and hexToHSB builds on that; hsbToHex
 * goes the other way through hsbToRgb and rgbToHex. Parsing can fail and gives none, while the
 * conversions back to text bring out-of-range components into range.
 */
#include "core/shell/HexColor.h"

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

// Letters, digits and marks stay at the edges, so "#FF8800" loses its sign while "FF8800g" keeps
// the g and is refused instead of being quietly shortened.
bool keepsAtEdge(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

} // namespace

std::optional<Rgb> parseHexColor(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !keepsAtEdge(text.at(begin)))
        ++begin;
    while (end > begin && !keepsAtEdge(text.at(end - 1)))
        --end;
    const QString digits = text.mid(begin, end - begin).toUpper();
    if (digits.size() != 6)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        const ushort u = c.unicode();
        int nibble;
        if (u >= '0' && u <= '9')
            nibble = u - '0';
        else if (u >= 'A' && u <= 'F')
            nibble = u - 'A' + 10;
        else
            return std::nullopt;
        // Each digit shifts the earlier ones up four bits. Six digits fill 24 bits, red highest:
        // FF8800 gives 255, 136 and 0.
        value = (value << 4) | quint32(nibble);
    }
    return Rgb{double((value >> 16) & 255) / 255.0, double((value >> 8) & 255) / 255.0,
               double(value & 255) / 255.0};
}

} // namespace kavrit

namespace kavrit {

namespace {

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

} // namespace

std::optional<Hsb> hexToHSB(const QString &text)
{
    const std::optional<Rgb> rgb = parseHexColor(text);
    if (!rgb)
        return std::nullopt;
    const double maxC = std::max({rgb->red, rgb->green, rgb->blue});
    const double minC = std::min({rgb->red, rgb->green, rgb->blue});
    const double delta = maxC - minC;
    Hsb out;
    out.brightness = maxC;
    // Black has a maximum of zero, so the division is skipped.
    out.saturation = maxC == 0 ? 0 : delta / maxC;
    if (delta == 0) {
        out.hue = 0;
    } else {
        // Position on a six-part colour wheel. With red highest the difference may be negative, so
        // 6 is added before the remainder: FF0080 gives about -0.5, then 5.5, a hue near 0.92.
        double sector;
        if (maxC == rgb->red)
            sector = std::fmod((rgb->green - rgb->blue) / delta + 6.0, 6.0);
        else if (maxC == rgb->green)
            sector = (rgb->blue - rgb->red) / delta + 2.0;
        else
            sector = (rgb->red - rgb->green) / delta + 4.0;
        out.hue = sector / 6.0;
        if (out.hue >= 1.0)
            out.hue -= 1.0;
    }
    return out;
}

Rgb hsbToRgb(double hue, double saturation, double brightness)
{
    const double s = clamp01(saturation);
    const double v = clamp01(brightness);
    // Hue wraps instead of being clamped: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    double h = std::fmod(hue, 1.0);
    if (h < 0)
        h += 1.0;
    const double scaled = h * 6.0;
    // A tiny negative hue can round up to exactly 1.0, making scaled 6; the remainder brings that
    // back to sector 0, red.
    const int sector = int(std::floor(scaled)) % 6;
    const double f = scaled - std::floor(scaled);
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

QString rgbToHex(const Rgb &rgb)
{
    // Clamping first keeps each component within two hex digits; 0.5 gives 127.5, rounded to 128,
    // or "80".
    const auto byte = [](double c) { return int(std::round(clamp01(c) * 255.0)); };
    return QString::asprintf("%02X%02X%02X", byte(rgb.red), byte(rgb.green), byte(rgb.blue));
}

QString hsbToHex(double hue, double saturation, double brightness)
{
    return rgbToHex(hsbToRgb(hue, saturation, brightness));
}

// Unlike parseHexColor, this drops unwanted characters anywhere: "#ff-88 00" gives "FF8800". The
// result may be shorter than six digits, which parseHexColor refuses.
QString sanitizedHexInput(const QString &text)
{
    QString out;
    for (QChar c : text.toUpper()) {
        const ushort u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F')) {
            out.append(c);
            if (out.size() == 6)
                break;
        }
    }
    return out;
}

} // namespace kavrit
