#pragma once

#include "app/services/agents/AgentConfigService.h"
#include "app/services/settings/PaneTitleService.h"
#include "app/services/agents/CustomAgentStore.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/chat/AgentSpec.h"
#include "app/services/chat/ChatPlan.h"
#include "app/services/notifications/Notifier.h"
#include "app/services/servers/RemoteServer.h"
#include "core/shell/SessionModels.h"
#include "app/store/SessionRegistry.h"
#include "app/store/StoreTypes.h"
#include "app/services/worktrees/NewWorkspaceRequest.h"
#include "app/services/worktrees/WorktreeService.h"
#include "core/orchestrator/RevozevRunState.h"
#include "core/remote/RemoteRecords.h"
#include "core/tools/AgentTools.h"
#include "core/transcripts/ApprovalPolicy.h"
#include "core/workspace/OverlayPages.h"
#include "core/workspace/PaneDropZone.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/PaneTemplate.h"
#include "core/workspace/PlanRecord.h"
#include "core/workspace/RestorePlanner.h"
#include "core/workspace/ShellLayout.h"
#include "core/workspace/SurfaceKind.h"
#include "core/workspace/SurfaceMeta.h"
#include "core/workspace/WorkspaceState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kavrit {

class BrowserWebStore;
class ChatSurfaceStateStore;
class NoticeBoard;
class MCPManager;
class ClaudeFolderTrust;
struct UntrustedFolder;
struct FolderServers;
namespace ClaudeTrust {
enum class ServerAnswer;
}
class PlanBook;
class QuitDrain;
class QuotaService;
class RemoteFeeds;
class RevozevService;
class SessionRestore;
class StateFile;
class SessionController;
class ToolsManager;

// The one store of projects, live sessions, surfaces, pane trees and focus. Lives on the
// GUI thread for the whole run. Its operations are short delegations to the components it
// owns, followed by the signal:
//
//   WorkspaceState (core/workspace)   the saved workspace value: projects, surfaces, trees,
//                                     tabs, focus, templates, counters
//   StateFileCodec (core/workspace)   "state.json" bytes <-> that value, with its problems
//   StateFile                         the file: keep-aside, atomic and coalesced writes
//   OverlaySet (core/workspace)       the overlay pages and sheets shown
//   SessionRegistry                   the live sessions
//   PlanBook                          plan drafts and their files
//   RemoteFeeds                       transcript feeds for remote clients
//   SessionRestore                    the last run's sessions, back one at a time
//   QuitDrain                         the sessions' process groups waited for and killed
//   Services                          what it talks to, given by its creator
//
// Published fields have a getter and a change signal; member code that writes a published
// field directly emits the field's signal afterwards. Edits save themselves: the signals of
// the saved fields (and a live session's changes, which the restorable list records) move
// the workspace revision, and "state.json" is written within StateFile::saveDelayMs of the
// revision moving (bytes equal to the last write are not written again), and once more at
// quit. Operations are one call per user action, so no view asks for a save.
class AppStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showLauncher READ showLauncher WRITE setShowLauncher NOTIFY sheetsChanged)
    Q_PROPERTY(bool showPalette READ showPalette WRITE setShowPalette NOTIFY sheetsChanged)
    Q_PROPERTY(bool showWelcome READ showWelcome WRITE setShowWelcome NOTIFY sheetsChanged)
    Q_PROPERTY(bool showDiscover READ showDiscover WRITE setShowDiscover NOTIFY sheetsChanged)
    Q_PROPERTY(bool showConfig READ showConfig WRITE setShowConfig NOTIFY sheetsChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY sheetsChanged)
    Q_PROPERTY(bool showQuota READ showQuota WRITE setShowQuota NOTIFY sheetsChanged)
    Q_PROPERTY(bool showServers READ showServers WRITE setShowServers NOTIFY sheetsChanged)
    Q_PROPERTY(bool showMCP READ showMCP WRITE setShowMCP NOTIFY sheetsChanged)
    Q_PROPERTY(bool showShipped READ showShipped WRITE setShowShipped NOTIFY sheetsChanged)
    Q_PROPERTY(bool showHistory READ showHistory WRITE setShowHistory NOTIFY sheetsChanged)
    Q_PROPERTY(bool showCost READ showCost WRITE setShowCost NOTIFY sheetsChanged)
    Q_PROPERTY(bool confirmingQuit READ confirmingQuit WRITE setConfirmingQuit NOTIFY sheetsChanged)
    Q_PROPERTY(int attentionCount READ attentionCount NOTIFY sessionsChanged)
    Q_PROPERTY(int fileSearchToken READ fileSearchToken NOTIFY shellChanged)
    Q_PROPERTY(QString stateFileIssue READ stateFileIssue NOTIFY stateFileIssueChanged)
