#include "core/workspace/WorkspaceState.h"

namespace kavrit {

std::optional<Project> WorkspaceState::project(const QUuid &projectID) const
{
    for (const Project &p : projects)
        if (p.id == projectID)
            return p;
    return std::nullopt;
}

} // namespace kavrit
