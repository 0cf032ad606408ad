/*
 * Packs a message and its attached files into one text that an agent can read and the program can
 * take apart again. wrap writes the paths as a plain list, then the same data as JSON between
 * marker tags. decodePayload finds the tags, parses the JSON and passes it to payloadFromJson,
 * which reverses toJson. A text that fails at one of these steps is treated as an ordinary
 * message, and visibleRequest returns it whole. The readiness check at the end stands apart from
 * the envelope.
 */
#include "core/chat/ChatPromptEnvelope.h"

#include "core/chat/ChatJson.h"
#include "core/chat/ChatText.h"

#include <QJsonArray>
#include <QStringList>

namespace kavrit {
namespace ChatPromptEnvelope {
namespace {
const QString openTag = QStringLiteral("<kavrit-chat-prompt>");
const QString closeTag = QStringLiteral("</kavrit-chat-prompt>");
} // namespace

QJsonObject toJson(const Payload &payload)
{
    QJsonArray list;
    for (const Attachment &a : payload.attachments)
        list.append(QJsonObject{{QStringLiteral("name"), a.name}, {QStringLiteral("path"), a.path}});
    return {{QStringLiteral("message"), payload.message}, {QStringLiteral("attachments"), list}};
}

std::optional<Payload> payloadFromJson(const QJsonObject &object)
{
    const QJsonValue message = object.value(QLatin1String("message"));
    const QJsonValue list = object.value(QLatin1String("attachments"));
    if (!message.isString() || !list.isArray())
        return std::nullopt;
    Payload payload{message.toString(), {}};
    for (const QJsonValue &item : list.toArray()) {
        const QJsonObject a = item.toObject();
        const QJsonValue name = a.value(QLatin1String("name"));
        const QJsonValue path = a.value(QLatin1String("path"));
        // toObject turns a non-object item into an empty object, so the lookups above work on it
        // and this test rejects it. One bad attachment discards the whole payload, not just its
        // own entry.
        if (!item.isObject() || !name.isString() || !path.isString())
            return std::nullopt;
        payload.attachments.push_back({name.toString(), path.toString()});
    }
    return payload;
}

QString wrap(const QString &message, const std::vector<Attachment> &attachments)
{
    if (attachments.empty())
        return message;
    const auto json = ChatJson::compact(toJson(Payload{message, attachments}));
    if (!json)
        return message;
    // The escaped slash keeps the payload byte-compatible with envelopes written before.
    QString payload = *json;
    // A slash occurs in JSON only inside strings, where \/ reads back as /, so a/b and a\/b mean
    // the same. The escape also breaks up a closing tag typed in the message, on which decoding
    // would otherwise stop too early.
    payload.replace(u'/', QLatin1String("\\/"));
    QStringList lines{QStringLiteral(
        "The user attached the following files to this message. Use them as context when relevant:")};
    QStringList paths;
    for (const Attachment &a : attachments)
        paths.append(QStringLiteral("- ") + a.path);
    return lines.first() + u'\n' + paths.join(u'\n') + QStringLiteral("\n\n") + openTag + u'\n' + payload + u'\n'
           + closeTag;
}

std::optional<Payload> decodePayload(const QString &text)
{
    const auto marked = ChatText::marked(text, openTag, closeTag);
    if (!marked)
        return std::nullopt;
    const auto object = ChatJson::objectFromText(marked->inside);
    if (!object)
        return std::nullopt;
    return payloadFromJson(*object);
}

std::optional<Payload> unpack(const QString &text)
{
    return decodePayload(text);
}

QString visibleRequest(const QString &text)
{
    if (const auto payload = decodePayload(text))
        return payload->message;
    return text;
}

} // namespace ChatPromptEnvelope

namespace ChatPromptReadiness {
bool canSend(bool composerReady, bool outputSettled, bool commandCooldownElapsed, bool bootGraceElapsed)
{
    return commandCooldownElapsed && bootGraceElapsed && (composerReady || outputSettled);
}
} // namespace ChatPromptReadiness
} // namespace kavrit
