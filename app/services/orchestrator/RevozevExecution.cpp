// Block execution: the scheduler step, launch, worker turns, terminal workers, re-planning,
// failures, statistics and escalation.

#include "app/services/orchestrator/RevozevService.h"
#include "app/services/orchestrator/RevozevStepText.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/chat/ChatTrace.h"
#include "app/services/notifications/Notifier.h"
#include "app/services/git/GitQueries.h"
#include "app/services/orchestrator/RevozevProject.h"
#include "app/services/orchestrator/RevozevWorkspace.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/usage/QuotaService.h"
#include "core/base/CliFolders.h"
#include "core/cost/CostReport.h"
#include "core/cost/TokenScan.h"
#include "core/git/Worktree.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/orchestrator/RevozevPrompts.h"
#include "core/orchestrator/WorkerRefusal.h"
#include "core/sessions/StatusMachine.h"
#include "core/tools/CliVersions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kavrit {

namespace {

using revozev::args;
using revozev::withArgument;

const QString replanMarker = QStringLiteral("REVOZEV-REPLAN:");

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

bool isAlive(const SessionStatus &status)
{
    return status.value == SessionStatus::Case::ready || status.value == SessionStatus::Case::working
        || status.value == SessionStatus::Case::waiting || status.value == SessionStatus::Case::idle;
}

// A model id typed as one shell word.
QString shellWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:/-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A terminal worker's CLI waits on the user: a question of its own, read or not, a waiting
// status, or, once it worked, a screen without its input box (a dialog the reader does not
// know, an approval a short pane cuts). Idle as that may look, its turn is not over.
bool asksTheUser(const SessionController &session)
{
    if (session.hasExited())
        return false;
    const SessionStatus::Case status = session.status().value;
    if (status == SessionStatus::Case::waiting || session.cliQuestion())
        return true;
    return status == SessionStatus::Case::idle && SessionKinds::isBuiltInAgent(session.kind())
        && !session.composerDraft();
}

// The whole lines of a transcript's last megabyte, oldest first.
QStringList transcriptTail(const QString &path)
{
    constexpr qint64 tailBytes = 1 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 from = std::max<qint64>(0, file.size() - tailBytes);
    if (!file.seek(from))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (from > 0 && !lines.isEmpty())
        lines.removeFirst();
    return lines;
}

} // namespace

// What one terminal worker's transcript was counted at: the usage so far, where the next read
// starts, and what was booked on the block.
struct RevozevService::TranscriptCount {
    CostIndex::FileUsage usage;
    qint64 offset = 0;
    qint64 tokens = 0;
    double cost = 0;
    QUuid runID;
    QString blockID;
    bool reading = false;
    bool again = false;
};

// --- Scheduler step

void RevozevService::tick(const Project &project, const QUuid &runID)
{
    auto it = m_runs.find(runID);
    if (m_quitting || it == m_runs.end() || it->phase != RevozevRunPhase::running)
        return;
    // "Not now" stays on the board while the run runs (a resumed run's too): the user may
    // trust the folder later.
    if (it->trustDeclined && !m_trustQuestions.contains(runID))
        if (TrustQuestion question = trustNeeds(*it, project); !question.clis.isEmpty()) {
            question.declined = true;
            m_trustQuestions.insert(runID, question);
            Q_EMIT stateChanged();
        }
    RevozevRunState copy = *it;
    QPointer<RevozevService> self(this);
    // Each block's task starts on a later turn: everything decided here is stored before any
    // of them runs, and a task that ends at once does not call the step back inside itself.
    const auto later = [self](std::function<void(RevozevService &)> start) {
        QMetaObject::invokeMethod(
            self.data(), [self, start] {
                if (self)
                    start(*self);
            },
            Qt::QueuedConnection);
    };

    if (const auto next = copy.nextAwaitingMerge()) {
        copy.advance(*next, RevozevBlockPhase::of(RevozevBlockPhase::Kind::merging));
        storeRun(runID, copy);
        later([blockID = *next, project, runID](RevozevService &service) {
            static_cast<void>(service.merge(blockID, project, runID));
        });
        return;
    }

    reapWorkerSessions(project, runID);

    if (copy.pauseAfterFlight) {
        if (copy.isQuiescent()) {
            copy.pauseAfterFlight = false;
            copy.phase = RevozevRunPhase::interrupted;
            storeRun(runID, copy);
            saveRuns();
            if (m_notifier)
                m_notifier->notifyRevozev(QStringLiteral("Revozev"), L("revozev.notify.paused"), project.id, runID);
        }
        return;
    }

    const std::optional<double> quota = m_config.quotaAware ? lowestQuotaRemaining() : std::nullopt;
    const QStringList launching = copy.launchable(m_config.maxConcurrent, quota);
    const bool anyReady = std::any_of(copy.blocks.cbegin(), copy.blocks.cend(), [](const RevozevBlockState &block) {
        return block.phase.kind == RevozevBlockPhase::Kind::ready;
    });
    const bool held = anyReady && launching.isEmpty() && copy.runningCount() == 0;
    if (held != m_quotaHold.contains(runID)) {
        if (held)
            m_quotaHold.insert(runID, project);
        else
            m_quotaHold.remove(runID);
        Q_EMIT stateChanged();
    }
    if (held && !m_quotaWake.isActive()) {
        // No event of the run would start it again: its quota window's reset does.
        std::optional<QDateTime> reset;
        if (m_quota)
            for (const QuotaWindow &window : m_quota->liveWindows())
                if (window.resetsAt && (!reset || *window.resetsAt < *reset))
                    reset = window.resetsAt;
        const qint64 wait = reset ? QDateTime::currentDateTimeUtc().msecsTo(*reset) + 1000 : 60'000;
        m_quotaWake.start(int(std::clamp<qint64>(wait, 1000, 3'600'000)));
    }
    for (const QString &blockID : launching)
        copy.begin(blockID);
    storeRun(runID, copy);
    for (const QString &blockID : launching)
        later([blockID, project, runID](RevozevService &service) {
            static_cast<void>(service.launch(blockID, project, runID));
        });

    it = m_runs.find(runID);
    if (it == m_runs.end())
        return;
    const bool finished = std::all_of(it->blocks.cbegin(), it->blocks.cend(),
                                      [](const RevozevBlockState &block) { return block.phase.isTerminal(); });
    if (!finished)
        return;
    it->phase = RevozevRunPhase::finalGate;
    it->close(QDateTime::currentDateTimeUtc());
    Q_EMIT runsChanged();
    saveRuns();
    if (m_notifier) {
        // Said as it stands: a gate some blocks did not reach converged is no converged run.
        const qint64 converging = std::count_if(it->blocks.cbegin(), it->blocks.cend(),
                                                [](const RevozevBlockState &block) { return block.converged(); });
        const QString body = converging == it->blocks.size()
            ? L("revozev.notify.finalGate")
            : L10n::format(L("revozev.notify.finalGateUnconverged"), {converging, it->blocks.size()});
        m_notifier->notifyRevozev(QStringLiteral("Revozev"), body, project.id, runID);
    }
}

void RevozevService::tickHeldRuns()
{
    const QHash<QUuid, Project> held = m_quotaHold;
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (const auto found = run(it.key()); found && found->phase == RevozevRunPhase::running)
            tick(*it, it.key());
        else
            m_quotaHold.remove(it.key());
    }
}

std::optional<double> RevozevService::lowestQuotaRemaining() const
{
    const RevozevRouting::Quota remaining = quotaRemaining();
    std::optional<double> lowest;
    for (const WorkerCLI &cli : availableWorkers())
        if (const auto it = remaining.constFind(cli.id); it != remaining.constEnd())
            lowest = lowest ? std::min(*lowest, *it) : *it;
    return lowest;
}

void RevozevService::reapWorkerSessions(const Project &project, const QUuid &runID)
{
    reapSessions(project, runID, false);
}

