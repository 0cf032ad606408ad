/*
 * Builds and refreshes the cards that tell how a run stands: its result, its early end, its
 * resumption, its finished blocks, its chain of dependent blocks and its measurements.
 * Constructors lay out the widgets once with empty texts; setRun or set then fills them from the
 * run state and may be called again with newer state. The text getters read back what is shown.
 * Buttons act through the context's service and host, which may be null. A preview can span two
 * calls: preview() starts a server and remembers its worktree, and openStartedPreview() opens the
 * browser once the host reports a server there.
 */
#include "app/views/orchestrator/board/RevozevRunCards.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/usage/ElidedLabel.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/views/orchestrator/board/RevozevConfirm.h"
#include "core/git/Worktree.h"
#include "core/orchestrator/RevozevCommands.h"
#include "core/orchestrator/RevozevRunMetrics.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTcpServer>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;
using Kind = RevozevBlockPhase::Kind;

namespace {

// Returns the label it was given, so it can be put straight around the call that makes one.
QLabel *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

// The dev command prefixed with the dependency install a fresh checkout needs.
QString installPrefixed(const QString &command, const QString &folder)
{
    // An existing node_modules/.bin counts as installed, and a folder without package.json has
    // nothing to install; in both cases the command comes back unchanged.
    const QDir dir(folder);
    if (!dir.exists(QStringLiteral("package.json")) || dir.exists(QStringLiteral("node_modules/.bin")))
        return command;
    // The lock file picks the package manager, pnpm before yarn, with npm when neither file is
    // there.
    QString install = QStringLiteral("npm install");
    if (dir.exists(QStringLiteral("pnpm-lock.yaml")))
        install = QStringLiteral("pnpm install");
    else if (dir.exists(QStringLiteral("yarn.lock")))
        install = QStringLiteral("yarn install");
    // Joined with && so that the server does not start after a failed install: "npm run dev" in a
    // folder with yarn.lock becomes "yarn install && npm run dev".
    return install + QStringLiteral(" && ") + command;
}

} // namespace

// Places seal, text column and buttons in one row. The buttons share the parent m_actions, so
// placeActions() can move them as one between this row and the spare row under the texts.
RevozevCompletionCard::RevozevCompletionCard(const RevozevBoardContext &context, QWidget *parent)
    : RevozevCard(parent, 12), m_context(context)
{
    setObjectName(QStringLiteral("completionCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    m_seal = new RevozevSymbol(QStringLiteral("checkmark.seal.fill"), 20, accent(), this);
    m_seal->setFixedSize(38, 38);
    row->addWidget(m_seal, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_headline = wrapping(RevozevKit::label(QString(), 15, QFont::DemiBold, textPrimary(), this));
    column->addWidget(m_headline);
    m_allDone = wrapping(RevozevKit::label(L("revozev.final.allDone"), 11, QFont::Normal, textSecondary(), this));
    column->addWidget(m_allDone);
    m_outcome = wrapping(RevozevKit::label(QString(), 11, QFont::DemiBold, amber(), this));
    m_outcome->setObjectName(QStringLiteral("completionOutcome"));
    column->addWidget(m_outcome);
    m_stats = wrapping(RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), this));
    column->addWidget(m_stats);
    m_hint = wrapping(RevozevKit::label(QString(), 9.5, QFont::DemiBold, accent(), this));
    m_hint->setContentsMargins(0, 2, 0, 0);
    column->addWidget(m_hint);
    m_previewNote = wrapping(RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), this));
    m_previewNote->setObjectName(QStringLiteral("previewNote"));
    // The note has no words yet; showPreviewNote() shows it as soon as it gets some.
    m_previewNote->hide();
    column->addWidget(m_previewNote);
    // Where the buttons go when the card is too narrow for them beside its texts.
    m_actionRow = new QHBoxLayout;
    m_actionRow->setContentsMargins(0, 6, 0, 0);
    column->addLayout(m_actionRow);
    row->addLayout(column, 1);
    m_topRow = row;
    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_preview = new RevozevTextButton(L("revozev.final.preview"), RevozevTextButton::Style::bordered, textPrimary(), m_actions);
    m_retry = new RevozevTextButton(L("revozev.final.retryFailed"), RevozevTextButton::Style::prominent, accent(), m_actions);
    actions->addWidget(m_preview, 0, Qt::AlignTop);
    actions->addWidget(m_retry, 0, Qt::AlignTop);
    row->addWidget(m_actions, 0, Qt::AlignTop);
    // The stretch stays last in the spare row: placeActions() inserts the buttons at index 0,
    // before it, which keeps them at the leading edge.
    m_actionRow->addStretch(1);
    connect(m_preview, &Pressable::clicked, this, &RevozevCompletionCard::preview);
    connect(m_retry, &Pressable::clicked, this, &RevozevCompletionCard::retryFailed);
    // Without a host the card still shows, but no server can be looked up or started, and
    // preview() returns at once.
    if (m_context.host)
        connect(m_context.host, &RevozevBoardHost::serversChanged, this, &RevozevCompletionCard::openStartedPreview);
}

