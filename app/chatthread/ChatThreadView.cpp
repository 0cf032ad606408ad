/*
 * Shows a conversation as a scrolling column of rows, with pending prompts, live text and a
 * waiting line below them. Setters store their input and then either rebuild the whole column or,
 * for live text, refresh just the tail; transcript reads run on a pool thread and come back
 * through applyFinished, which drops results that a newer read has overtaken. Rows are matched by
 * item id between rebuilds, so existing widgets stay in place. Scroll position drives a second
 * path: updateEdge decides whether the view follows the latest content, and that state controls
 * the unseen count and the jump button.
 */
#include "app/chatthread/ChatThreadView.h"

#include "app/chatthread/ChatThreadRows.h"
#include "app/chatview/ChatProseView.h"
#include "app/chatview/ChatSelectionChain.h"
#include "core/chat/ChatPromptEnvelope.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/TranscriptTail.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {

using TranscriptFeed::ThreadItem;

namespace {

// Distance in pixels from the end that still counts as the bottom: with a maximum of 1000, a value
// of 952 is at the bottom and 951 is not.
constexpr int bottomSlack = 48;

QString waitingPhrase(int index)
{
    static const char *const phrases[8] = {
        "Working on your feature at 1000\u00D7 brain speed\u2026",
        "Thinking fast, typing faster\u2026",
        "Reading the codebase like a thriller\u2026",
        "Wiring up the good parts\u2026",
        "Doing the boring parts so you don't have to\u2026",
        "Running at the speed of a very confident agent\u2026",
        "Chasing the last missing bracket\u2026",
        "Almost there, and it looks good\u2026",
    };
    // The double modulo keeps negative indexes in range: -1 becomes 7, and 8 becomes 0.
    return QString::fromUtf8(phrases[((index % 8) + 8) % 8]);
}

QString waitingDisplay(const ChatThread::WaitingText &text)
{
    if (text.key == QLatin1String("shell.chat.queued"))
        return QStringLiteral("Follow-up queued");
    if (text.key == QLatin1String("shell.chat.starting"))
        return QStringLiteral("Preparing the request");
    if (text.key == QLatin1String("shell.chat.workingOn"))
        return QStringLiteral("Running: %1").arg(text.argument);
    // Other keys end in a phrase number that starts at 1, so a key ending in ".3" selects index 2.
    // A last part that is not a number converts to 0 and then wraps from -1 to the last phrase.
    return waitingPhrase(text.key.section(QLatin1Char('.'), -1).toInt() - 1);
}

// reconcileRows uses the result without a null check, so a new item kind needs a case here and a
// matching one in rowFits.
ChatThreadRow *makeRow(const ThreadItem &item, ChatSelectionChain *chain, QWidget *parent)
{
    switch (item.kind) {
    case ThreadItem::Kind::entry: return new ChatEntryRow(chain, parent);
    case ThreadItem::Kind::activity: return new ChatActivityGroup(parent);
    case ThreadItem::Kind::agent: return new ChatAgentBlock(parent);
    }
    return nullptr;
}

// Tells whether an existing widget has the class that makeRow would create for this kind;
// qobject_cast yields null, and so false, for another class.
bool rowFits(const ChatThreadRow *row, ThreadItem::Kind kind)
{
    switch (kind) {
    case ThreadItem::Kind::entry: return qobject_cast<const ChatEntryRow *>(row);
    case ThreadItem::Kind::activity: return qobject_cast<const ChatActivityGroup *>(row);
    case ThreadItem::Kind::agent: return qobject_cast<const ChatAgentBlock *>(row);
    }
    return false;
}

} // namespace