public:
    using RestorableSession = kavrit::RestorableSession;
    using RestoreEntry = RestorePlanner::Entry<RestorableSession>;
    using RestoreMap = QHash<QUuid, std::vector<RestorableSession>>;
    using ChatPlanDraft = kavrit::ChatPlanDraft;

    // The services the store talks to, made by its creator and never shared behind its back;
    // each may be missing (a test store has none, so it opens no listener, wires no
    // notifications and keeps no state beside its own).
    struct Services {
        QPointer<BrowserBridge> browserBridge;   // started by the store, which it serves
        QPointer<Notifier> notifier;             // its answers reach the store
        QPointer<RemoteServer> remote;           // asks the store for snapshots and commands
        QPointer<AgentConfigService> agentConfig;
        // Defaulted, so a caller may name only the fields above.
        QPointer<RevozevService> revozev = {};   // the orchestrator runs and drafts
        QPointer<BrowserWebStore> webStore = {}; // the browser surfaces' pages
        QPointer<ChatSurfaceStateStore> chatSurfaceStates = {};
        QPointer<QuotaService> quota = {};       // the rate-limit windows of the snapshot
        QPointer<CustomAgentStore> customAgents = {};   // the presets restored custom sessions run
        QPointer<NoticeBoard> notices = {};      // where files that did not read or write are reported
        QPointer<MCPManager> mcp = {};           // the MCP text of each agent launch
        // Which folders claude trusts; none: every Claude chat runs as in a folder not trusted.
        QPointer<ClaudeFolderTrust> claudeTrust = {};
        QPointer<PaneTitleService> paneTitles = {};   // the sessions' AI titles
        QPointer<WorktreeService> worktrees = {}; // discards isolated workspaces; the store makes its own when none
        // The CLIs' versions, for the arguments each session's CLI takes; none: taken as current.
        QPointer<ToolsManager> tools = {};
    };

    struct Options {
        // Another copy of the program runs: the store loads, observes, times and wires
        // nothing, and never writes the state file.
        bool otherInstance = false;
        // Where "state.json" lives; empty means the data folder's "state.json".
        QString stateFilePath;
        Services services;
    };

    explicit AppStore(QObject *parent = nullptr);
    explicit AppStore(const Options &options, QObject *parent = nullptr);
    ~AppStore() override;

    // ---- state --------------------------------------------------------------------------
    const QList<Project> &projects() const { return m_workspace.projects; }
    const QList<SessionController *> &sessions() const { return m_sessions.list(); }
    // The terminal children of the agent sessions, each the leader of a session of its own,
    // with the name of the CLI each runs: what the CLI listens on is no dev server (ServerMonitor).
    QHash<qint32, QString> agentSessionLeaders() const;
    const std::optional<QUuid> &selectedSessionID() const { return m_selectedSessionID; }
    const std::optional<QUuid> &selectedProjectID() const { return m_workspace.selectedProjectID; }
    // Only the id (a picker's binding); select() is the full change of the current project.
    void setSelectedProjectID(const std::optional<QUuid> &projectID);
    const QHash<QUuid, std::vector<SurfaceMeta>> &surfaceMetas() const { return m_workspace.surfaceMetas; }
    const QHash<QUuid, PaneNode> &surfaceTrees() const { return m_workspace.surfaceTrees; }
    const QHash<QUuid, QUuid> &activeSurfaceID() const { return m_workspace.activeSurfaceID; }
    const QHash<QUuid, QUuid> &focusedPanes() const { return m_workspace.focusedPanes; }
    const std::vector<PaneTemplate> &templates() const { return m_workspace.templates; }
    const QSet<QUuid> &collapsedProjects() const { return m_workspace.collapsedProjects; }
    void setProjectCollapsed(const QUuid &projectID, bool collapsed);
    const std::optional<QUuid> &draggingProjectID() const { return m_draggingProjectID; }
    void setDraggingProjectID(const std::optional<QUuid> &id) { m_draggingProjectID = id; }
    const QMap<QString, qint64> &usageCounts() const { return m_workspace.usageCounts; }
    const QMap<QString, QStringList> &knownSlashCommands() const { return m_workspace.knownSlashCommands; }
    const std::optional<PendingPane> &pendingPane() const { return m_pendingPane; }
    void setPendingPane(const std::optional<PendingPane> &pane) { m_pendingPane = pane; }
    const QHash<QUuid, QString> &gitBranches() const { return m_gitBranches; }
    const QString &stateFilePath() const;
    const QSizeF &paneArea() const { return m_paneArea; }
    void setPaneArea(const QSizeF &area) { m_paneArea = area; }
    const ShellCollapse &shellCollapse() const { return m_shellCollapse; }
    ShellPanelTab panelTab() const { return m_panelTab; }
    void setPanelTab(ShellPanelTab tab);   // writes "shell.panel.tab"
    double shellWindowWidth() const { return m_shellWindowWidth; }
    int fileSearchToken() const { return m_fileSearchToken; }
    qint64 remoteRevision() const { return m_remoteRevision; }
    bool isBranchTimerRunning() const;
    bool terminationStarted() const { return m_terminationStarted; }
    bool restoreBegun() const;
    bool restoreDrainRunning() const;
    const std::vector<RestoreEntry> &deferredRestore() const;
    const RestoreMap &pendingRestore() const;
    // The pane of the project's terminal surface gets a session of the last run back.
    bool paneAwaitsRestore(const QUuid &projectID, const QUuid &leafID) const;
    // Why "state.json" was set aside at start-up (it did not parse); empty when it loaded.
    const QString &stateFileIssue() const;

    const Services &services() const { return m_services; }

    // ---- lookups ------------------------------------------------------------------------
    std::optional<Project> selectedProject() const;
    SessionController *selectedSession() const;
    SessionController *session(const QUuid &id) const;
    // A session an orchestrator run started for a block's worker.
    bool isWorkerSession(const QUuid &id) const { return m_workerSessions.contains(id); }
    std::optional<Project> project(const SessionController *session) const;
    std::optional<Project> project(const QUuid &projectID) const;
    int attentionCount() const;

    // ---- overlay pages and sheets (setting one to true counts a feature use) -----------------
    bool isShown(OverlayPage page) const { return m_pages.contains(page); }
    void setShown(OverlayPage page, bool shown);
    bool showLauncher() const { return isShown(OverlayPage::launcher); }
    void setShowLauncher(bool value) { setShown(OverlayPage::launcher, value); }
    const std::optional<NewWorkspaceRequest> &workspaceRequest() const { return m_workspaceRequest; }
    void setWorkspaceRequest(const std::optional<NewWorkspaceRequest> &request);
    bool showPalette() const { return isShown(OverlayPage::palette); }
    void setShowPalette(bool value) { setShown(OverlayPage::palette, value); }
    bool showWelcome() const { return isShown(OverlayPage::welcome); }
    void setShowWelcome(bool value) { setShown(OverlayPage::welcome, value); }
    bool showDiscover() const { return isShown(OverlayPage::discover); }
    void setShowDiscover(bool value) { setShown(OverlayPage::discover, value); }
    bool showConfig() const { return isShown(OverlayPage::config); }
    void setShowConfig(bool value) { setShown(OverlayPage::config, value); }
    bool showSettings() const { return isShown(OverlayPage::settings); }
    void setShowSettings(bool value) { setShown(OverlayPage::settings, value); }
    bool showQuota() const { return isShown(OverlayPage::quota); }
    void setShowQuota(bool value) { setShown(OverlayPage::quota, value); }
    bool showServers() const { return isShown(OverlayPage::servers); }
    void setShowServers(bool value) { setShown(OverlayPage::servers, value); }
    bool showMCP() const { return isShown(OverlayPage::mcp); }
    void setShowMCP(bool value) { setShown(OverlayPage::mcp, value); }
    bool showShipped() const { return isShown(OverlayPage::shipped); }
    void setShowShipped(bool value) { setShown(OverlayPage::shipped, value); }
    bool showHistory() const { return isShown(OverlayPage::history); }
    void setShowHistory(bool value) { setShown(OverlayPage::history, value); }
    bool showCost() const { return isShown(OverlayPage::cost); }
    void setShowCost(bool value) { setShown(OverlayPage::cost, value); }
    const std::optional<QUuid> &searchingSessionID() const { return m_searchingSessionID; }
    void setSearchingSessionID(const std::optional<QUuid> &id);
    SessionController *sessionPendingClose() const;
    void setSessionPendingClose(SessionController *session);
    const std::optional<SurfaceCloseRequest> &surfacePendingClose() const { return m_surfacePendingClose; }
    void setSurfacePendingClose(const std::optional<SurfaceCloseRequest> &request);
    bool confirmingQuit() const { return isShown(OverlayPage::quitConfirmation); }
    void setConfirmingQuit(bool value) { setShown(OverlayPage::quitConfirmation, value); }
    bool quitReplyPending() const { return m_quitReplyPending; }
    void setQuitReplyPending(bool value) { m_quitReplyPending = value; }

    // The nine full-window pages off (one sheetsChanged).
    void hideOverlays();
    bool isOverlayShown() const;

    // ---- rail and panel -----------------------------------------------------------------
    void toggleRail();
    void togglePanel();
    bool canTogglePanel() const;
    void revealFileSearch();
    // Hides or shows rail and panel by the window's width, with 40 points of hysteresis.
    void updateShellCollapse(double windowWidth);
    void updateWindowWidth(double width) { updateShellCollapse(width); }
    void persistShellCollapse() const;   // the two manual flags, never the automatic ones
    void saveShellCollapse() const { persistShellCollapse(); }
    void savePanelTab() const;

    // ---- counters -----------------------------------------------------------------------
    void recordUsagePeaks() const;
    // Raises the remote revision, pushes a snapshot to waiting remote clients, and coalesces
    // one storeChanged() per turn of the event loop.
    void noteRemoteChange();

    // ---- projects -----------------------------------------------------------------------
    // The existing project of that path, else a new one, saved. It does not become current:
    // callers that want that select it.
    Project addProject(const QString &path);
    // Makes a project current: overlays off, its pending restores moved to the front, a
    // terminal surface made when it has none; a session of it stays selected, else the
    // session its focused pane shows (or none).
    void select(const Project &project);
    // Blank or unchanged names change nothing; the name is stored trimmed.
    void renameProject(const QUuid &projectID, const QString &name);
    void renameProject(const Project &project, const QString &name) { renameProject(project.id, name); }
    // A palette colour (dropping a custom one), or a custom colour saved only when asked.
    void setProjectColor(const QUuid &projectID, int index);
    void setProjectCustomColor(const QUuid &projectID, const std::optional<QString> &hex, bool save);
    void toggleProjectCollapsed(const QUuid &projectID);
    bool allProjectsCollapsed() const;
    void setAllProjectsCollapsed(bool collapsed);
    // The restore queue with the project's entries first, each part in its old order.
    static std::vector<RestoreEntry> prioritiseRestore(const QUuid &projectID, const std::vector<RestoreEntry> &queue)
    {
        return RestorePlanner::prioritizing(queue, projectID);
    }
    // The dragged project lands just after a target below it, just before one above it.
    void moveProject(const QUuid &projectID, const QUuid &ontoProjectID);
    // Ends the project's sessions, closes its surfaces and forgets it. No file is deleted.
    void closeAndRemoveProject(const Project &project);
    void closeAndRemoveProject(const QUuid &projectID);
    // Runs a program with its arguments (each passed quoted, never read by a shell) as a
    // service session in the "Setup" project of the home folder; the discover page closes.
    SessionController *runInSetupProject(const QStringList &arguments, const QString &title);

    // ---- panes and layouts --------------------------------------------------------------
    // A dragged content dropped on a leaf of the project's active tree: the middle shows it
    // there, an edge inserts it beside the leaf (leaving the pane that showed it before).
    void dropSession(const QUuid &contentID, const QUuid &onLeaf, PaneDropZone zone, const QUuid &projectID);
    // Shows a session of the project in a leaf of its active tree; a leaf that showed it
    // before takes the target's old content.
    void placeSession(const QUuid &sessionID, const QUuid &leafID, const QUuid &projectID);
    // Removes a pane of the project's active tree; an embedded surface it showed is closed.
    void removeLeaf(const QUuid &leafID, const Project &project);
    // Splits a pane of the active tree in two along the axis (the new half empty), counting
    // the feature use; a project without a terminal surface gets one first.
    void splitPane(const QUuid &leafID, PaneAxis axis, const QUuid &projectID);
    // The shares of a split of the active tree after a divider drag.
    void setSplitFractions(const QUuid &splitID, const std::vector<double> &fractions, const QUuid &projectID);
    // The pane stays and shows nothing; what it showed keeps running.
    void hideFromPane(const QUuid &leafID, const QUuid &projectID);
    // Closes what a pane shows (its session, or the session of its chat) and removes it.
    void closePane(const QUuid &leafID, const Project &project);
    // The active tree's shape saved under the name as given (every leaf empty); a second save
    // under one name is a second template.
    void saveTemplate(const QString &name, const QUuid &projectID);
    // Removes every template with that id.
    void deleteTemplate(const QUuid &templateID);
    // The answer of the close confirmation: closes the tab; with true the sessions running in
    // its worktree are stopped first, then the worktree and its branch go in the background.
    void confirmCloseSurface(bool deleteWorktree);
    void confirmSurfaceClose(bool deleteWorktree) { confirmCloseSurface(deleteWorktree); }

    // ---- state file ---------------------------------------------------------------------
    void loadState();
    // Edits write the file themselves; this asks for a write even when nothing changed since
    // the last one (quitting, tests). Edits in a row are written together, within
    // StateFile::saveDelayMs.
    void saveState();
    // Writes a save still waiting, now (quitting, tests).
    void flushState();
    // Moves with every edit of what "state.json" holds; savedRevision() is the one last written.
    quint64 revision() const { return m_revision; }
    quint64 savedRevision() const { return m_savedRevision; }
    // project id -> the sessions to write into "restorable".
    RestoreMap restorableSessions() const;
    static std::optional<QString> resumeCommand(const SessionController &session);
    SurfaceMeta chatHistoryForSaving(const SurfaceMeta &meta) const;

    // ---- start-up, timers, notifications, restore, quit ---------------------------------
    void dropMissingWorktrees();
    void startBranchTimer();
    void stopBranchTimer();
    void refreshGitBranches();
    void wireNotifier();
    void wireSessionNotifications(SessionController *session);
    void notificationResponse(const QUuid &sessionID, const QUuid &requestID,
                              const ApprovalPolicy::Response &response);
    void notificationReveal(const QUuid &sessionID);
    void notificationDestination(Notifier::Destination destination, const std::optional<QUuid> &projectID,
                                 const std::optional<QUuid> &surfaceID);
    // The main window's first appearance: starts the restore once when sessions wait for it.
    void beginRestoreIfPending();
    void beginRestore(const RestoreMap &sessions);
    static bool restoreEnabled();
    std::vector<RestoreEntry> planRestore(const RestoreMap &sessions) const;
    void startRestoreDrain();
    // Starts a saved session again, in its old pane when the layout still has it.
    SessionController *restoreSession(const RestoreEntry &entry);
    // A chat typed into before its session is back: that saved session comes back now,
    // ahead of the queue, rather than a new conversation starting. None when none waits.
    SessionController *restoreWaitingSession(const QUuid &savedSessionID);
    QList<SessionController *> liveSessionsForQuit() const;
    // The runs of every project that plan now: a quit stops them, and the quit asks for them too.
    std::vector<QuitPlanningRun> planningRunsForQuit() const;
    // The in-window confirmation's answer: confirm quits, cancel answers no.
    void answerQuitConfirmation(bool confirmed);
    void confirmQuit();
    void prepareForTermination();

    // ---- sessions -----------------------------------------------------------------------
    SessionController *startSession(SessionKind kind, const Project &project,
                                    const std::optional<QString> &command, const QString &title,
                                    const std::optional<QString> &workingDirectory = std::nullopt,
                                    const std::optional<AgentSpec> &agentPreset = std::nullopt);
    SessionController *spawnSession(SessionKind kind, const std::optional<AgentSpec> &agentPreset,
                                    const Project &project);
    // The user's yes to the trust question of a Claude chat's folder, recorded where claude
    // keeps it; every chat in a folder it covers takes its folder's settings. Why it could
    // not be recorded, in the user's language.
    std::optional<QString> trustChatFolder(const QUuid &sessionID);
    // The user's answer to claude's question about the servers of a Claude chat's folder,
    // recorded where claude keeps it; every chat whose servers it answers takes them (or goes
    // on without them). Why it could not be recorded, in the user's language.
    std::optional<QString> answerChatServers(const QUuid &sessionID, ClaudeTrust::ServerAnswer answer);
    // The user's yes to the bypass warning of a Claude chat, recorded where claude keeps it;
    // every chat asking the same of that record goes on in bypass. Why it could not be
    // recorded, in the user's language.
    std::optional<QString> acceptChatBypass(const QUuid &sessionID);
    // The user's no to it: that chat starts asking before each command.
    void declineChatBypass(const QUuid &sessionID);
    // An orchestrator worker's terminal: wired like any session, but not selected and not
    // counted as one the user started, shown in the first empty leaf of the tree kept under
    // `treeID` (the run's).
    SessionController *startWorkerSession(SessionKind kind, const Project &project, const QString &command,
                                          const QString &title, const QString &workingDirectory,
                                          const QUuid &treeID, const QStringList &environment = {});
    // A chat working in `folder` (default: the active surface's checkout); a new chat tab
    // keeps the worktree of that folder.
    void startCommentSession(SessionKind kind, const QString &prompt, const QString &title, bool inPane,
                             const Project &project, const std::optional<QString> &folder = std::nullopt);
    // The empty pane's "Open terminal": a shell of the project's, in the terminal tab's empty pane.
    SessionController *openShellInPane(const Project &project);
    // A terminal session in which the user signs in to an agent CLI, in the selected project
    // (else the first one); with no project at all the launcher opens instead.
    void login(const AgentTool &tool);
    // Stops the session, counts "session_close", removes it and clears it from every tree. A
    // chat surface that talked through it keeps its thread: the transcript joins its history.
    void closeSession(SessionController *session);
    // The live sessions of a project, in start order.
    QList<SessionController *> sessions(const QUuid &projectID) const;
    // The live session a chat surface talks through, else none.
    SessionController *chatSession(const SurfaceMeta &surface) const;
    // The live sessions the project's terminal tree shows, in tree order.
    std::vector<QUuid> terminalTreeSessionIDs(const QUuid &projectID) const;
    void recordChatHistory(const QString &transcriptPath, SessionKind kind, const QUuid &surfaceID,
                           const QUuid &projectID);
    void recordModelMark(const std::optional<QString> &from, const QString &to, const QUuid &surfaceID,
                         const QUuid &projectID);
    void addChatNote(const QString &text, const QUuid &surfaceID, const QUuid &projectID);
    void pinSurface(const QUuid &surfaceID, const QUuid &projectID);

    // ---- remote control -----------------------------------------------------------------
    void wireRemoteServer();
    RemoteSnapshot remoteSnapshot() const;
    RemoteSession remoteSession(const SessionController &session) const;
    std::optional<RemoteFeed> remoteFeed(const QString &sessionID, bool raw);
    RemoteCommandOutcome handleRemoteCommand(const RemoteCommand &command);

    // ---- plans --------------------------------------------------------------------------
    const QMap<QString, ChatPlanDraft> &plans() const;
    std::optional<ChatPlanDraft> planDraft(const QString &key) const;
    std::optional<QString> editedPlanText(const QString &key) const;
    // The chat surface may keep a draft itself and then write its file.
    void putPlanDraft(const QString &key, const ChatPlanDraft &draft);
    void openPlan(const ChatPlan &plan, const QString &key, const QUuid &sessionID, const QUuid &projectID);
    void setPlanEdited(const QString &key, const QString &text);
    void setPlanOutcome(const QString &key, PlanRecord::Outcome outcome);
    void handPlanToRevozev(const QString &key);
    void writePlanFile(const QString &key);
    QString plansFolder(const QUuid &projectID) const;
    std::optional<QString> planFileURL(const QString &key) const;
    void revealSurface(const QUuid &surfaceID, const QUuid &projectID);

    // ---- tabs, panes, pane-hosted surfaces, navigation, closing ------------------------
    // Surface tabs. A surface whose id a leaf of a terminal or orchestrator surface shows is
    // embedded in that pane; every other surface is a tab. Queries never store anything: a
    // surface without a tree reads as a fresh one-leaf tree.
    std::vector<SurfaceMeta> surfaces(const QUuid &projectID) const;
    std::vector<SurfaceMeta> tabSurfaces(const QUuid &projectID) const;
    QSet<QUuid> embeddedSurfaceIDs(const QUuid &projectID) const;   // also holds session ids
    std::optional<SurfaceMeta> embeddedSurface(const QUuid &surfaceID, const QUuid &projectID) const;
    // The surface named by activeSurfaceID, else the project's first surface.
    std::optional<SurfaceMeta> activeSurface(const QUuid &projectID) const;
    PaneNode activeTree(const QUuid &projectID) const;
    void setActiveTree(const PaneNode &tree, const QUuid &projectID);
    // The active surface when it is a terminal, else the first terminal surface.
    std::optional<SurfaceMeta> terminalSurface(const QUuid &projectID) const;
    PaneNode terminalTree(const QUuid &projectID) const;
    // The terminal surface, made active; created in front of the tabs when missing.
    SurfaceMeta ensureTerminalSurface(const QUuid &projectID);
    QUuid openSurface(SurfaceKind kind, const QString &title, const std::optional<QString> &payload,
                      const Project &project, bool isPreview);
    QUuid openFile(const QString &path, const QString &title, const Project &project, bool pin);
    void openRevozevTask(const QString &blockID, const QString &title, const QUuid &runID,
                         const Project &project);
    static QString revozevTaskKey(const QUuid &runID, const QString &blockID);
    void activateSurface(const QUuid &surfaceID, const Project &project);
    QString tabTitle(const SurfaceMeta &meta) const;
    void renameSurface(const QUuid &surfaceID, const QString &text, const QUuid &projectID);
    void setAutoTitle(const QUuid &surfaceID, const QString &title, const QUuid &projectID);
    void setSurfacePayload(const std::optional<QString> &payload, const QUuid &surfaceID,
                           const QUuid &projectID);
    // A tab dropped on another moves in front of it (to the end when that one is gone).
    void moveSurface(const QUuid &surfaceID, const QUuid &beforeID, const QUuid &projectID);

    // Pane placement.
    std::optional<QUuid> focusedLeaf(const QUuid &projectID) const;
    void setFocusedLeaf(const std::optional<QUuid> &leaf, const QUuid &projectID);
    // Focuses a pane and selects the session it shows (directly or through an embedded chat).
    void focusPane(const QUuid &leaf, const QUuid &projectID);
    // For new content once the tree has no empty leaf: splits the focused leaf, else the
    // largest other leaf that fits, else gives the focused leaf back (its content is replaced).
    std::optional<QUuid> placementLeaf(PaneNode &tree, const QUuid &projectID) const;
    // For an embedded surface: the first empty leaf, else a new half of the host's focused leaf.
    QUuid embeddingLeaf(PaneNode &tree, const QUuid &hostID) const;
    void ensureSessionShown(SessionController *session, const QUuid &projectID, bool splitting);
    // A session's own terminal in front: the terminal tab that shows it, or the board of the
    // run whose panes show it while its blocks run, else a new tab named by the title that
    // shows only it.
    void showSessionInTab(SessionController *session, const Project &project, const QString &title);
    void placeInFirstEmptyLeaf(SessionController *session, const QUuid &surfaceID, const QUuid &projectID);
    void removeTreeEntries(const QUuid &surfaceID);
    // The surface's own pane tree starts empty again: its sessions end, the pane surfaces it
    // showed close.
    void clearSurfaceTree(const QUuid &surfaceID, const Project &project);
    // Gives the project's terminal surface a tree of the layout's shape showing its live
    // terminal sessions in order; the surfaces its panes showed fill the leaves left over, and those
    // that find none stay open as tabs.
    void applyLayout(const PaneNode &layout, const QUuid &projectID);

    // Pane-hosted and workspace surfaces.
    using Worktree = std::pair<QString, QString>;   // path, branch
    // Appends a terminal surface and makes it current. Result: its leaf.
    std::optional<QUuid> openWorkspaceSurface(const QUuid &projectID, const std::optional<QString> &title,
                                              const std::optional<Worktree> &worktree);
    void addTerminalSurface(const QUuid &projectID);   // only when none exists
    QUuid showSurfaceInPane(SurfaceKind kind, const QString &title, const std::optional<QString> &payload,
                            const QUuid &projectID);
    // A chat pane with a new session of the kind (or preset) beside the focused pane; with a
    // worktree, in a new workspace tab working there. Null when the session did not start.
    SessionController *openChatInPane(SessionKind kind, const std::optional<AgentSpec> &preset, const QString &title,
                                      const std::optional<Worktree> &worktree, const Project &project);
    std::optional<QUuid> openBrowserTab(const QUuid &hostID, const std::optional<QString> &payload,
                                        const QUuid &projectID);
    QUuid openAgentBrowserTab(const QUuid &projectID);
    // The project's orchestrator surface: `surfaceID` when it names one, else one without a run.
    QUuid openRevozev(const QUuid &projectID, const std::optional<QUuid> &surfaceID = std::nullopt);
    QString workingDirectory(const Project &project) const;
    std::optional<Worktree> activeWorktree(const QUuid &projectID) const;
    void clearSurfaceWorktree(const QString &path);
    // Every surface that works in the folder (exactly that path) closes: a worktree that is
    // gone takes its tabs, which would otherwise work in the project folder unasked.
    void closeWorktreeSurfaces(const QString &path);
    // Throws an isolated workspace away: the sessions working inside the folder stop first
    // (killed after the quit grace), then the worktree and its branch go through the worktree
    // service and, when it went, every surface on it closes. A folder that is gone already is
    // pruned from git first, and what works on it stops only once that went. `done` runs on
    // the GUI thread while `context` lives; what was done to a gone folder, and a failure no
    // caller is left to show, go to the notice board.
    void discardWorkspace(const Project &project, const QString &path, const std::optional<QString> &branch,
                          QObject *context, std::function<void(const WorktreeService::Discarded &)> done);
    // The sessions working in the folder or below it, and what those still live are, by name
    // of kind or agent, each once.
    QList<SessionController *> sessionsWorkingIn(const QString &folder) const;
    QStringList sessionNamesWorkingIn(const QString &folder) const;
    // Closes the sessions working in the folder or below it; `done` runs once their processes
    // are gone (killed after the quit grace), while `context` lives.
    void endSessionsWorkingIn(const QString &folder, QObject *context, std::function<void()> done);

    // Selection, navigation and window commands. A session no pane shows is shown in one (a
    // chat through its chat surface, a new chat pane when its chat was closed).
    void select(SessionController *session);
    void showChat(const SessionController &session, const Project &project);
    void toggleTerminalSearch();
    void focusNeighbourPane(int offset);
    void selectNeighbourTab(int offset);
    void selectTab(int number);
    void closeCurrent();
    void requestNewWorkspace(const std::optional<Project> &project, const std::optional<SessionKind> &agent,
                             bool isolated);
    void newWorkspaceTab(const Project &project);
    void newTerminalSurface(const Project &project);
    bool isRevozevActive() const;

    // Closing surfaces. Closing never stops a session: what a closed tab's panes showed
    // keeps running and can be shown again.
    std::optional<QUuid> closablePane(const QUuid &projectID) const;
    // The live sessions a surface shows: its chat's session, those in its panes and in the
    // chats its panes show.
    QSet<QUuid> liveSessionsShown(const SurfaceMeta &surface, const QUuid &projectID) const;
    // The project's orchestrator tabs whose run holds work (`RevozevRunPhases::asksBeforeClose`:
    // planning or about to, waiting at a gate, running, merging, interrupted) or can still be
    // resumed (a cancelled or failed run, `RevozevService::canRevive`). Removing the project
    // stops or drops each.
    struct LiveRun {
        SurfaceMeta surface;
        RevozevRunPhase phase;
        QString request;   // what the user asked of it; empty while planning is starting
        bool resumable = false;
        std::optional<RevozevRunState> run;   // none while planning is starting
    };
    std::vector<LiveRun> liveRuns(const QUuid &projectID) const;
    // Closing the orchestrator tab would stop, drop or end the run behind it for good.
    bool runAsksBeforeClose(const QUuid &surfaceID) const;
    // How questions name a live run: what the user asked of it, cut short, else its tab's title.
    QString liveRunTitle(const LiveRun &run) const;
    // Closes at once, or sets surfacePendingClose when a worktree or a working run is at
    // stake, or (while "confirmSessionClose" is on) live sessions would go to the background.
    void requestCloseSurface(const QUuid &surfaceID, const Project &project);
    void closeSurface(const QUuid &surfaceID, const Project &project);
    void closeEmbeddedSurface(const SurfaceMeta &surface, const Project &project);

