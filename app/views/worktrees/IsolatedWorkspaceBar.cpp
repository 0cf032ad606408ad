/*
 * Shows the branch, commit counts and last outcome of a surface that works in its own git
 * worktree, and lets the user merge that work into the base or throw it away. readState() asks the
 * service asynchronously, load() and discard() store the answer in m_state, m_remains and
 * m_stateRead, and sync() derives the labels and buttons from these members, so code that changes
 * one of them has to call sync() afterwards. merge() and runDiscard() hold m_working while they
 * run, which blocks a second action, and store a failure in m_failure. Reads are numbered by
 * m_loadToken, so a late answer cannot overwrite a newer one.
 */
#include "app/views/worktrees/IsolatedWorkspaceBar.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/changes/DiffService.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/worktrees/DiscardText.h"
#include "app/services/worktrees/MergeRefusalText.h"
#include "app/services/worktrees/WorkspaceActions.h"
#include "app/views/worktrees/WorktreeRow.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;
namespace Glyphs = platform::SymbolGlyphs;

namespace {

// The widest the status text gets, in pixels. The label's maximum, the cutting in fitStatus() and
// the width of the failure popover build on it.
constexpr int statusWidth = 420;

// The colour is set through a style sheet, so recolouring such a label later means replacing the
// whole sheet, as sync() does for the status. The parent owns the label.
QLabel *label(const QFont &f, const QColor &c, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c)));
    return l;
}

QString plainButtonStyle(const QColor &c)
{
    return QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 0 2px; }")
        .arg(cssColor(c));
}

} // namespace

// Builds the row from left to right, connects the sources of change and then fills the bar twice:
// sync() draws at once with no state read yet, and load() brings the counts when its read answers.
// The service and the actions are used through m_service and m_actions for the bar's whole life,
// so they have to outlive it.
IsolatedWorkspaceBar::IsolatedWorkspaceBar(const Project &project, const SurfaceMeta &surface,
                                           WorktreeService &service, WorkspaceActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_project(project)
    , m_surface(surface)
    , m_service(service)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("isolatedWorkspaceBar"));
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the widgets off the last pixel row, where paintEvent() draws
    // the hairline.
    row->setContentsMargins(12, 0, 12, 1);
    row->setSpacing(6);
    // An empty widget that only holds a place in the layout; paintEvent() draws the branch symbol
    // at its geometry.
    m_glyph = new QWidget(this);
    m_glyph->setFixedSize(12, 14);
    row->addWidget(m_glyph);
    m_branch = label(monoFont(), textPrimary(), this);
    m_branch->setObjectName(QStringLiteral("branchName"));
    row->addWidget(m_branch);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(4);
    m_ahead = label(captionFont(), textSecondary(), this);
    m_uncommitted = label(captionFont(), warning(), this);
    m_behind = label(monoFont(), textSecondary(), this);
    counts->addWidget(m_ahead);
    counts->addWidget(m_uncommitted);
    counts->addWidget(m_behind);
    row->addLayout(counts);
    row->addStretch(1);
    row->addSpacing(6);
    m_spinner = new SmallSpinner(10, this);
    row->addWidget(m_spinner);
    m_check = label(captionFont(), green(), this);
    m_check->setText(QStringLiteral("✓"));
    row->addWidget(m_check);
    m_status = label(captionFont(), textSecondary(), this);
    m_status->setObjectName(QStringLiteral("barStatus"));
    // It shares the free room up to its width and cuts its text to what it got.
    m_status->setMaximumWidth(statusWidth);
    // The low minimum lets the status shrink in a narrow window, where wordElided() shortens its
    // text, instead of pushing the buttons out.
    m_status->setMinimumWidth(40);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label's clicks and resizes arrive in eventFilter(), which opens the whole failure or
    // cuts the text anew.
    m_status->installEventFilter(this);
    row->addWidget(m_status, 4);
    m_mergeButton = new QPushButton(this);
    m_mergeButton->setObjectName(QStringLiteral("mergeButton"));
    m_mergeButton->setFont(ThemePalette::font(11.5, QFont::DemiBold));
    m_mergeButton->setFlat(true);
    m_mergeButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_mergeButton);
    m_cleanup = new QPushButton(this);
    m_cleanup->setObjectName(QStringLiteral("cleanupButton"));
    m_cleanup->setFont(ThemePalette::font(11.5, QFont::DemiBold));
    m_cleanup->setFlat(true);
    m_cleanup->setStyleSheet(plainButtonStyle(accent()));
    row->addWidget(m_cleanup);
    m_trash = new IconButton(QStringLiteral("trash"), QString(), false, 18, this);
    m_trash->setObjectName(QStringLiteral("discardButton"));
    row->addWidget(m_trash);
    connect(m_mergeButton, &QPushButton::clicked, this, &IsolatedWorkspaceBar::merge);
    // Clean-up and trash take the same unconfirmed path: discard() reads the state again and
    // decides for itself whether a question is needed.
    connect(m_cleanup, &QPushButton::clicked, this, [this] { discard(false); });
    connect(m_trash, &Pressable::clicked, this, [this] { discard(false); });
    // The counts follow an agent that finished a turn, and the user coming back.
    connect(&m_actions, &WorkspaceActions::sessionsChanged, this, [this] {
        // A read starts only when the number of settled sessions differs from the last one seen,
        // as from 1 to 2; other session changes leave the count equal and cost no read. A negative
        // m_settled means there is nothing to compare with yet, so the count is only recorded.
        const int settled = m_actions.settledSessionCount(m_project.id);
        if (m_settled >= 0 && settled != m_settled)
            load();
        m_settled = settled;
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            load();
    });
    // Steps are reported per project, so those of other projects are skipped here. Within the
    // project, sync() shows a step only while this bar itself is working.
    connect(&m_service, &WorktreeService::workspaceStepChanged, this, [this](const QUuid &id) {
        if (id == m_project.id)
            sync();
    });
    connect(&L10n::shared(), &L10n::languageChanged, this, &IsolatedWorkspaceBar::sync);
    connect(&m_git, &GitStateWatcher::changed, this, &IsolatedWorkspaceBar::load);
    m_git.setFolder(worktreePath());
    // Taken before any later signal arrives, so the first sessionsChanged compares with a real
    // count.
    m_settled = m_actions.settledSessionCount(m_project.id);
    sync();
    load();
}

