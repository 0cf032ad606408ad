#pragma once

#include "core/settings/AIAssistance.h"

#include "app/services/chat/AgentSpec.h"
#include "app/services/chat/ChatTransport.h"
#include "app/services/sessions/SessionTelemetry.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "core/base/CliFolders.h"
#include "core/tools/CliVersions.h"
#include "core/sessions/PromptDelivery.h"
#include "core/sessions/StatusMachine.h"
#include "core/sessions/TranscriptBinding.h"
#include "core/transcripts/TranscriptReading.h"
#include "core/shell/SessionModels.h"
#include "core/transcripts/ApprovalPolicy.h"
#include "core/transcripts/AsyncTaskLedger.h"
#include "core/chat/CodexPicker.h"
#include "core/chatsurface/ChatSurfaceRules.h"
#include "core/chatthread/ChatApprovalRules.h"
#include "core/chatthread/ChatThreadModel.h"
#include "core/usage/RateLimitSignals.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QFileSystemWatcher;
class QTimer;
class QWidget;

namespace kavrit {

// A folder claude was not told to trust: how its question reads and where its answer is kept.
struct UntrustedFolder {
    QString record;        // the checkout's top, else the folder
    bool repository = false;
    bool home = false;     // claude keeps no answer for the home folder
    // Where claude keeps the answer is still being found out: no question is put yet.
    bool checking = false;
    // A folder above trusts it, but not its own settings, which pre-approve tools, add folders
    // or run header commands.
    bool earlierYes = false;

    bool operator==(const UntrustedFolder &) const = default;
};

// A Claude chat in a trusted folder whose ".mcp.json" servers claude would ask about first: the
// engine starts none of `leftOut` (those, and those the user turned down) until the user answers.
struct FolderServers {
    QStringList asked;
    QStringList leftOut;

    bool operator==(const FolderServers &) const = default;
};

// What a new session runs, as the store resolved it.
struct SessionLaunch {
    QUuid projectID;
    QString workingDirectory;
    SessionKind kind = SessionKind::shell;
    std::optional<QString> command;
    QString title;
    std::optional<AgentSpec> agentSpec;
    bool chat = false;          // run the agent through a chat engine, not in a terminal
    QString projectRoot;        // the project's folder
    // The browser API's variables and whether it listens; agent kinds get them, shells and
    // services never do.
    QStringList browserEnvironment;
    bool browserListening = false;
    // "NAME=value" of Kavrit's own for this run's CLI (an orchestrator worker's), over the rest.
    QStringList ownEnvironment;
    // Claude, Codex, Gemini: the text that applies the user's MCP choices to this run.
    QString mcpInjection;
    // Gemini: the servers that text turns off, which a command naming its own servers loses.
    QStringList mcpServersOff;
    // A Claude chat in a folder not yet trusted: the folder's own settings and servers stay
    // out of the engine (mcpInjection says so) until the user trusts it.
    std::optional<UntrustedFolder> untrustedFolder;
    // Claude trusts the folder: its own settings files count for the session's mode, model and
    // effort, as they do for claude. Until then only the user's do.
    bool folderTrusted = false;
    FolderServers folderServers;
    // The rate-limit windows, Claude's then Codex's: a usage-limit resume waits for their reset.
    std::function<std::vector<QuotaWindow>()> quotaWindows;
    // The CLI's version as the tools' probe read it (its --version line), none while unknown:
    // what it takes of Kavrit's arguments, and what a refusal of one says.
    std::function<std::optional<QString>()> cliVersion;
    // A terminal whose arguments depend on the version starts once the probe has answered for
    // its CLI: `done` is called then, at once when it has.
    std::function<void(QObject *context, std::function<void()> done)> whenCliVersionKnown;
};

// A tool request of a chat engine waiting for the user.
struct ChatApproval {
    QString id;                 // the engine's request id
    QString toolName;
    QString detail;
    QJsonObject input;
    std::optional<QString> preview;
    QString toolUseID = {};     // the transcript's tool call it holds, empty when unknown

    bool operator==(const ChatApproval &) const = default;

    QString inputJSON() const;  // the tool input as compact JSON text
};

// One request for an AI-written pane title.
using PaneTitleContext = ai::TitleContext;

// A chat prompt waiting for the running turn to end.
struct QueuedPrompt {
    QUuid id;
    QString text;
    std::optional<QString> model;
    // Being forked to a new session: the end of a turn passes it by, so it is not sent twice.
    bool held = false;

