/*
 * Builds a readable conversation feed from the session logs of Claude, Codex and Gemini. entries()
 * hands each line to its provider's reader, which filters on raw text, parses the JSON and adds
 * rows through append, upsert or markFailed on a shared FeedState. Lines have to arrive in log
 * order, because later records fail, replace or take back earlier rows by id. threadItems then
 * groups the finished rows for display, and toJson and entryFromJson carry single rows in and out
 * of JSON.
 */
#include "core/transcripts/TranscriptFeed.h"

#include "core/chat/ChatMode.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/GeminiTranscript.h"
#include "core/transcripts/ToolTrace.h"
#include "core/transcripts/TranscriptText.h"

#include <QJsonArray>

#include <cmath>

namespace kavrit::TranscriptFeed {
namespace T = TranscriptText;

QString toRaw(Provider provider)
{
    switch (provider) {
    case Provider::claude: return QStringLiteral("claude");
    case Provider::codex: return QStringLiteral("codex");
    case Provider::gemini: return QStringLiteral("gemini");
    }
    // Reached only by a value outside the enum; the result is then a null string.
    return {};
}

// Searches through toRaw, so both directions share one spelling. A new provider must also join
// this list or its name will not be read back. The match is exact, including case.
std::optional<Provider> providerFromRaw(const QString &raw)
{
    for (Provider p : {Provider::claude, Provider::codex, Provider::gemini})
        if (toRaw(p) == raw)
            return p;
    return std::nullopt;
}

// toJson writes these words and entryFromJson reads them, so changing one makes rows written
// earlier unreadable.
QString roleToRaw(Role role)
{
    switch (role) {
    case Role::user: return QStringLiteral("user");
    case Role::assistant: return QStringLiteral("assistant");
    case Role::tool: return QStringLiteral("tool");
    case Role::error: return QStringLiteral("error");
    case Role::notice: return QStringLiteral("notice");
    case Role::thinking: return QStringLiteral("thinking");
    }
    return {};
}

std::optional<Role> roleFromRaw(const QString &raw)
{
    // Lists the roles by hand: one left out here could be written but would be rejected on
    // reading.
    for (Role r : {Role::user, Role::assistant, Role::tool, Role::error, Role::notice, Role::thinking})
        if (roleToRaw(r) == raw)
            return r;
    return std::nullopt;
}

// Absent tool, target and time are left out, whereas attachments is written even when empty. The
// time is converted to UTC with milliseconds, the format entryFromJson parses.
QJsonObject toJson(const Entry &entry)
{
    QJsonObject o{{QStringLiteral("id"), entry.id},
                  {QStringLiteral("role"), roleToRaw(entry.role)},
                  {QStringLiteral("text"), entry.text}};
    if (entry.tool)
        o.insert(QStringLiteral("tool"), *entry.tool);
    if (entry.target)
        o.insert(QStringLiteral("target"), *entry.target);
    QJsonArray attachments;
    for (const Attachment &a : entry.attachments)
        attachments.append(QJsonObject{{QStringLiteral("name"), a.name}, {QStringLiteral("path"), a.path}});
    o.insert(QStringLiteral("attachments"), attachments);
    if (entry.at)
        o.insert(QStringLiteral("at"), entry.at->toUTC().toString(Qt::ISODateWithMs));
    return o;
}

// Strict about what identifies a row: a missing id or text, an unknown role, a malformed
// attachment or a bad time rejects the whole entry. A tool or target that cannot be read as a
// string merely counts as absent.
std::optional<Entry> entryFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    const auto id = T::string(o, QLatin1String("id"));
    const auto role = roleFromRaw(o.value(QLatin1String("role")).toString());
    const auto text = T::string(o, QLatin1String("text"));
    if (!id || !role || !text)
        return std::nullopt;
    Entry e{*id, *role, *text, T::string(o, QLatin1String("tool")), T::string(o, QLatin1String("target")), {}, {}};
    // A missing list is fine and means no attachments; one that is present but not an array is an
    // error.
    if (o.contains(QLatin1String("attachments"))) {
        const auto list = T::array(o, QLatin1String("attachments"));
        if (!list)
            return std::nullopt;
        for (const QJsonValue &v : *list) {
            const auto name = T::string(v.toObject(), QLatin1String("name"));
            const auto path = T::string(v.toObject(), QLatin1String("path"));
            if (!name || !path)
                return std::nullopt;
            e.attachments.push_back({*name, *path});
        }
    }
    if (o.contains(QLatin1String("at"))) {
        const QDateTime at = QDateTime::fromString(o.value(QLatin1String("at")).toString(), Qt::ISODateWithMs);
        if (!at.isValid())
            return std::nullopt;
        e.at = at.toUTC();
    }
    return e;
}

// limit is what the caller asked for and cap bounds the memory used. append trims by cap, so rows
// kept while reading stay bounded however large the limit is.
FeedState::FeedState(int limit) : limit(limit), cap(std::min(limit, 5000)) {}

// Positions in indexByID count from the start of the feed, including rows already dropped, so
// trimming never has to renumber the survivors. The place in the vector is the stored position
// minus dropped: position 60 with 53 dropped is at 7.
void append(Entry entry, FeedState &state)
{
    // Must come before the push, while size() is still the new row's offset and entry.id has not
    // been moved away. With a repeated id the index moves to the newer row and the older one stays
    // in the feed.
    state.indexByID.insert(entry.id, state.dropped + static_cast<qsizetype>(state.entries.size()));
    state.entries.push_back(std::move(entry));
    // Trims in large steps rather than on each row, which keeps the cost per append low. With a
    // cap of 10 the 105th row exceeds 104, so 53 rows go and 52 stay.
    const size_t high = static_cast<size_t>(4 * state.cap + 64);
    if (state.entries.size() > high) {
        const size_t keep = static_cast<size_t>(2 * state.cap + 32);
        const size_t removed = state.entries.size() - keep;
        state.entries.erase(state.entries.begin(), state.entries.begin() + static_cast<std::ptrdiff_t>(removed));
        state.dropped += static_cast<qsizetype>(removed);
        // Ids of dropped rows are removed as well; otherwise the index would grow with the whole
        // log and point at rows that are gone.
        for (auto it = state.indexByID.begin(); it != state.indexByID.end();) {
            if (*it < state.dropped)
                it = state.indexByID.erase(it);
            else
                ++it;
        }
    }
}

