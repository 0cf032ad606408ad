/*
 * Speaks the CLI's protocol of one JSON object per line in both directions, and builds the shell
 * command that starts it. An incoming line goes through event: passesFilter rejects most
 * uninteresting lines by a byte search, simdjson parses the rest, and decodeObject picks a decoder
 * by the "type" key and yields an Event or none. Outgoing lines are built as Qt JSON objects, with
 * controlRequest and controlResponse as shared wrappers. The parser is kept per thread, and the
 * decoders' string views point into it, so they are copied into QStrings before the next line is
 * parsed.
 */
#include "core/chat/ChatStream.h"

#include "core/chat/ChatJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <simdjson.h>

#include <algorithm>
#include <limits>

namespace kavrit::ChatStream {

// Like the other factories, sets just the fields that belong to its kind. The rest keep their
// defaults, so events built from equal values compare equal.
Event Event::ready(std::optional<QString> sessionID, std::optional<QString> model, QStringList slashCommands)
{
    Event e;
    e.kind = Kind::ready;
    e.sessionID = std::move(sessionID);
    e.model = std::move(model);
    e.slashCommands = std::move(slashCommands);
    return e;
}

Event Event::turnEnded(bool isError, std::optional<double> costUSD, const QString &failure)
{
    Event e;
    e.kind = Kind::turnEnded;
    e.isError = isError;
    e.costUSD = costUSD;
    // The failure shares the text field with deltas and other errors, so a reader has to look at
    // kind before using text.
    e.text = failure;
    return e;
}

Event Event::controlResponse(std::optional<QString> requestID, bool success, const QString &error,
                             std::optional<QString> model)
{
    Event e;
    e.kind = Kind::controlResponse;
    e.requestID = std::move(requestID);
    e.success = success;
    e.text = error;
    e.model = std::move(model);
    return e;
}

Event Event::retrying(const QString &error, int attempt, int attempts, int retryDelayMs)
{
    Event e;
    e.kind = Kind::retrying;
    e.text = error;
    e.attempt = attempt;
    e.attempts = attempts;
    e.retryDelayMs = retryDelayMs;
    return e;
}

Event Event::approvalRequested(const QString &requestID, const QString &toolName, const QString &detail,
                               const QString &inputJSON, const QString &toolUseID)
{
    Event e;
    e.kind = Kind::approvalRequested;
    e.requestID = requestID;
    e.toolName = toolName;
    e.detail = detail;
    e.inputJSON = inputJSON;
    e.toolUseID = toolUseID;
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
    // A default Event already has the kind messageStarted. Another default for kind would change
    // what this returns.
    return Event{};
}

// Applies the same rules to a QJsonObject as the delta part of decodeStreamEvent does to a
// simdjson object: two known delta types, and none for a missing, non-string or empty text.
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
    // The comparison is case-sensitive: "plan" is known, "Plan" is not.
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
    // The pattern needs at least one character, so an empty text falls through and becomes ''
    // instead of vanishing from the command line.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each quote in the text closes the quoted
    // part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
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
    // exec replaces the shell with the CLI, so signals and the exit status belong to the CLI
    // itself. The stream-json options select the line formats that this code reads and writes, and
    // the partial messages are what arrive as "stream_event" lines.
    QStringList pieces{QStringLiteral("exec claude -p --input-format stream-json"),
                       QStringLiteral("--output-format stream-json --verbose"),
                       QStringLiteral("--include-partial-messages"),
                       (resume ? QStringLiteral("--resume ") : QStringLiteral("--session-id ")) + sessionID,
                       QStringLiteral("--permission-prompt-tool stdio")};
    if (permissionMode && *permissionMode != QLatin1String("default") && *permissionMode != QLatin1String("manual"))
        pieces.append(QStringLiteral("--permission-mode ") + *permissionMode);
    // Extra arguments come last, each quoted as one word, so an option and its value have to be
    // passed as two entries.
    for (const QString &argument : extraArguments)
        pieces.append(shellQuoted(argument));
    return pieces.join(u' ');
}

