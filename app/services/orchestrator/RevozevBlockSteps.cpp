// Block steps: the commit of a block's work, its zone, build and test gates, the cross review
// and the merge into the integration branch; and the lessons pass at a run's end.

#include "app/services/orchestrator/RevozevService.h"
#include "app/services/orchestrator/RevozevStepText.h"

#include "app/base/L10n.h"
#include "app/services/git/GitQueries.h"
#include "app/services/orchestrator/RevozevProject.h"
#include "core/git/Worktree.h"
#include "core/orchestrator/RevozevPrompts.h"
#include "core/orchestrator/RevozevZones.h"
#include "core/orchestrator/WorkerRefusal.h"

#include <QJsonObject>

namespace kavrit {

namespace {

using revozev::gitText;
using revozev::args;
using revozev::withArgument;

// Takes a block's work from its worktree to the integration branch, and turns a run's outcome into
// remembered lessons. The steps are coroutines: verify commits, checks zone and gates and passes
// the diff to review, which leaves the block at awaitingMerge; merge is entered separately. What
// they share is the run state in m_runs, looked up again by id after a co_await, because a run can
// stop or vanish during one. For the same reason stepGoesOn is asked before the result of an
// awaited step is acted on. When a helper returns false, the caller just returns: what had to be
// recorded about the block has been.
QStringList changedFiles(const QString &nameOnly)
{
    // Git ends its list with a newline; skipping empty parts keeps an empty path from being judged
    // against the zone. "a.cpp\nb.cpp\n" gives two entries, and no output gives an empty list.
    return nameOnly.split(u'\n', Qt::SkipEmptyParts);
}

// The phase as the lessons report writes it.
QString phaseText(const RevozevBlockPhase &phase)
{
    // Three kinds carry data that their name alone would lose, so they are spelled out: a second
    // fix attempt reads fixing(attempt: 2). The other kinds are written by name.
    switch (phase.kind) {
    case RevozevBlockPhase::Kind::fixing:
        return QStringLiteral("fixing(attempt: %1)").arg(phase.attempt);
    case RevozevBlockPhase::Kind::failed:
        return QStringLiteral("failed(\"%1\")").arg(phase.text);
    case RevozevBlockPhase::Kind::skipped:
        return QStringLiteral("skipped(blockedBy: \"%1\")").arg(phase.text);
    default:
        return phase.name();
    }
}

// Counted in QString characters and applied with left(), so a report that is too long loses its
// end, the blocks listed last, and keeps the feature and outcome lines.
constexpr qsizetype reportLimit = 12000;

} // namespace

// --- Helpers of the pass

void RevozevService::setBlockPhase(const QString &blockID, const QUuid &runID, const RevozevBlockPhase &phase)
{
    // The run is found by id at every call, as it may have gone while the calling step was
    // suspended. An unknown run or block changes nothing and emits no signal.
    auto it = m_runs.find(runID);
    if (it == m_runs.end())
        return;
    if (RevozevBlockState *block = it->block(blockID)) {
        block->phase = phase;
        Q_EMIT runsChanged();
    }
}

// Counts fix turns as they start, whichever check asked for them, so a turn that then fails is
// counted too: one zone fix and two build fixes make 3. The retry limit in verify uses a counter
// of its own; this total goes into the lessons report.
void RevozevService::bumpFixCount(const QString &blockID, const QUuid &runID)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end())
        return;
    if (RevozevBlockState *block = it->block(blockID)) {
        ++block->fixCount;
        Q_EMIT runsChanged();
    }
}

// The checkpoint after an await. A stopped block is failed here as stopped, so the caller must not
// fail it a second time; for a run that is off, false comes back with nothing recorded. Arguments
// are taken by value, as in the other coroutines, because references could dangle once the
// caller's frame is gone.
revozev::Task<bool> RevozevService::stepGoesOn(QString blockID, Project project, QUuid runID)
{
    switch (going(runID, blockID)) {
    case Going::on:
        co_return true;
    case Going::stopped:
        co_await failBlock(blockID, project, runID, L("revozev.error.stopped"));
        co_return false;
    case Going::off:
        break;
    }
    co_return false;
}

