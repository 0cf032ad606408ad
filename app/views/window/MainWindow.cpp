/*
 * Builds the application's main window and keeps it in step with the store. Store signals arrive
 * at sync methods, which compare what the store asks for with the widgets the window holds and
 * then create, replace or remove them. User actions mostly run the other way: they change the
 * store, and its signals bring the window round. The centre is a stack of pages made on demand,
 * while zone widths, title bar insets and toggle positions are worked out together in relayout.
 * Services come through the constructor or later through setters, so pointers are tested before
 * use and some setters sync again. Views work through contexts the window owns, which makes the
 * order of teardown matter.
 */
#include "app/views/window/MainWindow.h"

#include "app/base/FirstFrame.h"

#include "app/views/agents/ConfigView.h"
#include "app/views/history/HistoryView.h"
#include "app/views/kit/QuotaRow.h"
#include "app/services/usage/QuotaService.h"
#include "app/views/usage/QuotaView.h"
#include "app/store/integration/StoreHistoryWorkspace.h"
#include "app/store/integration/StoreMCPContext.h"
#include "app/services/mcp/MCPManager.h"
#include "app/views/mcp/MCPView.h"
#include "app/store/integration/StoreServersContext.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/views/servers/ServersStrip.h"
#include "app/views/servers/ServersView.h"
#include "app/services/agents/CustomAgentStore.h"
#include "app/base/NoticeBoard.h"
#include "app/base/DataPaths.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/views/browser/BrowserAdoptionPrompt.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "app/services/chrome/WindowConfigurator.h"
#include "app/store/integration/StoreLauncherContext.h"
#include "app/store/integration/StoreToolsContext.h"
#include "app/views/settings/SettingsView.h"
#include "app/services/tools/ToolsManager.h"
#include "app/views/agents/LauncherSheet.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/store/integration/StoreWorkspaceActions.h"
#include "app/services/worktrees/MergeService.h"
#include "app/services/worktrees/WorktreeService.h"
#include "app/views/worktrees/IsolatedWorkspaceBar.h"
#include "app/views/worktrees/NewWorkspaceSheet.h"
#include "app/views/worktrees/WorktreesSection.h"
#include "app/views/window/SurfaceViews.h"
#include "app/views/window/WindowChrome.h"
#include "app/services/chrome/Theme.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/NoticeStrip.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/kit/ZoneDivider.h"
#include "app/views/window/panes/PaneFooter.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/views/window/tabs/SurfaceTabBar.h"
#include "app/services/chrome/ProjectChanges.h"
#include "app/views/confirmations/CommandPalette.h"
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/store/integration/StoreConfirmations.h"
#include "app/services/changes/DiffService.h"
#include "app/services/changes/FileTreeService.h"
#include "app/views/changes/ContextPanelTabs.h"
#include "app/services/git/GhService.h"
#include "app/base/LoginEnv.h"
#include "app/store/integration/MergeServiceSource.h"
#include "app/store/integration/StoreChangesContext.h"
#include "app/store/diagnostics/UpdaterService.h"
#include "app/views/diagnostics/WhatsNewSheet.h"
#include "app/views/discover/DiscoverView.h"
#include "app/store/integration/StoreDiscoverContext.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/RevozevSettingsSection.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/base/SessionText.h"
#include "app/store/AppStore.h"
#include "app/services/transcripts/ActivitySheet.h"
#include "app/services/cost/CostService.h"
#include "app/store/integration/StoreCostContext.h"
#include "app/views/shipped/ShippedView.h"
#include "app/services/shipped/ShippedService.h"
#include "app/store/integration/StoreWelcomeContext.h"
#include "app/views/onboarding/WelcomeHome.h"
#include "app/views/onboarding/WelcomeTour.h"
#include "app/views/usage/CostView.h"
#include "app/services/transcripts/TraceLoader.h"
#include "core/workspace/ShellLayout.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QSettings>
#include <QPainter>
#include <QShortcut>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace kavrit {
namespace {

// Shared by the tour's fade in and its fade out, so both take the same time.
constexpr int tourFadeMs = 220;

// Reads a zone width from the settings, or nothing when the key is absent or its value is not a
// number. A settings file may hand the number back as text, which still converts: "260" gives
// 260.0. The empty result goes to WindowZones as it is, so a first start and an unreadable value
// are treated alike.
std::optional<double> storedWidth(const char *key)
{
    const QVariant value = QSettings().value(QString::fromLatin1(key));
    bool ok = false;
    const double width = value.toDouble(&ok);
    if (!value.isValid() || !ok)
        return std::nullopt;
    return width;
}

} // namespace

namespace {

// Picks the window's services out of the store's, for the constructor that gets a store alone. The
// values are matched by position, so their order has to follow WindowServices; the last three are
// left null here. A null store gives an empty set.
WindowServices servicesOf(const AppStore *store)
{
    if (!store)
        return {};
    const AppStore::Services &given = store->services();
    return {given.browserBridge, given.webStore, given.chatSurfaceStates, given.agentConfig, given.quota,
            given.revozev, nullptr, nullptr, nullptr};
}

} // namespace

MainWindow::MainWindow(AppStore *store, UpdaterService *updater, QWidget *parent)
    : MainWindow(store, servicesOf(store), updater, parent)
{
}

// The order counts here. The zones come first, because the sync methods reach for widgets made
// there; the contexts follow, for the sheets that need them; the first syncCentre comes after
// m_escape exists, since it uses the shortcut without a test. A null store is allowed and gives a
// window without rail, tabs or sheets.
MainWindow::MainWindow(AppStore *store, const WindowServices &services, UpdaterService *updater, QWidget *parent)
    : QMainWindow(parent),
      m_store(store),
      m_services(services),
      m_updater(updater),
      m_railDrag(ShellZone::rail, WindowZones::railWidth(storedWidth("shell.rail.width"))),
      m_panelDrag(ShellZone::panel, WindowZones::panelWidth(storedWidth("shell.panel.width")))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavrit"));
    setMinimumSize(680, 520);
    // The window keeps its dark scheme whatever the desktop's theme.
    setPalette(ThemePalette::windowPalette());
    // Qt fills the window from the palette until setWallpaperGuard turns this off for a
    // translucent window, whose ground paintEvent then draws.
    setAutoFillBackground(true);
    // Its first size lies inside the screen it opens on: without a window manager that keeps
    // it there, a taller window would leave its bottom (the rail's footer, the composers)
    // out of reach.
    const QScreen *opening = screen() ? screen() : QGuiApplication::primaryScreen();
    // The size is set before the zones exist. Qt holds back the resize event of a hidden widget
    // until it is about to be shown, so resizeEvent, whose relayout needs the zones, does not run
    // yet. On a screen with 1366 by 700 available, the window opens at 1280 by 700.
    resize(opening ? QSize(1280, 800).boundedTo(opening->availableGeometry().size()) : QSize(1280, 800));
    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("windowFrame"));
    m_frame = frame;
    buildZones(frame);
    setCentralWidget(frame);
    connect(&L10n::shared(), &L10n::languageChanged, this, &MainWindow::retranslate);
    if (m_store) {
        // The slots take nothing from the signal, so each looks up its own part of the store's
        // state and must leave things alone when that part is unchanged. Qt runs them in the order
        // they are connected: syncCentre has settled the page before syncOverlays puts a layer
        // over it.
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncQuitConfirmation);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncCentre);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncLauncher);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncOverlays);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncCloseSession);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncNewWorkspace);
        connect(m_store, &AppStore::selectionChanged, this, &MainWindow::syncCentre);
        connect(m_store, &AppStore::projectsChanged, this, &MainWindow::syncCentre);
        connect(m_store, &AppStore::shellChanged, this, &MainWindow::relayout);
        m_launcherContext = std::make_unique<StoreLauncherContext>(*m_store);
        m_toolsContext = std::make_unique<StoreToolsContext>(*m_store);
        if (BrowserBridge *bridge = m_services.browserBridge)
            m_adoption = new BrowserAdoptionPrompt(*bridge, this);
        m_confirmations = std::make_unique<StoreConfirmations>(*m_store, m_services.revozev);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncCloseSurface);
        // An agent editing files: its project's counts follow, throttled.
        connect(m_store, &AppStore::projectChangesRequested, this, [this](const QUuid &projectID, const QString &folder) {
            // The signal carries only an id; a project the store does not know is passed over.
            if (const auto project = m_store->project(projectID))
                ProjectChanges::shared().scheduleRefresh(*project, folder);
        });
        // The selected session's terminal takes the keyboard once its pane hosts it.
        connect(m_store, &AppStore::terminalFocusRequested, this, [this](const QUuid &sessionID) {
            // A session that is unknown or has no view yet is skipped, and so is a terminal hosted
            // in another window. A terminal that already has the focus is not focused a second
            // time.
            SessionController *session = m_store->session(sessionID);
            QWidget *view = session ? static_cast<QWidget *>(session->terminalView()) : nullptr;
            if (view && view->window() == this && !view->hasFocus())
                view->setFocus(Qt::OtherFocusReason);
        });
        // Each activation of the application tests the sign-ins and counts every project's
        // changes again.
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Only the change counts wait for a visible window; sign-ins and quotas are asked for
            // even while it is hidden. The services are tested at each activation because some are
            // handed over after construction.
            if (state == Qt::ApplicationActive && m_tools)
                m_tools->refreshAuthStates();
            if (state == Qt::ApplicationActive && m_services.quota)
                m_services.quota->refresh(QuotaService::RefreshTrigger::automatic);
            if (state == Qt::ApplicationActive && m_visibleNow)
                refreshProjectChanges();
            if (state == Qt::ApplicationActive && m_wallpaper)
                m_wallpaper->refreshManualOpacity();
        });
    }
    if (m_updater)
        connect(m_updater, &UpdaterService::whatsNewChanged, this, &MainWindow::syncWhatsNew);
    // Escape closes a shown page, but not while the palette or the tour is up.
    m_escape = new QShortcut(Shortcuts::key(QStringLiteral("pages.close")), this);
    // The window context makes the key work wherever the focus is inside this window. Dialogs are
    // windows of their own, so Escape in a sheet stays with the sheet.
    m_escape->setContext(Qt::WindowShortcut);
    // An enabled shortcut takes Escape before the focused terminal sees it. It therefore starts
    // off, and syncCentre turns it on only while a page covers the workspace.
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &MainWindow::closePages);
    // Sheets are windows of their own, opened by views all over the window: their showing
    // and hiding is seen where every widget's is.
    QCoreApplication::instance()->installEventFilter(this);
    // No signal has arrived yet, so the first state is brought in by hand. syncCentre lays out
    // only when the centre changes between a page and something else, which the first call need
    // not do, hence the relayout after it.
    syncCentre();
    relayout();
}

