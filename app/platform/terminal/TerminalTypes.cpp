/*
 * Packs cell colours and styles into one 64-bit word and back, and turns stored cell characters
 * into text. Each colour becomes a 26-bit field, its kind above 24 value bits, and the styles sit
 * above both fields. Reading a line as a string and reading a single cell share one decoder, so
 * blanks, clusters and wide characters come out the same in both.
 */
#include "app/platform/terminal/TerminalTypes.h"

namespace kavrit::platform {

TerminalColor TerminalColor::indexed(int index)
{
    TerminalColor c;
    c.kind = Kind::Indexed;
    // Keeps the low eight bits, so an index belongs in 0-255: 256 would become 0.
    c.index = quint8(index);
    return c;
}

TerminalColor TerminalColor::rgb(int red, int green, int blue)
{
    TerminalColor c;
    c.kind = Kind::Rgb;
    c.red = quint8(red);
    c.green = quint8(green);
    c.blue = quint8(blue);
    return c;
}

namespace {

// Indexed colour 5 gives 0x1000005, RGB (255, 128, 0) gives 0x2FF8000. The 64-bit result lets
// packAttributes shift a background up by 26 bits without losing any.
quint64 packColor(const TerminalColor &c)
{
    switch (c.kind) {
    case TerminalColor::Kind::Default:
        return 0;
    case TerminalColor::Kind::Indexed:
        return (packed::kKindIndexed << 24) | c.index;
    case TerminalColor::Kind::Rgb:
        return (packed::kKindRgb << 24) | (quint64(c.red) << 16) | (quint64(c.green) << 8) | c.blue;
    }
    return 0;
}

TerminalColor unpackColor(quint32 v)
{
    switch (packed::colorKind(v)) {
    case packed::kKindIndexed:
        return TerminalColor::indexed(int(v & 0xff));
    case packed::kKindRgb:
        return TerminalColor::rgb(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
    default:
        return {};
    }
}

} // namespace

// Default attributes pack to 0, since the default colour kind, no underline and unset flags all
// add nothing.
PackedAttributes packAttributes(const TerminalAttributes &a)
{
    quint64 p = packColor(a.foreground) | (packColor(a.background) << packed::kColorBits);
    if (a.bold)
        p |= packed::kBold;
    if (a.dim)
        p |= packed::kDim;
    if (a.italic)
        p |= packed::kItalic;
    p |= quint64(a.underline) << packed::kUnderlineShift;
    if (a.blink)
        p |= packed::kBlink;
    if (a.inverse)
        p |= packed::kInverse;
    if (a.strikethrough)
        p |= packed::kStrike;
    if (a.concealed)
        p |= packed::kConceal;
    return p;
}

TerminalAttributes unpackAttributes(PackedAttributes p)
{
    TerminalAttributes a;
    a.foreground = unpackColor(packed::foreground(p));
    a.background = unpackColor(packed::background(p));
    a.bold = p & packed::kBold;
    a.dim = p & packed::kDim;
    a.italic = p & packed::kItalic;
    // Two bits hold the four underline values; Curly is 3 and sets both.
    a.underline = TerminalUnderline((p & packed::kUnderlineMask) >> packed::kUnderlineShift);
    a.blink = p & packed::kBlink;
    a.inverse = p & packed::kInverse;
    a.strikethrough = p & packed::kStrike;
    a.concealed = p & packed::kConceal;
    return a;
}

void TerminalLine::appendCellText(QString &out, char32_t c, const std::vector<std::u32string> &clusters)
{
    // Tested first: the first half has already given the character, so a wide one appears once.
    if (c & cellchar::kContinuation)
        return;
    if (c & cellchar::kCluster) {
        const size_t index = cellchar::base(c);
        // An index outside the table adds no text.
        if (index < clusters.size()) {
            for (char32_t u : clusters[index])
                out.append(QChar::fromUcs4(u));
        }
        return;
    }
    const char32_t u = cellchar::base(c);
    if (u == cellchar::kErased)
        out.append(QLatin1Char(' '));
    else
        out.append(QChar::fromUcs4(u));
}

// Columns are clamped: 70 to 100 on an 80-column line reads 70 to 80.
QString TerminalLine::text(bool trimTrailingBlanks, int startColumn, int endColumn) const
{
    const int n = columns();
    const int from = qBound(0, startColumn, n);
    const int to = endColumn < 0 ? n : qBound(from, endColumn, n);
    QString out;
    out.reserve(to - from);
    for (int col = from; col < to; ++col)
        appendCellText(out, m_chars[size_t(col)], m_clusters);
    if (trimTrailingBlanks) {
        // Drops written spaces as well as erased cells, since both are spaces in the string by
        // now.
        qsizetype end = out.size();
        while (end > 0 && out.at(end - 1) == QLatin1Char(' '))
            --end;
        out.truncate(end);
    }
    return out;
}

TerminalCell TerminalLine::cell(int column) const
{
    TerminalCell cell;
    if (column < 0 || column >= columns()) {
        cell.character = QStringLiteral(" ");
        return cell;
    }
    const char32_t c = m_chars[size_t(column)];
    cell.attributes = unpackAttributes(m_attributes[size_t(column)]);
    // The second half keeps its attributes, so its background can still be drawn.
    if (c & cellchar::kContinuation) {
        cell.width = 0;
        return cell;
    }
    cell.width = (c & cellchar::kWide) ? 2 : 1;
    appendCellText(cell.character, c, m_clusters);
    return cell;
}

} // namespace kavrit::platform