// Refreshes the whole card from one state. Every part is set on each call, so nothing of an
// earlier phase stays behind when the run moves on.
void RevozevCompletionCard::setRun(const RevozevRunState &run, const QDateTime &now)
{
    // Kept because preview() needs the integration branch later, when the button is clicked.
    m_run = run;
    const RevozevBoard::Outcome blocks = RevozevBoard::outcome(run);
    const bool failedAny = !RevozevBoard::failedTitles(run).isEmpty();
    // Green only when every block passed build, tests and review and did all it was to do;
    // what did not is named.
    const bool clean = blocks.clean();
    const QColor tint = clean ? accent() : amber();
    setFill(white(0.055));
    setStroke(withOpacity(tint, 0.3));
    m_seal->set(clean ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"), tint);
    QString headline = L("revozev.complete.title");
    // The first group with blocks in it sets the headline, so the order of these branches is a
    // ranking: with 1 failed and 2 untested blocks the title is the partial one, and the untested
    // blocks do not change it.
    if (!blocks.failed.isEmpty()) {
        headline = L10n::format(L("revozev.final.partial"), {run.doneCount(), run.blocks.size()});
    } else if (!blocks.unfinished.isEmpty()) {
        headline = L10n::format(L("revozev.final.unfinishedTitle"), {run.doneCount(), run.blocks.size()});
    } else if (!blocks.waiting.isEmpty() || !blocks.dropped.isEmpty() || !blocks.declined.isEmpty()) {
        // Declined blocks are taken off the done count, since they did not go as planned: 5 done
        // with 2 declined out of 6 gives the numbers 3 and 6.
        const qint64 asPlanned = run.doneCount() - blocks.declined.size();
        headline = L10n::format(L("revozev.final.declinedTitle"), {asPlanned, run.blocks.size()});
    } else if (!blocks.unreviewed.isEmpty()) {
        headline = L10n::format(L("revozev.final.unreviewedTitle"), {blocks.unreviewed.size(), run.blocks.size()});
    } else if (!blocks.untested.isEmpty()) {
        headline = L10n::format(L("revozev.final.untestedTitle"), {blocks.untested.size(), run.blocks.size()});
    }
    RevozevKit::setText(m_headline, headline);
    m_allDone->setVisible(clean);
    const QStringList outcome = RevozevBoard::outcomeLines(blocks);
    RevozevKit::setText(m_outcome, outcome.join(u'\n'));
    m_outcome->setVisible(!outcome.isEmpty());
    RevozevKit::setText(m_stats, RevozevBoard::completionStats(run, now));
    // The hint and both buttons belong to the final gate alone; in other phases the card only
    // reports.
    const bool gate = run.phase == RevozevRunPhase::finalGate;
    RevozevKit::setText(m_hint, L10n::format(L("revozev.complete.hint"), {run.baseBranch}));
    m_hint->setVisible(gate);
    // A result with failed blocks offers no preview.
    m_preview->setVisible(gate && !failedAny);
    if (!gate) {
        // Forgetting the awaited worktree here keeps a server that comes up after the gate from
        // opening a browser unasked.
        m_previewStarting.clear();
        showPreviewNote(QString());
    }
    // A dropped block is the user's choice: no retry of "all failed" brings it back.
    m_retry->setVisible(gate
                        && std::any_of(run.blocks.cbegin(), run.blocks.cend(), [](const RevozevBlockState &state) {
                               return state.phase.kind == Kind::failed && !state.isDropped();
                           }));
    // Runs last because the buttons shown or hidden above change the width that m_actions asks
    // for.
    placeActions();
}

// Moves the buttons between the top row and the row under the texts. Called after each change of
// width or of button visibility; it changes the layouts only when the side really changes.
void RevozevCompletionCard::placeActions()
{
    // The texts keep a readable column; else the buttons go under them.
    constexpr int textRoom = 280;
    const QMargins margins = m_topRow->contentsMargins();
    // The width needed side by side: margins 16 + 16, seal 38, two gaps of 12 and 280 for the
    // texts make 374, plus the buttons. With buttons 180 wide that is 554, so a card of 540 puts
    // them below and one of 560 beside.
    const int beside = margins.left() + margins.right() + m_seal->width() + 2 * m_topRow->spacing() + textRoom
        + m_actions->sizeHint().width();
    const bool below = beside > width();
    // The layout itself tells where the buttons are, so there is no separate flag to keep in step;
    // indexOf gives -1 when they are not in this row.
    const bool isBelow = m_actionRow->indexOf(m_actions) >= 0;
    // Leaving early matters because this runs on every resize, and moving a widget between layouts
    // asks for another layout pass.
    if (below == isBelow)
        return;
    if (below) {
        // removeWidget only takes the widget out of the layout. It is neither deleted nor given a
        // new parent, so it has to be added to the other row right away.
        m_topRow->removeWidget(m_actions);
        m_actionRow->insertWidget(0, m_actions);
    } else {
        m_actionRow->removeWidget(m_actions);
        m_topRow->addWidget(m_actions, 0, Qt::AlignTop);
    }
}

void RevozevCompletionCard::resizeEvent(QResizeEvent *event)
{
    RevozevCard::resizeEvent(event);
    placeActions();
}

QString RevozevCompletionCard::headlineText() const { return m_headline->text(); }
// isVisibleTo(this) asks whether the label would show if the card did, so the getter also answers
// while the card itself is not on screen.
QString RevozevCompletionCard::outcomeText() const { return m_outcome->isVisibleTo(this) ? m_outcome->text() : QString(); }
QString RevozevCompletionCard::statsText() const { return m_stats->text(); }
QString RevozevCompletionCard::hintText() const { return m_hint->isVisibleTo(this) ? m_hint->text() : QString(); }
// The title of the button on offer, with the preview first should both be visible; empty when
// neither is.
QString RevozevCompletionCard::actionTitle() const
{
    if (m_preview->isVisibleTo(this))
        return m_preview->title();
    return m_retry->isVisibleTo(this) ? m_retry->title() : QString();
}

void RevozevCompletionCard::retryFailed()
{
    if (m_context.service)
        m_context.service->retryFailed(m_context.surfaceID, m_context.project);
}

// Opens the merged result in the browser. A running server is used at once; otherwise the dev
// command is started in the integration worktree and openStartedPreview() finishes the job. What
// stands in the way is told in the note.
void RevozevCompletionCard::preview()
{
    RevozevBoardHost *host = m_context.host;
    if (!host || m_run.integrationBranch.isEmpty())
        return;
    const QString worktree = Worktree::worktreePath(m_context.project.path, m_run.integrationBranch, std::nullopt);
    // The branch name alone does not prove that its worktree is still on disk, and the server
    // needs the folder to run in.
    if (!QFileInfo(worktree).isDir()) {
        showPreviewNote(L("revozev.final.previewNoWorktree"));
        return;
    }
    // Only a server of the integration worktree serves the merged result; one of the project
    // folder serves the user's unmerged checkout and is never offered.
    if (const std::optional<QString> url = host->serverFor(worktree)) {
        // Drops any wait for this server, so the next serversChanged does not open the browser a
        // second time.
        m_previewStarting.clear();
        showPreviewNote(QString());
        host->openBrowser(m_context.project, m_context.surfaceID, url);
        host->activateSurface(m_context.project, m_context.surfaceID);
        return;
    }
    // Without a service the commands are empty, which ends in the same note as a project with no
    // dev command.
    const RevozevCommands commands =
        m_context.service ? m_context.service->commands(m_context.project) : RevozevCommands{};
    if (!commands.dev || commands.dev->trimmed().isEmpty()) {
        showPreviewNote(L("revozev.final.previewNoDev"));
        return;
    }
    // Note and surface come before the check for a started server, so a second click still brings
    // the surface forward without starting another one.
    showPreviewNote(L("revozev.final.previewStarting"));
    host->activateSurface(m_context.project, m_context.surfaceID);
    // Started once; the browser opens when the server monitor finds it in the worktree.
    if (m_previewStarting == worktree)
        return;
    // Set before startService, so that a serversChanged sent during that call already finds the
    // worktree it is to look for.
    m_previewStarting = worktree;
    // A port of its own, so it never answers for the project folder's server.
    QTcpServer probe;
    // Listening on port 0 lets the system pick a free port. If listening fails, port stays 0 and
    // the command runs without a PORT of its own.
    const quint16 port = probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    // The probe must let go of the port before the dev server can bind it.
    probe.close();
    const QString command = installPrefixed(*commands.dev, worktree);
    // With port 49200, dev command "npm run dev" and no packages installed yet, the line becomes
    // "export PORT=49200 && npm install && npm run dev". The export comes first so that it holds
    // for the whole chain.
    host->startService(m_context.project, m_context.surfaceID, worktree,
                       port ? QStringLiteral("export PORT=%1 && %2").arg(port).arg(command) : command,
                       L("revozev.config.dev"));
}

// Runs on each change in the host's servers and does nothing unless preview() left a worktree to
// wait for.
void RevozevCompletionCard::openStartedPreview()
{
    if (m_previewStarting.isEmpty() || !m_context.host)
        return;
    // Changes of other servers come through here too; without a server in the awaited worktree the
    // wait simply goes on.
    const std::optional<QString> url = m_context.host->serverFor(m_previewStarting);
    if (!url)
        return;
    // Cleared before the browser opens, so one started preview opens it once, even if the host
    // signals again meanwhile.
    m_previewStarting.clear();
    showPreviewNote(QString());
    m_context.host->openBrowser(m_context.project, m_context.surfaceID, url);
    m_context.host->activateSurface(m_context.project, m_context.surfaceID);
}

// The one place that sets the note, which keeps words and visibility together: an empty text hides
// it.
void RevozevCompletionCard::showPreviewNote(const QString &text)
{
    RevozevKit::setText(m_previewNote, text);
    m_previewNote->setVisible(!text.isEmpty());
}

QString RevozevCompletionCard::previewNoteText() const
{
    return m_previewNote->isVisibleTo(this) ? m_previewNote->text() : QString();
}

// Shown for a run that ended early; it has no buttons and needs neither service nor host.
RevozevEpilogueBanner::RevozevEpilogueBanner(QWidget *parent) : RevozevCard(parent, 8)
{
    setObjectName(QStringLiteral("epilogueBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new RevozevSymbol(QStringLiteral("xmark.seal"), 13, textSecondary(), this), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_headline = wrapping(RevozevKit::label(QString(), 13, QFont::DemiBold, textPrimary(), this));
    column->addWidget(m_headline);
    m_cost = RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), this);
    column->addWidget(m_cost);
    row->addLayout(column, 1);
}

// Only the cancelled phase gets a headline of its own, naming the integration branch; any other
// phase passed in reads as failed.
void RevozevEpilogueBanner::setRun(const RevozevRunState &run)
{
    RevozevKit::setText(m_headline, run.phase == RevozevRunPhase::cancelled
                                        ? L10n::format(L("revozev.epilogue.cancelled"), {run.integrationBranch})
                                        : L("revozev.epilogue.failed"));
    // A run without blocks shows no cost line, and neither does one whose cost text comes out
    // empty.
    const QString cost = run.blocks.isEmpty() ? QString() : RevozevBoard::costText(run.totalCostUSD());
    RevozevKit::setText(m_cost, cost.isEmpty() ? QString() : L10n::format(L("revozev.epilogue.cost"), {cost}));
    m_cost->setVisible(!cost.isEmpty());
}

QString RevozevEpilogueBanner::headlineText() const { return m_headline->text(); }
QString RevozevEpilogueBanner::costText() const { return m_cost->isVisibleTo(this) ? m_cost->text() : QString(); }

RevozevResumeBanner::RevozevResumeBanner(const RevozevBoardContext &context, QWidget *parent)
    : RevozevCard(parent, 8), m_context(context)
{
    setObjectName(QStringLiteral("resumeBanner"));
    setStroke(withOpacity(amber(), 0.35));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new RevozevSymbol(QStringLiteral("pause.circle.fill"), 13, amber(), this));
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(RevozevKit::label(L("revozev.resume.title"), 13, QFont::DemiBold, textPrimary(), this));
    m_body = wrapping(RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), this));
    column->addWidget(m_body);
    row->addLayout(column, 1);
    m_abandon = new RevozevTextButton(L("revozev.final.abandon"), RevozevTextButton::Style::plain, red(), this);
    m_abandon->setObjectName(QStringLiteral("resumeAbandon"));
    row->addWidget(m_abandon);
    connect(m_abandon, &Pressable::clicked, this, [this] {
        // A click while an abandon is under way must not bring up the question again.
        if (m_abandoning)
            return;
        // Abandoning stops every agent: asked first, as stopping the run is.
        QPointer<RevozevResumeBanner> self(this);
        // The sheet's answer may come after the banner is gone; self is null by then and the
        // answer is dropped.
        RevozevConfirmSheet::ask(this, L("revozev.board.cancelConfirm"), L("revozev.final.abandon"), true, [self] {
            if (self)
                self->abandon();
        });
    });
}

