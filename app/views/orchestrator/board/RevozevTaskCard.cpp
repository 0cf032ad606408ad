/*
 * Shows one block of a run as a clickable card and turns its buttons and pickers into service
 * calls. setState() compares what arrives with what is held and, on a difference, stores it and
 * runs refresh(), which derives texts, colours and visibility from the stored members. setNow()
 * touches only the timing, and hovering only the frame. The card does not change the block itself:
 * stop, retry, reassign and the held choices go to the service with the block's and the surface's
 * ids, and the card shows the outcome when the next setState() brings it.
 */
#include "app/views/orchestrator/board/RevozevTaskCard.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/kit/FlowLayout.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace kavrit {

using namespace ThemePalette;
using Kind = RevozevBlockPhase::Kind;

namespace {

// One line of machine text cut in the middle when it is too long.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // A small fixed width keeps a long command from widening the card; the layout's stretch gives
    // the label its real width.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {20, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // The text is cut while painting, so it follows each new width and text() still returns
        // all of it.
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
    }
};

// The choices of a block waiting after a "No", in the order chooseHeld() takes them.
constexpr std::array<const char *, 3> holdKeys{"revozev.block.mergeHeld", "revozev.card.retry", "revozev.block.drop"};

QLabel *badge(const QString &key, const QColor &tint, QWidget *parent)
{
    QLabel *l = RevozevKit::label(L10n::shared().text(key), 9.5, QFont::DemiBold, tint, parent);
    l->setContentsMargins(6, 2, 6, 2);
    l->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(cssColor(withOpacity(tint, 0.12))));
    // Keeps the pill at the size of its text when the title beside it takes up the remaining
    // width.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

} // namespace

