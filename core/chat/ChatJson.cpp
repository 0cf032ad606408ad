/*
 * Writes JSON objects as compact text and reads them back, with nullopt for failure in both
 * directions.
 */
#include "core/chat/ChatJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kavrit::ChatJson {

std::optional<QString> compact(const QJsonObject &object)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<QJsonObject> objectFromUtf8(QByteArrayView utf8)
{
    QJsonParseError error{};
    // fromRawData does not copy the bytes, so the caller's buffer must outlive the parse.
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(utf8.data(), utf8.size()), &error);
    // Decoding and encoding again replaces the bad bytes with U+FFFD; valid input skips this
    // second pass.
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(QString::fromUtf8(utf8).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> objectFromText(const QString &text)
{
    return objectFromUtf8(QByteArrayView(text.toUtf8()));
}

} // namespace kavrit::ChatJson
