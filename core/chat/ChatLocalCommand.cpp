/*
 * Recognises the slash commands that the chat handles itself. parse() trims the text, isolates its
 * first word in lower case and compares it with the command names and their synonyms; whatever
 * matches none of them gives nullopt.
 */
#include "core/chat/ChatLocalCommand.h"

#include "core/chat/ChatText.h"

namespace kavrit {

const QStringList &ChatLocalCommand::names()
{
    static const QStringList list{QStringLiteral("status"), QStringLiteral("model"), QStringLiteral("effort"),
                                  QStringLiteral("approvals"), QStringLiteral("new"), QStringLiteral("help")};
    return list;
}

std::optional<ChatLocalCommand> ChatLocalCommand::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'/'))
        return std::nullopt;
    const QString rest = trimmed.mid(1);
    // Text of several lines is not a command. The trimming above has already removed outer line
    // breaks, so "/help" followed by a newline still passes.
    if (rest.contains(u'\n'))
        return std::nullopt;
    qsizetype start = 0;
    // Spaces after the slash are skipped, so "/ model" reads like "/model".
    while (start < rest.size() && rest.at(start) == u' ')
        ++start;
    if (start == rest.size())
        return std::nullopt;
    const qsizetype space = rest.indexOf(u' ', start);
    const QString word = (space < 0 ? rest.mid(start) : rest.mid(start, space - start)).toLower();
    // For "/Model  opus" the word is "model" and the argument "opus". Because the whole text was
    // trimmed first, an argument that is present is never empty.
    const std::optional<QString> argument =
        space < 0 ? std::nullopt : std::optional<QString>(ChatText::trimmedSpacesAndTabs(rest.mid(space + 1)));
    using K = Kind;
    // Commands without an argument drop whatever follows, so "/status now" equals "/status".
    if (word == QLatin1String("status"))
        return ChatLocalCommand{K::status, std::nullopt};
    if (word == QLatin1String("model"))
        return ChatLocalCommand{K::model, argument};
    if (word == QLatin1String("effort") || word == QLatin1String("reasoning"))
        return ChatLocalCommand{K::effort, argument};
    if (word == QLatin1String("approvals") || word == QLatin1String("access") || word == QLatin1String("sandbox"))
        return ChatLocalCommand{K::approvals, argument};
    if (word == QLatin1String("new") || word == QLatin1String("clear"))
        return ChatLocalCommand{K::newConversation, std::nullopt};
    if (word == QLatin1String("help") || word == QLatin1String("?"))
        return ChatLocalCommand{K::help, std::nullopt};
    return std::nullopt;
}

} // namespace kavrit
