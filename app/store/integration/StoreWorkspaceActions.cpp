/*
 * Carries workspace actions to the store: opening and discarding workspaces, starting agents, and
 * closing surfaces or the sessions in a folder. Opening returns an optional leaf ID, which a
 * caller can pass to startAgent to name the pane for the agent. Callbacks are moved on to the
 * store together with their context object.
 */
#include "app/store/integration/StoreWorkspaceActions.h"

#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"

namespace kavrit {

StoreWorkspaceActions::StoreWorkspaceActions(AppStore &store, QObject *parent) : WorkspaceActions(parent), m_store(store)
{
    // Both store signals come out as the same one, so listeners may be told twice about a single
    // action.
    connect(&store, &AppStore::sessionsChanged, this, &WorkspaceActions::sessionsChanged);
    connect(&store, &AppStore::storeChanged, this, &WorkspaceActions::sessionsChanged);
}

std::optional<QUuid> StoreWorkspaceActions::openWorkspace(const Project &project, const QString &title,
                                                          const std::optional<QString> &worktreePath,
                                                          const std::optional<QString> &branch)
{
    std::optional<AppStore::Worktree> worktree;
    // A branch given without a worktree path is ignored, while a path without a branch is passed
    // on with an empty branch name.
    if (worktreePath)
        worktree = AppStore::Worktree{*worktreePath, branch.value_or(QString())};
    const auto leaf = m_store.openWorkspaceSurface(project.id, title, worktree);
    // The pending pane and overlays are cleared after the surface is opened, and the state is
    // saved last so that it is written with these changes made.
    m_store.setPendingPane(std::nullopt);
    m_store.hideOverlays();
    m_store.saveState();
    return leaf;
}

void StoreWorkspaceActions::startAgent(const Project &project, SessionKind kind, const std::optional<QUuid> &leaf)
{
    // The pane is set before the session starts, so it is already in place when startSession runs.
    // Without a leaf, a pane that was pending earlier is left untouched.
    if (leaf)
        m_store.setPendingPane(PendingPane{project.id, *leaf});
    // No folder given: the store starts it where the project's current surface works, the
    // new worktree when one was made.
    m_store.startSession(kind, project, std::nullopt, QString());
}

void StoreWorkspaceActions::requestNewWorkspace(const Project &project, bool isolated)
{
    m_store.requestNewWorkspace(project, std::nullopt, isolated);
}

void StoreWorkspaceActions::closeWorktreeSurfaces(const QString &path) { m_store.closeWorktreeSurfaces(path); }

void StoreWorkspaceActions::discardWorkspace(const Project &project, const QString &path,
                                             const std::optional<QString> &branch, QObject *context,
                                             std::function<void(const WorktreeService::Discarded &)> done)
{
    m_store.discardWorkspace(project, path, branch, context, std::move(done));
}

QStringList StoreWorkspaceActions::sessionsWorkingIn(const QString &path) const
{
    return m_store.sessionNamesWorkingIn(path);
}

void StoreWorkspaceActions::endSessionsIn(const QString &path, QObject *context, std::function<void()> done)
{
    m_store.endSessionsWorkingIn(path, context, std::move(done));
}

void StoreWorkspaceActions::closeSurface(const QUuid &surfaceID, const Project &project)
{
    m_store.closeSurface(surfaceID, project);
}

int StoreWorkspaceActions::settledSessionCount(const QUuid &projectID) const
{
    int count = 0;
    for (const SessionController *s : m_store.sessions()) {
        if (s->projectID() != projectID)
            continue;
        // Waiting, idle and done count as settled; other states don't. A project with one idle,
        // one done and one session in some other state gives 2.
        const auto c = s->status().value;
        if (c == SessionStatus::Case::waiting || c == SessionStatus::Case::idle || c == SessionStatus::Case::done)
            ++count;
    }
    return count;
}

QSet<qint64> StoreWorkspaceActions::takenPorts() const
{
    // The server monitor lists no servers yet; nothing counts as taken.
    return {};
}

} // namespace kavrit