// Builds each row once; refresh() later decides which of them show. The title stays empty until
// the first setState(), which uses that as the sign that nothing has been shown yet.
RevozevTaskCard::RevozevTaskCard(const RevozevBoardContext &context, QWidget *parent)
    : RevozevCard(parent, 8), m_context(context)
{
    setObjectName(QStringLiteral("taskCard"));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_glyph = new RevozevPhaseGlyph(m_state.phase, this);
    header->addWidget(m_glyph, 0, Qt::AlignTop);
    m_title = RevozevKit::label(QString(), 13, QFont::DemiBold, textPrimary(), this);
    m_title->setWordWrap(true);
    header->addWidget(m_title, 1, Qt::AlignTop);
    // This badge, the next one and the hold buttons get their words here and not in refresh(), so
    // changeEvent() has to set them again when the language changes.
    m_replanned = badge(QStringLiteral("revozev.block.replanned"), amber(), this);
    header->addWidget(m_replanned, 0, Qt::AlignTop);
    m_escalated = badge(QStringLiteral("revozev.block.escalated"), accent(), this);
    m_escalated->setToolTip(L("revozev.block.escalatedHelp"));
    header->addWidget(m_escalated, 0, Qt::AlignTop);
    m_critical = new RevozevSymbol(QStringLiteral("point.3.connected.trianglepath.dotted"), 9,
                                   withOpacity(accent(), 0.85), this);
    m_critical->setToolTip(L("revozev.critical.badge"));
    header->addWidget(m_critical, 0, Qt::AlignTop);
    m_timer = RevozevKit::label(QString(), 10.5, QFont::Medium, blue(), this, true);
    m_timer->setObjectName(QStringLiteral("cardTimer"));
    header->addWidget(m_timer, 0, Qt::AlignTop);
    // The tier here is only a starting text that refresh() replaces. The neutral fill on the next
    // line takes the place of the tinted one from badge().
    m_tier = badge(QStringLiteral("revozev.tier.standard"), textSecondary(), this);
    m_tier->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(cssColor(white(0.05))));
    header->addWidget(m_tier, 0, Qt::AlignTop);
    column->addLayout(header);

    m_summary = RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), this);
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);

    // The arrow and the text share a widget so that they show and hide together.
    m_latestRow = new QWidget(this);
    auto *latest = new QHBoxLayout(m_latestRow);
    latest->setContentsMargins(0, 0, 0, 0);
    latest->setSpacing(4);
    latest->addWidget(new RevozevSymbol(QStringLiteral("chevron.right"), 7, blue(), m_latestRow));
    m_latest = new MiddleElidedLabel(m_latestRow);
    m_latest->setFont(ThemePalette::font(10.5, QFont::Medium, Design::monospaced));
    setTextColour(m_latest, textSecondary());
    latest->addWidget(m_latest, 1);
    column->addWidget(m_latestRow);

    m_declined = RevozevKit::label(QString(), 10.5, QFont::Medium, amber(), this);
    m_declined->setObjectName(QStringLiteral("cardDeclined"));
    m_declined->setWordWrap(true);
    m_declined->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_declined);

    // What the block went without while the folder was not trusted.
    m_leftOut = RevozevKit::label(QString(), 10.5, QFont::Medium, amber(), this);
    m_leftOut->setObjectName(QStringLiteral("cardLeftOut"));
    m_leftOut->setWordWrap(true);
    column->addWidget(m_leftOut);

    m_reason = RevozevKit::label(QString(), 11, QFont::Normal, red(), this);
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_reason);
    m_track = new RevozevPipelineTrack(m_state.phase, this);
    column->addWidget(m_track);

    // A block waiting after a "No" goes on only as the user says: its three choices, wrapping
    // in a narrow cell.
    m_holdRow = new QWidget(this);
    m_holdRow->setObjectName(QStringLiteral("cardHoldChoices"));
    auto *choices = new FlowLayout(6, m_holdRow);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setItemsFitTheRow(true);
    using S = RevozevTextButton::Style;
    // Matched to holdKeys by position: accent for merging, plain for retrying, red for dropping.
    // The same index goes to chooseHeld(), so a change of order must be made in all three places.
    const std::array<QColor, 3> holdTints{accent(), textPrimary(), red()};
    for (int i = 0; i < int(holdKeys.size()); ++i) {
        auto *button = new RevozevTextButton(L(holdKeys[i]), S::bordered, holdTints[i], m_holdRow);
        button->setElides(true);
        choices->addWidget(button);
        m_holdButtons.append(button);
        // The index is captured by value, because the loop variable is gone when the click comes.
        connect(button, &Pressable::clicked, this, [this, i] { chooseHeld(i); });
    }
    column->addWidget(m_holdRow);

    m_reviewRow = new RevozevCard(this, 6);
    m_reviewRow->setFill(white(0.03));
    m_reviewRow->setStroke(Qt::transparent, 0);
    // The caption and the verdict on one line, the reviewer on the next: in a card's narrow
    // cell the three side by side cut one of them in most languages.
    auto *reviewLines = new QVBoxLayout(m_reviewRow);
    reviewLines->setContentsMargins(8, 6, 8, 6);
    reviewLines->setSpacing(4);
    auto *review = new QHBoxLayout;
    review->setSpacing(6);
    m_reviewEye = new RevozevSymbol(QStringLiteral("eye"), 9, textSecondary(), m_reviewRow);
    review->addWidget(m_reviewEye);
    m_reviewCaption = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), m_reviewRow);
    m_reviewCaption->setFont(RevozevKit::captionFont(9.5, 0.5));
    review->addWidget(m_reviewCaption);
    review->addStretch(1);
    m_verdict = RevozevKit::label(QString(), 9.5, QFont::DemiBold, blue(), m_reviewRow);
    m_verdict->setWordWrap(true);
    m_verdict->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    review->addWidget(m_verdict, 1);
    m_verdictMark = new RevozevSymbol(QStringLiteral("checkmark"), 8, green(), m_reviewRow);
    review->addWidget(m_verdictMark);
    reviewLines->addLayout(review);
    auto *reviewerLine = new QHBoxLayout;
    reviewerLine->setSpacing(6);
    m_reviewerLabel = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), m_reviewRow);
    m_reviewerLabel->setWordWrap(true);
    reviewerLine->addWidget(m_reviewerLabel, 1);
    // A picker and a plain label exist for the same fact, here and in the footer. refresh() shows
    // the picker while the block can be reassigned and the label otherwise.
    m_reviewerPicker = makeAssignmentPicker(context.service, m_reviewRow);
    reviewerLine->addWidget(m_reviewerPicker, 1, Qt::AlignLeft);
    reviewLines->addLayout(reviewerLine);
    column->addWidget(m_reviewRow);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    m_workerLabel = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    footer->addWidget(m_workerLabel);
    m_workerPicker = makeAssignmentPicker(context.service, this);
    footer->addWidget(m_workerPicker);
    footer->addStretch(1);
    m_dependencyMark = new RevozevSymbol(QStringLiteral("arrow.turn.down.right"), 8,
                                         withOpacity(textSecondary(), 0.7), this);
    footer->addWidget(m_dependencyMark);
    m_files = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    footer->addWidget(m_files);
    m_cost = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    footer->addWidget(m_cost);
    m_action = new RevozevTextButton(QString(), RevozevTextButton::Style::ghost, red(), this);
    m_action->setObjectName(QStringLiteral("cardAction"));
    footer->addWidget(m_action);
    column->addLayout(footer);

    // One button serves both Stop and Retry; act() decides which is meant from the state at the
    // time of the click.
    connect(m_action, &Pressable::clicked, this, &RevozevTaskCard::act);
    connect(m_workerPicker, &RevozevAssignmentPicker::picked, this, [this](const WorkerAssignment &a) {
        // The block's id is read when a choice is made, not when the connection is made, as the
        // constructor does not know the block yet.
        if (m_context.service)
            m_context.service->reassign(m_state.id(), m_context.surfaceID, a);
    });
    connect(m_reviewerPicker, &RevozevAssignmentPicker::picked, this, [this](const WorkerAssignment &a) {
        if (m_context.service)
            m_context.service->reassignReviewer(m_state.id(), m_context.surfaceID, a);
    });
}

