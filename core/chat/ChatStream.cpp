#include "core/chat/ChatStream.h"

#include "core/chat/ChatJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace kavrit::ChatStream {

Event Event::ready(std::optional<QString> sessionID, std::optional<QString> model, QStringList slashCommands)
{
    Event e;
    e.kind = Kind::ready;
    e.sessionID = std::move(sessionID);
    e.model = std::move(model);
    e.slashCommands = std::move(slashCommands);
    return e;
}

Event Event::turnEnded(bool isError, std::optional<double> costUSD)
{
    Event e;
    e.kind = Kind::turnEnded;
    e.isError = isError;
    e.costUSD = costUSD;
    return e;
}

Event Event::controlResponse(std::optional<QString> requestID, bool success)
{
    Event e;
    e.kind = Kind::controlResponse;
    e.requestID = std::move(requestID);
    e.success = success;
    return e;
}

Event Event::approvalRequested(const QString &requestID, const QString &toolName, const QString &detail,
                               const QString &inputJSON)
{
    Event e;
    e.kind = Kind::approvalRequested;
    e.requestID = requestID;
    e.toolName = toolName;
    e.detail = detail;
    e.inputJSON = inputJSON;
    return e;
}

Event Event::textDelta(const QString &text)
{
    Event e;
    e.kind = Kind::textDelta;
    e.text = text;
    return e;
}

Event Event::thinkingDelta(const QString &text)
{
    Event e;
    e.kind = Kind::thinkingDelta;
    e.text = text;
    return e;
}

Event Event::messageStarted()
{
    return Event{};
}

std::optional<ContentDelta> ContentDelta::read(const QJsonObject &innerEvent)
{
    const QJsonValue delta = innerEvent.value(QLatin1String("delta"));
    if (!delta.isObject())
        return std::nullopt;
    const QJsonObject d = delta.toObject();
    const QJsonValue type = d.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    const QString t = type.toString();
    const auto nonEmpty = [&](QLatin1String key) -> std::optional<QString> {
        const QJsonValue v = d.value(key);
        if (!v.isString() || v.toString().isEmpty())
            return std::nullopt;
        return v.toString();
    };
    if (t == QLatin1String("text_delta")) {
        if (auto text = nonEmpty(QLatin1String("text")))
            return ContentDelta{Kind::text, *text};
    } else if (t == QLatin1String("thinking_delta")) {
        if (auto text = nonEmpty(QLatin1String("thinking")))
            return ContentDelta{Kind::thinking, *text};
    }
    return std::nullopt;
}

const QStringList &permissionModes()
{
    static const QStringList modes{QStringLiteral("default"),      QStringLiteral("manual"),
                                   QStringLiteral("acceptEdits"),  QStringLiteral("auto"),
                                   QStringLiteral("bypassPermissions"), QStringLiteral("dontAsk"),
                                   QStringLiteral("plan")};
    return modes;
}

bool isKnownPermissionMode(const QString &mode)
{
    return permissionModes().contains(mode);
}

bool isUuidShaped(const QString &text)
{
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return shape.match(text).hasMatch();
}