// Replaces a known row in place, so an updated message keeps its spot in the conversation. An id
// that was never seen or has been trimmed is added at the end.
void upsert(Entry entry, FeedState &state)
{
    const auto it = state.indexByID.constFind(entry.id);
    if (it == state.indexByID.constEnd() || *it < state.dropped) {
        append(std::move(entry), state);
        return;
    }
    state.entries[static_cast<size_t>(*it - state.dropped)] = std::move(entry);
}

// Turns a tool row into an error row. Unknown ids and rows of any other role are left alone, so a
// second failure for the same call does not overwrite the first one's text.
void markFailed(const QString &id, const std::optional<QString> &text, FeedState &state)
{
    const auto it = state.indexByID.constFind(id);
    if (it == state.indexByID.constEnd() || *it < state.dropped)
        return;
    Entry &e = state.entries[static_cast<size_t>(*it - state.dropped)];
    if (e.role != Role::tool)
        return;
    e.role = Role::error;
    // Without words the row keeps its old text, and the role alone shows the failure. The tool
    // name stays set, which is how threadItems still recognises the row as a tool's.
    if (text && !text->isEmpty())
        e.text = *text;
}

// Part 0 gets the base itself and later parts a suffix: "u1", then "u1#2". Without a base the
// running counter is the id.
QString makeID(const std::optional<QString> &base, int part, FeedState &state)
{
    // Counts on every call, even when a base is used, so a fallback id depends on all ids made
    // before it. Reading the same lines from the start gives the same ids again.
    ++state.counter;
    if (base && !base->isEmpty())
        return part == 0 ? *base : *base + u'#' + QString::number(part);
    return QString::number(state.counter);
}

// A small line is its own head with an empty tail. For a larger one just the two ends are kept, so
// the marker searches stay cheap whatever the length.
LineWindow lineWindow(QStringView line)
{
    if (T::utf8Length(line) <= T::smallLineBytes)
        return {line, {}};
    return {T::head(line), T::tail(line)};
}

// In a large line, text that lies between head and tail is not found. A negative answer is thus
// certain only for small lines.
bool windowContains(const LineWindow &window, QLatin1StringView needle)
{
    return window.head.contains(needle) || (!window.tail.isEmpty() && window.tail.contains(needle));
}

namespace {

std::optional<QDateTime> dateOfSeconds(std::optional<double> seconds)
{
    if (!seconds)
        return std::nullopt;
    // Rounds to the nearest millisecond instead of truncating, as a fraction held in a double may
    // lie just below its true value.
    return QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000.0), Qt::UTC);
}

// Keeps a missing key apart from one that holds null, which value() alone would not make easy to
// see.
std::optional<QJsonValue> member(const QJsonObject &o, QLatin1StringView key)
{
    if (!o.contains(key))
        return std::nullopt;
    return o.value(key);
}

// Takes the time before the tool fields, unlike Entry itself, so that plain messages can leave out
// the last three arguments.
Entry row(QString id, Role role, QString text, std::optional<QDateTime> at, std::optional<QString> tool = std::nullopt,
          std::optional<QString> target = std::nullopt, std::vector<Attachment> attachments = {})
{
    return Entry{std::move(id), role, std::move(text), std::move(tool), std::move(target), std::move(attachments),
                 std::move(at)};
}

// The result is a view into the same storage, so the string behind it has to outlive it.
QStringView skipLeadingWhite(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && T::isWhiteSpace(text.at(i)))
        ++i;
    return text.mid(i);
}

// The attachments envelope; true when the text was one (an entry may have been made).
bool appendEnvelope(const QString &text, const std::optional<QString> &id, int part, const std::optional<QDateTime> &at,
                    FeedState &state)
{
    // Callers must stop when this function returns true: the text was an envelope and its raw
    // payload should not be shown as a message.
    const auto envelope = ChatPromptEnvelope::decodePayload(text);
    if (!envelope)
        return false;
    // Blank text becomes an empty string rather than ending here, because a message made of
    // attachments alone still deserves a row.
    const QString message = clean(envelope->message).value_or(QString());
    if (message.isEmpty() && envelope->attachments.empty())
        return true;
    append(row(makeID(id, part, state), Role::user, message, at, std::nullopt, std::nullopt, envelope->attachments),
           state);
    return true;
}

// Lets the target stay absent when clipping leaves nothing.
std::optional<QString> clippedOrNone(const QString &text, qsizetype limit)
{
    const QString c = clipOneLine(text, limit);
    return c.isEmpty() ? std::nullopt : std::optional(c);
}

} // namespace

// Accepts text only. Numeric times occur in the Gemini path, which has a geminiTimestamp of its
// own.
std::optional<QDateTime> timestamp(const std::optional<QJsonValue> &value)
{
    if (!value || !value->isString())
        return std::nullopt;
    return dateOfSeconds(parseISOTimestamp(value->toString()));
}