void RevozevTaskCard::setState(const RevozevBlockState &state, const RevozevRunState &run, const Marks &marks,
                               const QDateTime &now)
{
    // These values come from the run as a whole, so they can change while the block's own state
    // stays the same. That is why they are compared and stored separately.
    const bool reassignable = run.canReassign(state.id());
    const bool retryable = RevozevBoard::retryable(state.phase, run.phase);
    const bool holdChoices = RevozevBoard::offersHoldChoices(state, run.phase);
    // For a skipped block the phase's text is the id of the block that caused it. If the run does
    // not know that id, the cause is null and the card counts as not held.
    const RevozevBlockState *cause = state.phase.kind == Kind::skipped ? run.block(state.phase.text) : nullptr;
    // Only a failed cause passes its hold on, so a card can tell being skipped behind a block that
    // waits for the user from being skipped behind an ordinary failure.
    const RevozevBlockState::Hold frozenBy =
        cause && cause->phase.kind == Kind::failed ? cause->hold : RevozevBlockState::Hold::none;
    // Skips the full refresh when nothing shown could differ; the time still moves on. The title
    // test forces the first refresh, even for a state equal to the default one.
    if (state == m_state && run.phase == m_runPhase && marks == m_marks && reassignable == m_reassignable
        && retryable == m_retryable && holdChoices == m_holdChoices && frozenBy == m_frozenBy
        && !m_title->text().isEmpty()) {
        setNow(now);
        return;
    }
    m_state = state;
    m_runPhase = run.phase;
    m_marks = marks;
    m_reassignable = reassignable;
    m_retryable = retryable;
    m_holdChoices = holdChoices;
    m_frozenBy = frozenBy;
    // Set before refresh(), which computes the elapsed time from it.
    m_now = now;
    refresh();
}

