/*
 * Shows one orchestrator run and follows it as it changes. The service's signals start a short
 * single-shot timer, its timeout fetches the run by surface id, and update() hands that copy to
 * the header and then to one of three faces: the live board while running or merging, the planning
 * pane, or the scroll of cards and steps. The last two share the width with a detail column that
 * layoutColumns() places by hand. The last run, the selection, the time and the preferred detail
 * width are kept here, so a click or a drag redraws without asking the service again.
 */
#include "app/views/orchestrator/board/RevozevRunSurface.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/views/orchestrator/board/RevozevDetailPane.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevPlanReview.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevStepSection.h"
#include "app/views/orchestrator/board/RevozevTrustCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QEvent>

namespace kavrit {

using namespace ThemePalette;

RevozevResizeHandle::RevozevResizeHandle(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("detailResizeHandle"));
    setCursor(Qt::SizeHorCursor);
    // The handle overlaps the divider and a few points of both columns and paints nothing itself,
    // so it asks for no background.
    setAttribute(Qt::WA_NoSystemBackground);
}

void RevozevResizeHandle::mousePressEvent(QMouseEvent *event)
{
    // The position is global because the handle moves with the divider during a drag; a local x
    // would shift under a pointer that stood still.
    if (event->button() == Qt::LeftButton)
        m_pressX = event->globalPosition().x();
}

void RevozevResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is the total since the press, not since the last move: a press at 800 followed
    // by moves to 790 and 780 emits -10 and then -20. dragHandle() relies on this.
    if (m_pressX && std::abs(event->globalPosition().x() - *m_pressX) >= 1)
        Q_EMIT dragged(event->globalPosition().x() - *m_pressX);
}

void RevozevResizeHandle::mouseReleaseEvent(QMouseEvent *)
{
    // Only a stored left press lets the release through, so a stray release emits nothing, while a
    // press without any movement still ends with dragEnded().
    if (m_pressX) {
        m_pressX.reset();
        Q_EMIT dragEnded();
    }
}