// Trims both ends and limits the length, giving none for blank text. Line breaks inside the text
// survive, unlike with clipOneLine.
std::optional<QString> clean(QStringView text)
{
    // Leading white space goes before the length is measured, so it does not use up the limit.
    const QStringView rest = skipLeadingWhite(text);
    bool cut = false;
    QStringView kept = rest.left(T::characterPrefix(rest, maxTextLength, &cut));
    qsizetype e = kept.size();
    // Trailing white space is removed after the cut, so the ellipsis added below sits directly
    // behind the last visible character.
    while (e > 0 && T::isWhiteSpace(kept.at(e - 1)))
        --e;
    kept = kept.left(e);
    if (kept.isEmpty())
        return std::nullopt;
    QString out = kept.toString();
    // The ellipsis comes on top of the limit, so a cut text can be one character longer than
    // maxTextLength.
    if (cut)
        out += QChar(0x2026);
    return out;
}

// With no keys to try there is no target, and ToolTrace is not asked.
std::optional<QString> firstTarget(const std::optional<QJsonObject> &input, const std::vector<QLatin1StringView> &keys)
{
    if (keys.empty())
        return std::nullopt;
    return ToolTrace::firstTarget(input, keys);
}

// Unfolds a conversation handed over from elsewhere into ordinary rows: the carried messages
// first, then the current request. Returns true as soon as the text proved to be a handoff, even
// if every part was blank, so the caller does not also show the packed text.
bool expandHandoff(const QString &text, const std::optional<QString> &id, int part, const std::optional<QDateTime> &at,
                   FeedState &state)
{
    const auto payload = ConversationHandoff::unpack(text);
    if (!payload)
        return false;
    // Carried messages get their own id base, which keeps them apart from the rows of the line
    // itself. With id "u1", part 0 and three messages they become "u1:handoff", "u1:handoff#1" and
    // "u1:handoff#2".
    const std::optional<QString> handoffBase =
        id && !id->isEmpty() ? std::optional(*id + QStringLiteral(":handoff")) : std::nullopt;
    for (size_t i = 0; i < payload->messages.size(); ++i) {
        const auto &m = payload->messages[i];
        const auto body = clean(m.text);
        // A blank message is skipped but still uses up its number, so the ids of the others follow
        // their place in the payload.
        if (!body)
            continue;
        append(row(makeID(handoffBase, part + static_cast<int>(i), state),
                   m.role == QLatin1String("assistant") ? Role::assistant : Role::user, *body, at),
               state);
    }
    const auto request = clean(payload->currentRequest);
    if (!request)
        return true;
    // Lies past the numbers used by the messages: part 0 with three messages gives 4, hence "u1#4"
    // for the request.
    const int requestPart = part + static_cast<int>(payload->messages.size()) + 1;
    // Decodes the request as it came, not the cleaned copy, since clean may cut a long text and a
    // shortened payload could no longer be decoded.
    const auto envelope = ChatPromptEnvelope::decodePayload(payload->currentRequest);
    if (!envelope) {
        append(row(makeID(id, requestPart, state), Role::user, *request, at), state);
        return true;
    }
    const QString message = clean(envelope->message).value_or(QString());
    if (message.isEmpty() && envelope->attachments.empty())
        return true;
    append(row(makeID(id, requestPart, state), Role::user, message, at, std::nullopt, std::nullopt,
               envelope->attachments),
           state);
    return true;
}

// Reads all lines into one state and returns at most limit rows, the newest ones. A limit below 1
// returns early, so FeedState gets a positive limit here.
std::vector<Entry> entries(const QStringList &lines, Provider provider, int limit)
{
    if (limit < 1)
        return {};
    FeedState state(limit);
    for (const QString &line : lines) {
        // Records are JSON objects, so a line starting with anything else, even a space, is passed
        // over without a search.
        if (!line.startsWith(u'{'))
            continue;
        switch (provider) {
        case Provider::claude: readClaudeLine(line, state); break;
        case Provider::codex: readCodexLine(line, state); break;
        case Provider::gemini: readGeminiLine(line, state); break;
        }
    }
    // The state may hold several times cap rows at this point, so the surplus is removed from the
    // front.
    std::vector<Entry> out = std::move(state.entries);
    if (out.size() > static_cast<size_t>(limit))
        out.erase(out.begin(), out.end() - limit);
    return out;
}

// Claude --------------------------------------------------------------------------------------

std::optional<QString> commandEcho(QStringView text)
{
    // Recognises the tags a slash command leaves in the log, only at the very start of the text;
    // callers skip leading white space first. A name of "/compact" with arguments "keep tests"
    // gives "/compact keep tests".
    const QLatin1StringView nameOpen("<command-name>");
    const QLatin1StringView nameClose("</command-name>");
    if (!text.startsWith(nameOpen))
        return std::nullopt;
    const QStringView rest = text.mid(nameOpen.size());
    const qsizetype end = rest.indexOf(nameClose);
    // An unclosed name tag means this is no echo, and the text goes on to be treated as an
    // ordinary message.
    if (end < 0)
        return std::nullopt;
    const QString name = clipOneLine(rest.left(end), 96);
    if (name.isEmpty())
        return std::nullopt;
    const QLatin1StringView argsOpen("<command-args>");
    const QLatin1StringView argsClose("</command-args>");
    const qsizetype a = rest.indexOf(argsOpen);
    const qsizetype b = rest.indexOf(argsClose);
    // The closing tag must come after the end of the opening one, or the length computed below
    // would be negative. Missing, misplaced or blank arguments leave the name alone.
    if (a >= 0 && b >= 0 && b >= a + argsOpen.size()) {
        const QString args = clipOneLine(rest.mid(a + argsOpen.size(), b - a - argsOpen.size()), 96);
        if (!args.isEmpty())
            return name + u' ' + args;
    }
    return name;
}

