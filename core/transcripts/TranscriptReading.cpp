/*
 * Turns the JSON lines of two agent CLIs' transcripts into one TranscriptReading. Both parse
 * functions walk the lines from newest to oldest and fill each field from the newest line that
 * yields it, with a need flag per field so that older lines cannot overwrite it and the walk can
 * stop early. Cheap substring tests on the raw line come before JSON parsing, which runs only
 * where a line may hold something still wanted. The functions that take head lines go forward
 * instead and let the first line that can answer decide.
 */
#include "core/transcripts/TranscriptReading.h"

#include "core/chat/CodexAppServer.h"

#include "core/transcripts/TranscriptText.h"
#include "core/transcripts/TranscriptTitles.h"

#include <QJsonArray>

namespace kavrit {
namespace T = TranscriptText;

namespace {

// Listed by priority: pendingTool shows the first of these that holds a non-empty string. An input
// with both "command" and "description" is shown by its command.
const char *const claudePendingTargetKeys[] = {"file_path", "notebook_path", "pattern", "url", "query", "command",
                                               "cmd", "path", "skill", "description", "prompt"};

bool contains(QStringView line, QLatin1StringView marker)
{
    return line.contains(marker);
}

} // namespace

namespace ClaudeTranscript {

// A tool call outweighs text, so an answer of text followed by tool_use reads as awaitingApproval,
// not as a finished turn. Content with neither, such as an empty array or blocks of other types,
// counts as still running, as does an empty string.
AgentPhase phase(const QJsonValue &content)
{
    if (content.isString())
        return content.toString().isEmpty() ? AgentPhase::running : AgentPhase::turnEnded;
    if (!content.isArray())
        return AgentPhase::running;
    bool tool = false;
    bool text = false;
    for (const QJsonValue &v : content.toArray()) {
        const QString type = v.toObject().value(QLatin1String("type")).toString();
        tool = tool || type == QLatin1String("tool_use");
        text = text || type == QLatin1String("text");
    }
    if (tool)
        return AgentPhase::awaitingApproval;
    return text ? AgentPhase::turnEnded : AgentPhase::running;
}

// Walks the blocks from the end, so the last tool_use with a string name is the one reported.
// Calls without a name are passed over, and nullopt means that none was left.
std::optional<PendingTool> pendingTool(const QJsonArray &content)
{
    for (qsizetype i = content.size() - 1; i >= 0; --i) {
        const QJsonObject block = content.at(i).toObject();
        if (block.value(QLatin1String("type")).toString() != QLatin1String("tool_use"))
            continue;
        const auto name = T::string(block, QLatin1String("name"));
        if (!name)
            continue;
        const QJsonObject input = block.value(QLatin1String("input")).toObject();
        if (*name != QLatin1String("AskUserQuestion")) {
            QString target;
            // When no key matches, target stays empty and the request still goes out with the
            // tool's name alone.
            for (const char *key : claudePendingTargetKeys) {
                const auto v = T::string(input, QLatin1String(key));
                if (v && !v->isEmpty()) {
                    target = *v;
                    break;
                }
            }
            // The request carries the squeezed name and target for display, while PendingTool
            // keeps both in full.
            ApprovalPolicy::Request request{ApprovalPolicy::Request::Kind::approval,
                                            ApprovalPolicy::squeeze(*name, 80),
                                            ApprovalPolicy::squeeze(target, ApprovalPolicy::detailLimit),
                                            {}, {}, {}};
            return PendingTool{*name, target, request};
        }
        const QJsonArray questions = input.value(QLatin1String("questions")).toArray();
        const QJsonObject first = questions.isEmpty() ? QJsonObject() : questions.at(0).toObject();
        const QString question = T::string(first, QLatin1String("question")).value_or(*name);
        QStringList labels;
        // Options without a string label are dropped, so there may be fewer labels than options.
        for (const QJsonValue &o : first.value(QLatin1String("options")).toArray()) {
            const auto label = T::string(o.toObject(), QLatin1String("label"));
            if (label)
                labels.append(ApprovalPolicy::squeeze(*label, ApprovalPolicy::actionLabelLimit));
        }
        ApprovalPolicy::Request request{ApprovalPolicy::Request::Kind::revealOnly,
                                        ApprovalPolicy::squeeze(question, ApprovalPolicy::detailLimit),
                                        QString(), labels, {}, {}};
        // Only the first question is described, so three questions give index 1 of 3. With no
        // questions both fields keep their defaults.
        if (!questions.isEmpty()) {
            request.questionIndex = 1;
            request.questionCount = static_cast<int>(questions.size());
        }
        return PendingTool{*name, question == *name ? QString() : question, request};
    }
    return std::nullopt;
}

// Expects the whole message object, not its content. Content that is neither string nor array
// becomes an empty array below and gives false.
bool isClearCommand(const QJsonValue &message)
{
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    const QLatin1StringView tag(contextClearTag);
    if (content.isString())
        return content.toString().contains(tag);
    for (const QJsonValue &v : content.toArray()) {
        const QJsonObject block = v.toObject();
        if (block.value(QLatin1String("type")).toString() == QLatin1String("text")
            && block.value(QLatin1String("text")).toString().contains(tag))
            return true;
    }
    return false;
}

std::optional<TranscriptReading> parse(const QStringList &lines)
{
    // One record can settle several fields at once, for example usage, model and phase from a
    // single answer.
    TranscriptReading r;
    bool needPhase = true, needUsage = true, needPermission = true, needTitle = true;
    bool settled = false;
    // The CLI names the session's model in an attachment before any answer; an answer's usage,
    // when there is one, says which model wrote it and wins.
    std::optional<QString> announcedModel;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!needPhase && !needUsage && !needPermission && !needTitle)
            break;
        const QString &line = lines.at(i);
        // Skips blank lines and a first line that lost its beginning.
        if (!line.startsWith(u'{'))
            continue;
        // Tested ahead of the markers below because an attachment line need not contain any of
        // them. The first hit is the newest announcement, and older ones are then ignored.
        if (!announcedModel && contains(line, QLatin1String("\"modelId\""))) {
            if (const auto record = T::parseObject(line)) {
                const QJsonObject attachment = record->value(QLatin1String("attachment")).toObject();
                if (attachment.value(QLatin1String("type")).toString() == QLatin1String("model"))
                    announcedModel = T::string(attachment.value(QLatin1String("identity")).toObject(),
                                               QLatin1String("modelId"));
            }
        }
        // These markers only decide whether the line is worth parsing. They can match inside a
        // nested object, so the record's own type is read again after parsing.
        const bool assistantMarker = contains(line, QLatin1String("\"type\":\"assistant\""));
        const bool userMarker = contains(line, QLatin1String("\"type\":\"user\""));
        const bool usageMarker = needUsage && contains(line, QLatin1String("\"input_tokens\""));
        const bool permissionMarker = needPermission && contains(line, QLatin1String("\"permissionMode\""));
        if (!assistantMarker && !userMarker && !usageMarker && !permissionMarker)
            continue;
        const auto record = T::parseObject(line);
        if (!record)
            continue;
        // A sidechain record must not settle any field below, or its usage and phase would pass
        // for those of the main conversation.
        if (T::boolean(*record, QLatin1String("isSidechain")).value_or(false))
            continue;
        if (permissionMarker) {
            if (const auto mode = T::string(*record, QLatin1String("permissionMode"))) {
                r.permissionMode = *mode;
                needPermission = false;
                settled = true;
            }
        }
        const QJsonObject message = record->value(QLatin1String("message")).toObject();
        if (usageMarker) {
            if (const auto usage = T::object(message, QLatin1String("usage"))) {
                // The context in use is the whole prompt, cached or not: 5 fresh, 12000 read from
                // cache and 300 written to it make 12305. Output tokens are not counted.
                const qint64 sum = T::integer(*usage, QLatin1String("input_tokens")).value_or(0)
                    + T::integer(*usage, QLatin1String("cache_read_input_tokens")).value_or(0)
                    + T::integer(*usage, QLatin1String("cache_creation_input_tokens")).value_or(0);
                // A sum of zero says nothing about the context, so the search goes on to an older
                // record.
                if (sum >= 1) {
                    r.contextUsed = sum;
                    // Taken from the same record as the usage, so both describe the same answer.
                    // If it is missing here, the announced model fills in after the loop.
                    r.model = T::string(message, QLatin1String("model"));
                    needUsage = false;
                    settled = true;
                }
            }
        }
        const QString type = record->value(QLatin1String("type")).toString();
        if (type == QLatin1String("assistant")) {
            // Whichever comes first in the backward walk, an assistant record or a user record
            // that is not meta, decides the phase.
            if (needPhase) {
                const QJsonValue content = message.value(QLatin1String("content"));
                r.phase = phase(content);
                if (*r.phase == AgentPhase::awaitingApproval) {
                    // A tool call without a name leaves the phase at awaitingApproval with the
                    // pending fields unset.
                    if (const auto pending = pendingTool(content.toArray())) {
                        r.pendingToolName = pending->name;
                        r.pendingToolTarget = pending->target;
                        r.pendingRequest = pending->request;
                    }
                }
                needPhase = false;
                settled = true;
            }
        } else if (type == QLatin1String("user")) {
            // Meta records are not the user's words, so they decide neither phase nor title. Their
            // permission mode and usage have already been taken above.
            if (T::boolean(*record, QLatin1String("isMeta")).value_or(false))
                continue;
            const bool clear = isClearCommand(record->value(QLatin1String("message")));
            if (needPhase) {
                // A newest user record, be it a prompt or a tool's result, means the agent has yet
                // to answer. The clear command is the exception and leaves the turn ended.
                r.phase = clear ? AgentPhase::turnEnded : AgentPhase::running;
                r.didClearContext = clear;
                needPhase = false;
                settled = true;
            }
            // Everything older belongs to the context that was cleared. Without this the walk
            // would go on and report the tokens of an answer from before the clear. It applies
            // even when a newer record has already settled the phase, as long as no newer usage
            // was found.
            if (clear && needUsage) {
                r.contextUsed = 0;
                needUsage = false;
                settled = true;
            }
            // Records with a toolUseResult hold what a tool returned, which must not become the
            // session's title.
            if (needTitle && !record->contains(QLatin1String("toolUseResult"))) {
                if (const auto title = TranscriptTitles::fromClaudeUserLine(line)) {
                    r.sessionTitle = *title;
                    needTitle = false;
                    settled = true;
                }
            }
        }
    }
    // An announced model is enough for a reading by itself, even when no other field was found.
    if (!r.model && announcedModel && !announcedModel->isEmpty()) {
        r.model = announcedModel;
        settled = true;
    }
    // Lets the caller tell "nothing found in these lines" from a reading whose fields happen to be
    // empty.
    if (!settled)
        return std::nullopt;
    return r;
}