// Takes new data for the bar. With the same surface id, as after a rename, the counts, failure and
// merged mark stay. With another id they belong to a different worktree, so they are dropped
// before the new one is read.
void IsolatedWorkspaceBar::setSurface(const SurfaceMeta &surface)
{
    const bool other = surface.id != m_surface.id;
    m_surface = surface;
    // The watcher follows the new path even when the id is the same, since the worktree path of a
    // surface can differ between two calls.
    m_git.setFolder(worktreePath());
    if (other) {
        m_state.reset();
        m_remains.reset();
        m_stateRead = false;
        m_failure.reset();
        m_failureDetail.clear();
        m_merged.reset();
        load();
    }
    sync();
}

QString IsolatedWorkspaceBar::worktreePath() const { return m_surface.worktreePath.value_or(QString()); }

// Hands the callback one of three answers: a state, or no state but what remains of a vanished
// worktree, or neither when both reads came back empty. The second question is asked only after
// the first has failed. Path, branch and project are copied first, so both questions concern the
// same worktree even if setSurface() runs in between.
void IsolatedWorkspaceBar::readState(StateRead then)
{
    const QString path = worktreePath();
    const std::optional<QString> branch = m_surface.worktreeBranch;
    const Project project = m_project;
    whenReady(m_service.state(path, project), this,
              [this, path, branch, project, then](const std::optional<WorktreeService::WorkspaceState> &state) {
                  if (state) {
                      then(state, std::nullopt);
                      return;
                  }
                  whenReady(m_service.remains(path, branch, project), this,
                            [then](const std::optional<WorkspaceIntegration::Loss> &left) { then(std::nullopt, left); });
              });
}

