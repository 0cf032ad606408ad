#include "app/shell/KavritApp.h"

#include "KavritVersion.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/services/settings/PaneTitleService.h"
#include "app/base/AgentFolders.h"
#include "app/base/LoginEnv.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/notifications/Notifier.h"
#include "app/services/chrome/ProjectChanges.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/platform/Compositing.h"
#include "app/store/diagnostics/DailyPing.h"
#include "app/base/FeatureUsage.h"
#include "app/store/diagnostics/SelfTest.h"
#include "app/store/diagnostics/UpdaterService.h"
#include "app/services/discover/DiscoverService.h"
#include "app/services/discover/NewsService.h"
#include "app/services/discover/RemoteImages.h"
#include "app/services/habits/HabitService.h"
#include "app/services/history/HistoryService.h"
#include "app/base/DataPaths.h"
#include "app/store/integration/SettingsContexts.h"
#include "app/store/integration/StoreBrowserWorkspace.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "app/platform/UserRuntimeDir.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/servers/RemoteServer.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/sessions/SessionController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandMenus.h"
#include "app/base/L10n.h"
#include "app/shell/MenuBarExtra.h"
#include "app/shell/UpdateDialog.h"
#include "app/base/NoticeBoard.h"
#include "app/base/SettingsFile.h"
#include "app/base/FirstFrame.h"
#include "app/store/AppStore.h"
#include "app/services/tools/AgentFolderTrust.h"
#include "app/services/tools/SkillsHubService.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/usage/QuotaService.h"
#include "app/services/cost/CostService.h"
#include "app/store/integration/StoreShippedContext.h"
#include "app/services/shipped/ShippedService.h"
#include "app/views/window/MainWindow.h"
#include "app/services/worktrees/MergeService.h"
#include "app/services/worktrees/WorktreeService.h"

#include <QDir>
#include <QPointer>
#include <QPromise>
#include <QNetworkAccessManager>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kavrit {

KavritApp::KavritApp(QObject *parent) : QObject(parent), m_delegate(std::make_unique<AppDelegate>())
{
    // Before the store exists, so it finds its files in the new folder. A data folder given
    // through KAVRIT_DATA_DIR is used as it is.
    if (qEnvironmentVariableIsEmpty("KAVRIT_DATA_DIR"))
        moveLegacySupportFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    m_delegate->setUnsavedCheck([this] {
        if (m_store)
            m_store->flushState();
        syncSettings();
        notices().retryUnsaved();
        return notices().unsavedNotice();
    });
}

KavritApp::~KavritApp()
{
    // The board goes with this object; settings synced from here on report to nobody.
    SettingsFile::setObserver({});
    // Views first: they hold pointers into the services.
    m_menuBarExtra.reset();
    m_menus.reset();
    m_mainWindow.reset();
    if (m_browserBridge)
        m_browserBridge->setWorkspace(nullptr);
}

void KavritApp::moveLegacySupportFolder(const QString &base)
{
    if (base.isEmpty())
        return;
    const QString legacy = QDir(base).filePath(QStringLiteral("Quorlen"));
    const QString current = QDir(base).filePath(QStringLiteral("Kavrit"));
    const QFileInfo legacyInfo(legacy);
    if (!legacyInfo.isDir() || legacyInfo.isSymLink() || QFileInfo::exists(current)
        || QFileInfo(current).isSymLink())
        return;
    QDir().rename(legacy, current);
}

NoticeBoard &KavritApp::notices()
{
    if (!m_notices) {
        m_notices = std::make_unique<NoticeBoard>();
        watchSettingsFile();
    }
    return *m_notices;
}

