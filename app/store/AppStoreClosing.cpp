// Closing surfaces: the pane the close command takes first, asking before work is lost, and
// the close itself. No session is ever stopped here.
#include "app/store/AppStore.h"

#include "app/base/StoredBool.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "core/history/SessionHistory.h"
#include "core/workspace/SurfaceList.h"

#include <QTimer>

#include <algorithm>

namespace kavrit {

void AppStore::dropSurfaceState(const QUuid &surfaceID)
{
    if (m_services.chatSurfaceStates)
        m_services.chatSurfaceStates->setState(surfaceID, std::nullopt);
    if (m_services.webStore)
        m_services.webStore->retire(surfaceID);
}

std::optional<QUuid> AppStore::closablePane(const QUuid &projectID) const
{
    const auto focused = focusedLeaf(projectID);
    if (!focused)
        return std::nullopt;
    const PaneNode tree = activeTree(projectID);
    if (tree.leafIDs().size() >= 2)
        return focused;
    // A single pane closes only when it shows an embedded surface; a plain pane is the tab.
    const auto content = tree.contentID(*focused);
    if (!content || !embeddedSurfaceIDs(projectID).contains(*content))
        return std::nullopt;
    const SurfaceMeta *meta = findSurface(*content, projectID);
    if (!meta || !SurfaceKinds::isPaneEmbeddable(meta->kind))
        return std::nullopt;
    return focused;
}

QSet<QUuid> AppStore::liveSessionsShown(const SurfaceMeta &surface, const QUuid &projectID) const
{
    QSet<QUuid> ids;
    if (SessionController *s = chatSession(surface); s && s->isLive())
        ids.insert(s->id());
    const auto tree = m_workspace.surfaceTrees.constFind(surface.id);
    if (tree == m_workspace.surfaceTrees.constEnd())
        return ids;
    for (const QUuid &content : tree->contentIDs()) {
        if (SessionController *s = session(content); s && s->isLive())
            ids.insert(s->id());
        else if (const auto embedded = embeddedSurface(content, projectID); embedded && embedded->id != surface.id)
            ids.unite(liveSessionsShown(*embedded, projectID));
    }
    return ids;
}

std::vector<AppStore::LiveRun> AppStore::liveRuns(const QUuid &projectID) const
{
    std::vector<LiveRun> live;
    RevozevService *revozev = m_services.revozev;
    if (!revozev)
        return live;
    const auto &runs = revozev->runs();
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(projectID)) {
        if (meta.kind != SurfaceKind::revozev)
            continue;
        const auto run = runs.constFind(meta.id);
        if (run != runs.constEnd()) {
            if (runAsksBeforeClose(meta.id))
                live.push_back({meta, run->phase, run->request, revozev->canRevive(meta.id), *run});
        } else if (revozev->isBusy(meta.id, RevozevService::Operation::plan)) {
            // Planning still checking the folder has no run yet, but its planner is coming.
            live.push_back({meta, RevozevRunPhase::planning, QString(), false, std::nullopt});
        }
    }
    return live;
}

bool AppStore::runAsksBeforeClose(const QUuid &surfaceID) const
{
    RevozevService *revozev = m_services.revozev;
    const auto run = revozev ? revozev->run(surfaceID) : std::nullopt;
    // A stopped or failed run whose Resume would bring it back is gone for good with its tab.
    return run && (RevozevRunPhases::asksBeforeClose(run->phase) || revozev->canRevive(surfaceID));
}

QString AppStore::liveRunTitle(const LiveRun &run) const
{
    const QString request = SessionHistory::condense(run.request, 60);
    return request.isEmpty() ? tabTitle(run.surface) : request;
}

