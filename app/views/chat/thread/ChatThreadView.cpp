/*
 * Shows one chat thread: settled rows from a transcript, then prompts still pending, live text and
 * a waiting line. reload() reads and arranges the transcript on a worker thread, applyFinished()
 * drops stale results, and applyArranged() swaps in the new arrangement. Setters change one input
 * and go through rearrange(), rebuild() or updateTail(), depending on how much it affects.
 * rebuild() fixes m_order, which the row callbacks used by ChatRowList index into, so it must be
 * current before rows are reconciled. The scroll bar signals keep a following reader at the end
 * and hold the place of one who scrolled away.
 */
#include "app/views/chat/thread/ChatThreadView.h"

#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/views/chat/composer/ChatPressButtonStyle.h"
#include "app/services/chat/surface/ComposerBridges.h"
#include "app/services/transcripts/SubagentReader.h"

#include "app/views/chat/thread/ChatThreadRows.h"
#include "app/views/chat/prose/ChatProseView.h"
#include "app/views/chat/prose/ChatSelectionChain.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/RetiredView.h"
#include "core/chat/ChatPromptEnvelope.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/TranscriptTail.h"
#include "core/workspace/ShellLayout.h"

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

// Turns a waiting state into the words on screen. Two keys need arguments filled in: reconnecting,
// with its attempt count and the CLI's detail, and workingOn, with its target. Any other key is
// looked up and shown as it is.
QString waitingDisplay(const ChatThread::WaitingText &text)
{
    if (text.key == QLatin1String("shell.chat.reconnecting")) {
        // The CLI's own words follow the label; they are not translated.
        // Codex says "Reconnecting..." itself: its words stand alone.
        const QString detail = ChatThread::Reconnecting{text.argument}.words();
        if (detail.startsWith(QLatin1String("Reconnecting"), Qt::CaseInsensitive))
            return detail;
        // The counted form needs both numbers above zero: attempt 2 of 5 gives the attempt
        // pattern, while an attempt without a known total falls back to the plain label. A detail
        // is then joined on with a middle dot.
        QString shown = text.attempt > 0 && text.attempts > 0
            ? L10n::format(L("shell.chat.reconnecting.attempt"), {text.attempt, text.attempts})
            : L("shell.chat.reconnecting");
        if (!detail.isEmpty())
            shown += QStringLiteral(" \u00b7 ") + detail;
        return shown;
    }
    // The keys are "shell.chat.queued", "shell.chat.starting", "shell.chat.workingOn" (with the
    // tool's target) and the eight "shell.chat.waiting.<n>" phrases.
    const QString pattern = L10n::shared().text(text.key);
    return text.key == QLatin1String("shell.chat.workingOn") ? L10n::format(pattern, {text.argument}) : pattern;
}

// ChatThread::arrange receives this function as its labeller, and reload() passes it along on a
// worker thread, so it must not touch widgets or view state.
QString modelMarkLabel(const ChatModelMark &mark)
{
    return mark.from ? L10n::format(L("shell.chat.notice.modelFrom"), {*mark.from, mark.to})
                     : L10n::format(L("shell.chat.notice.model"), {mark.to});
}

// Freeing the thousands of entries of a read is left to a worker thread.
void releaseElsewhere(std::shared_ptr<const ChatThread::Arranged> arranged)
{
    // A count of one means this parameter holds the last reference, so its destruction would free
    // everything on the calling thread; the pool job takes it over instead. With other owners
    // left, or a null pointer, letting the parameter go costs nothing.
    if (arranged.use_count() == 1)
        QThreadPool::globalInstance()->start([arranged = std::move(arranged)]() mutable { arranged.reset(); });
}

// A rough height of a row never measured: lines of text at an average character width.
int guessTextHeight(const QString &text, int width, int lineHeight, int padding)
{
    // Assumes about 7 pixels a character and never fewer than 20 characters a line, which also
    // keeps the division below from hitting zero. At width 680 a line holds 97 characters, so one
    // line of 200 counts as 1 + 200 / 97 = 3 lines; with line height 21 and padding 4 that makes
    // 67.
    const int perLine = std::max(20, width / 7);
    int lines = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        lines += 1 + int(line.size()) / perLine;
    return padding + std::max(1, lines) * lineHeight;
}

} // namespace