// Tells whether the session opens with the clear command. The first user record that has text and
// is neither meta nor sidechain decides: if it is an ordinary prompt the answer is false, even
// when a clear command follows later.
bool isClearSuccessor(const QStringList &headLines)
{
    for (const QString &line : headLines) {
        if (!line.startsWith(u'{') || !line.contains(QLatin1String("\"type\":\"user\"")))
            continue;
        const auto record = T::parseObject(line);
        if (!record || record->value(QLatin1String("type")).toString() != QLatin1String("user"))
            continue;
        if (record->value(QLatin1String("isMeta")).toBool() || record->value(QLatin1String("isSidechain")).toBool())
            continue;
        const QJsonValue content = record->value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        std::optional<QString> text;
        if (content.isString()) {
            text = content.toString();
        } else {
            for (const QJsonValue &v : content.toArray()) {
                const QJsonObject block = v.toObject();
                if (block.value(QLatin1String("type")).toString() == QLatin1String("text")) {
                    if (block.value(QLatin1String("text")).isString())
                        text = block.value(QLatin1String("text")).toString();
                    // Only the first text block is looked at, even if its text is not a string. In
                    // that case the whole record is passed over.
                    break;
                }
            }
        }
        // A record without text, such as one with nothing but tool results, does not decide; the
        // next line is tried.
        if (!text)
            continue;
        return text->contains(QLatin1String(contextClearTag));
    }
    return false;
}

} // namespace ClaudeTranscript