// The result is the failure text, so an empty optional is the good case. It covers both a commit
// that was made and a worktree that had nothing to commit.
revozev::Task<std::optional<QString>> RevozevService::commitWork(QString worktree, QString message)
{
    // Git exits with an error when there is nothing to commit, which would read as a failed commit
    // below. The worker may have changed nothing, or committed its work itself.
    if (!co_await wait(Git::hasUncommittedChanges(worktree)))
        co_return std::nullopt;
    // A refused add or commit (no identity, a hook) is the block's failure in git's words: left
    // uncommitted, the work would be missing from the diff and pass for no change at all.
    const Git::Output added = co_await wait(Git::run(args(QStringLiteral("add"), QStringLiteral("-A")), worktree));
    if (added.status != 0)
        co_return withArgument("revozev.error.commitFailed", gitText(added));
    const Git::Output committed =
        co_await wait(Git::run(args(QStringLiteral("commit"), QStringLiteral("-m"), message), worktree));
    if (committed.status != 0)
        co_return withArgument("revozev.error.commitFailed", gitText(committed));
    co_return std::nullopt;
}

// Runs one more turn of the block's own CLI in its worktree. Without a known CLI no turn is
// started and a default TurnResult comes back, so the caller decides by its succeeded field. The
// model is read from the assignment only after the CLI was found.
revozev::Task<RevozevService::TurnResult> RevozevService::fixTurn(RevozevBlockState snapshot, QString prompt,
                                                                  QString worktree, Project project, QUuid runID)
{
    const auto cli = WorkerCatalog::cli(snapshot.assignment ? snapshot.assignment->cli : QString());
    if (!cli)
        co_return TurnResult{};
    const std::optional<QString> model = snapshot.assignment->model;
    co_return co_await workerTurn(*cli, model, m_config.autonomy, prompt, worktree, project, runID, snapshot.id(), true,
                                  nullptr);
}

// The stop is checked before the commit's own failure: a block stopped while git was running ends
// as stopped, not with a git error. True means the work is committed, or there was none, and the
// step may go on.
revozev::Task<bool> RevozevService::commitOrFail(QString blockID, Project project, QUuid runID, QString worktree,
                                                 QString message)
{
    const std::optional<QString> failure = co_await commitWork(worktree, message);
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return false;
    if (failure) {
        co_await failBlock(blockID, project, runID, *failure);
        co_return false;
    }
    co_return true;
}

// One round of repair: phase and count first, so the interface shows the fix while the turn runs,
// then the turn, then the commit. The commit is part of it because the diffs in verify compare
// against HEAD and would miss uncommitted changes. False means stopped, a failed turn, held for a
// decline or a failed commit; the caller returns in each case.
revozev::Task<bool> RevozevService::fixAndCommit(QString blockID, Project project, QUuid runID, QString worktree,
                                                 RevozevBlockState snapshot, qint64 attempt, QString prompt,
                                                 QString message)
{
    setBlockPhase(blockID, runID, RevozevBlockPhase::fixing(attempt));
    bumpFixCount(blockID, runID);
    const TurnResult fixed = co_await fixTurn(snapshot, prompt, worktree, project, runID);
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return false;
    if (!fixed.succeeded) {
        // Named first: g++ 12 destroys a conditional's temporary twice inside a co_await
        // expression, which freed the run's own copy of the text.
        const QString cli = snapshot.assignment ? snapshot.assignment->cli : QString();
        co_await failTurn(blockID, project, runID, cli, fixed.words, fixed.output, fixed.status);
        co_return false;
    }
    // Asked before the commit, so while the block is held the turn's changes stay uncommitted in
    // its worktree.
    if (holdForDecline(blockID, project, runID))
        co_return false;
    co_return co_await commitOrFail(blockID, project, runID, worktree, message);
}