ChatThreadView::ChatThreadView(QWidget *parent)
    : QWidget(parent)
    , m_chain(new ChatSelectionChain(this))
    , m_waitingPhrase(int(QRandomGenerator::global()->bounded(8)))
    , m_scroll(new QScrollArea(this))
    , m_emptyState(new QWidget(this))
    , m_column(new QWidget)
    , m_columnLayout(new QVBoxLayout(m_column))
    , m_loadEarlier(new QToolButton(m_column))
    , m_pendingBox(new QWidget(m_column))
    , m_liveThinking(new ChatThinkingRow(m_column))
    , m_liveProse(new ChatRowProse(true, m_column))
    , m_waitingRow(new QWidget(m_column))
    , m_waitingText(new QLabel(m_waitingRow))
    , m_bottom(new QWidget(m_column))
    , m_jump(new QToolButton(this))
    , m_phraseTimer(new QTimer(this))
{
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor::fromRgbF(0.075f, 0.078f, 0.09f));
    ground.setColor(QPalette::WindowText, ChatRowColors::primary());
    setPalette(ground);
    // The text is produced when the chain asks for it, so it reflects the timeline of the latest
    // rebuild.
    m_chain->setConversation([this] { return conversationMarkdown(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    // Scroll area and empty state share the outer layout; rebuild() shows exactly one of them.
    outer->addWidget(m_emptyState);

    auto *emptyColumn = new QVBoxLayout(m_emptyState);
    emptyColumn->addStretch(1);
    auto *emptyTitle = new QLabel(QStringLiteral("Start a conversation"), m_emptyState);
    emptyTitle->setStyleSheet(QStringLiteral("color: %1; font-size: 17pt; font-weight: 600;").arg(ChatRowColors::primary().name()));
    auto *emptyBody = new QLabel(QStringLiteral("Ask anything. The agent answers here, no terminal needed."), m_emptyState);
    emptyBody->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt;").arg(ChatRowColors::secondary().name()));
    emptyBody->setWordWrap(true);
    emptyBody->setMaximumWidth(380);
    emptyBody->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(emptyBody, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);

    // The column is at most 680 wide and centred in the scroll area.
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 16, 24, 16);
    centre->addStretch(0);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);
    m_column->setMaximumWidth(680);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(24);
    m_scroll->setWidget(page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    page->setStyleSheet(QString());

    m_loadEarlier->setText(QStringLiteral("Load earlier messages"));
    m_loadEarlier->setAutoRaise(true);
    m_loadEarlier->setFixedHeight(28);
    m_loadEarlier->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_loadEarlier->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; font-weight: 600;").arg(ChatRowColors::accent().name()));
    ChatPressFeedback::attach(m_loadEarlier);
    connect(m_loadEarlier, &QToolButton::clicked, this, &ChatThreadView::loadEarlier);
    // This button must stay at index 0 of the column: reconcileRows inserts row i at index i + 1,
    // which puts the rows between it and the pending box.
    m_columnLayout->addWidget(m_loadEarlier);

    auto *pending = new QVBoxLayout(m_pendingBox);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(24);
    m_columnLayout->addWidget(m_pendingBox);
    m_columnLayout->addWidget(m_liveThinking);
    m_columnLayout->addWidget(m_liveProse);

    auto *waiting = new QHBoxLayout(m_waitingRow);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(8);
    auto *orb = new QLabel(QStringLiteral("\u25CC"), m_waitingRow);
    orb->setStyleSheet(QStringLiteral("color: %1; font-size: 16pt;").arg(ChatRowColors::accent().name()));
    m_waitingText->setStyleSheet(QStringLiteral("color: %1; font-size: 14pt;").arg(ChatRowColors::secondary().name()));
    waiting->addWidget(orb);
    waiting->addWidget(m_waitingText, 1);
    m_columnLayout->addWidget(m_waitingRow);
    m_bottom->setFixedHeight(1);
    m_columnLayout->addWidget(m_bottom);
    m_columnLayout->addStretch(1);

    m_jump->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border-radius: 12px; padding: 4px 12px; font-size: 11pt; font-weight: 600; }")
                              .arg(ChatRowColors::primary().name(), QColor::fromRgbF(0.16f, 0.17f, 0.19f).name()));
    m_jump->setToolTip(QStringLiteral("Jump to the latest message (Ctrl+Shift+Down)"));
    ChatPressFeedback::attach(m_jump);
    connect(m_jump, &QToolButton::clicked, this, &ChatThreadView::jumpToLatest);
    auto *jumpKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down), this);
    // Limits the key to focus inside this view, so several chat views in one window don't compete
    // for it.
    jumpKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(jumpKey, &QShortcut::activated, this, &ChatThreadView::jumpToLatest);

    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ChatThreadView::updateEdge);
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        // Content that grows under a reader who follows the thread carries the view along;
        // a reader who scrolled away keeps their place.
        if (m_followsLatest)
            bar->setValue(max);
        // This has to come after the move above. If a follower sits at 1000 of 1000 and the
        // maximum grows to 1200, measuring first would find a distance of 200, more than the
        // slack, and end the following.
        updateEdge();
    });

    m_phraseTimer->setInterval(8000);
    // Each tick moves to the next phrase, from 7 back to 0, and refreshes the tail. updateTail()
    // starts and stops the timer along with the waiting row.
    connect(m_phraseTimer, &QTimer::timeout, this, [this] {
        m_waitingPhrase = (m_waitingPhrase + 1) % 8;
        updateTail();
    });
    rebuild();
}

