#pragma once

#include "app/views/chat/thread/ChatRowWidgets.h"
#include "core/tools/AgentTools.h"
#include "core/chat/AgentSpec.h"
#include "core/chat/ChatComposer.h"
#include "core/chat/ChatLocalCommand.h"
#include "core/chat/ChatMode.h"
#include "core/chatthread/ChatThreadModel.h"
#include "core/chatsurface/ChatSurfaceRules.h"
#include "core/shell/SessionModels.h"
#include "core/transcripts/TranscriptFeed.h"
#include "core/workspace/SurfaceMeta.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

class AgentConfigService;
class AppStore;
class AttachmentsRow;
class ChatApprovalsView;
class ChatModelPickerChip;
class ChatPlanCard;
class ChatQuestionCard;
class ChatSurfaceComposer;
class ChatSurfaceSelection;
class ChatSurfaceStateStore;
class ChatThreadView;
class ChatComposerBar;
class ContextStrip;
class CostService;
class CustomAgentStore;
class EmptyStateBlock;
class InlineErrorStrip;
class PlanActions;
class QuotaService;
class SessionChips;
class SessionController;

// What a chat surface reads and asks of the rest of the program.
struct ChatSurfaceServices {
    AppStore *store = nullptr;
    ChatSurfaceStateStore *states = nullptr;   // the per-surface selections and drafts
    AgentConfigService *config = nullptr;
    CustomAgentStore *agents = nullptr;   // none: no preset agents
    QuotaService *quota = nullptr;        // none: no quota warnings
    PlanActions *plans = nullptr;         // what the plan cards do; none: they do nothing
    CostService *cost = nullptr;          // none: the cost the agent reports
};

// The root of a chat surface: the conversation with its cards and approvals, the chips and
// the composer below, or the page that asks for an agent. It starts the surface's agent
// session when the user begins to type or sends, keeps the session's id in the surface's
// payload, and carries out what the composer asks: sending, chat modes, switching model or
// agent (with a hand-off of the conversation), stopping and the local commands of Codex.
class ChatSurfaceView : public QWidget, private ChatMessageCards {
    Q_OBJECT
public:
    ChatSurfaceView(const ChatSurfaceServices &services, const Project &project, const QUuid &surfaceID,
                    QWidget *parent = nullptr);
    ~ChatSurfaceView() override;

    const QUuid &surfaceID() const { return m_surfaceID; }
    const Project &project() const { return m_project; }
    // Which agent CLIs are installed and signed in.
    void setToolStates(const AgentToolStates &states);
    // The composer bar, placed once at the bottom: it takes the model chip, the session chips
    // and the context strip, shares the surface's draft and attachments, and its send, stop,
    // mode, permission and effort choices come here.
    void setComposer(ChatComposerBar *bar);
    ChatComposerBar *composerBar() const { return m_bar; }

    // ---- derived values, read afresh
    std::optional<SurfaceMeta> surfaceMeta() const;
    SessionController *session() const;
    std::vector<SessionKind> readyKinds() const;
    SessionKind activeKind() const;
    std::optional<AgentSpec> activeSpec() const;
    std::optional<QString> activeModel() const;
    std::vector<ChatModelGroup> modelGroups() const;
    ComposerWarning composerWarning() const;
    bool working() const;

    // ---- what the composer asks
    void selectMode(ChatMode mode);
    void selectModel(const ChatModelChoice &choice);
    // Why the message was not sent, when the chat cannot send it (its kind runs in no chat,
    // its folder is gone): nothing else happened then.
    std::optional<QString> send(const QString &prompt);
    // A prompt from the composer bar: `outgoing` may carry the attachments envelope (and, when
    // `wrapped`, the hand-off and briefing of a prompt taken back from the queue); the tab
    // title comes from `typed`.
    std::optional<QString> send(const QString &outgoing, const QString &typed, bool wrapped);
    void stop();
    void draftBegan();
    SessionController *startSession();
    bool runLocalCommand(const ChatLocalCommand &command);
    QString statusReport() const;
    void checkTools();
    // The picker's Connect: the agent's sign-in flow, or the settings where it is installed.
    void connectAgent(SessionKind kind);

    ChatSurfaceSelection *selection() const { return m_selection.get(); }
    ChatSurfaceComposer *composer() const { return m_composerState.get(); }
    double spent() const { return m_spent; }
    void setSpent(double spent) { m_spent = spent; }
    bool titled() const { return m_titled; }
    bool cleared() const { return m_cleared; }
    const std::vector<TranscriptFeed::Entry> &pendingHandoffEntries() const { return m_handoff; }