void RevozevService::reapSessions(const Project &project, const QUuid &runID, bool all)
{
    if (!m_workspace)
        return;
    const auto found = run(runID);
    if (!found || found->integrationBranch.isEmpty())
        return;
    // Each block's worktree folder, computed as the launch makes it: a session is this run's
    // only when its folder is exactly one of them, so a run whose branch name begins another
    // run's never takes that run's sessions. Replaced blocks keep their folders' names.
    QList<SessionController *> candidates;
    for (SessionController *session : m_workspace->sessions())
        if (session->projectID() == project.id)
            candidates.append(session);
    if (candidates.isEmpty()) {
        m_workspace->removeTreeEntries(runID);
        return;
    }
    QSet<QString> ids = found->replannedBlocks;
    for (const RevozevBlockState &block : found->blocks)
        ids.insert(block.id());
    for (const QString &id : m_workerSessions.value(runID).keys())
        ids.insert(id);
    QHash<QString, QString> blockOfFolder;
    for (const QString &id : std::as_const(ids))
        blockOfFolder.insert(
            QDir::cleanPath(Worktree::worktreePath(project.path, blockBranch(found->integrationBranch, id), std::nullopt)),
            id);

    // A finished block keeps its worker's session until the run ends, so its screen can be
    // read at the final gate; a replaced block's goes.
    QList<std::pair<QString, QUuid>> closing;
    for (SessionController *session : std::as_const(candidates)) {
        const auto folder = blockOfFolder.constFind(QDir::cleanPath(session->projectPath()));
        if (folder == blockOfFolder.constEnd())
            continue;
        if (all || !found->block(*folder))
            closing.append({*folder, session->id()});
    }
    for (const auto &[blockID, sessionID] : std::as_const(closing))
        closeBlockSession(runID, blockID, sessionID);
    m_workspace->removeTreeEntries(runID);
}

// --- Launch

RevozevService::Going RevozevService::going(const QUuid &runID, const QString &blockID) const
{
    const auto it = m_runs.constFind(runID);
    // Quitting: the workers die with the program, and the run is resumed after the restart.
    if (m_quitting || it == m_runs.constEnd() || it->phase != RevozevRunPhase::running || !it->block(blockID))
        return Going::off;
    if (m_manualKills.value(runID).contains(blockID))
        return Going::stopped;
    return Going::on;
}

