#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// A slash command the chat handles itself instead of sending it to the agent.
struct ChatLocalCommand {
    enum class Kind { model, effort, approvals, status, newConversation, help };

    Kind kind = Kind::help;
    std::optional<QString> argument;   // model, effort and approvals only

    bool operator==(const ChatLocalCommand &) const = default;

    // The main command names: "status", "model", "effort", "approvals", "new", "help".
    static const QStringList &names();
    // None for text that is not one of the commands (or their synonyms).
    static std::optional<ChatLocalCommand> parse(const QString &text);
};

} // namespace kavrit
