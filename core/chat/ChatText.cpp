#include "core/chat/ChatText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace kavrit::ChatText {

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<Marked> marked(const QString &text, const QString &open, const QString &close)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype innerStart = start + open.size();
    const qsizetype end = text.indexOf(close, innerStart);
    if (end < 0)
        return std::nullopt;
    return Marked{text.left(start), text.mid(innerStart, end - innerStart).trimmed(), text.mid(end + close.size())};
}

QString visibleAround(const Marked &marked)
{
    QStringList parts;
    for (const QString &part : {marked.before.trimmed(), marked.after.trimmed()})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral("\n\n"));
}

std::optional<QString> cleanTitle(const QString &text)
{
    const QString joined = text.simplified();
    if (joined.isEmpty())
        return std::nullopt;
    // Positions of the grapheme boundaries, so a cut never splits a character.
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    while (finder.toNextBoundary() >= 0)
        ends.append(finder.position());
    if (ends.size() < 49)
        return joined;
    QString cut = joined.left(ends.at(46));
    const qsizetype space = cut.lastIndexOf(u' ');
    if (space >= 24)
        cut = cut.left(space);
    return cut + QChar(0x2026);
}

} // namespace kavrit::ChatText
