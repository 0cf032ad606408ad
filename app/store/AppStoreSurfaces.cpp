// Surfaces that host panes or live inside them, and the worktree a surface works in.
#include "app/store/AppStore.h"

#include "app/base/FeatureUsage.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/base/L10n.h"
#include "app/services/sessions/SessionController.h"
#include "core/base/WorkspaceJson.h"

#include <QTimer>

namespace kavrit {

std::optional<QUuid> AppStore::openWorkspaceSurface(const QUuid &projectID, const std::optional<QString> &title,
                                                    const std::optional<Worktree> &worktree)
{
    // A missing title and one made only of spaces both end up empty here and get the default
    // label.
    const QString trimmed = title ? title->trimmed() : QString();
    SurfaceMeta meta = newSurfaceMeta(SurfaceKind::terminal, trimmed.isEmpty() ? L("shell.tab.workspace") : trimmed);
    if (worktree) {
        meta.worktreePath = worktree->first;
        meta.worktreeBranch = worktree->second;
    }
    // Built once and reused: the focused pane and the returned leaf must carry ids from the same
    // tree that is stored. A second fresh tree would have other ids.
    const PaneNode tree;
    m_workspace.surfaceMetas[projectID].push_back(meta);
    m_workspace.surfaceTrees.insert(meta.id, tree);
    m_workspace.focusedPanes.insert(meta.id, tree.id());
    m_workspace.activeSurfaceID.insert(projectID, meta.id);
    // Has to be worked out before the two assignments below overwrite what it compares. A selected
    // session counts as a change even within the same project, because the new tab drops that
    // selection.
    const bool selectionChanges = m_workspace.selectedProjectID != projectID || m_selectedSessionID.has_value();
    m_workspace.selectedProjectID = projectID;
    m_selectedSessionID.reset();
    Q_EMIT surfacesChanged();
    if (selectionChanges)
        Q_EMIT selectionChanged();
    return tree.firstEmptyLeafID();
}

// Reuses the first fitting surface that already has the session in a pane. Otherwise it opens a
// new terminal surface and puts the session in its empty leaf. A null session does nothing.
void AppStore::showSessionInTab(SessionController *session, const Project &project, const QString &title)
{
    if (!session)
        return;
    std::optional<QUuid> shown;
    for (const SurfaceMeta &meta : surfaces(project.id)) {
        if (!treeOrFresh(meta.id).leafID(session->id()))
            continue;
        // A run's board shows its workers' panes while its blocks run.
        const auto run = meta.kind == SurfaceKind::revozev && m_services.revozev ? m_services.revozev->run(meta.id)
                                                                                 : std::nullopt;
        const bool live = run && (run->phase == RevozevRunPhase::running || run->phase == RevozevRunPhase::merging);
        // Boards of a finished or unknown run are passed over even if their tree still holds the
        // session, so the search goes on and may end in a new tab.
        if (meta.kind == SurfaceKind::terminal || live) {
            shown = meta.id;
            break;
        }
    }
    if (shown) {
        activateSurface(*shown, project);
        // Dereferenced without a check because the loop picked this surface only after finding the
        // session's leaf in its tree. That relies on activateSurface leaving the leaf in place.
        m_workspace.focusedPanes.insert(*shown, *treeOrFresh(*shown).leafID(session->id()));
        Q_EMIT surfacesChanged();
    } else if (const auto leaf = openWorkspaceSurface(project.id, title, std::nullopt)) {
        // openWorkspaceSurface has just made the new surface the active one, so activeTree is the
        // tree that owns this leaf.
        setActiveTree(activeTree(project.id).assigningContent(session->id(), *leaf), project.id);
        setFocusedLeaf(*leaf, project.id);
    }
    // Must follow the branches above, as openWorkspaceSurface resets the selected session.
    m_selectedSessionID = session->id();
    hideOverlays();
    // The focus request below waits for the next event loop turn and captures the id, not the
    // pointer, so it never touches a session that has gone by then.
    Q_EMIT selectionChanged();
    // Once its pane hosts it.
    QTimer::singleShot(0, this, [this, id = session->id()] { Q_EMIT terminalFocusRequested(id); });
}

void AppStore::addTerminalSurface(const QUuid &projectID)
{
    if (m_workspace.addTerminalSurface(projectID, newSurfaceMeta(SurfaceKind::terminal, L("shell.tab.workspace"))))
        Q_EMIT surfacesChanged();
}

// Adds the surface to the project's list and places its id in a leaf of the host's tree. The host,
// not the new surface, becomes the active one. Returns the id of the embedded surface.
QUuid AppStore::showSurfaceInPane(SurfaceKind kind, const QString &title, const std::optional<QString> &payload,
                                  const QUuid &projectID)
{
    Q_ASSERT(SurfaceKinds::isPaneEmbeddable(kind));
    const SurfaceMeta host = ensureTerminalSurface(projectID);
    PaneNode tree = treeOrFresh(host.id);

    SurfaceMeta meta = newSurfaceMeta(kind, title);
    meta.payload = payload;
    // The host's worktree is copied so the embedded surface is tied to the same folder;
    // closeWorktreeSurfaces matches on this path.
    meta.worktreePath = host.worktreePath;
    meta.worktreeBranch = host.worktreeBranch;
    m_workspace.appendSurface(projectID, meta);

    const QUuid leaf = embeddingLeaf(tree, host.id);
    m_workspace.surfaceTrees.insert(host.id, tree.assigningContent(meta.id, leaf));
    m_workspace.focusedPanes.insert(host.id, leaf);
    m_workspace.activeSurfaceID.insert(projectID, host.id);
    // Compared before the assignment below. Only a change of project is announced, and the
    // selected session is left as it is.
    const bool projectChanges = m_workspace.selectedProjectID != projectID;
    m_workspace.selectedProjectID = projectID;
    Q_EMIT surfacesChanged();
    if (projectChanges)
        Q_EMIT selectionChanged();
    hideOverlays();
    return meta.id;
}

SessionController *AppStore::openChatInPane(SessionKind kind, const std::optional<AgentSpec> &preset,
                                            const QString &title, const std::optional<Worktree> &worktree,
                                            const Project &project)
{
    // spawnSession gets no worktree argument. The folder travels through the surfaces: the new
    // workspace tab carries it and is active by the time a host is sought for the chat.
    if (worktree) {
        openWorkspaceSurface(project.id, title, worktree);
        setPendingPane(std::nullopt);
        hideOverlays();
    }
    const QUuid surfaceID = showSurfaceInPane(SurfaceKind::chat, title, std::nullopt, project.id);
    SessionController *session = spawnSession(kind, preset, project);
    // The chat surface exists before its session, so the session id can only be written into its
    // payload afterwards. When no session comes back, the payload stays unset and the caller gets
    // null.
    if (session)
        setSurfacePayload(WorkspaceJson::uuidText(session->id()), surfaceID, project.id);
    return session;
}

// Puts a browser in a pane of the given host if there is room. A nullopt result means it found no
// pane, not that nothing was opened. Focus, active tab and selection are not set here.
std::optional<QUuid> AppStore::openBrowserTab(const QUuid &hostID, const std::optional<QString> &payload,
                                              const QUuid &projectID)
{
    PaneNode tree = treeOrFresh(hostID);
    SurfaceMeta meta = newSurfaceMeta(SurfaceKind::browser, L("shell.tab.browser"));
    meta.payload = payload;
    m_workspace.appendSurface(projectID, meta);
    Q_EMIT surfacesChanged();

    std::optional<QUuid> leaf = tree.firstEmptyLeafID();
    // An empty leaf is preferred; placementLeaf is asked only when the host has none.
    if (!leaf)
        leaf = placementLeaf(tree, projectID);
    if (!leaf)
        return std::nullopt;   // stays an ordinary tab
    m_workspace.surfaceTrees.insert(hostID, tree.assigningContent(meta.id, *leaf));
    Q_EMIT surfacesChanged();
    return meta.id;
}

// Embeds like showSurfaceInPane, but sets neither the focused pane, the active surface nor the
// selected project, and leaves overlays open, so the user's place isn't moved by this method
// itself.
QUuid AppStore::openAgentBrowserTab(const QUuid &projectID)
{
    const SurfaceMeta host = ensureTerminalSurface(projectID);
    PaneNode tree = treeOrFresh(host.id);
    SurfaceMeta meta = newSurfaceMeta(SurfaceKind::browser, L("shell.tab.agentBrowser"));
    meta.worktreePath = host.worktreePath;
    meta.worktreeBranch = host.worktreeBranch;
    m_workspace.appendSurface(projectID, meta);

    const QUuid leaf = embeddingLeaf(tree, host.id);
    m_workspace.surfaceTrees.insert(host.id, tree.assigningContent(meta.id, leaf));
    Q_EMIT surfacesChanged();
    return meta.id;
}

// Picks a board in order: the named one, the first without a run, a new one. With A carrying a run
// and B idle, naming A returns A, naming none returns B, and if both carry runs a new board is
// made.
QUuid AppStore::openRevozev(const QUuid &projectID, const std::optional<QUuid> &surfaceID)
{
    hideOverlays();
    const bool projectChanges = m_workspace.selectedProjectID != projectID;
    m_workspace.selectedProjectID = projectID;
    if (projectChanges)
        Q_EMIT selectionChanged();

    // A surface that already carries a run is never handed a second one.
    const QHash<QUuid, RevozevRunState> runs =
        m_services.revozev ? m_services.revozev->runs() : QHash<QUuid, RevozevRunState>();
    std::optional<QUuid> shown;
    // An id that is unknown in this project or belongs to another kind of surface is ignored, and
    // the search below takes over. A named board is shown even when it has a run.
    if (surfaceID)
        if (const SurfaceMeta *named = findSurface(*surfaceID, projectID); named && named->kind == SurfaceKind::revozev)
            shown = named->id;
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(projectID)) {
        if (shown)
            break;
        // Without the service the run table is empty, so the first existing board matches.
        if (meta.kind == SurfaceKind::revozev && !runs.contains(meta.id)) {
            shown = meta.id;
            break;
        }
    }
    if (!shown) {
        const SurfaceMeta meta = newSurfaceMeta(SurfaceKind::revozev, L("sidebar.revozev"));
        m_workspace.appendSurface(projectID, meta);
        shown = meta.id;
        // Counted only when a board is created, not when an existing one is shown again.
        recordFeatureUse(QStringLiteral("revozev"));
    }
    m_workspace.activeSurfaceID.insert(projectID, *shown);
    Q_EMIT surfacesChanged();
    return *shown;
}