private:
    // Live, or a chat whose turn failed while its CLI still runs: quitting stops it and the
    // next start resumes its conversation.
    static bool stillRuns(const SessionController &session);
    // Whether the next start brings the session back, and the failure it comes back with.
    static bool comesBack(const SessionController &session);
    static std::optional<QString> failureToRestore(const SessionController &session);
    PaneNode treeOrFresh(const QUuid &surfaceID) const;
    // The terminal tab a restored record goes back into.
    std::optional<SurfaceMeta> restoreHost(const QUuid &projectID, const RestorableSession &item) const;
    const SurfaceMeta *findSurface(const QUuid &surfaceID, const QUuid &projectID) const;
    SurfaceMeta *findSurface(const QUuid &surfaceID, const QUuid &projectID);
    // Per-surface state kept outside the store (web view, chat composer) for a closed surface.
    void dropSurfaceState(const QUuid &surfaceID);
    SurfaceMeta newSurfaceMeta(SurfaceKind kind, const QString &title) const;
    // Forgets the tree and focus of every surface of before that after no longer lists.
    void forgetDroppedSurfaces(const std::vector<SurfaceMeta> &before, const std::vector<SurfaceMeta> &after);

Q_SIGNALS:
    void projectsChanged();
    void sessionsChanged();
    void selectionChanged();      // selectedSessionID, selectedProjectID
    void surfacesChanged();       // surfaceMetas, surfaceTrees, activeSurfaceID, focusedPanes
    void templatesChanged();
    void collapsedProjectsChanged();
    void countersChanged();       // usageCounts, knownSlashCommands
    void sheetsChanged();         // overlay pages, sheets, pending closes, quit confirmation
    void shellChanged();          // shellCollapse, panelTab, fileSearchToken
    void gitBranchesChanged();
    void plansChanged();
    void stateFileIssueChanged();
    // A file that failed to parse was renamed aside instead of being overwritten.
    void fileKeptAside(const QString &path, const QString &keptAs);
    // One per burst of session changes (coalesced to a turn of the event loop).
    void storeChanged();
    // The application should come to the front (a notification was opened).
    void activationRequested();
    // The answer to a deferred termination: true quits the application, false keeps it.
    void terminationReply(bool terminate);
    // A session's transcript grew: the git changes of its project want counting in `folder`.
    void projectChangesRequested(const QUuid &projectID, const QString &folder);
    // The selected session's terminal view should take the keyboard focus.
    void terminalFocusRequested(const QUuid &sessionID);
    // A session needs the user while it is not in front: post its system notification.
    void attentionNotificationRequested(const QUuid &sessionID, const QUuid &projectID);