// Returns the output tail of the first command that failed. An empty optional means no failure was
// seen, which is also the result when no command is set, when the commands were left out, or when
// the block was stopped, so callers ask stepGoesOn before taking it as a pass. Test for presence,
// not for text: a command that fails silently can give an empty tail.
revozev::Task<std::optional<QString>> RevozevService::runGates(std::optional<QString> build,
                                                               std::optional<QString> test, QString cwd,
                                                               QString repository, QUuid runID, QString blockID)
{
    // Build comes before test, and a failing build returns before the test starts. Blank commands
    // are dropped: a build of two spaces with a test of "make check" leaves one command.
    QStringList commands;
    for (const auto &command : {build, test})
        if (command && !command->trimmed().isEmpty())
            commands.append(*command);
    // The build and tests run the folder's own code: not after the run's "Not now", nor before
    // the block's CLI trusts the folder.
    if (!commands.isEmpty()) {
        const auto found = run(runID);
        const RevozevBlockState *block = found ? found->block(blockID) : nullptr;
        const QString cli = block && block->assignment ? block->assignment->cli : QString();
        if (co_await runsWithoutFolder(runID, cli, repository)) {
            // Left-out gates are noted and then count as no failure, so the block goes on to its
            // next step without them.
            noteLeftOut(runID, blockID, true);
            co_return std::nullopt;
        }
    }
    for (const QString &command : std::as_const(commands)) {
        // A cancel or a stop between the build and the test starts no test; the caller sees it.
        if (going(runID, blockID) != Going::on)
            co_return std::nullopt;
        QPointer<RevozevService> self(this);
        // Entered as the block's process, so a stop of the block or a cancel of the run ends
        // the command's whole group.
        const auto enter = [self, runID, blockID](const std::shared_ptr<WorkerProcess> &process) {
            // Queued onto the service's own thread, since the process may be reported from another
            // one and the run's process table is used here without a lock.
            QMetaObject::invokeMethod(
                self.data(),
                [self, process, runID, blockID] {
                    if (self)
                        self->enterBlockProcess(process, runID, blockID);
                    else
                        process->stop();
                },
                Qt::QueuedConnection);
        };
        const RevozevPipeline::ProcessResult result = co_await wait(RevozevPipeline::runShell(
            withNodeInstall(command, cwd), cwd, workerEnvironment(), m_gateTimeLimit, enter));
        // The command has ended, so its entry goes before the next one starts; a later stop would
        // otherwise be aimed at a finished process. Using find() avoids creating an entry for a
        // run that is already gone.
        if (auto processes = m_processes.find(runID); processes != m_processes.end())
            processes->remove(blockID);
        if (result.status != 0)
            co_return result.outputTail;
    }
    co_return std::nullopt;
}

// --- Verification: commit, zone, build and tests