// The surface view was given the services' config in buildZones and now gets this one instead. A
// config page that is already made keeps the service it was built with, so this call belongs
// before that page is first opened.
void MainWindow::setAgentConfig(AgentConfigService *config)
{
    m_config = config;
    if (m_surfaceView)
        m_surfaceView->setAgentConfig(config);
}

// Takes effect once: a null board is ignored, and so is a second call, because the strip and the
// connections below are tied to the first board.
void MainWindow::setNoticeBoard(NoticeBoard *board)
{
    if (m_noticeStrip || !board)
        return;
    m_noticeBoard = board;
    // Index 0 puts the strip above the stack of pages. Its parent is the column widget, reached
    // through the layout, so it goes when the column goes.
    m_noticeStrip = new NoticeStrip(*board, m_centreColumn->parentWidget());
    m_centreColumn->insertWidget(0, m_noticeStrip);
    // The strip (synced before this) takes the title bar's room while it shows.
    connect(board, &NoticeBoard::changed, m_noticeStrip, [this] { relayout(); });
    relayout();
    // The custom agents were read before the board existed: what did not read is told now.
    if (m_customAgents && !m_customAgents->fileIssue().isEmpty()) {
        const QString &issue = m_customAgents->fileIssue();
        // An issue equal to the store's own path means that file could not be read; a different
        // path tells where the old file was kept aside. For agents.json, an issue naming
        // agents.json itself posts the first notice, and another path posts the second.
        board->post(issue == m_customAgents->filePath() ? Notices::unreadable(issue)
                                                        : Notices::keptAside(m_customAgents->filePath(), issue));
    }
    // With the board as context, the connection ends when either the board or the agent store is
    // destroyed. The board also gets a function that runs the save again.
    if (CustomAgentStore *agents = m_customAgents.get())
        connect(agents, &CustomAgentStore::saved, board, [board, agents](const QString &path, const platform::WriteOutcome &outcome) {
            board->reportSave(path, outcome, agents, [agents] { agents->save(); });
        });
    if (m_surfaceViews)
        m_surfaceViews->setNoticeBoard(board);
}

// Null until the page is first opened; pageWidget makes it then, and it is kept after it closes.
MCPView *MainWindow::mcpPage() const { return m_mcpPage; }

// Stored without a sync, so the service counts from the next syncCentre on.
void MainWindow::setCostService(CostService *cost) { m_cost = cost; }

void MainWindow::setShippedService(ShippedService *shipped) { m_shipped = shipped; }

ShippedView *MainWindow::shippedPage() const { return m_shippedPage; }

CostView *MainWindow::costPage() const { return m_costPage; }

// Syncs at once because the page may already be asked for: without a manager pageWidget answers
// with a placeholder, and this sync puts the real page in its place.
void MainWindow::setMCPManager(MCPManager *mcp)
{
    m_mcp = mcp;
    syncCentre();
}

// Passes the manager to the parts that exist, then syncs the centre, since the settings and quota
// pages cannot be made without it. For a window not yet on screen the probing is left to
// showEvent.
void MainWindow::setToolsManager(ToolsManager *tools)
{
    m_tools = tools;
    if (m_launcherContext)
        m_launcherContext->setToolsManager(tools);
    if (m_surfaceViews)
        m_surfaceViews->setToolsManager(tools);
    if (m_rail)
        m_rail->setToolsManager(tools);
    // A window already on screen probes now.
    if (tools && m_visibleNow)
        tools->probeTools();
    syncCentre();
}

