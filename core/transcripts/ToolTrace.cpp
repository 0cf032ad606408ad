/*
 * Builds a list of tool events from transcript lines and records how each call ended. A call is
 * appended as a started event, and an Index maps its id to its position in the list; a later
 * result looks the id up and settles that event in place. The list and its index must therefore
 * travel together, and lines must come in order, since a result whose call is unknown is dropped.
 * Claude lines that are too large or do not parse go through a raw text scan that recovers less
 * detail. Failed Claude results are further sorted into stopped, denied, refused or plain
 * failures.
 */
#include "core/transcripts/ToolTrace.h"

#include "core/chat/ChatStream.h"
#include "core/transcripts/TranscriptText.h"

#include <QJsonDocument>

namespace kavrit {
namespace T = TranscriptText;

namespace ToolCategories {

const std::array<ToolCategory, 9> &allCases()
{
    static const std::array<ToolCategory, 9> all = {ToolCategory::read,   ToolCategory::edit,   ToolCategory::write,
                                                    ToolCategory::execute, ToolCategory::search, ToolCategory::web,
                                                    ToolCategory::task,   ToolCategory::todo,   ToolCategory::other};
    return all;
}

QString toRaw(ToolCategory category)
{
    // Indexed by the enum's numeric value, so the names must stand in the order the enum declares
    // its values, and a new category needs a name here as well as an entry in allCases.
    static const char *const names[] = {"read", "edit", "write", "execute", "search", "web", "task", "todo", "other"};
    return QString::fromLatin1(names[static_cast<int>(category)]);
}

// Searches through toRaw, which keeps the names in one place. Matching is case-sensitive, and an
// unknown name gives nullopt.
std::optional<ToolCategory> fromRaw(const QString &raw)
{
    for (ToolCategory c : allCases())
        if (toRaw(c) == raw)
            return c;
    return std::nullopt;
}

} // namespace ToolCategories

namespace ToolTrace {
namespace {

struct CategoryRow {
    ToolCategory category;
    std::initializer_list<const char *> names;
};

// Names match exactly, case included, and the first row that has the name wins.
// ToolCategory::other has no row because it is what category falls back to.
const CategoryRow categoryTable[] = {
    {ToolCategory::read, {"Read", "NotebookRead", "read_file", "read_many_files", "view_image", "read_thread_terminal"}},
    {ToolCategory::edit, {"Edit", "MultiEdit", "NotebookEdit", "apply_patch", "str_replace_editor", "replace", "edit"}},
    {ToolCategory::write, {"Write", "create_file", "write_file"}},
    {ToolCategory::execute,
     {"Bash", "BashOutput", "KillShell", "Monitor", "exec_command", "exec", "shell", "local_shell", "write_stdin", "wait",
      "run_terminal_cmd", "run_shell_command"}},
    {ToolCategory::search,
     {"Grep", "Glob", "LS", "ToolSearch", "codebase_search", "list_dir", "grep", "glob", "search_file_content"}},
    {ToolCategory::web, {"WebFetch", "WebSearch", "web_search", "fetch", "google_web_search", "web_fetch"}},
    {ToolCategory::task, {"Task", "Agent"}},
    {ToolCategory::todo, {"TodoWrite", "TaskCreate", "TaskUpdate", "TaskList", "update_plan"}},
};

QString ellipsis() { return QString(QChar(0x2026)); }

// Adds the ellipsis only when something was cut, so text that just fits the limit comes back
// unchanged.
QString cutDetail(const QString &text)
{
    bool cut = false;
    const qsizetype n = T::characterPrefix(text, detailLimit, &cut);
    return cut ? text.left(n) + ellipsis() : text;
}

} // namespace

// The order is the priority: firstTarget and rawTarget try the keys from front to back. A search
// with both "pattern" and "path" is thus labelled by its pattern.
const std::vector<QLatin1StringView> &claudeTargetKeys()
{
    static const std::vector<QLatin1StringView> keys = {
        QLatin1String("file_path"), QLatin1String("notebook_path"), QLatin1String("pattern"), QLatin1String("url"),
        QLatin1String("query"),     QLatin1String("command"),       QLatin1String("cmd"),     QLatin1String("path"),
        QLatin1String("skill"),     QLatin1String("subject"),       QLatin1String("description"), QLatin1String("prompt")};
    return keys;
}

const std::vector<QLatin1StringView> &codexArgumentKeys()
{
    static const std::vector<QLatin1StringView> keys = {
        QLatin1String("cmd"),   QLatin1String("command"),     QLatin1String("path"), QLatin1String("file_path"),
        QLatin1String("query"), QLatin1String("explanation"), QLatin1String("input")};
    return keys;
}

const std::vector<QLatin1StringView> &geminiTargetKeys()
{
    static const std::vector<QLatin1StringView> keys = {
        QLatin1String("file_path"), QLatin1String("absolute_path"), QLatin1String("paths"), QLatin1String("pattern"),
        QLatin1String("url"),       QLatin1String("query"),         QLatin1String("command"), QLatin1String("path"),
        QLatin1String("fact"),      QLatin1String("description"),   QLatin1String("prompt")};
    return keys;
}

// Tries the exact name, then the part behind the last "__", then a word inside the name.
// "mcp__docs__fetch_page" is retried as "fetch_page", which is in no row but contains "fetch" and
// so gives web.
ToolCategory category(QStringView name)
{
    for (const CategoryRow &row : categoryTable)
        for (const char *n : row.names)
            if (name == QLatin1StringView(n))
                return row.category;
    const qsizetype sep = name.lastIndexOf(QLatin1String("__"));
    // The bounds test keeps a name that ends in "__" from being retried as an empty one. The
    // retried part is shorter, so the recursion ends.
    if (sep >= 0 && sep + 2 < name.size())
        return category(name.mid(sep + 2));
    const QString lower = name.toString().toLower();
    if (lower.contains(QLatin1String("search")))
        return ToolCategory::search;
    if (lower.contains(QLatin1String("fetch")))
        return ToolCategory::web;
    return ToolCategory::other;
}

// Sets only what is known when a call begins. The outcome is left for a later result to fill in.
ToolEvent startedEvent(const QString &id, const QString &name, const std::optional<QString> &target,
                       std::optional<double> timestamp)
{
    ToolEvent e;
    e.id = id;
    e.name = name;
    e.category = category(name);
    e.target = target;
    e.timestamp = timestamp;
    return e;
}

// Applies a line limit and a character limit. A character cut puts the ellipsis right behind the
// text; if only lines were dropped it gets a line of its own, so 81 short lines with a limit of 80
// give 80 lines and then the ellipsis.
QString capLines(const QStringList &lines, int maxLines)
{
    const QString joined = lines.mid(0, maxLines).join(u'\n');
    bool cut = false;
    const qsizetype n = T::characterPrefix(joined, detailLimit, &cut);
    if (cut)
        return joined.left(n) + ellipsis();
    if (lines.size() > maxLines)
        return joined + u'\n' + ellipsis();
    return joined;
}

// Only objects and arrays are rendered; strings, numbers, booleans and null give nullopt.
std::optional<QString> prettyJSON(const std::optional<QJsonValue> &value)
{
    if (!value)
        return std::nullopt;
    QJsonDocument doc;
    if (value->isObject())
        doc = QJsonDocument(value->toObject());
    else if (value->isArray())
        doc = QJsonDocument(value->toArray());
    else
        return std::nullopt;
    QString text = QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
    // Qt's indented output ends in a newline, which would show as an empty last line.
    while (text.endsWith(u'\n'))
        text.chop(1);
    return cutDetail(text);
}

// Lists an edit's old lines and then its new ones, without looking for lines they share: old
// "a\nb" and new "c" give "- a", "- b", "+ c".
std::optional<QString> editDiff(const QJsonArray &edits)
{
    QStringList lines;
    // Edits after the fourth are left out of the detail.
    const qsizetype n = std::min<qsizetype>(edits.size(), 4);
    for (qsizetype i = 0; i < n; ++i) {
        const QJsonObject edit = edits.at(i).toObject();
        const QString oldText = edit.value(QLatin1String("old_string")).toString();
        const QString newText = edit.value(QLatin1String("new_string")).toString();
        if (oldText.isEmpty() && newText.isEmpty())
            continue;
        // A blank line separates two edits. The test on lines avoids a leading blank when the
        // edits before this one were empty.
        if (i > 0 && !lines.isEmpty())
            lines.append(QString());
        if (!oldText.isEmpty() || edit.value(QLatin1String("old_string")).isString())
            for (const QString &l : oldText.split(u'\n'))
                if (!oldText.isEmpty())
                    lines.append(QStringLiteral("- ") + l);
        if (!newText.isEmpty())
            for (const QString &l : newText.split(u'\n'))
                lines.append(QStringLiteral("+ ") + l);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return capLines(lines, 80);
}

// Edits, written files and shell commands get a readable form of their own. If the field it needs
// is missing or empty, the whole input is shown as JSON instead, as it is for other tools.
std::optional<QString> claudeInputDetail(const QString &name, const std::optional<QJsonObject> &input)
{
    if (!input)
        return std::nullopt;
    if (name == QLatin1String("Edit")) {
        // A single edit carries old_string and new_string directly in its input, so the input is
        // wrapped as an array of one for editDiff.
        if (auto diff = editDiff(QJsonArray{*input}))
            return diff;
        return prettyJSON(QJsonValue(*input));
    }
    if (name == QLatin1String("MultiEdit")) {
        const auto edits = T::objectArray(input->value(QLatin1String("edits")));
        if (auto diff = editDiff(edits.value_or(QJsonArray())))
            return diff;
        return prettyJSON(QJsonValue(*input));
    }
    if (name == QLatin1String("Write")) {
        const auto content = T::string(*input, QLatin1String("content"));
        if (content && !content->isEmpty()) {
            QStringList lines;
            for (const QString &l : content->split(u'\n'))
                lines.append(QStringLiteral("+ ") + l);
            return capLines(lines, 80);
        }
        return prettyJSON(QJsonValue(*input));
    }
    if (name == QLatin1String("Bash")) {
        const auto command = T::string(*input, QLatin1String("command"));
        if (command && !command->isEmpty()) {
            QStringList lines;
            const QStringList parts = command->split(u'\n');
            // Only the first line gets the prompt sign; the rest are indented to line up with it,
            // so "cd a\nls" shows as "$ cd a" and "  ls".
            for (qsizetype i = 0; i < parts.size(); ++i)
                lines.append((i == 0 ? QStringLiteral("$ ") : QStringLiteral("  ")) + parts.at(i));
            return capLines(lines, 80);
        }
        return prettyJSON(QJsonValue(*input));
    }
    return prettyJSON(QJsonValue(*input));
}

std::vector<ToolEvent> events(const QStringList &lines, Provider provider)
{
    std::vector<ToolEvent> out;
    // Kept for the whole transcript, because a result usually stands on a later line than its
    // call.
    Index index;
    for (const QString &line : lines) {
        if (!line.startsWith(u'{'))
            continue;
        switch (provider) {
        case Provider::claude: readClaudeLine(line, out, index); break;
        case Provider::codex: readCodexLine(line, out, index); break;
        case Provider::gemini: readGeminiLine(line, out, index); break;
        }
    }
    return out;
}

// The first event with an id wins, and later ones with that id are dropped. Once maxEvents is
// reached, new calls are ignored, and so are their results, as their ids are not in the index.
void append(ToolEvent event, std::vector<ToolEvent> &events, Index &index)
{
    if (events.size() >= static_cast<size_t>(maxEvents) || index.contains(event.id))
        return;
    // The size before the push is the position the event is about to take, so this must come
    // before push_back.
    index.insert(event.id, static_cast<qsizetype>(events.size()));
    events.push_back(std::move(event));
}

// Replaces a known event as a whole but keeps its position, so the index stays valid. An unknown
// id goes through append and its limit.
void upsert(ToolEvent event, std::vector<ToolEvent> &events, Index &index)
{
    const auto it = index.constFind(event.id);
    if (it != index.constEnd()) {
        events[static_cast<size_t>(*it)] = std::move(event);
        return;
    }
    append(std::move(event), events, index);
}

std::optional<double> lineTimestamp(QStringView line)
{
    const QLatin1StringView marker("\"timestamp\":\"");
    // Tries the start of the line and then its end, as a large line may carry its stamp behind the
    // content. A stamp in the head that does not parse still leaves the tail to try.
    for (QStringView part : {T::head(line), T::tail(line)}) {
        const qsizetype at = part.indexOf(marker);
        if (at >= 0) {
            if (auto t = parseISOTimestamp(part.mid(at + marker.size())))
                return t;
        }
    }
    return std::nullopt;
}

// Returns the first key's value that leaves text after clipping. An array counts only if its
// entries are all strings, so ["a.txt", "b.txt"] gives "a.txt b.txt", while a mixed one moves on
// to the next key.
std::optional<QString> firstTarget(const std::optional<QJsonObject> &input, const std::vector<QLatin1StringView> &keys)
{
    if (!input)
        return std::nullopt;
    for (QLatin1StringView key : keys) {
        const QJsonValue v = input->value(key);
        QString text;
        if (v.isString()) {
            text = clipOneLine(v.toString(), 300);
        } else if (v.isArray()) {
            QStringList parts;
            bool strings = true;
            for (const QJsonValue &p : v.toArray()) {
                if (!p.isString()) {
                    strings = false;
                    break;
                }
                parts.append(p.toString());
            }
            if (!strings)
                continue;
            text = clipOneLine(parts.join(u' '), 300);
        } else {
            continue;
        }
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// Images give nullopt, so they add nothing to the output text. "text" is preferred to "content".
std::optional<QString> blockText(const QJsonObject &block)
{
    if (block.value(QLatin1String("type")).toString() == QLatin1String("image"))
        return std::nullopt;
    if (auto t = T::string(block, QLatin1String("text")))
        return t;
    return T::string(block, QLatin1String("content"));
}

// Accepts the shapes a result can take: a string, an array of blocks, or an object. Blank output
// and blocks without text give nullopt instead of an empty string.
std::optional<QString> outputText(const std::optional<QJsonValue> &value)
{
    if (!value)
        return std::nullopt;
    QString text;
    if (value->isString()) {
        text = value->toString();
        // A string that itself holds a JSON object is shown indented. If it only looks like JSON
        // and does not parse, it stays as it is.
        if (text.startsWith(u'{')) {
            if (const auto object = T::parseObject(text)) {
                if (auto pretty = prettyJSON(QJsonValue(*object)))
                    text = *pretty;
            }
        }
    } else if (const auto blocks = T::objectArray(*value)) {
        QStringList parts;
        for (const QJsonValue &b : *blocks)
            if (auto t = blockText(b.toObject()))
                parts.append(*t);
        if (parts.isEmpty())
            return std::nullopt;
        text = parts.join(u'\n');
    } else if (value->isObject()) {
        auto pretty = prettyJSON(*value);
        if (!pretty)
            return std::nullopt;
        text = *pretty;
    } else {
        return std::nullopt;
    }
    text = T::trimmedWhite(text);
    if (text.isEmpty())
        return std::nullopt;
    return cutDetail(text);
}

std::optional<QString> claudeErrorText(const std::optional<QJsonValue> &content)
{
    if (!content)
        return std::nullopt;
    if (content->isString()) {
        const QString clipped = clipOneLine(content->toString(), 240);
        return clipped.isEmpty() ? std::nullopt : std::optional(clipped);
    }
    if (const auto blocks = T::objectArray(*content)) {
        for (const QJsonValue &b : *blocks) {
            // The first block with a text decides, even if that text clips to nothing.
            if (const auto t = T::string(b.toObject(), QLatin1String("text"))) {
                const QString clipped = clipOneLine(*t, 240);
                return clipped.isEmpty() ? std::nullopt : std::optional(clipped);
            }
        }
    }
    return std::nullopt;
}

// Matches a bare tag without attributes and takes its first occurrence: the tag "status" in
// "<status>completed</status>" gives "completed". Values that are empty or longer than 128
// characters are turned down.
std::optional<QString> tagValue(QStringView tag, QStringView text)
{
    const QString open = u'<' + tag.toString() + u'>';
    const QString close = QStringLiteral("</") + tag.toString() + u'>';
    const qsizetype a = text.indexOf(open);
    if (a < 0)
        return std::nullopt;
    const qsizetype b = text.indexOf(close, a + open.size());
    if (b < 0)
        return std::nullopt;
    const QStringView value = text.mid(a + open.size(), b - a - open.size());
    if (value.isEmpty() || T::characterCount(value) > 128)
        return std::nullopt;
    return value.toString();
}

// The raw-text counterpart of firstTarget, for lines that are not parsed. It reads only string
// values, and the first key with a non-empty one ends the search, even if that value clips to
// nothing.
std::optional<QString> rawTarget(QStringView text, const std::vector<QLatin1StringView> &keys)
{
    for (QLatin1StringView key : keys) {
        if (const auto v = jsonStringValue(QString(key), text, 300)) {
            const QString clipped = clipOneLine(*v, 300);
            return clipped.isEmpty() ? std::nullopt : std::optional(clipped);
        }
    }
    return std::nullopt;
}

// Reads a string value straight from JSON text that may be incomplete. It needs compact JSON, with
// the colon directly between the quotes, and takes the key's first occurrence at whatever depth.
// If the text ends before the closing quote, what was read so far is returned.
std::optional<QString> jsonStringValue(QStringView key, QStringView text, qsizetype limit)
{
    const QString marker = u'"' + key.toString() + QStringLiteral("\":\"");
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    QString out;
    // The limit is in characters while size() counts UTF-16 units, and a character takes at least
    // one unit. Counting can wait until enough units are there: with a limit of 4, if 4 units hold
    // just 2 characters, the next count comes at 6 units.
    qsizetype nextCheck = limit;
    for (qsizetype i = at + marker.size(); i < text.size(); ++i) {
        if (out.size() >= nextCheck) {
            const qsizetype count = T::characterCount(out);
            // Cut only when more of the value follows: a closing quote next is no cut.
            if (count >= limit)
                return text.at(i) == u'"' ? out : out + ellipsis();
            nextCheck = out.size() + (limit - count);
        }
        const QChar c = text.at(i);
        if (c == u'"')
            break;
        // An escaped quote must not end the value, so the character behind a backslash is consumed
        // together with it. Escaped line breaks and tabs become spaces to keep the value on one
        // line.
        if (c == u'\\') {
            if (i + 1 >= text.size())
                break;
            const QChar n = text.at(++i);
            out += (n == u'n' || n == u't' || n == u'r') ? QChar(u' ') : n;
            continue;
        }
        out += c;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// Records the result of a call already in the list; an unknown id is ignored. A second result for
// the same id overwrites the first.
void settle(std::vector<ToolEvent> &events, const Index &index, const QString &id, bool succeeded,
            const std::optional<QString> &error, const std::optional<QString> &output, std::optional<double> at)
{
    const auto it = index.constFind(id);
    if (it == index.constEnd())
        return;
    ToolEvent &e = events[static_cast<size_t>(*it)];
    e.succeeded = succeeded;
    e.error = error;
    e.outputDetail = output;
    // Set only if both times are known and the result is not earlier than the call, so a duration
    // is not negative: a call at 10.0 with its result at 12.5 gives 2.5.
    if (at && e.timestamp && *e.timestamp <= *at)
        e.durationSeconds = *at - *e.timestamp;
}

namespace {

// What claude's record of a failed result says of how the call ended: the marks its newer
// versions write, and its words, which are all older ones (three months before 2.1.358) leave
// beside "toolDenialKind".
struct ClaudeEnding {
    bool stoppedMark = false;   // "toolCallEnded": stopped before or while it ran
    bool unanswered = false;    // "toolDenialUnanswered": its permission request was cut off
    bool byPerson = false;      // "toolDenialByPerson": the person said no in claude's own prompt
    bool beforeRun = false;     // "toolDenialBeforeRun"
    QString kind;               // "toolDenialKind": "permission-rule" or "user-rejected"
    bool rejected = false;      // "permissionDecision" is a reject...
    QString source;             // ...from this source ("user_reject": the request's answer)
    QString words;              // the result's text
};

// claude's words for a call its settings' rule refused.
bool isRuleRefusal(const QString &words)
{
    return words.startsWith(QLatin1String("Permission to use ")) && words.endsWith(QLatin1String(" has been denied."));
}

// The order of the tests matters: signs of a stop come first, so they win even when the record
// also names a denial kind. A failure that matches nothing here gives none and counts as an
// ordinary error.
ToolHalt haltOf(const ClaudeEnding &e)
{
    if (e.stoppedMark || e.unanswered)
        return ToolHalt::stopped;
    // A request cut off as claude's input closed, the answer the user's stop of the turn
    // gives a waiting request, a command killed as claude quit.
    if (e.words.contains(QLatin1String("Tool permission request failed: AbortError"))
        || e.words == ChatStream::interruptedAnswer()
        || e.words.contains(QLatin1String("killed while Claude Code was shutting down")))
        return ToolHalt::stopped;
    if (e.kind == QLatin1String("user-rejected")) {
        // A stopped turn rejects its waiting calls before they run, with no person's no.
        return e.beforeRun && !e.byPerson ? ToolHalt::stopped : ToolHalt::denied;
    }
    // A reject from some other source than the user's answer counts as refused.
    if (e.rejected)
        return e.source == QLatin1String("user_reject") ? ToolHalt::denied : ToolHalt::refused;
    // Older versions: a rule's refusal in claude's words, else the answer to the request.
    if (e.kind == QLatin1String("permission-rule"))
        return isRuleRefusal(e.words) ? ToolHalt::refused : ToolHalt::denied;
    return ToolHalt::none;
}

// Missing fields read as empty or false, so a record without these marks gives an ending that
// haltOf judges by its words alone.
ClaudeEnding endingOf(const QJsonObject &record, const std::optional<QString> &words)
{
    ClaudeEnding e;
    e.stoppedMark = record.value(QLatin1String("toolCallEnded")).toString().startsWith(QLatin1String("stopped"));
    e.unanswered = !record.value(QLatin1String("toolDenialUnanswered")).toString().isEmpty();
    e.byPerson = record.value(QLatin1String("toolDenialByPerson")).toBool();
    e.beforeRun = record.value(QLatin1String("toolDenialBeforeRun")).toBool();
    e.kind = record.value(QLatin1String("toolDenialKind")).toString();
    const QJsonObject decision = record.value(QLatin1String("permissionDecision")).toObject();
    e.rejected = decision.value(QLatin1String("decision")).toString() == QLatin1String("reject");
    e.source = decision.value(QLatin1String("source")).toString();
    e.words = words.value_or(QString());
    return e;
}

// The same from the raw text of a line too large to parse.
ClaudeEnding endingOf(QStringView head, QStringView tail)
{
    // The marks may stand before or after a long result, so both ends are searched. They are
    // matched as compact JSON, without spaces.
    const auto has = [&](QLatin1StringView mark) { return head.contains(mark) || tail.contains(mark); };
    ClaudeEnding e;
    e.stoppedMark = has(QLatin1String("\"toolCallEnded\":\"stopped"));
    e.unanswered = has(QLatin1String("\"toolDenialUnanswered\":\""));
    e.byPerson = has(QLatin1String("\"toolDenialByPerson\":true"));
    e.beforeRun = has(QLatin1String("\"toolDenialBeforeRun\":true"));
    if (has(QLatin1String("\"toolDenialKind\":\"user-rejected\"")))
        e.kind = QStringLiteral("user-rejected");
    else if (has(QLatin1String("\"toolDenialKind\":\"permission-rule\"")))
        e.kind = QStringLiteral("permission-rule");
    e.rejected = has(QLatin1String("\"permissionDecision\":{\"decision\":\"reject\""));
    // "source" is a common key that could belong to something else in the line, so it is consulted
    // only beside a rejected decision.
    if (e.rejected && has(QLatin1String("\"source\":\"user_reject\"")))
        e.source = QStringLiteral("user_reject");
    // Taken from the head alone and limited to 300 characters, so haltOf sees just the beginning
    // of a long result.
    e.words = jsonStringValue(u"content", head, 300).value_or(QString());
    return e;
}

// Separate from settle, which does not touch the halt; the callers here use it only for failed
// results.
void setHalt(std::vector<ToolEvent> &events, const Index &index, const QString &id, ToolHalt halt)
{
    if (const auto it = index.constFind(id); it != index.constEnd())
        events[static_cast<size_t>(*it)].halt = halt;
}

// Closes a background call through the notification that names its id. A launch result leaves such
// a call unsettled, which is what lets this one fill in the outcome.
void applyTaskNotification(QStringView line, std::optional<double> at, std::vector<ToolEvent> &events, Index &index)
{
    const auto id = tagValue(u"tool-use-id", line);
    if (!id)
        return;
    const auto it = index.constFind(*id);
    if (it == index.constEnd())
        return;
    ToolEvent &e = events[static_cast<size_t>(*it)];
    // An outcome already recorded stands, so a repeated notification changes nothing.
    if (e.succeeded)
        return;
    const auto status = tagValue(u"status", line);
    // "running" is a progress report and not an end, so the event stays open.
    if (!status || *status == QLatin1String("running"))
        return;
    e.isAsync = true;
    if (*status == QLatin1String("completed")) {
        e.succeeded = true;
    } else {
        e.succeeded = false;
        // A status other than "completed" is a failure, and the status word itself serves as the
        // error text.
        e.error = *status;
    }
    if (at && e.timestamp && *e.timestamp <= *at)
        e.durationSeconds = *at - *e.timestamp;
}

// Recovers what it can from a line without parsing it: one call or one result per line, with no
// input or output detail. A line flagged as holding a call is not searched for results.
void scanClaudeLine(QStringView line, std::optional<double> at, bool hasToolUse, std::vector<ToolEvent> &events,
                    Index &index)
{
    const QStringView head = T::head(line);
    const QStringView tail = T::tail(line);
    if (hasToolUse) {
        const QLatin1StringView marker("\"type\":\"tool_use\"");
        const qsizetype pos = head.indexOf(marker);
        if (pos < 0)
            return;
        // The search starts behind the marker, because an "id" standing earlier in the line, such
        // as the message's own, would otherwise be taken for the call's.
        const QStringView scan = head.mid(pos + marker.size());
        const auto id = jsonStringValue(u"id", scan, 96);
        const auto name = jsonStringValue(u"name", scan, 96);
        if (!id || !name)
            return;
        const std::optional<QString> target = rawTarget(scan, claudeTargetKeys());
        ToolEvent e = startedEvent(*id, *name, target, at);
        e.isSidechain = head.contains(QLatin1String("\"isSidechain\":true"));
        append(std::move(e), events, index);
        return;
    }
    auto id = jsonStringValue(u"tool_use_id", head, 96);
    if (!id)
        id = jsonStringValue(u"tool_use_id", tail, 96);
    // The full line is searched only after both ends have failed, since it can be very long.
    if (!id)
        id = jsonStringValue(u"tool_use_id", line, 96);
    if (!id)
        return;
    const bool failed =
        head.contains(QLatin1String("\"is_error\":true")) || tail.contains(QLatin1String("\"is_error\":true"));
    settle(events, index, *id, !failed, std::nullopt, std::nullopt, at);
    if (failed)
        setHalt(events, index, *id, haltOf(endingOf(head, tail)));
}

} // namespace

// Reads one line into the events. Cheap text tests come first, and only a line that mentions a
// call or a result, and is not too large, gets parsed.
void readClaudeLine(const QString &line, std::vector<ToolEvent> &events, Index &index)
{
    const bool large = T::utf8Length(line) > T::maxParsedLineBytes;
    const QStringView head = large ? T::head(line) : QStringView(line);
    // Checked before the filter below, because a notification line need not contain a tool block.
    if (head.contains(QLatin1String("<task-notification>")))
        applyTaskNotification(line, lineTimestamp(line), events, index);
    const bool hasToolUse = head.contains(QLatin1String("\"type\":\"tool_use\""));
    if (!hasToolUse && !head.contains(QLatin1String("\"tool_result\"")))
        return;
    const auto at = lineTimestamp(line);
    if (large) {
        scanClaudeLine(line, at, hasToolUse, events, index);
        return;
    }
    const auto record = T::parseObject(line);
    // A line that does not parse can still hold a readable id and name, so it gets the same raw
    // scan as a large one.
    if (!record) {
        scanClaudeLine(line, at, hasToolUse, events, index);
        return;
    }
    if (record->isEmpty())
        return;
    const auto message = T::object(*record, QLatin1String("message"));
    if (!message)
        return;
    const auto content = T::objectArray(message->value(QLatin1String("content")));
    if (!content)
        return;
    // This flag and the launch status belong to the record, so they apply to each block in its
    // message.
    const bool sidechain = T::boolean(*record, QLatin1String("isSidechain")).value_or(false);
    const auto result = T::object(*record, QLatin1String("toolUseResult"));
    // An "async_launched" result says only that the call began in the background, not how it
    // ended.
    const bool asyncLaunch = result && result->value(QLatin1String("status")).toString() == QLatin1String("async_launched");
    for (const QJsonValue &v : *content) {
        const QJsonObject block = v.toObject();
        const auto type = T::string(block, QLatin1String("type"));
        if (!type)
            continue;
        if (*type == QLatin1String("tool_use")) {
            const auto id = T::string(block, QLatin1String("id"));
            const auto name = T::string(block, QLatin1String("name"));
            if (!id || !name)
                continue;
            const auto input = T::object(block, QLatin1String("input"));
            ToolEvent e = startedEvent(*id, *name, firstTarget(input, claudeTargetKeys()), at);
            e.isSidechain = sidechain;
            e.inputDetail = claudeInputDetail(*name, input);
            append(std::move(e), events, index);
        } else if (*type == QLatin1String("tool_result")) {
            const auto id = T::string(block, QLatin1String("tool_use_id"));
            if (!id)
                continue;
            // Marks the call as asynchronous and leaves its outcome open. Settling it here would
            // make applyTaskNotification skip the notification that reports the real end.
            if (asyncLaunch) {
                const auto it = index.constFind(*id);
                if (it != index.constEnd())
                    events[static_cast<size_t>(*it)].isAsync = true;
                continue;
            }
            // Keeps a missing "content" apart from one that is present, so the text helpers get
            // nullopt for it.
            const std::optional<QJsonValue> resultContent =
                block.contains(QLatin1String("content")) ? std::optional(block.value(QLatin1String("content")))
                                                         : std::nullopt;
            // A result without "is_error" counts as a success.
            const bool failed = T::boolean(block, QLatin1String("is_error")).value_or(false);
            const std::optional<QString> output = outputText(resultContent);
            settle(events, index, *id, !failed, failed ? claudeErrorText(resultContent) : std::nullopt, output, at);
            // The marks come from the record and the words from this block's output, which
            // outputText has already trimmed, as the exact comparison in haltOf needs.
            if (failed)
                setHalt(events, index, *id, haltOf(endingOf(*record, output)));
        }
    }
}

} // namespace ToolTrace
} // namespace kavrit