RevozevService::Task RevozevService::launch(QString blockID, Project project, QUuid runID)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || !it->block(blockID))
        co_return;
    // The tick started this on an earlier turn; a cancel or a stop in between ends it here.
    if (it->phase != RevozevRunPhase::running)
        co_return;
    RevozevBlockState *state = it->block(blockID);
    const auto cli = state->assignment ? WorkerCatalog::cli(state->assignment->cli) : std::nullopt;
    if (!cli || !it->plan) {
        it->fail(blockID, L("revozev.error.noWorker"));
        Q_EMIT runsChanged();
        tick(project, runID);
        co_return;
    }
    if (m_manualKills.value(runID).contains(blockID)) {
        co_await failBlock(blockID, project, runID, L("revozev.error.workerFailed"));
        co_return;
    }
    const RevozevBlock definition = state->block;
    const WorkerAssignment assignment = *state->assignment;
    // The declines this attempt's task names; any later ones are this attempt's own.
    const QStringList declined = state->declined;
    m_declinesTold[runID].insert(blockID, declined.size());
    const QString feature = it->plan->feature;
    const QString integration = it->integrationBranch;
    state->startedAt = QDateTime::currentDateTimeUtc();
    Q_EMIT runsChanged();
    if (m_quota)
        m_quota->refresh(QuotaService::RefreshTrigger::automatic);

    const QString branch = blockBranch(integration, blockID);
    const QString folder = Worktree::worktreePath(project.path, branch, std::nullopt);
    // A step that finds its run cancelled or its block stopped after a wait starts nothing more.
    const auto stillGoing = [&]() -> revozev::Task<bool> {
        switch (going(runID, blockID)) {
        case Going::on:
            co_return true;
        case Going::stopped:
            co_await failBlock(blockID, project, runID, L("revozev.error.workerFailed"));
            co_return false;
        case Going::off:
            co_return false;
        }
        co_return false;
    };

    // The block's worktree is there already only when the run was interrupted mid-turn (a
    // retry removes it first): the turn is continued, never done twice.
    bool continuing = false;
    if (QFileInfo::exists(folder)) {
        // Reused only when git lists it as this block's worktree: anything else there is not
        // ours to work in, and is left as it is.
        const Git::Output listed =
            co_await wait(Git::run(args(QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")),
                                   project.path));
        if (!co_await stillGoing())
            co_return;
        const QString wanted = canonical(folder);
        const QList<WorktreeEntry> entries = listed.status == 0 ? Worktree::parseWorktreeList(listed.text) : QList<WorktreeEntry>();
        const bool ours = std::any_of(entries.cbegin(), entries.cend(), [&](const WorktreeEntry &entry) {
            return canonical(entry.path) == wanted && entry.branch == branch;
        });
        if (!ours) {
            co_await failBlock(blockID, project, runID, withArgument("revozev.error.folderInTheWay", folder));
            co_return;
        }
        continuing = true;
    } else {
        const Git::Output created = co_await wait(Git::run(
            args(QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"), branch, folder, integration),
            project.path));
        if (!co_await stillGoing())
            co_return;
        if (created.status != 0) {
            const Git::Output existing =
                co_await wait(Git::run(args(QStringLiteral("worktree"), QStringLiteral("add"), folder, branch), project.path));
            if (!co_await stillGoing())
                co_return;
            if (existing.status != 0) {
                co_await failBlock(blockID, project, runID, existing.error.right(300));
                co_return;
            }
        }
    }

    // In a Careful run, what the worktree's own files let its CLI do unasked and the user did not
    // let the run's workers do waits for the user's word: a block given to that CLI after the
    // gate, or files the run brought in since.
    const QList<UnaskedCommands> beyond = co_await unaskedBeyondAllowed(runID, project, cli->id, folder);
    if (!co_await stillGoing())
        co_return;
    if (!beyond.isEmpty()) {
        QStringList keys;
        for (const UnaskedCommands &file : beyond)
            keys << unaskedKey(file);
        if (auto it = m_runs.find(runID); it != m_runs.end())
            if (RevozevBlockState *block = it->block(blockID))
                block->unaskedAsked = keys;
        co_await failBlock(blockID, project, runID, revozev::unaskedText(cli->name, beyond), false);
        co_return;
    }

    const QString context = co_await wait(revozevProjectContext(project.path, lessonsText(project.path)));
    if (!co_await stillGoing())
        co_return;
    QString prompt = RevozevPrompts::worker(definition, feature, context);
    // An interrupted turn goes on in the block's own conversation when its CLI can continue it;
    // else it starts again from the worktree's last commit, told what it committed already.
    std::optional<QString> conversation;
    if (continuing) {
        const auto found = run(runID);
        const RevozevBlockState *block = found ? found->block(blockID) : nullptr;
        const std::optional<QString> id = block ? block->sessionID : std::nullopt;
        const bool resumable = id
            && (m_config.workersInTerminals
                    ? terminalResumeCommand(cli->id, assignment.model, m_config.autonomy, *id).has_value()
                    : cli->resumeArguments(*id, assignment.model, m_config.autonomy).has_value());
        if (resumable) {
            conversation = id;
            prompt = RevozevPrompts::resumeInterrupted(definition);
        } else {
            // What the cut-short turn left is kept as a commit of its own, which the new turn is
            // told of with the rest.
            const auto refused = co_await commitWork(folder, QStringLiteral("Revozev: ") + definition.title
                                                                 + QStringLiteral(" (cut short)"));
            if (!co_await stillGoing())
                co_return;
            if (refused) {
                co_await failBlock(blockID, project, runID, *refused);
                co_return;
            }
            const Git::Output log =
                co_await wait(Git::run(args(QStringLiteral("log"), QStringLiteral("--oneline"), integration + QStringLiteral("..HEAD")),
                                       folder));
            if (!co_await stillGoing())
                co_return;
            if (log.status == 0 && !log.text.trimmed().isEmpty())
                prompt += RevozevPrompts::earlierWork(log.text);
        }
    }
    // What the user turned down stays turned down: a new attempt is told, and does without it.
    if (!declined.isEmpty())
        prompt += RevozevPrompts::declinedByUser(declined);
    if (m_browser)
        if (const auto help = m_browser->agentHelp(runID))
            prompt += *help;

    auto outcome = std::make_shared<WorkerOutcome>();
    bool succeeded = false;
    QString said;
    QString output;
    std::optional<int> status;
    if (m_config.workersInTerminals) {
        succeeded = co_await runInTerminal(assignment, prompt, folder, project, runID, blockID, conversation);
        if (!succeeded) {
            const CliWords words = co_await terminalFailure(runID, blockID, assignment.cli);
            said = words.last;
            output = words.all;
        }
    } else {
        const RevozevPipeline::ProcessResult result =
            co_await headlessTurn(*cli, assignment.model, m_config.autonomy, conversation.has_value(), prompt, folder,
                                  project.path, runID, blockID, outcome);
        succeeded = m_runs.contains(runID) && outcome->success() == std::optional<bool>(true) && result.status == 0;
        // A CLI that exits with an error, or ends without its result, says why on its way out.
        if (!succeeded && (result.status != 0 || !outcome->success())) {
            said = headlessWords(cli->id, *outcome, result);
            output = headlessOutput(*outcome, result);
            status = result.status;
        }
    }
    if (!co_await stillGoing())
        co_return;
    if (!succeeded) {
        co_await failTurn(blockID, project, runID, cli->id, said, output, status);
        co_return;
    }
    // After the user's "No" nothing of the block's work goes on until the user says so.
    if (holdForDecline(blockID, project, runID))
        co_return;
    const QString answer = outcome->finalText();
    if (answer.contains(replanMarker)) {
        if (co_await replan(blockID, project, runID, answer.right(2000)))
            co_return;
        if (!co_await stillGoing())
            co_return;
    }
    co_await verify(blockID, project, runID, folder);
}

// --- Worker turns

revozev::Task<RevozevPipeline::ProcessResult>
RevozevService::headlessTurn(WorkerCLI cli, std::optional<QString> model, WorkerCLI::Autonomy autonomy, bool resume,
                             QString prompt, QString cwd, QString repository, QUuid runID, QString blockID,
                             std::shared_ptr<WorkerOutcome> outcome)
{
    // Until the run may run the repository's code the worker edits without any command tool,
    // whatever its autonomy: a user's own allow rule would give a careful one its shell.
    const bool declined = trustDeclined(runID);
    const std::optional<QString> temp =
        cli.id == QLatin1String("codex") ? workerTempFolder(runID, cwd) : std::optional<QString>();
    const TurnGuard guarded = co_await turnGuard(declined, cli, autonomy, false, cwd, repository, temp);
    if (guarded.guard && guarded.guard->untrusted) {
        if (WorkerAutonomy::runsCommands(autonomy, cli.id) || declined)
            noteLeftOut(runID, blockID, false);
        autonomy = WorkerAutonomy::withoutCommands(cli.id);
    }
    if (!guarded.guard)
        co_return RevozevPipeline::ProcessResult{1, guarded.failure};
    const WorkerCLI::Guard guard = *guarded.guard;
    QStringList argv = cli.headlessArguments(model, autonomy, guard);
    if (resume)
        if (const auto found = run(runID))
            if (const RevozevBlockState *block = found->block(blockID); block && block->sessionID)
                if (auto resumed = cli.resumeArguments(*block->sessionID, model, autonomy, guard))
                    argv = *resumed;
    // What keeps an untrusted folder's own settings out, read off the GUI thread and held
    // (with the MCP file it names) until the turn ends.
    QFuture<TurnServers> serving = folderServers(cli, autonomy, cwd);
    const TurnServers servers = co_await wait(std::move(serving));
    argv += servers.arguments;

    RevozevPipeline::WorkerRun spec;
    spec.argv = argv;
    spec.cli = cli.id;
    spec.prompt = prompt;
    spec.cwd = cwd;
    spec.env = turnEnvironment(cli, guard);
    spec.stallLimit = std::chrono::seconds(m_config.stallSeconds);
    spec.outcome = outcome;
    QPointer<RevozevService> self(this);
    spec.registerProcess = [self, runID, blockID](const std::shared_ptr<WorkerProcess> &process) {
        QMetaObject::invokeMethod(
            self.data(), [self, process, runID, blockID] {
                if (self)
                    self->enterBlockProcess(process, runID, blockID);
                else
                    process->stop();
            },
            Qt::QueuedConnection);
    };
    // Queued one after the other from the reading thread, so they apply in output order.
    spec.onEvent = [self, runID, blockID](const WorkerEvent &event) {
        QMetaObject::invokeMethod(
            self.data(), [self, event, runID, blockID] {
                if (self)
                    self->applyWorkerEvent(event, runID, blockID);
            },
            Qt::QueuedConnection);
    };
    const RevozevPipeline::ProcessResult result = co_await wait(runWorker(std::move(spec)));

    if (auto processes = m_processes.find(runID); processes != m_processes.end())
        processes->remove(blockID);
    if (auto it = m_runs.find(runID); it != m_runs.end())
        if (RevozevBlockState *block = it->block(blockID)) {
            if (const auto cost = outcome->costUSD())
                block->costUSD += *cost;
            block->tokens += outcome->tokens();
            Q_EMIT runsChanged();
        }
    co_return result;
}

revozev::Task<RevozevService::TurnResult> RevozevService::workerTurn(WorkerCLI cli, std::optional<QString> model,
                                                                     WorkerCLI::Autonomy autonomy, QString prompt,
                                                                     QString cwd, Project project, QUuid runID,
                                                                     QString blockID, bool resume,
                                                                     std::shared_ptr<WorkerOutcome> outcome)
{
    // No turn starts for a cancelled run or a block the user stopped.
    if (going(runID, blockID) != Going::on)
        co_return TurnResult{};
    if (m_config.workersInTerminals) {
        // Named first: g++ 12 destroys a braced temporary twice inside a co_await expression.
        const WorkerAssignment assignment{cli.id, model};
        const bool ended = co_await runInTerminal(assignment, prompt, cwd, project, runID, blockID, std::nullopt);
        TurnResult turn{ended, {}, {}, std::nullopt};
        if (!ended) {
            const CliWords words = co_await terminalFailure(runID, blockID, cli.id);
            turn.words = words.last;
            turn.output = words.all;
        }
        co_return turn;
    }
    if (!outcome)
        outcome = std::make_shared<WorkerOutcome>();
    const RevozevPipeline::ProcessResult result =
        co_await headlessTurn(cli, model, autonomy, resume, prompt, cwd, project.path, runID, blockID, outcome);
    TurnResult turn;
    turn.succeeded = m_runs.contains(runID) && outcome->success() == std::optional<bool>(true) && result.status == 0;
    if (!turn.succeeded) {
        turn.words = headlessWords(cli.id, *outcome, result);
        turn.output = headlessOutput(*outcome, result);
        turn.status = result.status;
    }
    co_return turn;
}

QString RevozevService::headlessWords(const QString &cli, const WorkerOutcome &outcome,
                                     const RevozevPipeline::ProcessResult &result)
{
    const QString answer = outcome.success() == std::optional<bool>(false) ? outcome.answer().trimmed() : QString();
    // gemini ends a failed turn on its own error in its stream; its error output meanwhile
    // holds its retries and their stack traces.
    if (cli == QLatin1String("gemini") && !answer.isEmpty())
        return answer;
    // Its last words on its error output (gemini colours its own), else the answer of a turn
    // it reported failed ("Not logged in").
    const QString tail = revozev::lastWords(sessions::ANSI::strip(result.outputTail));
    return tail.isEmpty() ? answer : tail;
}

QString RevozevService::headlessOutput(const WorkerOutcome &outcome, const RevozevPipeline::ProcessResult &result)
{
    const QString answer = outcome.success() == std::optional<bool>(false) ? outcome.answer().trimmed() : QString();
    return answer + u'\n' + sessions::ANSI::strip(result.outputTail);
}

// --- Worker events and the process registry

void RevozevService::enterBlockProcess(const std::shared_ptr<WorkerProcess> &process, const QUuid &runID,
                                       const QString &blockID)
{
    // A cancel or a stop that came before the process was known still ends it.
    if (going(runID, blockID) != Going::on) {
        process->stop();
        return;
    }
    m_processes[runID].insert(blockID, process);
    Q_EMIT stateChanged();
}

void RevozevService::applyWorkerEvent(const WorkerEvent &event, const QUuid &runID, const QString &blockID)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end())
        return;
    RevozevBlockState *block = it->block(blockID);
    if (!block)
        return;
    switch (event.kind) {
    case WorkerEvent::Kind::started:
        if (event.sessionID)
            block->sessionID = event.sessionID;
        break;
    case WorkerEvent::Kind::action:
        block->lastAction = event.text;
        break;
    case WorkerEvent::Kind::fileTouched:
        block->lastAction = QFileInfo(event.text).fileName();
        if (!block->touchedFiles.contains(event.text))
            block->touchedFiles.append(event.text);
        break;
    case WorkerEvent::Kind::text:
        if (event.continues)
            block->recordGrown(event.text);
        else
            block->record(event.text);
        break;
    case WorkerEvent::Kind::finished:
        break;
    case WorkerEvent::Kind::rateLimited:
        block->lastAction = L("revozev.block.rateLimited");
        break;
    case WorkerEvent::Kind::retrying:
        block->lastAction = L(event.unreachable ? "revozev.block.unreachable" : "revozev.block.apiRetry");
        break;
    }
    publishWorkerEvents();
}