void KavritApp::watchSettingsFile()
{
    // The settings file is written wherever a QSettings syncs, on any thread and inside Qt's
    // lock of the file: its reports reach the board on the GUI thread's next turn.
    NoticeBoard *board = m_notices.get();
    SettingsFile::setObserver({
        [this, board](const QString &path, const platform::WriteOutcome &outcome) {
            QMetaObject::invokeMethod(
                board, [this, board, path, outcome] { board->reportSave(path, outcome, this, [this] { syncSettings(); }); },
                Qt::QueuedConnection);
        },
        [board](const QString &path, const QString &keptAs) {
            QMetaObject::invokeMethod(
                board, [board, path, keptAs] { board->post(Notices::keptAside(path, keptAs)); }, Qt::QueuedConnection);
        },
    });
    // A change Qt could not even start to write (no room for its lock file) tells nobody, and
    // Qt keeps it in memory: a sync now and then finds it, and is the retry that writes it
    // once there is room. Nothing waiting, a sync only looks at the file's size and time.
    m_settingsCheck.setInterval(settingsCheckMs);
    connect(&m_settingsCheck, &QTimer::timeout, this, &KavritApp::syncSettings);
    m_settingsCheck.start();
}

void KavritApp::syncSettings()
{
    const QString path = QSettings().fileName();
    const platform::WriteOutcome outcome = SettingsFile::flush();
    // Nothing to write is no news, unless the file was waiting.
    if (!outcome.ok() || notices().unsavedFiles().contains(path))
        notices().reportSave(path, outcome, this, [this] { syncSettings(); });
}

void KavritApp::reportCacheNotSaved(const QString &path, const platform::WriteOutcome &why)
{
    // The next scan writes a cache anew: no retry of its own.
    notices().reportSave(path, why);
}

AppStore &KavritApp::store()
{
    if (!m_store) {
        AppStore::Options options;
        options.otherInstance = m_delegate->keepsOffTheData();
        if (!options.otherInstance) {
            // Agent CLIs started from now on get the login shell's environment.
            LoginEnv::prewarm();
            options.services = {&browserBridge(), &notifier(), &remoteServer(), &config(),
                                &revozev(), &webStore(), &chatSurfaceStates(), &quota()};
            options.services.notices = &notices();
            options.services.mcp = &mcp();
            options.services.claudeTrust = &claudeTrust();
            options.services.paneTitles = &paneTitles();
            options.services.worktrees = &worktrees();
            options.services.tools = &tools();
        }
        m_store = std::make_unique<AppStore>(options);
        // A relative CLAUDE_CONFIG_DIR (or CODEX_HOME, GEMINI_CLI_HOME) gives each project the
        // CLIs run in a folder of its own: the readers of all their files walk each.
        AgentFolders::shared().setRunFolders([store = QPointer<AppStore>(m_store.get())] {
            QStringList folders;
            if (store)
                for (const Project &project : store->projects())
                    folders.append(project.path);
            return folders;
        });
        // An opened notification brings the main window forward, hidden or not.
        connect(m_store.get(), &AppStore::activationRequested, m_delegate.get(),
                &AppDelegate::activateFromSecondaryInstance);
        if (!options.otherInstance) {
            m_browserWorkspace = std::make_unique<StoreBrowserWorkspace>(*m_store);
            browserBridge().setWorkspace(m_browserWorkspace.get());
        }
    }
    return *m_store;
}

ClaudeFolderTrust &KavritApp::claudeTrust()
{
    if (!m_claudeTrust) {
        // Claude places its state file from the environment it gets (HOME, CLAUDE_CONFIG_DIR):
        // the login shell's merged as every child gets it, captured in the background. Nothing
        // is read before it is known, and folders that move place the file again.
        AgentFolders &folders = AgentFolders::shared();
        m_claudeTrust = std::make_unique<ClaudeFolderTrust>([&folders] { return folders.environment(); });
        ClaudeFolderTrust *trust = m_claudeTrust.get();
        folders.whenKnown(trust, [trust] { trust->environmentKnown(); });
        connect(&folders, &AgentFolders::changed, trust, &ClaudeFolderTrust::environmentKnown);
    }
    return *m_claudeTrust;
}

AgentFolderTrust &KavritApp::agentTrust()
{
    if (!m_agentTrust) {
        AgentFolderTrust::Options options;
        options.folders = [](const QString &folder) { return AgentFolders::shared().at(folder); };
        options.claude = &claudeTrust();
        // The CLIs find their files from the environment they get: the login one's first.
        options.variable = [](const QString &name) {
            const auto own = [](const QString &variable) { return qEnvironmentVariable(variable.toUtf8().constData()); };
            return ToolAuth::environmentValue(name, own, LoginEnv::captured().value_or(QStringList()));
        };
        m_agentTrust = std::make_unique<AgentFolderTrust>(std::move(options));
    }
    return *m_agentTrust;
}