namespace CodexTranscript {

// Looks for the key in the object itself before going down into nested objects, so at each step
// the shallower hit wins over those beneath it. In {"payload":{"info":{"model":"x"}}} the key is
// found at depth 2. Arrays are not searched, and a JSON null counts as found, so callers check the
// type themselves.
std::optional<QJsonValue> findValue(QLatin1StringView key, const QJsonObject &object, int depth)
{
    // The outermost object has depth 0, so objects up to four levels below it are searched. This
    // bounds the work on deeply nested records.
    if (depth > 4)
        return std::nullopt;
    const auto it = object.constFind(key);
    if (it != object.constEnd())
        return it.value();
    for (auto v = object.constBegin(); v != object.constEnd(); ++v) {
        if (v.value().isObject()) {
            if (auto found = findValue(key, v.value().toObject(), depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

// Only the first occurrence of the quoted key is tried. If no colon and opening quote follow it,
// with nothing but spaces between, the result is nullopt.
std::optional<QString> rawStringValue(QStringView key, QStringView text)
{
    const QString quoted = u'"' + key.toString() + u'"';
    const qsizetype at = text.indexOf(quoted);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + quoted.size();
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    if (i >= text.size() || text.at(i) != u':')
        return std::nullopt;
    ++i;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    if (i >= text.size() || text.at(i) != u'"')
        return std::nullopt;
    ++i;
    QString out;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            if (i + 1 >= text.size())
                return std::nullopt;
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the value and a doubled backslash gives a single one.
            out += text.at(i + 1);
            i += 2;
            continue;
        }
        if (c == u'"')
            return out;
        out += c;
        ++i;
    }
    // The text ended before the closing quote. A value cut in the middle is refused rather than
    // returned as if it were whole.
    return std::nullopt;
}

std::optional<TranscriptReading> parse(const QStringList &lines)
{
    TranscriptReading r;
    bool needPhase = true, needTitle = true, needUsage = true, needModel = true, needWindow = true;
    bool settled = false;
    std::optional<QString> commentaryTitle;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!needPhase && !needTitle && !needUsage && !needModel && !needWindow)
            break;
        const QString &line = lines.at(i);
        if (!line.startsWith(u'{'))
            continue;
        // Remembers the newest commentary that yields a title. Because needTitle must still be
        // set, only commentary newer than the user message that settles the title can count.
        if (needTitle && !commentaryTitle && line.contains(QLatin1String("\"phase\":\"commentary\"")))
            commentaryTitle = TranscriptTitles::fromCodexAgentMessageLine(line);
        if (needPhase) {
            // The phase is read from the raw text alone, so a line that cannot be parsed still
            // settles it.
            if (line.contains(QLatin1String("\"type\":\"task_complete\""))) {
                r.phase = AgentPhase::turnEnded;
                needPhase = false;
                settled = true;
            } else if (line.contains(QLatin1String("\"type\":\"task_started\""))
                       || line.contains(QLatin1String("\"type\":\"user_message\""))
                       || line.contains(QLatin1String("\"type\":\"turn_aborted\""))) {
                r.phase = AgentPhase::running;
                needPhase = false;
                settled = true;
            }
        }
        if (needTitle
            && (line.contains(QLatin1String("\"type\":\"user_message\"")) || line.contains(QLatin1String("\"role\":\"user\"")))) {
            if (const auto title = TranscriptTitles::fromCodexUserMessageLine(line)) {
                // Later commentary from the agent is preferred over the user's own words. The user
                // message still ends the search, so commentary from earlier turns is not used.
                r.sessionTitle = commentaryTitle ? *commentaryTitle : *title;
                needTitle = false;
                settled = true;
            }
        }
        // Matches without quotes around the name, so any key that contains it will do; the exact
        // key is looked up after parsing.
        const bool wantUsage = needUsage && line.contains(QLatin1String("token_usage"));
        const bool wantModel = needModel && line.contains(QLatin1String("\"model\""));
        // "task_started" names the window without any "model" key.
        const bool wantWindow = needWindow && line.contains(QLatin1String("\"model_context_window\""));
        if (!wantUsage && !wantModel && !wantWindow)
            continue;
        const auto record = T::parseObject(line);
        if (!record)
            continue;
        // Once a line is parsed, every value still missing is looked for in it, whichever marker
        // led here.
        if (needModel) {
            const auto model = findValue(QLatin1String("model"), *record);
            if (model && model->isString() && !model->toString().isEmpty()) {
                r.model = model->toString();
                needModel = false;
                settled = true;
            }
        }
        if (needUsage) {
            const auto usage = findValue(QLatin1String("last_token_usage"), *record);
            if (usage && usage->isObject()) {
                const QJsonObject u = usage->toObject();
                qint64 used = 0;
                // The stated total is preferred. Without it, 900 input and 100 output tokens give
                // 1000.
                if (const auto total = T::integer(u, QLatin1String("total_tokens")))
                    used = *total;
                else
                    used = T::integer(u, QLatin1String("input_tokens")).value_or(0)
                        + T::integer(u, QLatin1String("output_tokens")).value_or(0);
                // A count of zero leaves the field open for an older line.
                if (used >= 1) {
                    r.contextUsed = used;
                    needUsage = false;
                    settled = true;
                }
            }
        }
        if (needWindow) {
            const auto window = findValue(QLatin1String("model_context_window"), *record);
            if (window) {
                const auto n = T::integer(*window);
                if (n && *n >= 1) {
                    r.contextWindow = *n;
                    needWindow = false;
                    settled = true;
                }
            }
        }
    }
    // Reached when the lines hold commentary but no user message with a usable title, for instance
    // when that message lies before the start of the tail.
    if (needTitle && commentaryTitle) {
        r.sessionTitle = *commentaryTitle;
        settled = true;
    }
    if (!settled)
        return std::nullopt;
    return r;
}

// The first line with a readable "cwd" decides for the whole file. The paths are compared as plain
// strings, so "/work/app/" does not match "/work/app". Without any such line the answer is false.
bool belongsToProject(const QStringList &headLines, const QString &projectPath)
{
    for (const QString &line : headLines) {
        if (!line.startsWith(u'{') || !line.contains(QLatin1String("\"cwd\"")))
            continue;
        std::optional<QString> cwd;
        if (const auto record = T::parseObject(line)) {
            const auto v = findValue(QLatin1String("cwd"), *record);
            if (v && v->isString())
                cwd = v->toString();
        }
        // A line cut off in the head does not parse, but its "cwd" may stand complete before the
        // cut.
        if (!cwd)
            cwd = rawStringValue(u"cwd", line);
        if (cwd)
            return *cwd == projectPath;
    }
    return false;
}

bool writtenInteractively(const QStringList &headLines)
{
    for (const QString &line : headLines) {
        // The first line that mentions session_meta decides; later ones are not read.
        if (!line.startsWith(u'{') || !line.contains(QLatin1String("\"session_meta\"")))
            continue;
        // The meta line carries the CLI's whole instructions and is cut off in a head: read raw.
        const auto originator = rawStringValue(u"originator", line);
        return !originator
            || (*originator != CodexAppServer::clientName() && *originator != QLatin1String("codex_exec"));
    }
    // No meta line at all is treated like one that names no originator.
    return true;
}

} // namespace CodexTranscript
} // namespace kavrit