void RevozevService::publishWorkerEvents()
{
    constexpr qint64 frameMs = 16;
    const qint64 since = m_lastEventPublish.isValid() ? m_lastEventPublish.elapsed() : frameMs;
    if (since >= frameMs) {
        m_eventPublish.stop();
        m_lastEventPublish.start();
        Q_EMIT runsChanged();
    } else if (!m_eventPublish.isActive()) {
        m_eventPublish.start(int(frameMs - since));
    }
}

void RevozevService::noteLeftOut(const QUuid &runID, const QString &blockID, bool gates)
{
    auto it = m_runs.find(runID);
    RevozevBlockState *block = it != m_runs.end() ? it->block(blockID) : nullptr;
    if (!block || (gates ? block->gatesLeftOut : block->commandsLeftOut))
        return;
    (gates ? block->gatesLeftOut : block->commandsLeftOut) = true;
    block->record(gates ? QStringLiteral("[trust] the folder is not trusted for this run: no build or tests run")
                        : QStringLiteral("[trust] the folder is not trusted for this run: the worker runs no commands"));
    Q_EMIT runsChanged();
}

// --- Terminal workers

std::optional<QString> RevozevService::terminalCommand(const QString &cli, const std::optional<QString> &model,
                                                       WorkerCLI::Autonomy autonomy,
                                                       const std::optional<WorkerCLI::Untrusted> &untrusted,
                                                       const std::optional<QString> &version,
                                                       const GeminiPolicies &geminiPolicies, const CodexSandbox &codexSandbox)
{
    const auto known = WorkerCatalog::cli(cli);
    if (!known)
        return std::nullopt;
    QStringList words;
    for (const QString &word :
         CliArguments::fitted(cli, version,
                              known->terminalArguments(model, autonomy, untrusted, geminiPolicies, codexSandbox), true)
             .arguments)
        words << shellWord(word);
    return words.join(u' ');
}

std::optional<QString> RevozevService::terminalResumeCommand(const QString &cli, const std::optional<QString> &model,
                                                             WorkerCLI::Autonomy autonomy, const QString &sessionID,
                                                             const std::optional<WorkerCLI::Untrusted> &untrusted,
                                                             const std::optional<QString> &version,
                                                             const GeminiPolicies &geminiPolicies,
                                                             const CodexSandbox &codexSandbox)
{
    const auto command = terminalCommand(cli, model, autonomy, untrusted, version, geminiPolicies, codexSandbox);
    if (!command || (cli != QLatin1String("claude") && cli != QLatin1String("gemini")))
        return std::nullopt;
    return *command + QStringLiteral(" --resume ") + shellWord(sessionID);
}

void RevozevService::noteConversation(const QUuid &runID, const QString &blockID, const SessionController &session)
{
    const auto id = session.resumeID();
    auto it = m_runs.find(runID);
    RevozevBlockState *block = it != m_runs.end() ? it->block(blockID) : nullptr;
    if (id && !id->isEmpty() && block && block->sessionID != id)
        block->sessionID = id;
}

revozev::Task<bool> RevozevService::runInTerminal(WorkerAssignment assignment, QString prompt, QString cwd,
                                                  Project project, QUuid runID, QString blockID,
                                                  std::optional<QString> conversation)
{
    if (!m_workspace)
        co_return false;
    const auto kind = SessionKinds::fromRaw(assignment.cli);
    if (!kind)
        co_return false;
    // No terminal opens for a cancelled run or a stopped block.
    if (going(runID, blockID) != Going::on)
        co_return false;

    QPointer<SessionController> session;
    if (const auto known = workerSession(blockID, runID))
        if (SessionController *alive = m_workspace->session(*known); alive && isAlive(alive->status()))
            session = alive;
    if (!session) {
        const auto found = run(runID);
        const RevozevBlockState *block = found ? found->block(blockID) : nullptr;
        // After "Not now" the session goes without the folder's code whatever the CLI's own
        // question is answered; it says so on its block.
        std::optional<WorkerCLI::Untrusted> untrusted;
        if (found && found->trustDeclined)
            untrusted = WorkerCLI::Untrusted{untrustedFolders(cwd, project.path), {}};
        // gemini's shell goes after "Not now"; a careful one asks before each command.
        GeminiPolicies geminiPolicies;
        if (assignment.cli == QLatin1String("gemini") && (untrusted || m_config.autonomy == WorkerCLI::Autonomy::careful)) {
            QString failure;
            const auto policies = geminiShellPolicies(failure, !untrusted);
            if (!policies) {
                if (auto it = m_runs.find(runID); it != m_runs.end())
                    if (RevozevBlockState *state = it->block(blockID)) {
                        state->record(QStringLiteral("[trust] ") + failure);
                        Q_EMIT runsChanged();
                    }
                co_return false;
            }
            (untrusted ? untrusted->geminiPolicies : geminiPolicies) = *policies;
        }
        if (untrusted)
            noteLeftOut(runID, blockID, false);
        const auto known = WorkerCatalog::cli(assignment.cli);
        if (!known)
            co_return false;
        // codex's sandbox writes the worktree and a temporary folder of its own alone.
        const CodexSandbox sandbox = codexSandbox(
            assignment.cli == QLatin1String("codex") ? workerTempFolder(runID, cwd) : std::optional<QString>());
        const QStringList arguments =
            known->terminalArguments(assignment.model, m_config.autonomy, untrusted, geminiPolicies, sandbox);
        // A version not read yet counts as too old for what keeps the worker to its folder: the
        // worker waits for the probe to read it.
        if (m_versionRead && CliArguments::fitted(assignment.cli, std::nullopt, arguments, true).unmet) {
            co_await wait(m_versionRead(assignment.cli));
            if (going(runID, blockID) != Going::on)
                co_return false;
        }
        // A version that cannot keep the worker to its folder, or that could not be read, starts
        // no terminal: the user, answering its CLI's own questions, could let it write outside.
        const std::optional<QString> version = cliVersion(assignment.cli);
        if (const auto unmet = CliArguments::fitted(assignment.cli, version, arguments, true).unmet) {
            const auto parsed = version ? CliVersion::parse(*version) : std::nullopt;
            m_unstartedWorkers[runID].insert(
                blockID, parsed ? L10n::format(L("revozev.refusal.versionNeeded"), {known->name, parsed->text(), unmet->first.text()})
                                : L10n::format(L("revozev.refusal.versionUnread"), {known->name, unmet->first.text()}));
            co_return false;
        }
        const auto command = conversation
            ? terminalResumeCommand(assignment.cli, assignment.model, m_config.autonomy, *conversation, untrusted, version,
                                    geminiPolicies, sandbox)
            : terminalCommand(assignment.cli, assignment.model, m_config.autonomy, untrusted, version, geminiPolicies,
                              sandbox);
        if (!command)
            co_return false;
        RevozevWorkspace::WorkerSession request;
        request.project = project;
        request.kind = *kind;
        request.folder = cwd;
        request.command = *command;
        if (untrusted)
            request.environment = RevozevPipeline::entries(known->untrustedEnvironment());
        request.title = QStringLiteral("Revozev \u00B7 ") + (block ? block->block.title : QStringLiteral("Revozev"));
        request.treeID = runID;
        session = m_workspace->startWorkerSession(request);
        if (!session)
            co_return false;
        m_workerSessions[runID].insert(blockID, session->id());
        Q_EMIT stateChanged();
    }
    session->submitPrompt(prompt, std::nullopt);
    if (m_quota)
        m_quota->refresh(QuotaService::RefreshTrigger::automatic);

    // Nudges for a prompt the CLI did not take: Return twice, then the prompt again, each only
    // while the agent has not begun and the CLI shows its own input box: Return while the
    // prompt sits in it, the prompt again once it is empty. A question of the CLI's own on
    // screen gets nothing. They go with this object.
    auto *nudger = new QObject(session.data());
    const auto begun = [](SessionController *s) {
        return s->status().value == SessionStatus::Case::working && !s->isPromptQueued();
    };
    auto began = std::make_shared<bool>(begun(session.data()));
    connect(session.data(), &SessionController::statusChanged, nudger, [began, session, begun] {
        if (session && begun(session.data()))
            *began = true;
    });
    // The user's answer to a question of the run's workers goes to this one's too.
    const auto asked = [self = QPointer<RevozevService>(this), runID, session] {
        if (self && session)
            self->answerAsChosen(runID, *session);
    };
    connect(session.data(), &SessionController::statusChanged, nudger, asked);
    connect(session.data(), &SessionController::agentStateChanged, nudger, asked);
    // An answer counts once the CLI took it: a set-up answer is kept for the run, a "No" noted.
    connect(session.data(), &SessionController::cliAnswered, nudger,
            [self = QPointer<RevozevService>(this), runID, blockID, session](const sessions::CliQuestion &question,
                                                                            int option) {
                if (self && session)
                    self->noteAnswered(runID, blockID, session->id(), question, option);
            });
    // A question read anew while the status stands (an approval drawn whole in the room its
    // terminal was given) reaches the board; the run's answers still go only on the status's
    // changes, as before.
    connect(session.data(), &SessionController::changed, nudger, [self = QPointer<RevozevService>(this), session] {
        if (self && session)
            self->publishQuestion(*session);
    });
    // An answer that went no further says why on its card.
    connect(session.data(), &SessionController::cliAnswerFailed, nudger,
            [self = QPointer<RevozevService>(this), runID, session](const sessions::CliQuestion &,
                                                                     sessions::CliAnswerProblem problem) {
                if (!self || !session)
                    return;
                self->noteAnswerProblem(runID, session->id(), problem);
                Q_EMIT self->stateChanged();
            });
    // A prompt the session could not type waits for the user, in a sentence on the block.
    connect(session.data(), &SessionController::promptsChanged, nudger, [self = QPointer<RevozevService>(this), runID, blockID, session] {
        if (!self || !session)
            return;
        auto it = self->m_runs.find(runID);
        RevozevBlockState *block = it != self->m_runs.end() ? it->block(blockID) : nullptr;
        const QString waiting = L("revozev.block.promptUndelivered");
        if (block && session->undeliveredPrompt() && block->lastAction != waiting) {
            block->lastAction = waiting;
            Q_EMIT self->runsChanged();
        } else if (block && !session->undeliveredPrompt() && block->lastAction == waiting) {
            block->lastAction.clear();
            Q_EMIT self->runsChanged();
        }
        Q_EMIT self->stateChanged();
    });
    // The block's conversation, for a resume after an interruption, and what it has spent.
    connect(session.data(), &SessionController::transcriptGrew, nudger,
            [self = QPointer<RevozevService>(this), runID, blockID, session, cli = assignment.cli] {
                if (!self || !session)
                    return;
                self->noteConversation(runID, blockID, *session);
                self->countTerminalUsage(runID, blockID, cli, *session);
            });
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [nudges = m_terminalTimings.nudges, nudger, began, session, prompt,
             weakStep = std::weak_ptr(step)](int index) {
        if (index >= int(nudges.size()))
            return;
        QTimer::singleShot(nudges.at(index), nudger, [=] {
            if (!session || *began)
                return;
            const auto status = session->status().value;
            const std::optional<QString> box = session->composerDraft();
            if ((status == SessionStatus::Case::ready || status == SessionStatus::Case::idle) && box
                && !session->isPromptQueued()) {
                if (index < 2 && !box->trimmed().isEmpty())
                    session->sendInput(QStringLiteral("\r"));
                else if (index == 2 && box->trimmed().isEmpty())
                    session->submitPrompt(prompt, std::nullopt);
            }
            if (auto next = weakStep.lock())
                (*next)(index + 1);
        });
    };
    // They count from the moment the CLI's input box first stands: its first-run screens take
    // as long as the user takes.
    if (session->inputBoxSince().isValid())
        (*step)(0);
    else
        connect(session.data(), &SessionController::inputBoxReached, nudger, [step] { (*step)(0); },
                Qt::SingleShotConnection);
    // At its input box the CLI went on from any "No" to its set-up questions.
    const auto wentOn = [self = QPointer<RevozevService>(this), runID, blockID] {
        if (self)
            if (auto nos = self->m_setupNos.find(runID); nos != self->m_setupNos.end())
                nos->remove(blockID);
    };
    if (session->inputBoxSince().isValid())
        wentOn();
    connect(session.data(), &SessionController::inputBoxReached, nudger, wentOn);
    QPointer<QObject> guard(nudger);
    // The schedule's closure lives as long as the nudger that runs it.
    connect(nudger, &QObject::destroyed, nudger, [step] { (void)step; });

    const bool ended = co_await awaitTurnEnd(session.data(), runID, blockID);
    delete guard.data();
    if (session)
        countTerminalUsage(runID, blockID, assignment.cli, *session);
    co_return ended;
}