void RevozevTaskCard::setNow(const QDateTime &now)
{
    m_now = now;
    // A block that is not live has a fixed time, so its card only remembers the new one.
    if (live())
        refreshTiming();
}

bool RevozevTaskCard::live() const
{
    // Takes the run's phase as well as the block's: a block left in a working phase by an
    // interrupted run is not live.
    return RevozevBoard::isLive(m_state.phase, m_runPhase);
}

void RevozevTaskCard::refreshTiming()
{
    const RevozevBlockPhase &phase = m_state.phase;
    QString timer;
    QColor colour = blue();
    // Every attempt counts; one cut short by an interruption stands still until the resume.
    const bool cut = !RevozevBoard::goesOn(m_runPhase) && RevozevBoard::isLive(phase, RevozevRunPhase::running);
    // A live block is measured up to m_now and shown in blue. A finished or cut one is measured
    // without a current time, so its value stands still, and it is greyed. A total of zero shows
    // no timer.
    if (live() && m_state.startedAt) {
        timer = RevozevBoard::elapsedText(RevozevRunMetrics::blockSeconds(m_state, m_now));
    } else if ((phase.kind == Kind::done || cut) && RevozevRunMetrics::blockSeconds(m_state) > 0) {
        timer = RevozevBoard::elapsedText(RevozevRunMetrics::blockSeconds(m_state));
        colour = textSecondary();
    }
    RevozevKit::setText(m_timer, timer);
    RevozevKit::setColor(m_timer, colour);
    m_timer->setVisible(!timer.isEmpty());
    // The tier takes the timer's place in the header: it shows only when there is no time to
    // display and the board is open for edits.
    m_tier->setVisible(timer.isEmpty() && m_marks.editable);
}

