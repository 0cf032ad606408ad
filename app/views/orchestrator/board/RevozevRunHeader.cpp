/*
 * Draws the band above a run and turns presses on its buttons into calls on the service. A new
 * state arrives through setRun, is kept as a copy, and refresh rebuilds texts, counters, button
 * visibility and enabled flags from that copy plus what the service reports for this surface.
 * Presses and the launch shortcut both end in trigger, which checks again that the action is shown
 * and enabled before it acts. Long calls go through runLong, whose pending flag refresh reads to
 * switch the button off. Nothing is refreshed until a first setRun has set m_hasRun.
 */
#include "app/views/orchestrator/board/RevozevRunHeader.h"

#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/usage/ElidedLabel.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevConfirm.h"
#include "core/git/Worktree.h"
#include "core/orchestrator/RevozevPlanProgress.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using Op = RevozevService::Operation;

namespace {
// Must equal the first entry of counterKeys: refreshCounters looks the widgets up by this key, and
// a key that was not inserted would give null labels.
const QString statusKey = QStringLiteral("status");
// Left-to-right order of the counters. The strings other than "status" are also the translation
// keys for their captions in refreshCounters.
const char *const counterKeys[] = {"status", "revozev.counter.blocks", "revozev.counter.elapsed",
                                   "revozev.counter.cost", "revozev.counter.tokens"};
} // namespace