// m_arranged starts as an arrangement of nothing rather than null, and applyFinished() turns null
// results away, so the other methods dereference it without a check. The waiting phrase starts at
// a random one of 0 to 7, so waits do not open with the same words each time.
ChatThreadView::ChatThreadView(QWidget *parent)
    : QWidget(parent)
    , m_chain(new ChatSelectionChain(this))
    , m_arranged(ChatThread::arrange({}, {}, {}, {}, modelMarkLabel, nullptr))
    , m_waitingPhrase(int(QRandomGenerator::global()->bounded(8)))
    , m_scroll(new QScrollArea(this))
    // The surface's own empty state, so the thread of a new session looks as the chat did
    // before it.
    , m_emptyState(new EmptyStateBlock(QStringLiteral("bubble.left.and.bubble.right"), L("shell.chat.empty.title"),
                                       L("shell.chat.empty.body"), 380, nullptr, this))
    , m_column(new QWidget)
    , m_columnLayout(new QVBoxLayout(m_column))
    , m_loadEarlier(new QToolButton(m_column))
    , m_pendingBox(new QWidget(m_column))
    , m_liveThinking(new ChatThinkingRow(m_column))
    , m_liveProse(new ChatAssistantProse(true, m_column))
    , m_waitingRow(new QWidget(m_column))
    , m_waitingText(new QLabel(m_waitingRow))
    , m_bottom(new QWidget(m_column))
    , m_jump(new QToolButton(this))
    , m_edge(new ChatScrollEdgeObserver(this))
    , m_phraseTimer(new QTimer(this))
{
    // The view paints the dark ground itself; the page and the viewport are told further down not
    // to fill theirs, so this colour shows through behind the rows.
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor::fromRgbF(0.075f, 0.078f, 0.09f));
    ground.setColor(QPalette::WindowText, ChatRowColors::primary());
    setPalette(ground);
    // The chain gets a callback rather than the text, so the Markdown is built from the timeline
    // as it stands when the chain asks for it.
    m_chain->setConversation([this] { return conversationMarkdown(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    outer->addWidget(m_emptyState);


    // The column is at most 680 wide and centred in the scroll area.
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(ShellSpace::xxl, ShellSpace::xl, ShellSpace::xxl, ShellSpace::xl);
    centre->addStretch(0);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);
    m_column->setMaximumWidth(680);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(ShellSpace::xxl);
    m_scroll->setWidget(page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    page->setStyleSheet(QString());

    // The list takes this view as the source of its rows and calls back with row positions. It
    // needs the viewport, the scroll bar and the column, so it is made after the scroll area is
    // set up and before the column's layout takes it in.
    m_list = new ChatRowList(this, m_scroll->viewport(), m_scroll->verticalScrollBar(), m_column);

    m_emptyState->setTextKeys("shell.chat.empty.title", "shell.chat.empty.body");
    m_loadEarlier->setText(L("shell.chat.loadEarlier"));
    // Text set once does not follow a language switch, so the fixed labels are set again here.
    // updateTail() renews the waiting line, whose words are looked up at each call.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        m_loadEarlier->setText(L("shell.chat.loadEarlier"));
        m_jump->setToolTip(L("shell.chat.latest.help"));
        m_jump->setText(QStringLiteral("\u2193  ") + jumpButtonText());
        updateTail();
        // The new words may be longer: the button takes their width.
        placeJumpButton();
    });
    m_loadEarlier->setAutoRaise(true);
    m_loadEarlier->setFixedHeight(28);
    m_loadEarlier->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_loadEarlier->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600;").arg(ChatRowColors::accent().name()));
    ChatPressButtonStyle::apply(m_loadEarlier);
    connect(m_loadEarlier, &QToolButton::clicked, this, &ChatThreadView::loadEarlier);
    m_columnLayout->addWidget(m_loadEarlier);
    // Its height changes while the column lays it out (a row measured at last): at the top of
    // the place the column gives it, never centred in a place sized for the old height.
    m_columnLayout->addWidget(m_list, 0, Qt::AlignTop);

    // rebuildPending() casts this box's layout to QVBoxLayout without a check, so the type has to
    // stay the same in both places.
    auto *pending = new QVBoxLayout(m_pendingBox);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(ShellSpace::xxl);
    m_columnLayout->addWidget(m_pendingBox);
    m_columnLayout->addWidget(m_liveThinking);
    m_columnLayout->addWidget(m_liveProse);

    auto *waiting = new QHBoxLayout(m_waitingRow);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(ShellSpace::m);
    auto *orb = new QLabel(QStringLiteral("\u25CC"), m_waitingRow);
    orb->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(ChatRowColors::accent().name()));
    m_waitingText->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(ChatRowColors::secondary().name()));
    // A CLI's retry words run long (an error with its address): they wrap inside the thread.
    m_waitingText->setWordWrap(true);
    // With a minimum width of 1 and an ignored horizontal size hint, a long unbroken word cannot
    // push the column wider than the thread; the label takes whatever width is left beside the
    // orb.
    m_waitingText->setMinimumWidth(1);
    m_waitingText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    waiting->addWidget(orb, 0, Qt::AlignTop);
    waiting->addWidget(m_waitingText, 1);
    m_columnLayout->addWidget(m_waitingRow);
    m_bottom->setFixedHeight(1);
    m_columnLayout->addWidget(m_bottom);
    m_columnLayout->addStretch(1);

    // A dark capsule with a faint outline over the bottom trailing corner.
    m_jump->setFixedHeight(30);
    m_jump->setCursor(Qt::PointingHandCursor);
    m_jump->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 15px;"
                                         " padding: 0 8px; font-size: 11px; font-weight: 600; }")
                              .arg(ChatRowColors::primary().name(), QColor::fromRgbF(0.071f, 0.075f, 0.086f).name(),
                                   ChatRowColors::white(0.07).name(QColor::HexArgb)));
    m_jump->setToolTip(L("shell.chat.latest.help"));
    ChatPressButtonStyle::apply(m_jump);
    connect(m_jump, &QToolButton::clicked, this, &ChatThreadView::jumpToLatest);
    auto *jumpKey = new QShortcut(Shortcuts::key(QStringLiteral("chat.jumpToLatest")), this);
    // The key works only while the focus is in this view or one of its children, so other parts of
    // the window can use the same keys.
    jumpKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(jumpKey, &QShortcut::activated, this, &ChatThreadView::jumpToLatest);

    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Both scroll bar signals end in updateEdge(). The range handler below calls it itself,
    // because setValue() emits nothing when the value stays the same, although a new range can
    // still change whether the end is in view.
    connect(bar, &QScrollBar::valueChanged, this, &ChatThreadView::updateEdge);
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        // Content that grows under a reader who follows the thread carries the view along;
        // a reader who scrolled away keeps their place.
        if (m_followsLatest)
            bar->setValue(max);
        else
            m_list->keepAnchor();
        updateEdge();
    });

    connect(m_edge, &ChatScrollEdgeObserver::atBottomChanged, this, &ChatThreadView::applyEdge);
    m_edge->observe(m_scroll);

    m_phraseTimer->setInterval(8000);
    connect(m_phraseTimer, &QTimer::timeout, this, [this] {
        // Steps through the eight phrases and wraps, 7 going back to 0. updateTail() starts and
        // stops this timer, so it ticks only while the waiting row is shown.
        m_waitingPhrase = (m_waitingPhrase + 1) % 8;
        updateTail();
    });
    // Comes last because rebuild() touches nearly every widget made above, the list and the jump
    // button's text among them.
    rebuild();
}