MCPManager &KavritApp::mcp()
{
    if (!m_mcp) {
        m_mcpMultiplexer = std::make_unique<MCPMultiplexer>(QDir::homePath());
        MCPManager::Paths paths{QDir::homePath(), DataPaths::dataFile(QStringLiteral("mcp-prefs.json")),
                                platform::UserRuntimeDir::filePath(QStringLiteral("mcp"))};
        paths.folders = [](const QString &folder) { return AgentFolders::shared().at(folder); };
        m_mcp = std::make_unique<MCPManager>(paths, *m_mcpMultiplexer);
        if (!m_mcp->prefsKeptAs().isEmpty())
            notices().post(Notices::keptAside(m_mcp->prefsFile(), m_mcp->prefsKeptAs()));
        if (m_mcp->prefsLocked())
            notices().post(Notices::unreadable(m_mcp->prefsFile()));
        connect(m_mcp.get(), &MCPManager::prefsSaved, this, [this](const QString &path, const platform::WriteOutcome &outcome) {
            if (!m_mcp->prefsLocked())
                notices().reportSave(path, outcome, m_mcp.get(), [this] { m_mcp->savePrefs(); });
        });
        // Without its overrides a Claude session runs the servers the user turned off and
        // shares none: said where the user sees it.
        connect(m_mcp.get(), &MCPManager::overridesUnwritten, this, [this](const QString &folder, const QString &reason) {
            qWarning("MCP overrides not written in %s: %s", qPrintable(folder), qPrintable(reason));
            notices().post({QStringLiteral("mcp:overrides"), QStringLiteral("notice.mcpOverridesUnwritten"), {folder}, folder});
        });
        // Shared servers end with the program; what still waits for them hears so.
        connect(m_delegate.get(), &AppDelegate::terminating, m_mcpMultiplexer.get(), &MCPMultiplexer::stop);
    }
    return *m_mcp;
}

ToolsManager &KavritApp::tools()
{
    if (!m_tools) {
        m_tools = std::make_unique<ToolsManager>();
        // API keys set only in the shell's start-up files count once the capture has them.
        connect(&LoginEnv::shared(), &LoginEnv::captureFinished, m_tools.get(), &ToolsManager::refreshAuthStates);
    }
    return *m_tools;
}

QNetworkAccessManager &KavritApp::network()
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

DiscoverService &KavritApp::discover()
{
    if (!m_discover) {
        m_discover = std::make_unique<DiscoverService>(network(), QUrl(QStringLiteral("https://api.github.com")),
                                                       DataPaths::dataFile(QStringLiteral("discover-cache.json")));
        if (!m_discover->cacheKeptAs().isEmpty())
            notices().post(Notices::keptAside(m_discover->cacheFile(), m_discover->cacheKeptAs()));
        // A finished clone joins the workspace as a project.
        connect(m_discover.get(), &DiscoverService::cloned, this, [this](const QString &path) { store().select(store().addProject(path)); });
    }
    return *m_discover;
}

NewsService &KavritApp::news()
{
    if (!m_news) {
        m_news = std::make_unique<NewsService>(network(), QUrl(QStringLiteral("https://www.youtube.com")),
                                               QUrl(QStringLiteral("https://hn.algolia.com")),
                                               NewsService::followedChannels(),
                                               DataPaths::dataFile(QStringLiteral("news-cache.json")));
        if (!m_news->cacheKeptAs().isEmpty())
            notices().post(Notices::keptAside(m_news->cacheFile(), m_news->cacheKeptAs()));
    }
    return *m_news;
}

SkillsHubService &KavritApp::skillsHub()
{
    if (!m_skillsHub) {
        m_skillsHub = std::make_unique<SkillsHubService>();
        if (!m_skillsHub->cacheKeptAs().isEmpty())
            notices().post(Notices::keptAside(m_skillsHub->cacheFile(), m_skillsHub->cacheKeptAs()));
        connect(m_skillsHub.get(), &SkillsHubService::cacheWriteFailed, this, &KavritApp::reportCacheNotSaved);
    }
    return *m_skillsHub;
}