// Reads the state in the background and stores it if no newer read has begun. Without a worktree
// path there is nothing to read, and the members stay as they are.
void IsolatedWorkspaceBar::load()
{
    if (worktreePath().isEmpty())
        return;
    const quint64 token = ++m_loadToken;
    readState([this, token](const std::optional<WorktreeService::WorkspaceState> &state,
                            const std::optional<WorkspaceIntegration::Loss> &remains) {
            // An older read never replaces a newer one.
            if (token != m_loadToken)
                return;
            // A failure outlives the first read after it, which only sets the baseline, and ends
            // with a later read that differs. Say a merge is refused at 2 commits ahead: the read
            // that follows marks the baseline, another read with 2 keeps the message, and one with
            // 3 clears it and closes its popover. The comparison needs the old m_state, so it has
            // to come before the assignment below.
            if (m_failure && !m_working) {
                if (!m_failureStateRead)
                    m_failureStateRead = true;
                else if (state != m_state) {
                    m_failure.reset();
                    m_failureDetail.clear();
                    if (m_wholeFailure)
                        m_wholeFailure->close();
                }
            }
            m_state = state;
            m_remains = remains;
            m_stateRead = true;
            // If a merge can run again, there is work newer than the one the mark speaks of, so
            // the mark goes and sync() brings the merge button back.
            if (m_merged && m_state && m_state->plan().runs)
                m_merged.reset();
            // Merged before a restart, or in a terminal: the bar offers what it offered then.
            if (!m_merged && m_state && m_state->isMergedAway())
                m_merged = m_state->merged;
            sync();
        });
}

// False until a state has been read, while a merge or discard runs, and whenever the plan names an
// obstacle. merge() checks it again, so the button's enabled state is not the only guard.
bool IsolatedWorkspaceBar::canMerge() const { return m_state && !m_working && m_state->plan().runs; }

// Serves both the tooltip of a disabled merge button and the failure text when the service itself
// reports the merge as blocked, so the two use the same words.
QString IsolatedWorkspaceBar::obstacleText(WorkspaceIntegration::Obstacle obstacle) const
{
    switch (obstacle) {
    case WorkspaceIntegration::Obstacle::detachedHead:
        return L("worktrees.merge.blocked.detachedHead");
    case WorkspaceIntegration::Obstacle::nothingToIntegrate:
        return L("workspace.merge.blocked.empty");
    case WorkspaceIntegration::Obstacle::baseIsMerging:
        return L("workspace.merge.blocked.baseMerging");
    case WorkspaceIntegration::Obstacle::worktreeConflicted:
        return L("workspace.merge.blocked.conflict");
    }
    return {};
}

// The remains are checked first because a vanished folder also leaves m_state empty, and would
// otherwise be described as still loading.
QString IsolatedWorkspaceBar::mergeHelp() const
{
    if (m_remains)
        return L("workspace.gone.found");
    if (!m_state)
        return L("workspace.merge.help.loading");
    const auto plan = m_state->plan();
    if (plan.runs)
        return L10n::format(L("workspace.merge.help.ready"), {m_state->base});
    return obstacleText(plan.obstacle);
}

// Until a state is read the base is unknown, and the label is formatted with an empty name.
QString IsolatedWorkspaceBar::mergeLabel() const
{
    return L10n::format(L("workspace.merge.action"), {m_state ? m_state->base : QString()});
}

// Tells what would be lost. The order matters, because three cases come without a state: the
// folder is gone, the read failed, or no read has finished yet. Only m_stateRead tells the last
// two apart.
QString IsolatedWorkspaceBar::discardBody() const
{
    const QString branch = m_surface.worktreeBranch.value_or(QString());
    // A folder that went says so first; what its branch holds was counted in the project.
    if (m_remains)
        return DiscardText::loss(*m_remains, branch);
    // A state that could not be read promises nothing: the user is told so.
    if (m_stateRead && !m_state)
        return L10n::format(L("workspace.discard.bodyUnknown"), {branch});
    if (!m_state)
        return L10n::format(L("workspace.discard.bodyEmpty"), {branch});
    return DiscardText::loss({.commits = m_state->ahead,
                              .uncommittedFiles = m_state->uncommittedFiles,
                              .merged = m_state->merged,
                              .base = m_state->base},
                             branch);
}