ChatThreadView::~ChatThreadView() = default;

// A new path arms m_seedRevealed, so the first read applied for it marks its answers as already
// seen instead of typing them out. Calling again with the same path just reads the file again and
// keeps what was revealed.
void ChatThreadView::setTranscript(const QString &path, const QString &provider)
{
    if (path != m_path) {
        m_seedRevealed = true;
        m_revealed.clear();
    }
    m_path = path;
    m_provider = ChatThread::providerNamed(provider);
    reload();
}

void ChatThreadView::setArchived(const ChatThread::Archive &archived)
{
    if (archived == m_archived)
        return;
    m_archived = archived;
    // Earlier transcripts are history, never typed out.
    for (const TranscriptFeed::Entry &entry : m_archived.entries)
        if (entry.role == TranscriptFeed::Role::assistant)
            m_revealed.insert(entry.id);
    rearrange();
}

void ChatThreadView::setMarks(const std::vector<ChatModelMark> &marks)
{
    m_marks = marks;
    rearrange();
}

void ChatThreadView::setNotes(const std::vector<ChatNote> &notes)
{
    m_notes = notes;
    rearrange();
}

// Activity is not an input of ChatThread::arrange, so the arrangement stays. It does decide the
// row order, which rows are live, the retries and the waiting line, hence a full rebuild().
void ChatThreadView::setActivity(const ChatThread::Activity &activity)
{
    m_activity = activity;
    rebuild();
}

// Called as text streams in, so only the tail is refreshed; settled rows do not depend on the live
// text.
void ChatThreadView::setLiveText(const QString &answer, const QString &reasoning)
{
    m_liveAnswer = answer;
    m_liveReasoning = reasoning;
    updateTail();
}

void ChatThreadView::setPendingPrompts(const QStringList &prompts, const QStringList &failed, ChatDeliveryFailure why)
{
    // Counts only growth: going from 1 pending prompt to 3 adds 2 to the unseen count of a reader
    // who scrolled away, while a prompt that leaves the list takes nothing off.
    const qsizetype grew = prompts.size() - m_pending.size();
    m_pending = prompts;
    m_failed = failed;
    m_failedWhy = why;
    if (!m_followsLatest && grew > 0)
        m_unseen += int(grew);
    rebuild();
}

