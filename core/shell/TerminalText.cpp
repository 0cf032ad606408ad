/*
 * Prepares text for a terminal: one function strips control characters, the other breaks text into
 * lines measured in cells, not characters. The wrapper adds words greedily and asks the cutter for
 * a split point only when a word alone is wider than a line. The two public functions do not call
 * each other, so text that needs both treatments must go through both.
 */
#include "core/shell/TerminalText.h"

#include <algorithm>


namespace kavrit::TerminalText {

QString sanitized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The last range is the C1 controls, which some terminals act on just as they do on ESC
        // sequences. A carriage return is dropped too, so CRLF becomes a plain line feed.
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
        if (!control || u == u'\t' || u == u'\n')
            out.append(c);
    }
    return out;
}

namespace {

// The cells a character takes: two for the wide and full-width blocks, else one.
int cells(char32_t c)
{
    const auto in = [c](char32_t from, char32_t to) { return c >= from && c <= to; };
    return in(0x1100, 0x115F) || in(0x2E80, 0x303E) || in(0x3041, 0x33FF) || in(0x3400, 0x4DBF)
                   || in(0x4E00, 0x9FFF) || in(0xA000, 0xA4CF) || in(0xAC00, 0xD7A3) || in(0xF900, 0xFAFF)
                   || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF60) || in(0xFFE0, 0xFFE6) || in(0x20000, 0x3FFFD)
               ? 2
               : 1;
}

int cells(QStringView text)
{
    int n = 0;
    // Counting runs over code points, so a surrogate pair is measured once and not as two halves.
    for (const char32_t c : text.toUcs4())
        n += cells(c);
    return n;
}

// How much of `word` (in UTF-16 units, whole code points) fits in `room` cells, cut after its
// last "/" within that when there is one.
qsizetype fitting(QStringView word, int room)
{
    // The word must not be empty, since the fallback reads its first character. With room 10,
    // "src/core/main.cpp" fits up to "src/core/m", and the cut moves back to 9, just after the
    // second slash.
    qsizetype end = 0;
    qsizetype slash = -1;
    int used = 0;
    while (end < word.size()) {
        const qsizetype step = word[end].isHighSurrogate() && end + 1 < word.size() ? 2 : 1;
        const int width = cells(word.mid(end, step));
        if (used + width > room)
            break;
        used += width;
        end += step;
        if (word[end - 1] == u'/')
            slash = end;
    }
    // The slash matters only when something is left over; a word that fits whole is not cut.
    if (end < word.size() && slash > 0)
        return slash;
    // A line takes at least one character, however narrow.
    return end > 0 ? end : (word[0].isHighSurrogate() && word.size() > 1 ? 2 : 1);
}

} // namespace

QStringList wrapped(const QString &text, int columns)
{
    // A width of zero or less becomes one, so the cutting loop below still has a line to fill.
    const int width = std::max(1, columns);
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n')) {
        QString line;
        int used = 0;
        const auto flush = [&] {
            lines.append(line);
            line.clear();
            used = 0;
        };
        bool any = false;
        for (const QString &token : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            any = true;
            QStringView word(token);
            const int gap = line.isEmpty() ? 0 : 1;
            // The separating space counts towards the width. Runs of spaces were dropped by the
            // split and come back as a single one.
            if (used + gap + cells(word) <= width) {
                if (gap)
                    line.append(u' ');
                line.append(word);
                used += gap + cells(word);
                continue;
            }
            if (!line.isEmpty())
                flush();
            // Ends because each cut takes at least one character, even a wide one on a one-cell
            // line.
            while (cells(word) > width) {
                const qsizetype cut = fitting(word, width);
                line = word.left(cut).toString();
                flush();
                word = word.mid(cut);
            }
            line = word.toString();
            used = cells(word);
        }
        // A paragraph without words still gives one empty line, so "a\n\nb" stays three lines.
        // When cutting used up the whole word, no blank line is added.
        if (!line.isEmpty() || !any)
            flush();
    }
    return lines;
}

} // namespace kavrit::TerminalText