RevozevService::Task RevozevService::verify(QString blockID, Project project, QUuid runID, QString worktree)
{
    // Does nothing unless the run exists, is running and knows the block. From there each gate
    // must pass before the next is tried, and the last act is the call to review.
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || !it->block(blockID) || it->phase != RevozevRunPhase::running)
        co_return;
    RevozevBlockState *state = it->block(blockID);
    state->phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::verifying);
    Q_EMIT runsChanged();
    // A copy, because the state pointer and the iterator may not survive the first co_await.
    // Title, zone files and assignment therefore stay as they were when verification began.
    const RevozevBlockState snapshot = *state;
    const QString integration = it->integrationBranch;
    const RevozevCommands projectCommands = commands(project);
    const QString title = snapshot.block.title;
    // Three dots compare HEAD with its merge base, not with the tip of the integration branch. If
    // another block is merged there meanwhile, its files do not show up as changes of this block.
    const QStringList listArgs =
        args(QStringLiteral("diff"), QStringLiteral("--name-only"), integration + QStringLiteral("...HEAD"));

    // Must come before the listing: the diff sees commits only, so uncommitted files outside the
    // zone would go unnoticed.
    if (!co_await commitOrFail(blockID, project, runID, worktree, QStringLiteral("Revozev: ") + title))
        co_return;
    Git::Output listed = co_await wait(Git::run(listArgs, worktree));
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return;

    // The zone, with one fix.
    bool zoneFixed = false;
    // At most two checks and one fix. Violations on the first pass lead to a fix turn and a new
    // listing; if the second pass still finds one, zoneFixed is set and the block fails.
    for (;;) {
        const QStringList violations = RevozevZones::violations(changedFiles(listed.text), snapshot.block.files);
        if (violations.isEmpty())
            break;
        if (zoneFixed) {
            co_await failBlock(blockID, project, runID, L("revozev.error.zone"));
            co_return;
        }
        if (!co_await fixAndCommit(blockID, project, runID, worktree, snapshot, 1,
                                   RevozevPrompts::fixZone(snapshot.block, violations),
                                   QStringLiteral("Revozev zone: ") + title))
            co_return;
        zoneFixed = true;
        listed = co_await wait(Git::run(listArgs, worktree));
        if (!co_await stepGoesOn(blockID, project, runID))
            co_return;
    }

    // Build and tests, with up to maxRetries fixes.
    setBlockPhase(blockID, runID, RevozevBlockPhase::of(RevozevBlockPhase::Kind::verifying));
    std::optional<QString> log =
        co_await runGates(projectCommands.build, projectCommands.test, worktree, project.path, runID, blockID);
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return;
    // Empty until the first failure, then the number of fixes that did not help. With maxRetries
    // 2: the first failure sets 0 and starts fix 1, the second makes it 1 and starts fix 2, the
    // third makes it 2 and fails the block, so three gate runs and two fixes. With maxRetries 0
    // the first failure is final.
    std::optional<qint64> failedRuns;
    while (log) {
        qint64 attempt = 1;
        if (!failedRuns) {
            failedRuns = 0;
            if (m_config.maxRetries < 1) {
                co_await failBlock(blockID, project, runID, L("revozev.error.gateFailed"));
                co_return;
            }
        } else {
            ++*failedRuns;
            if (*failedRuns >= m_config.maxRetries) {
                co_await failBlock(blockID, project, runID, L("revozev.error.gateFailed"));
                co_return;
            }
            attempt = *failedRuns + 1;
        }
        if (!co_await fixAndCommit(blockID, project, runID, worktree, snapshot, attempt,
                                   RevozevPrompts::fixBuild(snapshot.block, *log),
                                   QStringLiteral("Revozev fix: ") + title))
            co_return;
        log = co_await runGates(projectCommands.build, projectCommands.test, worktree, project.path, runID, blockID);
        if (!co_await stepGoesOn(blockID, project, runID))
            co_return;
    }

    // Taken after the last fix was committed, so the reviewer judges the change as it passed the
    // gates.
    const Git::Output diff =
        co_await wait(Git::run(args(QStringLiteral("diff"), integration + QStringLiteral("...HEAD")), worktree));
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return;
    co_await review(blockID, project, runID, worktree, snapshot, projectCommands, diff.text);
}

// --- Cross review and the hand-over