void ChatThreadView::reload()
{
    // Raised before the early returns, so any read still under way becomes stale even when the
    // path is now empty or the provider has no reader.
    const quint64 generation = ++m_generation;
    if (m_path.isEmpty()) {
        // With no transcript there is nothing to wait for: an empty snapshot is applied at once,
        // with the current generation and basis so that it passes both checks in applyFinished().
        applyFinished(generation, arrange({}), m_arranged.get());
        return;
    }
    if (!m_provider)
        return;   // no reader for this kind of session: keep what is shown
    // The worker gets copies of everything it needs and must not reach into the view, which the
    // GUI thread may change or destroy during the read.
    const QString path = m_path;
    const TranscriptFeed::Provider provider = *m_provider;
    const int limit = m_entryLimit;
    // The worker arranges the read against what is shown now; if that changes meanwhile the
    // read is arranged again on arrival.
    std::shared_ptr<const ChatThread::Arranged> basis = m_arranged;
    // Carried through the worker untouched and tested only in the queued call on the GUI thread,
    // where widgets are destroyed, so the test and the use cannot be split by a deletion.
    QPointer<ChatThreadView> self(this);
    QThreadPool::globalInstance()->start([self, generation, path, provider, limit, basis, archived = m_archived,
                                          marks = m_marks, notes = m_notes, subagents = m_subagents] {
        // Reads only as much of the file's end as the entry limit calls for. No lines leaves
        // arranged null, which applyFinished() treats as unreadable, so the rows on screen stay.
        const QStringList lines = TranscriptTail::readTailLines(path, ChatThread::tailBytes(limit));
        std::shared_ptr<const ChatThread::Arranged> arranged;
        if (!lines.isEmpty()) {
            ChatThread::Snapshot snapshot = ChatThread::read(lines, provider, limit);
            // Sub-agents that keep transcripts of their own: their runs feed the nested blocks.
            if (provider == TranscriptFeed::Provider::claude) {
                // Collects the ids of the task calls in this read, so that runs are asked for by
                // the calls that started them.
                QSet<QString> tasks;
                for (const ToolEvent &event : snapshot.toolEvents) {
                    if (event.category == ToolCategory::task)
                        tasks.insert(event.id);
                }
                ChatThread::addSubagentRuns(snapshot, subagents->runs(path, tasks));
            } else {
                subagents->reset();
            }
            // basis is a shared pointer held by this job, so the arrangement compared against
            // stays alive even if the view replaces its own meanwhile.
            arranged = ChatThread::arrange(std::move(snapshot), archived, marks, notes, modelMarkLabel, basis.get());
        }
        // The view may be gone by now; only the GUI thread looks at the pointer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, generation, arranged = std::move(arranged), basis]() mutable {
                // The queued call still owns basis while applyFinished() compares addresses.
                // Without that, the old arrangement could be freed and a new one put at the same
                // address, and a changed basis would look unchanged.
                if (self)
                    self->applyFinished(generation, std::move(arranged), basis.get());
                // When the view has just replaced this basis, the release in applyArranged() still
                // saw the reference held here, so the last one may be dropped at this point and is
                // handed to the pool as well.
                releaseElsewhere(std::move(basis));
            },
            Qt::QueuedConnection);
    });
}

void ChatThreadView::applyFinished(quint64 generation, std::shared_ptr<const ChatThread::Arranged> arranged,
                                   const ChatThread::Arranged *basis)
{
    // Example: two reloads in quick succession have generations 4 and 5. If 4 arrives now it is
    // dropped without a signal, and snapshotApplied comes with 5.
    if (generation != m_generation)
        return;   // a newer read is on its way
    if (!arranged) {
        emit snapshotApplied();   // unreadable: keep what is shown
        return;
    }
    // Marks, notes, archive or a snapshot may have been set while the worker ran, and each
    // replaces m_arranged. The entries just read are still good, so only the arranging is
    // repeated, this time on the GUI thread.
    if (basis != m_arranged.get())
        arranged = arrange(arranged->snapshot);
    applyArranged(std::move(arranged));
}

// Remembers the first item before asking for a larger tail, so applyArranged() can put that item
// back at the top once older ones appear above it. The read itself is an ordinary reload() with a
// higher limit.
void ChatThreadView::loadEarlier()
{
    const auto &items = m_arranged->ids;
    m_anchorAfterLoad = items.empty() ? std::nullopt : std::optional<QString>(items.front());
    m_entryLimit += ChatThread::loadEarlierStep;
    reload();
}

std::shared_ptr<const ChatThread::Arranged> ChatThreadView::arrange(ChatThread::Snapshot snapshot) const
{
    return ChatThread::arrange(std::move(snapshot), m_archived, m_marks, m_notes, modelMarkLabel, m_arranged.get());
}

// Applies changed marks, notes or archive to the entries already read, without going to the file.
// The current arrangement serves as the basis of the new one until the assignment.
void ChatThreadView::rearrange()
{
    m_arranged = arrange(m_arranged->snapshot);
    rebuild();
}

