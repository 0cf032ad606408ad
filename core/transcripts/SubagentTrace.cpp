/*
 * Turns a sub-agent's transcript and its metadata into an AgentRun and merges the steps of such
 * runs with tool events already known. The file name gives the id, meta reads the description, and
 * run combines that with the steps ToolTrace reads from the lines and the note lastNote finds.
 */
#include "core/transcripts/SubagentTrace.h"

#include "core/transcripts/TranscriptText.h"

namespace kavrit::SubagentTrace {
namespace T = TranscriptText;

std::optional<QString> agentID(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String("agent-")))
        return std::nullopt;
    // The numbers are the lengths of the prefix and the suffixes: "agent-a1.meta.json" loses 6
    // characters in front and 10 behind, leaving "a1".
    QString rest = fileName.mid(6);
    if (rest.endsWith(QLatin1String(".meta.json")))
        rest.chop(10);
    if (rest.endsWith(QLatin1String(".jsonl")))
        rest.chop(6);
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

std::optional<Meta> meta(const QString &json, const QString &id)
{
    const auto object = T::parseObject(json);
    if (!object)
        return std::nullopt;
    Meta m;
    m.agentID = id;
    if (const auto t = T::string(*object, QLatin1String("agentType"))) {
        const QString c = clipOneLine(*t, 96);
        // Text that clips to nothing leaves the field unset, so a present value is not empty.
        if (!c.isEmpty())
            m.agentType = c;
    }
    if (const auto d = T::string(*object, QLatin1String("description"))) {
        const QString c = clipOneLine(*d, 300);
        if (!c.isEmpty())
            m.description = c;
    }
    m.toolUseID = T::string(*object, QLatin1String("toolUseId"));
    m.parentAgentID = T::string(*object, QLatin1String("parentAgentId"));
    // A missing depth counts as 1, which run turns into depth 0.
    m.spawnDepth = static_cast<int>(T::integer(*object, QLatin1String("spawnDepth")).value_or(1));
    return m;
}

// Walks backwards to the latest non-empty text an assistant message holds, taking the blocks
// within a message from the last one too.
std::optional<QString> lastNote(const QStringList &lines)
{
    int examined = 0;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString &line = lines.at(i);
        if (!line.startsWith(u'{'))
            continue;
        // Bounds the work on long transcripts: at most 300 lines starting with "{" are looked at,
        // whether or not they match.
        if (++examined > 300)
            break;
        // Tests on the head of the line avoid parsing most records, and lines over the size limit
        // are skipped.
        const QStringView head = T::head(line);
        if (!head.contains(QLatin1String("\"type\":\"assistant\"")) || !head.contains(QLatin1String("\"text\""))
            || T::utf8Length(line) > T::maxParsedLineBytes)
            continue;
        const auto record = T::parseObject(line);
        if (!record)
            continue;
        const auto message = T::object(*record, QLatin1String("message"));
        const auto content = message ? T::objectArray(message->value(QLatin1String("content"))) : std::nullopt;
        if (!content)
            continue;
        for (qsizetype b = content->size() - 1; b >= 0; --b) {
            const QJsonObject block = content->at(b).toObject();
            if (block.value(QLatin1String("type")).toString() != QLatin1String("text"))
                continue;
            const QString note = clipOneLine(block.value(QLatin1String("text")).toString(), noteLimit);
            if (!note.isEmpty())
                return note;
        }
    }
    return std::nullopt;
}

AgentRun run(const Meta &m, const QStringList &lines)
{
    AgentRun r;
    // Without the id of the call that started it, the run gets a key made from its agent id, such
    // as "agent:a1".
    r.taskID = m.toolUseID ? *m.toolUseID : QStringLiteral("agent:") + m.agentID;
    r.subagentType = m.agentType;
    r.description = m.description;
    // One index serves all lines, so a result finds the call that an earlier line put into
    // r.steps.
    ToolTrace::Index index;
    for (const QString &line : lines)
        if (line.startsWith(u'{'))
            ToolTrace::readClaudeLine(line, r.steps, index);
    r.note = lastNote(lines);
    r.agentID = m.agentID;
    r.parentAgentID = m.parentAgentID;
    r.depth = std::max(0, m.spawnDepth - 1);
    return r;
}

std::vector<ToolEvent> extraSteps(const std::vector<AgentRun> &runs, const std::vector<ToolEvent> &known)
{
    QSet<QString> seen;
    for (const ToolEvent &event : known)
        seen.insert(event.id);
    std::vector<ToolEvent> extra;
    for (const AgentRun &run : runs) {
        // Copies each step, so marking it as side-chain leaves the run's own list untouched.
        for (ToolEvent step : run.steps) {
            if (seen.contains(step.id))
                continue;
            // Recording the id here also drops a call that a later run repeats.
            seen.insert(step.id);
            step.isSidechain = true;
            extra.push_back(std::move(step));
        }
    }
    return extra;
}

QSet<QString> taskIDs(const std::vector<ToolEvent> &events)
{
    QSet<QString> ids;
    for (const ToolEvent &event : events)
        if (event.category == ToolCategory::task)
            ids.insert(event.id);
    return ids;
}

} // namespace kavrit::SubagentTrace