revozev::Task<bool> RevozevService::awaitTurnEnd(SessionController *session, QUuid runID, QString blockID)
{
    if (!session)
        co_return false;
    const QUuid id = session->id();
    if (m_turnWaiters.contains(id))
        finishTurn(id, false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    m_turnWaiters.insert(id, promise);

    auto *watch = new QObject(this);
    m_statusWatchers.insert(id, watch);
    // Work counts once the prompt is typed: answering a question of the CLI's own before it
    // is no turn.
    auto sawWorking = std::make_shared<bool>(session->status().value == SessionStatus::Case::working
                                             && !session->isPromptQueued());
    // The worker asks on a screen that has no card of its own: its block says it waits.
    auto held = std::make_shared<bool>(false);
    QPointer<SessionController> watched(session);
    // The turn ends when the CLI is idle at its own input box, never while it asks. An idle
    // status alone is no end: a question the reader cannot read leaves the screen silent
    // without a spinner, which reads as idle.
    const auto settle = [this, id, runID, blockID, sawWorking, held, watched, watch] {
        if (!watched || m_statusWatchers.value(id) != watch)
            return;
        const SessionStatus::Case status = watched->status().value;
        if (status == SessionStatus::Case::working)
            *sawWorking = *sawWorking || !watched->isPromptQueued();
        if (status == SessionStatus::Case::done || status == SessionStatus::Case::failed) {
            finishTurn(id, status == SessionStatus::Case::done && *sawWorking);
            return;
        }
        const bool asking = asksTheUser(*watched);
        if (const bool unread = asking && !watched->cliQuestion(); unread != *held) {
            *held = unread;
            noteWaitingOnUser(runID, blockID, unread);
        }
        // A nudge's Return counts as work too; the turn is not over while its prompt
        // still waits to be typed.
        if (status == SessionStatus::Case::idle && *sawWorking && !watched->isPromptQueued() && !asking)
            finishTurn(id, true);
        // After a "No" it stopped on, the CLI waits at its own box for what to do instead. gemini
        // (its call cancelled) and codex (its turn aborted) write no end of that turn, and read
        // as still at work: quiet there, the turn is over, as claude's is.
        else if (!asking && !watched->isPromptQueued() && watched->composerDraft()
                 && watched->lastOutputAt().msecsTo(QDateTime::currentDateTimeUtc()) >= sessions::StatusBook::kSilenceMs
                 && !declinesThisAttempt(runID, blockID).isEmpty())
            finishTurn(id, true);
    };
    connect(session, &SessionController::statusChanged, watch, settle);
    connect(session, &QObject::destroyed, watch, [this, id] { finishTurn(id, false); });
    // What the screen shows changes no status: an unread question answered in the terminal
    // leaves the CLI idle, back at its box once it is done.
    auto *recheck = new QTimer(watch);
    recheck->setInterval(std::chrono::seconds(1));
    connect(recheck, &QTimer::timeout, watch, settle);
    recheck->start();
    // A turn that prints nothing for longer than the stall limit is given up, so a stuck agent
    // or a watch-mode command frees its slot. An agent waiting for the user's answer, or a
    // CLI not yet ready for the prompt, is not stuck: its silence counts from then.
    auto quietSince = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    auto *silence = new QTimer(watch);
    silence->setInterval(m_terminalTimings.stallCheck);
    connect(silence, &QTimer::timeout, watch, [this, id, watched, quietSince] {
        if (!watched)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (asksTheUser(*watched) || watched->isPromptQueued() || watched->undeliveredPrompt())
            *quietSince = now;
        const QDateTime output = watched->lastOutputAt();
        if (output.isValid() && output > *quietSince)
            *quietSince = output;
        if (quietSince->msecsTo(now) > qint64(m_config.stallSeconds) * 1000)
            finishTurn(id, false);
    });
    silence->start();

    const bool ended = co_await wait(promise->future());
    if (*held)
        noteWaitingOnUser(runID, blockID, false);
    co_return ended;
}

void RevozevService::noteWaitingOnUser(const QUuid &runID, const QString &blockID, bool waiting)
{
    auto it = m_runs.find(runID);
    RevozevBlockState *block = it != m_runs.end() ? it->block(blockID) : nullptr;
    const QString text = L("revozev.block.waitingUser");
    if (block && waiting && block->lastAction != text) {
        block->lastAction = text;
        Q_EMIT runsChanged();
    } else if (block && !waiting && block->lastAction == text) {
        block->lastAction.clear();
        Q_EMIT runsChanged();
    }
    // The board's cards list it as asking, or no more.
    Q_EMIT stateChanged();
}

void RevozevService::finishTurn(const QUuid &sessionID, bool ended)
{
    if (QObject *watch = m_statusWatchers.take(sessionID))
        watch->deleteLater();
    const auto promise = m_turnWaiters.take(sessionID);
    if (!promise)
        return;
    promise->addResult(ended);
    promise->finish();
}

// --- Re-planning

revozev::Task<bool> RevozevService::replan(QString blockID, Project project, QUuid runID, QString history)
{
    static const QRegularExpression replacementID(QStringLiteral("-r[0-9]+$"));
    const auto found = run(runID);
    if (m_quitting || !found || found->phase != RevozevRunPhase::running || found->replannedBlocks.contains(blockID)
        || replacementID.match(blockID).hasMatch() || !found->plan)
        co_return false;
    const auto planned = std::find_if(found->plan->blocks.cbegin(), found->plan->blocks.cend(),
                                      [&](const RevozevBlock &block) { return block.id == blockID; });
    if (planned == found->plan->blocks.cend() || !found->plannerAssignment)
        co_return false;
    // Work the user turned part of down goes to no new blocks: only the user hands it on.
    if (const RevozevBlockState *state = found->block(blockID); state && !state->declined.isEmpty())
        co_return false;
    const auto cli = WorkerCatalog::cli(found->plannerAssignment->cli);
    if (!cli)
        co_return false;

    QStringList summary;
    for (const RevozevBlock &block : found->plan->blocks)
        if (block.id != blockID)
            summary.append(QStringLiteral("- ") + block.id + QStringLiteral(": ") + block.title + QStringLiteral(" [")
                           + block.files.join(QStringLiteral(", ")) + QStringLiteral("]"));
    const QString prompt = RevozevPrompts::replan(*planned, history, summary.join(u'\n'));
    // Blocks may re-plan at once: each turn has a process and a copy of the planner's
    // session of its own, so a cancel reaches every one of them.
    PlannerThread thread{*found->plannerAssignment, *cli, found->plannerSessionID, true};
    const AskResult asked = co_await askPlanner(thread, prompt, project.path, project.path, runID, replanKey(blockID),
                                                WorkerCLI::Autonomy::readOnly);
    if (!asked.answer)
        co_return false;
    const auto blocks = RevozevPrompts::parseReplanBlocks(*asked.answer);
    if (!blocks || blocks->isEmpty())
        co_return false;
    auto it = m_runs.find(runID);
    // A cancel while the planner worked leaves the run as the cancel made it.
    if (it == m_runs.end() || it->phase != RevozevRunPhase::running)
        co_return false;
    RevozevRunState copy = *it;
    if (!copy.replace(blockID, *blocks))
        co_return false;
    const QList<WorkerCLI> available = availableWorkers();
    const RevozevRouting::Quota quota = quotaRemaining();
    const RevozevRouting::Models models = modelCatalog();
    for (const RevozevBlock &fresh : *blocks) {
        RevozevBlockState *state = copy.block(fresh.id);
        if (!state)
            continue;
        state->assignment = RevozevRouting::assignment(fresh.tier, m_config, available, quota, m_stats, models);
        if (state->assignment)
            state->reviewer = RevozevRouting::reviewer(*state->assignment, m_config, available, quota, models);
    }
    storeRun(runID, copy);
    saveRuns();
    tick(project, runID);
    co_return true;
}

// --- Failures

RevozevService::Task RevozevService::failBlock(QString blockID, Project project, QUuid runID, QString message,
                                               bool mendable)
{
    // A cancelled run records nothing more: no failure, no statistics, no escalation; nor does
    // a worker dying as the program quits.
    const auto found = run(runID);
    if (m_quitting || !found || found->phase != RevozevRunPhase::running)
        co_return;
    // A block the user stopped ends as stopped: neither re-planned nor held against its worker.
    // Nor is a CLI's refusal: no plan and no model mends it, only the user.
    const bool stopped = m_manualKills.value(runID).contains(blockID);
    // Nor is a block that ends where the user said "No" in this attempt: it waits for the user,
    // and its work goes to no other plan or agent unless the user asks (Retry, another agent).
    const QStringList declinedNow = declinesThisAttempt(runID, blockID);
    bool held = false;
    if (stopped) {
        message = L("revozev.error.stopped");
    } else if (mendable && !declinedNow.isEmpty()) {
        // What was declined stays on the block (`declined`).
        message = L("revozev.error.declined");
        mendable = false;
        held = true;
    } else if (mendable) {
        QStringList lines;
        if (const RevozevBlockState *block = found->block(blockID))
            lines = block->transcript.mid(std::max<qsizetype>(0, block->transcript.size() - 6));
        const QString history = (lines.join(u'\n') + QStringLiteral("\nFailure: ") + message).right(4000);
        if (co_await replan(blockID, project, runID, history))
            co_return;
    }
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || it->phase != RevozevRunPhase::running)
        co_return;
    if (held)
        it->holdForUser(blockID, message);
    else
        it->fail(blockID, message);
    if (RevozevBlockState *block = it->block(blockID))
        block->endedAt = QDateTime::currentDateTimeUtc();
    Q_EMIT runsChanged();
    if (!stopped && mendable)
        recordStats(blockID, runID, true);
    if (mendable || stopped)
        escalate(blockID, runID);
    saveRuns();
    tick(project, runID);
}

