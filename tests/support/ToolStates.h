#pragma once

#include "core/tools/AgentTools.h"

#include <QStringList>

#include <ostream>

namespace kavrit {

inline void PrintTo(const ToolState &state, std::ostream *out)
{
    static const char *const names[] = {"installed", "checking", "missing", "installing"};
    *out << names[int(state.value)];
    if (state.version)
        *out << "(" << state.version->toStdString() << ")";
}

inline void PrintTo(AuthState state, std::ostream *out)
{
    static const char *const names[] = {"checking", "connected", "notConnected"};
    *out << names[int(state)];
}

} // namespace kavrit

namespace kavrit::test {

// What the tools manager knows after a probe that found the CLIs `ids` installed (the pinned
// versions, as their --version prints them) and signed in, and every other CLI missing.
inline AgentToolStates readyTools(const QStringList &ids)
{
    static const QHash<QString, QString> pinned{{QStringLiteral("claude"), QStringLiteral("2.1.358 (Claude Code)")},
                                                {QStringLiteral("codex"), QStringLiteral("codex-cli 0.177.3")},
                                                {QStringLiteral("gemini"), QStringLiteral("0.72.0")}};
    AgentToolStates tools;
    tools.npmAvailable = true;
    for (const AgentTool &tool : agentTools()) {
        if (!ids.contains(tool.id)) {
            tools.states.insert(tool.id, ToolState::missing());
            continue;
        }
        tools.states.insert(tool.id, ToolState::installed(pinned.value(tool.id)));
        tools.authStates.insert(tool.id, AuthState::connected);
        tools.binaryPaths.insert(tool.id, QStringLiteral("/usr/bin/") + tool.binary);
    }
    return tools;
}

} // namespace kavrit::test
