#include "core/shell/HexColor.h"

namespace kavrit {

namespace {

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
        value = (value << 4) | quint32(nibble);
    }
    return Rgb{double((value >> 16) & 255) / 255.0, double((value >> 8) & 255) / 255.0,
               double(value & 255) / 255.0};
}

} // namespace kavrit
