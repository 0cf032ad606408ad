/*
 * Builds the refusal line from three nested JSON objects, innermost first, and writes it compactly
 * so that it stays on one line.
 */
#include "app/chat/ChatStream.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit::ChatStream {

std::optional<QString> denyTool(const QString &requestID, const QString &message)
{
    if (requestID.isEmpty())
        return std::nullopt;
    const QJsonObject decision{{QStringLiteral("behavior"), QStringLiteral("deny")},
                               {QStringLiteral("message"), message}};
    // The subtype stays "success" for a denial too; only "behavior" in the nested decision carries
    // the refusal.
    const QJsonObject response{{QStringLiteral("subtype"), QStringLiteral("success")},
                               {QStringLiteral("request_id"), requestID},
                               {QStringLiteral("response"), decision}};
    const QJsonObject line{{QStringLiteral("type"), QStringLiteral("control_response")},
                           {QStringLiteral("response"), response}};
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

} // namespace kavrit::ChatStream