// Builds every control once, including buttons for phases the run may not reach; refresh later
// only shows, hides and retitles them. No run is known yet, so the texts that depend on one start
// empty.
RevozevRunHeader::RevozevRunHeader(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("runHeader"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 16, 24, 14);
    outer->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    outer->addLayout(row);

    auto *identity = new QVBoxLayout;
    identity->setSpacing(6);
    auto *phaseLine = new QHBoxLayout;
    phaseLine->setSpacing(6);
    m_pill = new RevozevPhasePill(RevozevRunPhase::planning, this);
    phaseLine->addWidget(m_pill);
    // A widget of its own rather than a bare layout, so that the icon and the name can be hidden
    // together when there is no integration branch.
    m_branchRow = new QWidget(this);
    auto *branch = new QHBoxLayout(m_branchRow);
    branch->setContentsMargins(0, 0, 0, 0);
    branch->setSpacing(4);
    branch->addWidget(new RevozevSymbol(QStringLiteral("arrow.triangle.branch"), 10, textSecondary(), m_branchRow));
    // A long branch name gives way in its middle, whole in its tooltip.
    m_branch = new ElidedLabel(QString(), Qt::ElideMiddle, m_branchRow);
    m_branch->setTextFormat(Qt::PlainText);
    m_branch->setFont(ThemePalette::font(10.5, QFont::Medium, Design::monospaced));
    setTextColour(m_branch, textSecondary());
    m_branch->setTextInteractionFlags(Qt::TextSelectableByMouse);
    branch->addWidget(m_branch, 1);
    phaseLine->addWidget(m_branchRow);
    phaseLine->addStretch(1);
    identity->addLayout(phaseLine);
    m_title = RevozevKit::label(QString(), 20, QFont::Bold, textPrimary(), this);
    m_title->setWordWrap(true);
    m_title->setObjectName(QStringLiteral("runTitle"));
    identity->addWidget(m_title);
    m_subtitle = RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identity->addWidget(m_subtitle);
    row->addLayout(identity, 1);
    row->addSpacing(12);

    m_countersBox = new QWidget(this);
    auto *counters = new QHBoxLayout(m_countersBox);
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setSpacing(16);
    // The widgets are kept in hashes for lookup by key, but a QHash has no fixed order, so
    // m_counterOrder records the order on screen for counterTexts.
    for (const char *key : counterKeys) {
        auto *box = new QWidget(m_countersBox);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        QLabel *value = RevozevKit::label(QString(), 13, QFont::DemiBold, textPrimary(), box);
        QLabel *caption = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), box);
        caption->setFont(RevozevKit::captionFont(9.5, 0.6));
        column->addWidget(value, 0, Qt::AlignRight);
        column->addWidget(caption, 0, Qt::AlignRight);
        counters->addWidget(box, 0, Qt::AlignTop);
        const QString k = QString::fromLatin1(key);
        m_counters.insert(k, {value, caption});
        m_counterBoxes.insert(k, box);
        m_counterOrder.append(k);
    }
    row->addWidget(m_countersBox, 0, Qt::AlignTop);

    m_actionsBox = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actionsBox);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    // Added to the layout directly and not through add, so it has no entry in m_actions. The
    // visibility loop in refresh therefore passes it by, and isActionEnabled returns false for it.
    m_plannerLabel = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), m_actionsBox);
    actions->addWidget(m_plannerLabel, 0, Qt::AlignTop);
    // Registers a control under its action and wires its click to trigger. The inner lambda copies
    // action, because it runs long after this constructor's locals are gone; add itself may
    // capture by reference as it is used only here.
    const auto add = [&](Action action, QWidget *widget) {
        m_actions.insert(action, widget);
        actions->addWidget(widget, 0, Qt::AlignTop);
        if (auto *pressable = qobject_cast<Pressable *>(widget))
            connect(pressable, &Pressable::clicked, this, [this, action] { trigger(action); });
    };
    using S = RevozevTextButton::Style;
    // The widget types given here must match the static_casts in refresh and changeEvent, which
    // recover the button class from the plain QWidget pointer without a check at run time.
    add(Action::cancelPlanning, new RevozevTextButton(L("revozev.planning.cancel"), S::bordered, textPrimary(), m_actionsBox));
    add(Action::discard, new RevozevTextButton(L("revozev.gate.discard"), S::plain, textSecondary(), m_actionsBox));
    add(Action::launch, new RevozevPrimaryButton(L("revozev.gate.launch"), QStringLiteral("play.fill"), m_actionsBox));
    add(Action::pause, new RevozevTextButton(L("revozev.board.pause"), S::bordered, textPrimary(), m_actionsBox));
    add(Action::stop, new RevozevTextButton(L("revozev.board.cancel"), S::bordered, textPrimary(), m_actionsBox));
    add(Action::retryFailed, new RevozevPrimaryButton(L("revozev.final.retryFailed"), QStringLiteral("arrow.clockwise"), m_actionsBox));
    add(Action::abandon, new RevozevTextButton(L("revozev.final.abandon"), S::bordered, red(), m_actionsBox));
    add(Action::viewDiff, new RevozevTextButton(L("revozev.final.diff"), S::bordered, textPrimary(), m_actionsBox));
    // The two merge buttons start without a title because theirs names the base branch, which
    // refresh fills in from the run.
    add(Action::merge, new RevozevPrimaryButton(QString(), QStringLiteral("arrow.triangle.merge"), m_actionsBox));
    add(Action::mergeAnyway, new RevozevTextButton(QString(), S::bordered, textPrimary(), m_actionsBox));
    add(Action::newRun, new RevozevTextButton(L("revozev.epilogue.new"), S::bordered, textPrimary(), m_actionsBox));
    add(Action::resume, new RevozevPrimaryButton(L("revozev.resume.cta"), QStringLiteral("play.fill"), m_actionsBox));
    // The object name carries the enumerator's integer value, such as headerAction3, so reordering
    // the enum renames the widgets for anything that finds them by name.
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setObjectName(QStringLiteral("headerAction%1").arg(int(it.key())));
    row->addWidget(m_actionsBox, 0, Qt::AlignTop);
    m_topRow = row;
    // Where the actions go when the top row cannot hold them whole.
    m_actionRow = new QHBoxLayout;
    m_actionRow->setContentsMargins(0, 0, 0, 0);
    // The stretch comes first, so the actions box, when it is moved here, sits at the right end as
    // it does in the top row.
    m_actionRow->addStretch(1);
    outer->addLayout(m_actionRow);

    m_failure = RevozevKit::label(QString(), 12.5, QFont::Normal, red(), this);
    m_failure->setObjectName(QStringLiteral("runFailure"));
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failure->setContentsMargins(10, 6, 10, 6);
    m_failure->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;")
                                 .arg(cssColor(withOpacity(red(), 0.1)), cssColor(withOpacity(red(), 0.35))));
    outer->addWidget(m_failure);
    m_failure->hide();

    // Window context lets the key work wherever the focus is in the window, so it starts disabled
    // and refresh enables it only at the plan gate. It goes through trigger, so a launch already
    // under way is not started twice.
    m_launchShortcut = new QShortcut(Shortcuts::key(QStringLiteral("composer.send")), this);
    m_launchShortcut->setContext(Qt::WindowShortcut);
    m_launchShortcut->setEnabled(false);
    connect(m_launchShortcut, &QShortcut::activated, this, [this] { trigger(Action::launch); });

    // The signal brings no run state. The refresh works on the copy from the last setRun and picks
    // up what is asked of the service each time: busy operations, plan progress, plan failure and
    // whether the run can be revived.
    if (m_context.service)
        connect(m_context.service, &RevozevService::stateChanged, this, [this] {
            if (m_hasRun)
                refresh();
        });
}