RevozevService::Task RevozevService::failTurn(QString blockID, Project project, QUuid runID, QString cli, QString words,
                                              QString output, std::optional<int> status)
{
    // A terminal worker its CLI's version could not keep to its folder never started: only an
    // update mends that.
    if (auto unstarted = m_unstartedWorkers.find(runID); unstarted != m_unstartedWorkers.end())
        if (const QString why = unstarted->take(blockID); !why.isEmpty()) {
            co_await failBlock(blockID, project, runID, why, false);
            co_return;
        }
    // A CLI that ended on the user's "No" to its set-up question (claude's "No, exit" to its
    // trust or bypass screen) did as the user said: declined, neither re-planned nor escalated.
    const auto session = workerSession(blockID, runID);
    const SessionController *worker = session && m_workspace ? m_workspace->session(*session) : nullptr;
    const std::optional<sessions::CliQuestion> no = m_setupNos.value(runID).contains(blockID)
        ? std::optional(m_setupNos.value(runID).value(blockID))
        : std::nullopt;
    if (no && (!worker || worker->hasExited())) {
        const auto known = WorkerCatalog::cli(cli);
        const QString said = words.simplified();
        const QString name = known ? known->name : cli;
        const QString answer = no->options.value(no->selected);
        const QString message = said.isEmpty()
            ? L10n::format(L("revozev.error.setupDeclinedSilent"), {name, answer, no->text().simplified()})
            : L10n::format(L("revozev.error.setupDeclined"), {name, answer, no->text().simplified(), said.right(400)});
        co_await failBlock(blockID, project, runID, message, false);
        co_return;
    }
    if (const auto refusal = WorkerRefusals::read(cli, output, status)) {
        co_await failBlock(blockID, project, runID,
                           revozev::refusalText(cli, *refusal, revozev::RefusedTurn::planner, cliVersion(cli)), false);
        co_return;
    }
    co_await failBlock(blockID, project, runID, revozev::workerFailure(words));
}

// --- Statistics, escalation, worker sessions

void RevozevService::recordStats(const QString &blockID, const QUuid &runID, bool failed)
{
    const auto found = run(runID);
    const RevozevBlockState *block = found ? found->block(blockID) : nullptr;
    if (!block || !block->assignment)
        return;
    double seconds = 0;
    if (block->startedAt)
        seconds = double(block->startedAt->msecsTo(block->endedAt.value_or(QDateTime::currentDateTimeUtc()))) / 1000.0;
    m_stats.record(block->assignment->cli, block->block.tier, block->fixCount == 0, failed, block->costUSD, seconds);
    writeJson(QStringLiteral("revozev-stats.json"), toJson(m_stats));
    Q_EMIT stateChanged();
}

void RevozevService::escalate(const QString &blockID, const QUuid &runID)
{
    if (auto kills = m_manualKills.find(runID); kills != m_manualKills.end() && kills->remove(blockID))
        return;
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || it->phase != RevozevRunPhase::running)
        return;
    RevozevBlockState *block = it->block(blockID);
    // A block the user turned part of down stays with its agent: another one is the user's call.
    if (!block || !block->assignment || !block->declined.isEmpty())
        return;
    const QList<WorkerCLI> available = availableWorkers();
    const RevozevRouting::Quota quota = quotaRemaining();
    const RevozevRouting::Models models = modelCatalog();
    const auto next = RevozevRouting::escalation(*block->assignment, block->block.tier, m_config, available, quota, models);
    if (!next)
        return;
    block->assignment = *next;
    block->escalated = true;
    block->reviewer = RevozevRouting::reviewer(*next, m_config, available, quota, models);
    block->record(QStringLiteral("[escalation] next retry: ") + next->cli
                  + (next->model ? QStringLiteral(" \u00B7 ") + *next->model : QString()));
    Q_EMIT runsChanged();
}