// Builds the widgets that exist for the surface's whole life, with the cards hidden; update()
// fills them and decides which ones show. The live board, the planning pane, the step sections and
// the detail pane are made later, when a run first needs them.
RevozevRunSurface::RevozevRunSurface(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_now(QDateTime::currentDateTimeUtc()),
      m_detailWidth(RevozevBoard::storedDetailWidth())
{
    setObjectName(QStringLiteral("runSurface"));
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, ThemePalette::ground());
    setPalette(ground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new RevozevRunHeader(context, this);
    column->addWidget(m_header);
    column->addWidget(RevozevKit::hairline(Qt::Horizontal, this));
    m_content = new QStackedWidget(this);
    column->addWidget(m_content, 1);

    // This page has no layout. The stage, the divider, the detail column and the handle get their
    // places from layoutColumns(), because the handle must overlap its neighbours.
    m_columns = new QWidget(m_content);
    m_content->addWidget(m_columns);
    m_stage = new QStackedWidget(m_columns);
    m_boardScroll = new QScrollArea(m_stage);
    m_boardScroll->setFrameShape(QFrame::NoFrame);
    // The board takes the viewport's width and there is no horizontal bar, so a narrow stage makes
    // the step grids wrap instead of scrolling sideways.
    m_boardScroll->setWidgetResizable(true);
    m_boardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RevozevKit::clearScrollArea(m_boardScroll);
    auto *board = new QWidget;
    board->setObjectName(QStringLiteral("runBoard"));
    board->setAutoFillBackground(false);
    m_boardColumn = new QVBoxLayout(board);
    m_boardColumn->setContentsMargins(24, 24, 24, 48);
    m_boardColumn->setSpacing(16);
    m_resume = new RevozevResumeBanner(context, board);
    m_completion = new RevozevCompletionCard(context, board);
    m_epilogue = new RevozevEpilogueBanner(board);
    m_report = new RevozevRunReport(board);
    m_planReview = new RevozevPlanReview(context, board);
    m_trust = new RevozevTrustCard(context, board);
    m_critical = new RevozevCriticalPathCard(board);
    // This list gives the order on screen, which differs from the order of creation: the trust
    // question comes before the plan review. Each card stays hidden until a phase calls for it.
    for (QWidget *card : std::initializer_list<QWidget *>{m_resume, m_completion, m_epilogue, m_report, m_trust,
                                                          m_planReview, m_critical}) {
        m_boardColumn->addWidget(card);
        card->hide();
    }
    // The steps sit in their own container without spacing, apart from the board's 16 points. Each
    // section brings its own bottom margin and draws its rail line through it towards the next
    // badge; extra spacing would break that line.
    auto *steps = new QWidget(board);
    m_stepColumn = new QVBoxLayout(steps);
    m_stepColumn->setContentsMargins(0, 0, 0, 0);
    m_stepColumn->setSpacing(0);
    m_boardColumn->addWidget(steps);
    m_lane = new RevozevIntegrationLane(board);
    m_boardColumn->addWidget(m_lane);
    // Takes up the spare height, so a short run stays at the top of the viewport.
    m_boardColumn->addStretch(1);
    m_boardScroll->setWidget(board);
    m_stage->addWidget(m_boardScroll);

    m_divider = RevozevKit::hairline(Qt::Vertical, m_columns);
    m_detailColumn = new QStackedWidget(m_columns);
    m_detailColumn->setObjectName(QStringLiteral("detailColumn"));
    m_detailColumn->setAutoFillBackground(true);
    QPalette detailPalette = m_detailColumn->palette();
    detailPalette.setColor(QPalette::Window, panel());
    m_detailColumn->setPalette(detailPalette);

    // First of the detail column's three pages: this one while planning, then the placeholder when
    // no block is shown, then the host of the current detail pane.
    m_planningContext = new QWidget(m_detailColumn);
    auto *planningColumn = new QVBoxLayout(m_planningContext);
    planningColumn->setContentsMargins(24, 24, 24, 24);
    planningColumn->setSpacing(24);
    QLabel *caption = RevozevKit::label(QStringLiteral("PLANNING CONTEXT"), 10, QFont::Bold, textSecondary(), m_planningContext, true);
    QFont captionFont = caption->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    caption->setFont(captionFont);
    planningColumn->addWidget(caption);
    QLabel *contextText = RevozevKit::label(L("revozev.detail.planningContext"), 13, QFont::DemiBold, textPrimary(), m_planningContext);
    contextText->setWordWrap(true);
    planningColumn->addWidget(contextText);
    QLabel *hint = RevozevKit::label(L("revozev.detail.planningContextHint"), 11, QFont::Normal, textSecondary(), m_planningContext);
    hint->setWordWrap(true);
    planningColumn->addWidget(hint);
    planningColumn->addStretch(1);
    m_detailColumn->addWidget(m_planningContext);

    m_placeholder = new QWidget(m_detailColumn);
    auto *placeholderRow = new QHBoxLayout(m_placeholder);
    placeholderRow->setContentsMargins(24, 24, 24, 24);
    placeholderRow->setSpacing(8);
    placeholderRow->addWidget(new RevozevSymbol(QStringLiteral("sidebar.right"), 12, withOpacity(textSecondary(), 0.7), m_placeholder),
                              0, Qt::AlignTop);
    m_placeholderText = RevozevKit::label(QString(), 12.5, QFont::Normal, textSecondary(), m_placeholder);
    m_placeholderText->setWordWrap(true);
    placeholderRow->addWidget(m_placeholderText, 1, Qt::AlignTop);
    m_detailColumn->addWidget(m_placeholder);
    // The host stays in the stack as a fixed page, while refreshDetail() replaces the pane inside
    // it.
    m_detailHost = new QWidget(m_detailColumn);
    new QVBoxLayout(m_detailHost);
    m_detailHost->layout()->setContentsMargins(0, 0, 0, 0);
    m_detailColumn->addWidget(m_detailHost);

    m_handle = new RevozevResizeHandle(m_columns);
    connect(m_handle, &RevozevResizeHandle::dragged, this, &RevozevRunSurface::dragHandle);
    connect(m_handle, &RevozevResizeHandle::dragEnded, this, &RevozevRunSurface::endDrag);

    // A burst of worker events becomes one update per frame.
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(16);
    connect(&m_coalesce, &QTimer::timeout, this, &RevozevRunSurface::refreshNow);
    // The clock is only set up here. update() starts it in the phases where time passes and stops
    // it in the others.
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &RevozevRunSurface::tick);
    if (context.service) {
        connect(context.service, &RevozevService::runsChanged, this, &RevozevRunSurface::scheduleUpdate);
        connect(context.service, &RevozevService::stateChanged, this, &RevozevRunSurface::scheduleUpdate);
    }
    // The content stack sizes this page, which can happen without the surface itself being resized
    // or after its resizeEvent(), so the page's own resize events are watched too.
    m_columns->installEventFilter(this);
    // The first fetch is made at once, so a run the service already has is on the board when the
    // constructor returns.
    refreshNow();
}

