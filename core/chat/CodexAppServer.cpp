/*
 * Builds the JSON-RPC lines a client writes to the server, and turns each line the server writes
 * into at most one Event. Nothing is kept between calls: a reply is matched to its request only by
 * the ids in Request, so the caller numbers its turns and holds the thread and turn ids.
 * openThread() leads to a threadStarted event, whose id startTurn() needs; turnAccepted then gives
 * the id interruptTurn() needs. On the way in, event() drops unwanted lines and sorts the rest
 * into server requests, notifications and replies. A serverRequest event carries what answer()
 * takes.
 */
#include "core/chat/CodexAppServer.h"

#include "core/chat/ChatJson.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

namespace kavrit::CodexAppServer {

Event Event::of(Kind kind, const QString &text)
{
    Event e;
    e.kind = kind;
    e.text = text;
    return e;
}

Event Event::turnCompleted(std::optional<QString> failure)
{
    Event e;
    e.kind = Kind::turnCompleted;
    e.failure = std::move(failure);
    return e;
}

Event Event::serverRequest(const QJsonValue &id, const QString &method)
{
    Event e;
    e.kind = Kind::serverRequest;
    e.requestID = id;
    e.text = method;
    return e;
}

Event Event::rejected(int request, const QString &message)
{
    Event e;
    e.kind = Kind::rejected;
    e.request = request;
    e.text = message;
    return e;
}

namespace {

QJsonObject envelope(std::optional<int> id, const QString &method, const QJsonObject &params)
{
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    // Without an id the message is a notification, which gets no reply; initialized() is the one
    // caller that builds it so.
    if (id)
        message.insert(QStringLiteral("id"), *id);
    return message;
}

std::optional<QString> stringOf(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QJsonObject> objectOf(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue v = object.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

// The first `limit` characters with every run of white space made one space, "…" added
// when the text was longer.
QString clipOneLine(const QString &text, int limit)
{
    // Counts graphemes, not UTF-16 units, so an emoji or a letter with combining marks is not cut
    // in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype cut = text.size();
    while (finder.toNextBoundary() >= 0) {
        // The cut falls right after character number `limit`. With a limit of 3, "abcd" is cut at
        // 3 and gives "abc…"; "abc" is also cut at 3, but that is its full size, so no "…" is
        // added.
        if (++count == limit) {
            cut = finder.position();
            break;
        }
    }
    const bool clipped = cut < text.size();
    // White space is collapsed after the cut, so the spaces of a long run count towards the limit
    // and the result can be shorter than it.
    QString result = text.left(cut).simplified();
    if (clipped)
        result += QChar(0x2026);
    return result;
}

std::optional<Event> notificationOf(const QString &method, const std::optional<QJsonObject> &params);

// Adds the thread id in one place for all the kinds notificationOf() makes. An id that is already
// set, as for "thread/started", is kept; without a string "threadId" in the params it stays empty.
std::optional<Event> notificationEvent(const QString &method, const std::optional<QJsonObject> &params)
{
    auto event = notificationOf(method, params);
    if (event && !event->threadID && params)
        event->threadID = stringOf(*params, QLatin1String("threadId"));
    return event;
}

std::optional<Event> notificationOf(const QString &method, const std::optional<QJsonObject> &params)
{
    // Missing params read as an empty object, so the lookups below simply find nothing, and a kind
    // that needs no fields, such as turnStarted, still gives an event.
    const QJsonObject p = params.value_or(QJsonObject());
    using K = Event::Kind;
    if (method == QLatin1String("thread/started")) {
        const auto thread = objectOf(p, QLatin1String("thread"));
        const auto id = thread ? stringOf(*thread, QLatin1String("id")) : std::nullopt;
        if (!id)
            return std::nullopt;
        Event e = Event::of(K::threadStarted, *id);
        // The id stands in both fields here. The reply to openThread() gives the same kind through
        // responseEvent() but fills only the text, so the text is the field to read for either.
        e.threadID = id;
        return e;
    }
    if (method == QLatin1String("warning")) {
        auto message = stringOf(p, QLatin1String("message"));
        // An empty message counts as a missing one, so the summary gets its turn before the
        // warning is dropped.
        if (!message || message->isEmpty())
            message = stringOf(p, QLatin1String("summary"));
        if (!message || message->isEmpty())
            return std::nullopt;
        return Event::of(K::warning, *message);
    }
    if (method == QLatin1String("turn/started"))
        return Event::of(K::turnStarted);
    if (method == QLatin1String("turn/completed")) {
        // The end of the turn is reported in every case; the failure is filled only when
        // turn.error.message is a string that is not empty.
        std::optional<QString> failure;
        if (const auto turn = objectOf(p, QLatin1String("turn")))
            if (const auto error = objectOf(*turn, QLatin1String("error")))
                if (const auto message = stringOf(*error, QLatin1String("message")); message && !message->isEmpty())
                    failure = message;
        return Event::turnCompleted(failure);
    }
    const bool answer = method == QLatin1String("item/agentMessage/delta");
    if (answer || method == QLatin1String("item/reasoning/summaryTextDelta")
        || method == QLatin1String("item/reasoning/textDelta")) {
        const auto delta = stringOf(p, QLatin1String("delta"));
        if (!delta || delta->isEmpty())
            return std::nullopt;
        return Event::of(answer ? K::answerDelta : K::reasoningDelta, *delta);
    }
    if (method == QLatin1String("item/started")) {
        const auto item = objectOf(p, QLatin1String("item"));
        if (!item)
            return std::nullopt;
        const auto text = activityText(*item);
        if (!text)
            return std::nullopt;
        return Event::of(K::activity, *text);
    }
    if (method == QLatin1String("error")) {
        if (!params)
            return std::nullopt;
        // Only a boolean true counts as a retry. When "willRetry" is missing or of another type,
        // the error is treated as final.
        const QJsonValue retry = p.value(QLatin1String("willRetry"));
        const auto error = objectOf(p, QLatin1String("error"));
        const auto message = error ? stringOf(*error, QLatin1String("message")) : std::nullopt;
        if (retry.isBool() && retry.toBool()) {
            // The server tries again by itself: the user sees its words while it does.
            QStringList words;
            if (message && !message->isEmpty())
                words.append(*message);
            const auto details = error ? stringOf(*error, QLatin1String("additionalDetails")) : std::nullopt;
            if (details && !details->isEmpty())
                words.append(*details);
            // With the message "A" and the details "B" the text is "A — B" and the failure "B";
            // with the message alone both are "A". With neither, the event still goes out, with an
            // empty text and no failure.
            Event e = Event::of(K::retrying, words.join(QStringLiteral(" — ")));
            if (!words.isEmpty())
                e.failure = words.last();
            return e;
        }
        // A final error needs a message string, unlike a retry, though an empty string is enough.
        if (!message)
            return std::nullopt;
        return Event::of(K::failed, *message);
    }
    return std::nullopt;
}

// A reply names no method, so its id alone tells what it answers.
std::optional<Event> responseEvent(const QJsonObject &object)
{
    const QJsonValue idValue = object.value(QLatin1String("id"));
    if (!idValue.isDouble())
        return std::nullopt;
    // JSON numbers arrive as doubles. The way to int and back rejects fractions: 2.5 becomes 2,
    // which no longer equals 2.5, so the line gives no event.
    const double raw = idValue.toDouble();
    const int id = static_cast<int>(raw);
    if (static_cast<double>(id) != raw)
        return std::nullopt;
    // Errors are handled before the id is looked at, so a refused interrupt gives a rejected event
    // although a successful one gives none.
    if (const auto error = objectOf(object, QLatin1String("error")))
        return Event::rejected(id, stringOf(*error, QLatin1String("message")).value_or(QString()));
    const auto result = objectOf(object, QLatin1String("result"));
    if (!result)
        return std::nullopt;
    using K = Event::Kind;
    switch (id) {
    case Request::interrupt: return std::nullopt;
    case Request::initialize: return Event::of(K::ready);
    case Request::thread: {
        std::optional<QString> thread;
        // Two shapes are accepted: the id inside a "thread" object first, then a flat "threadId"
        // beside it.
        if (const auto t = objectOf(*result, QLatin1String("thread")))
            thread = stringOf(*t, QLatin1String("id"));
        if (!thread)
            thread = stringOf(*result, QLatin1String("threadId"));
        if (!thread)
            return std::nullopt;
        return Event::of(K::threadStarted, *thread);
    }
    // Every other id is taken for the reply to a "turn/start". The caller must therefore number
    // its turns from Request::firstTurn on, or a turn's reply would be read as that of a set-up
    // call.
    default: {
        const auto turn = objectOf(*result, QLatin1String("turn"));
        const auto turnID = turn ? stringOf(*turn, QLatin1String("id")) : std::nullopt;
        if (!turnID)
            return std::nullopt;
        return Event::of(K::turnAccepted, *turnID);
    }
    }
}

} // namespace

QString clientName()
{
    return QStringLiteral("kavrit");
}

std::optional<QString> initialize(const QString &client, const QString &version)
{
    const QJsonObject info{{QStringLiteral("name"), client}, {QStringLiteral("version"), version}};
    return ChatJson::compact(
        envelope(Request::initialize, QStringLiteral("initialize"), {{QStringLiteral("clientInfo"), info}}));
}

std::optional<QString> initialized()
{
    return ChatJson::compact(envelope(std::nullopt, QStringLiteral("initialized"), {}));
}

std::optional<QString> openThread(const std::optional<QString> &resuming, const QString &cwd,
                                  CodexStream::Sandbox sandbox, const std::optional<QString> &model,
                                  const QJsonObject &config)
{
    QJsonObject params{{QStringLiteral("cwd"), cwd},
                       {QStringLiteral("sandbox"), CodexStream::toRaw(sandbox)},
                       {QStringLiteral("approvalPolicy"), QStringLiteral("never")}};
    if (!config.isEmpty())
        params.insert(QStringLiteral("config"), config);
    // A model name that fails the filter is left out without a word, and the request goes out
    // without one.
    if (const auto m = cleanIdentifier(model))
        params.insert(QStringLiteral("model"), *m);
    // A thread id that fails the filter does not stop the call: a new thread is started instead.
    // The caller should go by the id in the threadStarted event, not by the one it asked to
    // resume.
    const auto thread = cleanIdentifier(resuming);
    if (thread)
        params.insert(QStringLiteral("threadId"), *thread);
    return ChatJson::compact(
        envelope(Request::thread, thread ? QStringLiteral("thread/resume") : QStringLiteral("thread/start"), params));
}

std::optional<QString> startTurn(int requestID, const QString &threadID, const QString &text,
                                 CodexStream::Sandbox sandbox, const std::optional<QString> &model,
                                 const std::optional<QString> &effort)
{
    const QJsonObject input{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    // The sandbox goes with each turn as a policy object, while openThread() sends the value
    // toRaw() gives. The thread id is sent as it was passed; only the model and the effort go
    // through the filter.
    QJsonObject params{{QStringLiteral("threadId"), threadID},
                       {QStringLiteral("input"), QJsonArray{input}},
                       {QStringLiteral("sandboxPolicy"), sandboxPolicy(sandbox)}};
    if (const auto m = cleanIdentifier(model))
        params.insert(QStringLiteral("model"), *m);
    if (const auto e = cleanIdentifier(effort))
        params.insert(QStringLiteral("effort"), *e);
    return ChatJson::compact(envelope(requestID, QStringLiteral("turn/start"), params));
}

// All interrupts share one request id, so their replies cannot be told apart.
std::optional<QString> interruptTurn(const QString &threadID, const QString &turnID)
{
    return ChatJson::compact(envelope(Request::interrupt, QStringLiteral("turn/interrupt"),
                                      {{QStringLiteral("threadId"), threadID}, {QStringLiteral("turnId"), turnID}}));
}

std::optional<QString> answer(const QJsonValue &requestID, const QString &method)
{
    // The id is sent back with the type it came in, number or string, since the server matches the
    // answer by it. Any other type gives no line.
    if (!requestID.isDouble() && !requestID.isString())
        return std::nullopt;
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), requestID}};
    const auto result = [&](const QJsonObject &value) {
        message.insert(QStringLiteral("result"), value);
        return ChatJson::compact(message);
    };
    // The two pairs of approval methods use different words for a refusal, "decline" for these and
    // "denied" for the next, so the branches cannot be merged.
    if (method == QLatin1String("item/commandExecution/requestApproval")
        || method == QLatin1String("item/fileChange/requestApproval"))
        return result({{QStringLiteral("decision"), QStringLiteral("decline")}});
    if (method == QLatin1String("execCommandApproval") || method == QLatin1String("applyPatchApproval"))
        return result({{QStringLiteral("decision"), QStringLiteral("denied")}});
    if (method == QLatin1String("item/tool/requestUserInput"))
        return result({{QStringLiteral("answers"), QJsonObject()}});
    if (method == QLatin1String("mcpServer/elicitation/request"))
        return result({{QStringLiteral("action"), QStringLiteral("decline")}});
    // A tool call gets an ordinary result that says it failed, not a protocol error.
    if (method == QLatin1String("item/tool/call"))
        return result({{QStringLiteral("contentItems"), QJsonArray()}, {QStringLiteral("success"), false}});
    // An unknown method is answered too, with its name in the message, so the server is not left
    // waiting on this id.
    message.insert(QStringLiteral("error"),
                   QJsonObject{{QStringLiteral("code"), -32601},
                               {QStringLiteral("message"), QStringLiteral("not supported by this client: ") + method}});
    return ChatJson::compact(message);
}

QJsonObject sandboxPolicy(CodexStream::Sandbox sandbox)
{
    // There is no default label, so a compiler can warn when a new Sandbox value has no case. The
    // empty object at the end is for a value outside the enum.
    switch (sandbox) {
    case CodexStream::Sandbox::readOnly: return {{QStringLiteral("type"), QStringLiteral("readOnly")}};
    case CodexStream::Sandbox::workspace:
        return {{QStringLiteral("type"), QStringLiteral("workspaceWrite")}, {QStringLiteral("networkAccess"), true}};
    case CodexStream::Sandbox::full: return {{QStringLiteral("type"), QStringLiteral("dangerFullAccess")}};
    }
    return {};
}

// Passes the text on unchanged or not at all; nothing is stripped or replaced. "gpt-5.1" comes
// back whole, while the slash in "a/b" gives none.
std::optional<QString> cleanIdentifier(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    const QString &text = *value;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        // Converting to UCS-4 reads a surrogate pair as one code point. Only the first code point
        // of a grapheme is tested, so an "e" followed by a combining accent counts as a letter.
        const char32_t first = QStringView(text).mid(start, end - start).toUcs4().value(0);
        const bool ok = QChar::isLetterOrNumber(first) || first == U'.' || first == U'_' || first == U'-';
        if (!ok)
            return std::nullopt;
        start = end;
    }
    return text;
}