revozev::Task<RevozevService::CliWords> RevozevService::terminalFailure(QUuid runID, QString blockID, QString cli)
{
    const auto id = workerSession(blockID, runID);
    const SessionController *session = id && m_workspace ? m_workspace->session(*id) : nullptr;
    if (!session)
        co_return CliWords{};
    // All that is read of the session is read before the wait: it may go meanwhile. A CLI
    // that refused its arguments said so in the line that names one.
    const QString ended = !session->hasExited()      ? QString()
        : session->argumentRefusal()                ? session->argumentRefusal()->line
                                                    : session->failureText().trimmed();
    const QStringList rows = session->screenLines(-1);
    const std::optional<QString> transcript = session->transcriptPath();
    QStringList said;
    if (transcript) {
        QFuture<QStringList> reading = QtConcurrent::run(transcriptTail, *transcript);
        const QStringList lines = co_await wait(std::move(reading));
        said = WorkerRefusals::inTranscript(cli, lines);
    }
    if (said.isEmpty())
        said = WorkerRefusals::onScreen(cli, rows);
    // A CLI that left with its dialog still drawn said nothing after it: its last row is the
    // dialog's key hints.
    if (!ended.isEmpty() && !sessions::CliQuestions::isKeyHint(ended))
        said.append(ended);
    CliWords words;
    words.last = said.isEmpty() ? QString() : said.last();
    words.all = said.join(u'\n');
    co_return words;
}

void RevozevService::countTerminalUsage(const QUuid &runID, const QString &blockID, const QString &cli,
                                        const SessionController &session)
{
    const std::optional<QString> path = session.transcriptPath();
    if (!path)
        return;
    std::shared_ptr<TranscriptCount> &count = m_transcriptCounts[*path];
    if (!count) {
        count = std::make_shared<TranscriptCount>();
        count->usage = CostIndex::freshUsage(cli);
        count->runID = runID;
        count->blockID = blockID;
    }
    if (count->reading)
        count->again = true;
    else
        readTranscriptCount(*path, count);
}

void RevozevService::readTranscriptCount(const QString &path, const std::shared_ptr<TranscriptCount> &count)
{
    count->reading = true;
    using Read = std::pair<CostIndex::FileUsage, qint64>;
    QFuture<Read> read = QtConcurrent::run([path, seed = count->usage, from = count->offset]() -> Read {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return {seed, from};
        const QByteArray bytes = file.readAll();
        // A line still being written is read whole the next time.
        const qsizetype whole = TokenScan::wholeLinesLength(bytes);
        return {TokenScan::scanTranscript(QByteArrayView(bytes).first(whole), seed.kind, seed,
                                          QTimeZone::systemTimeZone()),
                from + whole};
    });
    whenReady(read, this, [this, path, count](const Read &done) {
        count->reading = false;
        count->usage = done.first;
        count->offset = done.second;
        qint64 tokens = 0;
        for (const TokenUsage &usage : std::as_const(count->usage.buckets))
            tokens += usage.input + usage.output;
        // Priced afresh each time: tokens read before the prices came are costed once they do.
        const double cost = m_prices ? CostReports::usageCost(count->usage, m_prices()).first : 0.0;
        auto it = m_runs.find(count->runID);
        if (RevozevBlockState *block = it != m_runs.end() ? it->block(count->blockID) : nullptr;
            block && (tokens != count->tokens || cost != count->cost)) {
            block->tokens += tokens - count->tokens;
            block->costUSD += cost - count->cost;
            publishWorkerEvents();
        }
        count->tokens = tokens;
        count->cost = cost;
        if (count->again) {
            count->again = false;
            readTranscriptCount(path, count);
        }
    });
}

void RevozevService::endRunSessions(const QUuid &runID, const Project &project)
{
    m_declinesTold.remove(runID);
    m_setupNos.remove(runID);
    m_transcriptCounts.removeIf([&](const auto &entry) { return entry.value()->runID == runID; });
    for (const QString &blockID : m_workerSessions.value(runID).keys())
        closeWorkerSession(blockID, runID);
    m_workerSessions.remove(runID);
    // Those the map no longer knows (the program started again since), by their folders.
    reapSessions(project, runID, true);
}

RevozevRunAnswers &RevozevService::answersOf(const QUuid &runID)
{
    const auto found = m_runs.constFind(runID);
    const QUuid current = found != m_runs.constEnd() ? found->id : QUuid();
    RevozevRunAnswers &answers = m_runAnswers[runID];
    if (answers.runID() != current)
        answers = RevozevRunAnswers(current);
    return answers;
}

std::optional<sessions::CliQuestion> RevozevService::publishQuestion(const SessionController &session)
{
    // Only a question the CLI waits on now: one just answered, or a CLI that ended, asks nothing.
    const bool asks = !session.hasExited() && session.status().value == SessionStatus::Case::waiting;
    const std::optional<sessions::CliQuestion> question = asks ? session.cliQuestion() : std::nullopt;
    if (m_workerQuestions.value(session.id()) != question) {
        if (question)
            m_workerQuestions.insert(session.id(), question);
        else
            m_workerQuestions.remove(session.id());
        Q_EMIT stateChanged();
    }
    return question;
}

void RevozevService::answerAsChosen(const QUuid &runID, SessionController &session)
{
    const std::optional<sessions::CliQuestion> question = publishQuestion(session);
    if (!question)
        return;
    // Only what the user answered in this run, to a set-up question: never an action.
    if (const auto option = answersOf(runID).answerFor(*question))
        session.answerCliQuestion(*question, *option);
}

QList<RevozevService::WorkerQuestion> RevozevService::workerQuestions(const QUuid &runID) const
{
    QList<WorkerQuestion> asking;
    const auto found = run(runID);
    if (!found || !m_workspace)
        return asking;
    const QMap<QString, QUuid> sessions = m_workerSessions.value(runID);
    for (const RevozevBlockState &block : found->blocks) {
        const auto id = sessions.constFind(block.id());
        if (id == sessions.constEnd())
            continue;
        const SessionController *session = m_workspace->session(*id);
        if (session && !session->hasExited() && session->status().value == SessionStatus::Case::waiting
            && session->cliQuestion()) {
            WorkerQuestion worker{block.id(), *id, *session->cliQuestion(), std::nullopt};
            if (const auto noted = m_answerProblems.constFind(*id);
                noted != m_answerProblems.constEnd() && noted->first.sameAs(worker.question))
                worker.problem = noted->second;
            asking.append(worker);
        } else if (session && waitsForTurn(*id) && asksTheUser(*session) && !session->leftTask()) {
            // It asks in a way the program cannot read: the user answers in its terminal. A CLI
            // that left its task for a list of its own asks nothing: its row says where it went.
            asking.append(
                WorkerQuestion{block.id(), *id, sessions::CliQuestions::unrecognised(session->screenLines(40)), std::nullopt});
        }
    }
    return asking;
}

std::optional<RevozevService::KeptAnswer> RevozevService::keptAnswer(const QUuid &runID, const WorkerQuestion &worker,
                                                                     int option) const
{
    const auto found = run(runID);
    const RevozevBlockState *block = found ? found->block(worker.blockID) : nullptr;
    const SessionController *session = m_workspace ? m_workspace->session(worker.sessionID) : nullptr;
    if (!block || !block->assignment || !session)
        return std::nullopt;
    const QString cli = block->assignment->cli;
    const auto kept = RevozevQuestionCards::keptBeyondWorker(cli, worker.question, option);
    if (!kept)
        return std::nullopt;
    const QString folder = session->projectPath();
    QStringList environment;
    const QMap<QString, QString> variables = workerEnvironment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment << it.key() + u'=' + it.value();
    const CliFolders::Folders folders = CliFolders::resolve(environment, QDir::homePath(), folder);
    const auto known = WorkerCatalog::cli(cli);
    KeptAnswer answer{*kept, known ? known->name : cli, {}, {}};
    switch (*kept) {
    case RevozevAnswerKept::checkout:
        // The worktree's main checkout, as claude finds it: git lists every worktree the run made.
        answer.checkout = ClaudeTrust::recordFolder(ClaudeTrust::place(folder), true);
        answer.file = answer.checkout + QStringLiteral("/.claude/settings.local.json");
        break;
    case RevozevAnswerKept::rules: answer.file = folders.codex + QStringLiteral("/rules/default.rules"); break;
    case RevozevAnswerKept::codex: answer.file = folders.codex; break;
    case RevozevAnswerKept::policies: answer.file = folders.gemini + QStringLiteral("/policies/auto-saved.toml"); break;
    }
    return answer;
}

