#pragma once

#include "core/transcripts/ToolTrace.h"

#include <QString>
#include <QStringList>

#include <optional>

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

} // namespace kavrit::SubagentTrace
