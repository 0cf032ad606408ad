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

// What the tools manager knows after a probe that found the CLIs `ids` installed and
// signed in, and every other CLI missing.
inline AgentToolStates readyTools(const QStringList &ids)
{
    AgentToolStates tools;
    tools.npmAvailable = true;
    for (const AgentTool &tool : agentTools()) {
        if (!ids.contains(tool.id)) {
            tools.states.insert(tool.id, ToolState::missing());
            continue;
        }
        tools.states.insert(tool.id, ToolState::installed(QStringLiteral("1.0.0")));
        tools.authStates.insert(tool.id, AuthState::connected);
        tools.binaryPaths.insert(tool.id, QStringLiteral("/usr/bin/") + tool.binary);
    }
    return tools;
}

} // namespace kavrit::test
