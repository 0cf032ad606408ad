#pragma once

#include "app/chat/AgentSpec.h"
#include "app/chat/ChatTransport.h"
#include "app/sessions/SessionTelemetry.h"
#include "core/shell/SessionModels.h"
#include "core/transcripts/ApprovalPolicy.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

class QProcess;
class QTimer;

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
// A terminal session runs its child through QProcess on pipes, in a process group of its own,
// and keeps the output lines as its screen.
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

    // Chat engine and transcript.
    ChatTransport *transport() const { return m_transport; }
    void setTransport(ChatTransport *transport);    // takes ownership
    const std::optional<SessionTelemetry> &telemetry() const { return m_telemetry; }
    void bindTranscript(const std::optional<QString> &path);

    // Processes.
    const QSet<qint64> &terminatingProcessGroups() const { return m_processGroups; }
    void addProcessGroup(qint64 group);
    std::optional<qint64> childProcessGroup() const;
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
    void appendOutput(const QByteArray &bytes);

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
    std::optional<ApprovalPolicy::Request> m_pendingRequest;
    std::optional<QUuid> m_pendingRequestID;
    std::vector<ChatApproval> m_chatApprovals;
    std::optional<QString> m_notice;
    QStringList m_screen;
    QString m_partialLine;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QDateTime m_chatPromptsBlockedUntil;
    QPointer<ChatTransport> m_transport;
    std::optional<SessionTelemetry> m_telemetry;
    QSet<qint64> m_processGroups;
    QProcess *m_process = nullptr;
    QTimer *m_noticeTimer = nullptr;
    QTimer *m_interruptGuard = nullptr;
    bool m_terminated = false;
};

} // namespace kavrit
