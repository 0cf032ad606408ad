// Store state: lookups, overlay pages and sheets, the rail and panel, counters.
#include "app/store/AppStore.h"

#include "app/base/FeatureUsage.h"
#include "app/services/servers/RemoteServer.h"
#include "app/services/sessions/SessionController.h"

#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace kavrit {

// ---- lookups ----------------------------------------------------------------------------

std::optional<Project> AppStore::selectedProject() const
{
    // An unset selection and a selected id whose project is no longer in the list both come back
    // as nullopt, so callers need one check for either case.
    if (!m_workspace.selectedProjectID)
        return std::nullopt;
    return project(*m_workspace.selectedProjectID);
}

SessionController *AppStore::selectedSession() const
{
    // Null stands for nothing selected as well as for an id the session list can't resolve, so
    // check the result before using it.
    return m_selectedSessionID ? session(*m_selectedSessionID) : nullptr;
}

SessionController *AppStore::session(const QUuid &id) const
{
    return m_sessions.find(id);
}

std::optional<Project> AppStore::project(const SessionController *session) const
{
    if (!session)
        return std::nullopt;
    return project(session->projectID());
}

std::optional<Project> AppStore::project(const QUuid &projectID) const
{
    // Linear scan that returns a copy. Changing the returned project does not change the
    // workspace.
    for (const Project &p : m_workspace.projects)
        if (p.id == projectID)
            return p;
    return std::nullopt;
}

int AppStore::attentionCount() const { return m_sessions.attentionCount(); }

void AppStore::setProjectCollapsed(const QUuid &projectID, bool collapsed)
{
    // Membership in the set is the collapsed state, so equality here means nothing would change.
    // Collapsing a project already in the set returns without a signal.
    if (collapsed == m_workspace.collapsedProjects.contains(projectID))
        return;
    if (collapsed)
        m_workspace.collapsedProjects.insert(projectID);
    else
        m_workspace.collapsedProjects.remove(projectID);
    emit collapsedProjectsChanged();
}

// ---- overlay pages and sheets ----------------------------------------------------------------

void AppStore::setShown(OverlayPage page, bool shown)
{
    // The next set is built apart from the current one so the two can be compared. The signal goes
    // out after the member is updated, so listeners read the new pages.
    const OverlaySet next = m_pages.with(page, shown);
    const bool changed = next != m_pages;
    m_pages = next;
    if (changed)
        emit sheetsChanged();
    // Every opening counts, also when the page was already open.
    if (shown)
        if (const auto key = OverlayPages::featureKey(page))
            recordFeatureUse(*key);
}

// Unlike the setters below, this one doesn't compare with the old value: each call signals, and
// each call carrying a request counts as a use. Passing nullopt clears the request without
// counting.
void AppStore::setWorkspaceRequest(const std::optional<NewWorkspaceRequest> &request)
{
    m_workspaceRequest = request;
    emit sheetsChanged();
    if (request)
        recordFeatureUse(QStringLiteral("worktree"));
}

void AppStore::setSearchingSessionID(const std::optional<QUuid> &id)
{
    if (m_searchingSessionID == id)
        return;
    m_searchingSessionID = id;
    emit sheetsChanged();
}

SessionController *AppStore::sessionPendingClose() const
{
    return m_sessionPendingClose.data();
}

void AppStore::setSessionPendingClose(SessionController *session)
{
    if (m_sessionPendingClose == session)
        return;
    m_sessionPendingClose = session;
    emit sheetsChanged();
}

void AppStore::setSurfacePendingClose(const std::optional<SurfaceCloseRequest> &request)
{
    if (m_surfacePendingClose == request)
        return;
    m_surfacePendingClose = request;
    emit sheetsChanged();
}

// Signals only when a page really goes away, which lets the surface code call it unconditionally
// after opening something.
void AppStore::hideOverlays()
{
    const OverlaySet next = m_pages.withoutOverlays();
    if (next == m_pages)
        return;
    m_pages = next;
    emit sheetsChanged();
}

bool AppStore::isOverlayShown() const
{
    return m_pages.anyOverlay();
}