// Shows a snapshot directly, without the worker. The generation is left alone, so a read already
// under way still lands afterwards; its basis no longer matches, so it is arranged again.
void ChatThreadView::applySnapshot(const ChatThread::Snapshot &snapshot)
{
    applyArranged(arrange(snapshot));
}

void ChatThreadView::applyArranged(std::shared_ptr<const ChatThread::Arranged> arranged)
{
    // Taken before the exchange below, which makes m_arranged the new arrangement; the difference
    // between the two counts drives the unseen number and the anchor.
    const size_t before = m_arranged->snapshot.entries.size();
    // The read shown until now goes after the rows moved on, so nothing of it is freed here.
    std::shared_ptr<const ChatThread::Arranged> previous = std::exchange(m_arranged, std::move(arranged));
    const size_t after = m_arranged->snapshot.entries.size();
    // Runs before rebuild(), because revealingAt() consults m_revealed when the rows are made.
    // Done later, the whole history would be bound as answers to type out.
    if (m_seedRevealed) {
        // What the transcript held when the thread opened is never typed out.
        m_seedRevealed = false;
        for (const TranscriptFeed::Entry &entry : m_arranged->timeline)
            if (entry.role == TranscriptFeed::Role::assistant)
                m_revealed.insert(entry.id);
    }
    // Counts entries, not rows: going from 40 to 43 while the reader is scrolled away adds 3, even
    // if the three fold into one group. Entries fetched by loadEarlier() are old and do not count.
    if (!m_anchorAfterLoad && !m_followsLatest && after > before)
        m_unseen += int(after - before);
    // Must come before the anchoring, which looks the item up among the list's new rows.
    rebuild();
    if (m_anchorAfterLoad && after != before) {
        // The item that was first stays at the top instead of the view jumping.
        if (m_list->indexOf(*m_anchorAfterLoad) >= 0) {
            // Following is switched off in the view and in the list together. Left on, the growing
            // range would send the view to the end and undo the anchor.
            m_followsLatest = false;
            m_list->setFollowing(false);
            m_list->anchorTo(*m_anchorAfterLoad);
        }
        m_anchorAfterLoad.reset();
    }
    releaseElsewhere(std::move(previous));
    emit snapshotApplied();
}

// A pending prompt or a busy agent is enough to bring the thread up, so the empty state goes as
// soon as something is sent, before the transcript has any entry.
bool ChatThreadView::showsEmptyState() const
{
    return m_arranged->snapshot.entries.empty() && m_archived.entries.empty() && m_pending.isEmpty() && !m_activity.isBusy();
}

// Exports the timeline rather than the rows, so the text does not depend on which rows are
// expanded or how they are grouped.
QString ChatThreadView::conversationMarkdown() const
{
    return ChatTranscriptExport::markdown(m_arranged->timeline, L("shell.chat.role.user"), L("shell.chat.role.assistant"));
}

QStringList ChatThreadView::rowOrder() const
{
    QStringList ids;
    ids.reserve(m_list->count());
    for (int i = 0; i < m_list->count(); ++i)
        ids << m_list->idAt(i);
    return ids;
}

void ChatThreadView::rebuild()
{
    const bool empty = showsEmptyState();
    m_emptyState->setVisible(empty);
    m_scroll->setVisible(!empty);
    // The order comes first: liveAt(), retryAt() and the rest index through m_order.
    // m_hasLiveActivity has to be set before updateTail(), which decides on the waiting row with
    // it.
    m_order = ChatThread::displayIndices(*m_arranged, m_activity);
    m_hasLiveActivity = ChatThread::hasLiveActivityIn(*m_arranged, m_order, m_activity);
    // A read that filled its limit may have left older entries out, so the button is offered; one
    // with fewer entries has nothing more to load.
    m_loadEarlier->setVisible(int(m_arranged->snapshot.entries.size()) >= m_entryLimit);
    reconcileRows();
    rebuildPending();
    updateTail();
}

// index is a place on screen, and m_order turns it into a place in the arranged items. With
// m_order {0, 2, 1}, row 1 shows item 2. The index must be below m_order.size().
bool ChatThreadView::liveAt(int index) const
{
    return ChatThread::isLiveAt(*m_arranged, m_order[size_t(index)], m_activity);
}

std::optional<QString> ChatThreadView::retryAt(int index) const
{
    const ThreadItem &item = m_arranged->items[size_t(m_order[size_t(index)])];
    if (item.kind != ThreadItem::Kind::entry)
        return std::nullopt;
    return ChatThread::retryPrompt(item.entries.front(), m_arranged->snapshot, m_activity.state);
}

