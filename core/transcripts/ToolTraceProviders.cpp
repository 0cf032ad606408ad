/*
 * Turns single lines of Codex and Gemini session logs into ToolEvent records, kept in a vector
 * beside an index from call id to position. readCodexLine and readGeminiLine are the entry points:
 * each filters on raw text first, then parses the JSON, and falls back to a plain text scan when a
 * line is too large. Codex logs a call and its output as separate records, so lines must be fed in
 * log order for settleCodex to find the call an output belongs to. Gemini carries a call and its
 * outcome in one object, which is upserted as a whole.
 */
#include "core/transcripts/GeminiTranscript.h"
#include "core/transcripts/ToolTrace.h"
#include "core/transcripts/TranscriptText.h"
#include <limits>

namespace kavrit::ToolTrace {
namespace T = TranscriptText;
namespace {

// The trailing space belongs to each header, so the path starts right where the match ends.
const char *const patchHeaders[] = {"*** Update File: ", "*** Add File: ", "*** Delete File: ", "*** Move to: "};

// Blank text becomes no target at all, so a caller never stores an empty string as one.
std::optional<QString> clipped(const QString &text)
{
    const QString c = clipOneLine(text, 300);
    return c.isEmpty() ? std::nullopt : std::optional(c);
}

// Whole names are compared, since each output type starts with the name of its call type and a
// prefix test would mix them up.
bool isCall(const QString &type)
{
    return type == QLatin1String("function_call") || type == QLatin1String("custom_tool_call")
        || type == QLatin1String("local_shell_call");
}

bool isOutput(const QString &type)
{
    return type == QLatin1String("function_call_output") || type == QLatin1String("custom_tool_call_output")
        || type == QLatin1String("local_shell_call_output");
}

// Reads ASCII digits starting exactly at from, skipping neither spaces nor a sign: "12 s" gives
// 12, while "-1" and " 1" give none. The caller can thus tell a missing number from a real 0.
std::optional<qint64> digitsAfter(QStringView text, qsizetype from)
{
    qsizetype i = from;
    qint64 v = 0;
    bool any = false;
    while (i < text.size() && text.at(i).unicode() >= u'0' && text.at(i).unicode() <= u'9') {
        // Saturate: an absurdly long code still reads as non-zero.
        if (v < (std::numeric_limits<qint64>::max() - 9) / 10)
            v = v * 10 + (text.at(i).unicode() - u'0');
        any = true;
        ++i;
    }
    return any ? std::optional(v) : std::nullopt;
}

// How codex says a call did not run: refused by itself (its approval policy, a rule of its exec
// policy, its sandbox's approval setting), or cut off as its turn stopped. Its words, from the
// beginning of the call's output.
ToolHalt codexHalt(QStringView output)
{
    if (output.startsWith(QLatin1String("approval policy is ")) && output.contains(QLatin1String("; reject command")))
        return ToolHalt::refused;
    // "exec_command failed: CreateProcess { message: \"Rejected(...": the tool's name, then its words.
    const qsizetype rejected = output.indexOf(QLatin1String(" failed: CreateProcess { message: \"Rejected("));
    // A position above 0 demands a tool name in front, and no space before it means the phrase
    // follows that one word directly. "exec_command failed: ..." matches at 12, while a sentence
    // that quotes the phrase later on does not.
    if (rejected > 0 && !output.left(rejected).contains(u' '))
        return ToolHalt::refused;
    // Only the first line is judged, so the same words further down in a command's own output do
    // not count as a refusal.
    const QStringView firstLine = output.left(output.indexOf(u'\n') < 0 ? output.size() : output.indexOf(u'\n'));
    if (firstLine.endsWith(QLatin1String("; rejected by user approval settings")))
        return ToolHalt::refused;
    // "Wall time: 1.2 seconds\naborted by user": the turn stopped around it (a scan reads the
    // line break as a space).
    const QLatin1StringView aborted("aborted by user");
    // The words must be the whole output or follow whitespace, so a longer word ending in them is
    // not taken for a stop.
    if (output.endsWith(aborted)
        && (output.size() == aborted.size() || output.at(output.size() - aborted.size() - 1).isSpace()))
        return ToolHalt::stopped;
    return ToolHalt::none;
}

// Shared by the parsing and the scanning path, so both treat a halted call alike. head is the
// output's text from its beginning, as codexHalt matches prefixes.
void settleCodex(std::vector<ToolEvent> &events, const Index &index, const QString &id, const QString &head, bool succeeded,
                 const std::optional<QString> &error, const std::optional<QString> &output, std::optional<double> at)
{
    const ToolHalt halt = codexHalt(head);
    // A call that did not run neither failed nor succeeded: its words are its output.
    settle(events, index, id, halt == ToolHalt::none && succeeded, halt == ToolHalt::none ? error : std::nullopt, output, at);
    // Runs after settle and looks the id up again, as the output may name a call that was never
    // recorded; then there is nothing to mark. The value is written even when it is none.
    if (const auto it = index.constFind(id); it != index.constEnd())
        events[static_cast<size_t>(*it)].halt = halt;
}

// Fallback for lines that are too large or do not parse. It searches raw JSON text, so it relies
// on compact spelling with no space after a colon, and without a call_id it records nothing.
void scanCodexLine(QStringView line, std::optional<double> at, std::vector<ToolEvent> &events, Index &index)
{
    const auto id = jsonStringValue(u"call_id", line, 96);
    if (!id)
        return;
    const QStringView head = T::head(line);
    // The closing quote in these needles keeps "function_call_output" from passing as a call.
    if (line.contains(QLatin1String("\"type\":\"function_call\"")) || line.contains(QLatin1String("\"type\":\"custom_tool_call\""))) {
        const QString name = jsonStringValue(u"name", head, 96).value_or(QStringLiteral("shell"));
        std::optional<QString> target;
        // A patch is named by the file it touches. Other tools show their command, with the input
        // text as second choice.
        if (name == QLatin1String("apply_patch")) {
            target = patchTarget(head);
        } else {
            target = jsonStringValue(u"cmd", head, 300);
            if (!target)
                target = jsonStringValue(u"input", head, 300);
        }
        ToolEvent e = startedEvent(*id, name, target ? clipped(*target) : std::nullopt, at);
        append(std::move(e), events, index);
        return;
    }
    if (!line.contains(QLatin1String("call_output")))
        return;
    // The exit code comes in two spellings: as a phrase in plain output, or as an exit_code key
    // inside JSON that is itself held in a string, hence the backslash before the quote.
    qint64 code = 0;
    const QLatin1StringView exited("exited with code ");
    const QLatin1StringView escaped("exit_code\\\":");
    qsizetype pos = line.indexOf(exited);
    std::optional<qint64> found;
    if (pos >= 0)
        found = digitsAfter(line, pos + exited.size());
    // Also reached when the phrase was there but no digits followed it.
    if (!found) {
        pos = line.indexOf(escaped);
        if (pos >= 0)
            found = digitsAfter(line, pos + escaped.size());
    }
    // With no code found the call counts as succeeded, just as codexOutcome treats output that
    // carries none.
    code = found.value_or(0);
    // These words serve only to recognise a halt. The event gets neither error nor output text
    // from a scanned line.
    const QString words = jsonStringValue(u"output", line, 300).value_or(QString());
    settleCodex(events, index, *id, words, code == 0, std::nullopt, std::nullopt, at);
}

// Salvages the first call of an oversized message. Both id and name must be found, otherwise no
// event is made.
void scanGeminiLine(QStringView line, std::optional<double> at, std::vector<ToolEvent> &events, Index &index)
{
    const QLatin1StringView marker("\"toolCalls\":[{");
    const QStringView head = T::head(line);
    QStringView segment;
    qsizetype pos = head.indexOf(marker);
    if (pos >= 0) {
        // Searching from inside the first call's object keeps the message's own id, which stands
        // before it, from being taken for the call's.
        segment = head.mid(pos + marker.size());
    } else {
        pos = line.indexOf(marker);
        if (pos < 0)
            return;
        // The marker lay beyond the head, so a fresh bounded piece is cut from where the calls
        // begin.
        segment = T::head(line.mid(pos + marker.size()));
    }
    const auto id = jsonStringValue(u"id", segment, 96);
    const auto name = jsonStringValue(u"name", segment, 96);
    if (!id || !name)
        return;
    const std::optional<QString> target = rawTarget(segment, geminiTargetKeys());
    ToolEvent e = startedEvent(*id, *name, target, at);
    const auto status = jsonStringValue(u"status", segment, 32);
    // Any other status, or none, leaves the outcome as startedEvent set it.
    if (status == QLatin1String("success"))
        e.succeeded = true;
    else if (status == QLatin1String("error") || status == QLatin1String("cancelled"))
        e.succeeded = false;
    // The needle includes the key and the opening quote, so the denial has to begin the error
    // value, not merely be mentioned in it.
    if (status == QLatin1String("error") && segment.contains(QLatin1String("\"error\":\"Tool execution denied by policy.")))
        e.halt = ToolHalt::refused;
    upsert(std::move(e), events, index);
}

} // namespace

// Gives none both when the phrase is absent and when no digit follows it. Callers pass a cut-down
// header, because the phrase may also occur in what the command printed.
std::optional<qint64> plainExitCode(QStringView header)
{
    const QLatin1StringView exited("exited with code ");
    const qsizetype pos = header.indexOf(exited);
    if (pos < 0)
        return std::nullopt;
    return digitsAfter(header, pos + exited.size());
}

// Works on decoded text and on raw JSON alike: the path ends at a real line break, or at the
// backslash or quote that ends it in escaped text. "*** Add File: src/a.cpp" followed by an
// escaped newline gives "src/a.cpp".
std::optional<QString> patchTarget(QStringView text)
{
    qsizetype best = -1;
    qsizetype bestLength = 0;
    for (const char *h : patchHeaders) {
        const QLatin1StringView header(h);
        const qsizetype at = text.indexOf(header);
        // The earliest header of any kind wins, so a patch over several files is named after the
        // first one it lists.
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            bestLength = header.size();
        }
    }
    if (best < 0)
        return std::nullopt;
    qsizetype end = best + bestLength;
    while (end < text.size()) {
        const QChar c = text.at(end);
        if (c == u'\n' || c == u'\r' || c == u'\\' || c == u'"')
            break;
        ++end;
    }
    const QStringView path = text.mid(best + bestLength, end - best - bestLength);
    if (path.isEmpty())
        return std::nullopt;
    return path.left(T::characterPrefix(path, 300)).toString();
}