namespace {

// Gives the first text that is not blank, passing over blocks without text such as images.
std::optional<QString> toolResultText(const QJsonValue &content)
{
    if (content.isString())
        return clean(content.toString());
    if (const auto blocks = T::objectArray(content)) {
        for (const QJsonValue &b : *blocks) {
            const auto t = T::string(b.toObject(), QLatin1String("text"));
            if (!t)
                continue;
            if (auto c = clean(*t))
                return c;
        }
    }
    return std::nullopt;
}

// Settles for the first text block even if it is blank, and returns it uncleaned; the caller does
// the cleaning.
std::optional<QString> firstText(const QJsonValue &content)
{
    if (content.isString())
        return content.toString();
    if (const auto blocks = T::objectArray(content)) {
        for (const QJsonValue &b : *blocks) {
            const QJsonObject block = b.toObject();
            if (block.value(QLatin1String("type")).toString() == QLatin1String("text"))
                return T::string(block, QLatin1String("text"));
        }
    }
    return std::nullopt;
}

// The role applies to the message's own text, so the caller can mark it as an error; thinking and
// tool blocks keep their own roles. Content is either one string or a list of blocks.
void appendClaudeAssistant(const std::optional<QJsonValue> &content, const std::optional<QString> &id,
                           const std::optional<QDateTime> &at, Role role, FeedState &state)
{
    if (!content)
        return;
    if (content->isString()) {
        if (const auto text = clean(content->toString()))
            append(row(makeID(id, 0, state), role, *text, at), state);
        return;
    }
    const auto blocks = T::objectArray(*content);
    if (!blocks)
        return;
    // The block's index serves as part number, so ids follow the position in the message: text in
    // blocks 0 and 2 of "a" becomes "a" and "a#2", whatever block 1 was.
    for (qsizetype i = 0; i < blocks->size(); ++i) {
        const QJsonObject block = blocks->at(i).toObject();
        const auto type = T::string(block, QLatin1String("type"));
        if (!type)
            continue;
        if (*type == QLatin1String("text")) {
            if (const auto text = clean(block.value(QLatin1String("text")).toString()))
                append(row(makeID(id, static_cast<int>(i), state), role, *text, at), state);
        } else if (*type == QLatin1String("thinking")) {
            const auto thinking = T::string(block, QLatin1String("thinking"));
            if (!thinking)
                continue;
            // This shorter cut happens before clean, so thinking that is shortened here gets no
            // ellipsis from it.
            const QStringView kept = QStringView(*thinking).left(T::characterPrefix(*thinking, maxThinkingLength));
            if (const auto text = clean(kept))
                append(row(makeID(id, static_cast<int>(i), state), Role::thinking, *text, at), state);
        } else if (*type == QLatin1String("tool_use")) {
            const auto toolID = T::string(block, QLatin1String("id"));
            const auto name = T::string(block, QLatin1String("name"));
            if (!toolID || !name)
                continue;
            // Uses the tool's own id instead of makeID, because the later tool_result names that
            // id and markFailed has to find the row. The text stays empty unless the call fails.
            append(row(*toolID, Role::tool, QString(), at, *name,
                       firstTarget(T::object(block, QLatin1String("input")), ToolTrace::claudeTargetKeys())),
                   state);
        }
    }
}

// Returns true once the text has been dealt with, even if no row came of it, and false when the
// caller should try the next block.
bool appendClaudeUserText(const QString &raw, const std::optional<QString> &id, int part,
                          const std::optional<QDateTime> &at, FeedState &state)
{
    // Stripped first, as the handoff, envelope and command checks that follow look at how the text
    // is built.
    const QString text = ChatModeBriefing::stripped(raw);
    if (expandHandoff(text, id, part, at, state))
        return true;
    if (appendEnvelope(text, id, part, at, state))
        return true;
    const QStringView candidate = skipLeadingWhite(text);
    if (const auto echo = commandEcho(candidate)) {
        // An echo of the model switch is swallowed without a row. The space in the second test
        // keeps other commands that merely begin with the same letters.
        if (*echo == QLatin1String("/model") || echo->startsWith(QLatin1String("/model ")))
            return true;
        append(row(makeID(id, part, state), Role::notice, *echo, at), state);
        return true;
    }
    // Notes written by the CLI itself are not the user's words; false lets a real message in a
    // later block still be found.
    if (candidate.isEmpty() || T::isCliNote(candidate))
        return false;
    const auto cleaned = clean(candidate);
    if (!cleaned)
        return false;
    append(row(makeID(id, part, state), Role::user, *cleaned, at), state);
    return true;
}

// A user record holds either typed text or the results of tool calls, and the two are handled in
// separate passes.
void appendClaudeUser(const std::optional<QJsonValue> &content, const std::optional<QString> &id,
                      const std::optional<QDateTime> &at, FeedState &state)
{
    if (!content)
        return;
    if (content->isString()) {
        appendClaudeUserText(content->toString(), id, 0, at, state);
        return;
    }
    const auto blocks = T::objectArray(*content);
    if (!blocks)
        return;
    // One tool result anywhere marks the whole message as the tool's reply, so its text blocks
    // make no user rows. Successful results change nothing, since the call already has its row.
    bool hasResult = false;
    for (const QJsonValue &v : *blocks) {
        const QJsonObject block = v.toObject();
        if (block.value(QLatin1String("type")).toString() != QLatin1String("tool_result"))
            continue;
        hasResult = true;
        const auto toolID = T::string(block, QLatin1String("tool_use_id"));
        if (toolID && T::boolean(block, QLatin1String("is_error")).value_or(false))
            markFailed(*toolID, toolResultText(block.value(QLatin1String("content"))), state);
    }
    if (hasResult)
        return;
    for (qsizetype i = 0; i < blocks->size(); ++i) {
        const QJsonObject block = blocks->at(i).toObject();
        if (block.value(QLatin1String("type")).toString() != QLatin1String("text"))
            continue;
        // Stops at the first block that was dealt with, so further text blocks of the same message
        // are not shown as extra rows.
        if (appendClaudeUserText(block.value(QLatin1String("text")).toString(), id, static_cast<int>(i), at, state))
            break;
    }
}

// Fallback for lines that are too large or do not parse. It recovers tool calls and failed results
// only; message text on such a line produces no row.
void scanClaudeLine(QStringView line, FeedState &state)
{
    const QStringView head = T::head(line);
    const QStringView tail = T::tail(line);
    const std::optional<double> time = ToolTrace::lineTimestamp(line);
    const QLatin1StringView toolUse("\"type\":\"tool_use\"");
    const qsizetype pos = head.indexOf(toolUse);
    if (pos >= 0) {
        // Searches behind the type marker so that the message's id, which stands earlier, is not
        // mistaken for the call's.
        const QStringView rest = head.mid(pos + toolUse.size());
        const auto toolID = ToolTrace::jsonStringValue(u"id", rest, 96);
        const auto name = ToolTrace::jsonStringValue(u"name", rest, 96);
        if (!toolID || !name)
            return;
        const std::optional<QString> target = ToolTrace::rawTarget(rest, ToolTrace::claudeTargetKeys());
        append(row(*toolID, Role::tool, QString(), dateOfSeconds(time), *name, target), state);
        return;
    }
    // A large result puts its content in the middle, so the error flag and the tool's id may end
    // up on either side of it. Both ends are searched.
    if (head.contains(QLatin1String("\"tool_result\""))
        && (head.contains(QLatin1String("\"is_error\":true")) || tail.contains(QLatin1String("\"is_error\":true")))) {
        auto toolID = ToolTrace::jsonStringValue(u"tool_use_id", head, 96);
        if (!toolID)
            toolID = ToolTrace::jsonStringValue(u"tool_use_id", tail, 96);
        // No text is passed on, so the row turns into an error but keeps the text it had.
        if (toolID)
            markFailed(*toolID, std::nullopt, state);
    }
}

} // namespace