// Lays out the frame from left to right: rail, divider, centre column, divider, panel. Without a
// store the rail, the tab bar and the surface view are not made, which is why other methods test
// those members. Widths are not set here; relayout does that.
void MainWindow::buildZones(QWidget *frame)
{
    m_zones = new QHBoxLayout(frame);
    m_zones->setContentsMargins(0, 0, 0, 0);
    m_zones->setSpacing(0);
    auto *column = new QWidget(frame);
    column->setObjectName(QStringLiteral("centreColumn"));
    m_centreColumn = new QVBoxLayout(column);
    m_centreColumn->setContentsMargins(0, 0, 0, 0);
    m_centreColumn->setSpacing(0);
    m_centre = new QStackedWidget(column);
    m_centreColumn->addWidget(m_centre);
    m_workspace = new QWidget(m_centre);
    m_workspace->setObjectName(QStringLiteral("workspace"));
    auto *workspaceLayout = new QVBoxLayout(m_workspace);
    workspaceLayout->setContentsMargins(0, 0, 0, 0);
    m_centre->addWidget(m_workspace);
    if (m_store) {
        // Chat surfaces offer the preset agents, so the store of them comes first.
        m_customAgents = std::make_unique<CustomAgentStore>(DataPaths::dataFile(QStringLiteral("agents.json")));
        m_surfaceView = new WorkspaceSurfaceView(*m_store, m_workspace);
        m_surfaceViews = std::make_unique<SurfaceViews>(*m_store, m_services);
        // The factory gets the agents and the settings opener before the surface view gets the
        // factory, so whatever it makes already has both.
        m_surfaceViews->setCustomAgents(m_customAgents.get());
        m_surfaceViews->setSettingsOpener([this](SettingsSection section) { openSettings(section); });
        m_surfaceView->setSurfaceFactory(m_surfaceViews.get());
        m_surfaceView->setAgentConfig(m_services.agentConfig);
        m_tabBar = new SurfaceTabBar(*m_store);
        m_tabBar->setRevozev(m_services.revozev);
        m_surfaceView->setTabBar(m_tabBar);
        // The strip of an isolated surface sits directly above its panes.
        m_barSlot = new QWidget(m_surfaceView);
        m_barSlot->setObjectName(QStringLiteral("isolatedBarSlot"));
        auto *barLayout = new QVBoxLayout(m_barSlot);
        barLayout->setContentsMargins(0, 0, 0, 0);
        // Stays hidden until syncIsolatedBar finds an isolated surface to put in it.
        m_barSlot->hide();
        m_surfaceView->setSurfaceHeader(m_barSlot);
        // Without a monitor neither the strip nor its context is made, and the servers page falls
        // back to a placeholder, since pageWidget asks for both.
        if (ServerMonitor *monitor = m_services.serverMonitor) {
            m_serversContext = std::make_unique<StoreServersContext>(*m_store);
            m_serversStrip = new ServersStrip(*monitor, *m_serversContext, m_workspace);
            workspaceLayout->addWidget(m_serversStrip);
        }
        workspaceLayout->addWidget(m_surfaceView, 1);
        m_rail = new SidebarRail(*m_store, &ProjectChanges::shared(), frame);
        if (QuotaService *quota = m_services.quota) {
            // The rail's gauges follow the quota service.
            auto syncQuota = [this, quota] { m_rail->quotaRow()->setLiveWindows(quota->liveWindows()); };
            // The lambda reaches through m_rail, so the rail is the connection's context: when the
            // rail is deleted the connection ends with it. The call that follows fills the gauges
            // once, because the signal reports only later changes.
            connect(quota, &QuotaService::windowsChanged, m_rail, syncQuota);
            syncQuota();
        }
        if (ServerMonitor *monitor = m_services.serverMonitor) {
            // m_stripInLayout remembers whether the last relayout saw the strip as shown. Hidden
            // now but laid out as shown compares true with true, and shown now but laid out as
            // hidden compares false with false; both mean the layout is out of date. In the other
            // two cases a new server list changes only the count.
            const auto follow = [this, monitor] {
                m_rail->setServerCount(int(monitor->servers().size()));
                // The strip (refreshed before this) takes the title bar's room while it shows.
                if (m_serversStrip && m_serversStrip->isHidden() == m_stripInLayout)
                    relayout();
            };
            connect(monitor, &ServerMonitor::serversChanged, this, follow);
            connect(m_serversContext.get(), &ServersContext::changed, this, [this] { relayout(); });
            m_rail->setServerCount(int(monitor->servers().size()));
        }
        m_zones->addWidget(m_rail);
        if (RevozevService *revozev = m_services.revozev) {
            // The rail's orchestrator entry counts the runs that plan, run or merge.
            auto syncRuns = [this, revozev] { m_rail->setActiveRunCount(int(revozev->activeRunCount())); };
            connect(revozev, &RevozevService::runsChanged, m_rail, syncRuns);
            connect(revozev, &RevozevService::stateChanged, m_rail, syncRuns);
            syncRuns();
        }
        connect(m_rail, &SidebarRail::removeProjectRequested, this, &MainWindow::removeProject);
        connect(m_rail, &SidebarRail::renameProjectRequested, this, &MainWindow::renameProject);
        connect(m_rail, &SidebarRail::moveProjectRequested, this, &MainWindow::moveProject);
        connect(m_rail, &SidebarRail::projectPresetChosen, this, &MainWindow::setProjectPreset);
        connect(m_rail, &SidebarRail::projectCustomColorChosen, this, &MainWindow::setProjectCustomColor);
    }
    m_railDivider = new ZoneDivider(false, frame);
    m_railDivider->setObjectName(QStringLiteral("railDivider"));
    m_zones->addWidget(m_railDivider);
    // Rail and panel have fixed widths, so this stretch gives the centre all the width they leave
    // and lets it take up their changes.
    m_zones->addWidget(column, 1);
    m_panelDivider = new ZoneDivider(true, frame);
    m_panelDivider->setObjectName(QStringLiteral("panelDivider"));
    m_zones->addWidget(m_panelDivider);
    m_panel = new TrailingPanel(frame);
    m_zones->addWidget(m_panel);
    if (m_store) {
        connect(m_panel, &TrailingPanel::tabChosen, this, [this](ShellPanelTab tab) {
            if (m_store)
                m_store->setPanelTab(tab);
        });
        // The changes segment counts the files of the change tree last read, while a project
        // is open.
        auto count = [this] {
            // Zero files are passed on as an empty optional, the same as having no project open; 3
            // files are passed as 3.
            const qint64 files = m_store && m_store->selectedProject() ? DiffService::shared().tree().fileCount : 0;
            m_panel->setChangesCount(files >= 1 ? std::optional<qint64>(files) : std::nullopt);
        };
        connect(&DiffService::shared(), &DiffService::treeChanged, m_panel, count);
        connect(m_store, &AppStore::selectionChanged, m_panel, count);
        count();
        // ContextPanelTabs is handed references to the context and to the gh service, so both are
        // made before it.
        m_changesContext = std::make_unique<StoreChangesContext>(*m_store);
        m_gh = std::make_unique<GhService>(LoginEnv::loginShell());
        m_panelTabs = std::make_unique<ContextPanelTabs>(*m_changesContext, DiffService::shared(),
                                                         FileTreeService::shared(), *m_gh);
        showPanelTab(m_store->panelTab());
    }

    // The drags change the live width on every movement and store it when they end.
    auto wire = [this](ZoneDivider *divider, ZoneDrag &drag, const char *key) {
        // These lambdas outlive the call that connects them. Holding the drag by reference and the
        // key by pointer works because both callers below pass a member of the window and a string
        // literal; a local variable would not do.
        connect(divider, &ZoneDivider::dragged, this, [this, &drag](double distance) {
            const bool rail = drag.zone() == ShellZone::rail;
            // The last layout supplies the width on screen and its bounds. The relayout that
            // follows refreshes m_zonesNow, so the next movement is measured against the new
            // state.
            drag.drag(distance, rail ? m_zonesNow.rail : m_zonesNow.panel,
                      rail ? m_zonesNow.railBounds : m_zonesNow.panelBounds);
            relayout();
        });
        connect(divider, &ZoneDivider::dragEnded, this, [this, &drag, key] {
            // When the drag ends without a width to keep, the stored value stays as it was.
            if (const auto width = drag.end())
                QSettings().setValue(QString::fromLatin1(key), *width);
            relayout();
        });
        connect(divider, &ZoneDivider::resetRequested, this, [this, &drag, key] {
            // The width that the reset returns is written to the settings; the key is not removed.
            QSettings().setValue(QString::fromLatin1(key), drag.reset());
            relayout();
        });
    };
    wire(m_railDivider, m_railDrag, "shell.rail.width");
    wire(m_panelDivider, m_panelDrag, "shell.panel.width");

    // The toggles are children of the frame but sit in no layout, so they float over the zones.
    // relayout moves and raises them each time.
    m_sidebarToggle = new ShellToggleButton(ShellToggleButton::Side::leading, frame);
    m_sidebarToggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_panelToggle = new ShellToggleButton(ShellToggleButton::Side::trailing, frame);
    m_panelToggle->setObjectName(QStringLiteral("panelToggle"));
    connect(m_sidebarToggle, &Pressable::clicked, this, [this] {
        if (m_store)
            m_store->toggleRail();
    });
    connect(m_panelToggle, &Pressable::clicked, this, [this] {
        // relayout disables the button by the same test, but only as of its last run, so the store
        // is asked again at the click.
        if (m_store && m_store->canTogglePanel())
            m_store->togglePanel();
    });
}

