#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavrit {

// A note the user pinned into a chat surface's timeline.
struct ChatNote {
    QDateTime at;   // when it was pinned
    QString text;

    bool operator==(const ChatNote &) const = default;
};

// {"at", "text"}, both always written and required. Dates as the workspace state file writes
// them (seconds since 2001-01-01 UTC).
QJsonObject toJson(const ChatNote &note);
std::optional<ChatNote> chatNoteFromJson(const QJsonValue &json);

} // namespace kavrit