ChatThreadView::~ChatThreadView() = default;

void ChatThreadView::setTranscript(const QString &path, const QString &provider)
{
    m_path = path;
    m_provider = ChatThread::providerNamed(provider);
    reload();
}

void ChatThreadView::setArchived(const std::vector<TranscriptFeed::Entry> &archived)
{
    m_archived = archived;
    rebuild();
}

void ChatThreadView::setMarks(const std::vector<ChatModelMark> &marks)
{
    m_marks = marks;
    rebuild();
}

void ChatThreadView::setNotes(const std::vector<ChatNote> &notes)
{
    m_notes = notes;
    rebuild();
}

// The activity affects display order, live flags, retry prompts and the queued labels, so a tail
// refresh would not be enough.
void ChatThreadView::setActivity(const ChatThread::Activity &activity)
{
    m_activity = activity;
    rebuild();
}

// Streaming text touches only the widgets below the rows, which spares a timeline merge on each
// update.
void ChatThreadView::setLiveText(const QString &answer, const QString &reasoning)
{
    m_liveAnswer = answer;
    m_liveReasoning = reasoning;
    updateTail();
}

void ChatThreadView::setPendingPrompts(const QStringList &prompts, const QStringList &failed)
{
    // Only net growth counts as unseen: going from one prompt to three while scrolled away adds 2,
    // and a shrinking list adds nothing.
    const qsizetype grew = prompts.size() - m_pending.size();
    m_pending = prompts;
    m_failed = failed;
    if (!m_followsLatest && grew > 0)
        m_unseen += int(grew);
    rebuild();
}

void ChatThreadView::reload()
{
    // Raising the number first makes results of reads still under way stale, even when the branch
    // below finishes at once without a worker.
    const quint64 generation = ++m_generation;
    if (m_path.isEmpty()) {
        applyFinished(generation, {}, true);
        return;
    }
    if (!m_provider)
        return;   // no reader for this kind of session: keep what is shown
    // The worker gets copies of everything it needs, because the view's members belong to the GUI
    // thread and may change or vanish during the read.
    const QString path = m_path;
    const TranscriptFeed::Provider provider = *m_provider;
    const int limit = m_entryLimit;
    QPointer<ChatThreadView> self(this);
    QThreadPool::globalInstance()->start([self, generation, path, provider, limit] {
        const QStringList lines = TranscriptTail::readTailLines(path, ChatThread::tailBytes(limit));
        // No lines at all counts as a failed read, which leaves the snapshot on screen as it is
        // rather than clearing it.
        const bool read = !lines.isEmpty();
        ChatThread::Snapshot snapshot = read ? ChatThread::read(lines, provider, limit) : ChatThread::Snapshot{};
        // The view may be gone by now; only the GUI thread looks at the pointer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, generation, snapshot = std::move(snapshot), read] {
                if (self)
                    self->applyFinished(generation, snapshot, read);
            },
            Qt::QueuedConnection);
    });
}

void ChatThreadView::applyFinished(quint64 generation, const ChatThread::Snapshot &snapshot, bool read)
{
    if (generation != m_generation)
        return;   // a newer read is on its way
    if (read)
        applySnapshot(snapshot);
    else
        emit snapshotApplied();
}

// Raises the entry limit and reads again. The id of the current first item is kept so that
// applySnapshot can scroll back to it once older rows have been added above.
void ChatThreadView::loadEarlier()
{
    const auto items = TranscriptFeed::threadItems(m_timeline);
    m_anchorAfterLoad = items.empty() ? std::nullopt : std::optional<QString>(items.front().id());
    m_entryLimit += ChatThread::loadEarlierStep;
    reload();
}