void RevozevService::answerWorkerQuestion(const QUuid &runID, const QUuid &sessionID,
                                          const sessions::CliQuestion &asked, int option)
{
    using Kind = sessions::CliQuestion::Kind;
    // Answering publishes what is asked next, which may replace the caller's copy.
    const sessions::CliQuestion question = asked;
    // A screen the program cannot read is answered in its terminal; a notice takes Return, or
    // the keys it names (gemini's key field: submit, or its way back).
    if (question.kind == Kind::unrecognised)
        return;
    const qsizetype answers = question.kind == Kind::notice ? std::max<qsizetype>(1, question.options.size())
                                                            : question.options.size();
    if (option < 0 || option >= answers)
        return;
    const bool shared = RevozevQuestionCards::sharesAnswers(question);
    if (!m_workspace)
        return;
    const QList<WorkerQuestion> asking = workerQuestions(runID);
    bool reached = false;
    for (const WorkerQuestion &worker : asking)
        if ((shared || worker.sessionID == sessionID) && worker.question.sameAs(question))
            if (SessionController *session = m_workspace->session(worker.sessionID)) {
                // Each other worker gets the answer the user chose in its words on its own screen;
                // one whose screen does not show it (its list scrolled, its own folder named)
                // stays asking.
                const bool chosen = worker.sessionID == sessionID;
                const int theirs = chosen ? option : sessions::CliQuestions::answerOn(question, option, worker.question);
                if (theirs < 0)
                    continue;
                // A new answer: what became of the last one no longer stands.
                m_answerProblems.remove(worker.sessionID);
                sessions::CliAnswerProblem problem{};
                // Another worker already on its way with the run's answer is no problem of this one.
                if (!session->answerCliQuestion(chosen ? question : worker.question, theirs, &problem)
                    && (problem != sessions::CliAnswerProblem::answering || worker.sessionID == sessionID))
                    noteAnswerProblem(runID, worker.sessionID, problem);
                reached = true;
            }
    if (!reached) {
        chatTrace(QStringLiteral("revozev answer reached no worker: session=") + sessionID.toString(QUuid::WithoutBraces)
                  + QStringLiteral(" asking=") + QString::number(asking.size()));
        const SessionController *session = m_workspace->session(sessionID);
        noteAnswerProblem(runID, sessionID, session && !session->hasExited() ? sessions::CliAnswerProblem::screenChanged
                                                                             : sessions::CliAnswerProblem::sessionEnded);
    }
    Q_EMIT stateChanged();
}

void RevozevService::noteAnswered(const QUuid &runID, const QString &blockID, const QUuid &sessionID,
                                  const sessions::CliQuestion &question, int option)
{
    if (RevozevQuestionCards::sharesAnswers(question)) {
        answersOf(runID).remember(question, option);
        // A worker that came to ask the same while the answer was on its way gets it now.
        if (m_workspace)
            for (const WorkerQuestion &worker : workerQuestions(runID))
                if (worker.sessionID != sessionID && worker.question.sameAs(question))
                    if (SessionController *session = m_workspace->session(worker.sessionID))
                        answerAsChosen(runID, *session);
    }
    // What the user turned down stays on the block while it goes on without it.
    if (RevozevQuestionCards::declines(question, option))
        noteDeclined(runID, blockID, question);
    // A "No" to a set-up question declines only if the CLI stops on it; one it goes on from
    // (claude's "No (recommended)" to a key) is followed as the CLI follows it.
    static const QRegularExpression refusal(QStringLiteral("^(No\\b|Don.t\\b|Do not\\b)"));
    if (question.isSetup() && refusal.match(question.options.value(option).trimmed()).hasMatch()) {
        sessions::CliQuestion answered = question;
        answered.selected = option;
        m_setupNos[runID].insert(blockID, answered);
    } else {
        m_setupNos[runID].remove(blockID);
    }
    Q_EMIT stateChanged();
}

void RevozevService::noteAnswerProblem(const QUuid &runID, const QUuid &sessionID, sessions::CliAnswerProblem problem)
{
    using Problem = sessions::CliAnswerProblem;
    const SessionController *session = m_workspace ? m_workspace->session(sessionID) : nullptr;
    if (problem == Problem::sessionEnded || !session || session->hasExited()) {
        // No question is left to tell it on: the block says it.
        m_answerProblems.remove(sessionID);
        const QMap<QString, QUuid> sessions = m_workerSessions.value(runID);
        for (const auto &[blockID, id] : sessions.asKeyValueRange())
            if (id == sessionID)
                if (auto it = m_runs.find(runID); it != m_runs.end())
                    if (RevozevBlockState *block = it->block(blockID)) {
                        block->lastAction = L("revozev.question.problem.sessionEnded");
                        Q_EMIT runsChanged();
                    }
        return;
    }
    // Told on the question the CLI asks now: the one answered, or what took its place.
    if (session->cliQuestion())
        m_answerProblems.insert(sessionID, {*session->cliQuestion(), problem});
    else
        m_answerProblems.remove(sessionID);
}

void RevozevService::noteDeclined(const QUuid &runID, const QString &blockID, const sessions::CliQuestion &question)
{
    auto it = m_runs.find(runID);
    RevozevBlockState *block = it != m_runs.end() ? it->block(blockID) : nullptr;
    if (!block)
        return;
    const QString what = RevozevQuestionCards::declinedWhat(question);
    // Kept apart from the latest action, which the block's next step replaces: the finished
    // block still says what it went on without.
    if (!block->declined.contains(what))
        block->declined.append(what);
    block->lastAction = withArgument("revozev.block.declined", what);
    block->record(block->lastAction);
    Q_EMIT runsChanged();
}

QStringList RevozevService::declinesThisAttempt(const QUuid &runID, const QString &blockID) const
{
    const auto found = m_runs.constFind(runID);
    const RevozevBlockState *block = found != m_runs.constEnd() ? found->block(blockID) : nullptr;
    if (!block)
        return {};
    return block->declined.mid(std::min(block->declined.size(), m_declinesTold.value(runID).value(blockID)));
}

bool RevozevService::holdForDecline(const QString &blockID, const Project &project, const QUuid &runID)
{
    auto it = m_runs.find(runID);
    if (declinesThisAttempt(runID, blockID).isEmpty() || it == m_runs.end() || it->phase != RevozevRunPhase::running)
        return false;
    it->holdForUser(blockID, L("revozev.error.declined"));
    if (RevozevBlockState *block = it->block(blockID)) {
        block->endedAt = QDateTime::currentDateTimeUtc();
        block->record(QStringLiteral("[declined] waits for the user: its work is left as it is"));
    }
    Q_EMIT runsChanged();
    saveRuns();
    tick(project, runID);
    return true;
}

QStringList RevozevService::undeliveredPrompts(const QUuid &runID) const
{
    QStringList blocks;
    const auto found = run(runID);
    if (!found || !m_workspace)
        return blocks;
    const QMap<QString, QUuid> sessions = m_workerSessions.value(runID);
    for (const RevozevBlockState &block : found->blocks) {
        const auto id = sessions.constFind(block.id());
        const SessionController *session = id != sessions.constEnd() ? m_workspace->session(*id) : nullptr;
        if (session && !session->hasExited() && session->undeliveredPrompt())
            blocks.append(block.id());
    }
    return blocks;
}

void RevozevService::typePromptAgain(const QUuid &runID, const QString &blockID)
{
    const auto id = workerSession(blockID, runID);
    if (SessionController *session = id && m_workspace ? m_workspace->session(*id) : nullptr)
        session->retypeUndeliveredPrompt();
}

void RevozevService::closeBlockSession(const QUuid &runID, const QString &blockID, const QUuid &sessionID)
{
    m_workerQuestions.remove(sessionID);
    m_answerProblems.remove(sessionID);
    if (auto sessions = m_workerSessions.find(runID);
        sessions != m_workerSessions.end() && sessions->value(blockID) == sessionID)
        sessions->remove(blockID);
    finishTurn(sessionID, false);
    if (m_workspace)
        m_workspace->closeWorkerSession(sessionID);
    Q_EMIT stateChanged();
}

void RevozevService::closeWorkerSession(const QString &blockID, const QUuid &runID)
{
    const auto session = workerSession(blockID, runID);
    if (!session)
        return;
    closeBlockSession(runID, blockID, *session);
    if (m_workspace)
        m_workspace->removeTreeEntries(runID);
}

} // namespace kavrit