// Tries the sources from most to least specific: the patched path, the input text, the command
// array, then the arguments.
std::optional<QString> codexTarget(const QJsonObject &record, const QString &name)
{
    const auto input = T::string(record, QLatin1String("input"));
    const auto arguments = T::string(record, QLatin1String("arguments"));
    if (name == QLatin1String("apply_patch")) {
        // The patch may sit in either field. When neither holds a path, the general rules below
        // still apply.
        for (const auto &text : {input, arguments}) {
            if (!text)
                continue;
            if (const auto path = patchTarget(*text))
                return clipped(*path);
        }
    }
    if (input)
        return clipped(*input);
    if (const auto command = T::array(record, QLatin1String("command"))) {
        // The command is joined only if every part is a string: ["git","status"] gives "git
        // status". One part of another type discards them all and leaves the choice to the
        // arguments.
        QStringList parts;
        bool strings = true;
        for (const QJsonValue &v : *command) {
            if (!v.isString()) {
                strings = false;
                break;
            }
            parts.append(v.toString());
        }
        if (strings)
            return clipped(parts.join(u' '));
    }
    if (arguments) {
        // Arguments that parse as an object yield a known key's value or nothing, never their raw
        // JSON. Text that does not parse is shown as it stands.
        if (const auto object = T::parseObject(*arguments))
            return firstTarget(*object, codexArgumentKeys());
        return clipped(*arguments);
    }
    return std::nullopt;
}