RevozevRunSurface::~RevozevRunSurface() = default;

void RevozevRunSurface::setPlanningPaneFactory(std::function<QWidget *(QWidget *)> factory)
{
    // The old pane is dropped so that the next planning update builds one with the new factory;
    // clearing the pointer is what makes update() build again. An empty function brings back the
    // plain label. In other phases the pane is not built until planning is shown.
    m_planningFactory = std::move(factory);
    delete m_planning;
    m_planning = nullptr;
    if (m_run)
        update(*m_run);
}

void RevozevRunSurface::scheduleUpdate()
{
    // A running timer is left alone, not restarted. Signals arriving every 5 ms therefore still
    // give an update about every 16 ms; restarting would put it off for as long as they kept
    // coming.
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

void RevozevRunSurface::refreshNow()
{
    // A pending timeout is cancelled because the fetch below already brings what it would have
    // brought.
    m_coalesce.stop();
    const auto run = m_context.service ? m_context.service->run(m_context.surfaceID) : std::nullopt;
    // Without a service, or with no run for this surface, the board keeps what it last showed.
    if (!run)
        return;
    update(*run);
}

void RevozevRunSurface::select(const std::optional<QString> &blockID)
{
    // Ends repeated requests early, since any real change of selection goes through a whole
    // update().
    if (blockID == m_selection)
        return;
    m_selection = blockID;
    if (m_run)
        update(*m_run);
}

void RevozevRunSurface::setNow(const QDateTime &now)
{
    // The time is kept as well as passed on, because the next update() gives it to the header, the
    // steps and the detail pane.
    m_now = now;
    m_header->setNow(now);
    for (RevozevStepSection *step : std::as_const(m_steps))
        step->setNow(now);
    if (m_detail)
        m_detail->setNow(now);
}

void RevozevRunSurface::tick()
{
    setNow(QDateTime::currentDateTimeUtc());
}

// Brings the whole surface in line with one run. It has two early exits, for the live board and
// for planning; the widgets skipped there keep old content while hidden and are refreshed by the
// first update that gets past both.
void RevozevRunSurface::update(const RevozevRunState &run)
{
    ++m_updates;
    const RevozevRunPhase phase = run.phase;
    // This must be read before m_run is overwritten. The first run counts as a change. When
    // select() passes the stored run itself, the phases are equal and nothing counts as changed.
    const bool phaseChanged = !m_run || m_run->phase != phase;
    m_run = run;
    // Time passes only in these three phases; in the others the clock stops and the shown times
    // stand still.
    const bool ticking = phase == RevozevRunPhase::planning || phase == RevozevRunPhase::running
        || phase == RevozevRunPhase::merging;
    if (ticking && !m_clock.isActive())
        m_clock.start();
    else if (!ticking)
        m_clock.stop();
    // While the clock was stopped, m_now grew old. After ten minutes at the plan gate, a run that
    // starts would otherwise show times ten minutes behind until the first tick a second later.
    if (phaseChanged && ticking)
        m_now = QDateTime::currentDateTimeUtc();
    m_header->setRun(run, m_now);

    const bool live = phase == RevozevRunPhase::running || phase == RevozevRunPhase::merging;
    if (live) {
        // Built the first time a run goes live and then kept, so later live phases return to the
        // same board.
        if (!m_live) {
            m_live = new RevozevLiveBoard(m_context, m_content);
            m_content->addWidget(m_live);
        }
        m_live->setRun(run);
        m_content->setCurrentWidget(m_live);
        return;
    }
    m_content->setCurrentWidget(m_columns);

    if (phase == RevozevRunPhase::planning) {
        // The factory is asked once and its pane is kept for later planning phases. With no
        // factory, or one that returns null, a centred label stands in, which is why the cast
        // below is sound.
        if (!m_planning) {
            m_planning = m_planningFactory ? m_planningFactory(m_stage) : nullptr;
            if (!m_planning) {
                m_planning = RevozevKit::label(QStringLiteral("Revozev is shaping the build"), 13, QFont::DemiBold,
                                               textSecondary(), m_stage);
                static_cast<QLabel *>(m_planning)->setAlignment(Qt::AlignCenter);
            }
            m_stage->addWidget(m_planning);
        }
        m_stage->setCurrentWidget(m_planning);
        m_detailColumn->setCurrentWidget(m_planningContext);
        // The early return skips the call at the end of the function, so the columns are placed
        // here as well.
        layoutColumns();
        return;
    }
    m_stage->setCurrentWidget(m_boardScroll);
    const bool editable = RevozevBoard::editable(phase);

    // Each card below follows one pattern: its phase decides whether it shows, and it receives the
    // run only then. A hidden card may hold an older run.
    m_resume->setVisible(phase == RevozevRunPhase::interrupted);
    if (phase == RevozevRunPhase::interrupted)
        m_resume->setRun(run);
    const bool final = phase == RevozevRunPhase::finalGate || phase == RevozevRunPhase::done;
    m_completion->setVisible(final);
    if (final)
        m_completion->setRun(run, m_now);
    const bool ended = phase == RevozevRunPhase::failed || phase == RevozevRunPhase::cancelled;
    m_epilogue->setVisible(ended);
    if (ended)
        m_epilogue->setRun(run);
    // Both kinds of ending get the report. This branch does not show it, unlike the cards above;
    // after setRun() its visibility is the report's own matter, and only hiding is done here.
    if (final || ended)
        m_report->setRun(run);
    else
        m_report->hide();
    // At the plan gate the review also needs the run's artifacts; until they are there, the card
    // stays hidden.
    const bool review = phase == RevozevRunPhase::planGate && run.artifacts;
    if (review)
        m_planReview->setRun(run);
    m_planReview->setVisible(review);
    // The launch waits on the user's answer: asked above the plan.
    const auto question = phase == RevozevRunPhase::planGate && m_context.service
                              ? m_context.service->trustQuestion(m_context.surfaceID)
                              : std::nullopt;
    if (question)
        m_trust->setQuestion(*question);
    m_trust->setVisible(question.has_value());

    const QList<RevozevBlock> chain = run.plan ? run.plan->criticalPath() : QList<RevozevBlock>{};
    // A path of one block is not worth a card. The size test also guards the use of run.plan
    // below, since the chain is empty when there is no plan.
    const bool critical = editable && chain.size() >= 2;
    if (critical)
        m_critical->set(chain, run.plan->blocks.size());
    m_critical->setVisible(critical);

    // The ids are collected whatever the phase and length of the chain, so cards can carry the
    // critical mark even when the summary card is hidden.
    QSet<QString> criticalIDs;
    for (const RevozevBlock &block : chain)
        criticalIDs.insert(block.id);
    const QList<QList<RevozevBlock>> waves = RevozevBoard::boardWaves(run);
    // Sections are reused by position, not by content: going from four waves to two deletes the
    // last two, going from two to five appends three. Afterwards both lists have the same length,
    // which the indexing below needs.
    while (m_steps.size() > waves.size())
        delete m_steps.takeLast();
    while (m_steps.size() < waves.size()) {
        auto *step = new RevozevStepSection(m_context, m_stepColumn->parentWidget());
        // Picking the block that is already selected clears the selection.
        connect(step, &RevozevStepSection::selectRequested, this, [this](const QString &id) {
            select(m_selection == id ? std::nullopt : std::optional(id));
        });
        m_stepColumn->addWidget(step);
        m_steps.append(step);
    }
    // Counts the blocks in the waves before this one: waves of 3, 2 and 4 blocks get the offsets
    // 0, 3 and 5.
    int offset = 0;
    for (qsizetype i = 0; i < waves.size(); ++i) {
        RevozevStepSection::Input input;
        input.index = int(i);
        input.wave = waves[i];
        input.editable = editable;
        input.isLast = i == waves.size() - 1;
        input.criticalIDs = criticalIDs;
        input.selection = m_selection;
        input.offset = offset;
        m_steps[i]->setInput(input, run, m_now);
        offset += int(waves[i].size());
    }
    m_lane->setRun(run);
    refreshDetail();
    layoutColumns();
}

// Needs a stored run, so it is called from update() after m_run is set.
void RevozevRunSurface::refreshDetail()
{
    const bool editable = RevozevBoard::editable(m_run->phase);
    // A selected id that the run no longer has gives null, just as no selection does, and leads to
    // the placeholder. The selection itself is kept, so the pane opens again if the block comes
    // back.
    const RevozevBlockState *state = m_selection ? m_run->block(*m_selection) : nullptr;
    if (!state) {
        if (m_detail) {
            // The pane's own closeRequested signal can lead here through select() and update().
            // Deleting it directly would destroy the sender in the middle of its signal.
            m_detail->deleteLater();
            m_detail = nullptr;
        }
        RevozevKit::setText(m_placeholderText, L(editable ? "revozev.detail.pickToEdit" : "revozev.detail.pickToWatch"));
        m_detailColumn->setCurrentWidget(m_placeholder);
        return;
    }
    // Another block, or the board opening or closing for edits, builds a fresh pane.
    if (m_detail && (m_detail->blockID() != state->id() || m_detail->isEditable() != editable)) {
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (!m_detail) {
        m_detail = new RevozevDetailPane(m_context, *state, *m_run, editable, m_detailHost);
        m_detailHost->layout()->addWidget(m_detail);
        connect(m_detail, &RevozevDetailPane::closeRequested, this, [this] { select(std::nullopt); });
    }
    // A new pane needs this call too, because its constructor is not given the time.
    m_detail->setState(*state, *m_run, m_now);
    m_detailColumn->setCurrentWidget(m_detailHost);
}

double RevozevRunSurface::detailWidth() const
{
    // Works out the width for the present window from the preferred one, which stays unchanged; a
    // resize alone does not overwrite what the user chose.
    return RevozevBoard::detailWidth(m_columns->width(), m_detailWidth);
}

void RevozevRunSurface::layoutColumns()
{
    const int width = m_columns->width();
    const int height = m_columns->height();
    const int detail = int(detailWidth());
    // One point goes to the divider. With a width of 1200 and a detail of 360, the stage gets 839,
    // the divider sits at 839, the detail starts at 840, and the 9-point handle covers 835 to 843,
    // centred on the divider. The lower bound prevents a negative stage.
    const int stage = std::max(width - detail - 1, 0);
    m_stage->setGeometry(0, 0, stage, height);
    m_divider->setGeometry(stage, 0, 1, height);
    m_detailColumn->setGeometry(stage + 1, 0, detail, height);
    m_handle->setGeometry(stage - 4, 0, 9, height);
    m_handle->raise();
}

void RevozevRunSurface::dragHandle(double translation)
{
    // The width at the first move stays the base for the whole drag. Since the translation is a
    // total, adding it to the width already changed would count the earlier moves again.
    const double base = m_dragBase.value_or(m_detailWidth);
    m_dragBase = base;
    m_detailWidth = RevozevBoard::draggedWidth(m_columns->width(), base, translation);
    RevozevBoard::storeDetailWidth(m_detailWidth);
    layoutColumns();
}

void RevozevRunSurface::endDrag()
{
    // Without this, the next drag would start from the width before the last one.
    m_dragBase.reset();
}

void RevozevRunSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutColumns();
}

bool RevozevRunSurface::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_columns && event->type() == QEvent::Resize)
        layoutColumns();
    // The resize is only observed; the event still goes on to the page.
    return QWidget::eventFilter(watched, event);
}

QString RevozevRunSurface::placeholderText() const
{
    // The detail column keeps its current page while the live board covers it, so the page alone
    // does not prove that the text is on view.
    return m_detailColumn->currentWidget() == m_placeholder && showsDetailColumn() ? m_placeholderText->text() : QString();
}

bool RevozevRunSurface::showsPlanningContext() const
{
    return showsDetailColumn() && m_detailColumn->currentWidget() == m_planningContext;
}

bool RevozevRunSurface::showsDetailColumn() const
{
    // Asks which page is current, not whether it is visible, so the answer also holds before the
    // window is shown.
    return m_content->currentWidget() == m_columns;
}

} // namespace kavrit