void ChatThreadView::applySnapshot(const ChatThread::Snapshot &snapshot)
{
    // Entry counts before and after the swap stand in for news: growing from 40 to 43 while
    // scrolled away adds 3 unseen updates. With an anchor set, the growth comes from loading older
    // entries and is not counted.
    const size_t before = m_snapshot.entries.size();
    m_snapshot = snapshot;
    const size_t after = m_snapshot.entries.size();
    if (!m_anchorAfterLoad && !m_followsLatest && after > before)
        m_unseen += int(after - before);
    rebuild();
    if (m_anchorAfterLoad && after != before) {
        if (ChatThreadRow *anchor = m_rows.value(*m_anchorAfterLoad)) {
            // New rows have no final geometry until the layout runs, so without this the anchor's
            // position would be out of date.
            m_column->parentWidget()->layout()->activate();
            // Puts the top of the anchor row at the top of the viewport: a row at y 640 in the
            // page gives a scroll value of 640, as far as the range allows.
            m_scroll->verticalScrollBar()->setValue(anchor->mapTo(m_scroll->widget(), QPoint(0, 0)).y());
        }
        m_anchorAfterLoad.reset();
    }
    // Both signals come after the rebuild, so their receivers can already query the new rows and
    // snapshot.
    emit deliveredPrompts(ChatThread::deliveredTexts(m_snapshot.entries));
    emit snapshotApplied();
}

bool ChatThreadView::showsEmptyState() const
{
    // Pending prompts or a busy agent are enough to show the column. Marks and notes alone are
    // not.
    return m_snapshot.entries.empty() && m_archived.empty() && m_pending.isEmpty() && !m_activity.isBusy();
}

QString ChatThreadView::conversationMarkdown() const
{
    return ChatTranscriptExport::markdown(m_timeline, QStringLiteral("You"), QStringLiteral("Agent"));
}

QStringList ChatThreadView::rowOrder() const
{
    QStringList ids;
    // reconcileRows stores the item id as each row's object name, which is what makes it readable
    // here.
    for (ChatThreadRow *row : m_order)
        ids << row->objectName();
    return ids;
}

// Derives everything visible from the stored inputs. The order matters: the timeline feeds the
// items, m_hasLiveActivity must be current before updateTail() decides on the waiting row, and the
// rows must exist before the tail is refreshed.
void ChatThreadView::rebuild()
{
    m_timeline = ChatTimeline::merge(m_archived, m_snapshot.entries, m_marks, m_notes, [](const ChatModelMark &mark) {
        return mark.from ? QStringLiteral("Model: %1 \u2192 %2").arg(*mark.from, mark.to) : QStringLiteral("Model: %1").arg(mark.to);
    });
    const bool empty = showsEmptyState();
    m_emptyState->setVisible(empty);
    m_scroll->setVisible(!empty);
    const std::vector<ThreadItem> items = TranscriptFeed::threadItems(m_timeline);
    // Taken from the timeline order, before displayOrder may arrange the items differently;
    // reconcileRows passes it on to decide which item is live.
    const QString lastID = items.empty() ? QString() : items.back().id();
    const std::vector<ThreadItem> displayed = ChatThread::displayOrder(items, m_snapshot, m_activity);
    m_hasLiveActivity = ChatThread::hasLiveActivity(displayed, m_snapshot, m_activity);
    // A snapshot that fills the limit may have been cut off, so more could exist. With a limit of
    // 100, 100 entries show the button and 99 hide it.
    m_loadEarlier->setVisible(int(m_snapshot.entries.size()) >= m_entryLimit);
    reconcileRows(displayed, lastID);
    rebuildPending();
    updateTail();
}