RevozevService::Task RevozevService::review(QString blockID, Project project, QUuid runID, QString worktree,
                                            RevozevBlockState snapshot, RevozevCommands projectCommands, QString diff)
{
    // An empty change fails the block before a reviewer is looked up, so it does not reach the
    // merge.
    if (diff.isEmpty()) {
        // A terminal worker whose CLI ended its turn on an error of its own (a refused sign-in,
        // a service it did not reach) did nothing: that, in its words, not the empty change, is
        // what the user reads.
        const QString cli = snapshot.assignment ? snapshot.assignment->cli : QString();
        const CliWords words = co_await terminalFailure(runID, blockID, cli);
        if (!co_await stepGoesOn(blockID, project, runID))
            co_return;
        // The whole of the CLI's words is searched for a refusal, which has a text of its own.
        // Failing that, the last words are shown, and only when there are none does the block fail
        // for having no changes.
        if (const auto refusal = WorkerRefusals::read(cli, words.all)) {
            co_await failBlock(blockID, project, runID, revozev::refusalText(cli, *refusal, revozev::RefusedTurn::planner, cliVersion(cli)), false);
            co_return;
        }
        // Named first: g++ 12 destroys a conditional's temporary twice inside a co_await.
        const QString failure =
            words.last.isEmpty() ? L("revozev.error.noChanges") : revozev::workerFailure(words.last);
        co_await failBlock(blockID, project, runID, failure);
        co_return;
    }
    // The reviewer is read from the run as it is now, not from the snapshot, which dates from
    // before the commit and the gates.
    const auto found = run(runID);
    const RevozevBlockState *current = found ? found->block(blockID) : nullptr;
    const std::optional<WorkerAssignment> reviewer = current ? current->reviewer : std::nullopt;
    const auto reviewerCLI = reviewer ? WorkerCatalog::cli(reviewer->cli) : std::nullopt;
    // Leaves the block ready to merge and lets tick take the run onward; merge is not called from
    // here. The run is checked again because a run that is no longer running must not get a block
    // waiting for its merge.
    const auto handOver = [this, blockID, project, runID] {
        const auto again = m_runs.constFind(runID);
        if (again == m_runs.constEnd() || again->phase != RevozevRunPhase::running)
            return;
        setBlockPhase(blockID, runID, RevozevBlockPhase::of(RevozevBlockPhase::Kind::awaitingMerge));
        tick(project, runID);
    };
    if (!reviewer) {
        handOver();
        co_return;
    }
    // A review that cannot run still lets the block through, marked as unreviewed.
    const auto unreviewed = [this, blockID, runID](const QString &note, const QString &why) {
        if (auto it = m_runs.find(runID); it != m_runs.end())
            if (RevozevBlockState *block = it->block(blockID)) {
                // Not delivered and no rejection value together mean that no verdict exists. A
                // delivered review sets the first to true and the second to true or false, so an
                // unreviewed block cannot pass for an approved one.
                block->reviewDelivered = false;
                block->reviewRejected.reset();
                block->reviewNote = note;
                block->record(QStringLiteral("[review error] ") + why);
                Q_EMIT runsChanged();
            }
    };
    if (!reviewerCLI) {
        unreviewed(L("revozev.review.noVerdict"), QStringLiteral("no such reviewer CLI: ") + reviewer->cli);
        handOver();
        co_return;
    }

    setBlockPhase(blockID, runID, RevozevBlockPhase::of(RevozevBlockPhase::Kind::reviewing));
    // A review reads and answers: no command tool in any folder (a user's own allow rule would
    // give a careful one its shell), and none of the folder's configuration where the run may
    // not run it.
    const WorkerCLI::Autonomy autonomy = WorkerAutonomy::reviewing(reviewerCLI->id);
    const TurnGuard guarded =
        co_await turnGuard(trustDeclined(runID), *reviewerCLI, autonomy, true, worktree, project.path);
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return;
    if (!guarded.guard) {
        unreviewed(guarded.failure, guarded.failure);
        handOver();
        co_return;
    }
    QFuture<TurnServers> serving = folderServers(*reviewerCLI, autonomy, worktree);
    const TurnServers servers = co_await wait(std::move(serving));
    RevozevPipeline::WorkerRun spec;
    spec.argv = reviewerCLI->headlessArguments(reviewer->model, autonomy, *guarded.guard) + servers.arguments;
    spec.cli = reviewerCLI->id;
    // The diff travels inside the prompt, since a reviewer without a command tool could not ask
    // git for it.
    spec.prompt = RevozevPrompts::review(snapshot.block, diff);
    spec.cwd = worktree;
    spec.env = turnEnvironment(*reviewerCLI, *guarded.guard);
    spec.stallLimit = std::chrono::seconds(m_config.stallSeconds);
    QPointer<RevozevService> self(this);
    spec.registerProcess = [self, runID, blockID](const std::shared_ptr<WorkerProcess> &process) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, process, runID, blockID] {
                if (self)
                    self->enterBlockProcess(process, runID, blockID);
                else
                    process->stop();
            },
            Qt::QueuedConnection);
    };
    // Kept before spec is moved into runWorker; afterwards spec.outcome can no longer be relied
    // on, while this pointer still reaches the answer.
    const std::shared_ptr<WorkerOutcome> outcome = spec.outcome;
    const RevozevPipeline::ProcessResult result = co_await wait(runWorker(std::move(spec)));
    if (auto processes = m_processes.find(runID); processes != m_processes.end())
        processes->remove(blockID);
    // A stop during the review ends the block as stopped; it never goes on to the merge.
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return;

    const QString text = outcome->finalText();
    const auto verdict = RevozevPrompts::parseReviewVerdict(text);
    // A review without a verdict says why, in the reviewer CLI's words: a refusal with its
    // way out, a failed turn in what it said.
    std::optional<QString> note;
    if (!verdict) {
        // A turn failed if it exited with an error or its CLI said so outright. A CLI that
        // reported neither success nor failure and exited with 0 is not counted as failed; without
        // a refusal the note is then the plain "no verdict".
        const bool failed = result.status != 0 || outcome->success() == std::optional<bool>(false);
        const QString words = failed ? headlessWords(reviewerCLI->id, *outcome, result) : QString();
        const QString output = failed ? headlessOutput(*outcome, result) : QString();
        if (const auto refusal = WorkerRefusals::read(reviewerCLI->id, output, failed ? std::optional(result.status) : std::nullopt))
            note = withArgument("revozev.review.refused", revozev::refusalText(reviewerCLI->id, *refusal, revozev::RefusedTurn::planner, cliVersion(reviewerCLI->id)));
        else if (!words.simplified().isEmpty())
            note = withArgument("revozev.review.failed", words.simplified().right(400));
        else
            note = L("revozev.review.noVerdict");
    }
    // Looked up anew, since the pointer used before the review may be out of date. With a verdict
    // the note is empty, so assigning it also clears one left by an earlier review.
    if (auto it = m_runs.find(runID); it != m_runs.end())
        if (RevozevBlockState *block = it->block(blockID)) {
            block->reviewDelivered = verdict.has_value();
            block->reviewNote = note;
            if (note)
                block->lastAction = *note;
            if (verdict)
                block->reviewRejected = !verdict->ok;
            else
                block->reviewRejected.reset();
            const QString tail = text.right(400);
            block->record(QStringLiteral("[review] ") + (tail.isEmpty() ? QStringLiteral("(no output)") : tail));
            if (!verdict)
                block->record(QStringLiteral("[review error] exit %1: ").arg(result.status)
                              + result.outputTail.right(500));
            Q_EMIT runsChanged();
        }
    // A missing verdict passes like an approving one; the note and the record made above tell the
    // two apart.
    if (!verdict || verdict->ok) {
        handOver();
        co_return;
    }

    // One fix for a rejecting verdict, then the build and tests once more.
    if (!WorkerCatalog::cli(snapshot.assignment ? snapshot.assignment->cli : QString())) {
        handOver();
        co_return;
    }
    // The attempt passed here only labels the phase and limits nothing: with maxRetries 2 it shows
    // as attempt 2. The fixed work is not reviewed again.
    if (!co_await fixAndCommit(blockID, project, runID, worktree, snapshot, m_config.maxRetries,
                               RevozevPrompts::fixReview(snapshot.block, verdict->findings),
                               QStringLiteral("Revozev review: ") + snapshot.block.title))
        co_return;
    const std::optional<QString> log =
        co_await runGates(projectCommands.build, projectCommands.test, worktree, project.path, runID, blockID);
    if (!co_await stepGoesOn(blockID, project, runID))
        co_return;
    // The gates get a single run here, with no further fix. The end of the log becomes the failure
    // text, as that is usually where a tool prints its error.
    if (log) {
        co_await failBlock(blockID, project, runID, log->right(300));
        co_return;
    }
    handOver();
}