// Rewrites the card from the stored members alone, so it can run again at any time, as it does on
// a change of language. Its order matters little, except that the frame comes last.
void RevozevTaskCard::refresh()
{
    const RevozevBlockPhase &phase = m_state.phase;
    const RevozevBlock &block = m_state.block;
    m_glyph->setPhase(phase);
    RevozevKit::setText(m_title, block.title);
    m_replanned->setVisible(RevozevBoard::isReplanned(block.id));
    m_escalated->setVisible(m_state.escalated);
    m_critical->setVisible(m_marks.critical);
    // The tier's raw name completes the key, as in revozev.tier.standard, so each tier needs a
    // text under its own name.
    RevozevKit::setText(m_tier, L10n::shared().text(QStringLiteral("revozev.tier.") + RevozevTiers::toRaw(block.tier)));
    refreshTiming();
    RevozevKit::setText(m_summary, RevozevBoard::requestHeadline(block.prompt));

    const bool live = this->live();
    RevozevKit::setText(m_latest, m_state.lastAction);
    // The last action is shown only while work goes on; the label keeps the text after that, but
    // the row is hidden.
    const bool latestShown = live && !m_state.lastAction.isEmpty();
    m_latestRow->setVisible(latestShown);
    // What the user turned down stays on the block once its next step or its end replaced the
    // latest action; while that still says it, once is enough.
    QStringList declined;
    for (const QString &what : m_state.declined)
        declined.append(L10n::format(L("revozev.block.declined"), {what}));
    const QString declinedText = declined.join(u'\n');
    RevozevKit::setText(m_declined, declinedText);
    // Hidden only when the latest action is exactly this text. With two refusals the joined text
    // has two lines, so a latest action that repeats just one of them does not hide it.
    m_declined->setVisible(!declinedText.isEmpty() && !(latestShown && declinedText == m_state.lastAction));
    const QString leftOut = RevozevBoard::leftOutLines(m_state).join(u'\n');
    RevozevKit::setText(m_leftOut, leftOut);
    m_leftOut->setVisible(!leftOut.isEmpty());

    QString reason;
    // The phase's text has two meanings: for a failed block it is the reason itself, for a skipped
    // one the id of the causing block, which is put into a sentence. The hold passed on by that
    // block picks the wording: waiting, dropped or plainly skipped.
    if (phase.kind == Kind::failed)
        reason = phase.text;
    else if (phase.kind == Kind::skipped)
        reason = L10n::format(L(m_frozenBy == RevozevBlockState::Hold::waiting   ? "revozev.block.skippedWaiting"
                                : m_frozenBy == RevozevBlockState::Hold::dropped ? "revozev.block.skippedDropped"
                                                                                 : "revozev.block.skipped"),
                              {phase.text});
    RevozevKit::setText(m_reason, reason);
    // Waiting for the user or dropped by the user is no failure of the agent's.
    RevozevKit::setColor(m_reason, heldByUser() ? amber() : red());
    m_reason->setVisible(!reason.isEmpty());
    m_holdRow->setVisible(m_holdChoices);
    m_track->setPhase(phase);
    // The track shows only for phases that belong to the pipeline in the run's present phase.
    m_track->setVisible(RevozevBoard::onPipeline(phase, m_runPhase));

    const bool reviewing = phase.kind == Kind::reviewing;
    // A merged block without a verdict says so, reviewer or not.
    const bool unreviewed = phase.kind == Kind::done && !m_state.reviewDelivered.value_or(false);
    m_reviewRow->setVisible(m_state.reviewer.has_value() || unreviewed);
    if (m_state.reviewer || unreviewed) {
        m_reviewEye->set(QStringLiteral("eye"), reviewing ? blue() : textSecondary());
        RevozevKit::setText(m_reviewCaption, L("revozev.card.review").toUpper());
        // At most one of the two shows. Without a reviewer both are hidden, and the row holds only
        // the caption and the note that the block is unreviewed.
        m_reviewerPicker->setVisible(m_state.reviewer && m_reassignable);
        m_reviewerLabel->setVisible(m_state.reviewer && !m_reassignable);
        if (m_state.reviewer && m_reassignable)
            m_reviewerPicker->setCurrent(m_state.reviewer);
        else if (m_state.reviewer && m_context.service)
            RevozevKit::setText(m_reviewerLabel, m_context.service->label(*m_state.reviewer));
        RevozevKit::setColor(m_reviewerLabel, reviewing ? blue() : textSecondary());
        QString verdict;
        QColor verdictColour = blue();
        // The check mark and the text exclude each other: a reviewing block has the running text,
        // a merged one without a verdict the amber note, and a merged one with a verdict only the
        // mark. In other phases neither shows.
        const bool mark = phase.kind == Kind::done && !unreviewed;
        if (reviewing) {
            verdict = L("revozev.step.status.running");
        } else if (unreviewed) {
            verdict = L("revozev.card.unreviewed");
            verdictColour = amber();
        }
        RevozevKit::setText(m_verdict, verdict);
        RevozevKit::setColor(m_verdict, verdictColour);
        // Why, in the reviewer CLI's words where it said any.
        m_verdict->setToolTip(unreviewed && m_state.reviewer
                                  ? m_state.reviewNote.value_or(L("revozev.card.reviewMissing"))
                                  : QString());
        // The text is empty when the mark stands for the verdict, and hiding it gives its space
        // back to the row.
        m_verdict->setVisible(!verdict.isEmpty());
        m_verdictMark->setVisible(mark);
    }

    m_workerPicker->setVisible(m_reassignable);
    if (m_reassignable)
        m_workerPicker->setCurrent(m_state.assignment);
    // Empty while the picker is in use, and also without an assignment or a service; the label is
    // then hidden.
    const QString worker = !m_reassignable && m_state.assignment && m_context.service
                               ? m_context.service->label(*m_state.assignment)
                               : QString();
    RevozevKit::setText(m_workerLabel, worker);
    m_workerLabel->setVisible(!worker.isEmpty());
    // Dependencies matter while the plan can still be edited, so the arrow goes away afterwards.
    // Their titles are in its tooltip.
    m_dependencyMark->setVisible(m_marks.editable && !m_marks.dependencies.isEmpty());
    m_dependencyMark->setToolTip(m_marks.dependencies.join(QStringLiteral(" \u00b7 ")));
    RevozevKit::setText(m_files, m_state.touchedFiles.isEmpty()
                                     ? QString()
                                     : QStringLiteral("\u2630 %1").arg(m_state.touchedFiles.size()));
    m_files->setVisible(!m_state.touchedFiles.isEmpty());
    const QString cost = RevozevBoard::costText(m_state.costUSD);
    RevozevKit::setText(m_cost, cost);
    m_cost->setVisible(!cost.isEmpty());

    // Live is tested before retryable, in the same order as in act(), so the title matches what a
    // click does. When neither holds, the old title stays on the hidden button.
    if (live) {
        m_action->setTitle(L("revozev.card.stop"));
        m_action->setTint(red());
    } else if (m_retryable) {
        m_action->setTitle(L("revozev.card.retry"));
        m_action->setTint(accent());
    }
    // A waiting block's Retry is among its choices.
    m_action->setVisible(live || (m_retryable && !m_holdChoices));
    // The frame depends on the hold and the marks as well as the phase, so it is redone with each
    // refresh.
    refreshFrame();
}