namespace {

// The request id comes back in the "control_response" line, where decodeObject reads it, so the
// caller can match the answer to its request.
QJsonObject controlRequest(const QString &requestID, const QJsonObject &request)
{
    return {{QStringLiteral("type"), QStringLiteral("control_request")},
            {QStringLiteral("request_id"), requestID},
            {QStringLiteral("request"), request}};
}

// The subtype "success" says that the request was handled, not that it was granted. A denial is
// sent with it too; the verdict is the "behavior" inside the decision.
QJsonObject controlResponse(const QString &requestID, const QJsonObject &decision)
{
    const QJsonObject response{{QStringLiteral("subtype"), QStringLiteral("success")},
                               {QStringLiteral("request_id"), requestID},
                               {QStringLiteral("response"), decision}};
    return {{QStringLiteral("type"), QStringLiteral("control_response")}, {QStringLiteral("response"), response}};
}

// Lines are parsed with simdjson: a long answer is a stream of small delta lines, and the
// decoder must keep far ahead of them.
using simdjson::dom::element;
using simdjson::dom::object;

// Copies the bytes, so the result outlives the parser's buffer that the view points into. The size
// is passed along because a view carries no promise of a terminating zero.
QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A missing key and a value of another type both give none: simdjson carries the lookup error
// through the chained call to the final get. The view is valid until the parser reads its next
// line.
std::optional<std::string_view> stringAt(const object &o, std::string_view key)
{
    std::string_view value;
    if (o[key].get_string().get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<object> objectAt(const object &o, std::string_view key)
{
    object value;
    if (o[key].get_object().get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<Event> decodeStreamEvent(const object &outer)
{
    element parent;
    // An event that names a parent tool call is left out, so its text does not mix with the main
    // answer. A missing or null parent means the event belongs to the main conversation.
    if (outer["parent_tool_use_id"].get(parent) == simdjson::SUCCESS && !parent.is_null())
        return std::nullopt;
    const auto inner = objectAt(outer, "event");
    if (!inner)
        return std::nullopt;
    const auto type = stringAt(*inner, "type");
    if (!type)
        return std::nullopt;
    if (*type == "message_start")
        return Event::messageStarted();
    if (*type != "content_block_delta")
        return std::nullopt;
    const auto delta = objectAt(*inner, "delta");
    const auto deltaType = delta ? stringAt(*delta, "type") : std::nullopt;
    if (!deltaType)
        return std::nullopt;
    if (*deltaType == "text_delta") {
        const auto text = stringAt(*delta, "text");
        // An empty delta gives no event, so a textDelta decoded here carries at least one
        // character.
        if (text && !text->empty())
            return Event::textDelta(qstring(*text));
    } else if (*deltaType == "thinking_delta") {
        const auto text = stringAt(*delta, "thinking");
        if (text && !text->empty())
            return Event::thinkingDelta(qstring(*text));
    }
    return std::nullopt;
}

std::optional<Event> decodeControlRequest(const object &o)
{
    const auto requestID = stringAt(o, "request_id");
    const auto request = objectAt(o, "request");
    // Comparing with an optional makes a missing subtype simply unequal, so it needs no check of
    // its own.
    if (!requestID || !request || stringAt(*request, "subtype") != std::optional<std::string_view>("can_use_tool"))
        return std::nullopt;
    element nameValue;
    // display_name is a substitute for an absent tool_name, not for an unusable one: a tool_name
    // that is a number ends in none at the string check below.
    const bool hasToolName = (*request)["tool_name"].get(nameValue) == simdjson::SUCCESS;
    if (!hasToolName && (*request)["display_name"].get(nameValue) != simdjson::SUCCESS)
        return std::nullopt;
    std::string_view name;
    if (nameValue.get_string().get(name) != simdjson::SUCCESS)
        return std::nullopt;
    const auto input = objectAt(*request, "input");
    QString detail;
    // The request's own description wins. Otherwise the first non-empty string in the order of the
    // keys below is taken, not in the order of the input: {"path":"/tmp","command":"ls"} gives
    // "ls".
    if (const auto description = stringAt(*request, "description"); description && !description->empty()) {
        detail = qstring(*description);
    } else if (input) {
        for (const char *key : {"file_path", "notebook_path", "pattern", "url", "query", "command", "cmd", "path",
                                "skill", "subject", "description", "prompt"}) {
            const auto value = stringAt(*input, key);
            if (value && !value->empty()) {
                detail = qstring(*value);
                break;
            }
        }
    }
    // The fallback keeps inputJSON a JSON object in every case, which is the form allowTool needs
    // to send it back.
    const QString inputJSON = input ? qstring(simdjson::minify(*input)) : QStringLiteral("{}");
    const auto toolUseID = stringAt(*request, "tool_use_id");
    return Event::approvalRequested(qstring(*requestID), qstring(name), detail, inputJSON,
                                    toolUseID ? qstring(*toolUseID) : QString());
}

// The CLI's words for a failed turn: its "result" text, else its "errors" joined.
QString failureText(const object &o)
{
    if (const auto result = stringAt(o, "result"); result && !result->empty())
        return qstring(*result);
    // Entries that are empty or not strings are skipped, so the result can be empty even for a
    // failed turn.
    QStringList errors;
    simdjson::dom::array list;
    if (o["errors"].get_array().get(list) == simdjson::SUCCESS)
        for (element item : list)
            if (std::string_view text; item.get_string().get(text) == simdjson::SUCCESS && !text.empty())
                errors.append(qstring(text));
    return errors.join(u'\n');
}

int intAt(const object &o, std::string_view key)
{
    int64_t value = 0;
    if (o[key].get_int64().get(value) != simdjson::SUCCESS)
        return 0;
    // The value is clamped before it is narrowed, since a plain cast could wrap: 5000000000
    // becomes 2147483647 and -5 becomes 0. A missing or non-integer value has already returned 0.
    return static_cast<int>(std::clamp<int64_t>(value, 0, std::numeric_limits<int>::max()));
}

// A request the CLI repeats: its status (when the server answered) and its error kind.
Event decodeRetry(const object &o)
{
    QStringList words;
    element status;
    // The status may be a number or a string; null or another type adds no word. Status 529 with
    // the error "overloaded_error" gives "529 overloaded_error", and without a status the error
    // stands alone.
    if (o["error_status"].get(status) == simdjson::SUCCESS) {
        if (int64_t code = 0; status.get_int64().get(code) == simdjson::SUCCESS)
            words.append(QString::number(code));
        else if (std::string_view text; status.get_string().get(text) == simdjson::SUCCESS && !text.empty())
            words.append(qstring(text));
    }
    if (const auto error = stringAt(o, "error"); error && !error->empty())
        words.append(qstring(*error));
    return Event::retrying(words.join(u' '), intAt(o, "attempt"), intAt(o, "max_retries"),
                           intAt(o, "retry_delay_ms"));
}

std::optional<Event> decodeObject(const object &o)
{
    const auto type = stringAt(o, "type");
    if (!type)
        return std::nullopt;
    if (*type == "stream_event")
        return decodeStreamEvent(o);
    if (*type == "system") {
        const auto subtype = stringAt(o, "subtype");
        // The subtype is an optional too, so a system line without one matches neither comparison
        // and gives none.
        if (subtype == std::optional<std::string_view>("api_retry"))
            return decodeRetry(o);
        if (subtype != std::optional<std::string_view>("init"))
            return std::nullopt;
        QStringList commands;
        simdjson::dom::array list;
        if (o["slash_commands"].get_array().get(list) == simdjson::SUCCESS) {
            for (element item : list) {
                std::string_view command;
                if (item.get_string().get(command) != simdjson::SUCCESS) {
                    // One entry that is not a string voids the whole list, so the event carries
                    // either all the commands or none of them. The session and the model are still
                    // reported.
                    commands.clear();
                    break;
                }
                commands.append(qstring(command));
            }
        }
        const auto session = stringAt(o, "session_id");
        const auto model = stringAt(o, "model");
        return Event::ready(session ? std::optional<QString>(qstring(*session)) : std::nullopt,
                            model ? std::optional<QString>(qstring(*model)) : std::nullopt, commands);
    }
    if (*type == "result") {
        bool isError = false;
        // A missing or non-boolean flag counts as a turn without error, and then the failure text
        // is not looked up.
        if (o["is_error"].get_bool().get(isError) != simdjson::SUCCESS)
            isError = false;
        // The cost stays absent when the field is missing or not a number, which keeps an unknown
        // cost apart from a cost of 0.
        std::optional<double> cost;
        element costValue;
        if (o["total_cost_usd"].get(costValue) == simdjson::SUCCESS && costValue.is_number()) {
            double number = 0;
            if (costValue.get_double().get(number) == simdjson::SUCCESS)
                cost = number;
            else if (int64_t i = 0; costValue.get_int64().get(i) == simdjson::SUCCESS)
                cost = static_cast<double>(i);
            else if (uint64_t u = 0; costValue.get_uint64().get(u) == simdjson::SUCCESS)
                cost = static_cast<double>(u);
        }
        return Event::turnEnded(isError, cost, isError ? failureText(o) : QString());
    }
    if (*type == "control_response") {
        const auto response = objectAt(o, "response");
        // A reply without a body still yields an event, as a failure without an id, instead of
        // being dropped like an unknown line.
        if (!response)
            return Event::controlResponse(std::nullopt, false);
        const auto requestID = stringAt(*response, "request_id");
        // A subtype other than "success", or none at all, counts as a refusal.
        const bool success = stringAt(*response, "subtype") == std::optional<std::string_view>("success");
        // A model change answers with the model in force: the new one, or the old one and
        // the reason it stayed.
        std::optional<std::string_view> model;
        // The nested object is asked first, and the outer one serves only when the nested one is
        // absent or has no model string.
        if (const auto inner = objectAt(*response, "response"))
            model = stringAt(*inner, "model");
        if (!model)
            model = stringAt(*response, "model");
        const auto error = stringAt(*response, "error");
        return Event::controlResponse(requestID ? std::optional<QString>(qstring(*requestID)) : std::nullopt, success,
                                      error ? qstring(*error) : QString(),
                                      model ? std::optional<QString>(qstring(*model)) : std::nullopt);
    }
    if (*type == "control_request")
        return decodeControlRequest(o);
    return std::nullopt;
}

// True when the raw line holds one of "type":"system" (with "subtype":"init" or "api_retry"),
// "type":"result", "type":"control_response", "type":"control_request" or
// "type":"stream_event". One pass over the "type" keys instead of a search per sequence.
bool passesFilter(QByteArrayView line)
{
    // Matches compact JSON, with no space after the colon. Inside a JSON string the quotes are
    // escaped, so a quoted \"type\":\"result\" in a message does not match. A match may still sit
    // in a nested object; that costs one parse, and decodeObject then judges by the outermost
    // type.
    static constexpr QByteArrayView key("\"type\":\"");
    bool system = false;
    // Nested objects have "type" keys of their own and may come first. In
    // {"message":{"type":"text"},"type":"result"} the first match decides nothing and the second
    // lets the line through.
    for (qsizetype at = line.indexOf(key); at >= 0; at = line.indexOf(key, at + 1)) {
        const QByteArrayView rest = line.sliced(at + key.size());
        if (rest.startsWith("stream_event\"") || rest.startsWith("result\"") || rest.startsWith("control_response\"")
            || rest.startsWith("control_request\""))
            return true;
        // A system line is noted rather than accepted at once, because its subtype has to fit as
        // well and may stand before or after the type.
        system = system || rest.startsWith("system\"");
    }
    return system
        && (line.contains(QByteArrayView("\"subtype\":\"init\""))
            || line.contains(QByteArrayView("\"subtype\":\"api_retry\"")));
}

} // namespace

std::optional<QString> userMessage(const QString &prompt)
{
    // The prompt travels as a single text block in the content array of a user message, so its
    // line breaks are escaped by the JSON and do not split the line.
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

// The mode is sent as given; unlike launchCommand, this does not compare it with permissionModes.
std::optional<QString> setPermissionMode(const QString &mode, const QString &requestID)
{
    return ChatJson::compact(controlRequest(
        requestID, {{QStringLiteral("subtype"), QStringLiteral("set_permission_mode")}, {QStringLiteral("mode"), mode}}));
}

std::optional<QString> applySettings(const QJsonObject &settings, const QString &requestID)
{
    return ChatJson::compact(controlRequest(
        requestID, {{QStringLiteral("subtype"), QStringLiteral("apply_flag_settings")}, {QStringLiteral("settings"), settings}}));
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

QString interruptedAnswer()
{
    return QStringLiteral("Interrupted by the user.");
}

std::optional<QString> denyInterrupted(const QString &requestID)
{
    return denyTool(requestID, interruptedAnswer());
}

std::optional<Event> event(QByteArrayView line)
{
    // The filter runs before the parser so that a long line of no interest costs a byte scan and
    // not a full parse.
    if (!passesFilter(line))
        return std::nullopt;
    // Keeping one parser per thread reuses its buffers from line to line and needs no lock. Each
    // parse invalidates the objects and views of the one before, so decodeObject must return an
    // Event that owns its strings.
    thread_local simdjson::dom::parser parser;
    object o;
    if (parser.parse(line.data(), static_cast<size_t>(line.size())).get_object().get(o) == simdjson::SUCCESS)
        return decodeObject(o);
    // Bytes that are not UTF-8 count as U+FFFD, as they do everywhere else.
    const QByteArray repaired = QString::fromUtf8(line).toUtf8();
    // Unchanged bytes mean that the encoding was not the reason for the failure, so a second parse
    // would fail in the same way.
    if (repaired == line)
        return std::nullopt;
    if (parser.parse(repaired.constData(), static_cast<size_t>(repaired.size())).get_object().get(o) != simdjson::SUCCESS)
        return std::nullopt;
    return decodeObject(o);
}

std::optional<Event> event(const QString &line)
{
    // The temporary byte array lives until the call has returned, and the resulting Event holds
    // copies, so the view does not outlast its bytes.
    return event(QByteArrayView(line.toUtf8()));
}

bool showsLiveText(const QString &live, const QString &settled)
{
    const QString l = live.trimmed();
    // The live text "Hel" is hidden once "Hello" has settled, while "Hello wor" next to a settled
    // "Hello" is still shown because it goes further. The blank check comes first in meaning too:
    // every text starts with an empty one.
    return !l.isEmpty() && !settled.trimmed().startsWith(l);
}

} // namespace kavrit::ChatStream