std::optional<QString> activityText(const QJsonObject &item)
{
    const auto type = stringOf(item, QLatin1String("type"));
    if (!type)
        return std::nullopt;
    std::optional<QString> text;
    // Set for file changes and tool calls, whose empty path or name still gives an activity with
    // an empty text. An empty command or search query gives none.
    bool keepEmpty = false;
    if (*type == QLatin1String("commandExecution")) {
        text = stringOf(item, QLatin1String("command"));
    } else if (*type == QLatin1String("fileChange")) {
        keepEmpty = true;
        const QJsonValue changes = item.value(QLatin1String("changes"));
        if (!changes.isArray())
            return std::nullopt;
        const QJsonArray list = changes.toArray();
        if (list.isEmpty())
            return std::nullopt;
        // One entry that is not an object voids the whole change. Otherwise the first path stands
        // for all of them: changes to a.cpp and b.cpp show as "a.cpp".
        for (const QJsonValue &change : list)
            if (!change.isObject())
                return std::nullopt;
        text = stringOf(list.first().toObject(), QLatin1String("path"));
    } else if (*type == QLatin1String("webSearch")) {
        text = stringOf(item, QLatin1String("query"));
    } else if (*type == QLatin1String("mcpToolCall")) {
        keepEmpty = true;
        text = stringOf(item, QLatin1String("toolName"));
        if (!text)
            text = stringOf(item, QLatin1String("tool"));
    }
    // The text is also unset for an item type not named above, so such items give no activity.
    if (!text || (text->isEmpty() && !keepEmpty))
        return std::nullopt;
    return clipOneLine(*text, 300);
}

