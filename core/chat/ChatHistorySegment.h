#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavrit {

// An agent transcript a chat surface has continued through.
struct ChatHistorySegment {
    QString transcriptPath;
    QString provider;   // SessionKind raw value of the agent that wrote it ("claude", ...)
    QDateTime at;       // when the surface took the transcript up

    bool operator==(const ChatHistorySegment &) const = default;
};

// {"transcriptPath", "provider", "at"}, all written and required; dates as seconds since
// 2001-01-01 UTC.
QJsonObject toJson(const ChatHistorySegment &segment);
std::optional<ChatHistorySegment> chatHistorySegmentFromJson(const QJsonValue &json);

} // namespace kavrit
