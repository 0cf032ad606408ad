#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Readers of the orchestrator's JSON records. Each names what failed in `error` (when given),
// prefixed with where it sits, so a refused plan or run says which key was wrong.
namespace kavrit::RevozevJson {

// Sets *error to "<where>: <what>" (or just <what>) and answers false.
bool fail(QString *error, const QString &where, const QString &what);

// A present key of the wrong type, or a missing required key.
bool requireText(const QJsonObject &object, const QString &key, QString &out, QString *error, const QString &where);
bool requireStrings(const QJsonObject &object, const QString &key, QStringList &out, QString *error,
                    const QString &where);
bool requireObject(const QJsonObject &object, const QString &key, QJsonObject &out, QString *error,
                   const QString &where);
bool requireArray(const QJsonObject &object, const QString &key, QJsonArray &out, QString *error,
                  const QString &where);
bool requireDate(const QJsonObject &object, const QString &key, QDateTime &out, QString *error, const QString &where);

// Missing or null keeps `out` at its default / absent; another type fails.
bool optionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out, QString *error,
                  const QString &where);
bool optionalText(const QJsonObject &object, const QString &key, QString &out, QString *error, const QString &where);
bool optionalStrings(const QJsonObject &object, const QString &key, QStringList &out, QString *error,
                     const QString &where);
bool optionalBool(const QJsonObject &object, const QString &key, std::optional<bool> &out, QString *error,
                  const QString &where);
bool optionalBool(const QJsonObject &object, const QString &key, bool &out, QString *error, const QString &where);
bool optionalInteger(const QJsonObject &object, const QString &key, qint64 &out, QString *error, const QString &where);
bool optionalDouble(const QJsonObject &object, const QString &key, double &out, QString *error, const QString &where);
bool optionalDate(const QJsonObject &object, const QString &key, std::optional<QDateTime> &out, QString *error,
                  const QString &where);

// A JSON number that holds a whole value fitting 64 bits.
std::optional<qint64> integer(const QJsonValue &value);

QJsonArray strings(const QStringList &list);

} // namespace kavrit::RevozevJson