void RevozevRunHeader::setRun(const RevozevRunState &run, const QDateTime &now)
{
    m_run = run;
    m_now = now;
    m_hasRun = true;
    refresh();
}

// The clock tick touches the counters alone; buttons, texts and layout do not depend on the time
// and are left as they are.
void RevozevRunHeader::setNow(const QDateTime &now)
{
    m_now = now;
    if (m_hasRun)
        refreshCounters();
}

// Order matters here: visibility and titles are settled before placeActions, which measures the
// actions box by its size hint, and hidden buttons do not count towards that hint.
void RevozevRunHeader::refresh()
{
    const RevozevRunPhase phase = m_run.phase;
    m_pill->setPhase(phase, RevozevBoard::converged(m_run));
    if (m_branch->fullText() != m_run.integrationBranch)
        m_branch->setFullText(m_run.integrationBranch);
    m_branchRow->setVisible(!m_run.integrationBranch.isEmpty());

    QString title, subtitle;
    if (phase == RevozevRunPhase::planning) {
        title = QStringLiteral("Revozev is shaping the build");
    } else if (m_run.plan) {
        title = m_run.plan->feature;
        subtitle = m_run.plan->summary;
    } else {
        // Without a plan the request stands in for the title. The full request is added below only
        // when the headline differs from it, so a request that is its own headline is not shown
        // twice.
        title = RevozevBoard::requestHeadline(m_run.request);
        if (m_run.request != title)
            subtitle = m_run.request;
    }
    RevozevKit::setText(m_title, title);
    RevozevKit::setText(m_subtitle, subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());

    const std::optional<QString> failure =
        m_context.service ? m_context.service->planFailure(m_context.surfaceID) : std::nullopt;
    RevozevKit::setText(m_failure, failure.value_or(QString()));
    // Stays hidden in three cases: no service, no failure reported, and a failure with an empty
    // message, which would otherwise leave an empty red box.
    m_failure->setVisible(failure && !failure->isEmpty());

    refreshCounters();

    const QList<Action> shown = actionsNow();
    const auto progress = m_context.service ? m_context.service->planProgress(m_context.surfaceID) : std::nullopt;
    RevozevKit::setText(m_plannerLabel, progress ? progress->plannerLabel : QString());
    // Needs both the phase to call for it and a name to show; at a planning phase without reported
    // progress the text is empty and the label stays out of the row.
    m_plannerLabel->setVisible(shown.contains(Action::plannerLabel) && !m_plannerLabel->text().isEmpty());
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setVisible(shown.contains(it.key()));

    // These titles are set on each refresh because they depend on the run: Pause reads as armed,
    // in amber, while pauseAfterFlight is on, and both merge buttons name the base branch.
    auto *pause = static_cast<RevozevTextButton *>(m_actions.value(Action::pause));
    pause->setTitle(L(m_run.pauseAfterFlight ? "revozev.board.pauseArmed" : "revozev.board.pause"));
    pause->setTint(m_run.pauseAfterFlight ? amber() : textPrimary());
    static_cast<RevozevPrimaryButton *>(m_actions.value(Action::merge))
        ->setTitle(L10n::format(L("revozev.final.merge"), {m_run.baseBranch}));
    static_cast<RevozevTextButton *>(m_actions.value(Action::mergeAnyway))
        ->setTitle(L10n::format(L("revozev.final.merge"), {m_run.baseBranch}));

    // A long call stays off from the click until the service has returned.
    const auto busy = [this](Action action, Op op) {
        // m_pending knows only the calls this header began, from the click on; isBusy asks the
        // service about the operation on this surface. Either one keeps the button off.
        return m_pending.value(action) || (m_context.service && m_context.service->isBusy(m_context.surfaceID, op));
    };
    m_actions.value(Action::launch)->setEnabled(!busy(Action::launch, Op::start));
    m_actions.value(Action::merge)->setEnabled(!busy(Action::merge, Op::merge));
    m_actions.value(Action::mergeAnyway)->setEnabled(!busy(Action::mergeAnyway, Op::merge));
    // Stop and Abandon both end in the service's abandon, so they wait on the same operation:
    // while it runs, neither can begin it again.
    m_actions.value(Action::stop)->setEnabled(!busy(Action::stop, Op::abandon));
    m_actions.value(Action::abandon)->setEnabled(!busy(Action::abandon, Op::abandon));
    // One button serves two calls. The operation checked here must follow the same phase test as
    // trigger: resume for an interrupted run, revive for the others.
    m_actions.value(Action::resume)
        ->setEnabled(!busy(Action::resume, phase == RevozevRunPhase::interrupted ? Op::resume : Op::revive));
    m_launchShortcut->setEnabled(phase == RevozevRunPhase::planGate);
    placeActions();
    // Only the progress bar is painted here.
    if (const double p = this->progress(); p != m_paintedProgress || progressColor() != m_paintedColor) {
        m_paintedProgress = p;
        m_paintedColor = progressColor();
        update(QRect(0, height() - 2, width(), 2));
    }
}