void ChatThreadView::reconcileRows()
{
    // A row's revision is its content's, with whether it is live, offers a retry, types out and
    // holds a call that waits for the user.
    std::vector<ChatRowList::Row> rows;
    rows.reserve(m_order.size());
    for (int i = 0; i < int(m_order.size()); ++i) {
        const auto at = size_t(m_order[size_t(i)]);
        // The low four bits hold the flags and the content revision sits above them. Content
        // revision 5 on a live row with a retry gives 5 << 4 | 1 | 2 = 83, and 80 once both end,
        // so the list sees a change. A fifth flag would need a wider shift, or it would run into
        // the content's bits.
        const quint64 revision = m_arranged->revisions[at] << 4 | (liveAt(i) ? 1 : 0) | (retryAt(i) ? 2 : 0)
            | (revealingAt(i) ? 4 : 0) | (awaitsAt(i) ? 8 : 0);
        rows.push_back({m_arranged->ids[at], revision});
    }
    // Live sub-agent blocks moved to the end are the only reason positions differ from the items'.
    QHash<QString, int> index;
    // With as many rows as items, an ascending order can only be 0, 1, 2 and so on, so the
    // arrangement's own index fits and need not be rebuilt. An order such as {0, 2, 1} needs an
    // index of its own.
    if (m_order.size() == m_arranged->items.size() && std::is_sorted(m_order.begin(), m_order.end())) {
        index = m_arranged->indexByID;
    } else {
        for (int i = 0; i < int(rows.size()); ++i)
            index.insert(rows[size_t(i)].id, i);
    }
    // A hidden widget takes neither room nor spacing in the column, so a thread with only pending
    // prompts starts at the top without a gap.
    m_list->setVisible(!rows.empty());
    m_list->setRows(std::move(rows), std::move(index));
}

// Makes an empty row of the class that suits the item; bindRow() fills it. The signals are
// connected once here and carry their own data, so the row can later be bound to another index
// without reconnecting.
ChatThreadRow *ChatThreadView::makeRow(int index, QWidget *parent)
{
    ChatThreadRow *row = nullptr;
    switch (itemAt(index).kind) {
    case ThreadItem::Kind::entry: row = new ChatEntryRow(m_chain, parent); break;
    case ThreadItem::Kind::activity: row = new ChatActivityGroup(parent); break;
    case ThreadItem::Kind::agent: row = new ChatAgentBlock(parent); break;
    }
    connect(row, &ChatThreadRow::retryRequested, this, &ChatThreadView::retryRequested);
    connect(row, &ChatThreadRow::openFileRequested, this, &ChatThreadView::openFileRequested);
    connect(row, &ChatThreadRow::reviewFileRequested, this, &ChatThreadView::reviewFileRequested);
    connect(row, &ChatThreadRow::revealTick, this, [this] {
        // A following reader keeps the growing answer in view.
        if (m_followsLatest)
            m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    });
    // Once recorded, revealingAt() is false for this entry: a row made again for it shows the
    // whole text at once, and its revision loses the reveal flag at the next reconcile.
    connect(row, &ChatThreadRow::revealDone, this, [this](const QString &id) { m_revealed.insert(id); });
    return row;
}

// Tells whether an existing row can be bound to this item. Only the class must match, since show()
// replaces the content; a failed cast gives null and so false.
bool ChatThreadView::rowFits(const ChatThreadRow *row, int index) const
{
    switch (itemAt(index).kind) {
    case ThreadItem::Kind::entry: return qobject_cast<const ChatEntryRow *>(row);
    case ThreadItem::Kind::activity: return qobject_cast<const ChatActivityGroup *>(row);
    case ThreadItem::Kind::agent: return qobject_cast<const ChatAgentBlock *>(row);
    }
    return false;
}

int ChatThreadView::refillCost(const ChatThreadRow *row, int index) const
{
    // An entry row of another role makes its content anew.
    const auto *entryRow = qobject_cast<const ChatEntryRow *>(row);
    const ThreadItem &item = itemAt(index);
    // 0 for a row that can keep its content widget, 1 for one that would have to replace it, such
    // as a row of a tool entry reused for an assistant's answer.
    return entryRow && item.kind == ThreadItem::Kind::entry && entryRow->role() != item.entries.front().role ? 1 : 0;
}

// An answer types out only if it is an assistant entry not yet in m_revealed, and not while the
// engine runs.
bool ChatThreadView::revealingAt(int index) const
{
    if (m_engineRunning)
        return false;
    const ThreadItem &item = itemAt(index);
    return item.kind == ThreadItem::Kind::entry && item.entries.front().role == TranscriptFeed::Role::assistant
        && !m_revealed.contains(item.entries.front().id);
}

