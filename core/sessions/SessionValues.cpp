#include "core/sessions/SessionValues.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace kavrit::sessions {

QString trimBlanks(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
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
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

QString squeeze(const QString &text, int limit)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QString joined = flat.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    if (limit < 2 || graphemeCount(joined) <= limit)
        return joined;
    QString cut = graphemePrefix(joined, limit - 1);
    for (qsizetype i = cut.size() - 1; i >= 0; --i) {
        if (cut.at(i).isSpace()) {
            if (graphemeCount(cut.left(i)) >= limit / 2)
                cut = cut.left(i);
            break;
        }
    }
    return cut + QChar(0x2026);
}

} // namespace kavrit::sessions