AgentConfigService &KavritApp::config()
{
    if (!m_config)
        m_config = std::make_unique<AgentConfigService>();
    return *m_config;
}

HistoryService &KavritApp::history()
{
    if (!m_history)
        m_history = std::make_unique<HistoryService>(AgentFolders::shared(), DataPaths::dataFile(QStringLiteral("history.json")),
                                                     [] { return AppLanguages::locale(L10n::shared().language()); });
    return *m_history;
}

RevozevService &KavritApp::revozev()
{
    if (!m_revozev) {
        RevozevService::Collaborators with;
        with.tools = [&manager = tools()] { return manager.tools(); };
        with.versionRead = [&manager = tools()](const QString &cli) {
            auto read = std::make_shared<QPromise<void>>();
            read->start();
            manager.whenVersionKnown(cli, &manager, [read] { read->finish(); });
            return read->future();
        };
        with.agentConfig = &config();
        with.quota = &quota();
        with.browser = &browserBridge();
        with.notifier = &notifier();
        with.notices = &notices();
        // Planning turns run in a folder the CLI was not told to trust: only the user's own
        // MCP servers that the MCP settings have on.
        with.mcpServers = [this](const QString &cli, const QString &folder) {
            const auto which = MCPClis::fromRawValue(cli);
            if (!which)
                return QtFuture::makeReadyFuture(RevozevService::TurnServers{});
            return mcp().userServersOnly(*which, folder, folder).then([](const MCPManager::RunServers &servers) {
                return RevozevService::TurnServers{servers.arguments, servers.file};
            });
        };
        // A terminal worker's transcript is costed at the prices the cost view uses.
        with.prices = [this] { return cost().pricing(); };
        with.claudeTrusts = [this](const QString &folder) { return claudeTrust().trustsLater(folder); };
        with.claudeTrustedServers = [this](const QString &folder) {
            const ClaudeFolderTrust::Servers servers = claudeTrust().servers(folder);
            if (!servers.leaveOut)
                return QtFuture::makeReadyFuture(RevozevService::TurnServers{});
            return mcp().serversApproved(folder, folder, servers.asked + servers.off).then([](const MCPManager::RunServers &run) {
                return RevozevService::TurnServers{run.arguments, run.file};
            });
        };
        with.cliTrusts = [this](const QString &cli, const QString &folder) { return agentTrust().trustsLater(cli, folder); };
        with.trustFolder = [this](const QString &cli, const QString &folder) { return agentTrust().trust(cli, folder); };
        m_revozev = std::make_unique<RevozevService>(std::move(with));
    }
    return *m_revozev;
}

BrowserWebStore &KavritApp::webStore()
{
    if (!m_webStore) {
        m_engineFactory = std::make_unique<BrowserEngineFactory>();
        m_webStore = std::make_unique<BrowserWebStore>(m_engineFactory.get());
    }
    return *m_webStore;
}

BrowserBridge &KavritApp::browserBridge()
{
    if (!m_browserBridge)
        m_browserBridge = std::make_unique<BrowserBridge>(webStore());
    return *m_browserBridge;
}

ChatSurfaceStateStore &KavritApp::chatSurfaceStates()
{
    if (!m_chatSurfaceStates)
        m_chatSurfaceStates = std::make_unique<ChatSurfaceStateStore>();
    return *m_chatSurfaceStates;
}

QuotaService &KavritApp::quota()
{
    if (!m_quota) {
        m_quota = std::make_unique<QuotaService>();
        // Until the desktop notifier takes them, threshold notices go to the notice strip.
        connect(m_quota.get(), &QuotaService::thresholdCrossed, this, [this](const QuotaWindow &window, int threshold) {
            const QString provider = window.provider == QuotaWindow::Provider::codex ? QStringLiteral("Codex")
                                                                                     : QStringLiteral("Claude Code");
            notices().post(Notice{QStringLiteral("quota-") + window.id(),
                                  threshold >= 90 ? QStringLiteral("notif.quota90") : QStringLiteral("notif.quota75"),
                                  {provider + QStringLiteral(" \u00b7 ") + QuotaService::label(window)},
                                  {}});
            // And on the desktop, where the user sees it with the window in the background.
            notifier().notifyQuota(window, threshold);
        });
    }
    return *m_quota;
}

