/*
 * Reads and edits a settings file held as one JSON object: bytes go through parse, the getters and
 * editors work on the resulting QJsonObject, and serialize turns it back into bytes. The editors
 * take the object by value and return the changed copy, so edits can be chained and the caller's
 * own object stays as it was. Keys they don't name pass through unchanged.
 */
#include "core/settings/ClaudeSettings.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kavrit::ClaudeSettings {
namespace {

// A missing key and a value of another type both give none; an empty string still counts as a
// value.
std::optional<QString> stringAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<QJsonObject> parse(const QByteArray &bytes)
{
    // fromJson reports an error for empty input, so blank bytes are caught first. None is then
    // left to mean unreadable content, which differs from empty settings.
    if (bytes.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray serialize(const QJsonObject &settings)
{
    // QJsonObject keeps its keys sorted, nested objects included.
    return QJsonDocument(settings).toJson(QJsonDocument::Indented);
}

std::optional<QString> model(const QJsonObject &settings)
{
    return stringAt(settings, QStringLiteral("model"));
}

std::optional<QString> effortLevel(const QJsonObject &settings)
{
    if (auto level = stringAt(settings, QStringLiteral("effortLevel")))
        return level;
    return stringAt(settings, QStringLiteral("effort"));
}

std::optional<QString> permissionMode(const QJsonObject &settings)
{
    const QJsonValue permissions = settings.value(QLatin1String("permissions"));
    if (!permissions.isObject())
        return std::nullopt;
    return stringAt(permissions.toObject(), QStringLiteral("defaultMode"));
}

QJsonObject withSetting(QJsonObject settings, const QString &key, const std::optional<QString> &value)
{
    if (value)
        settings.insert(key, *value);
    else
        settings.remove(key);
    return settings;
}

QJsonObject withEffortLevel(QJsonObject settings, const std::optional<QString> &level)
{
    // Without this, clearing the level would let effortLevel() fall back to a leftover "effort".
    settings.remove(QStringLiteral("effort"));
    return withSetting(std::move(settings), QStringLiteral("effortLevel"), level);
}

QJsonObject withPermissionMode(QJsonObject settings, const std::optional<QString> &mode)
{
    const QString key = QStringLiteral("permissions");
    // A "permissions" value that is not an object is discarded: replaced when a mode is given,
    // removed when none is.
    QJsonObject permissions = settings.value(key).isObject() ? settings.value(key).toObject() : QJsonObject();
    permissions = withSetting(std::move(permissions), QStringLiteral("defaultMode"), mode);
    if (permissions.isEmpty())
        settings.remove(key);
    else
        settings.insert(key, permissions);
    return settings;
}

} // namespace kavrit::ClaudeSettings
