/*
 * Edits the project list of a workspace state in place, finding projects by id with a linear
 * search. The edits that return bool make their checks before the first write, so false means an
 * untouched state. Surfaces, trees and focused panes live in containers beside the list, so
 * removing a project has to clear them by id.
 */
#include "core/workspace/ProjectEdits.h"

#include <algorithm>

namespace kavrit::ProjectEdits {
namespace {

// The pointer goes into the list and holds only until projects are added, moved or removed.
Project *find(WorkspaceState &state, const QUuid &projectID)
{
    for (Project &p : state.projects)
        if (p.id == projectID)
            return &p;
    return nullptr;
}

qsizetype indexOf(const WorkspaceState &state, const QUuid &projectID)
{
    for (qsizetype i = 0; i < state.projects.size(); ++i)
        if (state.projects.at(i).id == projectID)
            return i;
    return -1;
}

} // namespace

bool rename(WorkspaceState &state, const QUuid &projectID, const QString &name)
{
    const QString trimmed = name.trimmed();
    Project *p = find(state, projectID);
    if (!p || trimmed.isEmpty() || trimmed == p->name)
        return false;
    p->name = trimmed;
    return true;
}

bool setColor(WorkspaceState &state, const QUuid &projectID, qint64 index)
{
    Project *p = find(state, projectID);
    // The same index still counts as a change while a custom colour is set, as that colour has to
    // go.
    if (!p || (p->colorIndex == index && !p->customColorHex))
        return false;
    p->colorIndex = index;
    p->customColorHex.reset();
    return true;
}

bool setCustomColor(WorkspaceState &state, const QUuid &projectID, const std::optional<QString> &hex)
{
    Project *p = find(state, projectID);
    if (!p)
        return false;
    p->customColorHex = hex;
    return true;
}

void toggleCollapsed(WorkspaceState &state, const QUuid &projectID)
{
    if (!state.collapsedProjects.remove(projectID))
        state.collapsedProjects.insert(projectID);
}

bool allCollapsed(const WorkspaceState &state)
{
    // all_of gives true on an empty range, hence the early answer.
    if (state.projects.isEmpty())
        return false;
    return std::all_of(state.projects.begin(), state.projects.end(),
                       [&](const Project &p) { return state.collapsedProjects.contains(p.id); });
}

void setAllCollapsed(WorkspaceState &state, bool collapsed)
{
    state.collapsedProjects.clear();
    if (collapsed)
        for (const Project &p : std::as_const(state.projects))
            state.collapsedProjects.insert(p.id);
}

bool move(WorkspaceState &state, const QUuid &dragged, const QUuid &onto)
{
    if (dragged == onto)
        return false;
    const qsizetype from = indexOf(state, dragged);
    const qsizetype to = indexOf(state, onto);
    if (from < 0 || to < 0)
        return false;
    // With A, B, C, D, moving A onto C gives B, C, A, D, and moving D onto B gives A, D, B, C.
    state.projects.move(from, to);
    return true;
}

std::vector<SurfaceMeta> remove(WorkspaceState &state, const QUuid &projectID)
{
    // Taken out first, since these ids are the keys of the trees and focused panes to clear.
    std::vector<SurfaceMeta> surfaces = state.surfaceMetas.take(projectID);
    for (const SurfaceMeta &meta : surfaces) {
        state.surfaceTrees.remove(meta.id);
        state.focusedPanes.remove(meta.id);
    }
    state.activeSurfaceID.remove(projectID);
    state.projects.removeIf([&](const Project &p) { return p.id == projectID; });
    return surfaces;
}

} // namespace kavrit::ProjectEdits