void RevozevTaskCard::refreshFrame()
{
    const RevozevBlockPhase &phase = m_state.phase;
    setFill(m_marks.selected ? white(0.075) : (m_hovering ? white(0.045) : white(0.055)));
    // The first match below wins. Selection outranks the block's condition, and a hold outranks
    // failure: a failed block that waits for the user gets an amber border, not a red one. The
    // hover colour shows only when none applies.
    QColor border = white(m_hovering ? 0.112 : 0.07);
    if (m_marks.selected)
        border = withOpacity(accent(), 0.75);
    else if (heldByUser())
        border = withOpacity(amber(), 0.45);
    else if (phase.isFailure())
        border = withOpacity(red(), 0.4);
    else if (phase.isInFlight() && live())
        border = withOpacity(blue(), 0.45);
    else if (phase.kind == Kind::awaitingMerge || phase.kind == Kind::merging)
        border = withOpacity(accent(), 0.35);
    else if (phase.kind == Kind::done)
        border = withOpacity(green(), 0.28);
    // The wider stroke sets the selected card apart by more than its colour.
    setStroke(border, m_marks.selected ? 1.5 : 1);
}

void RevozevTaskCard::act()
{
    if (!m_context.service)
        return;
    // Checks the stored state again, so a block that is neither live nor retryable does nothing.
    // Retry also passes the project, which stop does not need.
    if (live())
        m_context.service->stop(m_state.id(), m_context.surfaceID);
    else if (m_retryable)
        m_context.service->retry(m_state.id(), m_context.surfaceID, m_context.project);
}

bool RevozevTaskCard::heldByUser() const
{
    // True for a block that waits for the user, one the user dropped, and one skipped behind
    // either. The reason text and the border use it to choose amber over red.
    return m_state.waitsForUser() || m_state.isDropped() || m_frozenBy != RevozevBlockState::Hold::none;
}

void RevozevTaskCard::chooseHeld(int index)
{
    RevozevService *service = m_context.service;
    // The choices are honoured only while they are on offer, whatever index comes in.
    if (!service || !m_holdChoices)
        return;
    switch (index) {
    case 0: service->mergeHeld(m_state.id(), m_context.surfaceID, m_context.project); break;
    case 1: service->retry(m_state.id(), m_context.surfaceID, m_context.project); break;
    case 2: service->dropHeld(m_state.id(), m_context.surfaceID, m_context.project); break;
    default: break;
    }
}