// Drops side conversations and meta records, and turns the remaining user and assistant records
// into rows.
void readClaudeLine(const QString &line, FeedState &state)
{
    const LineWindow window = lineWindow(line);
    // Tested on raw text to avoid parsing records of other kinds. Quotes inside a JSON string are
    // escaped, so a message that merely quotes this marker does not match.
    if (!windowContains(window, QLatin1String("\"type\":\"assistant\"")) && !windowContains(window, QLatin1String("\"type\":\"user\"")))
        return;
    if (windowContains(window, QLatin1String("\"isSidechain\":true")) || windowContains(window, QLatin1String("\"isMeta\":true")))
        return;
    if (T::utf8Length(line) > T::maxParsedLineBytes) {
        scanClaudeLine(line, state);
        return;
    }
    const auto record = T::parseObject(line);
    if (!record) {
        scanClaudeLine(line, state);
        return;
    }
    // Checks the flags again after parsing, since in a large line the text search sees just the
    // ends and a flag in the middle goes unnoticed.
    if (T::boolean(*record, QLatin1String("isSidechain")).value_or(false) || T::boolean(*record, QLatin1String("isMeta")).value_or(false))
        return;
    const auto message = T::object(*record, QLatin1String("message"));
    if (!message)
        return;
    const auto at = timestamp(member(*record, QLatin1String("timestamp")));
    const auto id = T::string(*record, QLatin1String("uuid"));
    const auto content = member(*message, QLatin1String("content"));
    // Handled ahead of the type, so a summary left by compaction appears as a notice and not as
    // something the user or the assistant said.
    if (T::boolean(*record, QLatin1String("isCompactSummary")).value_or(false)) {
        if (const auto text = clean(content ? firstText(*content).value_or(QString()) : QString()))
            append(row(makeID(id, 0, state), Role::notice, *text, at), state);
        return;
    }
    const auto type = T::string(*record, QLatin1String("type"));
    if (type == QLatin1String("assistant")) {
        // A message under this model name was not written by a model, so its text is shown as an
        // error.
        const Role role = T::string(*message, QLatin1String("model")) == QLatin1String("<synthetic>") ? Role::error
                                                                                                       : Role::assistant;
        appendClaudeAssistant(content, id, at, role, state);
    } else if (type == QLatin1String("user")) {
        appendClaudeUser(content, id, at, state);
    }
}

// Codex ---------------------------------------------------------------------------------------

