#pragma once

#include "core/transcripts/TranscriptFeed.h"

#include <QString>

#include <optional>
#include <vector>

// A conversation carried inside the first prompt to another agent.
namespace kavrit::ConversationHandoff {

inline constexpr int maxContextCharacters = 40000;

struct Message {
    QString role;   // "user" or "assistant"
    QString text;
    bool operator==(const Message &) const = default;
};

struct Payload {
    std::vector<Message> messages;
    QString currentRequest;
    bool operator==(const Payload &) const = default;
};

QString preamble();

QString wrap(const std::vector<TranscriptFeed::Entry> &entries, const QString &currentRequest);
QString wrap(const std::vector<Message> &messages, const QString &currentRequest);
std::optional<Payload> unpack(QStringView text);
// The text the user typed: the hand-off's request, then the attachments envelope's message.
QString visibleRequest(const QString &text);

} // namespace kavrit::ConversationHandoff
