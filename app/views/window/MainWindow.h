#pragma once

#include "app/views/agents/ConfigView.h"
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/views/history/HistoryView.h"
#include "app/services/agents/AgentConfigService.h"
#include "app/views/agents/LauncherSheet.h"
#include "app/views/settings/SettingsView.h"

#include "app/store/StoreTypes.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/views/window/WindowChrome.h"
#include "app/views/window/WindowServices.h"
#include "app/views/window/WindowZones.h"

#include <QDialog>
#include <functional>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>

#include <memory>

class QHBoxLayout;
class QShortcut;
class QVBoxLayout;

namespace kavrit {

class AgentConfigService;
class AppStore;
class BrowserAdoptionPrompt;
class ConfigView;
class CustomAgentStore;
class LauncherSheet;
class NoticeBoard;
class NoticeStrip;
class StoreLauncherContext;
class StoreToolsContext;
class StoreChangesContext;
class GhService;
class ContextPanelTabs;
class SettingsView;
class QuotaView;
class ToolsManager;
class SidebarRail;
class SurfaceViews;
class WorkspaceSurfaceView;
class StoreConfirmations;
class UpdaterService;
class SurfaceTabBar;
class ShellToggleButton;
class TrailingPanel;
class WindowOverlay;
class ZoneDivider;
class PlaceholderPage;
class EmptyStateBlock;
class WallpaperGuard;
class ActivitySheet;
class SessionController;
class TraceLoader;
class IsolatedWorkspaceBar;
class MergeService;
class MergeServiceSource;
class StoreWorkspaceActions;
class WorktreeService;
class WorktreesSection;
class StoreHistoryWorkspace;
class StoreMCPContext;
class CostService;
class CostView;
class ShippedService;
class ShippedView;
class StoreCostContext;
class StoreWelcomeContext;
class MCPManager;
class MCPView;
class ServersContext;
class ServersStrip;
class ServersView;
class DiscoverView;
class DiscoverService;
class NewsService;
class SkillsHubService;
class HabitService;
class RemoteImages;
class StoreDiscoverContext;

// The services the Discover page shows, handed over by the application that owns them for
// the whole run.
struct DiscoverSources {
    DiscoverService *discover = nullptr;
    NewsService *news = nullptr;
    SkillsHubService *hub = nullptr;
    HabitService *habits = nullptr;
    RemoteImages *images = nullptr;
};


// The main window: the rail of projects on the leading side, the centre column (the selected
// project's workspace, a full-window page or the empty state) and the project panel on the
// trailing side, with the palette and tour layers and the sheets above. The side zones are
// sized by ShellLayout, collapse with the window width and follow their dividers. A
// language change retitles what it shows in place; closing it only hides it while a tray
// icon keeps the program reachable.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppStore *store, const WindowServices &services, UpdaterService *updater = nullptr,
               QWidget *parent = nullptr);
    // Over a store alone (tests, tools): the window's services are the ones the store was given.
    explicit MainWindow(AppStore *store = nullptr, UpdaterService *updater = nullptr,
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    void setVisible(bool visible) override;

    QWidget *workspace() const { return m_workspace; }
    // The selected project's workspace: its tab bar and active surface.
    WorkspaceSurfaceView *surfaceView() const { return m_surfaceView; }
    // The rail of projects and sessions on the leading side.
    SidebarRail *rail() const { return m_rail; }
    // The page stack of the centre column (the workspace is its first page).
    QStackedWidget *centre() const { return m_centre; }
    // The agent configuration the configuration page edits; set once by the application.
    void setAgentConfig(AgentConfigService *config);
    // The session history the history page shows; set once by the application.
    void setHistoryService(HistoryService *history) { m_history = history; }
    HistoryView *historyPage() const { return m_historyPage; }
    void setMCPManager(MCPManager *mcp);
    // What the agent sessions cost, for the cost page; set once by the application.
    void setCostService(CostService *cost);
    CostView *costPage() const;
    // The week of agent work, for the Shipped page; set once by the application.
    void setShippedService(ShippedService *shipped);
    ShippedView *shippedPage() const;
    MCPView *mcpPage() const;
    // The launcher sheet while it is open, and the configuration page once it was shown.
    LauncherSheet *launcherSheet() const { return m_launcher; }
    ConfigView *configPage() const { return m_configPage; }
    // The in-window quit confirmation while it is shown.
    QuitConfirmSheet *quitConfirmation() const { return m_quitConfirmation; }
    // The release notes sheet while it is shown.
    QDialog *whatsNewSheet() const { return m_whatsNew; }
    // The close-session confirmation and the new-workspace sheet while they are shown.
    CloseSessionSheet *closeSessionSheet() const { return m_closeSession; }
    CloseSurfaceSheet *closeSurfaceSheet() const { return m_closeSurface; }
    QDialog *newWorkspaceSheet() const { return m_newWorkspace; }

    // The zones.
    TrailingPanel *panel() const { return m_panel; }
    ZoneDivider *railDivider() const { return m_railDivider; }
    ZoneDivider *panelDivider() const { return m_panelDivider; }
    ShellToggleButton *sidebarToggle() const { return m_sidebarToggle; }
    ShellToggleButton *panelToggle() const { return m_panelToggle; }
    const ShellZones &zones() const { return m_zonesNow; }
    const ZoneDrag &railDrag() const { return m_railDrag; }
    const ZoneDrag &panelDrag() const { return m_panelDrag; }
    double titlebarGutter() const { return m_gutter; }
    // What the centre column shows, and its widget (the empty state, a page or the workspace).
    WindowZones::Centre centreShown() const { return m_centreShown; }
    QWidget *emptyState() const { return m_emptyState; }
    // The palette and tour layers while they are up.
    WindowOverlay *paletteOverlay() const { return m_paletteOverlay; }
    WindowOverlay *tourOverlay() const { return m_tourOverlay; }
    // Closes every full-window page (the page close button and Escape).
    void closePages();
    // Finishes the welcome tour: marks it seen and takes it down.
    void finishTour();
    // Opens the tour until it has once been finished or skipped; the application calls it
    // when the window first appears.
    void openTourIfUnseen();
    // Whether notifications reach the user, for the tour's permission page.
    void setNotificationProbe(std::function<bool()> probe) { m_notificationProbe = std::move(probe); }

    // The services the appear and activation handlers refresh; each may be missing.
    // The opacities of the see-through chrome; set before the window is first shown.
    void setWallpaperGuard(WallpaperGuard *guard);
    // The notices the strip above the centre column shows, those raised before included;
    // set once by the application. The window's own files report there too.
    void setNoticeBoard(NoticeBoard *board);
    NoticeStrip *noticeStrip() const { return m_noticeStrip; }
    // The agent CLIs' states: the launcher, the chat surfaces, the rail and the settings
    // page read them; the window probes when it shows and tests the sign-ins on each
    // activation. Set once by the application.
    void setToolsManager(ToolsManager *tools);
    // What the settings page's sections edit besides the tools.
    void setSettingsSources(const SettingsSources &sources) { m_settingsSources = sources; }
    void setDiscoverSources(const DiscoverSources &sources) { m_discoverSources = sources; }
    DiscoverView *discoverPage() const;
    // The settings page while it is shown.
    SettingsView *settingsPage() const { return m_settingsPage; }
    // Opens the settings page scrolled to a section.
    void openSettings(SettingsSection section);
    QuotaView *quotaPage() const;
    // The isolated worktrees: the new-workspace sheet, the bar above an isolated surface and
    // the worktrees window use them. Set once by the application.
    void setWorktreeServices(WorktreeService *worktrees, MergeService *merges);
    IsolatedWorkspaceBar *isolatedBar() const;
    // The dev servers' strip above the workspace and their page, once made (with a monitor).
    ServersStrip *serversStrip() const;
    ServersView *serversPage() const;

public Q_SLOTS:
    // The rail's project edits, one slot each, after the rail has asked what it asks. They
    // are where the store's project operations get called once it has them; until then
    // they change nothing.
    void removeProject(const QUuid &projectID);
    void renameProject(const QUuid &projectID, const QString &name);
    void moveProject(const QUuid &projectID, const QUuid &ontoProjectID);
    void setProjectPreset(const QUuid &projectID, int index);
    void setProjectCustomColor(const QUuid &projectID, const QString &hex, bool save);
    // The activity trail of a session's agent, as a sheet over the window (one at a time).
    ActivitySheet *showActivity(SessionController *session);


    // Termination was decided: closing the window no longer asks to quit.
    void setTerminating() { m_terminating = true; }

Q_SIGNALS:
    // Each time the window is shown after being hidden (and the first time).
    void appeared();
    // The window's texts were set in the new language.
    void retranslated();
    // Closed while no tray icon could bring it back: the program should quit.
    void quitRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void buildZones(QWidget *frame);
    void relayout();
    void syncCentre();
    void syncOverlays();
    // The dim layer behind an open sheet, and the browser pages' stills while any layer or
    // sheet is up (their native windows would stand in front of it).
    void syncSheetBackdrop();
    void syncCover();
    void syncCloseSession();
    void syncCloseSurface();
    void syncNewWorkspace();
    void refreshProjectChanges();
    // A fresh view of the chosen tab in the trailing panel; the one switched away from goes.
    void showPanelTab(ShellPanelTab tab);
    QWidget *pageWidget(WindowZones::Centre centre);
    void rebuildEmptyState();
    void retranslateEmptyState();
    void syncQuitConfirmation();
    void syncWhatsNew();
    void syncLauncher();

    QPointer<AppStore> m_store;
    WindowServices m_services;
    QPointer<UpdaterService> m_updater;
    std::unique_ptr<StoreConfirmations> m_confirmations;
    QPointer<AgentConfigService> m_config;
    std::unique_ptr<StoreLauncherContext> m_launcherContext;
    std::unique_ptr<CustomAgentStore> m_customAgents;
    QHBoxLayout *m_zones = nullptr;
    QWidget *m_frame = nullptr;
    QVBoxLayout *m_centreColumn = nullptr;
    NoticeStrip *m_noticeStrip = nullptr;
    ZoneDivider *m_railDivider = nullptr;
    ZoneDivider *m_panelDivider = nullptr;
    TrailingPanel *m_panel = nullptr;
    ShellToggleButton *m_sidebarToggle = nullptr;
    ShellToggleButton *m_panelToggle = nullptr;
    QPointer<SurfaceTabBar> m_tabBar;
    QShortcut *m_escape = nullptr;
    ZoneDrag m_railDrag;
    ZoneDrag m_panelDrag;
    ShellZones m_zonesNow;
    double m_gutter = 0;
    WindowZones::Centre m_centreShown = WindowZones::Centre::empty;
    QWidget *m_emptyState = nullptr;
    QPointer<EmptyStateBlock> m_emptyBlock;
    QHash<int, PlaceholderPage *> m_placeholders;
    QPointer<WindowOverlay> m_paletteOverlay;
    QPointer<WindowOverlay> m_tourOverlay;
    std::function<bool()> m_notificationProbe;
    QPointer<WindowOverlay> m_sheetBackdrop;
    QPointer<CloseSessionSheet> m_closeSession;
    QPointer<CloseSurfaceSheet> m_closeSurface;
    QPointer<QDialog> m_newWorkspace;
    QPointer<NoticeBoard> m_noticeBoard;
    QPointer<WorktreeService> m_worktrees;
    QPointer<MergeService> m_merges;
    std::unique_ptr<StoreWorkspaceActions> m_workspaceActions;
    std::unique_ptr<MergeServiceSource> m_mergeSource;
    QWidget *m_barSlot = nullptr;
    QPointer<IsolatedWorkspaceBar> m_isolatedBar;
    void syncIsolatedBar();
    QPointer<WallpaperGuard> m_wallpaper;
    std::unique_ptr<TraceLoader> m_traceLoader;
    QPointer<ActivitySheet> m_activity;
    QStackedWidget *m_centre = nullptr;
    WorkspaceSurfaceView *m_surfaceView = nullptr;
    SidebarRail *m_rail = nullptr;
    std::unique_ptr<SurfaceViews> m_surfaceViews;
    QWidget *m_workspace = nullptr;
    QPointer<ConfigView> m_configPage;
    QPointer<HistoryService> m_history;
    std::unique_ptr<StoreHistoryWorkspace> m_historyWorkspace;
    QPointer<HistoryView> m_historyPage;
    QPointer<MCPManager> m_mcp;
    std::unique_ptr<StoreMCPContext> m_mcpContext;
    QPointer<MCPView> m_mcpPage;
    QPointer<CostService> m_cost;
    std::unique_ptr<StoreCostContext> m_costContext;
    std::unique_ptr<StoreWelcomeContext> m_welcomeContext;
    QPointer<CostView> m_costPage;
    QPointer<ShippedService> m_shipped;
    QPointer<ShippedView> m_shippedPage;
    QPointer<ToolsManager> m_tools;
    std::unique_ptr<StoreToolsContext> m_toolsContext;
    std::unique_ptr<StoreChangesContext> m_changesContext;
    std::unique_ptr<GhService> m_gh;
    std::unique_ptr<ContextPanelTabs> m_panelTabs;
    std::optional<ShellPanelTab> m_shownPanelTab;
    bool m_panelViewWaits = false;
    QPointer<SettingsView> m_settingsPage;
    std::optional<SettingsSection> m_settingsReveal;   // where the next settings page opens
    QPointer<QuotaView> m_quotaPage;
    SettingsSources m_settingsSources;
    DiscoverSources m_discoverSources;
    QPointer<DiscoverView> m_discoverPage;
    std::unique_ptr<StoreDiscoverContext> m_discoverContext;
    std::unique_ptr<ServersContext> m_serversContext;
    QPointer<ServersStrip> m_serversStrip;
    // Whether the last layout gave the strip its room.
    bool m_stripInLayout = false;
    QPointer<ServersView> m_serversPage;
    QPointer<LauncherSheet> m_launcher;
    BrowserAdoptionPrompt *m_adoption = nullptr;
    QPointer<QuitConfirmSheet> m_quitConfirmation;
    QPointer<QDialog> m_whatsNew;
    bool m_visibleNow = false;
    bool m_appearedOnce = false;
    bool m_firstFramePainted = false;
    bool m_terminating = false;
};

} // namespace kavrit
