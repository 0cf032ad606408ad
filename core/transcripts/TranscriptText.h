#pragma once

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Text helpers shared by the transcript readers: user-perceived character counts, the one-line
// clip, ISO time stamps, marker windows of long lines and typed JSON lookups.
namespace kavrit {

// The first `limit` characters of the text with every run of spaces, line feeds, carriage
// returns and tabs made one space and the ends trimmed; "…" appended when the text was longer.
QString clipOneLine(QStringView text, qsizetype limit);

// Seconds since 1970 UTC of a text that starts "YYYY-MM-DDTHH:MM:SS", whole seconds. A zone
// offset after the seconds or the fraction ("+02:00", "-0530", "Z") is applied; the fraction
// is ignored; separators are not examined. The byte form reads a line in place (the
// transcript scans) and allocates nothing.
std::optional<double> parseISOTimestamp(QStringView text);
std::optional<double> parseISOTimestamp(QByteArrayView bytes);

namespace TranscriptText {

inline constexpr qsizetype maxParsedLineBytes = 262144;
inline constexpr qsizetype smallLineBytes = 32768;
inline constexpr qsizetype windowChars = 16384;

// UTF-16 length of the first `count` characters; `cut` tells whether more followed.
qsizetype characterPrefix(QStringView text, qsizetype count, bool *cut = nullptr);
// UTF-16 start of the last `count` characters.
qsizetype characterSuffixStart(QStringView text, qsizetype count);
qsizetype characterCount(QStringView text);
// The first `count` characters and "…" when the text was longer.
QString cutWithEllipsis(QStringView text, qsizetype count);

// A user record the CLI writes itself (its tags, its caveat, its interruption note), not a
// prompt: a prompt may well start with "[" or "<" words of its own.
bool isCliNote(QStringView trimmed);

// UTF-8 length without converting.
qsizetype utf8Length(QStringView text);

QStringView head(QStringView line, qsizetype chars = windowChars);
QStringView tail(QStringView line, qsizetype chars = windowChars);

// A JSON object of a line, or none.
std::optional<QJsonObject> parseObject(QStringView line);
std::optional<QJsonValue> parseValue(QStringView text);

std::optional<QString> string(const QJsonObject &object, QLatin1StringView key);
std::optional<qint64> integer(const QJsonValue &value);
std::optional<qint64> integer(const QJsonObject &object, QLatin1StringView key);
std::optional<bool> boolean(const QJsonObject &object, QLatin1StringView key);
std::optional<QJsonObject> object(const QJsonObject &object, QLatin1StringView key);
std::optional<QJsonArray> array(const QJsonObject &object, QLatin1StringView key);
// An array whose members are all objects.
std::optional<QJsonArray> objectArray(const QJsonValue &value);

bool isWhiteSpace(QChar c);
QString trimmedWhite(QStringView text);   // Unicode white space and line breaks

} // namespace TranscriptText
} // namespace kavrit