// --- Merge into the integration branch

revozev::Task<bool> RevozevService::mergeBranch(QString integrationWorktree, QString branch)
{
    // With --no-ff a merge commit is made even where git could fast-forward, so the block stays
    // visible as one merge. On failure the function backs out of the merge, because the same
    // worktree serves the next attempt.
    const Git::Output merged = co_await wait(
        Git::run(args(QStringLiteral("merge"), QStringLiteral("--no-ff"), branch), integrationWorktree));
    if (merged.status == 0)
        co_return true;
    // MERGE_HEAD exists only while a merge is in progress. A merge that git refused to begin
    // leaves none, and then there is nothing to abort.
    const Git::Output probe = co_await wait(Git::run(
        args(QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("MERGE_HEAD")),
        integrationWorktree));
    if (probe.status == 0) {
        const Git::Output aborted =
            co_await wait(Git::run(args(QStringLiteral("merge"), QStringLiteral("--abort")), integrationWorktree));
        // The fallback when git will not abort: it drops the merge state, which would otherwise
        // block the next merge in this worktree.
        if (aborted.status != 0)
            co_await wait(Git::run(args(QStringLiteral("reset"), QStringLiteral("--merge")), integrationWorktree));
    }
    co_return false;
}

// Merges the block's branch in the integration worktree. If that fails, the agent gets one turn in
// the block's own worktree, and the merge is tried once more if the turn succeeded. The block ends
// up merged, held, stopped or failed with a conflict; if the run is no longer running, a failed
// merge records nothing.
RevozevService::Task RevozevService::merge(QString blockID, Project project, QUuid runID)
{
    const auto found = run(runID);
    if (!found || !found->block(blockID) || found->phase != RevozevRunPhase::running)
        co_return;
    // A copy, as it is still needed for the conflict turn after the first merge attempt was
    // awaited.
    const RevozevBlockState state = *found->block(blockID);
    const QString integration = found->integrationBranch;
    const QString integrationPath = Worktree::worktreePath(project.path, integration, std::nullopt);
    const QString branch = blockBranch(integration, blockID);

    bool merged = co_await mergeBranch(integrationPath, branch);
    if (!merged && going(runID, blockID) == Going::on) {
        // One turn of the block's own agent to merge the integration branch in and resolve.
        const auto cli = WorkerCatalog::cli(state.assignment ? state.assignment->cli : QString());
        if (cli) {
            const std::optional<QString> model = state.assignment->model;
            const TurnResult resolved = co_await workerTurn(
                *cli, model, m_config.autonomy, RevozevPrompts::resolveConflict(state.block, integration),
                Worktree::worktreePath(project.path, branch, std::nullopt), project, runID, blockID, true, nullptr);
            // A "No" in the conflict turn holds the block too: its branch is merged only once
            // the user says so.
            if (going(runID, blockID) == Going::on && holdForDecline(blockID, project, runID))
                co_return;
            if (resolved.succeeded && going(runID, blockID) == Going::on)
                merged = co_await mergeBranch(integrationPath, branch);
        }
    }

    auto it = m_runs.find(runID);
    if (it == m_runs.end() || !it->block(blockID))
        co_return;
    const bool running = it->phase == RevozevRunPhase::running;
    if (merged) {
        // The merge is in the integration branch whatever became of the run meanwhile.
        it->merged(blockID, QDateTime::currentDateTimeUtc());
        Q_EMIT runsChanged();
        // A stop that arrived during the merge came too late, so its mark is dropped and cannot be
        // applied to a block that is already merged.
        if (auto kills = m_manualKills.find(runID); kills != m_manualKills.end())
            kills->remove(blockID);
        if (running)
            recordStats(blockID, runID, false);
        saveRuns();
        tick(project, runID);
        co_return;
    }
    // A cancelled run records no failure; a stopped block ends as stopped.
    if (!running)
        co_return;
    if (m_manualKills.value(runID).contains(blockID)) {
        co_await failBlock(blockID, project, runID, L("revozev.error.stopped"));
        co_return;
    }
    // No co_await is passed on the way from the lookup to here, so the iterator still holds. The
    // state is saved after escalate, so that what it changed is in the file before tick moves the
    // run on.
    it->fail(blockID, L("revozev.error.conflict"));
    if (RevozevBlockState *block = it->block(blockID))
        block->endedAt = QDateTime::currentDateTimeUtc();
    Q_EMIT runsChanged();
    recordStats(blockID, runID, true);
    escalate(blockID, runID);
    saveRuns();
    tick(project, runID);
}