void RevozevResumeBanner::setRun(const RevozevRunState &run)
{
    RevozevKit::setText(m_body, L10n::format(L("revozev.resume.body"),
                                             {QString::number(run.doneCount()), QString::number(run.blocks.size())}));
    // Two checks are needed: m_abandoning covers an abandon begun from this banner, isBusy one
    // that the service already has running for the surface. A refresh in the middle of either must
    // not enable the button again.
    m_abandon->setEnabled(!m_abandoning && !(m_context.service
                                             && m_context.service->isBusy(m_context.surfaceID, RevozevService::Operation::abandon)));
}

QString RevozevResumeBanner::bodyText() const { return m_body->text(); }

// Starts the abandon once and holds the button disabled until the returned future finishes.
void RevozevResumeBanner::abandon()
{
    if (!m_context.service || m_abandoning)
        return;
    m_abandoning = true;
    m_abandon->setEnabled(false);
    // As a child of the banner the watcher goes with it, so the handler below cannot run on a
    // deleted banner.
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        // deleteLater, because the watcher is still sending its own signal here.
        watcher->deleteLater();
        m_abandoning = false;
        m_abandon->setEnabled(true);
    });
    // The future is set after the connect, so an abandon that finishes at once is still noticed.
    watcher->setFuture(m_context.service->abandon(m_context.surfaceID, m_context.project));
}