// Accepts a bare string or an object, whose output is preferred over its content. Arrays, numbers
// and null give none, which codexOutcome reads as success.
std::optional<QString> codexOutputText(const std::optional<QJsonValue> &value)
{
    if (!value)
        return std::nullopt;
    if (value->isString())
        return value->toString();
    if (value->isObject()) {
        const QJsonObject o = value->toObject();
        if (auto s = T::string(o, QLatin1String("output")))
            return s;
        return T::string(o, QLatin1String("content"));
    }
    return std::nullopt;
}

// Assumes success unless a non-zero exit code is found, and returns an error text only with a
// failure. {"output":"boom","metadata":{"exit_code":2}} gives false and "boom".
std::pair<bool, std::optional<QString>> codexOutcome(const std::optional<QJsonValue> &value)
{
    const auto text = codexOutputText(value);
    if (!text)
        return {true, std::nullopt};
    const auto errorOf = [](const QString &t) -> std::optional<QString> {
        const QString c = clipOneLine(t, 240);
        return c.isEmpty() ? std::nullopt : std::optional(c);
    };
    if (text->startsWith(u'{')) {
        if (const auto object = T::parseObject(*text)) {
            const auto metadata = T::object(*object, QLatin1String("metadata"));
            const auto code = metadata ? T::integer(*metadata, QLatin1String("exit_code")) : std::nullopt;
            if (code && *code != 0)
                return {false, errorOf(T::string(*object, QLatin1String("output")).value_or(*text))};
            // Once the text parsed as an object, its metadata decides alone: a missing code is a
            // success and the plain format is not tried.
            return {true, std::nullopt};
        }
    }
    // Only the first 400 characters, and of those only what precedes the output marker, may supply
    // the exit code. A command that prints "exited with code 1" itself is therefore not counted as
    // failed.
    QStringView header = QStringView(*text).left(T::characterPrefix(*text, 400));
    const QLatin1StringView outputMarker("\nOutput:\n");
    const qsizetype split = header.indexOf(outputMarker);
    if (split >= 0)
        header = header.left(split);
    const auto code = plainExitCode(header);
    if (!code || *code == 0)
        return {true, std::nullopt};
    // Searched again in the full text, since the marker may lie past the 400 characters. "exited
    // with code 1", the marker, then "no such file" gives the error "no such file".
    const qsizetype after = text->indexOf(outputMarker);
    return {false, errorOf(after >= 0 ? text->mid(after + outputMarker.size()) : *text)};
}

