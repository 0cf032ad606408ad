#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kavrit::ClaudeSettings {

// The settings file's top-level object; none when the bytes are not JSON or hold another
// kind of value. Empty bytes (a file that is missing or empty) read as an empty object.
std::optional<QJsonObject> parse(const QByteArray &bytes);

// Pretty-printed, the keys of every object sorted.
QByteArray serialize(const QJsonObject &settings);

std::optional<QString> model(const QJsonObject &settings);
// "effortLevel" when it is a string, else the older "effort" when that is.
std::optional<QString> effortLevel(const QJsonObject &settings);
// "permissions"."defaultMode" when "permissions" is an object and the mode a string.
std::optional<QString> permissionMode(const QJsonObject &settings);

// A top-level string key set, or removed when the value is none.
QJsonObject withSetting(QJsonObject settings, const QString &key, const std::optional<QString> &value);
// Always drops "effort"; sets or removes "effortLevel".
QJsonObject withEffortLevel(QJsonObject settings, const std::optional<QString> &level);
// Sets or removes "permissions"."defaultMode", keeping the object's other keys and dropping
// "permissions" when it ends up empty.
QJsonObject withPermissionMode(QJsonObject settings, const std::optional<QString> &mode);

} // namespace kavrit::ClaudeSettings
