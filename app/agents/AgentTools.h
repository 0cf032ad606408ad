#pragma once

#include "core/shell/SessionModels.h"

#include <QHash>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// Sign-in state of an agent CLI.
enum class AuthState { checking, connected, notConnected };

// One row of the fixed agent CLI table, in order claude, codex, gemini.
struct AgentTool {
    QString id;
    QString name;
    QString binary;
    QString installCommand;
    std::optional<SessionKind> sessionKind;
    std::optional<QString> loginCommand;
    bool operator==(const AgentTool &) const = default;
};
const std::vector<AgentTool> &agentTools();

// What the machine has: each CLI's executable and sign-in state.
struct AgentToolStates {
    QMap<QString, QString> binaryPaths;    // tool id -> executable
    QHash<QString, AuthState> authStates;  // tool id -> sign-in state (installed tools only)

    // True for a kind without a row; else whether the row's CLI was found.
    bool isInstalled(SessionKind kind) const;
    // True for a kind without a row; else whether the row's CLI is signed in.
    bool isConnected(SessionKind kind) const;
};

// Looks for the CLIs on the PATH of `environment` and reads their sign-in state from the
// credentials each keeps under `home` (or its API key variable).
AgentToolStates probeAgentTools(const QProcessEnvironment &environment, const QString &home);

} // namespace kavrit