// Names the sessions working in the folder that a discard would end. Callers take an empty text to
// mean that none would.
QString IsolatedWorkspaceBar::discardEnds() const
{
    return DiscardText::ends(m_actions.sessionsWorkingIn(worktreePath()), DiscardText::Ending::throwingAway);
}

// Starts the merge and returns at once; the outcome arrives in the callback and becomes either
// m_merged or a sentence in m_failure. m_working is set before the call, so a second click
// meanwhile stops at canMerge().
void IsolatedWorkspaceBar::merge()
{
    if (!canMerge())
        return;
    m_working = true;
    m_failure.reset();
    m_failureDetail.clear();
    m_progress = L("workspace.merge.step.start");
    sync();
    whenReady(m_service.mergeWorkspace(worktreePath(), m_project, m_surface.title), this, [this](const WorkspaceIntegration::Outcome &outcome) {
            using Kind = WorkspaceIntegration::Outcome::Kind;
            // Cleared before sync() and load() below: while it is set, sync() would go on showing
            // progress and keep the buttons disabled.
            m_working = false;
            m_progress.reset();
            switch (outcome.kind) {
            case Kind::merged:
                m_merged = outcome.commits;
                refreshChangesPanel();
                break;
            case Kind::commitFailed:
                // A sentence in the bar; git's words stay a click away.
                m_failure = L("workspace.merge.commitFailed");
                m_failureDetail = outcome.message;
                break;
            case Kind::noIdentity:
                m_failure = L("workspace.merge.noIdentity");
                m_failureDetail = outcome.message;
                break;
            case Kind::unreadable:
                m_failure = L("workspace.state.unreadable");
                break;
            case Kind::mergeFailed:
                // What was in the way, in a sentence; git's words stay a click away.
                m_failure = MergeRefusalText::sentence(outcome.refusal, m_project.name);
                m_failureDetail = outcome.message;
                break;
            case Kind::blocked:
                m_failure = obstacleText(outcome.obstacle);
                break;
            case Kind::catchUpConflicted:
                m_failure = L("workspace.merge.conflict");
                break;
            case Kind::mergeStuck:
                m_failure = L("workspace.merge.stuck");
                break;
            }
            // The state read next is the one the failure was told on: a later one that
            // differs (a commit made meanwhile, the conflict resolved) ends it.
            m_failureStateRead = false;
            sync();
            load();
        });
}

void IsolatedWorkspaceBar::refreshChangesPanel() const
{
    // The base holds the branch's commits now: the files the changes panel listed as committed
    // here are no difference any more. No session settles to say so.
    DiffService &diff = DiffService::shared();
    // The diff service is shared, so it is refreshed only if it has this worktree loaded; a panel
    // on another folder is left alone.
    if (diff.loadedPath() == worktreePath())
        diff.refresh(worktreePath());
}

// Called first with false, from the trash or clean-up button, and then with true from the
// question's confirm button. The first call may skip the question and discard directly. Nothing
// happens while a merge or another discard runs.
void IsolatedWorkspaceBar::discard(bool confirmed)
{
    if (m_working)
        return;
    if (confirmed) {
        runDiscard();
        return;
    }
    // The state is read afresh: after a merge, or while an agent works, the last read may
    // promise more than is true.
    const quint64 token = ++m_loadToken;
    readState([this, token](const std::optional<WorktreeService::WorkspaceState> &state,
                            const std::optional<WorkspaceIntegration::Loss> &remains) {
            if (token == m_loadToken) {
                m_state = state;
                m_remains = remains;
                m_stateRead = true;
            }
            sync();
            // Unreadable, holding work, or with sessions in it that would end: ask. The decision
            // reads this answer, not the bar's state, which a newer load started meanwhile (the
            // git watcher's) may not have replaced yet.
            if (!state || state->ahead != 0 || state->uncommittedFiles != 0 || !discardEnds().isEmpty()) {
                showConfirmation();
                return;
            }
            runDiscard();
        });
}