// Works out everything that depends on the window's width, the collapsed zones and the bars on
// show. It starts from the current state each time and adds nothing up between calls, so an extra
// call does no harm, while a missed one leaves insets and toggles in their old places. It needs
// the widgets of buildZones.
void MainWindow::relayout()
{
    const ShellCollapse collapse = m_store ? m_store->shellCollapse() : ShellCollapse{};
    const bool railHidden = collapse.railHidden() || !m_rail;
    const bool panelHidden = collapse.panelHidden();
    const double width = m_frame->width() > 0 ? m_frame->width() : this->width();
    // Kept in a member because the divider drags read their starting width and bounds from it.
    m_zonesNow = ShellLayout::zones(width, railHidden, panelHidden, m_railDrag.effective(), m_panelDrag.effective());
    if (m_rail) {
        setShown(m_rail, !railHidden);
        // Each zone is rounded on its own, so a rail of 247.6 becomes 248 pixels, and the centre's
        // stretch absorbs the difference. A hidden rail keeps its former fixed width.
        if (!railHidden)
            m_rail->setFixedWidth(int(std::lround(m_zonesNow.rail)));
    }
    setShown(m_railDivider, !railHidden);
    setShown(m_panelDivider, !panelHidden);
    setShown(m_panel, !panelHidden);
    if (!panelHidden)
        m_panel->setFixedWidth(int(std::lround(m_zonesNow.panel)));

    m_gutter = WindowZones::gutter(railHidden);
    const bool page = WindowZones::isPage(m_centreShown);
    // The topmost bar that shows takes the title bar's room; the bars below it then need none.
    const bool strip = m_serversStrip && !m_serversStrip->isHidden();
    // Remembered for the slot on the monitor's signal, which compares it with the strip's present
    // state to decide whether a new layout is needed.
    m_stripInLayout = strip;
    // isHidden tells whether the strip itself was hidden. isVisible would be false for every child
    // of a window that is not on screen, and a layout made before the first show would then leave
    // these bars without room for the title bar's controls.
    const bool notices = m_noticeStrip && !m_noticeStrip->isHidden();
    const WindowZones::TopBars bars = WindowZones::topBars(notices, page, strip, railHidden, panelHidden);
    if (m_noticeStrip)
        m_noticeStrip->setTitlebarInsets(bars.noticesLeading, bars.noticesTrailing);
    if (m_serversStrip)
        m_serversStrip->setTitlebarGutter(bars.servers);
    if (m_tabBar)
        m_tabBar->setTitlebarGutter(bars.content);
    m_centreColumn->setContentsMargins(0, int(WindowZones::contentTopPadding(page, railHidden)), 0, 0);

    m_sidebarToggle->setToolTip(Shortcuts::withCaption(L(railHidden ? "sidebar.show" : "sidebar.hide"),
                                                    QStringLiteral("action.toggleRail")));
    m_sidebarToggle->move(int(std::lround(WindowZones::sidebarToggleLeading(railHidden, m_zonesNow.rail))),
                          int(WindowZones::toggleTop));
    // The toggles share the frame with the zones, so they are raised over them. The overlays are
    // raised after both toggles, and the tour last, which gives the order zones, toggles, palette,
    // tour.
    m_sidebarToggle->raise();
    m_panelToggle->setToolTip(Shortcuts::withCaption(L(panelHidden ? "shell.panel.show" : "shell.panel.hide"),
                                                     QStringLiteral("action.togglePanel")));
    m_panelToggle->setDisabled(m_store && !m_store->canTogglePanel());
    m_panelToggle->move(int(width) - m_panelToggle->width() - int(WindowZones::panelToggleTrailing),
                        int(WindowZones::toggleTop));
    m_panelToggle->raise();
    // The palette and the tour stay above the toggles.
    if (m_paletteOverlay)
        m_paletteOverlay->raise();
    if (m_tourOverlay)
        m_tourOverlay->raise();
    // Brings the panel to the store's tab as well. When that tab's view is already in place, this
    // makes nothing new.
    if (m_store)
        showPanelTab(m_store->panelTab());
}

// m_shownPanelTab names the tab whose view is in place. While it equals the wanted tab only setTab
// runs, and relayout relies on this because it calls here every time. Going from files to changes
// puts a plain widget in the place of the files view and makes a new changes view, so a view's own
// state does not outlast a switch.
void MainWindow::showPanelTab(ShellPanelTab tab)
{
    if (m_panelTabs && m_shownPanelTab != tab) {
        if (FirstFrame::isWaiting()) {
            // The view comes just after the window's first frame, which shows the tabs over a
            // plain body: its content is read from git afterwards anyway, and the view is
            // made once, with every service it takes.
            if (!m_panelViewWaits) {
                // However many relayouts arrive while the first frame is awaited, one follow-up is
                // queued. It asks the store again for the tab, so a choice made in the meantime
                // wins, and m_shownPanelTab stays unset until then.
                m_panelViewWaits = true;
                m_panel->setContent(tab, new QWidget);
                FirstFrame::after(this, [this] {
                    m_panelViewWaits = false;
                    if (m_store)
                        showPanelTab(m_store->panelTab());
                });
            }
        } else {
            // The view goes in before the tab shows, so no note is made for it in between.
            if (m_shownPanelTab)
                m_panel->setContent(*m_shownPanelTab, new QWidget);
            // Set before the view is made, so a call that came back here during the making would
            // find the tab in place and not make a second view.
            m_shownPanelTab = tab;
            switch (tab) {
            case ShellPanelTab::files: m_panel->setContent(tab, m_panelTabs->makeFiles()); break;
            case ShellPanelTab::changes: m_panel->setContent(tab, m_panelTabs->makeChanges()); break;
            case ShellPanelTab::review: m_panel->setContent(tab, m_panelTabs->makeReview()); break;
            }
        }
    }
    m_panel->setTab(tab);
}

QuotaView *MainWindow::quotaPage() const
{
    return m_quotaPage;
}

// Changes only the store. The page leaves the stack when the store's signal reaches syncCentre.
void MainWindow::closePages()
{
    if (m_store)
        m_store->hideOverlays();
}

void MainWindow::openSettings(SettingsSection section)
{
    if (!m_store)
        return;
    // Noted before the store changes, because that change can make the settings page at once
    // through syncCentre, and pageWidget then uses up the note. Set afterwards, the note would
    // miss a page made on the way.
    m_settingsReveal = section;
    m_store->hideOverlays();
    m_store->setShowSettings(true);
    // Already made (nothing closed in between): it scrolls now.
    if (m_settingsPage && m_settingsReveal)
        m_settingsPage->reveal(*std::exchange(m_settingsReveal, std::nullopt));
}

void MainWindow::openTourIfUnseen()
{
    // A missing setting reads as 0, so the tour opens; 30 opens it too, and 31 does not.
    // finishTour writes the same 31, so the two numbers have to change together, or the tour would
    // open again after it was finished.
    if (m_store && QSettings().value(QStringLiteral("welcomeTourSeen"), 0).toInt() < 31)
        m_store->setShowWelcome(true);
}

void MainWindow::finishTour()
{
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    if (m_store)
        m_store->setShowWelcome(false);
}

ServersStrip *MainWindow::serversStrip() const
{
    return m_serversStrip;
}

ServersView *MainWindow::serversPage() const
{
    return m_serversPage;
}