RevozevIntegrationLane::RevozevIntegrationLane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("integrationLane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(6);
    // The caption names the branch, which gives way in its middle in a narrow board.
    m_label = new ElidedLabel(QString(), Qt::ElideMiddle, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(RevozevKit::captionFont(9.5, 0.8));
    setTextColour(m_label, textSecondary());
    column->addWidget(m_label);
    m_chips = new RevozevChipFlow(QStringLiteral("checkmark"), green(), this);
    column->addWidget(m_chips);
}

// Lists the finished blocks in the order they ended, under the name of the branch they go to. The
// lane hides itself while there is none or the branch has no name yet.
void RevozevIntegrationLane::setRun(const RevozevRunState &run)
{
    // Pointers into run.blocks spare copying the states; they hold only during this call and must
    // not be kept.
    QList<const RevozevBlockState *> done;
    for (const RevozevBlockState &state : run.blocks)
        if (state.phase.kind == Kind::done)
            done.append(&state);
    // Blocks without an end time sort first, and equal times keep the run's order. With A ended at
    // 12:10, B without a time and C at 12:05, the chips read B, C, A.
    std::stable_sort(done.begin(), done.end(), [](const RevozevBlockState *a, const RevozevBlockState *b) {
        const qint64 ea = a->endedAt ? a->endedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 eb = b->endedAt ? b->endedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return ea < eb;
    });
    QStringList titles;
    for (const RevozevBlockState *state : done)
        titles.append(state->block.title);
    m_shown = !titles.isEmpty() && !run.integrationBranch.isEmpty();
    // Compared in upper case, as the label holds it, so an unchanged caption is not set again.
    if (const QString caption = L10n::format(L("revozev.integration"), {run.integrationBranch}).toUpper();
        caption != m_label->fullText())
        m_label->setFullText(caption);
    m_chips->setItems(m_shown ? titles : QStringList());
    setVisible(m_shown);
}

QStringList RevozevIntegrationLane::items() const { return m_shown ? m_chips->items() : QStringList(); }

// Puts the chain in a strip of fixed height that scrolls sideways, so a long chain makes the card
// neither wider nor taller.
RevozevCriticalPathCard::RevozevCriticalPathCard(QWidget *parent) : RevozevCard(parent, 8)
{
    setObjectName(QStringLiteral("criticalPathCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(new RevozevSymbol(QStringLiteral("point.3.connected.trianglepath.dotted"), 10, accent(), this));
    title->addWidget(new RevozevSectionLabel(L("revozev.critical.title"), this));
    title->addStretch(1);
    m_count = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    title->addWidget(m_count);
    column->addLayout(title);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    RevozevKit::clearScrollArea(scroll);
    m_chain = new QWidget;
    m_chain->setAutoFillBackground(false);
    new QHBoxLayout(m_chain);
    m_chain->layout()->setContentsMargins(0, 0, 0, 0);
    m_chain->layout()->setSpacing(6);
    // The scroll area takes ownership of m_chain, which was made without a parent.
    scroll->setWidget(m_chain);
    scroll->setFixedHeight(34);
    column->addWidget(scroll);
    m_sentence = wrapping(RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this));
    column->addWidget(m_sentence);
}

// Shows the chain against the number of all blocks. Texts are updated on each call, the chips only
// when the chain has changed.
void RevozevCriticalPathCard::set(const QList<RevozevBlock> &chain, qsizetype total)
{
    RevozevKit::setText(m_count, L10n::format(L("revozev.critical.count"), {chain.size(), total}));
    // A chain as long as the whole plan leaves nothing to run side by side: 4 of 4 gives the
    // sequential sentence in amber, 3 of 5 the usual one.
    const bool pure = chain.size() == total;
    RevozevKit::setText(m_sentence, L(pure ? "revozev.critical.sequential" : "revozev.critical.body"));
    RevozevKit::setColor(m_sentence, pure ? amber() : textSecondary());
    QList<QString> ids;
    // The key holds everything a chip shows, plus the id. The separator keeps fields apart, so "a"
    // with "bc" does not equal "ab" with "c". A chip that shows something more needs it added
    // here, or it would go stale.
    for (const RevozevBlock &block : chain)
        ids.append(block.id + QLatin1Char('\x1f') + block.title + QLatin1Char('\x1f') + RevozevTiers::toRaw(block.tier));
    if (ids == m_ids)
        return;
    m_ids = ids;
    auto *row = static_cast<QHBoxLayout *>(m_chain->layout());
    // takeAt hands over the item but leaves its widget a child of m_chain, so both are deleted.
    // The closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < chain.size(); ++i) {
        // An arrow goes before each chip but the first, so 3 blocks give 3 chips and 2 arrows.
        if (i > 0)
            row->addWidget(new RevozevSymbol(QStringLiteral("chevron.right"), 8, withOpacity(textSecondary(), 0.6), m_chain));
        auto *chip = new RevozevCard(m_chain, 12);
        chip->setFill(white(0.05));
        chip->setStroke(withOpacity(accent(), 0.25));
        auto *line = new QHBoxLayout(chip);
        line->setContentsMargins(12, 6, 12, 6);
        line->setSpacing(6);
        line->addWidget(RevozevKit::label(chain[i].title, 11, QFont::Normal, textPrimary(), chip));
        line->addWidget(RevozevKit::label(L10n::shared().text(QStringLiteral("revozev.tier.") + RevozevTiers::toRaw(chain[i].tier)),
                                          9.5, QFont::DemiBold, textSecondary(), chip));
        row->addWidget(chip);
    }
    // Takes up the spare width, so a short chain keeps its chips together instead of spreading
    // them out.
    row->addStretch(1);
}

QString RevozevCriticalPathCard::countText() const { return m_count->text(); }
QString RevozevCriticalPathCard::sentenceText() const { return m_sentence->text(); }

RevozevRunReport::RevozevRunReport(QWidget *parent) : RevozevCard(parent, 8)
{
    setObjectName(QStringLiteral("runReport"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(new RevozevSymbol(QStringLiteral("point.3.connected.trianglepath.dotted"), 10, accent(), this));
    title->addWidget(new RevozevSectionLabel(L("revozev.report.title"), this));
    title->addStretch(1);
    column->addLayout(title);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    column->addLayout(m_grid);
    auto *insight = new QHBoxLayout;
    insight->setSpacing(6);
    m_insightSymbol = new RevozevSymbol(QStringLiteral("checkmark.seal"), 10, green(), this);
    insight->addWidget(m_insightSymbol, 0, Qt::AlignTop);
    m_insight = wrapping(RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), this));
    insight->addWidget(m_insight, 1);
    column->addLayout(insight);
}

// Returns whether there is anything to report. With no measured block the card hides and keeps its
// old contents; otherwise it fills itself and shows.
bool RevozevRunReport::setRun(const RevozevRunState &run)
{
    const RevozevRunMetrics metrics(run);
    if (metrics.measuredCount < 1) {
        hide();
        return false;
    }
    const QList<RevozevBoard::ReportTile> tiles = RevozevBoard::reportTiles(metrics);
    // Tiles are made when first needed and then reused. The list only grows; when fewer are
    // wanted, the surplus ones are hidden below.
    while (m_tiles.size() < tiles.size())
        m_tiles.append(new RevozevStatTile(QString(), QString(), QString(), this));
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setVisible(i < tiles.size());
        if (i < tiles.size())
            m_tiles[i]->set(tiles[i].value, tiles[i].label, tiles[i].help);
    }
    // Set before placeTiles(), which lays out this many tiles and compares the count with the last
    // one placed.
    m_shownTiles = int(tiles.size());
    placeTiles();
    const auto insight = metrics.insight();
    m_insightSymbol->set(RevozevBoard::insightSymbol(insight), RevozevBoard::insightColor(insight));
    RevozevKit::setText(m_insight, L10n::shared().text(RevozevRunMetrics::key(insight)));
    show();
    return true;
}