QStringList RevozevTaskCard::holdChoices() const
{
    QStringList titles;
    // isVisibleTo() asks whether the row would show inside the card, so this and the getters below
    // also work while the window itself is hidden.
    if (m_holdRow->isVisibleTo(this))
        for (const RevozevTextButton *button : m_holdButtons)
            titles.append(button->title());
    return titles;
}

void RevozevTaskCard::mouseReleaseEvent(QMouseEvent *event)
{
    RevozevCard::mouseReleaseEvent(event);
    // Selection happens on release and only inside the card, so moving the pointer off before
    // letting go cancels it. Nothing follows the signal, since its receivers may refresh this
    // card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT selectRequested(m_state.id());
}

void RevozevTaskCard::enterEvent(QEnterEvent *event)
{
    RevozevCard::enterEvent(event);
    m_hovering = true;
    // Hovering alters only the fill and the border, so the texts are left alone.
    refreshFrame();
}

void RevozevTaskCard::leaveEvent(QEvent *event)
{
    RevozevCard::leaveEvent(event);
    m_hovering = false;
    refreshFrame();
}

void RevozevTaskCard::changeEvent(QEvent *event)
{
    RevozevCard::changeEvent(event);
    // An empty id means that no state has arrived, so there is nothing to translate. refresh() is
    // called directly because setState() would find the state unchanged and return early.
    if (event->type() == QEvent::LanguageChange && !m_state.id().isEmpty()) {
        m_replanned->setText(L("revozev.block.replanned"));
        m_escalated->setText(L("revozev.block.escalated"));
        for (int i = 0; i < int(m_holdButtons.size()); ++i)
            m_holdButtons[i]->setTitle(L(holdKeys[i]));
        refresh();
    }
}

QString RevozevTaskCard::timingText() const
{
    // The timer and the tier share one place in the header, and at most one of them shows.
    if (m_timer->isVisibleTo(this))
        return m_timer->text();
    return m_tier->isVisibleTo(this) ? m_tier->text() : QString();
}

QString RevozevTaskCard::summaryText() const { return m_summary->text(); }
QString RevozevTaskCard::reasonText() const { return m_reason->isVisibleTo(this) ? m_reason->text() : QString(); }
// The label keeps its text when it is hidden as a repeat of the latest action, so the text alone
// would not tell what the user sees.
QString RevozevTaskCard::declinedText() const { return m_declined->isVisibleTo(this) ? m_declined->text() : QString(); }
QString RevozevTaskCard::leftOutText() const { return m_leftOut->isVisibleTo(this) ? m_leftOut->text() : QString(); }
QString RevozevTaskCard::verdictText() const
{
    if (!m_reviewRow->isVisibleTo(this))
        return {};
    // The mark is asked first because the verdict text is empty when the mark shows.
    if (m_verdictMark->isVisibleTo(this))
        return QStringLiteral("\u2713");
    return m_verdict->isVisibleTo(this) ? m_verdict->text() : QString();
}
bool RevozevTaskCard::showsTrack() const { return m_track->isVisibleTo(this); }
bool RevozevTaskCard::showsLatestAction() const { return m_latestRow->isVisibleTo(this); }
bool RevozevTaskCard::showsReplannedBadge() const { return m_replanned->isVisibleTo(this); }
// The worker's picker stands for both, as it shows exactly when the block can be reassigned; the
// reviewer's also needs a reviewer.
bool RevozevTaskCard::showsPickers() const { return m_workerPicker->isVisibleTo(this); }
// The button keeps its last title while hidden, so its visibility decides whether there is an
// action.
QString RevozevTaskCard::actionTitle() const { return m_action->isVisibleTo(this) ? m_action->title() : QString(); }

} // namespace kavrit