// Returns the widget for a state of the centre and makes it when first needed. A made page must be
// added to m_centre here, since syncCentre makes the result current in that stack. If a service
// the page needs is absent, control falls through to a placeholder, and a later sync can still
// return the real page. Settings, quota and discover pages are deleted by syncCentre on leaving;
// the others are kept.
QWidget *MainWindow::pageWidget(WindowZones::Centre centre)
{
    using C = WindowZones::Centre;
    if (centre == C::workspace)
        return m_workspace;
    if (centre == C::empty) {
        rebuildEmptyState();
        return m_emptyState;
    }
    if (centre == C::config && m_config && m_launcherContext) {
        if (!m_configPage) {
            auto *page = new ConfigView(*m_config, *m_launcherContext, m_centre);
            page->setObjectName(QStringLiteral("configPage"));
            m_configPage = page;
            m_centre->addWidget(page);
            connect(page, &ConfigView::closeRequested, this, &MainWindow::closePages);
        }
        return m_configPage;
    }
    if (centre == C::history && m_history && m_store) {
        if (!m_historyPage) {
            // The page works through this context, so the window owns it, and the destructor
            // deletes the page while the context still exists.
            m_historyWorkspace = std::make_unique<StoreHistoryWorkspace>(*m_store);
            auto *page = new HistoryView(*m_history, *m_historyWorkspace, m_centre);
            m_historyPage = page;
            m_centre->addWidget(page);
            connect(page, &HistoryView::closeRequested, this, &MainWindow::closePages);
        }
        return m_historyPage;
    }
    if (centre == C::mcp && m_mcp && m_store) {
        if (!m_mcpPage) {
            m_mcpContext = std::make_unique<StoreMCPContext>(*m_store);
            auto *close = new OverlayCloseButton;
            connect(close, &Pressable::clicked, this, &MainWindow::closePages);
            auto *page = new MCPView(*m_mcp, *m_mcpContext, close, m_centre);
            auto *strip = new TitleStrip(page, 26);
            connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
            m_mcpPage = page;
            m_centre->addWidget(page);
        }
        return m_mcpPage;
    }
    if (centre == C::cost && m_cost && m_store) {
        if (!m_costPage) {
            m_costContext = std::make_unique<StoreCostContext>(*m_store);
            auto *close = new OverlayCloseButton;
            connect(close, &Pressable::clicked, this, &MainWindow::closePages);
            auto *page = new CostView(*m_cost, *m_costContext, close, m_centre);
            auto *strip = new TitleStrip(page, 26);
            connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
            m_costPage = page;
            m_centre->addWidget(page);
        }
        return m_costPage;
    }
    if (centre == C::shipped && m_shipped) {
        if (!m_shippedPage) {
            auto *close = new OverlayCloseButton;
            connect(close, &Pressable::clicked, this, &MainWindow::closePages);
            auto *page = new ShippedView(*m_shipped, close, m_centre);
            auto *strip = new TitleStrip(page, 26);
            connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
            m_shippedPage = page;
            m_centre->addWidget(page);
        }
        return m_shippedPage;
    }
    if (centre == C::settings && m_tools) {
        // Made afresh each time it opens, so its view state starts anew.
        if (!m_settingsPage) {
            auto *close = new OverlayCloseButton;
            connect(close, &Pressable::clicked, this, &MainWindow::closePages);
            auto *page = new SettingsView(*m_tools, m_toolsContext.get(), close, m_centre);
            page->installSections(m_settingsSources);
            if (RevozevService *revozev = m_services.revozev) {
                // Through the guarded pointer the closure answers with no project once the store
                // is gone, where a plain pointer would dangle.
                QPointer<AppStore> store(m_store);
                auto *orchestrator = new RevozevSettingsSection(
                    *revozev, [store] { return store ? store->selectedProject() : std::nullopt; });
                page->setSection(SettingsSection::orchestrator, orchestrator);
                // The commands card follows the selected project.
                connect(m_store, &AppStore::selectionChanged, orchestrator, &RevozevSettingsSection::refresh);
                connect(m_store, &AppStore::projectsChanged, orchestrator, &RevozevSettingsSection::refresh);
                // Auto's previews follow the CLIs that can work.
                connect(m_tools, &ToolsManager::changed, orchestrator, &RevozevSettingsSection::refresh);
            }
            // The page's top edge acts as a title bar, clear of the header's close button.
            auto *strip = new TitleStrip(page, 26);
            connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
            m_settingsPage = page;
            m_centre->addWidget(page);
        }
        // The exchange empties the note as it reads it. Otherwise each later sync with the page
        // open would scroll it back to the same section.
        if (m_settingsReveal)
            m_settingsPage->reveal(*std::exchange(m_settingsReveal, std::nullopt));
        return m_settingsPage;
    }
    if (centre == C::quota && m_services.quota && m_tools) {
        // Made afresh each time it opens, like the settings page.
        if (!m_quotaPage) {
            auto *close = new OverlayCloseButton;
            connect(close, &Pressable::clicked, this, &MainWindow::closePages);
            auto *page = new QuotaView(*m_services.quota, *m_tools, m_toolsContext.get(), close, m_centre);
            auto *strip = new TitleStrip(page, 26);
            connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
            connect(page, &QuotaView::settingsRequested, this, [this] {
                if (!m_store)
                    return;
                // Read before hideOverlays, which may clear the flag; the new value is the
                // opposite of the one found, so from the quota page the settings open. The quota
                // page can be retired during these calls while its own signal is still being
                // delivered, and deleteLater in syncCentre keeps it alive until that is over.
                const bool wasShown = m_store->showSettings();
                m_store->hideOverlays();
                m_store->setShowSettings(!wasShown);
            });
            m_quotaPage = page;
            m_centre->addWidget(page);
        }
        return m_quotaPage;
    }
    if (centre == C::servers && m_services.serverMonitor && m_serversContext) {
        if (!m_serversPage) {
            auto *close = new OverlayCloseButton;
            connect(close, &Pressable::clicked, this, &MainWindow::closePages);
            auto *page = new ServersView(*m_services.serverMonitor, *m_serversContext, close, m_centre);
            auto *strip = new TitleStrip(page, 26);
            connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
            m_serversPage = page;
            m_centre->addWidget(page);
        }
        return m_serversPage;
    }
    // Only these two sources are required, because the page gets them by reference; hub, habits
    // and images are handed on as they are. The context is kept from one opening to the next,
    // unlike the page.
    if (centre == C::discover && m_store && m_discoverSources.discover && m_discoverSources.news) {
        // Made afresh each time it opens, so its view state starts anew.
        if (!m_discoverPage) {
            if (!m_discoverContext)
                m_discoverContext = std::make_unique<StoreDiscoverContext>(*m_store);
            auto *close = new OverlayCloseButton;
            connect(close, &Pressable::clicked, this, &MainWindow::closePages);
            // Claude Code writes skills, else Codex; Gemini CLI has no one-shot answer mode.
            auto writer = [tools = m_tools]() -> std::optional<WorkerCLI> {
                // Tested at each call, so a CLI installed while the page is open is found. With
                // both installed the answer is claude, with codex alone it is codex, and with
                // neither, or without a tools manager, there is no writer. The manager is the one
                // known when the page was made.
                for (const char *id : {"claude", "codex"})
                    if (tools && tools->states().value(QLatin1String(id)).isInstalled())
                        return WorkerCatalog::cli(QLatin1String(id));
                return std::nullopt;
            };
            auto *page = new DiscoverView({*m_discoverSources.discover, *m_discoverSources.news, m_discoverSources.hub,
                                           m_discoverSources.habits, m_discoverContext.get(), m_discoverSources.images,
                                           writer},
                                          close, m_centre);
            auto *strip = new TitleStrip(page, 26);
            connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
            m_discoverPage = page;
            m_centre->addWidget(page);
        }
        return m_discoverPage;
    }
    // Shipped is a name, as in the rail.
    static const char *const titles[] = {"sidebar.settings", "sidebar.config",  "sidebar.quota",
                                         nullptr,            "sidebar.servers", "sidebar.mcp",
                                         "sidebar.discover", "sidebar.history", "sidebar.cost"};
    // Placeholders are kept by the number of the centre state. The same number indexes the titles,
    // so their order has to follow the enum; workspace and empty have already returned above. The
    // null title at index 3 goes with the fixed name passed beside it.
    PlaceholderPage *page = m_placeholders.value(int(centre));
    if (!page) {
        page = new PlaceholderPage(titles[int(centre)], QStringLiteral("Shipped"), m_centre);
        page->setObjectName(QStringLiteral("page.") + QString::number(int(centre)));
        m_placeholders.insert(int(centre), page);
        m_centre->addWidget(page);
        connect(page, &PlaceholderPage::closeRequested, this, &MainWindow::closePages);
    }
    return page;
}

// Builds the page at the first call and returns at once afterwards. A change of language therefore
// does not come through here but through retranslateEmptyState.
void MainWindow::rebuildEmptyState()
{
    if (m_emptyState)
        return;
    auto *holder = new QWidget(m_centre);
    holder->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    // No project open: the start page, with the list of the projects there are.
    if (m_store) {
        if (!m_welcomeContext)
            m_welcomeContext = std::make_unique<StoreWelcomeContext>(*m_store);
        column->addWidget(new WelcomeHome(*m_welcomeContext, holder));
    } else {
        m_emptyBlock = new EmptyStateBlock(QStringLiteral("folder.badge.plus"), L("tour.welcome.title"),
                                           L("tour.welcome.subtitle"), 380, nullptr, holder);
        column->addWidget(m_emptyBlock);
    }
    // A double click near the top of the empty window acts as on a title bar.
    auto *strip = new TitleStrip(holder);
    connect(strip, &TitleStrip::doubleClicked, this, [this] { WindowConfigurator::performTitlebarDoubleClick(this); });
    m_emptyState = holder;
    m_centre->addWidget(holder);
}

// Only the block made for a window without a store is retitled here; with a store m_emptyBlock is
// not made.
void MainWindow::retranslateEmptyState()
{
    if (m_emptyBlock)
        m_emptyBlock->setTexts(L("tour.welcome.title"), L("tour.welcome.subtitle"));
}