CostService &KavritApp::cost()
{
    if (!m_cost) {
        m_cost = std::make_unique<CostService>();
        connect(m_cost.get(), &CostService::fileKeptAside, this, [this](const QString &path, const QString &keptAs) {
            notices().post(keptAs.isEmpty() ? Notices::unreadable(path) : Notices::keptAside(path, keptAs));
        });
        connect(m_cost.get(), &CostService::writeFailed, this, &KavritApp::reportCacheNotSaved);
    }
    return *m_cost;
}

ShippedService &KavritApp::shipped()
{
    if (!m_shipped) {
        m_shippedContext = std::make_unique<StoreShippedContext>(store());
        m_shipped = std::make_unique<ShippedService>(*m_shippedContext);
        connect(m_shipped.get(), &ShippedService::fileKeptAside, this, [this](const QString &path, const QString &keptAs) {
            notices().post(keptAs.isEmpty() ? Notices::unreadable(path) : Notices::keptAside(path, keptAs));
        });
        connect(m_shipped.get(), &ShippedService::writeFailed, this, &KavritApp::reportCacheNotSaved);
    }
    return *m_shipped;
}

Notifier &KavritApp::notifier()
{
    if (!m_notifier)
        m_notifier = std::make_unique<Notifier>();
    return *m_notifier;
}

RemoteServer &KavritApp::remoteServer()
{
    if (!m_remoteServer)
        m_remoteServer = std::make_unique<RemoteServer>();
    return *m_remoteServer;
}

HabitService &KavritApp::habits()
{
    if (!m_habits) {
        m_habits = std::make_unique<HabitService>();
        // A new skill shows as installed in the catalogue at once.
        connect(m_habits.get(), &HabitService::skillInstalled, this, [this] { skillsHub().refreshInstalled(); });
        connect(m_habits.get(), &HabitService::cacheKeptAside, this, [this](const QString &path, const QString &keptAs) {
            notices().post(keptAs.isEmpty() ? Notices::unreadable(path) : Notices::keptAside(path, keptAs));
        });
        connect(m_habits.get(), &HabitService::cacheWriteFailed, this, &KavritApp::reportCacheNotSaved);
    }
    return *m_habits;
}

PaneTitleService &KavritApp::paneTitles()
{
    if (!m_paneTitles) {
        m_vaultKeys = std::make_unique<SecretServiceKeyStore>();
        m_vault = std::make_unique<SecretVault>(DataPaths::dataDir(), *m_vaultKeys);
        m_paneTitles = std::make_unique<PaneTitleService>(*m_vault, network(), QUrl(QStringLiteral("https://openrouter.ai")));
    }
    return *m_paneTitles;
}

WorktreeService &KavritApp::worktrees()
{
    if (!m_worktrees)
        m_worktrees = std::make_unique<WorktreeService>();
    return *m_worktrees;
}

MergeService &KavritApp::merges()
{
    if (!m_merges)
        m_merges = std::make_unique<MergeService>();
    return *m_merges;
}

WallpaperGuard &KavritApp::wallpaper() { return WallpaperGuard::shared(); }
UpdaterService &KavritApp::updater()
{
    if (!m_updater) {
        m_updater = std::make_unique<UpdaterService>(network(), releaseFeedUrl(QString::fromUtf8(kReleaseFeedUrl)));
        connect(m_updater.get(), &UpdaterService::checked, this, [this](const UpdateCheck &result) {
            QWidget *parent = m_mainWindow && m_mainWindow->isVisible() ? m_mainWindow.get() : nullptr;
            showUpdateCheck(parent, result);
        });
        m_updater->start();
    }
    return *m_updater;
}

ServerMonitor &KavritApp::serverMonitor()
{
    if (!m_serverMonitor) {
        ServerMonitor::Options options;
        // The monitor outlives the store: with the store gone, no session holds a port.
        options.agentLeaders = [this] { return m_store ? m_store->agentSessionLeaders() : QHash<qint32, QString>(); };
        m_serverMonitor = std::make_unique<ServerMonitor>(options);
    }
    return *m_serverMonitor;
}

ProjectChanges &KavritApp::changes() { return ProjectChanges::shared(); }
L10n &KavritApp::l10n() { return L10n::shared(); }

