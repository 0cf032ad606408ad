#pragma once

#include "core/workspace/SurfaceMeta.h"
#include "core/workspace/WorkspaceState.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Edits of the project list in a workspace value. Each returns whether it changed anything;
// an edit that changes nothing leaves the value exactly as it was.
namespace kavrit::ProjectEdits {

// The name trimmed; blank or unchanged names and unknown projects change nothing.
bool rename(WorkspaceState &state, const QUuid &projectID, const QString &name);

// A palette colour, which also drops a custom colour.
bool setColor(WorkspaceState &state, const QUuid &projectID, qint64 index);

// A custom colour (or none); written even when equal. False only for an unknown project.
bool setCustomColor(WorkspaceState &state, const QUuid &projectID, const std::optional<QString> &hex);

void toggleCollapsed(WorkspaceState &state, const QUuid &projectID);
// False without projects.
bool allCollapsed(const WorkspaceState &state);
void setAllCollapsed(WorkspaceState &state, bool collapsed);

// The dragged project lands just after a target below it, just before one above it.
bool move(WorkspaceState &state, const QUuid &dragged, const QUuid &onto);

// Takes the project out with its surfaces, trees, focus and active surface; selection and
// collapse are left alone. Returns the surfaces it held, in list order.
std::vector<SurfaceMeta> remove(WorkspaceState &state, const QUuid &projectID);

} // namespace kavrit::ProjectEdits
