#pragma once

#include "core/chatsurface/ChatSurfaceRules.h"
#include "core/chatthread/ChatApprovalRules.h"
#include "core/chatthread/ChatThreadModel.h"
#include "core/transcripts/TranscriptFeed.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

class QFileSystemWatcher;

namespace kavrit {

class ChatTransport;
class SessionController;

// The chat turn of a headless agent session, as the chat surface runs it: the agent's chat
// engine (Claude stream-JSON or the Codex app server), the prompts in flight until the
// transcript shows them, the streamed answer, the transcript file and the answers to the
// agent's permission, plan and question requests. One per session, owned by it.
class ChatSessionLink : public QObject {
    Q_OBJECT
public:
    // The link of a session, made on first use.
    static ChatSessionLink *of(SessionController *session);

    SessionController *session() const { return m_session; }
    ChatTransport *transport() const;

    // Starts the session's chat engine once; false for kinds without one or a failed start.
    // `environment` is the child's whole environment (KEY=VALUE), `shell` the shell that runs
    // the agent's command line.
    bool startEngine(const QString &shell, const QStringList &environment, bool loginEnvironmentAvailable);

    const QString &liveAnswer() const { return m_liveAnswer; }
    const QString &liveReasoning() const { return m_liveReasoning; }
    bool working() const { return m_working; }
    // What the conversation has cost so far in US dollars, as the agent reports it.
    double spent() const { return m_spent; }
    // The agent's retry of a failed request while the turn waits (none when it is not retrying).
    const std::optional<ChatThread::Reconnecting> &reconnecting() const { return m_reconnecting; }
    QStringList pendingPrompts() const;
    QStringList failedPrompts() const;
    // The conversation's transcript file, once known.
    const std::optional<QString> &transcriptPath() const { return m_transcriptPath; }
    QString provider() const;
    const std::optional<QString> &sandboxMode() const { return m_sandboxMode; }
    void setSandboxMode(const QString &mode);

    // Switches the Claude engine's permission mode (a control request) and the session's.
    void setPermissionMode(const QString &mode);
    void setModel(const QString &model);

    // A prompt handed over while a turn was running; it goes out when the turn ends.
    struct QueuedPrompt {
        QUuid id;
        QString text;   // as handed to submitPrompt, envelopes included
        std::optional<QString> model;
        bool operator==(const QueuedPrompt &) const = default;
    };

    // Sends a prompt (with a model switch first when given) and keeps it in flight, or queues
    // it while the agent works; false when it did not reach the agent.
    bool submitPrompt(const QString &text, const std::optional<QString> &model);
    // The follow-up prompts waiting for the running turn to end, in sending order.
    const std::vector<QueuedPrompt> &queuedPrompts() const { return m_queue; }
    // Takes a queued prompt out and answers its text; none when it is not queued.
    std::optional<QString> removeQueuedPrompt(const QUuid &id);
    // While a turn runs the prompt moves to the front and the turn is interrupted, so it is the
    // next one sent; otherwise it is sent at once.
    void sendQueuedPromptNow(const QUuid &id);
    // The agent is busy with a turn: a prompt sent now waits in the queue.
    bool turnInProgress() const;
    // Drops the prompts the transcript now shows; `entries` is the thread's current read.
    void reconcile(const std::vector<TranscriptFeed::Entry> &entries);
    void retryFailedPrompt(const QString &text);

    // Each answers a pending request of the session and is true when a line reached the agent.
    bool answerApproval(const QString &requestID, bool allow, bool remember, const std::optional<QString> &message,
                        const std::optional<QString> &replacementInput);
    bool approvePlan(const QString &requestID, const std::optional<QString> &markdown);
    bool revisePlan(const QString &requestID, const QString &feedback);
    bool answerQuestion(const QString &requestID, const QHash<QString, QStringList> &answers,
                        const std::optional<QString> &freeform);
    // True while an answered request is being taken out of the session's list.
    bool rebuildingApprovals() const { return m_rebuildingApprovals; }
    // Refuses what waits, clears the approvals and interrupts the turn.
    void stop();

Q_SIGNALS:
    void liveTextChanged();
    void pendingChanged();
    void transcriptChanged();
    void turnEnded();
    void queueChanged();
    // The session's approvals are settled after an answered request left them.
    void approvalsChanged();

private:
    void followReports(ChatTransport *engine);
    explicit ChatSessionLink(SessionController *session);
    void addApproval(const QString &id, const QString &tool, const QString &detail, const QString &inputJSON);
    void removeApproval(const QString &id);
    // `finished`: the turn came to its end (not the engine's exit), so the queue moves on.
    void endTurn(bool finished);
    void sendNextQueued();
    void setTranscriptPath(const QString &path);
    void findCodexTranscript();
    void setLive(const QString &answer, const QString &reasoning);

    QPointer<SessionController> m_session;
    QString m_liveAnswer;
    QString m_liveReasoning;
    bool m_working = false;
    bool m_rebuildingApprovals = false;
    double m_spent = 0;
    std::optional<ChatThread::Reconnecting> m_reconnecting;
    std::vector<ChatSurface::PendingPrompt> m_pending;
    std::vector<QueuedPrompt> m_queue;
    bool m_interrupting = false;
    std::vector<ChatSurface::UserMessage> m_messages;
    std::vector<ChatApprovalRules::Rule> m_rememberedRules;
    std::optional<QString> m_transcriptPath;
    std::optional<QString> m_codexThread;
    std::optional<QString> m_sandboxMode;
    QDateTime m_startedAt;
    QFileSystemWatcher *m_watcher = nullptr;
};

} // namespace kavrit
