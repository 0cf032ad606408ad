/*
 * Cuts chat text at a pair of tags: marked() splits it into three pieces, and visibleAround() puts
 * the outer two back together without the tags.
 */
#include "core/chat/ChatText.h"

#include <QStringList>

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
    // The search for the closing tag begins behind the opening one, so a closing tag that stands
    // earlier is passed over and the length taken below is never negative.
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

} // namespace kavrit::ChatText