MainWindow &KavritApp::mainWindow()
{
    if (!m_mainWindow) {
        // Every service the window's views read exists before the window.
        store();
        tools();
        discover();
        news();
        skillsHub();
        config();
        updater();
        serverMonitor();
        habits();
        cost();
        // See-through only where a compositing window manager draws what lies behind.
        wallpaper().setTranslucent(platform::compositingManagerRunning());
        changes();
        m_mainWindow = std::make_unique<MainWindow>(
            &store(),
            WindowServices{&browserBridge(), &webStore(), &chatSurfaceStates(), &config(), &quota(), &revozev(),
                           &serverMonitor(), &worktrees(), &cost()},
            &updater());
        m_mainWindow->setAgentConfig(&config());
        m_mainWindow->setHistoryService(&history());
        m_mainWindow->setCostService(&cost());
        m_mainWindow->setShippedService(&shipped());
        m_mainWindow->setWallpaperGuard(&wallpaper());
        m_mainWindow->setNoticeBoard(&notices());
        m_mainWindow->setToolsManager(&tools());
        m_mainWindow->setNotificationProbe([this] { return notifier().available(); });
        if (!m_delegate->keepsOffTheData())
            m_mainWindow->setMCPManager(&mcp());
        m_notificationSettings = std::make_unique<DesktopNotificationSettings>(&notifier());
        m_remotePairing = std::make_unique<ServerPairingContext>(&remoteServer());
        SettingsSources sources;
        sources.ai = &paneTitles();
        sources.notifications = m_notificationSettings.get();
        sources.remote = m_remotePairing.get();
        sources.updater = &updater();
        sources.wallpaper = &wallpaper();
        sources.restyleTerminals = [this] {
            for (SessionController *s : store().sessions())
                s->restyleTerminal();
        };
        m_mainWindow->setSettingsSources(sources);
        m_mainWindow->setWorktreeServices(&worktrees(), &merges());
        m_remoteImages = std::make_unique<RemoteImages>(network());
        m_mainWindow->setDiscoverSources({&discover(), &news(), &skillsHub(), &habits(), m_remoteImages.get()});
        m_menus = std::make_unique<CommandMenus>(m_mainWindow->menuBar(), &store(), m_delegate.get(), &updater());
        connect(m_mainWindow.get(), &MainWindow::appeared, this, &KavritApp::onRootViewAppeared);
        connect(m_mainWindow.get(), &MainWindow::quitRequested, m_delegate.get(), &AppDelegate::requestQuit,
                Qt::QueuedConnection);
        connect(m_delegate.get(), &AppDelegate::terminating, m_mainWindow.get(), &MainWindow::setTerminating);
        // The agent configuration follows the binary paths, from the current value on.
        connect(&tools(), &ToolsManager::binaryPathsChanged, &config(),
                &AgentConfigService::refreshInstalledModels);
        config().refreshInstalledModels(tools().binaryPaths());
    }
    return *m_mainWindow;
}

MenuBarExtra &KavritApp::menuBarExtra()
{
    if (!m_menuBarExtra)
        m_menuBarExtra = std::make_unique<MenuBarExtra>(&store(), m_delegate.get());
    return *m_menuBarExtra;
}

void KavritApp::onRootViewAppeared()
{
    AppStore &s = store();
    m_delegate->store = &s;
    if (!m_revozevWorkspace) {
        m_revozevWorkspace = std::make_unique<StoreRevozevWorkspace>(s);
        revozev().setWorkspace(m_revozevWorkspace.get());
    }
    SelfTest::runIfRequested({&s, &worktrees(), [delegate = m_delegate.get()] { delegate->quitWithoutAsking(); }});
    // Until the user has once finished or skipped it, the tour greets each start.
    if (!m_tourOffered) {
        m_tourOffered = true;
        m_mainWindow->openTourIfUnseen();
    }
    if (!m_usageStarted) {
        m_usageStarted = true;
        FirstFrame::after(this, [this] {
            UsageTracker::start();
            scheduleDailyPing(store(), network());
        });
    }
    // Remote access listens on the network only when the user turned it on.
    if (RemoteServer::isEnabledSetting())
        remoteServer().start();
}

} // namespace kavrit
