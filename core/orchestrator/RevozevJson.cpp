/*
 * Turns untyped JSON values into typed C++ fields, answering with a bool and a readable message
 * about the key that was refused. The require readers fail on an absent key and the optional ones
 * accept it, while a present value of the wrong type fails in both. A refusal gets its message
 * from fail(), mostly by way of wrongType and missingKey, and their false is handed straight back.
 * Callers can therefore chain reads with || and stop at the first bad key. No state is kept
 * between calls.
 */
#include "core/orchestrator/RevozevJson.h"

#include "core/base/WorkspaceJson.h"

#include <cmath>

namespace kavrit::RevozevJson {

namespace {

QString quoted(const QString &key)
{
    return u'"' + key + u'"';
}

// Null counts as absent here, so a required key set to null is reported as missing rather than as
// having the wrong type.
bool missing(const QJsonObject &object, const QString &key)
{
    return WorkspaceJson::isAbsent(object.value(key));
}

// The type text carries its own article because it goes into the sentence as it stands: "files"
// and "an array" give: key "files" is not an array.
bool wrongType(QString *error, const QString &where, const QString &key, const char *type)
{
    return fail(error, where, QStringLiteral("key %1 is not %2").arg(quoted(key), QLatin1String(type)));
}

bool missingKey(QString *error, const QString &where, const QString &key)
{
    return fail(error, where, QStringLiteral("missing key %1").arg(quoted(key)));
}

// The items are gathered in a local list and moved to out after the last one passes, so a bad item
// leaves out untouched. A number in third place is reported as "files"[2] is not a string.
bool readStrings(const QJsonValue &value, const QString &key, QStringList &out, QString *error, const QString &where)
{
    if (!value.isArray())
        return wrongType(error, where, key, "an array");
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString())
            return fail(error, where, QStringLiteral("%1[%2] is not a string").arg(quoted(key)).arg(i));
        list.append(array.at(i).toString());
    }
    out = std::move(list);
    return true;
}

} // namespace

// The message is optional but the result is not: with a null error nothing is written and the
// answer is still false.
bool fail(QString *error, const QString &where, const QString &what)
{
    if (error)
        *error = where.isEmpty() ? what : where + QStringLiteral(": ") + what;
    return false;
}

// An empty string is accepted, since presence and type are the two things checked. On failure out
// keeps its former value.
bool requireText(const QJsonObject &object, const QString &key, QString &out, QString *error, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (missing(object, key))
        return missingKey(error, where, key);
    if (!value.isString())
        return wrongType(error, where, key, "a string");
    out = value.toString();
    return true;
}

bool requireStrings(const QJsonObject &object, const QString &key, QStringList &out, QString *error,
                    const QString &where)
{
    if (missing(object, key))
        return missingKey(error, where, key);
    return readStrings(object.value(key), key, out, error, where);
}

bool requireObject(const QJsonObject &object, const QString &key, QJsonObject &out, QString *error,
                   const QString &where)
{
    if (missing(object, key))
        return missingKey(error, where, key);
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return wrongType(error, where, key, "an object");
    out = value.toObject();
    return true;
}

bool requireArray(const QJsonObject &object, const QString &key, QJsonArray &out, QString *error,
                  const QString &where)
{
    if (missing(object, key))
        return missingKey(error, where, key);
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return wrongType(error, where, key, "an array");
    out = value.toArray();
    return true;
}

// The conversion itself decides what a date is; a present value it cannot convert is reported as
// "not a date".
bool requireDate(const QJsonObject &object, const QString &key, QDateTime &out, QString *error, const QString &where)
{
    if (missing(object, key))
        return missingKey(error, where, key);
    const auto date = WorkspaceJson::dateFromJson(object.value(key));
    if (!date)
        return wrongType(error, where, key, "a date");
    out = *date;
    return true;
}

// Clears out before looking at the key, so a value left from an earlier read does not survive an
// absent key or a failure. The overload for a plain QString differs: it leaves out alone in both
// cases.
bool optionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out, QString *error,
                  const QString &where)
{
    out.reset();
    if (missing(object, key))
        return true;
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return wrongType(error, where, key, "a string");
    out = value.toString();
    return true;
}

// Reads through the optional overload and copies when a text was found, which is how a default set
// by the caller outlives an absent key.
bool optionalText(const QJsonObject &object, const QString &key, QString &out, QString *error, const QString &where)
{
    std::optional<QString> text;
    if (!optionalText(object, key, text, error, where))
        return false;
    if (text)
        out = *text;
    return true;
}

bool optionalStrings(const QJsonObject &object, const QString &key, QStringList &out, QString *error,
                     const QString &where)
{
    if (missing(object, key))
        return true;
    return readStrings(object.value(key), key, out, error, where);
}

bool optionalBool(const QJsonObject &object, const QString &key, std::optional<bool> &out, QString *error,
                  const QString &where)
{
    out.reset();
    if (missing(object, key))
        return true;
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return wrongType(error, where, key, "a Boolean");
    out = value.toBool();
    return true;
}

// The intermediate optional keeps "absent" apart from "false": an explicit false overwrites a
// default of true, an absent key does not.
bool optionalBool(const QJsonObject &object, const QString &key, bool &out, QString *error, const QString &where)
{
    std::optional<bool> flag;
    if (!optionalBool(object, key, flag, error, where))
        return false;
    if (flag)
        out = *flag;
    return true;
}

bool optionalInteger(const QJsonObject &object, const QString &key, qint64 &out, QString *error, const QString &where)
{
    if (missing(object, key))
        return true;
    const auto value = integer(object.value(key));
    if (!value)
        return wrongType(error, where, key, "an integer");
    out = *value;
    return true;
}

// Whole numbers pass too, as JSON has one number type: 3 is read as 3.0.
bool optionalDouble(const QJsonObject &object, const QString &key, double &out, QString *error, const QString &where)
{
    if (missing(object, key))
        return true;
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return wrongType(error, where, key, "a number");
    out = value.toDouble();
    return true;
}

bool optionalDate(const QJsonObject &object, const QString &key, std::optional<QDateTime> &out, QString *error,
                  const QString &where)
{
    out.reset();
    if (missing(object, key))
        return true;
    // The conversion result goes straight into out, so a value that is no date leaves out empty as
    // well as failing.
    out = WorkspaceJson::dateFromJson(object.value(key));
    return out ? true : wrongType(error, where, key, "a date");
}

std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 2^63 as a double; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ on purpose: -2^63 is a valid qint64 and passes, while +2^63 is one too
    // many and is refused. 3.0 equals its truncated value and passes; 1.5 truncates to 1 and is
    // refused.
    if (!std::isfinite(number) || number != std::trunc(number) || number >= limit || number < -limit)
        return std::nullopt;
    // Beyond 2^53 QJsonValue keeps the exact integer; read it from there.
    return value.toInteger();
}

QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace kavrit::RevozevJson