void RevozevRunHeader::placeActions()
{
    // The title keeps a readable column beside the counters; the actions stay in the top row
    // only while all of them fit there whole, else they take a row of their own.
    constexpr int titleRoom = 260;
    // Example: margins 24 + 24, title 260, extra spacing 12 and two gaps of 16 make 352. With
    // counters 300 wide and actions 250 wide, 902 pixels are needed, so at a width of 901 the
    // actions move below and at 902 they stay. The sum uses size hints and not current positions,
    // so moving the box does not change the answer and cause it to flip back.
    const QMargins margins = layout()->contentsMargins();
    const int needed = margins.left() + margins.right() + titleRoom + 12 + 2 * m_topRow->spacing()
        + m_countersBox->sizeHint().width() + m_actionsBox->sizeHint().width();
    const bool below = needed > width();
    // Already in the right row: leaving here keeps each resize step from taking the box out of its
    // layout and putting it back.
    if (below == actionsOwnRow())
        return;
    if (below) {
        m_topRow->removeWidget(m_actionsBox);
        m_actionRow->addWidget(m_actionsBox);
    } else {
        // The box is the last item of the top row, so appending it restores its place after the
        // counters.
        m_actionRow->removeWidget(m_actionsBox);
        m_topRow->addWidget(m_actionsBox, 0, Qt::AlignTop);
    }
}

void RevozevRunHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeActions();
}

// The layout itself is the record of where the box is; indexOf gives -1 when the row does not hold
// it. There is no separate flag to keep in step.
bool RevozevRunHeader::actionsOwnRow() const
{
    return m_actionRow->indexOf(m_actionsBox) >= 0;
}

