// Selection, stepping between panes and tabs, and the window's commands.
#include "app/store/AppStore.h"

#include "app/services/sessions/SessionController.h"
#include "core/base/WorkspaceJson.h"
#include "core/workspace/PaneNavigation.h"
#include "core/workspace/SurfaceList.h"

#include <algorithm>

namespace kavrit {

void AppStore::select(SessionController *session)
{
    if (!session)
        return;
    m_selectedSessionID = session->id();
    Q_EMIT selectionChanged();
    hideOverlays();
    if (const auto owner = project(session)) {
        m_workspace.selectedProjectID = owner->id;
        Q_EMIT selectionChanged();
        if (m_workspace.collapsedProjects.remove(owner->id))
            Q_EMIT collapsedProjectsChanged();
        if (session->isChat())
            showChat(*session, *owner);
        else if (m_workerSessions.contains(session->id()))
            showSessionInTab(session, *owner, session->displayTitle());
        else
            ensureSessionShown(session, owner->id, false);
    }
    session->clearAttention();
}

void AppStore::showChat(const SessionController &session, const Project &project)
{
    // A pane shows a chat through a chat surface, never by the session's id.
    const QString id = WorkspaceJson::uuidText(session.id());
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(project.id)) {
        if (meta.kind == SurfaceKind::chat && meta.payload == id) {
            activateSurface(meta.id, project);
            return;
        }
    }
    // Its chat was closed while it ran: a chat pane shows it again.
    showSurfaceInPane(SurfaceKind::chat, session.displayTitle(), id, project.id);
}

void AppStore::toggleTerminalSearch()
{
    if (!m_selectedSessionID)
        return;
    setSearchingSessionID(m_searchingSessionID == m_selectedSessionID ? std::nullopt : m_selectedSessionID);
}

void AppStore::focusNeighbourPane(int offset)
{
    const auto selected = selectedProject();
    if (!selected)
        return;
    const std::vector<QUuid> leaves = activeTree(selected->id).leafIDs();
    if (leaves.empty())
        return;
    const auto focused = focusedLeaf(selected->id);
    if (!focused)
        return;
    const auto at = std::find(leaves.begin(), leaves.end(), *focused);
    if (at == leaves.end())
        return;
    const int count = static_cast<int>(leaves.size());
    const int index = PaneNavigation::neighbourIndex(static_cast<int>(at - leaves.begin()), count, offset);
    focusPane(leaves[static_cast<std::size_t>(index)], selected->id);
}

void AppStore::selectNeighbourTab(int offset)
{
    const auto selected = selectedProject();
    if (!selected)
        return;
    const auto active = activeSurface(selected->id);
    if (!active)
        return;
    if (const auto next = SurfaceList::neighbour(active->id, tabSurfaces(selected->id), offset))
        activateSurface(*next, *selected);
}

void AppStore::selectTab(int number)
{
    const auto selected = selectedProject();
    if (!selected)
        return;
    if (const auto id = SurfaceList::at(number, tabSurfaces(selected->id)))
        activateSurface(*id, *selected);
}

void AppStore::closeCurrent()
{
    if (isOverlayShown()) {
        hideOverlays();
        return;
    }
    const auto selected = selectedProject();
    if (!selected)
        return;
    if (const auto leaf = closablePane(selected->id)) {
        removeLeaf(*leaf, *selected);
        return;
    }
    // The last tab is never closed by this command: the project is left for the start page,
    // its tab and sessions kept as they are.
    if (tabSurfaces(selected->id).size() >= 2) {
        if (const auto active = activeSurface(selected->id))
            requestCloseSurface(active->id, *selected);
        return;
    }
    setSelectedProjectID(std::nullopt);
}

void AppStore::requestNewWorkspace(const std::optional<Project> &project, const std::optional<SessionKind> &agent,
                                   bool isolated)
{
    if (project && m_workspace.selectedProjectID != project->id) {
        m_workspace.selectedProjectID = project->id;
        Q_EMIT selectionChanged();
    }
    if (!selectedProject())
        return;
    hideOverlays();
    setWorkspaceRequest(NewWorkspaceRequest{QUuid::createUuid(), agent, isolated});
}

void AppStore::newWorkspaceTab(const Project &project)
{
    openWorkspaceSurface(project.id, std::nullopt, std::nullopt);
    setPendingPane(std::nullopt);
    hideOverlays();
}

void AppStore::newTerminalSurface(const Project &project)
{
    const auto active = activeSurface(project.id);
    const auto worktree = activeWorktree(project.id);
    if (worktree && active->kind == SurfaceKind::terminal) {
        // A worktree's workspace tab takes the terminal in a pane of its own, so whatever
        // works on the worktree stays in its tab and goes with it.
        PaneNode tree = treeOrFresh(active->id);
        const QUuid leaf = embeddingLeaf(tree, active->id);
        m_workspace.surfaceTrees.insert(active->id, tree);
        m_workspace.focusedPanes.insert(active->id, leaf);
        Q_EMIT surfacesChanged();
        setPendingPane(PendingPane{project.id, leaf});
    } else {
        // From another tab on a worktree (its chat) the new tab works in that worktree too,
        // under the same name.
        const std::optional<QString> title = worktree ? std::optional<QString>(active->title) : std::nullopt;
        // The session the launcher starts next lands in the new tab's empty pane.
        if (const auto leaf = openWorkspaceSurface(project.id, title, worktree))
            setPendingPane(PendingPane{project.id, *leaf});
    }
    hideOverlays();
    setShowLauncher(true);
}

bool AppStore::isRevozevActive() const
{
    const auto selected = selectedProject();
    if (!selected)
        return false;
    const auto active = activeSurface(selected->id);
    return active && active->kind == SurfaceKind::revozev;
}

} // namespace kavrit