namespace {

// Joins every block that has a text, whatever its type, one per line. Content that is not a list
// gives an empty string, which the callers' clean turns into no row.
QString codexItemText(const QJsonObject &item)
{
    const auto content = T::objectArray(item.value(QLatin1String("content")));
    if (!content)
        return {};
    QStringList parts;
    for (const QJsonValue &v : *content)
        if (const auto t = T::string(v.toObject(), QLatin1String("text")))
            parts.append(*t);
    return parts.join(u'\n');
}

// Handoffs and envelopes are tried before the test for '<' below, so that test sees ordinary text
// only.
void appendCodexUser(const QString &raw, const std::optional<QString> &id, const std::optional<QDateTime> &at,
                     FeedState &state)
{
    const QString text = ChatModeBriefing::stripped(raw);
    if (expandHandoff(text, id, 0, at, state))
        return;
    if (appendEnvelope(text, id, 0, at, state))
        return;
    const QStringView rest = skipLeadingWhite(text);
    // Text opening with a tag is treated as context put in around the conversation, and makes no
    // row.
    if (rest.startsWith(u'<'))
        return;
    const auto cleaned = clean(rest);
    if (!cleaned)
        return;
    append(row(makeID(id, 0, state), Role::user, *cleaned, at), state);
}

// Has three answers: none means the call did not fail, an empty string means it failed without
// words, and other text is the failure's message. It finds the exit code as
// ToolTrace::codexOutcome does, but keeps line breaks.
std::optional<QString> codexFailureText(const std::optional<QJsonValue> &value)
{
    const auto raw = ToolTrace::codexOutputText(value);
    if (!raw)
        return std::nullopt;
    if (raw->startsWith(u'{')) {
        if (const auto object = T::parseObject(*raw)) {
            const auto metadata = T::object(*object, QLatin1String("metadata"));
            const auto code = metadata ? T::integer(*metadata, QLatin1String("exit_code")) : std::nullopt;
            // An object without an exit code counts as no failure, and the plain format is not
            // tried on it.
            if (!code || *code == 0)
                return std::nullopt;
            return clean(T::string(*object, QLatin1String("output")).value_or(*raw)).value_or(QString());
        }
    }
    const QLatin1StringView marker("\nOutput:\n");
    // The exit code is looked for only near the start and before the output marker, so the
    // command's own output cannot supply it.
    QStringView header = QStringView(*raw).left(T::characterPrefix(*raw, 400));
    if (const qsizetype split = header.indexOf(marker); split >= 0)
        header = header.left(split);
    const auto code = ToolTrace::plainExitCode(header);
    if (!code || *code == 0)
        return std::nullopt;
    // The full text is searched again because the marker may lie beyond the shortened header.
    // Without a marker the whole text becomes the message.
    const qsizetype after = raw->indexOf(marker);
    return clean(after >= 0 ? QStringView(*raw).mid(after + marker.size()) : QStringView(*raw)).value_or(QString());
}

// Fallback for lines that are too large or do not parse. Messages have no call_id and so end here
// without a row.
void scanCodexLine(QStringView line, FeedState &state)
{
    const QStringView head = T::head(line);
    const auto callID = ToolTrace::jsonStringValue(u"call_id", line, 96);
    if (!callID)
        return;
    // The head alone decides between a call and its output, as the type stands near the start of
    // the record.
    if (!head.contains(QLatin1String("call_output"))) {
        const QString name = ToolTrace::jsonStringValue(u"name", head, 96).value_or(QStringLiteral("shell"));
        std::optional<QString> target;
        if (name == QLatin1String("apply_patch"))
            target = ToolTrace::patchTarget(head);
        else if (!(target = ToolTrace::jsonStringValue(u"cmd", head, 300)))
            target = ToolTrace::jsonStringValue(u"input", head, 300);
        if (target)
            target = clippedOrNone(*target, 300);
        const std::optional<double> time = ToolTrace::lineTimestamp(line);
        // The row carries the call's id, which the output record repeats, so a later failure finds
        // it.
        append(row(*callID, Role::tool, QString(), dateOfSeconds(time), name, target), state);
        return;
    }
    // Only the phrase in plain output is recognised here. With no code, or with 0, the row stays
    // an ordinary tool row.
    const auto code = ToolTrace::plainExitCode(head);
    if (code && *code != 0)
        markFailed(*callID, std::nullopt, state);
}

// Compares whole names, because "function_call_output" begins with "function_call" and belongs to
// isCodexOutput.
bool isCodexCall(const QString &type)
{
    return type == QLatin1String("function_call") || type == QLatin1String("custom_tool_call")
        || type == QLatin1String("local_shell_call");
}

bool isCodexOutput(const QString &type)
{
    return type == QLatin1String("function_call_output") || type == QLatin1String("custom_tool_call_output")
        || type == QLatin1String("local_shell_call_output");
}

} // namespace