void RevozevRunHeader::refreshCounters()
{
    // Status and blocks take turns: while planning there are no blocks to count, so LIVE stands
    // there instead of a figure such as 3/7.
    const bool planning = m_run.phase == RevozevRunPhase::planning;
    // Writes value and caption even for a hidden counter, so showing it later needs no further
    // update.
    const auto set = [this](const QString &key, const QString &value, const QString &caption, bool shown) {
        auto [v, c] = m_counters.value(key);
        RevozevKit::setText(v, value);
        RevozevKit::setText(c, caption.toUpper());
        m_counterBoxes.value(key)->setVisible(shown);
    };
    set(statusKey, QStringLiteral("LIVE"), QStringLiteral("STATUS"), planning);
    set(QStringLiteral("revozev.counter.blocks"), QStringLiteral("%1/%2").arg(m_run.doneCount()).arg(m_run.blocks.size()),
        L("revozev.counter.blocks"), !planning);
    // An interrupted run's time stands where it stopped.
    const std::optional<QDateTime> end =
        m_run.phase == RevozevRunPhase::interrupted ? RevozevBoard::lastEnd(m_run) : m_run.endedAt;
    set(QStringLiteral("revozev.counter.elapsed"), RevozevBoard::elapsedText(m_run.startedAt, end.value_or(m_now)),
        L("revozev.counter.elapsed"), true);
    // An empty cost text or a token total of zero hides its counter.
    const QString cost = RevozevBoard::costText(m_run.totalCostUSD());
    set(QStringLiteral("revozev.counter.cost"), cost, L("revozev.counter.cost"), !cost.isEmpty());
    const qint64 tokens = m_run.totalTokens();
    set(QStringLiteral("revozev.counter.tokens"), RevozevBoard::tokensText(tokens), L("revozev.counter.tokens"), tokens >= 1);
}

// While planning the bar counts stages, afterwards the run's own figure is used. The division is
// by one more than the number of stages, so the last stage still leaves a gap at the end.
double RevozevRunHeader::progress() const
{
    if (m_run.phase != RevozevRunPhase::planning)
        return m_run.progress();
    const auto stages = RevozevPlanProgress::allStages();
    const double n = double(stages.size());
    const auto progress = m_context.service ? m_context.service->planProgress(m_context.surfaceID) : std::nullopt;
    // With 4 stages, no report yet gives 1/5, the same as the first stage, so the bar is never
    // empty while planning; the third stage gives 3/5.
    if (!progress)
        return 1.0 / (n + 1);
    // A stage missing from the list would leave the iterator at the end and give a full bar, (n +
    // 1) / (n + 1).
    const auto at = std::find(stages.begin(), stages.end(), progress->stage);
    return double(std::distance(stages.begin(), at) + 1) / (n + 1);
}

// A single failed block is enough to turn the bar amber.
QColor RevozevRunHeader::progressColor() const
{
    return m_run.failedCount() >= 1 ? amber() : accent();
}

void RevozevRunHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), white(0.03));
    // The same two-pixel strip that refresh marks for repainting; a change of its height has to be
    // made in both places.
    const QRectF bar(0, height() - 2, width(), 2);
    p.fillRect(bar, withOpacity(white(0.12), 0.5));
    // The clamp keeps the fill inside the band: 0.25 at a width of 800 fills 200 pixels, and a
    // value above 1 fills the 800 and no more.
    p.fillRect(QRectF(0, bar.top(), bar.width() * std::clamp(progress(), 0.0, 1.0), 2), progressColor());
}

void RevozevRunHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    using S = RevozevTextButton;
    // Only the fixed titles are set here. Pause and the two merge buttons get theirs from the
    // refresh below, along with the counter captions.
    static_cast<S *>(m_actions.value(Action::cancelPlanning))->setTitle(L("revozev.planning.cancel"));
    static_cast<S *>(m_actions.value(Action::discard))->setTitle(L("revozev.gate.discard"));
    static_cast<RevozevPrimaryButton *>(m_actions.value(Action::launch))->setTitle(L("revozev.gate.launch"));
    static_cast<S *>(m_actions.value(Action::stop))->setTitle(L("revozev.board.cancel"));
    static_cast<S *>(m_actions.value(Action::viewDiff))->setTitle(L("revozev.final.diff"));
    static_cast<S *>(m_actions.value(Action::abandon))->setTitle(L("revozev.final.abandon"));
    static_cast<RevozevPrimaryButton *>(m_actions.value(Action::retryFailed))->setTitle(L("revozev.final.retryFailed"));
    static_cast<S *>(m_actions.value(Action::newRun))->setTitle(L("revozev.epilogue.new"));
    static_cast<RevozevPrimaryButton *>(m_actions.value(Action::resume))->setTitle(L("revozev.resume.cta"));
    if (m_hasRun)
        refresh();
}

