/*
 * Converts UUIDs, dates and optional keys between Qt values and JSON, and checks whether
 * re-encoding a value lost keys. The readers report bad input through an empty optional or a false
 * result, which leaves the caller to fail the enclosing value. `holdsUnknownKeys` works on plain
 * JSON and needs no knowledge of the types stored.
 */
#include "core/base/WorkspaceJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace kavrit::WorkspaceJson {

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    // The length and slot checks refuse forms that `QUuid::fromString` would take, such as text in
    // braces.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenSlot ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<QUuid> uuidFromJson(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return uuidFromText(value.toString());
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

bool readOptionalText(const QJsonValue &value, std::optional<QString> &out)
{
    // Cleared first, so an old value does not survive an absent key or a failure.
    out.reset();
    if (isAbsent(value))
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readOptionalUuid(const QJsonValue &value, std::optional<QUuid> &out)
{
    out.reset();
    if (isAbsent(value))
        return true;
    // A string that is not a UUID fails here as well, unlike an absent key.
    out = uuidFromJson(value);
    return out.has_value();
}

double dateToSeconds(const QDateTime &date)
{
    // The subtraction is done in whole milliseconds: 2001-01-01 00:00:01.500 UTC is 978307201500 -
    // 978307200000 = 1500, which gives 1.5.
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

QJsonValue dateToJson(const QDateTime &date)
{
    return dateToSeconds(date);
}

std::optional<QDateTime> dateFromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    // Beyond this a date cannot be held to the millisecond; such a value is not a date.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
        return std::nullopt;
    // Rounded, since a decimal fraction times 1000 may fall just short of the whole millisecond.
    // The limit of 1e14 seconds gives 1e17, which fits in qint64.
    const auto msecs = static_cast<qint64>(std::llround(seconds * 1000.0)) + referenceDateUnixSeconds * 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

bool holdsUnknownKeys(const QJsonValue &stored, const QJsonValue &written)
{
    if (stored.isObject() && written.isObject()) {
        const QJsonObject before = stored.toObject();
        const QJsonObject after = written.toObject();
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it->isNull())
                continue;
            // Presence of keys is what counts: stored {"a":1,"b":2} against written {"a":5} is
            // true because of "b", not because "a" changed.
            if (!after.contains(it.key()) || holdsUnknownKeys(*it, after.value(it.key())))
                return true;
        }
        return false;
    }
    if (stored.isArray() && written.isArray() && stored.toArray().size() == written.toArray().size()) {
        const QJsonArray before = stored.toArray();
        const QJsonArray after = written.toArray();
        for (qsizetype i = 0; i < before.size(); ++i)
            if (holdsUnknownKeys(before.at(i), after.at(i)))
                return true;
    }
    // Scalars, values of different types and arrays of unequal length also end here, as holding
    // nothing unknown.
    return false;
}

} // namespace kavrit::WorkspaceJson