QString shellQuoted(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

std::optional<QString> launchCommand(const QString &sessionID, bool resume,
                                     const std::optional<QString> &permissionMode,
                                     const QStringList &extraArguments)
{
    if (!isUuidShaped(sessionID))
        return std::nullopt;
    if (permissionMode && !isKnownPermissionMode(*permissionMode))
        return std::nullopt;
    QStringList pieces{QStringLiteral("exec claude -p --input-format stream-json"),
                       QStringLiteral("--output-format stream-json --verbose"),
                       QStringLiteral("--include-partial-messages"),
                       (resume ? QStringLiteral("--resume ") : QStringLiteral("--session-id ")) + sessionID,
                       QStringLiteral("--permission-prompt-tool stdio")};
    if (permissionMode && *permissionMode != QLatin1String("default") && *permissionMode != QLatin1String("manual"))
        pieces.append(QStringLiteral("--permission-mode ") + *permissionMode);
    for (const QString &argument : extraArguments)
        pieces.append(shellQuoted(argument));
    return pieces.join(u' ');
}

namespace {

QJsonObject controlRequest(const QString &requestID, const QJsonObject &request)
{
    return {{QStringLiteral("type"), QStringLiteral("control_request")},
            {QStringLiteral("request_id"), requestID},
            {QStringLiteral("request"), request}};
}

QJsonObject controlResponse(const QString &requestID, const QJsonObject &decision)
{
    const QJsonObject response{{QStringLiteral("subtype"), QStringLiteral("success")},
                               {QStringLiteral("request_id"), requestID},
                               {QStringLiteral("response"), decision}};
    return {{QStringLiteral("type"), QStringLiteral("control_response")}, {QStringLiteral("response"), response}};
}

std::optional<QString> stringOf(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

const QLatin1String detailKeys[] = {
    QLatin1String("file_path"), QLatin1String("notebook_path"), QLatin1String("pattern"),
    QLatin1String("url"),       QLatin1String("query"),         QLatin1String("command"),
    QLatin1String("cmd"),       QLatin1String("path"),          QLatin1String("skill"),
    QLatin1String("subject"),   QLatin1String("description"),   QLatin1String("prompt")};

std::optional<Event> decodeStreamEvent(const QJsonObject &outer)
{
    const auto parent = outer.constFind(QLatin1String("parent_tool_use_id"));
    if (parent != outer.constEnd() && !parent->isNull())
        return std::nullopt;
    const QJsonValue inner = outer.value(QLatin1String("event"));
    if (!inner.isObject())
        return std::nullopt;
    const QJsonObject e = inner.toObject();
    const QJsonValue type = e.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    const QString t = type.toString();
    if (t == QLatin1String("message_start"))
        return Event::messageStarted();
    if (t == QLatin1String("content_block_delta")) {
        const auto delta = ContentDelta::read(e);
        if (!delta)
            return std::nullopt;
        return delta->kind == ContentDelta::Kind::text ? Event::textDelta(delta->text) : Event::thinkingDelta(delta->text);
    }
    return std::nullopt;
}

std::optional<Event> decodeControlRequest(const QJsonObject &object)
{
    const auto requestID = stringOf(object, QLatin1String("request_id"));
    const QJsonValue requestValue = object.value(QLatin1String("request"));
    if (!requestID || !requestValue.isObject())
        return std::nullopt;
    const QJsonObject request = requestValue.toObject();
    if (request.value(QLatin1String("subtype")) != QLatin1String("can_use_tool"))
        return std::nullopt;
    const QJsonValue name = request.contains(QLatin1String("tool_name")) ? request.value(QLatin1String("tool_name"))
                                                                        : request.value(QLatin1String("display_name"));
    if (!name.isString())
        return std::nullopt;
    const QJsonValue inputValue = request.value(QLatin1String("input"));
    const QJsonObject input = inputValue.isObject() ? inputValue.toObject() : QJsonObject();
    QString detail;
    if (const auto description = stringOf(request, QLatin1String("description")); description && !description->isEmpty()) {
        detail = *description;
    } else {
        for (QLatin1String key : detailKeys) {
            const auto value = stringOf(input, key);
            if (value && !value->isEmpty()) {
                detail = *value;
                break;
            }
        }
    }
    const QString inputJSON = QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact));
    return Event::approvalRequested(*requestID, name.toString(), detail, inputJSON);
}

bool passesFilter(QByteArrayView line)
{
    const auto has = [&](const char *needle) { return line.contains(QByteArrayView(needle)); };
    return (has("\"type\":\"system\"") && has("\"subtype\":\"init\"")) || has("\"type\":\"result\"")
           || has("\"type\":\"control_response\"") || has("\"type\":\"control_request\"")
           || has("\"type\":\"stream_event\"");
}

} // namespace