// Throws the worktree away without asking further, so callers must have settled the question. On
// success the surface is closed; otherwise the bar stays and shows the reason.
void IsolatedWorkspaceBar::runDiscard()
{
    if (m_confirmation)
        m_confirmation->close();
    m_working = true;
    m_failure.reset();
    m_failureDetail.clear();
    m_progress = L("workspace.discard.progress");
    sync();
    // The discard can outlast the bar, so the callback reaches the bar and the actions through
    // guarded pointers and carries its own copies of the surface id and project. The surface can
    // then be closed even when the bar is already gone.
    const QPointer<IsolatedWorkspaceBar> self(this);
    const QPointer<WorkspaceActions> actions(&m_actions);
    const QUuid surfaceID = m_surface.id;
    const Project project = m_project;
    // The sessions working in the folder stop first; the surface closes once it is gone.
    m_actions.discardWorkspace(m_project, worktreePath(), m_surface.worktreeBranch, &m_actions,
                               [self, actions, surfaceID, project](const WorktreeService::Discarded &done) {
                                   if (self) {
                                       self->m_working = false;
                                       self->m_progress.reset();
                                       if (!done.removed) {
                                           // Why, in a sentence; git's words a click away.
                                           self->m_failure = done.sentence();
                                           self->m_failureDetail = done.detail;
                                           // The next read becomes the baseline for this failure,
                                           // as after a failed merge; see load().
                                           self->m_failureStateRead = false;
                                       }
                                       self->sync();
                                   }
                                   // Closing comes last, after the bar has put its own members in
                                   // order, because it may take the bar with it. The callback does
                                   // not touch the bar afterwards.
                                   if (done.removed && actions)
                                       actions->closeSurface(surfaceID, project);
                               });
}

// Opens the question under the trash button, replacing one that is still up. Its texts are made
// once, on opening, from the members discard() has just updated, and do not follow later reads.
void IsolatedWorkspaceBar::showConfirmation()
{
    if (m_confirmation)
        m_confirmation->close();
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("discardConfirmation"));
    // Each opening builds a new popover, so a closed one deletes itself instead of staying on as a
    // child of the bar.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The selector names this one object, because QLabel is a QFrame too and a rule for the class
    // would draw the border around the labels as well.
    popover->setStyleSheet(QStringLiteral("#discardConfirmation { background: %1; border: 1px solid %2; }")
                               .arg(cssColor(raised()), cssColor(hairline())));
    popover->setFixedWidth(300);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto *title = label(headlineFont(), textPrimary(), popover);
    title->setText(L("workspace.discard.title"));
    column->addWidget(title);
    auto *body = label(captionFont(), textSecondary(), popover);
    body->setObjectName(QStringLiteral("discardBody"));
    body->setWordWrap(true);
    body->setText(discardBody());
    column->addWidget(body);
    // A question names what ends with its answer.
    if (const QString ends = discardEnds(); !ends.isEmpty()) {
        auto *ending = label(captionFont(), amber(), popover);
        ending->setObjectName(QStringLiteral("discardEnds"));
        ending->setWordWrap(true);
        ending->setText(ends);
        column->addWidget(ending);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(L("common.cancel"), popover);
    cancel->setObjectName(QStringLiteral("discardCancel"));
    cancel->setFont(captionFont());
    cancel->setStyleSheet(plainButtonStyle(textSecondary()));
    auto *confirm = new QPushButton(L("workspace.discard.confirm"), popover);
    confirm->setObjectName(QStringLiteral("discardConfirm"));
    confirm->setFont(ThemePalette::font(11.5, QFont::DemiBold));
    confirm->setStyleSheet(plainButtonStyle(red()));
    // Asked only when work or a session would go: Return keeps the workspace, as Escape does.
    confirm->setAutoDefault(false);
    cancel->setDefault(true);
    cancel->setAutoDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, popover, &QWidget::close);
    // discard(true) goes straight to runDiscard(), which closes this popover, so the button does
    // not close it itself.
    connect(confirm, &QPushButton::clicked, this, [this] { discard(true); });
    m_confirmation = popover;
    popUpBy(popover, m_trash, {PopoverPlacement::Side::below, PopoverPlacement::Align::end, 2});
    // Outside a dialog a push button answers Return only when it has the focus and is default or
    // auto-default, so the settings above take effect only with this focus.
    cancel->setFocus();
}

