/*
 * Two trims that move an index in from each end and copy the span between, and a character count
 * passed on to TranscriptText.
 */
#include "core/sessions/SessionValues.h"

#include "core/transcripts/TranscriptText.h"

namespace kavrit::sessions {

QString trimBlanks(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Line breaks count as text here: two spaces, a line break, "a" and a space lose only the
    // outer spaces.
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

QString trimSpacesTabs(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && (text.at(b) == QLatin1Char(' ') || text.at(b) == QLatin1Char('\t')))
        ++b;
    while (e > b && (text.at(e - 1) == QLatin1Char(' ') || text.at(e - 1) == QLatin1Char('\t')))
        --e;
    return text.sliced(b, e - b).toString();
}

int graphemeCount(const QString &text)
{
    return int(TranscriptText::characterCount(text));
}

} // namespace kavrit::sessions