    // ---- parts
    bool showsNoAgentPage() const;
    bool showsEmptyState() const;
    ChatThreadView *threadView() const { return m_thread; }
    ChatApprovalsView *approvalsView() const { return m_approvals; }
    // The failed start or turn with its retry; hidden while the session has not failed.
    QWidget *failureBox() const { return m_failureBox; }
    InlineErrorStrip *failureStrip() const { return m_failureStrip; }
    QToolButton *failureRetry() const { return m_failureRetry; }
    // A chat whose folder is gone: the words a terminal would show, and closing the chat.
    QLabel *goneText() const { return m_goneText; }
    QToolButton *goneClose() const { return m_goneClose; }
    ChatPlanCard *planCard(const QString &requestID) const;
    ChatQuestionCard *questionCard(const QString &requestID) const;
    ChatModelPickerChip *modelChip() const { return m_modelChip; }
    SessionChips *sessionChips() const { return m_sessionChips; }
    ContextStrip *contextStrip() const { return m_contextStrip; }
    // The surface's own row of attached files; none once a composer bar shows them.
    AttachmentsRow *attachmentsRow() const { return m_attachments; }

    // Re-reads everything shown from the store, the session and the selection.
    void refresh();

Q_SIGNALS:
    // The active kind, preset, model, mode, warning or session changed: the composer re-reads them.
    void composerStateChanged();

private:
    // The cards of plans and questions written into the agent's messages.
    QWidget *makePlanCard(const QString &entryID, const ChatPlan &plan, bool actionable, QWidget *parent) override;
    QWidget *makeQuestionCard(const QString &entryID, const std::vector<ChatQuestion> &questions, bool actionable,
                          QWidget *parent) override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindSession(SessionController *session);
    void refreshFailure();
    void refreshSpent();
    void refreshThreadSources();
    void refreshApprovals();
    void addNote(const QString &text);
    void refreshComposerBar();
    void fitRequests();
    void listProjectFiles(const QString &folder);
    std::vector<TranscriptFeed::Entry> handoffEntries(SessionController *session) const;
    QString sessionLabel(SessionController *session) const;

    ChatSurfaceServices m_services;
    Project m_project;
    QUuid m_surfaceID;
    // Shared with the surface's other views and the state store: this view may go after the
    // surface's state was dropped.
    std::shared_ptr<ChatSurfaceSelection> m_selection;
    std::shared_ptr<ChatSurfaceComposer> m_composerState;
    AgentToolStates m_tools;

    std::vector<TranscriptFeed::Entry> m_handoff;
    double m_spent = 0;
    std::optional<double> m_transcriptSpent; // priced from the transcript, over what the agent says
    bool m_titled = false;
    bool m_cleared = false;
    bool m_dropTargeted = false;

    QPointer<SessionController> m_boundSession;
    std::optional<QString> m_shownTranscript;
    std::optional<QString> m_lastPrompt;      // the last prompt sent from here, for a retry
    std::optional<QString> m_failurePrompt;

    QStackedLayout *m_pages;
    QWidget *m_noAgentPage;
    QWidget *m_chatPage;
    QWidget *m_emptyState;
    ChatThreadView *m_thread;
    QScrollArea *m_requests;
    QWidget *m_cardsBox;
    QVBoxLayout *m_cardsLayout;
    QHash<QString, QWidget *> m_cards;
    ChatApprovalsView *m_approvals;
    QWidget *m_failureBox;
    InlineErrorStrip *m_failureStrip;
    QToolButton *m_failureRetry;
    QLabel *m_goneText;
    QToolButton *m_goneClose;
    QWidget *m_chipRow;
    ChatModelPickerChip *m_modelChip;
    SessionChips *m_sessionChips;
    ContextStrip *m_contextStrip;
    AttachmentsRow *m_attachments;
    QVBoxLayout *m_composerSlot;
    ChatComposerBar *m_bar = nullptr;
    // The history's transcripts as last read, kept while a file stays the same: the surface
    // refreshes at every change of the store.
    struct ArchivedRead {
        qint64 size = -1;
        QDateTime modified;
        ChatThread::Snapshot read;
    };
    QHash<QString, ArchivedRead> m_archivedReads;
};

} // namespace kavrit
