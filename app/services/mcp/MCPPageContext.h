#pragma once

#include "core/shell/SessionModels.h"
#include "core/workspace/SurfaceMeta.h"

#include <QList>

#include <vector>

namespace kavrit {

// What the MCP servers page asks of the application besides the manager: the projects in
// sidebar order, their surfaces (for worktree folders).
class MCPPageContext {
public:
    virtual ~MCPPageContext() = default;
    virtual QList<Project> projects() const = 0;
    virtual std::vector<SurfaceMeta> surfaces(const QUuid &projectID) const = 0;
};

} // namespace kavrit