QString RevozevRunHeader::titleText() const { return m_title->text(); }
// isVisibleTo asks whether the label would show if the header did, so this also answers correctly
// before the header itself is on screen; isVisible would be false then.
QString RevozevRunHeader::subtitleText() const { return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString(); }
QString RevozevRunHeader::failureText() const { return m_failure->isVisibleTo(this) ? m_failure->text() : QString(); }

QStringList RevozevRunHeader::counterTexts() const
{
    QStringList texts;
    for (const QString &key : m_counterOrder)
        if (m_counterBoxes.value(key)->isVisibleTo(this))
            texts.append(m_counters.value(key).first->text() + QLatin1Char('|') + m_counters.value(key).second->text());
    return texts;
}

// Works out the list afresh from the phase, whether the service can revive the run, and the
// numbers of failed and unreviewed blocks. refresh and shownActions both use it, so the buttons
// and the check in trigger follow the same rule.
QList<RevozevRunHeader::Action> RevozevRunHeader::actionsNow() const
{
    const bool canRevive = m_context.service && m_context.service->canRevive(m_context.surfaceID);
    return RevozevBoard::headerActions(m_run.phase, canRevive, RevozevBoard::failedTitles(m_run).size(),
                                       RevozevBoard::unreviewedTitles(m_run).size());
}

// Unlike actionsNow, this leaves out the planner label when it is hidden for want of text, and so
// relies on refresh having run.
QList<RevozevRunHeader::Action> RevozevRunHeader::shownActions() const
{
    QList<Action> shown;
    for (Action action : actionsNow())
        if (action != Action::plannerLabel || m_plannerLabel->isVisibleTo(this))
            shown.append(action);
    return shown;
}

QWidget *RevozevRunHeader::actionWidget(Action action) const { return m_actions.value(action); }

// An action without a widget counts as disabled.
bool RevozevRunHeader::isActionEnabled(Action action) const
{
    QWidget *widget = m_actions.value(action);
    return widget && widget->isEnabled();
}

// The flag is set and refresh run before the call is made, so the button is already off if the
// service signals a change during the call. Pending is kept per action; a repeat of the same
// action is dropped here, even when it comes from a confirmation answered late.
void RevozevRunHeader::runLong(Action action, const std::function<QFuture<void>()> &call)
{
    if (m_pending.value(action))
        return;
    m_pending.insert(action, true);
    refresh();
    // The header owns the watcher, so if the header is destroyed first, the watcher goes too and
    // the callback does not run on a dead object.
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, action] {
        // Deleted later and not at once, because the watcher is still sending this very signal.
        // The flag is cleared before refresh, or the button would stay off.
        watcher->deleteLater();
        m_pending.remove(action);
        if (m_hasRun)
            refresh();
    });
    // Set after the connection, so that a future which finishes quickly is not missed. An empty
    // QFuture, returned when the service is gone, counts as finished and so clears the flag as
    // well.
    watcher->setFuture(call());
}

