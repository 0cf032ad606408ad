/*
 * Shortens text to a one-line title. `clean` splits the text into words, joins them with single
 * spaces and measures the result through `characterEnds`, whose offsets let it cut without
 * splitting a character.
 */
#include "core/base/TabTitleClean.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavrit::TabTitle {
namespace {

bool isWhiteSpace(QChar c)
{
    return c.isSpace() || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Ends of the first `limit` characters; fewer when the text is shorter.
QList<qsizetype> characterEnds(const QString &text, qsizetype limit)
{
    QList<qsizetype> ends;
    bool simple = true;
    // Below U+0300 there are no combining marks or surrogates, and `clean` has already removed
    // line breaks, so each unit is one character and the boundary finder can be skipped.
    for (QChar c : text)
        if (c.unicode() >= 0x300) {
            simple = false;
            break;
        }
    if (simple) {
        for (qsizetype i = 1; i <= text.size() && ends.size() < limit; ++i)
            ends.append(i);
        return ends;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (ends.size() < limit && finder.toNextBoundary() >= 0)
        ends.append(finder.position());
    return ends;
}

} // namespace

std::optional<QString> clean(QStringView text)
{
    QStringList words;
    qsizetype start = -1;
    // The extra step at `text.size()` counts as a space and so closes the last word.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || isWhiteSpace(text.at(i));
        if (space) {
            if (start >= 0)
                words.append(text.mid(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (words.isEmpty())
        return std::nullopt;
    const QString joined = words.join(u' ');
    const QList<qsizetype> ends = characterEnds(joined, 49);
    if (ends.size() < 49)
        return joined;
    // Index 46 is the end of the 47th character. A space at offset 24 has 24 characters before it
    // and is used; one at 23 leaves the cut at 47.
    QString cut = joined.left(ends.at(46));
    const qsizetype space = cut.lastIndexOf(u' ');
    // Only spaces end a character, so the characters before it are the ends up to it.
    if (space >= 0 && std::count_if(ends.begin(), ends.begin() + 47, [space](qsizetype e) { return e <= space; }) >= 24)
        cut = cut.left(space);
    return cut + QChar(0x2026);
}

} // namespace kavrit::TabTitle