void readCodexLine(const QString &line, std::vector<ToolEvent> &events, Index &index)
{
    const bool large = T::utf8Length(line) > T::maxParsedLineBytes;
    const QStringView head = large ? T::head(line) : QStringView(line);
    // A cheap test that spares parsing most other records. Every type handled below contains this
    // fragment, so a new type without it would be dropped here.
    if (!head.contains(QLatin1String("_call")))
        return;
    const auto at = lineTimestamp(line);
    std::optional<QJsonObject> object;
    if (!large)
        object = T::parseObject(line);
    // Covers both the line that was too large to parse and the one whose parse failed.
    if (!object) {
        scanCodexLine(line, at, events, index);
        return;
    }
    // The record may be wrapped in a payload or stand bare on the line.
    const QJsonObject record = T::object(*object, QLatin1String("payload")).value_or(*object);
    const auto type = T::string(record, QLatin1String("type"));
    if (!type)
        return;
    if (isCall(*type)) {
        // call_id comes first because it is the key the output record refers to; id merely keeps a
        // call without one from being lost.
        auto id = T::string(record, QLatin1String("call_id"));
        if (!id)
            id = T::string(record, QLatin1String("id"));
        if (!id)
            return;
        const QString name = T::string(record, QLatin1String("name")).value_or(QStringLiteral("shell"));
        ToolEvent e;
        e.id = *id;
        e.name = name;
        e.category = category(name);
        e.target = codexTarget(record, name);
        if (record.contains(QLatin1String("arguments")))
            e.inputDetail = outputText(record.value(QLatin1String("arguments")));
        else if (record.contains(QLatin1String("input")))
            e.inputDetail = outputText(record.value(QLatin1String("input")));
        e.timestamp = at;
        append(std::move(e), events, index);
    } else if (isOutput(*type)) {
        // No fallback to id here: an output can only be matched through call_id.
        const auto id = T::string(record, QLatin1String("call_id"));
        if (!id)
            return;
        const std::optional<QJsonValue> output = record.contains(QLatin1String("output"))
            ? std::optional(record.value(QLatin1String("output")))
            : std::nullopt;
        const auto [succeeded, error] = codexOutcome(output);
        settleCodex(events, index, *id, codexOutputText(output).value_or(QString()), succeeded, error, outputText(output), at);
    } else if (*type == QLatin1String("web_search_call")) {
        // A search prefers its own id, the reverse of the calls above. Its outcome is on this same
        // record, so it is appended already settled.
        auto id = T::string(record, QLatin1String("id"));
        if (!id)
            id = T::string(record, QLatin1String("call_id"));
        if (!id)
            return;
        ToolEvent e;
        e.id = *id;
        e.name = QStringLiteral("web_search");
        e.category = ToolCategory::web;
        if (const auto action = T::object(record, QLatin1String("action")))
            if (const auto query = T::string(*action, QLatin1String("query")))
                e.target = clipped(*query);
        e.timestamp = at;
        // An absent status differs from "failed" too and so counts as success.
        e.succeeded = T::string(record, QLatin1String("status")) != QLatin1String("failed");
        append(std::move(e), events, index);
    }
}

// Takes ISO text, seconds or milliseconds, and returns seconds. Numbers above 4000000000 are read
// as milliseconds: 1700000000000 becomes 1700000000, while 1700000000 stays as it is. Zero and
// negative numbers mean no time.
std::optional<double> geminiTimestamp(const std::optional<QJsonValue> &value)
{
    if (!value)
        return std::nullopt;
    if (value->isString())
        return parseISOTimestamp(value->toString());
    if (value->isDouble()) {
        const double v = value->toDouble();
        if (v <= 0)
            return std::nullopt;
        return v > 4000000000.0 ? v / 1000.0 : v;
    }
    return std::nullopt;
}

