/*
 * Gives the changes panel its view of the store: which checkout to show, how many sessions have
 * settled, and the actions that open files, diffs and chats. Store signals are narrowed to two,
 * one for the checkout and one for the sessions, and listeners then read the values again.
 */
#include "app/store/integration/StoreChangesContext.h"

#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"

namespace kavrit {

StoreChangesContext::StoreChangesContext(AppStore &store, QObject *parent) : ChangesContext(parent), m_store(store)
{
    // Any of these three can change the answer of checkoutPath: another project, another active
    // tab or an edited project.
    connect(&store, &AppStore::selectionChanged, this, &ChangesContext::checkoutChanged);
    connect(&store, &AppStore::surfacesChanged, this, &ChangesContext::checkoutChanged);
    connect(&store, &AppStore::projectsChanged, this, &ChangesContext::checkoutChanged);
    connect(&store, &AppStore::sessionsChanged, this, &ChangesContext::sessionsChanged);
    connect(&store, &AppStore::storeChanged, this, &ChangesContext::sessionsChanged);
}

std::optional<Project> StoreChangesContext::selectedProject() const
{
    return m_store.selectedProject();
}

QString StoreChangesContext::checkoutPath(const Project &project) const
{
    // The active tab's worktree wins; a tab without one, or no active tab, means the project's own
    // folder.
    const auto active = m_store.activeSurface(project.id);
    return active && active->worktreePath ? *active->worktreePath : project.path;
}

QString StoreChangesContext::surfaceCheckout(const QUuid &surfaceID, const Project &project) const
{
    // A known surface without a worktree gives the project's folder, even if the active tab has a
    // worktree. Only an unknown id falls back to the active tab's checkout.
    for (const SurfaceMeta &meta : m_store.surfaces(project.id))
        if (meta.id == surfaceID)
            return meta.worktreePath.value_or(project.path);
    return checkoutPath(project);
}

int StoreChangesContext::settledSessionCount(const QUuid &projectID) const
{
    int count = 0;
    for (SessionController *session : m_store.sessions(projectID)) {
        const auto value = session->status().value;
        // Counts sessions that are waiting, idle or done; a session in any other status is left
        // out.
        if (value == SessionStatus::Case::waiting || value == SessionStatus::Case::idle || value == SessionStatus::Case::done)
            ++count;
    }
    return count;
}

void StoreChangesContext::openFile(const QString &path, const QString &title, const Project &project, bool pin)
{
    m_store.openFile(path, title, project, pin);
}

void StoreChangesContext::openDiff(const QString &path, const QString &title, const Project &project)
{
    // The new tab takes the active surface's worktree, so the diff works in that checkout.
    m_store.openSurface(SurfaceKind::diff, title, path, project, true);
}

void StoreChangesContext::startChat(SessionKind kind, const QString &prompt, const QString &title, bool split,
                                    const Project &project, const QString &folder)
{
    m_store.startCommentSession(kind, prompt, title, split, project, folder);
}

void StoreChangesContext::showChangesTab()
{
    m_store.setPanelTab(ShellPanelTab::changes);
}

void StoreChangesContext::toggleSettings()
{
    // Read before everything is closed, since the calls below clear the flag. Settings shown
    // before end up hidden, and settings hidden before end up as the only one of these views open.
    const bool wasShown = m_store.showSettings();
    m_store.setShowConfig(false);
    m_store.setShowDiscover(false);
    m_store.setShowSettings(false);
    m_store.setShowQuota(false);
    m_store.setShowServers(false);
    m_store.setShowShipped(false);
    m_store.setShowHistory(false);
    m_store.setShowCost(false);
    m_store.setShowMCP(false);
    m_store.setShowSettings(!wasShown);
}

} // namespace kavrit
