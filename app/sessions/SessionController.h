#pragma once

#include "app/chat/AgentSpec.h"
#include "app/chat/ChatTransport.h"
#include "app/sessions/SessionTelemetry.h"
#include "app/sessions/SessionTerminalView.h"
#include "core/sessions/PromptDelivery.h"
#include "core/sessions/StatusMachine.h"
#include "core/sessions/TranscriptBinding.h"
#include "core/transcripts/TranscriptReading.h"
#include "core/shell/SessionModels.h"
#include "core/transcripts/ApprovalPolicy.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

class QTimer;
class QWidget;

namespace kavrit {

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
};

// A tool request of a chat engine waiting for the user.
struct ChatApproval {
    QString id;                 // the engine's request id
    QString toolName;
    QString detail;
    QJsonObject input;
    std::optional<QString> preview;

    bool operator==(const ChatApproval &) const = default;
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

    // Starts the child (terminal sessions) or leaves the chat engine to its transport. The
    // store calls it once it is connected to the signals.
    void start();

    // Identity and what it runs.
    const QUuid &id() const { return m_id; }
    const QUuid &projectID() const { return m_launch.projectID; }
    SessionKind kind() const { return m_launch.kind; }
    const std::optional<QString> &command() const { return m_launch.command; }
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
    // The user title, else the AI title, the automatic title, the preset's name, the kind's name.
    QString displayTitle() const;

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
    const std::optional<int> &tintIndex() const { return m_tintIndex; }
    void setTintIndex(const std::optional<int> &index);

    // Agent state.
    const std::optional<QString> &modelName() const { return m_modelName; }
    const std::optional<QString> &effortLevel() const { return m_effortLevel; }
    const std::optional<QString> &permissionMode() const { return m_permissionMode; }
    void setModel(const QString &model);
    void setEffort(const QString &effort);
    void setPermissionMode(const QString &mode);
    QStringList effortOptions() const;
    bool bypassInCycle() const { return m_bypassInCycle; }
    void setBypassInCycle(bool value) { m_bypassInCycle = value; }
    const std::optional<qint64> &contextUsed() const { return m_contextUsed; }
    const std::optional<qint64> &reportedContextWindow() const { return m_reportedContextWindow; }
    void setContextUsage(const std::optional<qint64> &used, const std::optional<qint64> &window);
    static qint64 contextWindow(const std::optional<QString> &model);
    const std::optional<QString> &resumeID() const { return m_resumeID; }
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
    bool answerNotification(const ApprovalPolicy::Response &response, const QUuid &requestID, const QDateTime &at);

    // Input.
    void submitPrompt(const QString &text, const std::optional<QString> &model);
    void typePrompt(const QString &text);
    // Text as typed input of the terminal ("\r" is Enter).
    void sendInput(const QString &text);
    void armInterruptGuard();
    bool interruptGuardArmed() const;

    // Notices.
    const std::optional<QString> &notice() const { return m_notice; }
    void showNotice(const QString &text);

    // The last `limit` lines of the screen, trimmed of trailing spaces, without trailing blank lines.
    QStringList screenLines(int limit) const;
    // The text in the agent CLI's input box; none when no box is on screen.
    std::optional<QString> composerDraft() const;

    // Prompts waiting for the CLI to become ready.
    bool isPromptQueued() const { return m_promptQueue.isQueued(); }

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

Q_SIGNALS:
    void titleChanged();
    void statusChanged();
    void needsAttentionChanged();
    void fontSizeChanged();
    void agentStateChanged();
    void noticeChanged();
    void outputReceived();
    void inputSent(const QByteArray &bytes);   // what reached the child's input
    // Any published state changed.
    void changed();
    void aiTitleReported(const QString &title);
    void slashCommandsReported(const QStringList &commands);
    // The session began to need the user.
    void attentionRequested();
    void transcriptGrew();
    void focused();
    void hostAttached();

private:
    void notifyChange();
    void noteOutputActivity();
    void handleUserInput(const QByteArray &bytes);
    void handlePortCandidate(const QString &text);
    void handleModelCandidate(const QString &text);
    void onChildEnded(std::optional<int> exitCode);
    // Sends bytes to the child; those typed on the program's behalf are not reported as the user's.
    void typeBytes(const QByteArray &bytes, bool asUser = false);
    void applyEffects(const sessions::StatusEffects &effects);
    void statusTick();
    void resetConversation();
    void startReadinessTimer();
    void readinessTick();
    void flushPendingPrompt();
    void advanceBacklog();
    bool isReadyForPrompt() const;
    void confirmSubmitted(int attempt);
    void startTelemetry();
    void telemetryTick();
    void applyTranscriptReading(const QString &path, const std::optional<TranscriptReading> &reading,
                                const QDateTime &readStartedAt);
    QStringList bottomRows(int count) const;
    void applyFont();

    QUuid m_id;
    SessionLaunch m_launch;
    QString m_userTitle;
    std::optional<QString> m_aiTitle;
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
    std::optional<QDateTime> m_resumesAt;
    std::optional<ApprovalPolicy::Request> m_pendingRequest;
    std::optional<QUuid> m_pendingRequestID;
    std::vector<ChatApproval> m_chatApprovals;
    std::optional<QString> m_notice;
    QDateTime m_chatPromptsBlockedUntil;
    QPointer<ChatTransport> m_transport;
    std::optional<SessionTelemetry> m_telemetry;
    QSet<qint64> m_processGroups;
    QPointer<SessionTerminalView> m_view;
    QPointer<QWidget> m_host;
    std::vector<QPointer<QWidget>> m_hostCandidates;   // oldest first
    bool m_hostReconcilePending = false;
    QMetaObject::Connection m_hostGone;
    QByteArray m_earlyInput;            // typed before the child started
    bool m_started = false;
    bool m_hasExited = false;
    bool m_programTyping = false;
    bool m_hasProducedOutput = false;
    bool m_portDetected = false;
    QDateTime m_startedAt;
    QDateTime m_lastRealInputAt;
    sessions::StatusBook m_book;
    std::optional<QString> m_hookEventsPath;
    quint64 m_hookEventsOffset = 0;
    std::optional<QString> m_forcedTranscriptID;
    sessions::PromptDelivery::PromptQueue m_promptQueue;
    int m_readinessTicks = 0;
    QTimer *m_statusTimer = nullptr;
    QTimer *m_readinessTimer = nullptr;
    QTimer *m_telemetryTimer = nullptr;
    sessions::TranscriptBinding m_binding;
    bool m_telemetryReading = false;     // one read of the transcript at a time
    QTimer *m_noticeTimer = nullptr;
    QTimer *m_interruptGuard = nullptr;
    bool m_terminated = false;
};

} // namespace kavrit
