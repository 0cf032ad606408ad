#pragma once

#include "core/shell/SessionModels.h"

#include <QUuid>

#include <optional>

namespace kavrit {

// What opens the new-workspace sheet: a fresh id per request, the agent it preselects (none
// lets the sheet choose) and whether the workspace starts in its own git worktree.
struct NewWorkspaceRequest {
    QUuid id;
    std::optional<SessionKind> agent;
    bool isolated = false;

    bool operator==(const NewWorkspaceRequest &) const = default;
};

} // namespace kavrit