std::optional<QString> userMessage(const QString &prompt)
{
    const QJsonObject block{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}};
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), QJsonArray{block}}};
    return ChatJson::compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("user")},
                                         {QStringLiteral("message"), message}});
}

std::optional<QString> setModel(const QString &model, const QString &requestID)
{
    return ChatJson::compact(controlRequest(
        requestID, {{QStringLiteral("subtype"), QStringLiteral("set_model")}, {QStringLiteral("model"), model}}));
}

std::optional<QString> interrupt(const QString &requestID)
{
    return ChatJson::compact(controlRequest(requestID, {{QStringLiteral("subtype"), QStringLiteral("interrupt")}}));
}

std::optional<QString> setPermissionMode(const QString &mode, const QString &requestID)
{
    return ChatJson::compact(controlRequest(
        requestID, {{QStringLiteral("subtype"), QStringLiteral("set_permission_mode")}, {QStringLiteral("mode"), mode}}));
}

std::optional<QString> allowTool(const QString &requestID, const QString &inputJSON)
{
    const QJsonObject input = ChatJson::objectFromText(inputJSON).value_or(QJsonObject());
    return ChatJson::compact(controlResponse(
        requestID, {{QStringLiteral("behavior"), QStringLiteral("allow")}, {QStringLiteral("updatedInput"), input}}));
}

std::optional<QString> denyTool(const QString &requestID, const QString &message)
{
    if (requestID.isEmpty())
        return std::nullopt;
    return ChatJson::compact(controlResponse(
        requestID, {{QStringLiteral("behavior"), QStringLiteral("deny")}, {QStringLiteral("message"), message}}));
}

std::optional<Event> event(QByteArrayView line)
{
    if (!passesFilter(line))
        return std::nullopt;
    const auto parsed = ChatJson::objectFromUtf8(line);
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    const QJsonValue typeValue = object.value(QLatin1String("type"));
    if (!typeValue.isString())
        return std::nullopt;
    const QString type = typeValue.toString();
    if (type == QLatin1String("stream_event"))
        return decodeStreamEvent(object);
    if (type == QLatin1String("system")) {
        if (object.value(QLatin1String("subtype")) != QLatin1String("init"))
            return std::nullopt;
        QStringList commands;
        const QJsonValue list = object.value(QLatin1String("slash_commands"));
        if (list.isArray()) {
            for (const QJsonValue &item : list.toArray()) {
                if (!item.isString()) {
                    commands.clear();
                    break;
                }
                commands.append(item.toString());
            }
        }
        return Event::ready(stringOf(object, QLatin1String("session_id")), stringOf(object, QLatin1String("model")),
                            commands);
    }
    if (type == QLatin1String("result")) {
        const QJsonValue error = object.value(QLatin1String("is_error"));
        const QJsonValue cost = object.value(QLatin1String("total_cost_usd"));
        return Event::turnEnded(error.isBool() && error.toBool(),
                                cost.isDouble() ? std::optional<double>(cost.toDouble()) : std::nullopt);
    }
    if (type == QLatin1String("control_response")) {
        const QJsonValue response = object.value(QLatin1String("response"));
        if (!response.isObject())
            return Event::controlResponse(std::nullopt, false);
        const QJsonObject r = response.toObject();
        return Event::controlResponse(stringOf(r, QLatin1String("request_id")),
                                      r.value(QLatin1String("subtype")) == QLatin1String("success"));
    }
    if (type == QLatin1String("control_request"))
        return decodeControlRequest(object);
    return std::nullopt;
}

std::optional<Event> event(const QString &line)
{
    return event(QByteArrayView(line.toUtf8()));
}

bool showsLiveText(const QString &live, const QString &settled)
{
    const QString l = live.trimmed();
    return !l.isEmpty() && !settled.trimmed().startsWith(l);
}

} // namespace kavrit::ChatStream