private:
    void initialise(const Options &options);
    void wireSession(SessionController *session);
    // The trust question of a Claude chat's folder, as claude would ask it there.
    UntrustedFolder untrustedFolder(const QString &folder) const;
    // What the trust depends on moved (a yes, a worktree's check, where claude keeps its file):
    // every untrusted chat's folder is asked again, and one now trusted takes its settings.
    void recheckFolderTrust();
    // A trusted folder's ".mcp.json" servers claude would ask about stay out of a chat there
    // until the user answered: what the chat leaves out, and the MCP arguments of its engine
    // (none when it leaves nothing out: the session's launch flags then).
    std::optional<QString> chatServers(const QString &folder, const QString &projectRoot, FolderServers *servers);
    QString chatMCPArguments(const QString &folder, const QString &projectRoot, FolderServers *servers);
    SessionController *makeSession(SessionKind kind, const Project &project, const std::optional<QString> &command,
                                   const QString &title, const std::optional<QString> &workingDirectory,
                                   const std::optional<AgentSpec> &preset, bool chat,
                                   const QStringList &ownEnvironment = {});
    // Writes what changed off the GUI thread, or on it and at once with `now`.
    void writeState(bool now);
    // The workspace changed: the revision moves and a write is due.
    void noteEdit();
    bool editSurface(const QUuid &surfaceID, const QUuid &projectID, const std::function<bool(SurfaceMeta &)> &edit);

    // ---- the components ------------------------------------------------------------------
    WorkspaceState m_workspace;                 // projects, surfaces, trees, tabs, focus, templates, counters
    SessionRegistry m_sessions;                 // the live sessions in start order
    OverlaySet m_pages;                         // the overlay pages and sheets shown
    StateFile *m_stateFile = nullptr;           // "state.json": load, keep-aside, coalesced atomic saves
    PlanBook *m_planBook = nullptr;             // the run's plan drafts and their files
    std::unique_ptr<RemoteFeeds> m_remoteFeeds; // transcript feeds for remote clients
    SessionRestore *m_restore = nullptr;        // the last run's sessions coming back
    QuitDrain *m_quitDrain = nullptr;           // waits for the sessions' processes at quit
    Services m_services;                        // given by the creator; see Services
    WorktreeService *m_ownWorktrees = nullptr;  // when the creator gave none

    // ---- selection, pending requests, window state -----------------------------------------
    std::optional<QUuid> m_selectedSessionID;
    std::optional<QUuid> m_draggingProjectID;
    std::optional<PendingPane> m_pendingPane;
    std::optional<NewWorkspaceRequest> m_workspaceRequest;
    std::optional<QUuid> m_searchingSessionID;
    QPointer<SessionController> m_sessionPendingClose;
    std::optional<SurfaceCloseRequest> m_surfacePendingClose;
    QSizeF m_paneArea;
    ShellCollapse m_shellCollapse;
    ShellPanelTab m_panelTab = ShellPanelTab::changes;
    double m_shellWindowWidth = 1440;
    int m_fileSearchToken = 0;

    // ---- counters and timers -----------------------------------------------------------------
    qint64 m_remoteRevision = 0;
    quint64 m_revision = 0;
    quint64 m_savedRevision = 0;
    struct SavedContent {
        WorkspaceState workspace;
        RestoreMap restorable;
        quint64 write = 0;   // which write was asked to put it on disk
    };
    std::optional<SavedContent> m_lastSaved;   // what the last write was asked to put on disk
    quint64 m_writes = 0;
    bool m_quietEdit = false;          // a live preview (a colour being dragged) is not saved
    bool m_sessionChangePending = false;
    // The terminal sessions orchestrator runs started for their blocks' workers.
    QSet<QUuid> m_workerSessions;
    QHash<QUuid, QString> m_gitBranches;
    QTimer *m_branchTimer = nullptr;

    // ---- restore and quit ----------------------------------------------------------------------
    bool m_quitReplyPending = false;
    bool m_terminationStarted = false;
    // The sessions live when the quit began: they come back next time, although the quit
    // then ends them and later saves would find none live.
    std::optional<RestoreMap> m_restorableAtQuit;
    bool m_otherInstance = false;      // a second copy never writes the state file
};

} // namespace kavrit