    bool operator==(const QueuedPrompt &) const = default;
};

// One live session: a shell or agent CLI in a terminal, or an agent behind a chat engine.
//
// A terminal session owns one SessionTerminalView for its whole life; its child runs on the
// view's pseudo-terminal in a session and process group of its own. The view lives in the
// newest registered host container that is in a window, and in none while no such host exists.
class SessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userTitle READ userTitle WRITE setUserTitle NOTIFY titleChanged)
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY needsAttentionChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
public:
    explicit SessionController(const SessionLaunch &launch, QObject *parent = nullptr);
    ~SessionController() override;

    // Starts the child: the terminal's, or the chat engine's (Claude stream-JSON, the Codex
    // app server), made with the session and always started through the launch plan. The
    // store calls it once it is connected to the signals.
    void start();

    // Identity and what it runs.
    const QUuid &id() const { return m_id; }
    const QUuid &projectID() const { return m_launch.projectID; }
    SessionKind kind() const { return m_launch.kind; }
    const std::optional<QString> &command() const { return m_launch.command; }
    // The MCP text appended to the agent's command line at its launch.
    const QString &mcpInjection() const { return m_launch.mcpInjection; }
    const QString &projectPath() const { return m_launch.workingDirectory; }
    const QString &projectRoot() const { return m_launch.projectRoot; }
    const std::optional<AgentSpec> &agentSpec() const { return m_launch.agentSpec; }
    bool isChat() const { return m_launch.chat; }

    // Titles.
    const QString &userTitle() const { return m_userTitle; }
    void setUserTitle(const QString &title);
    const std::optional<QString> &aiTitle() const { return m_aiTitle; }
    void setAITitle(const std::optional<QString> &title);     // emits aiTitleReported
    const std::optional<QString> &autoTitle() const { return m_autoTitle; }
    void setAutoTitle(const std::optional<QString> &title);
    // The user title, else the AI title, the automatic title; none while it goes by its agent's.
    std::optional<QString> givenTitle() const;
    // The given title, else the preset's name, the kind's name.
    QString displayTitle() const;
    // The terminal's title and the shell's directory reports.
    void handleTerminalTitle(const QString &title);
    void handleDirectoryChange(const QString &directory);
    // Emits aiTitleRequested unless the activity is blank.
    void requestAITitle(const QString &activity, const std::optional<QString> &directory);
    // A one-sentence summary from the AI assistance: of the activity events shown in the
    // activity sheet, or, when the child exits, of its last 24 terminal lines.
    void requestAISummary(ai::Feature feature, const QString &activity, const QString &instruction);
    void setAISummary(ai::Feature feature, const QString &sentence);   // emits aiSummaryReported
    const std::optional<QString> &errorSummary() const { return m_errorSummary; }
    const std::optional<QString> &sessionSummary() const { return m_sessionSummary; }
    // A title the AI assistance produced for some pane; only this session's is kept.
    void handlePaneTitleGenerated(const QUuid &sessionID, const QString &title);

    // Status.
    const SessionStatus &status() const { return m_status; }
    void setStatus(const SessionStatus &status);
    // Ready, working, waiting or idle.
    bool isLive() const;
    bool needsAttention() const { return m_needsAttention; }
    void setNeedsAttention(bool value);   // setting it emits attentionRequested
    void clearAttention();

    // Terminal appearance.
    double fontSize() const { return m_fontSize; }
    void setFontSize(double points);
    void adjustFont(double step);         // clamped to 9 ... 28
    void applyTerminalBackground();
    // The terminal font setting changed: the view takes it at the session's own size.
    void restyleTerminal();
    const std::optional<int> &tintIndex() const { return m_tintIndex; }
    void setTintIndex(const std::optional<int> &index);

    // Agent state.
    const std::optional<QString> &modelName() const { return m_modelName; }
    const std::optional<QString> &effortLevel() const { return m_effortLevel; }
    const std::optional<QString> &permissionMode() const { return m_permissionMode; }
    const std::optional<QString> &sandboxMode() const { return m_sandboxMode; }
    // Switch the running agent's settings: a chat engine takes them as protocol messages, an
    // agent CLI as its own commands or keys typed into it.
    void setModel(const QString &model);
    void setEffort(const QString &effort);
    void setPermissionMode(const QString &mode);
    void setSandboxMode(const QString &mode);
    void recordModelSwitch(const QString &model);
    const std::optional<QDateTime> &modelSwitchedAt() const { return m_modelSwitchedAt; }
    const std::optional<QDateTime> &permissionSwitchedAt() const { return m_permissionSwitchedAt; }
    QStringList effortOptions() const;
    // Drives the Codex CLI's "/model" picker to the model and effort.
    void switchCodexModel(const QString &model, const std::optional<QString> &effort);
    // Types the command, Return and the digits one by one, around the user's one-line draft.
    bool typePickerKeys(const QString &command, const std::vector<int> &digits);
    bool bypassInCycle() const { return m_bypassInCycle; }
    void setBypassInCycle(bool value) { m_bypassInCycle = value; }
    // A Claude chat: the user's own allow rules that let calls through unasked in `mode`, read
    // from the user's settings now (what the permission chip says beside each mode).
    QStringList preApprovedByUser(const QString &mode) const;
    // A Codex chat: the commands codex's rules let run outside its sandbox, unasked, which no
    // sandbox the chat picks holds back: the folder's own (while codex trusts it) and the user's.
    struct CodexRuleCommands {
        QStringList folder;
        QStringList user;
    };
    CodexRuleCommands codexRuleCommands() const;
    // The first local server port the session's output named that a process of the session
    // listens on (a port only named, in an echoed prompt or the CLI's drawing, is none).
    const std::optional<int> &detectedPort() const { return m_detectedPort; }
    const std::optional<qint64> &contextUsed() const { return m_contextUsed; }
    const std::optional<qint64> &reportedContextWindow() const { return m_reportedContextWindow; }
    void setContextUsage(const std::optional<qint64> &used, const std::optional<qint64> &window);
    // The context window assumed for a model when the transcript reports none.
    static qint64 contextWindow(const std::optional<QString> &model);
    // The session's window: the reported one, else its model's.
    qint64 contextWindow() const;
    // The part of the window that counts as usable: Claude keeps a fifth back.
    qint64 usableContextLimit() const;
    // How full the usable context is, 0 ... 1.
    double contextFraction() const;
    // The agent's conversation id to resume it by. Read from its transcript's name as soon as
    // the file exists, not only on the next telemetry read: a quit right after the first turn
    // would otherwise start the next run on a new conversation. Before that, a Codex chat's
    // thread that ran a turn, else the conversation the session was started to resume.
    std::optional<QString> resumeID() const;
    void setResumeID(const std::optional<QString> &id) { m_resumeID = id; }
    const QDateTime &lastOutputAt() const { return m_lastOutputAt; }
    // When a usage-limited agent will be relaunched; none while no resume is scheduled.
    const std::optional<QDateTime> &resumesAt() const { return m_resumesAt; }
    void setResumesAt(const std::optional<QDateTime> &at);

    // Requests waiting for the user.
    const std::optional<ApprovalPolicy::Request> &pendingRequest() const { return m_pendingRequest; }
    const std::optional<QUuid> &pendingRequestID() const { return m_pendingRequestID; }
    void setPendingRequest(const std::optional<ApprovalPolicy::Request> &request);   // new id each time
    const std::vector<ChatApproval> &chatApprovals() const { return m_chatApprovals; }
    void addChatApproval(const ChatApproval &approval);
    void clearApprovals();
    // Answers the request a notification was made for, when it is still the pending one.
    // False when the request was already answered, is stale or cannot take the response.
    bool answerNotification(const ApprovalPolicy::Response &response, const std::optional<QUuid> &requestID,
                            const QDateTime &at);

    // Input.
    // False when a chat engine refused the prompt (it is then a failed pending prompt).
    bool submitPrompt(const QString &text, const std::optional<QString> &model);
    // Why this chat takes no message now, in the user's words (no engine runs its kind, its
    // folder is gone or is no longer the one its engine started in); none when it takes one.
    // Looks at the folder first: one that went since the engine started ends the engine.
    std::optional<QString> promptRefusal();
    // A chat whose folder was moved, deleted or replaced since its engine started: the engine
    // is stopped, and the chat fails as one in a gone folder. True when its folder is gone.
    bool leaveMovedFolder();
    void typePrompt(const QString &text);
    // A settings command typed around the user's one-line draft; false (with a beep and a
    // notice) while the input box is not on screen or holds several lines.
    bool typeCommand(const QString &command);
    // A line and its Return, counted as a submitted prompt.
    void sendLine(const QString &line);

    // Prompts handed to the agent whose user message the thread does not show yet.
    const QStringList &pendingPrompts() const { return m_pendingPrompts; }
    const QSet<QString> &settledPendingPrompts() const { return m_settledPendingPrompts; }
    const QSet<QString> &failedPendingPrompts() const { return m_failedPendingPrompts; }
    bool hasUnsettledPendingPrompt() const;
    void retryPrompt(const QString &text);
    // The user requests the thread shows: their prompts leave the bookkeeping and the queue.
    void reconcilePendingPrompts(const QSet<QString> &visible);
    // The chat thread's user messages: a pending prompt leaves once a copy newer than its send
    // shows (by time stamp, else by the count seen when it was sent), so one sent twice stays.
    void reconcileChatPrompts(const std::vector<ChatSurface::UserMessage> &messages);

    // Chat turns.
    const std::vector<QueuedPrompt> &queuedPrompts() const { return m_queuedPrompts; }
    // The agent's retry of a failed request while the turn waits (none when it is not retrying).
    const std::optional<ChatThread::Reconnecting> &reconnecting() const { return m_reconnecting; }
    bool isChatTurnBusy() const;
    std::optional<QString> removeQueuedPrompt(const QUuid &id);
    void sendQueuedPromptNow(const QUuid &id);
    void holdQueuedPrompt(const QUuid &id, bool held);
    void settleTurn();
    // Stops the running chat turn: waiting tool requests are refused, then the engine is
    // interrupted and the guard armed.
    void interruptTurn();
    const QString &liveAnswer() const { return m_liveAnswer; }
    const QString &liveReasoning() const { return m_liveReasoning; }
    const QStringList &slashCommands() const { return m_slashCommands; }
    // Each is true when the answer reached the agent.
    bool answerChatToolApproval(const QString &id, bool allow, bool remember,
                                const std::optional<QString> &message = std::nullopt,
                                const std::optional<QString> &updatedInput = std::nullopt);
    bool approvePlan(const QString &id, const std::optional<QString> &markdown);
    bool revisePlan(const QString &id, const QString &feedback);
    bool answerQuestion(const QString &id, const QHash<QString, QStringList> &answers,
                        const std::optional<QString> &freeform);
    // What the chat conversation has cost so far in US dollars, as the agent reports it.
    double spent() const { return m_spent; }
    // The conversation's transcript file, once known.
    std::optional<QString> transcriptPath() const;
    // Why the session failed, in the child's own words (its error output, a failed turn's
    // text, or why it could not start); empty when it did not fail or said nothing.
    const QString &failureText() const { return m_failureText; }
    // The CLI refused an argument it was started with: the line that names it, as the CLI
    // wrote it. The failure text says so with the version found and the one needed.
    const std::optional<CliArguments::Refusal> &argumentRefusal() const { return m_argumentRefusal; }
    // Nothing was started, or a chat's engine was stopped: the folder it was to work in is not
    // there (moved, deleted, a worktree removed outside Kavrit), or for a chat no longer the one
    // its engine started in. The failure text says so.
    bool startedInGoneFolder() const { return m_folderGone; }
    // A chat made to resume a conversation that is not there any more (its transcript moved
    // or deleted): nothing runs until the user's next message, which starts a new one.
    bool conversationGone() const { return m_conversationGone; }
    // A chat that failed in the last run comes back failed, in the CLI's words, until its
    // next turn.
    void restoreFailure(const QString &text);
    void resetConversation(bool awaitingTranscript);

    // Usage limits met by the agent and the automatic resume after them.
    const std::optional<RateLimitBlock> &rateLimitBlock() const { return m_rateLimitBlock; }
    void handleLimitCandidate(const QString &text);
    void performAutoResume();
    // Text as typed input of the terminal ("\r" is Enter).
    void sendInput(const QString &text);
    void armInterruptGuard();
    bool interruptGuardArmed() const;

    // Notices.
    const std::optional<QString> &notice() const { return m_notice; }
    void showNotice(const QString &text);

    // Folder trust of a Claude chat: set while the folder's own settings are off.
    const std::optional<UntrustedFolder> &untrustedFolder() const { return m_launch.untrustedFolder; }
    // The chat said so once: the user put the question by.
    bool trustQuestionPutBy() const { return m_trustQuestionPutBy; }
    void putTrustQuestionBy();
    // The folder is trusted now: the engine takes its settings (`mcpInjection`), started
    // again on the same conversation once no turn runs, and the chat the folder's mode, model
    // and effort where it still has what it started with.
    void takeFolderSettings(const QString &mcpInjection);
    // The trust question as it reads now, while the folder is still untrusted.
    void askAboutFolder(const UntrustedFolder &folder);
    // A claude chat the user's own settings would start in bypass permissions mode, while
    // claude's own record says nothing of the user accepting that: it runs nothing and sends
    // nothing (what is sent waits in the queue) until the user answers, as claude's terminal
    // warns first. Its mode meanwhile is "default".
    bool asksAboutBypass() const { return m_bypassAsked; }
    // Yes: recorded where claude keeps it (its terminal's "Yes, I accept"), and the chat runs in
    // bypass; the reason, in the user's language, when it could not be recorded (the question
    // stays then).
    std::optional<QString> acceptBypass();
    // No: the chat runs in "default", asking for each command, for as long as it lives, engine
    // restarts and its transcript's older mode included; the user may still pick bypass on the
    // chat's mode menu.
    void declineBypass();
    // claude's record may say accepted now (another chat's yes): the question goes.
    void recheckBypassRecord();
    // The folder's servers claude would ask about, and those the engine leaves out.
    const FolderServers &folderServers() const { return m_launch.folderServers; }
    // They changed (the user answered): the engine takes `mcpInjection`, started again on the
    // same conversation once no turn runs, when the servers it leaves out changed.
    void takeServers(const QString &mcpInjection, const FolderServers &servers);

    // The last `limit` lines of the screen, trimmed of trailing spaces, without trailing blank lines.
    QStringList screenLines(int limit) const;
    // The text in the agent CLI's input box; none when no box is on screen.
    std::optional<QString> composerDraft() const;
    // A question of the CLI's own (a folder to trust, a mode to accept), as the last status
    // tick read it; none while it shows none.
    const std::optional<sessions::CliQuestion> &cliQuestion() const { return m_book.cliQuestion; }
    // The question on the screen now; none while the screen waits for the CLI to draw again
    // after its terminal's resize.
    std::optional<sessions::CliQuestion> questionOnScreen() const;
    // The terminal was resized a moment ago and the CLI has not drawn since.
    bool awaitsRedraw() const;
    // The CLI has left the task it was given for a screen of its own that asks nothing and takes
    // no prompt (codex's agent command center, its list of tasks, after "Back to …" on its trust
    // screen): that screen's name in the CLI's words, as the last status tick read it; none
    // otherwise. Its rows are never a question's answers. A change is signalled by changed().
    const std::optional<QString> &leftTask() const { return m_book.leftTask; }
    // Answers the CLI's question, while it is still `question`, with the answer at `option`,
    // as the user chose it: the pointer moves there on the keys the terminal sends in the
    // CLI's keyboard modes, and Return follows only once the screen shows it there; a notice
    // takes option 0, its Return, and where it names a way back option 1, Esc
    // (CliQuestions::noticeKey). False, with why in `problem`, when the session ended, an
    // answer is on its way, or another question is on screen, or one the program cannot read
    // (the user answers it in the terminal). An answer that cannot go on later (the pointer
    // does not move, the screen changes) ends in cliAnswerFailed.
    bool answerCliQuestion(const sessions::CliQuestion &question, int option,
                           sessions::CliAnswerProblem *problem = nullptr);

    // Prompts waiting for the CLI to become ready.
    bool isPromptQueued() const { return m_promptQueue.isQueued(); }
    // When the CLI's input box first stood (claude, codex, gemini), past its first-run screens:
    // a box a question took over before any prompt went counts for none; invalid until then.
    const QDateTime &inputBoxSince() const { return m_inputBoxSince; }
    // The prompt that could not be typed (the box stood, then never took it), kept until it
    // is typed again; none otherwise. `promptsChanged` tells of a change.
    const std::optional<QString> &undeliveredPrompt() const { return m_undeliveredPrompt; }
    // Queues the undelivered prompt again; false when there is none.
    bool retypeUndeliveredPrompt();

    // The terminal and where it is shown.
    SessionTerminalView *terminalView() const { return m_view; }
    QWidget *hostView() const { return m_host; }
    void attachHost(QWidget *container);
    void detachHost(QWidget *container);
    void scheduleHostReconcile();
    void reconcileHost();

    // Chat engine and transcript.
    ChatTransport *transport() const { return m_transport; }
    void setTransport(ChatTransport *transport);    // takes ownership
    const std::optional<SessionTelemetry> &telemetry() const { return m_telemetry; }
    void bindTranscript(const std::optional<QString> &path);
    // Reads the bound transcript off the GUI thread and applies what it says (every 4 s).
    void telemetryTick();
    // The transcript files this session may follow (gemini: under its slug and its hash).
    QList<sessions::TranscriptCandidate> transcriptCandidates() const;
    // Where the CLI, started in the session's folder, keeps its files.
    CliFolders::Folders cliFolders() const;
    // The ids of the codex conversations the terminal's own processes hold open (their rollouts,
    // the locks codex takes on them while it writes them).
    QStringList heldConversationIDs() const;

    // Processes.
    const QSet<qint64> &terminatingProcessGroups() const { return m_processGroups; }
    void addProcessGroup(qint64 group);
    std::optional<qint64> childProcessGroup() const;
    std::optional<qint64> processGroupID() const { return childProcessGroup(); }
    bool hasExited() const { return m_hasExited; }
    bool isStatusTickRunning() const;
    bool isTelemetryTickRunning() const;
    std::optional<qint64> foregroundProcessGroup() const;
    bool hasLiveProcessGroup() const;
    // Stops timers, watchers and the chat engine; SIGTERM then SIGCONT to the child's group.
    void terminate();
    bool isTerminated() const { return m_terminated; }

    // Reported by the agent; emitted as slashCommandsReported.
    void reportSlashCommands(const QStringList &commands);
    // Reported by the view that hosts the session: it took the keyboard focus, it attached.
    void reportFocus() { Q_EMIT focused(); }
    void reportHostAttached() { Q_EMIT hostAttached(); }
    // The session's transcript file grew.
    void reportTranscriptGrowth() { Q_EMIT transcriptGrew(); }

    // Transcript follow-up.
    quint64 transcriptRevision() const { return m_transcriptRevision; }
    const AsyncTaskLedger &asyncTasks() const { return m_asyncTasks; }
    // A Claude agent's background tasks or sub-agents have not reported back yet.
    // A chat session whose engine has not started (or that has none of its kind): settings
    // are only kept, and the engine starts with them.
    bool waitsForItsEngine() const { return m_launch.chat && (!m_transport || !m_started || m_engineHeld); }
    bool backgroundTasksOpen() const { return m_launch.kind == SessionKind::claude && !m_asyncTasks.isEmpty(); }
    const std::optional<QString> &watchedTranscriptPath() const { return m_watchedTranscriptPath; }
    void scheduleTranscriptCheck();
    void transcriptGrowthCheck();
    void refreshTranscriptWatcher();
    void refreshResumeID();
    // The conversation id a Claude or Codex transcript's file name carries.
    static std::optional<QString> idInTranscriptName(SessionKind kind, const QString &path);
    // Entries of the transcript's "subagents" folder, then size × 31 per ".jsonl" file.
    static quint64 subagentSignature(const QString &transcriptPath);

