#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavrit {

// A model switch inside a chat surface.
struct ChatModelMark {
    QDateTime at;
    std::optional<QString> from;   // none when the earlier model is unknown
    QString to;

    bool operator==(const ChatModelMark &) const = default;
};

// {"at", "from"?, "to"}; "from" only when present. Dates as seconds since 2001-01-01 UTC.
QJsonObject toJson(const ChatModelMark &mark);
std::optional<ChatModelMark> chatModelMarkFromJson(const QJsonValue &json);

} // namespace kavrit