// Accepts several record shapes for the same things: flat events, completed items wrapping a typed
// item, and raw call records. Each ends up in the same kinds of rows.
void readCodexLine(const QString &line, FeedState &state)
{
    const LineWindow window = lineWindow(line);
    // Every type handled below has to match one of these, or its lines never reach the parser. A
    // completed item gets through by the type of the item inside it, and "_call" covers all calls
    // and their outputs.
    static const char *const needles[] = {"_call", "\"user_message\"", "\"agent_message\"", "\"turn_aborted\"",
                                          "\"context_compacted\"", "\"UserMessage\"", "\"AgentMessage\"",
                                          "\"ContextCompaction\"", "\"task_complete\""};
    bool hit = false;
    for (const char *n : needles) {
        if (windowContains(window, QLatin1StringView(n))) {
            hit = true;
            break;
        }
    }
    if (!hit)
        return;
    std::optional<QJsonObject> object;
    if (T::utf8Length(line) <= T::maxParsedLineBytes)
        object = T::parseObject(line);
    if (!object) {
        scanCodexLine(line, state);
        return;
    }
    // Falls back to the whole object when there is no payload, while the time is read from the
    // outer record.
    const QJsonObject payload = T::object(*object, QLatin1String("payload")).value_or(*object);
    const auto at = timestamp(member(*object, QLatin1String("timestamp")));
    const auto type = T::string(payload, QLatin1String("type"));
    if (!type)
        return;
    const auto id = T::string(payload, QLatin1String("id"));
    if (*type == QLatin1String("user_message")) {
        if (const auto message = T::string(payload, QLatin1String("message")))
            appendCodexUser(*message, id, at, state);
    } else if (*type == QLatin1String("agent_message")) {
        if (const auto text = clean(payload.value(QLatin1String("message")).toString()))
            append(row(makeID(id, 0, state), Role::assistant, *text, at), state);
    } else if (*type == QLatin1String("item_completed")) {
        const auto item = T::object(payload, QLatin1String("item"));
        if (!item)
            return;
        const auto itemType = T::string(*item, QLatin1String("type"));
        const auto itemID = T::string(*item, QLatin1String("id"));
        // Items take their id from the item rather than from the surrounding event.
        if (itemType == QLatin1String("UserMessage")) {
            appendCodexUser(codexItemText(*item), itemID, at, state);
        } else if (itemType == QLatin1String("AgentMessage")) {
            if (const auto text = clean(codexItemText(*item)))
                append(row(makeID(itemID, 0, state), Role::assistant, *text, at), state);
        } else if (itemType == QLatin1String("ContextCompaction")) {
            append(row(makeID(itemID, 0, state), Role::notice, QStringLiteral("context_compacted"), at), state);
        }
    } else if (isCodexCall(*type)) {
        // call_id is preferred because the output record uses it, so the row must be stored under
        // that id for markFailed to find it.
        auto callID = T::string(payload, QLatin1String("call_id"));
        if (!callID)
            callID = id;
        if (!callID)
            return;
        const QString name = T::string(payload, QLatin1String("name")).value_or(QStringLiteral("shell"));
        append(row(*callID, Role::tool, QString(), at, name, ToolTrace::codexTarget(payload, name)), state);
    } else if (isCodexOutput(*type)) {
        const auto callID = T::string(payload, QLatin1String("call_id"));
        if (!callID)
            return;
        // The failure text may be empty, which still turns the row into an error.
        if (const auto failure = codexFailureText(member(payload, QLatin1String("output"))))
            markFailed(*callID, *failure, state);
    } else if (*type == QLatin1String("web_search_call")) {
        auto searchID = id;
        if (!searchID)
            searchID = T::string(payload, QLatin1String("call_id"));
        if (!searchID)
            return;
        std::optional<QString> target;
        if (const auto action = T::object(payload, QLatin1String("action")))
            if (const auto query = T::string(*action, QLatin1String("query")))
                target = clippedOrNone(*query, 300);
        // A search reports its outcome on its own record, so the role is settled at once and no
        // markFailed follows.
        const Role role = T::string(payload, QLatin1String("status")) == QLatin1String("failed") ? Role::error : Role::tool;
        append(row(*searchID, role, QString(), at, QStringLiteral("web_search"), target), state);
    } else if (*type == QLatin1String("turn_aborted")) {
        const auto reason = T::string(payload, QLatin1String("reason"));
        const QString text = reason ? QStringLiteral("turn_aborted: ") + *reason : QStringLiteral("turn_aborted");
        // Part 1 here and part 2 for a turn's error below keep two rows of one turn apart: "t1#1"
        // and "t1#2".
        append(row(makeID(T::string(payload, QLatin1String("turn_id")), 1, state), Role::notice, text, at), state);
    } else if (*type == QLatin1String("context_compacted")) {
        // This event offers no id that is read here, so the row is numbered by the counter.
        append(row(makeID(std::nullopt, 0, state), Role::notice, QStringLiteral("context_compacted"), at), state);
    } else if (*type == QLatin1String("task_complete")) {
        // A turn the CLI ended on an error of its own (a refused request, a service it did not reach).
        if (const auto error = T::object(payload, QLatin1String("error")))
            if (const auto text = clean(T::string(*error, QLatin1String("message")).value_or(QString())))
                append(row(makeID(T::string(payload, QLatin1String("turn_id")), 2, state), Role::error, *text, at), state);
    }
}

// Gemini --------------------------------------------------------------------------------------

namespace {

// Text goes through timestamp and numbers through ToolTrace, which tells seconds from
// milliseconds; both end as a date in UTC.
std::optional<QDateTime> geminiTimestamp(const std::optional<QJsonValue> &value)
{
    if (!value)
        return std::nullopt;
    if (value->isString())
        return timestamp(value);
    return dateOfSeconds(ToolTrace::geminiTimestamp(value));
}

// Prefers the readable text of the result and looks into an object's error and output only when
// that is blank.
std::optional<QString> geminiResultText(const std::optional<QJsonValue> &result)
{
    if (!result)
        return std::nullopt;
    if (auto text = clean(GeminiTranscript::plainText(*result)))
        return text;
    if (result->isObject()) {
        const QJsonObject o = result->toObject();
        if (const auto e = T::string(o, QLatin1String("error")))
            return clean(*e);
        if (const auto out = T::string(o, QLatin1String("output")))
            return clean(*out);
    }
    return std::nullopt;
}

// Drops the rewound message and everything after it: the CLI has taken them back.
void rewind(const QString &toID, FeedState &state)
{
    // An id that is not in the feed, whether never seen or already trimmed, leaves everything as
    // it is.
    const auto it = state.indexByID.constFind(toID);
    if (it == state.indexByID.constEnd())
        return;
    // The stored position counts dropped rows too, so they are subtracted to get the place in the
    // vector; max keeps it from going below the start.
    const qsizetype from = std::max<qsizetype>(*it - state.dropped, 0);
    state.entries.erase(state.entries.begin() + from, state.entries.end());
    const qsizetype end = state.dropped + static_cast<qsizetype>(state.entries.size());
    // The removed ids must leave the index too, or a later upsert would write past the end of the
    // vector. With rows u1, g1, u2 and g2, going back to u2 leaves two rows and erases positions 2
    // and 3.
    for (auto i = state.indexByID.begin(); i != state.indexByID.end();) {
        if (*i >= end)
            i = state.indexByID.erase(i);
        else
            ++i;
    }
}

} // namespace