// Looks at the item's own calls first, then at the run a task entry started. Steps are checked
// both by stepIDs and by the step events, so a waiting call is found through either list.
bool ChatThreadView::awaitsAt(int index) const
{
    if (m_activity.awaitingAnswer.isEmpty())
        return false;
    for (const TranscriptFeed::Entry &entry : itemAt(index).entries) {
        if (m_activity.awaitingAnswer.contains(entry.id))
            return true;
        // A sub-agent's block holds its steps' calls too.
        const auto run = m_arranged->snapshot.agentRunsByTask.constFind(entry.id);
        if (run == m_arranged->snapshot.agentRunsByTask.constEnd())
            continue;
        for (const QString &step : run->stepIDs)
            if (m_activity.awaitingAnswer.contains(step))
                return true;
        for (const ToolEvent &step : run->steps)
            if (m_activity.awaitingAnswer.contains(step.id))
                return true;
    }
    return false;
}

void ChatThreadView::bindRow(ChatThreadRow *row, int index, bool measuring)
{
    // A row bound only for measuring is never told to reveal, so taking its height starts no
    // typing. The snapshot and the waiting set are passed by pointer and replaced by later
    // updates, so a row has to copy what it needs beyond this call.
    row->show(ChatRowInput{itemAt(index), &m_arranged->snapshot, liveAt(index), retryAt(index),
                           !measuring && revealingAt(index), m_reduceMotion, index + 1 == int(m_order.size()),
                           m_cards, &m_activity.awaitingAnswer});
}

void ChatThreadView::setMessageCards(ChatMessageCards *cards)
{
    if (m_cards == cards)
        return;
    m_cards = cards;
    rebuild();
}

void ChatThreadView::setEngineRunning(bool running)
{
    if (running == m_engineRunning)
        return;
    m_engineRunning = running;
    // The running state feeds revealingAt(), which is part of each row's revision, so the rows
    // have to be reconciled again.
    rebuild();
}

// Only stored: rows receive it in bindRow(), so those already bound keep the earlier setting until
// they are bound again.
void ChatThreadView::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
}

// Stands in for the height of a row not yet measured, so it needs to be cheap and close rather
// than exact. Live groups and agent blocks get more room because they show what is going on.
int ChatThreadView::estimateHeight(int index, int width) const
{
    const ThreadItem &item = itemAt(index);
    switch (item.kind) {
    case ThreadItem::Kind::activity: return liveAt(index) ? 120 : 44;
    case ThreadItem::Kind::agent: return liveAt(index) ? 140 : 100;
    case ThreadItem::Kind::entry: break;
    }
    const TranscriptFeed::Entry &entry = item.entries.front();
    switch (entry.role) {
    // Bubbles are taken as at most 520 wide. In a 680 column, 100 characters give 520 / 7 = 74 a
    // line, so 2 lines and 20 + 2 * 18 = 56.
    case TranscriptFeed::Role::user: return guessTextHeight(entry.text, std::min(width, 520), 18, 20);
    case TranscriptFeed::Role::assistant: return guessTextHeight(entry.text, width, 21, 4);
    case TranscriptFeed::Role::tool: return 36;
    case TranscriptFeed::Role::thinking: return 26;
    case TranscriptFeed::Role::notice:
    case TranscriptFeed::Role::error: return guessTextHeight(entry.text, width, 17, 0);
    }
    return 40;
}

void ChatThreadView::rebuildPending()
{
    auto *column = static_cast<QVBoxLayout *>(m_pendingBox->layout());
    // What the box shows now is kept as properties on it. Comparing them first matters because
    // rebuild() runs on every activity change, and remaking the bubbles each time would lose a
    // text selection in them.
    const QStringList shown = m_pendingBox->property("prompts").toStringList();
    const QStringList failed = m_pendingBox->property("failed").toStringList();
    const bool working = m_activity.state == ChatThread::RunState::working;
    const int why = int(m_failedWhy);
    if (shown == m_pending && failed == m_failed && m_pendingBox->property("working").toBool() == working
        && m_pendingBox->property("failedWhy").toInt() == why)
        return;
    m_pendingBox->setProperty("prompts", m_pending);
    m_pendingBox->setProperty("failed", m_failed);
    m_pendingBox->setProperty("working", working);
    m_pendingBox->setProperty("failedWhy", why);
    // A failed prompt's Retry resends it at once: its row goes on a later turn.
    retireItems(column);
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const QString &text = m_pending[i];
        QString message = text;
        // The wrappings are undone from the outside in: first the handoff, whose current request
        // may itself be an envelope, then the envelope with its attachments. Text that is neither
        // is shown as written.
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
        stack->setSpacing(ShellSpace::s);
        auto *bubble = new UserBubble(box);
        bubble->show(message, attachments, m_chain);
        stack->addWidget(bubble);
        // Failures are matched by the raw prompt, not by the unpacked message in the bubble, and
        // Retry sends that same raw text back, so handoff and attachments survive the resend.
        if (m_failed.contains(text)) {
            auto *failure = new ChatDeliveryFailureRow(m_failedWhy, box);
            connect(failure, &ChatDeliveryFailureRow::retry, this, [this, text] { emit retryFailedPromptRequested(text); });
            stack->addWidget(failure, 0, Qt::AlignRight);
        } else if (i >= 1 && working) {
            // Only prompts behind the first are marked as queued while the agent works: of three
            // pending ones, the second and third. A failed prompt shows its failure instead.
            auto *queued = new QLabel(L("shell.chat.queued"), box);
            queued->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(ChatRowColors::secondary().name()));
            queued->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
            queued->setAlignment(Qt::AlignRight);
            stack->addWidget(queued);
        }
        column->addWidget(box);
    }
    m_pendingBox->setVisible(!m_pending.isEmpty());
}