std::optional<Event> event(QByteArrayView line)
{
    // The server leaves "jsonrpc" out of what it writes, so it is not required here.
    if (!line.startsWith('{'))
        return std::nullopt;
    // A scan of the raw bytes spares parsing the notifications nobody acts on. A marker that
    // happens to stand inside some content only costs a needless parse, because the choice below
    // goes by the parsed method. A method newly handled in notificationOf() must match a marker
    // here too, or its lines are dropped before they get there.
    if (line.contains(QByteArrayView("\"method\""))) {
        // Requests of the server (they carry an "id") are always read: each needs an answer.
        const bool wanted = line.contains(QByteArrayView("\"thread/started\"")) || line.contains(QByteArrayView("\"turn/"))
                            || line.contains(QByteArrayView("\"item/")) || line.contains(QByteArrayView("\"error\""))
                            || line.contains(QByteArrayView("\"warning\"")) || line.contains(QByteArrayView("\"id\":"));
        if (!wanted)
            return std::nullopt;
    }
    const auto object = ChatJson::objectFromUtf8(line);
    if (!object)
        return std::nullopt;
    const QJsonValue method = object->value(QLatin1String("method"));
    // The method is tested before the line can count as a reply, because the server numbers its
    // own requests: one with the id 1 must not be taken for the reply to initialize(). A method
    // without a number or string id is a notification.
    if (method.isString()) {
        const QJsonValue id = object->value(QLatin1String("id"));
        if (id.isDouble() || id.isString())
            return Event::serverRequest(id, method.toString());
        return notificationEvent(method.toString(), objectOf(*object, QLatin1String("params")));
    }
    return responseEvent(*object);
}

std::optional<Event> event(const QString &line)
{
    // The UTF-8 bytes are a temporary that lives to the end of this statement, which covers the
    // whole call that reads the view.
    return event(QByteArrayView(line.toUtf8()));
}

} // namespace kavrit::CodexAppServer