void AppStore::requestCloseSurface(const QUuid &surfaceID, const Project &project)
{
    const SurfaceMeta *found = findSurface(surfaceID, project.id);
    if (!found) {
        closeSurface(surfaceID, project);
        return;
    }
    const SurfaceMeta meta = *found;
    bool ask = meta.kind == SurfaceKind::revozev && runAsksBeforeClose(meta.id);
    // The sessions keep running after the close; the setting's promise is only that the user
    // is asked before they leave the screen. An orchestrator tab's agents end with its run,
    // which asks by its own rule above.
    if (!ask && meta.kind != SurfaceKind::revozev && confirmsSessionClose())
        ask = !liveSessionsShown(meta, project.id).isEmpty();
    if (!ask && !meta.worktreePath) {
        closeSurface(surfaceID, project);
        return;
    }
    // The sheet names the tab as its tab does: a chat's payload is its session's id, never a
    // title, and a default title is shown in the user's language.
    setSurfacePendingClose(
        SurfaceCloseRequest{meta.id, project.id, tabTitle(meta), meta.kind, meta.worktreePath, meta.worktreeBranch});
}

void AppStore::closeSurface(const QUuid &surfaceID, const Project &project)
{
    if (const auto embedded = embeddedSurface(surfaceID, project.id)) {
        closeEmbeddedSurface(*embedded, project);
        return;
    }
    const SurfaceMeta *found = findSurface(surfaceID, project.id);
    const std::optional<SurfaceMeta> closed = found ? std::optional<SurfaceMeta>(*found) : std::nullopt;

    if (closed && closed->kind == SurfaceKind::revozev && m_services.revozev) {
        // The run ends with its tab, on a later turn; the close does not wait for it.
        const Project owner = project;
        RevozevService *revozev = m_services.revozev;
        QTimer::singleShot(0, revozev, [revozev, owner, surfaceID] { revozev->remove(owner, surfaceID); });
    }

    // The chat, browser and plan surfaces shown in the closed surface's panes go with it.
    QSet<QUuid> carried;
    const std::vector<QUuid> contents = treeOrFresh(surfaceID).contentIDs();
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(project.id)) {
        if (SurfaceKinds::isPaneEmbeddable(meta.kind)
            && std::find(contents.begin(), contents.end(), meta.id) != contents.end())
            carried.insert(meta.id);
    }

    const auto activeEntry = m_workspace.activeSurfaceID.constFind(project.id);
    const std::optional<QUuid> active =
        activeEntry != m_workspace.activeSurfaceID.constEnd() ? std::optional<QUuid>(*activeEntry) : std::nullopt;
    const SurfaceSelection next = SurfaceList::closing(surfaceID, tabSurfaces(project.id), active);

    const auto list = m_workspace.surfaceMetas.find(project.id);
    if (list != m_workspace.surfaceMetas.end()) {
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](const SurfaceMeta &m) { return m.id == surfaceID || carried.contains(m.id); }),
                    list->end());
    }
    if (next.active)
        m_workspace.activeSurfaceID.insert(project.id, *next.active);
    else
        m_workspace.activeSurfaceID.remove(project.id);

    m_workspace.surfaceTrees.remove(surfaceID);
    m_workspace.focusedPanes.remove(surfaceID);
    dropSurfaceState(surfaceID);
    for (const QUuid &id : std::as_const(carried)) {
        m_workspace.surfaceTrees.remove(id);
        dropSurfaceState(id);
    }
    Q_EMIT surfacesChanged();
}

void AppStore::closeEmbeddedSurface(const SurfaceMeta &surface, const Project &project)
{
    const auto list = m_workspace.surfaceMetas.find(project.id);
    if (list != m_workspace.surfaceMetas.end()) {
        // Its pane stays, empty, in every terminal surface that showed it.
        for (const SurfaceMeta &meta : std::as_const(*list)) {
            if (meta.kind == SurfaceKind::terminal)
                m_workspace.surfaceTrees.insert(meta.id, treeOrFresh(meta.id).clearing(surface.id));
        }
        list->erase(std::remove_if(list->begin(), list->end(), [&](const SurfaceMeta &m) { return m.id == surface.id; }),
                    list->end());
    }
    m_workspace.surfaceTrees.remove(surface.id);
    m_workspace.focusedPanes.remove(surface.id);
    dropSurfaceState(surface.id);
    Q_EMIT surfacesChanged();
}

} // namespace kavrit