// Works out the centre from the store's page flags and the selected project, then swaps the stack.
// The new page becomes current before an old one is removed: taking out the current widget first
// would make the stack show some other page in between.
void MainWindow::syncCentre()
{
    OverlaySet pages;
    if (m_store) {
        for (OverlayPage page : WindowZones::pageOrder())
            pages = pages.with(page, m_store->isShown(page));
    }
    const bool selected = m_store && m_store->selectedProject().has_value();
    const WindowZones::Centre centre = WindowZones::centre(pages, selected);
    // m_centreShown still holds the former state here, so the comparison has to come before the
    // assignment. Going from the settings to the quota page leaves the title bar's room unchanged
    // and needs no layout; going from the workspace to a page does.
    const bool relayoutNeeded = WindowZones::isPage(centre) != WindowZones::isPage(m_centreShown);
    m_centreShown = centre;
    m_centre->setCurrentWidget(pageWidget(centre));
    // Forgotten at once: a page opened again before the loop deletes the old one is made anew,
    // not looked for in the stack it already left.
    if (m_settingsPage && centre != WindowZones::Centre::settings) {
        // removeWidget takes the page out of the stack but does not delete it. The deletion waits
        // for the event loop, because this may be running inside a click on the page's own close
        // button.
        m_centre->removeWidget(m_settingsPage);
        std::exchange(m_settingsPage, nullptr)->deleteLater();
    }
    if (m_quotaPage && centre != WindowZones::Centre::quota) {
        m_centre->removeWidget(m_quotaPage);
        std::exchange(m_quotaPage, nullptr)->deleteLater();
    }
    if (m_discoverPage && centre != WindowZones::Centre::discover) {
        m_centre->removeWidget(m_discoverPage);
        std::exchange(m_discoverPage, nullptr)->deleteLater();
    }
    m_escape->setEnabled(WindowZones::isPage(centre) && !(m_store && (m_store->showPalette() || m_store->showWelcome())));
    if (relayoutNeeded)
        relayout();
}

// Brings the palette and tour layers in line with the store. A layer is made only when it is
// wanted and absent, and dropped only when it is present and unwanted, so a call with nothing
// changed merely stacks them again and repeats the cover state.
void MainWindow::syncOverlays()
{
    const bool palette = m_store && m_store->showPalette();
    const bool tour = m_store && m_store->showWelcome();
    if (palette && !m_paletteOverlay && m_confirmations) {
        auto *card = new CommandPalette(*m_confirmations);
        m_paletteOverlay = new WindowOverlay(0.3, card, m_frame);
        m_paletteOverlay->setObjectName(QStringLiteral("paletteOverlay"));
        // Both ways out only clear the flag in the store; the layer is removed by the sync that
        // follows, not in this slot.
        for (auto signal : {&WindowOverlay::backdropClicked, &WindowOverlay::escapePressed})
            connect(m_paletteOverlay, signal, this, [this] {
                if (m_store)
                    m_store->setShowPalette(false);
            });
        m_paletteOverlay->show();
    } else if (!palette && m_paletteOverlay) {
        // Hidden at once so it leaves the screen, but deleted later, since the signal that closed
        // the palette may come from this very layer. The pointer is cleared now so that syncCover
        // and the next opening do not count the old layer.
        m_paletteOverlay->hide();
        m_paletteOverlay->deleteLater();
        m_paletteOverlay = nullptr;
    }
    if (tour && !m_tourOverlay) {
        auto *card = new WelcomeTour(m_tools, [this] { finishTour(); });
        if (m_notificationProbe)
            card->setNotificationProbe(m_notificationProbe);
        m_tourOverlay = new WindowOverlay(0.55, card, m_frame);
        m_tourOverlay->setObjectName(QStringLiteral("tourOverlay"));
        // A click on the backdrop takes the keys there; Escape still skips.
        connect(m_tourOverlay, &WindowOverlay::escapePressed, card, &WelcomeTour::skip);
        m_tourOverlay->show();
        card->setFocus(Qt::OtherFocusReason);
        m_tourOverlay->fadeIn(tourFadeMs);
    } else if (!tour && m_tourOverlay) {
        // The tour fades out; a new one may open meanwhile.
        m_tourOverlay->fadeOutAndDelete(tourFadeMs);
        // Cleared while the old layer is still fading: syncCover below stops counting it, and
        // opening the tour again makes a layer of its own.
        m_tourOverlay = nullptr;
    }
    // The tour is drawn in front of the palette.
    if (m_tourOverlay)
        m_tourOverlay->raise();
    syncCover();
}

// Keeps a dimming layer over the frame while a modal dialog below this window is visible. The
// dialogs are looked through afresh each time instead of tallying shows and hides, so when one of
// two open sheets closes, the layer stays.
void MainWindow::syncSheetBackdrop()
{
    bool sheet = false;
    for (QDialog *dialog : findChildren<QDialog *>())
        if (dialog->isVisible() && (dialog->isModal() || dialog->windowModality() != Qt::NonModal))
            sheet = true;
    if (sheet && !m_sheetBackdrop && m_frame) {
        m_sheetBackdrop = new WindowOverlay(0.3, nullptr, m_frame);
        m_sheetBackdrop->setObjectName(QStringLiteral("sheetBackdrop"));
        // The layer takes no keyboard focus, so the widget that had it before the sheet opened
        // keeps it.
        m_sheetBackdrop->setFocusPolicy(Qt::NoFocus);
        m_sheetBackdrop->show();
    } else if (!sheet && m_sheetBackdrop) {
        m_sheetBackdrop->hide();
        m_sheetBackdrop->deleteLater();
        m_sheetBackdrop = nullptr;
    }
    syncCover();
}

// Any one of the three layers is enough to cover the browser panes, and they are uncovered when
// the last has gone. eventFilter applies the same test to a pane shown later, so a new kind of
// layer has to be added in both places.
void MainWindow::syncCover()
{
    const bool covered = m_paletteOverlay || m_tourOverlay || m_sheetBackdrop;
    for (BrowserSurfaceView *browser : findChildren<BrowserSurfaceView *>())
        browser->setCovered(covered);
}