// --- Lessons

void RevozevService::distillLessons(const Project &project, const QUuid &runID)
{
    // A run in which no block ever started has nothing to learn from. The pass is optional
    // throughout: with no worker available for the quick tier it is left out silently.
    const auto found = run(runID);
    if (!found || found->blocks.isEmpty()
        || std::none_of(found->blocks.cbegin(), found->blocks.cend(),
                        [](const RevozevBlockState &block) { return block.startedAt.has_value(); }))
        return;
    const auto assignment = RevozevRouting::assignment(RevozevTier::quick, m_config, availableWorkers(), quotaRemaining(),
                                                       m_stats, modelCatalog());
    const auto cli = assignment ? WorkerCatalog::cli(assignment->cli) : std::nullopt;
    if (!cli)
        return;
    QString report = QStringLiteral("Feature: ") + (found->plan ? found->plan->feature : found->request) + u'\n';
    report += QStringLiteral("Outcome: %1 merged, %2 failed\n").arg(found->doneCount()).arg(found->failedCount());
    for (const RevozevBlockState &block : found->blocks) {
        report += u'\n' + QStringLiteral("Block ") + block.id() + QStringLiteral(": ") + block.block.title + u'\n';
        report += QStringLiteral("zone: ") + block.block.files.join(QStringLiteral(", ")) + u'\n';
        report += QStringLiteral("final phase: ") + phaseText(block.phase) + QStringLiteral(", fixes: ")
            + QString::number(block.fixCount) + u'\n';
        // Takes the last three transcript entries and of those the last 500 characters. With 10
        // entries mid starts at 7; with 2 the maximum keeps the start at 0 instead of -1.
        report += block.transcript.mid(std::max<qsizetype>(0, block.transcript.size() - 3)).join(u'\n').right(500)
            + u'\n';
    }
    // Started and dropped: the pass outlives the run and is not one of its processes.
    Task pass = lessons(*cli, *assignment, RevozevPrompts::retro(report.left(reportLimit)), project.path,
                        workerEnvironment(), std::chrono::seconds(m_config.stallSeconds), found->trustDeclined);
}

