#pragma once

#include "app/chatthread/ChatRowWidgets.h"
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
class ChatSelectionChain;
class ChatThinkingRow;
class ChatRowProse;

// The conversation of a chat surface, rebuilt from the agent's transcript whenever it
// changes. Reading and parsing run on a worker thread; the rows are kept by item id, so a
// rebuild only touches what changed. What the user does leaves as signals.
class ChatThreadView : public QWidget {
    Q_OBJECT
public:
    explicit ChatThreadView(QWidget *parent = nullptr);
    ~ChatThreadView() override;

    // The current transcript; an empty path or an unknown provider shows no current entries.
    void setTranscript(const QString &path, const QString &provider);
    // Entries of earlier transcripts the surface continues, oldest first.
    void setArchived(const std::vector<TranscriptFeed::Entry> &archived);
    void setMarks(const std::vector<ChatModelMark> &marks);
    void setNotes(const std::vector<ChatNote> &notes);
    void setActivity(const ChatThread::Activity &activity);
    void setLiveText(const QString &answer, const QString &reasoning);
    void setPendingPrompts(const QStringList &prompts, const QStringList &failed);

    // Rereads the transcript off the GUI thread; `snapshotApplied` follows.
    void reload();
    void loadEarlier();
    // Shows a read at once (the worker's result arrives here).
    void applySnapshot(const ChatThread::Snapshot &snapshot);

    const ChatThread::Snapshot &snapshot() const { return m_snapshot; }
    int entryLimit() const { return m_entryLimit; }
    QString conversationMarkdown() const;
    ChatSelectionChain *selectionChain() const { return m_chain; }

    // The row of a thread item ("entry:<id>", "activity:<id>", "agent:<id>"), or null.
    ChatThreadRow *row(const QString &itemID) const { return m_rows.value(itemID); }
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
    // Trimmed user texts of the current transcript, after every successful read.
    void deliveredPrompts(const QSet<QString> &texts);
    void retryRequested(const QString &prompt);
    void retryFailedPromptRequested(const QString &prompt);
    void openFileRequested(const QString &path);
    void atBottomChanged(bool atBottom);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void reconcileRows(const std::vector<TranscriptFeed::ThreadItem> &items, const QString &lastID);
    void rebuildPending();
    void updateTail();
    void updateEdge();
    void placeJumpButton();
    void applyFinished(quint64 generation, const ChatThread::Snapshot &snapshot, bool read);

    ChatSelectionChain *m_chain;
    QString m_path;
    std::optional<TranscriptFeed::Provider> m_provider;
    std::vector<TranscriptFeed::Entry> m_archived;
    std::vector<ChatModelMark> m_marks;
    std::vector<ChatNote> m_notes;
    ChatThread::Activity m_activity;
    QString m_liveAnswer;
    QString m_liveReasoning;
    QStringList m_pending;
    QStringList m_failed;
    ChatThread::Snapshot m_snapshot;
    std::vector<TranscriptFeed::Entry> m_timeline;
    int m_entryLimit = ChatThread::initialEntryLimit;
    std::optional<QString> m_anchorAfterLoad;
    quint64 m_generation = 0;
    bool m_followsLatest = true;
    bool m_atBottom = true;
    int m_unseen = 0;
    int m_waitingPhrase = 0;
    bool m_hasLiveActivity = false;

    QHash<QString, ChatThreadRow *> m_rows;
    std::vector<ChatThreadRow *> m_order;
    QScrollArea *m_scroll;
    QWidget *m_emptyState;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QToolButton *m_loadEarlier;
    QWidget *m_pendingBox;
    ChatThinkingRow *m_liveThinking;
    ChatRowProse *m_liveProse;
    QWidget *m_waitingRow;
    QLabel *m_waitingText;
    QWidget *m_bottom;
    QToolButton *m_jump;
    QTimer *m_phraseTimer;
};

} // namespace kavrit
