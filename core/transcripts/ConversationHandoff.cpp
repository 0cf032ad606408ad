/*
 * Packs earlier user and assistant messages with a new request into tagged JSON for another model,
 * and reads such a text back. The first `wrap` picks the messages and hands them to the second,
 * which writes the text; `unpack` reverses that, and `visibleRequest` uses it to recover what the
 * user typed. The key names must stay the same on both sides.
 */
#include "core/transcripts/ConversationHandoff.h"

#include "core/transcripts/TranscriptText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit::ConversationHandoff {
namespace T = TranscriptText;
namespace {

const QLatin1StringView openTag("<kavrit-conversation-handoff>");
const QLatin1StringView closeTag("</kavrit-conversation-handoff>");

} // namespace

QString preamble()
{
    return QStringLiteral("You are taking over an existing Kavrit conversation from another model. Continue from "
                          "the existing workspace state and use the prior conversation as context. Do not mention "
                          "this handoff unless it is relevant to the answer.\n\n");
}

QString wrap(const std::vector<TranscriptFeed::Entry> &entries, const QString &currentRequest)
{
    std::vector<Message> chosen;
    qsizetype total = 0;
    // Goes from newest to oldest so that the budget is spent on the latest messages.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->role != TranscriptFeed::Role::user && it->role != TranscriptFeed::Role::assistant)
            continue;
        const qsizetype count = T::characterCount(it->text);
        // The newest message is taken even if it exceeds the limit alone. The first one that does
        // not fit ends the search, so the kept messages have no gap. With a limit of 100 and
        // lengths 50, 60 and 30, oldest first, 30 and 60 are kept and 50 would make 140.
        if (!chosen.empty() && total + count > maxContextCharacters)
            break;
        chosen.push_back({it->role == TranscriptFeed::Role::user ? QStringLiteral("user") : QStringLiteral("assistant"),
                          it->text});
        total += count;
    }
    // Back to the order in which the messages were written.
    std::reverse(chosen.begin(), chosen.end());
    return wrap(chosen, currentRequest);
}

QString wrap(const std::vector<Message> &messages, const QString &currentRequest)
{
    QJsonArray list;
    for (const Message &m : messages)
        list.append(QJsonObject{{QStringLiteral("role"), m.role}, {QStringLiteral("text"), m.text}});
    const QJsonObject payload{{QStringLiteral("messages"), list}, {QStringLiteral("currentRequest"), currentRequest}};
    const QString json = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return preamble() + openTag + u'\n' + json + u'\n' + closeTag;
}

std::optional<Payload> unpack(QStringView text)
{
    // Text outside the tags is ignored, so the preamble need not be removed first.
    const qsizetype a = text.indexOf(openTag);
    if (a < 0)
        return std::nullopt;
    const qsizetype b = text.indexOf(closeTag, a + openTag.size());
    if (b < 0)
        return std::nullopt;
    const auto object = T::parseObject(T::trimmedWhite(text.mid(a + openTag.size(), b - a - openTag.size())));
    if (!object)
        return std::nullopt;
    const auto messages = T::array(*object, QLatin1String("messages"));
    const auto request = T::string(*object, QLatin1String("currentRequest"));
    if (!messages || !request)
        return std::nullopt;
    Payload p;
    p.currentRequest = *request;
    for (const QJsonValue &v : *messages) {
        // One malformed message rejects the whole payload rather than giving a conversation with a
        // hole in it.
        if (!v.isObject())
            return std::nullopt;
        const auto role = T::string(v.toObject(), QLatin1String("role"));
        const auto body = T::string(v.toObject(), QLatin1String("text"));
        if (!role || !body)
            return std::nullopt;
        p.messages.push_back({*role, *body});
    }
    return p;
}

// A text that is neither a handoff nor an envelope comes back unchanged. The envelope is looked
// for in the request taken out of the handoff, so a prompt wrapped in both is reduced to its
// message.
QString visibleRequest(const QString &text)
{
    QString request = text;
    if (const auto payload = unpack(text))
        request = payload->currentRequest;
    if (const auto envelope = ChatPromptEnvelope::decodePayload(request))
        return envelope->message;
    return request;
}

} // namespace kavrit::ConversationHandoff