// Installed on the application, so it sees events of objects in other windows too; each case
// therefore checks that the object belongs here. Everything but a key turned over to the tour goes
// on to its receiver.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The tour is modal: a key aimed under it (a restored pane that took the focus at start)
    // is the tour's.
    if (type == QEvent::KeyPress && m_tourOverlay && m_tourOverlay->card())
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && widget->window() == this && widget != m_tourOverlay && !m_tourOverlay->isAncestorOf(widget)) {
            // The key is sent again to the tour's card, and true ends its first delivery, so the
            // widget below does not get it as well. The card lies inside the overlay, so the
            // resent key passes the test above and is not caught a second time.
            QWidget *card = m_tourOverlay->card();
            card->setFocus(Qt::OtherFocusReason);
            QCoreApplication::sendEvent(card, event);
            return true;
        }
    // A browser pane that comes up while an overlay is up (an agent's tab, say) is covered
    // too: its page is a native window that would stand in front of the overlay.
    if (type == QEvent::Show)
        if (auto *browser = qobject_cast<BrowserSurfaceView *>(watched); browser && isAncestorOf(browser))
            browser->setCovered(m_paletteOverlay || m_tourOverlay || m_sheetBackdrop);
    if (type == QEvent::Show || type == QEvent::Hide) {
        // A sheet may be parented to any view in this window, so the whole chain of parents is
        // walked. isAncestorOf would not do, because it answers false across a window boundary and
        // a dialog is a window.
        if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
            for (QObject *up = dialog->parent(); up; up = up->parent())
                if (up == this) {
                    // Queued, so the dialogs are looked through once the show or hide has run its
                    // course and not in the middle of it. Several queued calls are harmless, as
                    // each counts afresh.
                    QMetaObject::invokeMethod(this, &MainWindow::syncSheetBackdrop, Qt::QueuedConnection);
                    break;
                }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Matches the sheet to the session the store wants to close. A request that moves from one session
// to another ends the first sheet and opens a second within the same call.
void MainWindow::syncCloseSession()
{
    SessionController *session = m_store ? m_store->sessionPendingClose() : nullptr;
    if (m_closeSession && (!session || m_closeSession->session() != session)) {
        // Cleared (or replaced) from elsewhere: the sheet goes without answering.
        CloseSessionSheet *sheet = m_closeSession;
        // Cleared before finish, so a sync set off by the finishing finds no sheet to finish
        // again.
        m_closeSession = nullptr;
        sheet->finish(nullptr);
    }
    if (session && !m_closeSession && m_confirmations) {
        m_closeSession = new CloseSessionSheet(*m_confirmations, *session, this);
        m_closeSession->open();
    }
}

// Works like syncCloseSession, but the requests are compared by value, so a request that differs
// from the sheet's brings a new sheet.
void MainWindow::syncCloseSurface()
{
    const std::optional<SurfaceCloseRequest> request =
        m_store ? m_store->surfacePendingClose() : std::optional<SurfaceCloseRequest>();
    if (m_closeSurface && (!request || m_closeSurface->request() != *request)) {
        CloseSurfaceSheet *sheet = m_closeSurface;
        m_closeSurface = nullptr;
        sheet->finish(nullptr);
    }
    if (request && !m_closeSurface && m_confirmations) {
        m_closeSurface = new CloseSurfaceSheet(*m_confirmations, *request, this);
        m_closeSurface->open();
    }
}

// Opens the sheet when the store holds a request, a project is selected and the worktree services
// are known. If one of these is lacking, the request stays in the store, and setWorktreeServices
// calls here again.
void MainWindow::syncNewWorkspace()
{
    const bool wanted = m_store && m_store->workspaceRequest().has_value();
    const auto project = m_store ? m_store->selectedProject() : std::nullopt;
    if (wanted && !m_newWorkspace && project && m_worktrees && m_workspaceActions) {
        auto *dialog = new NewWorkspaceSheet(*m_store->workspaceRequest(), *project, *m_worktrees,
                                             *m_workspaceActions, this);
        m_newWorkspace = dialog;
        // However the dialog ends, the request is cleared, or the next sync would open the sheet
        // again. The member is emptied first, so a sync caused by clearing the request finds
        // nothing to take down. The comparison protects a newer dialog that may have taken this
        // one's place.
        connect(dialog, &QDialog::finished, this, [this, dialog](int) {
            dialog->deleteLater();
            if (m_newWorkspace == dialog)
                m_newWorkspace = nullptr;
            if (m_store && m_store->workspaceRequest())
                m_store->setWorkspaceRequest(std::nullopt);
        });
        dialog->open();
    } else if (!wanted && m_newWorkspace) {
        QDialog *dialog = m_newWorkspace;
        m_newWorkspace = nullptr;
        // Disconnected first, so the finished handler above does not run for a dialog that is
        // taken down from here.
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
}

// Works on parts made by buildZones, and each call connects the signals anew, so it is meant for
// one call per window. Without a store or a worktree service it only keeps the pointers, and the
// isolated bar and the new workspace sheet stay off.
void MainWindow::setWorktreeServices(WorktreeService *worktrees, MergeService *merges)
{
    m_worktrees = worktrees;
    m_merges = merges;
    if (!m_store || !worktrees)
        return;
    m_workspaceActions = std::make_unique<StoreWorkspaceActions>(*m_store);
    // A setup command that failed says so where the user looks, with its error output.
    connect(worktrees, &WorktreeService::setupFailed, this, [this](const QUuid &projectID, const QString &message) {
        if (m_noticeBoard)
            m_noticeBoard->post({QStringLiteral("worktree.setup:") + projectID.toString(QUuid::WithoutBraces),
                                 QStringLiteral("notice.worktreeSetupFailed"), {message}, QString()});
    });
    connect(m_store, &AppStore::surfacesChanged, this, &MainWindow::syncIsolatedBar);
    connect(m_store, &AppStore::selectionChanged, this, &MainWindow::syncIsolatedBar);
    // The changes tab lists the project's worktrees under its changes, and the review tab
    // merges through the merge service.
    if (m_panelTabs) {
        if (merges) {
            m_mergeSource = std::make_unique<MergeServiceSource>(*merges);
            m_panelTabs->setMergeSource(m_mergeSource.get());
        }
        m_panelTabs->setWorktreesSection([this](const Project &project) -> QWidget * {
            auto *section = new WorktreesSection(*m_worktrees, *m_workspaceActions);
            section->setProject(project);
            return section;
        });
        // The tab shown now was made without them: made again.
        m_shownPanelTab.reset();
        showPanelTab(m_store->panelTab());
    }
    // An isolated surface may already be active and a request may already be waiting, both passed
    // over until now for want of the services.
    syncIsolatedBar();
    syncNewWorkspace();
}

IsolatedWorkspaceBar *MainWindow::isolatedBar() const { return m_isolatedBar; }

// Shows a bar while the active surface has both a worktree branch and a worktree path. The same
// surface keeps its bar and only updates it; a different surface gets a new one.
void MainWindow::syncIsolatedBar()
{
    if (!m_barSlot || !m_store || !m_worktrees || !m_workspaceActions)
        return;
    const auto project = m_store->selectedProject();
    const auto surface = project ? m_store->activeSurface(project->id) : std::nullopt;
    const bool isolated = surface && surface->worktreeBranch && surface->worktreePath;
    // The surface's id is read only when isolated is true, which implies there is a surface; the
    // order of the two tests matters.
    if (m_isolatedBar && (!isolated || m_isolatedBar->surfaceID() != surface->id)) {
        delete m_isolatedBar;
        m_isolatedBar = nullptr;
    }
    if (isolated && !m_isolatedBar) {
        m_isolatedBar = new IsolatedWorkspaceBar(*project, *surface, *m_worktrees, *m_workspaceActions, m_barSlot);
        m_barSlot->layout()->addWidget(m_isolatedBar);
    } else if (isolated) {
        m_isolatedBar->setSurface(*surface);
    }
    // With nothing isolated the whole slot is hidden, so it takes no height above the panes.
    m_barSlot->setVisible(isolated);
}

// Whether the window is translucent is decided here, from the guard's state at the call. It should
// come before the window is first shown, as Qt settles on an alpha channel when it creates the
// native window. A null guard is passed to the tab bar and the rail and otherwise leaves the
// window opaque.
void MainWindow::setWallpaperGuard(WallpaperGuard *guard)
{
    m_wallpaper = guard;
    if (m_tabBar)
        m_tabBar->setWallpaper(guard);
    if (m_rail)
        m_rail->setWallpaper(guard);
    if (!guard)
        return;
    if (guard->isTranslucent()) {
        // The ground is painted at its own opacity; the desktop shows through the rest.
        setAttribute(Qt::WA_TranslucentBackground);
        // With the fill left on, Qt would lay the palette's opaque ground down first and nothing
        // of the desktop would show.
        setAutoFillBackground(false);
    }
    connect(guard, &WallpaperGuard::opacityChanged, this, qOverload<>(&QWidget::update));
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    if (!m_wallpaper || !m_wallpaper->isTranslucent())
        return;
    QPainter p(this);
    // Source mode writes colour and alpha as they are instead of blending them with what is there.
    // Blended, a ground of 0.8 over another of 0.8 would come out at 0.96 and hide more of the
    // desktop than asked.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    QColor ground = ThemePalette::ground();
    ground.setAlphaF(float(m_wallpaper->groundOpacity()));
    p.fillRect(rect(), ground);
}

// Gathers every project with the path its changes are counted in, then asks for all counts in one
// call. A project with an active worktree passes that on to countingPath; the others pass none.
void MainWindow::refreshProjectChanges()
{
    if (!m_store)
        return;
    std::vector<std::pair<Project, QString>> all;
    for (const Project &project : m_store->projects()) {
        const auto worktree = m_store->activeWorktree(project.id);
        all.emplace_back(project, ProjectChanges::countingPath(
                                      project, worktree ? std::optional<QString>(worktree->first) : std::nullopt));
    }
    ProjectChanges::shared().refreshAll(all);
}

// One activity sheet exists at a time: an open one is deleted before the next is made. A null
// session returns null and leaves an open sheet alone. The loader is made at first use and kept
// for later sheets.
ActivitySheet *MainWindow::showActivity(SessionController *session)
{
    if (!session)
        return nullptr;
    if (m_activity)
        delete m_activity;
    if (!m_traceLoader)
        m_traceLoader = std::make_unique<TraceLoader>();
    m_activity = openActivitySheet(*session, m_traceLoader.get(), this);
    return m_activity;
}

// The rail has already asked when live sessions would stop; these only hand on its choices.
void MainWindow::removeProject(const QUuid &projectID)
{
    if (m_store)
        m_store->closeAndRemoveProject(projectID);
}

void MainWindow::renameProject(const QUuid &projectID, const QString &name)
{
    if (m_store)
        m_store->renameProject(projectID, name);
}

void MainWindow::moveProject(const QUuid &projectID, const QUuid &ontoProjectID)
{
    if (m_store)
        m_store->moveProject(projectID, ontoProjectID);
}

void MainWindow::setProjectPreset(const QUuid &projectID, int index)
{
    if (m_store)
        m_store->setProjectColor(projectID, index);
}

void MainWindow::setProjectCustomColor(const QUuid &projectID, const QString &hex, bool save)
{
    // An empty hex means no custom colour and reaches the store as an empty optional; "#ff8800" is
    // passed on as it is.
    if (m_store)
        m_store->setProjectCustomColor(projectID, hex.isEmpty() ? std::nullopt : std::optional<QString>(hex), save);
}

// Null whenever the page is not open, because syncCentre drops it on leaving.
DiscoverView *MainWindow::discoverPage() const { return m_discoverPage; }

MainWindow::~MainWindow()
{
    // Hidden first, so that the panes going away do not hand the keyboard focus from one
    // terminal to the next (and select their sessions) while the window is torn down.
    hide();
    // The activity sheet goes before the loader it reads with, the surface views before the
    // factory they came from.
    delete m_activity;
    // These pages were made with contexts or services the window was given or owns, and they go
    // while those are still there.
    delete m_historyPage;
    delete m_costPage;
    delete m_shippedPage;
    delete m_surfaceView;
    m_surfaceView = nullptr;
    delete m_quitConfirmation;
    delete m_closeSession;
    delete m_closeSurface;
    delete m_paletteOverlay;
    // Then every other view, sheet and layer, while the contexts and services they were
    // handed still exist: the members below would otherwise go first, and a child's own
    // teardown (the launcher handing back the pane it reserved) would read them freed.
    // Held by QPointer, since one child's teardown may take another with it.
    std::vector<QPointer<QWidget>> children;
    // Only direct children are gathered, as each takes its own descendants with it.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        children.emplace_back(child);
    for (const QPointer<QWidget> &child : children)
        delete child.data();
    // The store outlives the window: nothing it signals reaches the widgets just gone.
    if (m_store)
        m_store->disconnect(this);
    // Released only now that the sheets and the palette, which were handed a reference to it, are
    // gone.
    m_confirmations.reset();
}

void MainWindow::retranslate()
{
    // Live content stays; it retitles itself on the same signal. Only the modal sheets on
    // screen, which hold nothing but texts and an answer still pending, are shown again.
    if (m_quitConfirmation) {
        // Disconnected before the delete, so its going is not taken for an answer. The store still
        // wants the sheet, and the sync opens it again with texts in the new language.
        m_quitConfirmation->disconnect(this);
        delete m_quitConfirmation;
        syncQuitConfirmation();
    }
    if (m_whatsNew) {
        // Without the disconnect, taking the sheet down could mark the notes as seen before the
        // user has read them in the new language.
        m_whatsNew->disconnect(this);
        delete m_whatsNew;
        syncWhatsNew();
    }
    if (m_closeSession) {
        delete m_closeSession;
        syncCloseSession();
    }
    if (m_closeSurface) {
        delete m_closeSurface;
        syncCloseSurface();
    }
    if (m_newWorkspace) {
        m_newWorkspace->disconnect(this);
        delete m_newWorkspace;
        syncNewWorkspace();
    }
    retranslateEmptyState();
    // The tooltips of the two toggles are set in relayout, so this is also what puts them into the
    // new language.
    relayout();
    Q_EMIT retranslated();
}

void MainWindow::syncQuitConfirmation()
{
    const bool wanted = m_store && m_store->confirmingQuit();
    if (wanted && !m_quitConfirmation && m_confirmations) {
        m_quitConfirmation = new QuitConfirmSheet(*m_confirmations, this);
        m_quitConfirmation->open();
    } else if (!wanted && m_quitConfirmation) {
        // Answered (by the sheet, or for the user at SIGTERM): it goes without answering again.
        QuitConfirmSheet *sheet = m_quitConfirmation;
        m_quitConfirmation = nullptr;
        sheet->finish(nullptr);
    }
}

// Opens the sheet only over a visible window. Notes that arrive while it is hidden stay with the
// updater, and showEvent calls here again.
void MainWindow::syncWhatsNew()
{
    const bool wanted = m_updater && m_updater->whatsNew().has_value() && isVisible();
    if (wanted && !m_whatsNew) {
        auto *dialog = new WhatsNewSheet(*m_updater->whatsNew(), this);
        m_whatsNew = dialog;
        // However the sheet closes, the version's notes count as seen.
        connect(dialog, &WhatsNewSheet::seen, this, [this] {
            if (m_updater)
                m_updater->markWhatsNewSeen();
        });
        // The member is emptied only if it still points to this dialog, since a newer one may have
        // taken its place before this signal came.
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            dialog->deleteLater();
            if (m_whatsNew == dialog)
                m_whatsNew = nullptr;
        });
        dialog->open();
    } else if (!wanted && m_whatsNew) {
        QDialog *dialog = m_whatsNew;
        m_whatsNew = nullptr;
        // Disconnected before it is hidden, so notes the updater has withdrawn are not marked as
        // seen by the closing of their sheet.
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
}

void MainWindow::syncLauncher()
{
    const bool wanted = m_store && m_store->showLauncher() && m_launcherContext && m_customAgents;
    if (wanted && !m_launcher) {
        auto *sheet = new LauncherSheet(*m_launcherContext, *m_customAgents, this);
        // Qt deletes the sheet once it has closed, so neither branch deletes it here.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_launcher = sheet;
        // Closed by the user, the sheet clears the flag in the store. Closed by the branch below,
        // it finds the flag already false and leaves the store alone, so the two do not call each
        // other in circles.
        connect(sheet, &QDialog::finished, this, [this] {
            if (m_store && m_store->showLauncher())
                m_store->setShowLauncher(false);
        });
        sheet->open();
    } else if (!wanted && m_launcher) {
        m_launcher->close();
    }
}

bool MainWindow::event(QEvent *event)
{
    // What waits for the first frame starts once it is on screen.
    if (event->type() == QEvent::Paint && !m_firstFramePainted) {
        // Set at the first paint, so later paints skip this. The zero timer runs after the paint
        // event has been handled, which keeps the waiting work out of the painting.
        m_firstFramePainted = true;
        QTimer::singleShot(0, this, [] { FirstFrame::markPainted(); });
    }
    // Sheets are windows of their own and would take the desktop's palette: they keep the
    // window's dark scheme.
    if (event->type() == QEvent::ChildPolished) {
        // The cast gives null for a child that is not a widget. A sheet with a palette of its own
        // keeps it, and children inside the window inherit theirs without help.
        auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
        if (child && child->isWindow() && !child->testAttribute(Qt::WA_SetPalette))
            child->setPalette(palette());
    }
    return QMainWindow::event(event);
}

void MainWindow::setVisible(bool visible)
{
    // The first show fits the window to the screen before it is laid out: fitted once shown,
    // every zone would be laid out at the old size first and then again at the new one.
    if (visible && !m_appearedOnce && !isVisible()) {
        // Set before the window is configured, so a nested setVisible from there would not
        // configure it a second time.
        m_appearedOnce = true;
        WindowConfigurator::configure(this);
    }
    QMainWindow::setVisible(visible);
}

// Spontaneous show events come from the window system, as when a minimised window is restored, and
// do not count as appearing. m_visibleNow makes the rest run once for each time the window is
// shown after being hidden.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous() || m_visibleNow)
        return;
    m_visibleNow = true;
    // Quotas, tool probes and change counts come in after the first frame; none is in it.
    FirstFrame::after(this, [this] {
        // The window may have been hidden again before its first frame. Nothing is asked for then,
        // and the next show queues this work anew.
        if (!m_visibleNow)
            return;
        if (m_services.quota)
            m_services.quota->refresh(QuotaService::RefreshTrigger::automatic);
        if (m_store && m_tools)
            m_tools->probeTools();
        if (m_store)
            refreshProjectChanges();
    });
    if (m_store) {
        m_store->beginRestoreIfPending();
        if (m_wallpaper)
            m_wallpaper->refresh();
        // The first-start welcome stays shut until its pages exist; only the Help menu opens it.
    }
    // syncWhatsNew leaves a hidden window alone, so notes that came in before this show get their
    // sheet now.
    syncWhatsNew();
    Q_EMIT appeared();
}

// Minimising sends a spontaneous hide. The window then still counts as shown, so restoring it does
// not repeat the work of showEvent.
void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        m_visibleNow = false;
}

// With a tray the close goes through and the window is merely hidden. Without one the event is
// ignored and a quit is requested instead, queued so that it starts after the close has been dealt
// with. Once m_terminating is set the close is let through, or ending the application would ask to
// quit again.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // Without a tray icon a hidden window could not be reached again: closing it quits.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_terminating) {
        event->ignore();
        QMetaObject::invokeMethod(this, &MainWindow::quitRequested, Qt::QueuedConnection);
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The store hears of the new width before the layout runs, because relayout reads the collapse
    // state from the store and has to see the one that goes with this width.
    if (m_store)
        m_store->updateWindowWidth(width());
    relayout();
}

} // namespace kavrit
