/*
 * Converts pinned notes, transcript segments and model switches to JSON objects and back. Each
 * reader is strict: it checks that the value is an object, pulls the fields out and returns
 * nothing when a required one is missing or of the wrong type, so a caller never receives a
 * half-filled record. Dates pass through WorkspaceJson in both directions, which keeps writing and
 * reading in step.
 */
#include "core/chat/ChatHistorySegment.h"
#include "core/chat/ChatModelMark.h"
#include "core/chat/ChatNote.h"

#include "core/base/WorkspaceJson.h"

namespace kavrit {

namespace {

// A missing key yields an undefined value, which is not a string, so absent and wrongly typed
// fields both end as nullopt. An empty string is still a string and passes.
std::optional<QString> requiredText(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

QJsonObject toJson(const ChatNote &note)
{
    return QJsonObject{{QStringLiteral("at"), WorkspaceJson::dateToJson(note.at)},
                       {QStringLiteral("text"), note.text}};
}

std::optional<ChatNote> chatNoteFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    auto at = WorkspaceJson::dateFromJson(object.value(u"at"));
    auto text = requiredText(object, u"text");
    if (!at || !text)
        return std::nullopt;
    return ChatNote{*at, *text};
}

QJsonObject toJson(const ChatHistorySegment &segment)
{
    return QJsonObject{{QStringLiteral("transcriptPath"), segment.transcriptPath},
                       {QStringLiteral("provider"), segment.provider},
                       {QStringLiteral("at"), WorkspaceJson::dateToJson(segment.at)}};
}

std::optional<ChatHistorySegment> chatHistorySegmentFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    auto path = requiredText(object, u"transcriptPath");
    auto provider = requiredText(object, u"provider");
    auto at = WorkspaceJson::dateFromJson(object.value(u"at"));
    if (!path || !provider || !at)
        return std::nullopt;
    return ChatHistorySegment{*path, *provider, *at};
}

QJsonObject toJson(const ChatModelMark &mark)
{
    QJsonObject object{{QStringLiteral("at"), WorkspaceJson::dateToJson(mark.at)},
                       {QStringLiteral("to"), mark.to}};
    // An unknown earlier model leaves the key out instead of writing an empty string, which would
    // read back as a known model without a name.
    if (mark.from)
        object.insert(u"from", *mark.from);
    return object;
}

std::optional<ChatModelMark> chatModelMarkFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    auto at = WorkspaceJson::dateFromJson(object.value(u"at"));
    auto to = requiredText(object, u"to");
    if (!at || !to)
        return std::nullopt;
    std::optional<QString> from;
    // The one field that may be none; a false result here still discards the whole mark, not just
    // this field.
    if (!WorkspaceJson::readOptionalText(object.value(u"from"), from))
        return std::nullopt;
    return ChatModelMark{*at, from, *to};
}

} // namespace kavrit
