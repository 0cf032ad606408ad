#pragma once

#include "app/views/chat/thread/ChatRowList.h"
#include "app/views/chat/thread/ChatRowWidgets.h"
#include "app/services/transcripts/SubagentReader.h"
#include "core/transcripts/ChatTimeline.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kavrit {



class ChatAssistantLive;
class ChatScrollEdgeObserver;
class ChatSelectionChain;
class ChatThinkingRow;
class EmptyStateBlock;
class ChatAssistantProse;

// The conversation of a chat surface, rebuilt from the agent's transcript whenever it
// changes. Reading and parsing run on a worker thread; the rows are kept by item id and only
// those near the visible part exist as widgets, so a rebuild only touches what changed. What
// the user does leaves as signals.
class ChatThreadView : public QWidget, private ChatRowSource {
    Q_OBJECT
public:
    explicit ChatThreadView(QWidget *parent = nullptr);
    ~ChatThreadView() override;

    // The current transcript; an empty path or an unknown provider shows no current entries.
    void setTranscript(const QString &path, const QString &provider);
    // The earlier transcripts the surface continues, oldest first.
    void setArchived(const ChatThread::Archive &archived);
    void setMarks(const std::vector<ChatModelMark> &marks);
    void setNotes(const std::vector<ChatNote> &notes);
    void setActivity(const ChatThread::Activity &activity);
    const ChatThread::Activity &activity() const { return m_activity; }
    void setLiveText(const QString &answer, const QString &reasoning);
    void setPendingPrompts(const QStringList &prompts, const QStringList &failed,
                           ChatDeliveryFailure why = ChatDeliveryFailure::retryable);
    // A session whose chat engine runs never has its answers typed out.
    void setEngineRunning(bool running);
    // Makes the plan and question cards of agents' messages; held, not owned.
    void setMessageCards(ChatMessageCards *cards);
    void setReduceMotion(bool reduce);
    // Assistant entries shown at once: all those present when the transcript was first read,
    // and those typed out to the end.
    const QSet<QString> &revealedIDs() const { return m_revealed; }

    // Rereads the transcript off the GUI thread; `snapshotApplied` follows.
    void reload();
    void loadEarlier();
    // Shows a read at once, arranging it here.
    void applySnapshot(const ChatThread::Snapshot &snapshot);
    // What the worker does with a read before handing it over: arranged against what is shown.
    std::shared_ptr<const ChatThread::Arranged> arrange(ChatThread::Snapshot snapshot) const;
    // Shows a read arranged by `arrange` against what is shown now.
    void applyArranged(std::shared_ptr<const ChatThread::Arranged> arranged);

    const ChatThread::Snapshot &snapshot() const { return m_arranged->snapshot; }
    int entryLimit() const { return m_entryLimit; }
    QString conversationMarkdown() const;
    ChatSelectionChain *selectionChain() const { return m_chain; }

    // The row of a thread item ("entry:<id>", "activity:<id>", "agent:<id>"), made when it is
    // not near the view; null for an unknown item.
    ChatThreadRow *row(const QString &itemID) const { return m_list->row(itemID); }
    ChatRowList *rowList() const { return m_list; }
    QStringList rowOrder() const;
    bool showsEmptyState() const;
    bool followsLatest() const { return m_followsLatest; }
    int unseenUpdates() const { return m_unseen; }
    bool isAtBottom() const { return m_atBottom; }
    QString jumpButtonText() const;
    QString waitingRowText() const;
    bool showsWaitingRow() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    void jumpToLatest();

signals:
    void snapshotApplied();
    void retryRequested(const QString &prompt);
    void retryFailedPromptRequested(const QString &prompt);
    void openFileRequested(const QString &path);
    void reviewFileRequested(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void reconcileRows();
    ChatMessageCards *m_cards = nullptr;
    const TranscriptFeed::ThreadItem &itemAt(int index) const { return m_arranged->items[size_t(m_order[size_t(index)])]; }
    std::optional<QString> retryAt(int index) const;
    ChatThreadRow *makeRow(int index, QWidget *parent) override;
    bool rowFits(const ChatThreadRow *row, int index) const override;
    void bindRow(ChatThreadRow *row, int index, bool measuring) override;
    int refillCost(const ChatThreadRow *row, int index) const override;
    bool revealingAt(int index) const;
    bool awaitsAt(int index) const;
    int estimateHeight(int index, int width) const override;
    void rebuildPending();
    void updateTail();
    void applyEdge(bool atBottom);
    void updateEdge();
    void placeJumpButton();
    void applyFinished(quint64 generation, std::shared_ptr<const ChatThread::Arranged> arranged,
                       const ChatThread::Arranged *basis);
    void rearrange();
    bool liveAt(int index) const;

    ChatSelectionChain *m_chain;
    QString m_path;
    std::optional<TranscriptFeed::Provider> m_provider;
    // Kept for the view's lifetime: unchanged sub-agent transcripts are not read again.
    std::shared_ptr<SubagentReader> m_subagents = std::make_shared<SubagentReader>();
    ChatThread::Archive m_archived;
    std::vector<ChatModelMark> m_marks;
    std::vector<ChatNote> m_notes;
    ChatThread::Activity m_activity;
    QString m_liveAnswer;
    QString m_liveReasoning;
    QStringList m_pending;
    QStringList m_failed;
    ChatDeliveryFailure m_failedWhy = ChatDeliveryFailure::retryable;
    std::shared_ptr<const ChatThread::Arranged> m_arranged;
    int m_entryLimit = ChatThread::initialEntryLimit;
    std::optional<QString> m_anchorAfterLoad;
    quint64 m_generation = 0;
    bool m_followsLatest = true;
    bool m_atBottom = true;
    int m_unseen = 0;
    int m_waitingPhrase = 0;
    bool m_hasLiveActivity = false;
    bool m_engineRunning = false;
    bool m_reduceMotion = false;
    bool m_seedRevealed = true;
    QSet<QString> m_revealed;

    std::vector<int> m_order;   // positions in m_arranged->items, as displayed
    ChatRowList *m_list = nullptr;
    QScrollArea *m_scroll;
    EmptyStateBlock *m_emptyState;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QToolButton *m_loadEarlier;
    QWidget *m_pendingBox;
    ChatThinkingRow *m_liveThinking;
    ChatAssistantProse *m_liveProse;
    QWidget *m_waitingRow;
    QLabel *m_waitingText;
    QWidget *m_bottom;
    QToolButton *m_jump;
    ChatScrollEdgeObserver *m_edge;
    QTimer *m_phraseTimer;
};

} // namespace kavrit
