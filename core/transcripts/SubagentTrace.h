#pragma once

#include "core/transcripts/ToolTrace.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A Claude sub-agent's own transcript "agent-<id>.jsonl" and its "agent-<id>.meta.json".
namespace kavrit::SubagentTrace {

inline constexpr int noteLimit = 400;

struct Meta {
    QString agentID;
    std::optional<QString> agentType;
    std::optional<QString> description;
    std::optional<QString> toolUseID;
    std::optional<QString> parentAgentID;
    int spawnDepth = 1;

    bool operator==(const Meta &) const = default;
};

std::optional<QString> agentID(const QString &fileName);
std::optional<Meta> meta(const QString &json, const QString &agentID);
AgentRun run(const Meta &meta, const QStringList &lines);
std::optional<QString> lastNote(const QStringList &lines);
// The calls of the runs that `known` does not hold, each once, as side-chain events.
std::vector<ToolEvent> extraSteps(const std::vector<AgentRun> &runs, const std::vector<ToolEvent> &known);
// The ids of the task calls among `events`: the calls that start sub-agents.
QSet<QString> taskIDs(const std::vector<ToolEvent> &events);

} // namespace kavrit::SubagentTrace