// Without this the grid's present columns would set the minimum width, and a card once wide could
// not shrink to fewer. 136 is one tile and 32 the side margins of 16 each.
QSize RevozevRunReport::minimumSizeHint() const
{
    // One column of tiles at the least: the tiles are placed again for the width it gets.
    return {136 + 32, RevozevCard::minimumSizeHint().height()};
}

void RevozevRunReport::placeTiles()
{
    // Columns of 136 to 240 points, as many as the width allows.
    const int width = std::max(136, this->width() - 32);
    // Each column takes 136 plus a gap of 8, except that the last needs no gap, hence the 8 added
    // to the width. A card of 500 leaves 468, and 476 / 144 gives 3 columns; five tiles then fill
    // one row of three and one of two.
    const int columns = std::max(1, (width + 8) / (136 + 8));
    // Both values count: a new number of tiles needs placing even when the columns stay the same.
    if (columns == m_placedColumns && m_shownTiles == m_placedTiles)
        return;
    m_placedColumns = columns;
    m_placedTiles = m_shownTiles;
    // Hidden surplus tiles are taken out as well, so none keeps a cell from an earlier layout.
    for (RevozevStatTile *tile : std::as_const(m_tiles))
        m_grid->removeWidget(tile);
    for (int i = 0; i < m_shownTiles; ++i) {
        m_tiles[i]->setMaximumWidth(240);
        m_grid->addWidget(m_tiles[i], i / columns, i % columns);
    }
    // Columns in use share the width equally; those left from a wider layout go back to 0, or they
    // would still claim a share while empty.
    for (int c = 0; c < 8; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// The base class handles the event first; the tiles are then placed for the new width.
void RevozevRunReport::resizeEvent(QResizeEvent *event)
{
    RevozevCard::resizeEvent(event);
    placeTiles();
}

// Covers the shown tiles only, since m_tiles may still hold hidden ones from a fuller report.
QList<QStringList> RevozevRunReport::tileTexts() const
{
    QList<QStringList> texts;
    for (int i = 0; i < m_shownTiles; ++i)
        texts.append({m_tiles[i]->value(), m_tiles[i]->toolTip()});
    return texts;
}

QString RevozevRunReport::insightText() const { return m_insight->text(); }

} // namespace kavrit