// Shortens a text to whole words plus an ellipsis. At 10 pixels a character and a width of 120,
// "merge was refused" needs 170; "merge…" takes 60 and "merge was…" 100, but the third word would
// make 180, so "merge was…" is the result. Line breaks and runs of spaces become single spaces
// first, since the status is one line.
QString IsolatedWorkspaceBar::wordElided(const QString &text, const QFontMetrics &metrics, int width)
{
    const QString line = text.simplified();
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    const QString ellipsis = QStringLiteral("…");
    QString cut;
    for (const QString &word : line.split(u' ')) {
        const QString next = cut.isEmpty() ? word : cut + u' ' + word;
        // The ellipsis is measured along with the words, so the finished text still fits once it
        // is added.
        if (metrics.horizontalAdvance(next + ellipsis) > width)
            break;
        cut = next;
    }
    // One word longer than the room has no boundary to cut at.
    return cut.isEmpty() ? metrics.elidedText(line, Qt::ElideRight, width) : cut + ellipsis;
}

// Watches the status label without consuming its events. A click opens the failure only under the
// conditions in which sync() shows one: nothing running and no merged mark in its place.
bool IsolatedWorkspaceBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_status && event->type() == QEvent::MouseButtonRelease && m_failure && !m_working && !m_merged)
        showWholeFailure();
    if (watched == m_status && event->type() == QEvent::Resize)
        fitStatus();
    return QWidget::eventFilter(watched, event);
}

