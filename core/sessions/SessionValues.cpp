#include "core/sessions/SessionValues.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace kavrit::sessions {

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
