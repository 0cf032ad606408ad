#include "app/chrome/Theme.h"

#include <QFontDatabase>
#include <QSettings>

#include <cmath>

namespace kavrit {

namespace {

bool keepsAtEdge(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

QColor srgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

int byteOf(float component) { return int(std::lround(double(component) * 255.0)); }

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
        value = (value << 4) | quint32(nibble);
    }
    return Rgb{double((value >> 16) & 255) / 255.0, double((value >> 8) & 255) / 255.0,
               double(value & 255) / 255.0};
}

QString hexString(const QColor &color)
{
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
    static const std::array<QColor, 10> palette = {
        srgb(0.42, 0.66, 1.0),  srgb(0.73, 0.56, 1.0),  srgb(0.42, 0.84, 0.57),
        srgb(1.0, 0.73, 0.28),  srgb(0.97, 0.52, 0.62), srgb(0.36, 0.81, 0.86),
        srgb(1.0, 0.58, 0.36),  srgb(0.56, 0.58, 0.98), srgb(0.96, 0.42, 0.42),
        srgb(0.8, 0.72, 0.55),
    };
    return palette;
}

} // namespace ThemePalette

QFont terminalFont(double pointSize)
{
    const QString family =
        QSettings().value(QStringLiteral("terminal.font"), QStringLiteral("system")).toString();
    QFont font;
    if (family == QLatin1String("system") || family.trimmed().isEmpty()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else {
        font = QFont(family);
        font.setStyleHint(QFont::Monospace);
    }
    font.setFixedPitch(true);
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

} // namespace kavrit