void IsolatedWorkspaceBar::fitStatus()
{
    // Before the first layout the label may report no width, and then the full 420 is assumed; the
    // resize that follows cuts the text to the real room. A label 300 wide gives 300.
    const int width = std::min(statusWidth, m_status->width() > 0 ? m_status->width() : statusWidth);
    const QString shown = wordElided(m_statusText, QFontMetrics(m_status->font()), width);
    // A new text changes the label's size hint and can lead to another resize and back here, so it
    // is set only when it differs.
    if (m_status->text() != shown)
        m_status->setText(shown);
    // A cut failure, or one with git's words behind it, opens whole on a click.
    const bool more = m_failure && (shown != m_statusText.simplified() || !m_failureDetail.isEmpty());
    m_status->setCursor(more ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Shows the failure sentence uncut, with git's output below it when there is any. Both can be
// selected, so they can be copied.
void IsolatedWorkspaceBar::showWholeFailure()
{
    if (!m_failure)
        return;
    if (m_wholeFailure)
        m_wholeFailure->close();
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("wholeFailure"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setStyleSheet(QStringLiteral("#wholeFailure { background: %1; border: 1px solid %2; }")
                               .arg(cssColor(raised()), cssColor(hairline())));
    // The 28 are the left and right margins of 14 each, which leaves the text the full status
    // width.
    popover->setFixedWidth(statusWidth + 28);
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(14, 12, 14, 12);
    auto *text = label(captionFont(), red(), popover);
    text->setObjectName(QStringLiteral("wholeFailureText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setText(*m_failure);
    column->addWidget(text);
    if (!m_failureDetail.isEmpty()) {
        auto *heading = label(captionFont(), textSecondary(), popover);
        heading->setText(L("workspace.merge.gitSaid"));
        column->addWidget(heading);
        auto *detail = label(ThemePalette::font(11, QFont::Normal, ThemePalette::Design::monospaced), textSecondary(), popover);
        detail->setObjectName(QStringLiteral("wholeFailureDetail"));
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detail->setText(m_failureDetail);
        column->addWidget(detail);
    }
    m_wholeFailure = popover;
    popUpBy(popover, m_status, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 4});
}

void IsolatedWorkspaceBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(accent(), 0.06));
    p.fillRect(QRect(0, height() - 1, width(), 1), hairline());
    Glyphs::paint(p, m_glyph->geometry(), QStringLiteral("arrow.triangle.branch"), accent(), symbolPixels(10));
}

// Brings the widgets in line with the members and changes none of the read state, so it can be
// called at any time and repeatedly. A state with 2 commits ahead, 0 uncommitted files and 1
// behind shows the commit count and "↓1" and hides the uncommitted label.
void IsolatedWorkspaceBar::sync()
{
    m_branch->setText(m_surface.worktreeBranch.value_or(QString()));
    // Once merged, the counts give way to the merged text, even though a state is still held.
    const bool counts = m_state && !m_merged;
    m_ahead->setVisible(counts && m_state->ahead >= 1);
    m_uncommitted->setVisible(counts && m_state->uncommittedFiles >= 1);
    m_behind->setVisible(counts && m_state->behind >= 1);
    if (m_state) {
        m_ahead->setText(L10n::plural(QStringLiteral("workspace.merge.commits"), m_state->ahead));
        m_uncommitted->setText(L10n::plural(QStringLiteral("workspace.merge.uncommitted"), m_state->uncommittedFiles));
        m_behind->setText(QStringLiteral("↓") + QString::number(m_state->behind));
        m_behind->setToolTip(L10n::format(L("workspace.merge.behind"), {m_state->base}));
    }
    // The status area: progress, else the merged mark, else the failure.
    const std::optional<QString> step = m_service.workspaceStep(m_project.id);
    // The service's step is more exact and wins; m_progress fills the time before the first step
    // is reported.
    const std::optional<QString> progress = step ? step : m_progress;
    m_spinner->setVisible(m_working && progress);
    m_check->setVisible(!m_working && m_merged.has_value());
    // Cleared first, so the tooltip of an earlier failure does not linger over progress or a
    // merged mark.
    m_status->setToolTip(QString());
    if (m_working && progress) {
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textSecondary())));
        m_statusText = *progress;
    } else if (m_merged) {
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textPrimary())));
        m_statusText = L10n::plural(QStringLiteral("workspace.merge.done"), *m_merged);
    } else if (m_failure) {
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(red())));
        // Cut between words; a click opens it whole, with git's own text.
        m_statusText = *m_failure;
        m_status->setToolTip(*m_failure);
    } else if (m_remains) {
        // Named as the changes panel names it.
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(amber())));
        m_statusText = L("shell.changes.folderGone.title");
        m_status->setToolTip(L("workspace.gone.found"));
    } else {
        m_statusText.clear();
    }
    // Has to follow the choice above, since it cuts m_statusText and sets the cursor for it.
    fitStatus();
    m_status->setVisible(!m_statusText.isEmpty());
    // The actions: after a merge only the clean-up, else merge and throw away.
    m_cleanup->setVisible(m_merged.has_value());
    m_cleanup->setText(L("workspace.merge.cleanup"));
    m_cleanup->setEnabled(!m_working);
    // A folder that is gone has nothing to merge from: only throwing it away is left.
    m_mergeButton->setVisible(!m_merged && !m_remains);
    m_trash->setVisible(!m_merged);
    m_mergeButton->setText(mergeLabel());
    m_mergeButton->setEnabled(canMerge());
    // The style sheet gives one colour for enabled and disabled alike, so the faded look of a
    // blocked merge has to be chosen here.
    m_mergeButton->setStyleSheet(plainButtonStyle(canMerge() ? accent() : withOpacity(textSecondary(), 0.6)));
    m_mergeButton->setToolTip(mergeHelp());
    m_trash->setToolTip(L("workspace.discard.help"));
    m_trash->setEnabled(!m_working);
    update();
}

} // namespace kavrit