// Brings the row widgets in line with the items: reuse by id, create what is new, delete what is
// gone, then move as few widgets as possible. Reused widgets keep their own state across rebuilds.
void ChatThreadView::reconcileRows(const std::vector<ThreadItem> &items, const QString &lastID)
{
    QHash<QString, ChatThreadRow *> previous;
    previous.swap(m_rows);
    std::vector<ChatThreadRow *> order;
    order.reserve(items.size());
    QSet<ChatThreadRow *> dead;
    for (const ThreadItem &item : items) {
        const QString id = item.id();
        // Taking the row out of the old map means that whatever remains there after the loop
        // belongs to no item and can be deleted.
        ChatThreadRow *row = previous.take(id);
        // The same id with another kind needs a different widget class, so the old row is dropped
        // and a new one made.
        if (row && !rowFits(row, item.kind)) {
            dead.insert(row);
            row = nullptr;
        }
        if (!row) {
            row = makeRow(item, m_chain, m_column);
            row->setObjectName(id);
            connect(row, &ChatThreadRow::retryRequested, this, &ChatThreadView::retryRequested);
            connect(row, &ChatThreadRow::openFileRequested, this, &ChatThreadView::openFileRequested);
        }
        ChatRowInput input{item, &m_snapshot, ChatThread::isLive(item, lastID, m_snapshot, m_activity), std::nullopt};
        // Only entry items can offer a retry; the other kinds keep the empty value set above.
        if (item.kind == ThreadItem::Kind::entry)
            input.retryPrompt = ChatThread::retryPrompt(item.entries.front(), m_snapshot, m_activity.state);
        row->show(input);
        m_rows.insert(id, row);
        order.push_back(row);
    }
    for (ChatThreadRow *gone : std::as_const(previous))
        dead.insert(gone);
    // Dead rows leave m_order before they are deleted, because the loop below compares and
    // searches its pointers and counts its positions.
    std::erase_if(m_order, [&dead](ChatThreadRow *row) { return dead.contains(row); });
    qDeleteAll(dead);
    // Rows sit after the "load earlier" button; move only those out of place.
    for (size_t i = 0; i < order.size(); ++i) {
        // m_order mirrors the layout while rows move. From C, D to A, B, C, D, the first two steps
        // insert A and B, after which C and D already match and are left alone.
        if (i < m_order.size() && m_order[i] == order[i])
            continue;
        m_columnLayout->removeWidget(order[i]);
        m_columnLayout->insertWidget(int(i) + 1, order[i]);
        // Positions before i are settled, so the search starts at i. Erasing the old place before
        // inserting keeps the row from appearing twice.
        const auto it = std::find(m_order.begin() + qsizetype(i), m_order.end(), order[i]);
        if (it != m_order.end())
            m_order.erase(it);
        m_order.insert(m_order.begin() + qsizetype(i), order[i]);
    }
    m_order = std::move(order);
}

// Rebuilds the bubbles of prompts that the transcript does not contain yet. The inputs last drawn
// are kept as properties on the box, so a rebuild caused by something else leaves the widgets
// untouched.
void ChatThreadView::rebuildPending()
{
    auto *column = static_cast<QVBoxLayout *>(m_pendingBox->layout());
    const QStringList shown = m_pendingBox->property("prompts").toStringList();
    const QStringList failed = m_pendingBox->property("failed").toStringList();
    const bool working = m_activity.state == ChatThread::RunState::working;
    if (shown == m_pending && failed == m_failed && m_pendingBox->property("working").toBool() == working)
        return;
    m_pendingBox->setProperty("prompts", m_pending);
    m_pendingBox->setProperty("failed", m_failed);
    m_pendingBox->setProperty("working", working);
    // takeAt hands over ownership of the layout item but not of its widget, so both have to be
    // deleted.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const QString &text = m_pending[i];
        QString message = text;
        // Unpacking goes from the outside in: a handoff yields the current request, and that
        // request may itself be an envelope with a message and attachments. Text that is neither
        // is shown as it stands.
        if (const auto handoff = ConversationHandoff::unpack(text))
            message = handoff->currentRequest;
        std::vector<TranscriptFeed::Attachment> attachments;
        if (const auto envelope = ChatPromptEnvelope::unpack(message)) {
            attachments = envelope->attachments;
            message = envelope->message;
        }
        auto *box = new QWidget(m_pendingBox);
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto *bubble = new UserBubble(box);
        bubble->show(message, attachments, m_chain);
        stack->addWidget(bubble);
        // The comparison uses the raw prompt, since m_failed holds prompts in packed form and not
        // the message shown in the bubble.
        if (m_failed.contains(text)) {
            auto *failure = new QWidget(box);
            auto *line = new QHBoxLayout(failure);
            line->setContentsMargins(12, 0, 12, 0);
            auto *note = new QLabel(QStringLiteral("\u26A0 Not delivered"), failure);
            note->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt;").arg(ChatRowColors::red().name()));
            auto *retry = new QToolButton(failure);
            retry->setText(QStringLiteral("Retry"));
            retry->setAutoRaise(true);
            retry->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; font-weight: 600;").arg(ChatRowColors::accent().name()));
            ChatPressFeedback::attach(retry);
            // The lambda holds its own copy of the raw prompt, so it stays valid when m_pending is
            // replaced, and a retry sends the handoff and attachments along.
            connect(retry, &QToolButton::clicked, this, [this, text] { emit retryFailedPromptRequested(text); });
            line->addStretch(1);
            line->addWidget(note);
            line->addWidget(retry);
            stack->addWidget(failure);
        } else if (i >= 1 && working) {
            // While the agent works, prompts from index 1 on wait behind the first one. A failed
            // prompt shows its failure line instead of this label.
            auto *queued = new QLabel(QStringLiteral("Follow-up queued"), box);
            queued->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt;").arg(ChatRowColors::secondary().name()));
            queued->setContentsMargins(12, 0, 12, 0);
            queued->setAlignment(Qt::AlignRight);
            stack->addWidget(queued);
        }
        column->addWidget(box);
    }
    m_pendingBox->setVisible(!m_pending.isEmpty());
}

