#pragma once

#include "app/platform/AtomicFile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QNetworkAccessManager;

namespace kavrit {

class AgentConfigService;
class AppDelegate;
class AppStore;
class BrowserBridge;
class BrowserEngineFactory;
class BrowserWebStore;
class ChatSurfaceStateStore;
class StoreBrowserWorkspace;
class StoreRevozevWorkspace;
class CommandMenus;
class CostService;
class ShippedService;
class StoreShippedContext;
class DiscoverService;
class HabitService;
class HistoryService;
class L10n;
class MainWindow;
class MCPManager;
class ClaudeFolderTrust;
class AgentFolderTrust;
class MCPMultiplexer;
class MenuBarExtra;
class NewsService;
class RemoteImages;
class NoticeBoard;
class NotificationSettingsContext;
class RemotePairingContext;
class PaneTitleService;
class SecretVault;
class VaultKeyStore;
class Notifier;
class ProjectChanges;
class QuotaService;
class RemoteServer;
class RevozevService;
class ServerMonitor;
class SkillsHubService;
class ToolsManager;
class UpdaterService;
class WallpaperGuard;
class MergeService;
class WorktreeService;

// The application object and composition root: owns the long-lived services (each made
// once, on first use, on the GUI thread), hands them to the store and the views that use
// them, owns the main window and the tray icon, and wires them together when the main
// window is shown.
class KavritApp : public QObject {
    Q_OBJECT
public:
    explicit KavritApp(QObject *parent = nullptr);
    ~KavritApp() override;

    // Moves base/"Quorlen" to base/"Kavrit" when only the old folder exists; errors are
    // ignored. `base` is the user's data folder (~/.local/share).
    static void moveLegacySupportFolder(const QString &base);

    AppDelegate &appDelegate() { return *m_delegate; }

    // Service slots.
    AppStore &store();
    ToolsManager &tools();
    // The one HTTP client of the services.
    QNetworkAccessManager &network();
    DiscoverService &discover();
    NewsService &news();
    SkillsHubService &skillsHub();
    AgentConfigService &config();
    // The session history behind the history page; made with the window, idle until shown.
    HistoryService &history();
    UpdaterService &updater();
    ServerMonitor &serverMonitor();
    WallpaperGuard &wallpaper();
    ProjectChanges &changes();
    L10n &l10n();
    // The services the store reaches through its services object.
    RevozevService &revozev();
    BrowserWebStore &webStore();
    BrowserBridge &browserBridge();
    ChatSurfaceStateStore &chatSurfaceStates();
    QuotaService &quota();
    // What the agent sessions cost, for the cost page and the chat's read-outs.
    CostService &cost();
    ShippedService &shipped();
    Notifier &notifier();
    RemoteServer &remoteServer();
    HabitService &habits();
    // The MCP servers the agent CLIs declare and the multiplexer sharing their processes.
    MCPManager &mcp();
    ClaudeFolderTrust &claudeTrust();
    // Which folders each agent CLI trusts, as it keeps them (claude's through claudeTrust()).
    AgentFolderTrust &agentTrust();
    // The AI titles and summaries, over the vault that keeps the OpenRouter key.
    PaneTitleService &paneTitles();
    // The notices for the main window's strip; made first, so what goes wrong before the
    // window exists waits there.
    NoticeBoard &notices();
    // The isolated worktrees (store, sheet, bar, panel) and the checkout merges (review).
    WorktreeService &worktrees();
    MergeService &merges();
    bool hasStore() const { return m_store != nullptr; }

    // The two scenes: the main window (made once, kept while hidden) and the tray icon.
    MainWindow &mainWindow();
    MenuBarExtra &menuBarExtra();
    // The main window's menus, made with it.
    CommandMenus *commandMenus() const { return m_menus.get(); }

    // Runs each time the main window is shown.
    void onRootViewAppeared();

private:
    void reportCacheNotSaved(const QString &path, const platform::WriteOutcome &why);
    void watchSettingsFile();
    // Writes the settings that wait and tells the board how that ended, now.
    void syncSettings();

    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<NoticeBoard> m_notices;
    // Finds a settings change Qt could not start to write (watchSettingsFile).
    static constexpr int settingsCheckMs = 5000;
    QTimer m_settingsCheck;
    // Before the store, so they outlive it and the views.
    std::unique_ptr<RevozevService> m_revozev;
    std::unique_ptr<BrowserEngineFactory> m_engineFactory;
    std::unique_ptr<BrowserWebStore> m_webStore;
    std::unique_ptr<BrowserBridge> m_browserBridge;
    std::unique_ptr<ChatSurfaceStateStore> m_chatSurfaceStates;
    std::unique_ptr<QuotaService> m_quota;
    std::unique_ptr<HistoryService> m_history;
    std::unique_ptr<CostService> m_cost;
    std::unique_ptr<StoreShippedContext> m_shippedContext;
    std::unique_ptr<ShippedService> m_shipped;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<RemoteServer> m_remoteServer;
    std::unique_ptr<HabitService> m_habits;
    std::unique_ptr<MCPMultiplexer> m_mcpMultiplexer;
    std::unique_ptr<MCPManager> m_mcp;
    std::unique_ptr<ClaudeFolderTrust> m_claudeTrust;
    std::unique_ptr<AgentFolderTrust> m_agentTrust;
    std::unique_ptr<VaultKeyStore> m_vaultKeys;
    std::unique_ptr<SecretVault> m_vault;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<PaneTitleService> m_paneTitles;
    std::unique_ptr<NotificationSettingsContext> m_notificationSettings;
    std::unique_ptr<RemotePairingContext> m_remotePairing;
    std::unique_ptr<WorktreeService> m_worktrees;
    std::unique_ptr<MergeService> m_merges;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<StoreBrowserWorkspace> m_browserWorkspace;
    std::unique_ptr<StoreRevozevWorkspace> m_revozevWorkspace;
    std::unique_ptr<ToolsManager> m_tools;
    std::unique_ptr<DiscoverService> m_discover;
    std::unique_ptr<NewsService> m_news;
    std::unique_ptr<RemoteImages> m_remoteImages;
    std::unique_ptr<SkillsHubService> m_skillsHub;
    std::unique_ptr<AgentConfigService> m_config;
    std::unique_ptr<UpdaterService> m_updater;
    std::unique_ptr<ServerMonitor> m_serverMonitor;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<CommandMenus> m_menus;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    bool m_usageStarted = false;
    bool m_tourOffered = false;
};

} // namespace kavrit