// ---- rail and panel ------------------------------------------------------------------------

void AppStore::toggleRail()
{
    // The toggle depends on the last width given to updateShellCollapse as well as on the current
    // state, and the use is counted only when the result leaves the rail hidden.
    m_shellCollapse = ShellLayout::toggle(ShellZone::rail, m_shellCollapse, m_shellWindowWidth);
    emit shellChanged();
    saveShellCollapse();
    if (m_shellCollapse.railHidden())
        recordFeatureUse(QStringLiteral("sidebarHidden"));
}

void AppStore::togglePanel()
{
    m_shellCollapse = ShellLayout::toggle(ShellZone::panel, m_shellCollapse, m_shellWindowWidth);
    emit shellChanged();
    saveShellCollapse();
    if (m_shellCollapse.panelHidden())
        recordFeatureUse(QStringLiteral("panelHidden"));
}

bool AppStore::canTogglePanel() const
{
    // A dry run: toggle returns a new state instead of changing the one passed in, so comparing
    // the two tells whether togglePanel would have any effect at the present width.
    return ShellLayout::toggle(ShellZone::panel, m_shellCollapse, m_shellWindowWidth) != m_shellCollapse;
}

void AppStore::revealFileSearch()
{
    if (m_shellCollapse.panelHidden()) {
        m_shellCollapse.panelManual = false;
        saveShellCollapse();
        m_shellCollapse.panelAuto = false;
        saveShellCollapse();
    }
    // Assigned directly because setPanelTab returns early when the files tab is already current,
    // and otherwise would send a shellChanged before the token moves.
    m_panelTab = ShellPanelTab::files;
    savePanelTab();
    // The token grows on each call, so a repeated request is still visible as a change when panel
    // and tab stay the same.
    ++m_fileSearchToken;
    emit shellChanged();
}

void AppStore::setPanelTab(ShellPanelTab tab)
{
    if (m_panelTab == tab)
        return;
    m_panelTab = tab;
    savePanelTab();
    emit shellChanged();
}

void AppStore::updateShellCollapse(double width)
{
    // Stored before the early return, since the toggles and canTogglePanel need the latest width
    // even when the collapse state stays the same.
    m_shellWindowWidth = width;
    const ShellCollapse next = ShellLayout::collapse(width, m_shellCollapse);
    if (next == m_shellCollapse)
        return;
    m_shellCollapse = next;
    emit shellChanged();
    saveShellCollapse();
}

void AppStore::persistShellCollapse() const
{
    // Only the manual flags are written. The automatic ones stay out of the settings, so a panel
    // hidden just by them is not stored as hidden.
    QSettings settings;
    settings.setValue(QStringLiteral("shell.rail.hidden"), m_shellCollapse.railManual);
    settings.setValue(QStringLiteral("shell.panel.hidden"), m_shellCollapse.panelManual);
}

void AppStore::savePanelTab() const
{
    QSettings().setValue(QStringLiteral("shell.panel.tab"), ShellPanelTabs::toRaw(m_panelTab));
}

// ---- counters ------------------------------------------------------------------------------

void AppStore::recordUsagePeaks() const
{
    // Sums leaves over the trees of all projects: two trees with 3 and 1 leaves report 4 panes.
    qint64 panes = 0;
    for (const PaneNode &tree : m_workspace.surfaceTrees)
        panes += static_cast<qint64>(tree.leafIDs().size());
    UsageTracker::recordPeaks(m_workspace.projects.size(), m_sessions.size(), panes);
}

void AppStore::noteRemoteChange()
{
    // Revision and snapshot advance on every call, while storeChanged is coalesced through the
    // pending flag. Three calls in one event loop turn raise the revision by 3, publish three
    // times if the remote service exists, and emit storeChanged once.
    ++m_remoteRevision;
    if (m_services.remote)
        m_services.remote->publishSnapshot();
    if (m_sessionChangePending)
        return;
    m_sessionChangePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before emitting, so a listener that causes another change schedules a new signal
        // instead of having it swallowed.
        m_sessionChangePending = false;
        emit storeChanged();
    });
}

} // namespace kavrit