// Public, so it cannot rely on the caller having pressed a visible button; a disabled or hidden
// action is ignored without any message.
void RevozevRunHeader::trigger(Action action)
{
    RevozevService *service = m_context.service;
    if (!service || !m_hasRun || !isActionEnabled(action) || !shownActions().contains(action))
        return;
    const QUuid id = m_context.surfaceID;
    // Copied, since the callbacks below may run after a confirmation, when the members could have
    // changed or the header be gone.
    const Project project = m_context.project;
    // Turns null when the service is destroyed, which the callbacks check before each use.
    QPointer<RevozevService> guard(service);
    switch (action) {
    case Action::plannerLabel: break;
    case Action::cancelPlanning: service->cancelPlanning(id); break;
    case Action::discard:
    case Action::newRun: {
        // The plan at the gate goes with the agents picked on it and the brief it came from; a
        // finished or failed run with its board and report: asked first.
        const bool discard = action == Action::discard;
        // The answer may come after the header has been deleted, so the callback holds a QPointer
        // to it and not a bare this.
        QPointer<RevozevRunHeader> self(this);
        RevozevConfirmSheet::ask(this,
                                 discard ? L("revozev.gate.discardConfirm")
                                         : RevozevBoard::newRunQuestion(m_run, service->canRevive(id)),
                                 discard ? L("revozev.gate.discard") : L("revozev.epilogue.new"), discard,
                                 [self, guard, id] {
                                     if (self && guard)
                                         guard->dismiss(id);
                                 });
        break;
    }
    case Action::launch: runLong(action, [=] { return guard ? guard->start(id, project) : QFuture<void>(); }); break;
    case Action::pause: service->togglePause(id, project); break;
    case Action::stop: {
        // Stop is the service's abandon under another button. It keeps its own pending key, while
        // the busy check in refresh turns off both.
        QPointer<RevozevRunHeader> self(this);
        RevozevConfirmSheet::ask(this, L("revozev.board.cancelConfirm"), L("revozev.board.cancel"), true, [self, guard, id, project] {
            if (self && guard)
                self->runLong(Action::stop, [=] { return guard ? guard->abandon(id, project) : QFuture<void>(); });
        });
        break;
    }
    case Action::viewDiff: openDiff(); break;
    case Action::merge:
    case Action::mergeAnyway: {
        QPointer<RevozevRunHeader> self(this);
        // Blocks that failed or went unreviewed are named before anything reaches the base.
        const QString integration =
            Worktree::worktreePath(m_context.project.path, m_run.integrationBranch, std::nullopt);
        RevozevConfirmSheet::ask(this, RevozevBoard::mergeQuestion(m_run, integration, m_context.project.path),
                                 L10n::format(L("revozev.final.merge"), {m_run.baseBranch}), false,
                                 [self, guard, id, project, action] {
                                     // Passes on the action that was pressed, merge or
                                     // mergeAnyway, so the right button is marked pending; the
                                     // service call is the same for both.
                                     if (self && guard)
                                         self->runLong(action, [=] {
                                             return guard ? guard->mergeFinal(id, project) : QFuture<void>();
                                         });
                                 });
        break;
    }
    // Called directly, without a question or a pending flag, like pause and cancelPlanning.
    case Action::retryFailed: service->retryFailed(id, project); break;
    case Action::abandon: {
        QPointer<RevozevRunHeader> self(this);
        RevozevConfirmSheet::ask(this, L10n::format(L("revozev.final.abandonConfirm"), {m_run.baseBranch}),
                                 L("revozev.final.abandon"), true, [self, guard, id, project] {
                                     if (self && guard)
                                         self->runLong(Action::abandon, [=] {
                                             return guard ? guard->abandon(id, project) : QFuture<void>();
                                         });
                                 });
        break;
    }
    case Action::resume:
        // Read from m_run at the moment of the press; this must agree with the operation refresh
        // checks for this button.
        if (m_run.phase == RevozevRunPhase::interrupted)
            runLong(action, [=] { return guard ? guard->resume(id, project) : QFuture<void>(); });
        else
            runLong(action, [=] { return guard ? guard->revive(id, project) : QFuture<void>(); });
        break;
    }
}

void RevozevRunHeader::openDiff()
{
    // Without a host there is nowhere to open the diff, and without an integration branch there is
    // no worktree path to build, so the press does nothing.
    if (!m_context.host || m_run.integrationBranch.isEmpty())
        return;
    // The integration worktree against the base branch; the user's checkout is left alone.
    const QString worktree = Worktree::worktreePath(m_context.project.path, m_run.integrationBranch, std::nullopt);
    m_context.host->openCheckoutDiff(m_context.project, L("revozev.final.diff"), worktree, m_run.baseBranch);
}

} // namespace kavrit
