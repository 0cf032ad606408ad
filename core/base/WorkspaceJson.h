#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// JSON conventions of the workspace state file, shared by the values stored in it.
namespace kavrit::WorkspaceJson {

// Canonical upper-case 8-4-4-4-12 text, no braces.
QString uuidText(const QUuid &uuid);

// Parses the 36-character 8-4-4-4-12 form (either letter case, no braces); none otherwise.
std::optional<QUuid> uuidFromText(const QString &text);
std::optional<QUuid> uuidFromJson(const QJsonValue &value);

// Keys that may be left out: missing or null reads as absent and gives true; a value of another
// type gives false, which fails the enclosing value.
bool isAbsent(const QJsonValue &value);
bool readOptionalText(const QJsonValue &value, std::optional<QString> &out);
bool readOptionalUuid(const QJsonValue &value, std::optional<QUuid> &out);

// Dates are numbers of seconds since 2001-01-01 00:00:00 UTC, kept to the millisecond.
double dateToSeconds(const QDateTime &date);
QJsonValue dateToJson(const QDateTime &date);
// A JSON number, else none. The result is in UTC.
std::optional<QDateTime> dateFromJson(const QJsonValue &value);

// Whether `stored` (a value as read) holds a key that `written` (the same value decoded and
// encoded again) does not: what a newer version wrote and this one would drop. Objects are
// compared key by key and arrays of one length item by item; a null key counts as absent.
bool holdsUnknownKeys(const QJsonValue &stored, const QJsonValue &written);

// Seconds of 2001-01-01 00:00:00 UTC since the Unix epoch.
inline constexpr qint64 referenceDateUnixSeconds = 978307200;

} // namespace kavrit::WorkspaceJson
