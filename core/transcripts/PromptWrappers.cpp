/*
 * Takes the wrappers off a prompt by plain tag search: a malformed envelope gives nullopt, while
 * text without a complete briefing comes back unchanged.
 */
#include "core/transcripts/PromptWrappers.h"

#include "core/transcripts/TranscriptText.h"

namespace kavrit::PromptWrappers {
namespace T = TranscriptText;

std::optional<Payload> decodePayload(QStringView text)
{
    const QLatin1StringView open("<kavrit-chat-prompt>");
    const QLatin1StringView close("</kavrit-chat-prompt>");
    const qsizetype a = text.indexOf(open);
    if (a < 0)
        return std::nullopt;
    // The search begins behind the opening tag, so a closing tag standing earlier in the text is
    // not taken for the end.
    const qsizetype b = text.indexOf(close, a + open.size());
    if (b < 0)
        return std::nullopt;
    const auto object = T::parseObject(T::trimmedWhite(text.mid(a + open.size(), b - a - open.size())));
    if (!object)
        return std::nullopt;
    const auto message = T::string(*object, QLatin1String("message"));
    const auto attachments = T::array(*object, QLatin1String("attachments"));
    if (!message || !attachments)
        return std::nullopt;
    Payload p;
    p.message = *message;
    for (const QJsonValue &v : *attachments) {
        // One malformed attachment voids the whole payload, so a returned list has an entry for
        // each attachment in the envelope. An empty array is valid.
        if (!v.isObject())
            return std::nullopt;
        const auto name = T::string(v.toObject(), QLatin1String("name"));
        const auto path = T::string(v.toObject(), QLatin1String("path"));
        if (!name || !path)
            return std::nullopt;
        p.attachments.push_back({*name, *path});
    }
    return p;
}

QString strippedModeBriefing(const QString &text)
{
    const QLatin1StringView close("</kavrit-mode>");
    if (!text.startsWith(QLatin1String("<kavrit-mode")))
        return text;
    const qsizetype at = text.indexOf(close);
    // A briefing that is not closed has no known end, so the text stays whole.
    if (at < 0)
        return text;
    return T::trimmedWhite(QStringView(text).mid(at + close.size()));
}

} // namespace kavrit::PromptWrappers