QString AppStore::workingDirectory(const Project &project) const
{
    const auto active = activeSurface(project.id);
    // The path alone is enough here, whereas activeWorktree needs path and branch both. A surface
    // with a path but no branch therefore works in that folder yet reports no worktree.
    return active && active->worktreePath ? *active->worktreePath : project.path;
}

std::optional<AppStore::Worktree> AppStore::activeWorktree(const QUuid &projectID) const
{
    const auto active = activeSurface(projectID);
    if (!active || !active->worktreePath || !active->worktreeBranch)
        return std::nullopt;
    return Worktree{*active->worktreePath, *active->worktreeBranch};
}

void AppStore::clearSurfaceWorktree(const QString &path)
{
    if (m_workspace.clearWorktree(path))
        Q_EMIT surfacesChanged();
}

void AppStore::closeWorktreeSurfaces(const QString &path)
{
    // Iterates over its own copy of the project list, so changes made while surfaces close can't
    // disturb the loop.
    for (const Project &project : QList<Project>(projects())) {
        // The tabs first, which take what their panes show; then what other tabs' panes show
        // from the folder. Each close changes the list, so it is read again.
        for (const bool tabs : {true, false}) {
            // Closes one surface per round and ends when none matches, so it depends on
            // closeSurface removing the surface. Say tab T has the path and tab U doesn't but
            // shows browser B, which does: the first pass closes T, the second B.
            for (;;) {
                const QSet<QUuid> embedded = embeddedSurfaceIDs(project.id);
                std::optional<QUuid> next;
                // A surface without a worktree never matches, since an empty optional is not equal
                // to a path. In the first pass embedded surfaces are skipped; in the second any
                // match qualifies.
                for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(project.id))
                    if (meta.worktreePath == path && (!tabs || !embedded.contains(meta.id))) {
                        next = meta.id;
                        break;
                    }
                if (!next)
                    break;
                closeSurface(*next, project);
            }
        }
    }
}

} // namespace kavrit
