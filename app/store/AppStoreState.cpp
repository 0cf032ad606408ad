// Store state: lookups, overlay pages and sheets, the rail and panel, counters.
#include "app/store/AppStore.h"

#include "app/base/FeatureUsage.h"
#include "app/servers/RemoteServer.h"
#include "app/sessions/SessionController.h"

#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace kavrit {

// ---- lookups ----------------------------------------------------------------------------

std::optional<Project> AppStore::selectedProject() const
{
    if (!m_selectedProjectID)
        return std::nullopt;
    return project(*m_selectedProjectID);
}

SessionController *AppStore::selectedSession() const
{
    return m_selectedSessionID ? session(*m_selectedSessionID) : nullptr;
}

SessionController *AppStore::session(const QUuid &id) const
{
    for (SessionController *s : m_sessions)
        if (s->id() == id)
            return s;
    return nullptr;
}

std::optional<Project> AppStore::project(const SessionController *session) const
{
    if (!session)
        return std::nullopt;
    return project(session->projectID());
}

std::optional<Project> AppStore::project(const QUuid &projectID) const
{
    for (const Project &p : m_projects)
        if (p.id == projectID)
            return p;
    return std::nullopt;
}

int AppStore::attentionCount() const
{
    return static_cast<int>(std::count_if(m_sessions.begin(), m_sessions.end(),
                                          [](const SessionController *s) { return s->needsAttention(); }));
}

void AppStore::setProjectCollapsed(const QUuid &projectID, bool collapsed)
{
    if (collapsed == m_collapsedProjects.contains(projectID))
        return;
    if (collapsed)
        m_collapsedProjects.insert(projectID);
    else
        m_collapsedProjects.remove(projectID);
    emit collapsedProjectsChanged();
    saveState();
}

// ---- overlay pages and sheets ----------------------------------------------------------------

void AppStore::setFlag(bool &flag, bool value, const char *featureKey)
{
    const bool changed = flag != value;
    flag = value;
    if (changed)
        emit sheetsChanged();
    // Every setting to true counts, also when the page was already open.
    if (flag && featureKey)
        recordFeatureUse(QString::fromLatin1(featureKey));
}

void AppStore::setShowLauncher(bool value) { setFlag(m_showLauncher, value, "launcher"); }
void AppStore::setShowPalette(bool value) { setFlag(m_showPalette, value, "palette"); }
void AppStore::setShowWelcome(bool value) { setFlag(m_showWelcome, value, "tour"); }
void AppStore::setShowDiscover(bool value) { setFlag(m_showDiscover, value, "radar"); }
void AppStore::setShowConfig(bool value) { setFlag(m_showConfig, value, "config"); }
void AppStore::setShowSettings(bool value) { setFlag(m_showSettings, value, "settings"); }
void AppStore::setShowQuota(bool value) { setFlag(m_showQuota, value, "quotas"); }
void AppStore::setShowServers(bool value) { setFlag(m_showServers, value, "servers"); }
void AppStore::setShowMCP(bool value) { setFlag(m_showMCP, value, "mcp"); }
void AppStore::setShowShipped(bool value) { setFlag(m_showShipped, value, "shipped"); }
void AppStore::setShowHistory(bool value) { setFlag(m_showHistory, value, "history"); }
void AppStore::setShowCost(bool value) { setFlag(m_showCost, value, "cost"); }
void AppStore::setConfirmingQuit(bool value) { setFlag(m_confirmingQuit, value, nullptr); }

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

void AppStore::hideOverlays()
{
    setShowConfig(false);
    setShowDiscover(false);
    setShowSettings(false);
    setShowQuota(false);
    setShowServers(false);
    setShowShipped(false);
    setShowHistory(false);
    setShowCost(false);
    setShowMCP(false);
}

bool AppStore::isOverlayShown() const
{
    return m_showConfig || m_showDiscover || m_showSettings || m_showQuota || m_showServers || m_showShipped
           || m_showHistory || m_showCost || m_showMCP;
}

// ---- rail and panel ------------------------------------------------------------------------

void AppStore::toggleRail()
{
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
    m_panelTab = ShellPanelTab::files;
    savePanelTab();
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

void AppStore::updateWindowWidth(double width)
{
    m_shellWindowWidth = width;
    const ShellCollapse next = ShellLayout::collapse(width, m_shellCollapse);
    if (next == m_shellCollapse)
        return;
    m_shellCollapse = next;
    emit shellChanged();
    saveShellCollapse();
}

void AppStore::saveShellCollapse() const
{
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
    qint64 panes = 0;
    for (const PaneNode &tree : m_surfaceTrees)
        panes += static_cast<qint64>(tree.leafIDs().size());
    UsageTracker::recordPeaks(m_projects.size(), m_sessions.size(), panes);
}

void AppStore::noteRemoteChange()
{
    ++m_remoteRevision;
    RemoteServer::shared().publishSnapshot();
    if (m_sessionChangePending)
        return;
    m_sessionChangePending = true;
    QTimer::singleShot(0, this, [this] {
        m_sessionChangePending = false;
        emit storeChanged();
    });
}

} // namespace kavrit