bool ChatThreadView::showsWaitingRow() const
{
    // The live answer counts as shown only while it differs from the newest assistant entry; once
    // it has landed in the transcript, a busy agent needs the waiting row again.
    const bool showsLive = !m_liveAnswer.isEmpty() && m_liveAnswer != [this] {
        for (auto it = m_arranged->snapshot.entries.rbegin(); it != m_arranged->snapshot.entries.rend(); ++it)
            if (it->role == TranscriptFeed::Role::assistant)
                return it->text;
        return QString();
    }();
    return m_activity.isBusy() && !showsLive && !m_hasLiveActivity;
}

QString ChatThreadView::waitingRowText() const
{
    return waitingDisplay(ChatThread::waitingText(m_arranged->snapshot, m_activity, m_waitingPhrase));
}

void ChatThreadView::updateTail()
{
    // Live reasoning is shown only until the first words of the answer arrive.
    m_liveThinking->setVisible(!m_liveReasoning.isEmpty() && m_liveAnswer.isEmpty());
    m_liveThinking->setText(m_liveReasoning);
    QString settled;
    for (auto it = m_arranged->snapshot.entries.rbegin(); it != m_arranged->snapshot.entries.rend(); ++it)
        if (it->role == TranscriptFeed::Role::assistant) {
            settled = it->text;
            break;
        }
    // Streamed text and its settled entry may differ in outer white space, so both are trimmed.
    // When they match, the live copy is hidden and the answer does not appear twice.
    const bool showsLive = !m_liveAnswer.isEmpty() && m_liveAnswer.trimmed() != settled.trimmed();
    m_liveProse->setVisible(showsLive);
    if (showsLive)
        m_liveProse->setText(m_liveAnswer, m_chain);
    const bool waiting = showsWaitingRow();
    m_waitingRow->setVisible(waiting);
    if (waiting) {
        m_waitingText->setText(waitingRowText());
        // Starting a running timer would begin its 8 seconds anew. Since updateTail() runs for
        // every piece of live text, the phrase might then never change.
        if (!m_phraseTimer->isActive())
            m_phraseTimer->start();
    } else {
        m_phraseTimer->stop();
    }
    m_jump->setText(QStringLiteral("\u2193  ") + jumpButtonText());
}

// Reaching the end resumes following and clears the unseen count; leaving it stops following. The
// view and the list each keep a following flag, and both have to change together.
void ChatThreadView::applyEdge(bool atBottom)
{
    if (atBottom == m_atBottom)
        return;
    m_atBottom = atBottom;
    m_followsLatest = atBottom;
    m_list->setFollowing(atBottom);
    if (atBottom)
        m_unseen = 0;
}

void ChatThreadView::updateEdge()
{
    // The one scroll-edge rule of the chat: within 48 points of the end, or nothing to scroll.
    m_edge->evaluate();
    m_jump->setText(QStringLiteral("\u2193  ") + jumpButtonText());
    m_jump->setVisible(!m_followsLatest && m_scroll->isVisible());
    placeJumpButton();
}

QString ChatThreadView::jumpButtonText() const
{
    if (m_unseen == 1)
        return L("shell.chat.latest.one");
    if (m_unseen > 1)
        return L10n::format(L("shell.chat.latest.count"), {m_unseen});
    return L("shell.chat.latest");
}

void ChatThreadView::jumpToLatest()
{
    // Following is set before the bar moves. Rows measured on the way can enlarge the range, and
    // the range handler then carries the view on to the new end instead of holding the old anchor.
    m_followsLatest = true;
    m_list->setFollowing(true);
    m_unseen = 0;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    updateEdge();
    m_jump->hide();
}

void ChatThreadView::placeJumpButton()
{
    // The size is settled first because the position depends on it. In a view of 800 by 600, a
    // button of 120 by 30 goes to 656, 562. Raising it keeps it above the scroll area, its
    // sibling.
    m_jump->adjustSize();
    m_jump->move(width() - m_jump->width() - 24, height() - m_jump->height() - 8);
    m_jump->raise();
}

void ChatThreadView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeJumpButton();
}

} // namespace kavrit
