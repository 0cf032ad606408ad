/*
 * Turns one output line of a headless agent CLI into at most one WorkerEvent. Reader::read trims
 * the line, drops what cannot matter, parses the rest with simdjson and hands the object to the
 * decoder of its CLI. The claude and codex decoders judge each line alone; the gemini one also
 * updates the message and streaming flag its Reader holds, so the lines of a run must pass in
 * order through one Reader. The small field getters turn a missing key or a wrong type into an
 * empty optional, zero or an empty string, which lets the decoders test values without handling
 * parse errors.
 */
#include "core/orchestrator/WorkerStream.h"

#include <simdjson.h>

#include <cstring>
#include <string_view>

namespace kavrit {

WorkerEvent WorkerEvent::started(std::optional<QString> sessionID)
{
    WorkerEvent event;
    event.kind = Kind::started;
    event.sessionID = std::move(sessionID);
    return event;
}

namespace {

WorkerEvent withText(WorkerEvent::Kind kind, const QString &text)
{
    WorkerEvent event;
    event.kind = kind;
    event.text = text;
    return event;
}

} // namespace

WorkerEvent WorkerEvent::action(const QString &name) { return withText(Kind::action, name); }
WorkerEvent WorkerEvent::fileTouched(const QString &path) { return withText(Kind::fileTouched, path); }
WorkerEvent WorkerEvent::textEvent(const QString &text) { return withText(Kind::text, text); }

// Leaves unreachable false even for a failure; failure() and claude's result branch set it
// afterwards from the error's words.
WorkerEvent WorkerEvent::finished(bool success, std::optional<double> costUSD, std::optional<qint64> tokens,
                                  const QString &answer)
{
    WorkerEvent event;
    event.kind = Kind::finished;
    event.success = success;
    event.costUSD = costUSD;
    event.tokens = tokens;
    event.text = answer;
    return event;
}

WorkerEvent WorkerEvent::rateLimited()
{
    WorkerEvent event;
    event.kind = Kind::rateLimited;
    return event;
}

WorkerEvent WorkerEvent::retrying(bool unreachable)
{
    WorkerEvent event;
    event.kind = Kind::retrying;
    event.unreachable = unreachable;
    return event;
}

namespace WorkerStream {
namespace {

// A worker's output is mostly lines nobody acts on; simdjson keeps the parse far ahead of it.
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// Copies the bytes. A string_view from simdjson points into the parser's own buffer, which the
// next parse overwrites, so text an event keeps has to pass through here.
QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The view holds only until the parser's next parse. A missing key's error travels through
// get_string() to the one check. Callers compare the optional directly: an absent value equals no
// literal, so == is false and != is true for it.
std::optional<std::string_view> stringAt(const object &o, std::string_view key)
{
    std::string_view value;
    if (o[key].get_string().get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<QString> nonEmptyStringAt(const object &o, std::string_view key)
{
    const auto value = stringAt(o, key);
    if (!value || value->empty())
        return std::nullopt;
    return qstring(*value);
}

QString stringOrEmpty(const object &o, std::string_view key)
{
    const auto value = stringAt(o, key);
    return value ? qstring(*value) : QString();
}

std::optional<object> objectAt(const object &o, std::string_view key)
{
    object value;
    if (o[key].get_object().get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<array> arrayAt(const object &o, std::string_view key)
{
    array value;
    if (o[key].get_array().get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

// A fraction, a string or a number beyond the signed 64-bit range also counts as 0.
qint64 integerOrZero(const object &o, std::string_view key)
{
    int64_t value = 0;
    if (o[key].get_int64().get(value) != simdjson::SUCCESS)
        return 0;
    return value;
}

// Input plus output tokens of a "usage" object; none when there is no such object.
std::optional<qint64> tokens(const object &o)
{
    const auto usage = objectAt(o, "usage");
    if (!usage)
        return std::nullopt;
    // A usage of 1200 input and 300 output tokens gives 1500; a usage object with neither count
    // gives 0, not none. Other counters in the object are not added.
    return integerOrZero(*usage, "input_tokens") + integerOrZero(*usage, "output_tokens");
}

// A failed turn in the CLI's own words.
WorkerEvent failure(const QString &message)
{
    // The message travels in the event's text, where a successful turn has its answer. An empty
    // message still ends the turn, with unreachable false.
    WorkerEvent event = WorkerEvent::finished(false, std::nullopt, std::nullopt, message);
    event.unreachable = saysUnreachable(message);
    return event;
}

std::optional<WorkerEvent> claudeBlock(const object &block)
{
    const auto type = stringAt(block, "type");
    if (type == "text") {
        if (const auto text = nonEmptyStringAt(block, "text"))
            return WorkerEvent::textEvent(*text);
    } else if (type == "tool_use") {
        // The path wins over the tool's name: an input with "file_path": "a.cpp" gives
        // fileTouched("a.cpp") whichever tool it is, and the name is used only when there is no
        // such string.
        if (const auto input = objectAt(block, "input"))
            if (const auto path = stringAt(*input, "file_path"))
                return WorkerEvent::fileTouched(qstring(*path));
        if (const auto name = stringAt(block, "name"))
            return WorkerEvent::action(qstring(*name));
    }
    return std::nullopt;
}

std::optional<WorkerEvent> claude(const object &o)
{
    const auto type = stringAt(o, "type");
    if (type == "system") {
        if (stringAt(o, "subtype") == "api_retry") {
            // No status: the request got no answer at all.
            int64_t status = 0;
            // A null error_status fails get_int64() just as an absent one does. So 529 gives
            // retrying(false), and null or no status gives retrying(true); the number itself is
            // not used.
            const bool answered = o["error_status"].get_int64().get(status) == simdjson::SUCCESS;
            return WorkerEvent::retrying(!answered);
        }
        if (stringAt(o, "subtype") != "init")
            return std::nullopt;
        const auto session = stringAt(o, "session_id");
        return WorkerEvent::started(session ? std::optional(qstring(*session)) : std::nullopt);
    }
    if (type == "assistant") {
        const auto message = objectAt(o, "message");
        const auto content = message ? arrayAt(*message, "content") : std::nullopt;
        if (!content)
            return std::nullopt;
        // One line makes one event: the first block that decodes to something wins, and blocks
        // after it are not looked at. Blocks that give nothing, such as an empty text, are passed
        // over.
        for (element item : *content) {
            object block;
            if (item.get_object().get(block) != simdjson::SUCCESS)
                continue;
            if (auto event = claudeBlock(block))
                return event;
        }
        return std::nullopt;
    }
    if (type == "result") {
        bool isError = false;
        // Only a boolean true marks a failure; a result without is_error counts as a success.
        const bool failed = o["is_error"].get_bool().get(isError) == simdjson::SUCCESS && isError;
        double cost = 0;
        // get_double() also accepts a whole number, so a cost written as 0 is a known cost of 0
        // rather than none.
        const bool hasCost = o["total_cost_usd"].get_double().get(cost) == simdjson::SUCCESS;
        WorkerEvent event = WorkerEvent::finished(!failed, hasCost ? std::optional(cost) : std::nullopt, tokens(o),
                                                  stringOrEmpty(o, "result"));
        // Tested only for a failed turn: a successful answer that merely quotes "ECONNREFUSED"
        // must not read as a lost network.
        event.unreachable = failed && (stringAt(o, "api_error") == "connection_failed" || saysUnreachable(event.text));
        return event;
    }
    if (type == "rate_limit_event") {
        const auto info = objectAt(o, "rate_limit_info");
        // Only an explicit "allowed" is silent. Another status, or no rate_limit_info at all, is
        // reported as a limit.
        if (info && stringAt(*info, "status") == "allowed")
            return std::nullopt;
        return WorkerEvent::rateLimited();
    }
    return std::nullopt;
}

std::optional<WorkerEvent> codexItem(const object &item)
{
    const auto type = stringAt(item, "type");
    if (type == "agent_message") {
        if (const auto text = nonEmptyStringAt(item, "text"))
            return WorkerEvent::textEvent(*text);
    } else if (type == "command_execution") {
        if (const auto command = stringAt(item, "command"))
            return WorkerEvent::action(qstring(*command));
    } else if (type == "file_change") {
        const auto changes = arrayAt(item, "changes");
        object first;
        // Only the first changed path is reported, and an empty list gives no event. The size is
        // checked before at(0) is read.
        if (changes && changes->size() > 0 && changes->at(0).get_object().get(first) == simdjson::SUCCESS)
            if (const auto path = stringAt(first, "path"))
                return WorkerEvent::fileTouched(qstring(*path));
    } else if (type == "error") {
        // An error item is passed on as text and does not end the turn; turn.failed does that.
        if (const auto message = stringAt(item, "message"))
            return WorkerEvent::textEvent(qstring(*message));
    }
    return std::nullopt;
}

std::optional<WorkerEvent> codex(const object &o)
{
    const auto type = stringAt(o, "type");
    if (type == "thread.started") {
        const auto thread = stringAt(o, "thread_id");
        return WorkerEvent::started(thread ? std::optional(qstring(*thread)) : std::nullopt);
    }
    if (type == "item.completed") {
        const auto item = objectAt(o, "item");
        return item ? codexItem(*item) : std::nullopt;
    }
    if (type == "turn.completed")
        return WorkerEvent::finished(true, std::nullopt, tokens(o), QString());
    if (type == "turn.failed") {
        const auto error = objectAt(o, "error");
        return failure(error ? stringOrEmpty(*error, "message") : QString());
    }
    return std::nullopt;
}

// gemini's stream-json: the user's prompt comes back as a "user" message; the model's words
// come as "assistant" messages, each a piece ("delta") of the message, and a message ends at a
// tool call. The result holds no answer (an older one-object output did, as "response").
std::optional<WorkerEvent> gemini(const object &o, QString &message, bool &streaming)
{
    const auto type = stringAt(o, "type");
    if (type == "message") {
        if (stringAt(o, "role") != "assistant")
            return std::nullopt;
        const auto content = stringAt(o, "content");
        // An empty piece returns before the streaming flag is touched, so the next delta still
        // continues the same message.
        if (!content || content->empty())
            return std::nullopt;
        bool delta = false;
        if (o["delta"].get_bool().get(delta) != simdjson::SUCCESS)
            delta = false;
        WorkerEvent event = WorkerEvent::textEvent(qstring(*content));
        // Deltas "Hel" and "lo" give first the text "Hel", then "Hello" with continues set, which
        // replaces the first. A delta that comes while streaming is false starts the message over.
        if (delta && streaming) {
            message += event.text;
            event.text = message;
            event.continues = true;
        } else {
            // A message that is not a delta is whole; a delta after it begins the next.
            message = event.text;
        }
        streaming = delta;
        return event;
    }
    if (type == "tool_use" || type == "tool_call") {
        // Cleared even when the call has no name. After "Looking", a tool call and "Done", the
        // result's answer is "Done" alone.
        message.clear();
        streaming = false;
        if (const auto name = stringAt(o, "tool_name"))
            return WorkerEvent::action(qstring(*name));
        if (const auto name = stringAt(o, "name"))
            return WorkerEvent::action(qstring(*name));
        return std::nullopt;
    }
    if (type == "result") {
        streaming = false;
        if (stringAt(o, "status") != "error") {
            const auto response = stringAt(o, "response");
            // A response that is present wins, even an empty one; otherwise the gathered message
            // is the answer. A result without a status also lands here, since an absent value
            // differs from "error".
            return WorkerEvent::finished(true, std::nullopt, std::nullopt, response ? qstring(*response) : message);
        }
        const auto error = objectAt(o, "error");
        return failure(error ? stringOrEmpty(*error, "message") : QString());
    }
    // A warning (a loop it stopped, a blocked step) neither ends the turn nor answers it.
    if (type == "error") {
        // Returns before the streaming flag is reset, so a message being streamed goes on after a
        // warning. An error of another severity, or of none, ends the turn as failed.
        if (stringAt(o, "severity") == "warning")
            return std::nullopt;
        streaming = false;
        return failure(stringOrEmpty(o, "message"));
    }
    if (const auto response = stringAt(o, "response"))
        return WorkerEvent::finished(true, std::nullopt, std::nullopt, qstring(*response));
    return std::nullopt;
}

Reader::Cli cliOf(const QString &cli)
{
    // The match is exact, case included: a full path to the command gives unknown, for which each
    // line reads as none.
    if (cli == QLatin1String("claude"))
        return Reader::Cli::claude;
    if (cli == QLatin1String("codex"))
        return Reader::Cli::codex;
    if (cli == QLatin1String("gemini"))
        return Reader::Cli::gemini;
    return Reader::Cli::unknown;
}

// Most lines of a long claude or codex run are of a type nothing acts on; a line naming none
// of the acted-on types is skipped without a parse.
bool mayMatter(QByteArrayView line, Reader::Cli cli)
{
    // memmem, not QByteArrayView::contains: this runs over every byte of a long run.
    const auto holds = [line](std::string_view token) {
        return ::memmem(line.data(), size_t(line.size()), token.data(), token.size()) != nullptr;
    };
    // These lists must name each type claude() and codex() act on: a type added there but not here
    // never reaches its decoder. A token found elsewhere in the line costs only a parse, because
    // the decoder checks the type again.
    switch (cli) {
    case Reader::Cli::claude:
        return holds("\"assistant\"") || holds("\"result\"") || holds("\"system\"") || holds("\"rate_limit_event\"");
    case Reader::Cli::codex:
        return holds("\"thread.started\"") || holds("\"item.completed\"") || holds("\"turn.completed\"")
            || holds("\"turn.failed\"");
    case Reader::Cli::gemini:
        // Each gemini line is parsed, since the one-object output is known by its "response" key
        // and need not name a type.
        return true;
    case Reader::Cli::unknown:
        break;
    }
    return false;
}

} // namespace

Reader::Reader(const QString &cli) : m_cli(cliOf(cli)) {}

std::optional<WorkerEvent> Reader::read(QByteArrayView utf8Line)
{
    qsizetype start = 0;
    qsizetype end = utf8Line.size();
    while (start < end && (utf8Line[start] == ' ' || utf8Line[start] == '\t'))
        ++start;
    while (end > start && (utf8Line[end - 1] == ' ' || utf8Line[end - 1] == '\t'))
        --end;
    const QByteArrayView line = utf8Line.sliced(start, end - start);
    // The trim above lets an indented object pass the brace test. A blank line has become empty by
    // now and fails it, as plain log text does.
    if (!line.startsWith('{') || !mayMatter(line, m_cli))
        return std::nullopt;
    const auto decode = [this](const object &o) -> std::optional<WorkerEvent> {
        switch (m_cli) {
        case Cli::claude:
            return claude(o);
        case Cli::codex:
            return codex(o);
        case Cli::gemini:
            return gemini(o, m_message, m_streaming);
        case Cli::unknown:
            break;
        }
        return std::nullopt;
    };
    // One parser per thread keeps its buffers from line to line and is not shared between Readers
    // on different threads. The object refers to the parser's memory, so it must be decoded before
    // this thread parses again.
    thread_local simdjson::dom::parser parser;
    object o;
    if (parser.parse(line.data(), size_t(line.size())).get_object().get(o) == simdjson::SUCCESS)
        return decode(o);
    // Bytes that are not UTF-8 count as U+FFFD, as they do everywhere else.
    const QByteArray repaired = QString::fromUtf8(line).toUtf8();
    // The repair changed nothing, so the encoding was not what failed and a second parse would
    // fail alike.
    if (repaired == line)
        return std::nullopt;
    if (parser.parse(repaired.constData(), size_t(repaired.size())).get_object().get(o) != simdjson::SUCCESS)
        return std::nullopt;
    return decode(o);
}

std::optional<WorkerEvent> parse(QByteArrayView utf8Line, const QString &cli)
{
    // The Reader lasts for this one line, so a gemini delta never continues an earlier one, and a
    // gemini result without a response has an empty answer.
    return Reader(cli).read(utf8Line);
}

std::optional<WorkerEvent> parse(const QString &line, const QString &cli)
{
    // The temporary UTF-8 bytes live until the whole return expression is done, which outlasts the
    // view; the event holds its own copies.
    return parse(QByteArrayView(line.toUtf8()), cli);
}

bool saysUnreachable(const QString &error)
{
    // The words of node's and rust's network stacks, which the three CLIs pass on.
    static const char *const words[] = {"ECONNREFUSED",  "ENOTFOUND",           "EAI_AGAIN",
                                        "ETIMEDOUT",     "ENETUNREACH",         "EHOSTUNREACH",
                                        "fetch failed",  "error sending request", "Connection refused",
                                        "Network is unreachable", "dns error"};
    // One match anywhere in the text is enough, in any case: "TypeError: Fetch failed" is true,
    // "401 Unauthorized" false, and so is an empty text.
    for (const char *word : words)
        if (error.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace WorkerStream
} // namespace kavrit