// Outlives distillLessons, which does not wait for it, so all it needs is passed by value.
// m_quitting is read again after the awaits that lead up to the worker, so that none is started
// while the program is closing.
RevozevService::Task RevozevService::lessons(WorkerCLI cli, WorkerAssignment assignment, QString prompt, QString cwd,
                                             QMap<QString, QString> env, std::chrono::seconds stall, bool declined)
{
    // It runs in the user's checkout and only reads the report it is given.
    const auto readOnly = WorkerCLI::Autonomy::readOnly;
    const TurnGuard guarded = co_await turnGuard(declined, cli, readOnly, true, cwd, cwd);
    if (!guarded.guard || m_quitting)
        co_return;
    QFuture<TurnServers> serving = plannerServers(cli.id, cwd);
    const TurnServers servers = co_await wait(std::move(serving));
    RevozevPipeline::WorkerRun spec;
    spec.argv = cli.headlessArguments(assignment.model, readOnly, *guarded.guard) + servers.arguments;
    spec.cli = cli.id;
    spec.prompt = prompt;
    spec.cwd = cwd;
    spec.env = env;
    // Inserted after the base environment, so where both name a variable the value for an
    // untrusted folder wins.
    if (guarded.guard->untrusted)
        spec.env.insert(cli.untrustedEnvironment());
    spec.stallLimit = stall;
    const std::shared_ptr<WorkerOutcome> outcome = spec.outcome;
    if (m_quitting)
        co_return;
    QPointer<RevozevService> self(this);
    spec.registerProcess = [self](const std::shared_ptr<WorkerProcess> &process) {
        QMetaObject::invokeMethod(
            self.data(), [self, process] {
                // Kept apart from the processes of the runs, since the run may be over by now. A
                // process that starts while the program is quitting is stopped at once instead of
                // being listed.
                if (self && !self->m_quitting)
                    self->m_lessonProcesses.append(process);
                else
                    process->stop();
            },
            Qt::QueuedConnection);
    };
    co_await wait(runWorker(std::move(spec)));
    m_lessonProcesses.removeIf([](const auto &process) { return process->ended().isFinished(); });
    const QStringList found = RevozevPrompts::parseLessons(outcome->finalText());
    // Without lessons neither the memory file nor the signal is touched.
    if (found.isEmpty())
        co_return;
    // Read only now, after the turn, and stored again with no co_await in between. Had it been
    // read before the turn, lessons that another pass saved for the same folder meanwhile would be
    // overwritten.
    RevozevMemory memory = m_memories.value(cwd);
    memory.absorb(found);
    m_memories.insert(cwd, memory);
    // The file holds the memories of all folders, keyed by path, so the whole map is written and
    // not just the entry that changed.
    QJsonObject object;
    for (auto it = m_memories.cbegin(); it != m_memories.cend(); ++it)
        object.insert(it.key(), toJson(*it));
    writeJson(QStringLiteral("revozev-memory.json"), object);
    Q_EMIT stateChanged();
}

} // namespace kavrit
