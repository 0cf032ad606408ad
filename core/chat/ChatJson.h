#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

// JSON helpers shared by the chat codecs.
namespace kavrit::ChatJson {

// The object as one compact line of JSON.
std::optional<QString> compact(const QJsonObject &object);

// The JSON object in a line of UTF-8 text; invalid bytes count as U+FFFD. None for anything
// that is not one JSON object.
std::optional<QJsonObject> objectFromUtf8(QByteArrayView utf8);
std::optional<QJsonObject> objectFromText(const QString &text);

} // namespace kavrit::ChatJson