Q_SIGNALS:
    void titleChanged();
    void statusChanged();
    void needsAttentionChanged();
    void fontSizeChanged();
    void agentStateChanged();
    void noticeChanged();
    void inputSent(const QByteArray &bytes);   // what reached the child's input
    // Any published state changed.
    void changed();
    void aiTitleReported(const QString &title);
    // A pane title is wanted from the AI assistance, which answers with handlePaneTitleGenerated.
    void aiTitleRequested(const kavrit::PaneTitleContext &context);
    void aiSummaryRequested(kavrit::ai::Feature feature, const kavrit::PaneTitleContext &context, const QString &instruction);
    void aiSummaryReported(kavrit::ai::Feature feature, const QString &sentence);
    void slashCommandsReported(const QStringList &commands);
    // The session began to need the user.
    void attentionRequested();
    // The agent was resumed by itself after a usage limit.
    void autoResumed();
    void transcriptGrew();
    void focused();
    void hostAttached();
    // Pending, settled, failed or queued prompts changed.
    void promptsChanged();
    // The CLI's input box stood for the first time past its first-run screens.
    void inputBoxReached();
    void liveTextChanged();
    // An answer answerCliQuestion took did not reach the CLI.
    void cliAnswerFailed(const kavrit::sessions::CliQuestion &question, kavrit::sessions::CliAnswerProblem problem);
    // The CLI took an answer answerCliQuestion was given: the screen showed the pointer on
    // `option` (a notice: 0) and its Return was typed. Only then does the answer count.
    void cliAnswered(const kavrit::sessions::CliQuestion &question, int option);

