#pragma once

#include "core/transcripts/ToolTrace.h"

#include <QString>

#include <vector>

namespace kavrit::SubagentFiles {

// The bytes read from the end of each sub-agent transcript.
inline constexpr qint64 tailBytes = 2000000;

// "<transcript path without .jsonl>/subagents".
QString folder(const QString &transcriptPath);

// The runs of the sub-agents that write transcripts of their own beside a Claude session's:
// one per "agent-<id>.jsonl" of the folder, with its "agent-<id>.meta.json" when readable, in
// file-name order. None when the folder cannot be listed. Reads files: call it off the GUI thread.
std::vector<AgentRun> runs(const QString &transcriptPath);

// The calls of those runs that the main transcript does not hold, as side-chain events.
std::vector<ToolEvent> extraSteps(const std::vector<AgentRun> &runs, const std::vector<ToolEvent> &known);

} // namespace kavrit::SubagentFiles
