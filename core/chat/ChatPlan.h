#pragma once

#include <QString>

#include <optional>

namespace kavrit {

// A plan an agent proposed in a chat, before it changes anything.
struct ChatPlan {
    QString title;
    QString summary;
    QString markdown;

    bool operator==(const ChatPlan &) const = default;

    // A plan read from its markdown: the title from its first heading or first line, the
    // summary from its first prose paragraph (two lines at most).
    static ChatPlan fromMarkdown(const QString &markdown);
    static QString titleOf(const QString &markdown);
    static QString summaryOf(const QString &markdown);
};

// Plans the Claude CLI proposes through its "ExitPlanMode" tool.
namespace ChatPlanRequest {
inline const QString toolName = QStringLiteral("ExitPlanMode");
std::optional<ChatPlan> plan(const QString &inputJSON);
// The input to send back with an approval: with an edited plan when one is given.
QString approvedInput(const QString &inputJSON, const std::optional<QString> &markdown);
QString revisionMessage(const QString &feedback);
} // namespace ChatPlanRequest

// Plans written into an answer between "<kavrit-plan>" tags.
namespace ChatPlanMarker {
struct Split {
    QString visible;
    ChatPlan plan;
    bool operator==(const Split &) const = default;
};
std::optional<Split> split(const QString &text);
QString buildMessage(const QString &markdown);
QString revisionMessage(const QString &feedback);
} // namespace ChatPlanMarker

} // namespace kavrit