private:
    // What the AI assistance is told of this session, about an activity.
    PaneTitleContext assistanceContext(const QString &activity) const;
    void notifyChange();
    void noteOutputActivity(bool text);
    // A shell with no job in the foreground, waiting at its prompt.
    bool shellAtPrompt() const;
    static constexpr int shellJobCheckMs = 300;
    void handleUserInput(const QByteArray &bytes);
    void handlePortCandidate(const QString &text);
    // Whether a process of the session listens on the port, looked at off the GUI thread;
    // a server that names its address before it listens is looked at again.
    void checkListeningPort(int port, int attempt);
    void handleModelCandidate(const QString &text);
    void onChildEnded(std::optional<int> exitCode);
    // Sends bytes to the child; those typed on the program's behalf are not reported as the user's.
    void typeBytes(const QByteArray &bytes, bool asUser = false);
    void applyEffects(const sessions::StatusEffects &effects);
    void statusTick();
    bool submitChatPrompt(const QString &text, const std::optional<QString> &model);
    void loadAgentSettings();
    sessions::AgentSettings agentSettingsFromFiles(bool folderTrusted) const;
    // The allow rules claude reads for this chat: the user's, and the folder's once trusted.
    struct ClaudeAllowRules {
        QStringList user;
        QStringList folder;
    };
    ClaudeAllowRules claudeAllowRules() const;
    // The ask rules that hold `mode` against them, given to the Claude engine.
    void giveClaudeRules(const QString &mode);
    void notePendingPrompt(const QString &text);
    void settlePendingPrompts();
    void logChat(const QString &event, const QString &extra);
    void pressReturn(int attempt);
    void scheduleDeliveryCheck(const QString &text);
    void typeLater(const QString &text, int delayMs);
    void refuseTyping();
    void scheduleAutoResume(const RateLimitBlock &block);
    void cancelAutoResume();
    // Whether the screen still shows the stop that was scheduled.
    bool screenShowsLimit() const;
    void createEngine();
    // The chat's engine and its transcript, started once the CLIs' environment is known when
    // the chat goes on in a conversation: only then is it known where the CLI keeps it.
    void startChat();
    void launchEngine();
    // A relaunch waits for the running turn; prompts sent meanwhile are queued.
    void relaunchEngine();
    // The bypass question is settled (answered, or the mode picked): a held engine starts.
    void settleBypassQuestion();
    void sendNextQueuedPrompt();
    void wireClaudeEngine();
    void wireCodexEngine();
    void wireEngineReports();
    void handleEngineReady(const std::optional<QString> &model, const QStringList &commands);
    void handleApprovalRequest(const QString &id, const QString &toolName, const QString &detail,
                               const QString &inputJSON, const QString &toolUseID);
    void handleLiveText(const QString &answer, const QString &reasoning);
    void handleClaudeExit(int code);
    void handleThread(const QString &threadID);
    void handleConversationGone();
    void failUnsentPrompts();
    // The user's word on a chat whose conversation is gone: a new conversation, bound as its own.
    void startAfresh();
    void handleCodexTurnEnd(const std::optional<QString> &failure);
    void handleCodexExit(int code);
    void noteFailure(const QString &text);
    // What an agent's child printed as it failed (`said`) when it refused its arguments: the
    // refusal with the version found and the one needed; none when it refused none.
    std::optional<QString> refusalWords(const QString &said);
    // The child never ran: failed as a command that could not be found.
    void failToStart(const QString &why);
    // Fails the start when the folder to work in is gone or cannot be entered: true then.
    bool failIfFolderGone();
    // Fails as a session that never ran, for the folder's errno.
    void failInFolder(int error);
    // The folder's words on the terminal, wrapped to its width, again at each size.
    void showFolderFailure();
    // Fails to start, the words on the terminal's screen at every size.
    void refuseToStart(const QString &words);
    void showStartFailure(const QString &words);
    void writeStartFailure();
    void removeSettingsFile();
    void findCodexTranscript();
    void presentChatApproval(const ChatApproval &approval);
    QString nextControlRequestID();
    // A scan of the transcript's new bytes for background tasks, taken on the GUI thread and
    // run on the pool.
    struct AsyncScanJob {
        QString path;
        qint64 start = 0;
        qint64 length = 0;
        AsyncTaskLedger ledger;
    };
    void scanBackgroundTasks(const QString &path, quint64 size);
    std::optional<AsyncScanJob> takeAsyncScan(const QString &path, quint64 size);
    // Runs off the GUI thread: the ledger with the window's bytes, and where the read ended.
    static std::optional<quint64> runAsyncScan(AsyncScanJob &job);
    void applyAsyncScan(const QString &path, std::optional<quint64> end, const AsyncTaskLedger &ledger);
    void setBackgroundTasks(const QString &path, quint64 start, quint64 end, const QString &text);
    void startReadinessTimer();
    void readinessTick();
    void flushPendingPrompt();
    void noteInputBox(bool shown);
    // Keeps a prompt that cannot be typed, says so and lets the next one go.
    void holdUndelivered(const QString &text);
    void advanceBacklog();
    bool isReadyForPrompt();
    void submitTyped(const QString &text);
    void confirmSubmitted(int attempt);
    // One step of an answer on its way: the keys once the question reads again, Return once
    // the pointer is there; a screen read between two frames waits for the next one.
    void deliverAnswer(const sessions::CliQuestion &question, int option, int check, bool moved);
    void failAnswer(const sessions::CliQuestion &question, sessions::CliAnswerProblem problem, const QString &why);
    // The key that answers a question (Return, a notice's Esc), noted as the user's answer to it.
    void typeAnswer(const sessions::CliQuestion &shown, const QByteArray &key);
    // The keys of a menu as the terminal sends them in the modes the CLI turned on.
    sessions::CliQuestions::MenuKeys menuKeys() const;
    void startTelemetry();
    // The file claude writes the conversation of that id to; a binding to it follows the CLI's
    // folder when that moves (the login environment came).
    QString forcedTranscriptPath(const QString &id) const;
    void followMovedFolders();
    void applyTranscriptReading(const QString &path, const std::optional<TranscriptReading> &reading,
                                const QDateTime &readStartedAt);
    QStringList bottomRows(int count) const;
    QStringList questionLines() const;
    // The screen's last lines as written, a line the terminal wrapped joined to the next.
    QStringList writtenLines() const;
    // The last paragraph on the screen, wrapped lines whole.
    QString lastWords() const;
    void applyFont();

    QUuid m_id;
    SessionLaunch m_launch;
    QString m_userTitle;
    std::optional<QString> m_aiTitle;
    std::optional<QString> m_errorSummary;
    std::optional<QString> m_sessionSummary;
    std::optional<QString> m_autoTitle;
    SessionStatus m_status = SessionStatus::ready();
    bool m_needsAttention = false;
    double m_fontSize = 13;
    std::optional<int> m_tintIndex;
    std::optional<QString> m_modelName;
    std::optional<QString> m_effortLevel;
    std::optional<QString> m_permissionMode;
    bool m_bypassInCycle = false;
    std::optional<qint64> m_contextUsed;
    std::optional<qint64> m_reportedContextWindow;
    std::optional<QString> m_resumeID;
    QDateTime m_lastOutputAt;
    std::optional<ApprovalPolicy::Request> m_pendingRequest;
    std::optional<QUuid> m_pendingRequestID;
    std::vector<ChatApproval> m_chatApprovals;
    std::optional<QString> m_notice;
    QDateTime m_chatPromptsBlockedUntil;
    QPointer<ChatTransport> m_transport;
    QPointer<ChatTransport> m_retiringTransport;   // asked to end; its successor starts after it
    bool m_relaunchPending = false;
    bool m_trustQuestionPutBy = false;
    bool m_bypassAsked = false;      // the user's settings' bypass waits for the user's word
    bool m_bypassDeclined = false;   // "No" to it, or another mode picked over it
    bool m_engineHeld = false;       // the engine's start waits for that word
    std::optional<SessionTelemetry> m_telemetry;
    QSet<qint64> m_processGroups;
    QPointer<SessionTerminalView> m_view;
    QPointer<QWidget> m_host;
    std::vector<QPointer<QWidget>> m_hostCandidates;   // oldest first
    bool m_hostReconcilePending = false;
    QMetaObject::Connection m_hostGone;
    QByteArray m_earlyInput;            // typed before the child started
    bool m_started = false;
    bool m_awaitingFolders = false;     // a chat waits for the CLIs' environment to start
    bool m_hasExited = false;
    bool m_folderGone = false;
    QString m_folderWords; // why the folder could not be worked in
    QString m_startFailureWords; // on the screen of a terminal that did not start
    std::optional<QString> m_settingsFilePath; // claude's joined settings, while the child runs
    std::optional<std::pair<quint64, quint64>> m_engineFolder;   // device and inode the engine started in
    bool m_conversationGone = false;
    bool m_programTyping = false;
    bool m_hasProducedOutput = false;
    std::optional<int> m_detectedPort;
    bool m_portCheckRunning = false;
    std::optional<int> m_portToCheck;   // named while a check ran
    QList<QRegularExpression> m_busyMatchers;      // a custom agent's screen patterns
    QList<QRegularExpression> m_waitingMatchers;
    QDateTime m_startedAt;
    QDateTime m_lastRealInputAt;
    sessions::StatusBook m_book;
    std::optional<QString> m_hookEventsPath;
    quint64 m_hookEventsOffset = 0;
    std::optional<QString> m_forcedTranscriptID;
    bool m_conversationInOpenFiles = false;    // codex: its processes hold its conversation open
    std::optional<QString> m_turnedThreadID;   // the Codex thread the last turn ran on
    sessions::PromptDelivery::PromptQueue m_promptQueue;
    int m_readinessTicks = 0;
    QDateTime m_composerSince;           // the input box has shown since, without a break
    QDateTime m_inputBoxSince;           // the input box first stood
    int m_promptPutBacks = 0;
    bool m_answering = false;            // an answer to the CLI's question is being typed
    std::optional<std::pair<sessions::CliQuestion, QDateTime>> m_answered;   // the last one typed, when
    QTimer *m_statusTimer = nullptr;
    QTimer *m_readinessTimer = nullptr;
    QTimer *m_telemetryTimer = nullptr;
    sessions::TranscriptBinding m_binding;
    bool m_telemetryReading = false;     // one read of the transcript at a time
    QTimer *m_noticeTimer = nullptr;
    QTimer *m_interruptGuard = nullptr;
    bool m_terminated = false;

    // Prompt bookkeeping and chat turns.
    QStringList m_pendingPrompts;
    QSet<QString> m_settledPendingPrompts;
    QSet<QString> m_failedPendingPrompts;
    std::optional<QString> m_undeliveredPrompt;
    std::vector<QueuedPrompt> m_queuedPrompts;
    std::optional<ChatThread::Reconnecting> m_reconnecting;
    std::vector<ChatApprovalRules::Rule> m_approvalRules;   // "Always (session)" answers
    struct PromptSend {
        QDateTime at;
        int earlier = 0;
    };
    QHash<QString, PromptSend> m_promptSends;                 // chat prompts by text, the last send
    std::vector<ChatSurface::UserMessage> m_seenUserMessages;
    double m_spent = 0;
    QString m_failureText;
    std::optional<CliArguments::Refusal> m_argumentRefusal;
    QString m_turnAnswer;      // the running turn's last answer text, kept past its reset
    QString m_liveAnswer;
    QString m_liveReasoning;
    QStringList m_slashCommands;
    bool m_clearTurnInFlight = false;
    bool m_clearOnNextProgrammaticReturn = false;
    std::optional<QString> m_sandboxMode;
    std::optional<QDateTime> m_modelSwitchedAt;
    std::optional<QString> m_modelSwitchedFrom;
    std::optional<QDateTime> m_permissionSwitchedAt;
    std::vector<CodexModel> m_codexCatalog;

    // Usage-limit resume.
    std::optional<RateLimitBlock> m_rateLimitBlock;
    std::optional<QDateTime> m_resumesAt;
    QTimer *m_resumeTimer = nullptr;
    int m_resumeAttempts = 0;

    // Transcript follow-up.
    quint64 m_lastTranscriptSize = 0;
    quint64 m_lastSubagentSignature = 0;
    quint64 m_transcriptRevision = 0;
    AsyncTaskLedger m_asyncTasks;
    quint64 m_asyncScanOffset = 0;
    std::optional<QString> m_asyncScanPath;
    bool m_asyncScanRunning = false;
    bool m_asyncScanAgain = false;
    std::optional<QString> m_resumeIDSourcePath;
    std::optional<QString> m_clearHandledTranscript;

    // Titles from the terminal.
    bool m_claudeTitleFromOSC = false;
    quint64 m_claudeIdleCaptureRevision = 0;
    quint64 m_codexActionCaptureRevision = 0;
    bool m_transcriptCheckScheduled = false;
    QFileSystemWatcher *m_transcriptWatcher = nullptr;
    std::optional<QString> m_watchedTranscriptPath;
};

} // namespace kavrit