// Looks for the words in order: plain text, the error inside a function response, then the
// object's own error and output. The first one found ends the search, even if clipping leaves it
// empty.
std::optional<QString> geminiErrorText(const std::optional<QJsonValue> &result)
{
    if (!result)
        return std::nullopt;
    const QString plain = GeminiTranscript::plainText(*result);
    const auto clip = [](const QString &t) -> std::optional<QString> {
        const QString c = clipOneLine(t, 240);
        return c.isEmpty() ? std::nullopt : std::optional(c);
    };
    if (!plain.isEmpty())
        return clip(plain);
    // The function responses it sent the model: [{"functionResponse":{"response":{"error":...}}}].
    if (const auto parts = T::objectArray(*result))
        for (const QJsonValue &part : *parts)
            if (const auto response = T::object(part.toObject().value(QLatin1String("functionResponse")).toObject(),
                                                QLatin1String("response")))
                if (const auto e = T::string(*response, QLatin1String("error")))
                    return clip(*e);
    if (result->isObject()) {
        const QJsonObject o = result->toObject();
        if (const auto e = T::string(o, QLatin1String("error")))
            return clip(*e);
        if (const auto out = T::string(o, QLatin1String("output")))
            return clip(*out);
    }
    return std::nullopt;
}

void readGeminiLine(const QString &line, std::vector<ToolEvent> &events, Index &index)
{
    const bool large = T::utf8Length(line) > T::maxParsedLineBytes;
    const QStringView head = large ? T::head(line) : QStringView(line);
    // Matches compact JSON only, and in a large line only within its head.
    if (!head.contains(QLatin1String("\"type\":\"gemini\"")))
        return;
    const bool hasCalls = head.contains(QLatin1String("\"toolCalls\":[{"));
    if (large) {
        // Called without regard to hasCalls, which saw just the head; the scan looks for the calls
        // in the rest of the line as well.
        scanGeminiLine(line, lineTimestamp(line), events, index);
        return;
    }
    if (!hasCalls)
        return;
    const auto object = T::parseObject(line);
    if (!object || object->isEmpty())
        return;
    const auto calls = T::objectArray(object->value(QLatin1String("toolCalls")));
    if (!calls)
        return;
    const auto messageTime = geminiTimestamp(object->value(QLatin1String("timestamp")));
    for (const QJsonValue &v : *calls) {
        const QJsonObject call = v.toObject();
        const auto id = T::string(call, QLatin1String("id"));
        const auto name = T::string(call, QLatin1String("name"));
        // A call lacking id or name is skipped alone, and its siblings are still read.
        if (!id || !name)
            continue;
        const auto callTime = geminiTimestamp(call.value(QLatin1String("timestamp")));
        const auto args = T::object(call, QLatin1String("args"));
        const std::optional<QJsonValue> result =
            call.contains(QLatin1String("result")) ? std::optional(call.value(QLatin1String("result"))) : std::nullopt;
        // A call without a time of its own takes that of its message.
        ToolEvent e = startedEvent(*id, *name, firstTarget(args, geminiTargetKeys()), callTime ? callTime : messageTime);
        e.inputDetail = args ? prettyJSON(QJsonValue(*args)) : std::nullopt;
        e.outputDetail = outputText(result);
        const auto status = T::string(call, QLatin1String("status"));
        if (status == QLatin1String("success")) {
            e.succeeded = true;
        } else if (status == QLatin1String("error")) {
            e.succeeded = false;
            e.error = geminiErrorText(result);
            // gemini's words for a call its policy refused, as a rule's no of claude's reads.
            if (e.error && e.error->startsWith(QLatin1String("Tool execution denied by policy.")))
                e.halt = ToolHalt::refused;
        } else if (status == QLatin1String("cancelled")) {
            // A cancelled call is not a success, but it gets no error text.
            e.succeeded = false;
        }
        // The message's time serves as the end of the call, so 98.0 for the call and 100.5 for the
        // message give 2.5 seconds. A call stamped later than its message gets no duration, which
        // keeps the value from going negative.
        if (e.succeeded && messageTime && callTime && *callTime <= *messageTime)
            e.durationSeconds = *messageTime - *callTime;
        upsert(std::move(e), events, index);
    }
}

} // namespace kavrit::ToolTrace