bool ChatThreadView::showsWaitingRow() const
{
    const bool showsLive = !m_liveAnswer.isEmpty() && m_liveAnswer != [this] {
        for (auto it = m_snapshot.entries.rbegin(); it != m_snapshot.entries.rend(); ++it)
            if (it->role == TranscriptFeed::Role::assistant)
                return it->text;
        return QString();
    }();
    // The waiting row fills in only while the agent is busy and neither live text nor a live
    // activity row shows progress. The activity flag dates from the last rebuild.
    return m_activity.isBusy() && !showsLive && !m_hasLiveActivity;
}

QString ChatThreadView::waitingRowText() const
{
    return waitingDisplay(ChatThread::waitingText(m_snapshot, m_activity, m_waitingPhrase));
}

// Refreshes what sits below the rows from the live text, the snapshot and the activity. It creates
// no widgets, so it is cheap enough for each piece of streamed text and each phrase tick.
void ChatThreadView::updateTail()
{
    // Reasoning is shown only until the answer begins.
    m_liveThinking->setVisible(!m_liveReasoning.isEmpty() && m_liveAnswer.isEmpty());
    m_liveThinking->setText(m_liveReasoning);
    QString settled;
    // Searches from the end for the latest assistant entry, which is the settled version of the
    // answer.
    for (auto it = m_snapshot.entries.rbegin(); it != m_snapshot.entries.rend(); ++it)
        if (it->role == TranscriptFeed::Role::assistant) {
            settled = it->text;
            break;
        }
    // Once the transcript holds the same answer, the live copy hides so the text does not appear
    // twice. Trimming lets "Done" and "Done" with a trailing newline count as equal.
    const bool showsLive = !m_liveAnswer.isEmpty() && m_liveAnswer.trimmed() != settled.trimmed();
    m_liveProse->setVisible(showsLive);
    if (showsLive)
        m_liveProse->setText(m_liveAnswer, m_chain);
    const bool waiting = showsWaitingRow();
    m_waitingRow->setVisible(waiting);
    if (waiting) {
        m_waitingText->setText(waitingRowText());
        // Starting a running QTimer begins its interval again, so without this check frequent
        // updates would keep putting off the next phrase.
        if (!m_phraseTimer->isActive())
            m_phraseTimer->start();
    } else {
        m_phraseTimer->stop();
    }
    m_jump->setText(jumpButtonText());
}

void ChatThreadView::updateEdge()
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // A maximum of 0 or 1 means there is practically nothing to scroll, which counts as the
    // bottom.
    const bool atBottom = bar->maximum() - bar->value() <= bottomSlack || bar->maximum() <= 1;
    // Following changes here only when the edge is crossed, so small movements within the slack
    // neither signal nor reset anything.
    if (atBottom != m_atBottom) {
        m_atBottom = atBottom;
        m_followsLatest = atBottom;
        if (atBottom)
            m_unseen = 0;
        emit atBottomChanged(atBottom);
    }
    m_jump->setText(jumpButtonText());
    m_jump->setVisible(!m_followsLatest && m_scroll->isVisible());
    placeJumpButton();
}

QString ChatThreadView::jumpButtonText() const
{
    if (m_unseen == 1)
        return QStringLiteral("1 new update");
    if (m_unseen > 1)
        return QStringLiteral("%1 new updates").arg(m_unseen);
    return QStringLiteral("Jump to latest");
}

void ChatThreadView::jumpToLatest()
{
    // Following and the count are set directly because updateEdge() changes them only on a
    // crossing, and content may still grow after the jump. With following on, the range handler
    // then carries the view along.
    m_followsLatest = true;
    m_unseen = 0;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    updateEdge();
    m_jump->hide();
}

void ChatThreadView::placeJumpButton()
{
    // The size has to be settled first, as the label's length changes with the count. In a view of
    // 800 by 600, a button of 120 by 30 lands at 656, 562.
    m_jump->adjustSize();
    m_jump->move(width() - m_jump->width() - 24, height() - m_jump->height() - 8);
    // The button floats outside any layout over the scroll area, so it must be raised above it and
    // placed again on each resize.
    m_jump->raise();
}

void ChatThreadView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeJumpButton();
}

} // namespace kavrit