// Rows are mostly upserted under the message's or call's own id, so a record that appears again
// with more content replaces the earlier row instead of doubling it.
void readGeminiLine(const QString &line, FeedState &state)
{
    const LineWindow window = lineWindow(line);
    const bool message = windowContains(window, QLatin1String("\"type\":\"user\""))
        || windowContains(window, QLatin1String("\"type\":\"gemini\"")) || windowContains(window, QLatin1String("\"type\":\"error\""));
    const bool rewindRecord = windowContains(window, QLatin1String("\"$rewindTo\""));
    // There is no text scan for this provider: a line over the size limit adds no rows at all.
    if ((!message && !rewindRecord) || T::utf8Length(line) > T::maxParsedLineBytes)
        return;
    const auto object = T::parseObject(line);
    if (!object)
        return;
    // Comes before the check for id and type, as a rewind record does not need them.
    if (const auto target = T::string(*object, QLatin1String("$rewindTo"))) {
        rewind(*target, state);
        return;
    }
    const auto id = T::string(*object, QLatin1String("id"));
    const auto type = T::string(*object, QLatin1String("type"));
    if (!id || !type)
        return;
    const auto at = geminiTimestamp(member(*object, QLatin1String("timestamp")));
    const QJsonValue content = object->value(QLatin1String("content"));
    if (*type == QLatin1String("user")) {
        const QString text = GeminiTranscript::plainText(content);
        if (expandHandoff(text, id, 0, at, state))
            return;
        if (appendEnvelope(text, id, 0, at, state))
            return;
        const QString unwrapped = ChatModeBriefing::stripped(text);
        const QStringView rest = skipLeadingWhite(unwrapped);
        // A slash command is shown as a one-line notice, not as a message to the model.
        if (rest.startsWith(u'/')) {
            upsert(row(*id, Role::notice, clipOneLine(rest, 96), at), state);
            return;
        }
        // Context that was added around the conversation is not the user's own text and makes no
        // row.
        if (isInjectedContext(rest.toString()))
            return;
        if (const auto cleaned = clean(rest))
            upsert(row(*id, Role::user, *cleaned, at), state);
    } else if (*type == QLatin1String("gemini")) {
        // A message may consist of calls alone; then no text row is made and the calls below are
        // still read.
        if (const auto text = clean(GeminiTranscript::plainText(content)))
            upsert(row(*id, Role::assistant, *text, at), state);
        const auto calls = T::objectArray(object->value(QLatin1String("toolCalls")));
        if (!calls)
            return;
        for (const QJsonValue &v : *calls) {
            const QJsonObject call = v.toObject();
            const auto callID = T::string(call, QLatin1String("id"));
            const auto name = T::string(call, QLatin1String("name"));
            if (!callID || !name)
                continue;
            const auto status = T::string(call, QLatin1String("status"));
            // The call and its outcome share one record, so the role is chosen here directly. Only
            // a failed call takes text from its result.
            const bool failed = status == QLatin1String("error") || status == QLatin1String("cancelled");
            const QString text = failed ? geminiResultText(member(call, QLatin1String("result"))).value_or(QString()) : QString();
            // A call without a usable time takes the time of its message.
            auto time = geminiTimestamp(member(call, QLatin1String("timestamp")));
            if (!time)
                time = at;
            upsert(row(*callID, failed ? Role::error : Role::tool, text, time, *name,
                       firstTarget(T::object(call, QLatin1String("args")), ToolTrace::geminiTargetKeys())),
                   state);
        }
    } else if (*type == QLatin1String("error")) {
        if (const auto text = clean(GeminiTranscript::plainText(content)))
            upsert(row(*id, Role::error, *text, at), state);
    }
}

// Thread items --------------------------------------------------------------------------------

QString ThreadItem::id() const
{
    // The prefix keeps items of different kinds apart even when they share a row's id. Entry and
    // agent items must hold at least one row, which threadItems ensures by building them with
    // exactly one.
    switch (kind) {
    case Kind::entry: return QStringLiteral("entry:") + entries.front().id;
    case Kind::activity: return QStringLiteral("activity:") + groupID;
    case Kind::agent: return QStringLiteral("agent:") + entries.front().id;
    }
    return {};
}

// A row without a tool name is never an agent call; otherwise the category assigned to the name
// decides.
bool isAgentCall(const Entry &entry)
{
    return entry.tool && ToolTrace::category(*entry.tool) == ToolCategory::task;
}

// Gathers neighbouring tool rows into one activity and leaves all else as single items, keeping
// the order. A user row, two ordinary tool rows and an answer give an entry, an activity of two,
// and an entry.
std::vector<ThreadItem> threadItems(const std::vector<Entry> &entries)
{
    std::vector<ThreadItem> out;
    std::vector<Entry> pending;
    const auto close = [&] {
        if (pending.empty())
            return;
        // The group is named after its first row, so its id stays the same as more rows join. In
        // the braces that id is read before the vector is moved away, as they are evaluated from
        // left to right.
        out.push_back({ThreadItem::Kind::activity, pending.front().id, std::move(pending)});
        // A vector that was moved from has no promised content, so it is emptied before the next
        // group.
        pending.clear();
    };
    for (const Entry &e : entries) {
        // A failed call has the error role but still names its tool and stays in its group. An
        // error without a tool is a message and stands alone.
        const bool toolRow = e.role == Role::tool || (e.role == Role::error && e.tool);
        if (toolRow && isAgentCall(e)) {
            // The open group has to be written out first, or the agent call would appear ahead of
            // the tools that ran before it.
            close();
            out.push_back({ThreadItem::Kind::agent, QString(), {e}});
        } else if (toolRow) {
            pending.push_back(e);
        } else {
            close();
            out.push_back({ThreadItem::Kind::entry, QString(), {e}});
        }
    }
    // Writes out a group that reaches to the end of the feed, since no later row would close it.
    close();
    return out;
}

} // namespace kavrit::TranscriptFeed
