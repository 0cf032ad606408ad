/*
 * Looks up and edits the tabs, pane trees and focus of each project. Tab lists and the active id
 * are keyed by project, trees and focused panes by surface, so adding or dropping a tab has to
 * touch several maps together. Lookups of the active tree, the terminal and the focused leaf all
 * start from activeSurface and its fallback. A surface shown inside a host's tree stays in the
 * stored list but is left out of tabs(). Edits that return a bool give false when they changed
 * nothing.
 */
#include "core/workspace/WorkspaceState.h"

#include "core/workspace/SurfaceList.h"

#include <algorithm>

namespace kavrit {
namespace {

// Only trees of these kinds are searched for embedded surfaces; what another kind's tree refers to
// does not hide a tab.
bool isHost(SurfaceKind kind)
{
    return kind == SurfaceKind::terminal || kind == SurfaceKind::revozev;
}

// Narrower than QString::trimmed: line breaks and other whitespace stay. For blank text start
// reaches end and the result is empty.
QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::optional<Project> WorkspaceState::project(const QUuid &projectID) const
{
    for (const Project &p : projects)
        if (p.id == projectID)
            return p;
    return std::nullopt;
}

// The pointer leads into the stored list, so it must not be kept across an edit that adds, removes
// or moves tabs.
const SurfaceMeta *WorkspaceState::surface(const QUuid &surfaceID, const QUuid &projectID) const
{
    const auto it = surfaceMetas.constFind(projectID);
    if (it == surfaceMetas.constEnd())
        return nullptr;
    const auto found = std::find_if(it->begin(), it->end(), [&](const SurfaceMeta &m) { return m.id == surfaceID; });
    return found != it->end() ? &*found : nullptr;
}

// The non-const find detaches a map shared with a copy of this state, so writing through the
// pointer leaves that copy alone.
SurfaceMeta *WorkspaceState::surface(const QUuid &surfaceID, const QUuid &projectID)
{
    const auto it = surfaceMetas.find(projectID);
    if (it == surfaceMetas.end())
        return nullptr;
    const auto found = std::find_if(it->begin(), it->end(), [&](const SurfaceMeta &m) { return m.id == surfaceID; });
    return found != it->end() ? &*found : nullptr;
}

// A surface without a stored tree yields a default PaneNode, so the result does not tell whether
// one was stored.
PaneNode WorkspaceState::tree(const QUuid &surfaceID) const
{
    const auto it = surfaceTrees.constFind(surfaceID);
    return it != surfaceTrees.constEnd() ? *it : PaneNode();
}

QSet<QUuid> WorkspaceState::embeddedIDs(const QUuid &projectID) const
{
    QSet<QUuid> ids;
    const auto it = surfaceMetas.constFind(projectID);
    if (it == surfaceMetas.constEnd())
        return ids;
    for (const SurfaceMeta &meta : *it) {
        if (!isHost(meta.kind))
            continue;
        // A surface shown in several panes counts once, thanks to the set.
        for (const QUuid &content : tree(meta.id).contentIDs())
            ids.insert(content);
    }
    return ids;
}

std::vector<SurfaceMeta> WorkspaceState::tabs(const QUuid &projectID) const
{
    // Filters a copy; the stored list keeps the embedded surfaces, which embeddedSurface looks up
    // there.
    std::vector<SurfaceMeta> out = surfaceMetas.value(projectID);
    const QSet<QUuid> embedded = embeddedIDs(projectID);
    out.erase(std::remove_if(out.begin(), out.end(), [&](const SurfaceMeta &m) { return embedded.contains(m.id); }),
              out.end());
    return out;
}

// The surface must be in the project's list, be of an embeddable kind and be shown in a host's
// tree. A chat in a tab of its own therefore gives none.
std::optional<SurfaceMeta> WorkspaceState::embeddedSurface(const QUuid &surfaceID, const QUuid &projectID) const
{
    const SurfaceMeta *meta = surface(surfaceID, projectID);
    if (!meta || !SurfaceKinds::isPaneEmbeddable(meta->kind) || !embeddedIDs(projectID).contains(surfaceID))
        return std::nullopt;
    return *meta;
}

std::optional<SurfaceMeta> WorkspaceState::activeSurface(const QUuid &projectID) const
{
    const auto list = surfaceMetas.constFind(projectID);
    if (list == surfaceMetas.constEnd() || list->empty())
        return std::nullopt;
    // A missing or outdated active id falls through to the first surface, so a project with
    // surfaces always has an active one.
    const auto active = activeSurfaceID.constFind(projectID);
    if (active != activeSurfaceID.constEnd()) {
        if (const SurfaceMeta *meta = surface(*active, projectID))
            return *meta;
    }
    return list->front();
}

PaneNode WorkspaceState::activeTree(const QUuid &projectID) const
{
    const auto active = activeSurface(projectID);
    return active ? tree(active->id) : PaneNode();
}

std::optional<SurfaceMeta> WorkspaceState::terminalSurface(const QUuid &projectID) const
{
    const auto active = activeSurface(projectID);
    if (active && active->kind == SurfaceKind::terminal)
        return active;
    // A workspace tab of the checkout the active tab works in comes before any other.
    const std::optional<QString> checkout = active ? active->worktreePath : std::nullopt;
    // Keeps the first terminal as a last resort while looking for one of the same checkout. With
    // an active chat in "/w" and terminals without a path and in "/w", the second is returned. Two
    // absent paths are equal, so a tab outside any worktree finds a terminal outside one.
    std::optional<SurfaceMeta> first;
    for (const SurfaceMeta &meta : surfaceMetas.value(projectID)) {
        if (meta.kind != SurfaceKind::terminal)
            continue;
        if (meta.worktreePath == checkout)
            return meta;
        if (!first)
            first = meta;
    }
    return first;
}

PaneNode WorkspaceState::terminalTree(const QUuid &projectID) const
{
    const auto terminal = terminalSurface(projectID);
    return terminal ? tree(terminal->id) : PaneNode();
}

std::optional<QUuid> WorkspaceState::focusedLeaf(const QUuid &projectID) const
{
    const PaneNode active = activeTree(projectID);
    const std::vector<QUuid> leaves = active.leafIDs();
    if (const auto surface = activeSurface(projectID)) {
        const auto focus = focusedPanes.constFind(surface->id);
        // The stored focus counts only while it is a leaf of the current tree; otherwise the first
        // leaf stands in.
        if (focus != focusedPanes.constEnd() && std::find(leaves.begin(), leaves.end(), *focus) != leaves.end())
            return *focus;
    }
    if (leaves.empty())
        return std::nullopt;
    return leaves.front();
}

bool WorkspaceState::setActiveTree(const PaneNode &tree, const QUuid &projectID)
{
    const auto active = activeSurface(projectID);
    if (!active)
        return false;
    // focusedPanes is left alone: if the new tree lacks the focused leaf, focusedLeaf falls back
    // by itself.
    surfaceTrees.insert(active->id, tree);
    return true;
}

bool WorkspaceState::setFocusedLeaf(const std::optional<QUuid> &leaf, const QUuid &projectID)
{
    const auto active = activeSurface(projectID);
    if (!active)
        return false;
    // The leaf is stored unchecked, as focusedLeaf tests it on reading. Removing the entry makes
    // the first leaf the focus.
    if (leaf)
        focusedPanes.insert(active->id, *leaf);
    else
        focusedPanes.remove(active->id);
    return true;
}

bool WorkspaceState::renameSurface(const QUuid &surfaceID, const QString &text, const QUuid &projectID)
{
    const QString title = trimmedSpacesAndTabs(text);
    SurfaceMeta *meta = surface(surfaceID, projectID);
    if (title.isEmpty() || !meta)
        return false;
    meta->title = title;
    // A name given by hand is kept: without isPreview the next preview no longer replaces the tab,
    // and without isAutoTitle setAutoTitle refuses to change it.
    meta->isPreview = false;
    meta->isAutoTitle = false;
    return true;
}

bool WorkspaceState::setAutoTitle(const QUuid &surfaceID, const QString &title, const QUuid &projectID)
{
    const QString trimmed = title.trimmed();
    SurfaceMeta *meta = surface(surfaceID, projectID);
    // An empty title is accepted here, unlike in renameSurface; the tab strip then derives one.
    if (!meta || !meta->isAutoTitle || meta->title == trimmed)
        return false;
    meta->title = trimmed;
    return true;
}

bool WorkspaceState::setPayload(const std::optional<QString> &payload, const QUuid &surfaceID,
                                const QUuid &projectID)
{
    SurfaceMeta *meta = surface(surfaceID, projectID);
    // An absent payload and an empty one differ, so going from one to the other counts as a
    // change.
    if (!meta || meta->payload == payload)
        return false;
    meta->payload = payload;
    return true;
}

bool WorkspaceState::moveSurface(const QUuid &surfaceID, const QUuid &beforeID, const QUuid &projectID)
{
    const auto it = surfaceMetas.find(projectID);
    if (it == surfaceMetas.end())
        return false;
    std::vector<SurfaceMeta> moved = SurfaceList::moving(surfaceID, beforeID, *it);
    // A move can succeed and still alter nothing, such as dropping A just before B in A, B; that
    // is reported as no change.
    if (moved == *it)
        return false;
    *it = std::move(moved);
    return true;
}

// Takes the list before and after an edit and removes the trees and focus of surfaces that are
// gone. Only ids are compared, so a tab with changed fields keeps its tree. The active id is not
// updated here.
void WorkspaceState::forgetDropped(const std::vector<SurfaceMeta> &before, const std::vector<SurfaceMeta> &after)
{
    for (const SurfaceMeta &gone : before) {
        const bool kept = std::any_of(after.begin(), after.end(), [&](const SurfaceMeta &m) { return m.id == gone.id; });
        if (!kept) {
            surfaceTrees.remove(gone.id);
            focusedPanes.remove(gone.id);
        }
    }
}

void WorkspaceState::appendSurface(const QUuid &projectID, const SurfaceMeta &meta)
{
    surfaceMetas[projectID].push_back(meta);
    // Replaces any tree already stored under this id. The active tab stays as it was.
    surfaceTrees.insert(meta.id, PaneNode());
}

bool WorkspaceState::addTerminalSurface(const QUuid &projectID, const SurfaceMeta &fresh)
{
    if (terminalSurface(projectID))
        return false;
    // Has to be asked before the insert: afterwards the new tab would itself count as active
    // through the fallback, and its id would not be recorded.
    const bool hadActive = activeSurface(projectID).has_value();
    std::vector<SurfaceMeta> &list = surfaceMetas[projectID];
    list.insert(list.begin(), fresh);
    surfaceTrees.insert(fresh.id, PaneNode());
    if (!hadActive)
        activeSurfaceID.insert(projectID, fresh.id);
    return true;
}

SurfaceMeta WorkspaceState::ensureTerminalSurface(const QUuid &projectID, const SurfaceMeta &fresh, bool *changed)
{
    const auto active = activeSurface(projectID);
    const auto terminal = terminalSurface(projectID);
    // terminalSurface may return a terminal of another checkout as a last resort, hence the path
    // comparison. If no active id is recorded, value() gives a null id, so recording the terminal
    // counts as a change even where the fallback already chose it.
    if (terminal && (!active || terminal->worktreePath == active->worktreePath)) {
        *changed = activeSurfaceID.value(projectID) != terminal->id;
        activeSurfaceID.insert(projectID, terminal->id);
        return *terminal;
    }
    // The active tab works in a checkout without a workspace tab of its own: what a pane
    // shows from it works there too, in a new workspace tab after the others.
    SurfaceMeta made = fresh;
    if (active) {
        made.worktreePath = active->worktreePath;
        made.worktreeBranch = active->worktreeBranch;
    }
    std::vector<SurfaceMeta> &list = surfaceMetas[projectID];
    // The project's first terminal goes to the front, a further one to the end.
    list.insert(terminal ? list.end() : list.begin(), made);
    surfaceTrees.insert(made.id, PaneNode());
    activeSurfaceID.insert(projectID, made.id);
    *changed = true;
    return made;
}

bool WorkspaceState::clearWorktree(const QString &path)
{
    bool changed = false;
    for (auto it = surfaceMetas.begin(); it != surfaceMetas.end(); ++it) {
        // Runs over every project. The tabs stay; path and branch are cleared together, so no
        // branch is left without its worktree.
        for (SurfaceMeta &meta : *it) {
            // Exact text: a trailing slash or a longer path is another worktree.
            if (meta.worktreePath && *meta.worktreePath == path) {
                meta.worktreePath.reset();
                meta.worktreeBranch.reset();
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace kavrit
