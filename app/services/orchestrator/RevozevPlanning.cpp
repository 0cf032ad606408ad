// Planning: from a request to a checked, routed plan waiting at the plan gate.

#include "app/services/orchestrator/RevozevService.h"
#include "app/services/orchestrator/RevozevStepText.h"

#include "app/base/L10n.h"
#include "app/services/git/GitQueries.h"
#include "app/platform/AtomicFile.h"
#include "app/services/orchestrator/RevozevProject.h"
#include "app/services/orchestrator/RevozevWorkspace.h"
#include "app/services/usage/QuotaService.h"
#include "core/orchestrator/RevozevPrompts.h"
#include "core/orchestrator/WorkerRefusal.h"

#include <QDir>
#include <QFileInfo>

namespace kavrit {

namespace {

// Whether `folder` holds codex rules files in `rules` (a project's ".codex/rules").
bool holdsCodexRules(const QString &folder, const QString &rules = QStringLiteral(".codex/rules"))
{
    // A folder that does not exist lists no entries, so it counts as holding no rules. The pattern
    // and QDir::Files keep out subfolders and files of other kinds.
    return !QDir(folder + u'/' + rules).entryList({QStringLiteral("*.rules")}, QDir::Files).isEmpty();
}

using revozev::withArgument;

QString localised(const char *key)
{
    return L(key);
}

// Two assignments are the same when CLI and model both match. planning() uses this to drop a
// second planner that would only repeat the first, and judgePlans() uses it to find which of the
// two planners won.
bool sameAssignment(const WorkerAssignment &a, const WorkerAssignment &b)
{
    return a.cli == b.cli && a.model == b.model;
}

} // namespace

// Starts with a line break so that it can be appended straight to a rejection text.
QString RevozevService::answerAgain()
{
    return QStringLiteral("\nAnswer again with ONE valid JSON object only.");
}

// True when the next turn can continue the planner's session: a session must be known and the CLI
// must be able to build resume arguments. The "probe" ID is a throwaway, as only the presence of a
// result counts here.
bool RevozevService::resumable(const PlannerThread &thread) const
{
    return thread.sessionID
        && thread.cli.resumeArguments(QStringLiteral("probe"), std::nullopt, WorkerCLI::Autonomy::readOnly).has_value();
}

// Builds the prompt that sends a rejected plan back. A resumed session already holds the request
// and the earlier phases, so the feedback alone is enough. Without one the model remembers
// nothing, and recon, decisions and prose are all sent again ahead of the feedback.
QString RevozevService::reaskPrompt(const QString &feedback, const PlannerThread &thread, const QString &request,
                                    const RevozevPlanningArtifacts &artifacts) const
{
    if (resumable(thread))
        return feedback + answerAgain();
    return RevozevPrompts::decomposeCold(request, artifacts.recon, artifacts.decisions, artifacts.planProse,
                                         m_config.maxConcurrent)
        + QStringLiteral("\n\nYour previous plan was rejected:\n") + feedback + answerAgain();
}

// --- One planner turn

void RevozevService::plannerEvent(const WorkerEvent &event, const QUuid &runID)
{
    // Turns one worker event into the progress the user sees. askPlanner() queues this call to the
    // service's own thread, so it touches the record without a lock.
    changeProgress(runID, [&](RevozevPlanProgress &record) {
        switch (event.kind) {
        case WorkerEvent::Kind::action:
            record.lastAction = event.text;
            record.waitingOnModel = false;
            break;
        case WorkerEvent::Kind::fileTouched:
            record.lastAction = QFileInfo(event.text).fileName();
            // Counts events, not distinct files: a file touched twice adds two.
            record.filesSeen += 1;
            record.waitingOnModel = false;
            break;
        case WorkerEvent::Kind::text:
            // Text that yields no status line leaves the record alone, so the last action stays
            // visible and a wait shown on the model is not ended by it.
            if (const QString line = statusLine(event.text); !line.isEmpty()) {
                record.lastAction = line;
                record.waitingOnModel = false;
            }
            break;
        case WorkerEvent::Kind::rateLimited:
            record.lastAction = localised("revozev.block.rateLimited");
            // Stays set until an action, a touched file or a readable line of text shows that the
            // model is answering again.
            record.waitingOnModel = true;
            break;
        case WorkerEvent::Kind::retrying:
            record.lastAction = localised(event.unreachable ? "revozev.block.unreachable" : "revozev.block.apiRetry");
            record.waitingOnModel = true;
            break;
        default:
            break;
        }
    });
}

// Picks the message for a failed planning, the most telling cause first. A refusal is already a
// full sentence and is returned bare; the other two troubles are wrapped in a localised text. The
// caller's `reason` shows only if no trouble with something to say is recorded for the run, so
// m_plannerTrouble must still hold its entry when this is called.
QString RevozevService::planningFailure(const QUuid &runID, const QString &reason) const
{
    const auto trouble = m_plannerTrouble.constFind(runID);
    if (trouble != m_plannerTrouble.constEnd() && trouble->refused)
        return trouble->error;
    if (trouble != m_plannerTrouble.constEnd() && trouble->unreachable)
        return withArgument("revozev.error.plannerOffline", trouble->error);
    if (trouble != m_plannerTrouble.constEnd() && !trouble->error.isEmpty())
        return withArgument("revozev.error.plannerFailed", trouble->error);
    return withArgument("revozev.error.planInvalid", reason);
}

// Runs one planner turn and returns the thread to use for the next one, the answer if there was
// one, and a flag saying that asking again is pointless. Callers must carry on with the returned
// thread, since it holds the session ID learnt in this turn. The arguments are taken by value
// because the coroutine outlives the call that started it.
revozev::Task<RevozevService::AskResult> RevozevService::askPlanner(PlannerThread thread, QString prompt, QString cwd,
                                                                    QString repository, QUuid runID, QString key,
                                                                    WorkerCLI::Autonomy autonomy)
{
    if (m_quitting)
        co_return AskResult{thread, std::nullopt};
    // It reads and answers, or writes the contracts: none of the folder's configuration where
    // the run may not run it, and no command there; in a trusted folder codex reads the
    // repository with its read-only shell, as it has no other way to read a file.
    const TurnGuard guarded = co_await turnGuard(trustDeclined(runID), thread.cli, autonomy, true, cwd, repository);
    // The program may have begun to quit while this coroutine was suspended, so the flag is read
    // again after each wait that comes before the process starts.
    if (m_quitting)
        co_return AskResult{thread, std::nullopt};
    if (!guarded.guard) {
        // Without a guard no process is started. The flag in the result makes producePlan() give
        // up at once instead of spending its budget on turns that would end the same way.
        m_plannerTrouble.insert(runID, PlannerTrouble{guarded.failure, false, true});
        co_return AskResult{thread, std::nullopt, true};
    }
    WorkerCLI::Guard guard = *guarded.guard;
    guard.explores = autonomy == WorkerCLI::Autonomy::readOnly;
    // A rule of the folder's own would let that shell run commands outside its sandbox,
    // unasked, before the user has seen the plan: codex loads no rules file where the user has
    // none of their own to lose, and goes without its shell where they have some.
    if (guard.explores && thread.cli.id == QLatin1String("codex") && !guard.untrusted && holdsCodexRules(cwd)) {
        // The user's own rules are looked for in CODEX_HOME if set, else in ".codex" under HOME.
        // With HOME=/home/u and no CODEX_HOME that is /home/u/.codex/rules. The worker's
        // environment is read, not the program's, because the CLI will run with the former.
        const QMap<QString, QString> env = workerEnvironment();
        const QString home = env.value(QStringLiteral("CODEX_HOME"), env.value(QStringLiteral("HOME")) + QStringLiteral("/.codex"));
        if (holdsCodexRules(home, QStringLiteral("rules")))
            guard.explores = false;
        else
            guard.ignoresRules = true;
    }
    // The arguments for a fresh session are the fallback. They are replaced as a whole below, but
    // only if a session is known and the CLI can build arguments to continue it.
    QStringList argv = thread.cli.headlessArguments(thread.assignment.model, autonomy, guard);
    // A fork continues a copy of the session; a CLI that cannot fork starts afresh.
    if (thread.sessionID)
        if (auto resume = thread.fork
                ? thread.cli.forkArguments(*thread.sessionID, thread.assignment.model, autonomy, guard)
                : thread.cli.resumeArguments(*thread.sessionID, thread.assignment.model, autonomy, guard))
            argv = *resume;

    // Carries the session ID from the event callback to this coroutine. The two may run on
    // different threads, hence the mutex, and the shared pointer keeps it alive for as long as
    // either holds it.
    struct SessionCapture {
        std::mutex lock;
        std::optional<QString> sessionID;
    };
    auto capture = std::make_shared<SessionCapture>();
    // The folder's owner is not yet trusted: only the user's own MCP servers that are on,
    // read off the GUI thread and held until the turn ends.
    QFuture<TurnServers> serving = folderServers(thread.cli, autonomy, cwd);
    const TurnServers servers = co_await wait(std::move(serving));
    if (m_quitting)
        co_return AskResult{thread, std::nullopt};
    // Appended only now, because choosing to resume replaces the whole argument list and would
    // have dropped them.
    argv += servers.arguments;
    RevozevPipeline::WorkerRun spec;
    spec.argv = argv;
    spec.cli = thread.cli.id;
    spec.prompt = prompt;
    spec.cwd = cwd;
    spec.env = turnEnvironment(thread.cli, guard);
    spec.stallLimit = std::chrono::seconds(m_config.stallSeconds);
    // The callbacks below may still be held when the service is gone, so they go through a guarded
    // pointer that turns null with it.
    QPointer<RevozevService> self(this);
    spec.registerProcess = [self, runID, key](const std::shared_ptr<WorkerProcess> &process) {
        if (self)
            self->registerProcess(process, runID, key);
    };
    // The session ID is stored right here rather than in the queued call, so that it is already in
    // place when the turn ends and the coroutine reads it. Everything that touches the progress
    // record is queued to the service's thread instead.
    spec.onEvent = [self, runID, capture](const WorkerEvent &event) {
        if (event.kind == WorkerEvent::Kind::started && event.sessionID) {
            std::lock_guard guard(capture->lock);
            capture->sessionID = event.sessionID;
        }
        QMetaObject::invokeMethod(
            self.data(), [self, event, runID] {
                if (self)
                    self->plannerEvent(event, runID);
            },
            Qt::QueuedConnection);
    };
    // Copied before `spec` is moved away, as the outcome is read after the worker has ended.
    const auto outcome = spec.outcome;
    const RevozevPipeline::ProcessResult result = co_await wait(runWorker(std::move(spec)));

    // Only this turn's key is taken out. Two planners can work for the same run at once, and the
    // other one's process must stay registered.
    if (auto it = m_processes.find(runID); it != m_processes.end())
        it->remove(key);
    {
        // The ID is taken even from a turn that failed, so a retry continues that session. A
        // forked turn leaves the thread's ID as it was: the next turn forks from the same original
        // again. If the CLI reported no session, the old ID stays too.
        std::lock_guard guard(capture->lock);
        if (capture->sessionID && !thread.fork)
            thread.sessionID = capture->sessionID;
    }
    // The run was removed while the turn was under way, so its answer is dropped and no trouble is
    // recorded for it.
    if (!m_runs.contains(runID))
        co_return AskResult{thread, std::nullopt};
    // A turn that crashed is no answer, whatever it printed before: the caller counts it
    // against its budget instead of reading a half-finished reply. What the CLI said of it is
    // kept for the failure the user reads.
    const QString text = outcome->finalText();
    // success() has three states, and only an explicit false is a failure. A CLI that reported
    // nothing is judged by its exit status and its text; status 0 with no text still counts as
    // failed.
    if (result.status != 0 || outcome->success() == std::optional<bool>(false) || text.isEmpty()) {
        PlannerTrouble trouble;
        // The CLI's own words come first, and the tail of its raw output serves only when it left
        // none.
        if (outcome->success() == std::optional<bool>(false))
            trouble.error = outcome->answer().trimmed();
        if (trouble.error.isEmpty())
            trouble.error = statusLine(result.outputTail);
        trouble.unreachable = outcome->unreachable() || WorkerStream::saysUnreachable(result.outputTail);
        // A CLI that refused (not signed in, missing, too old) refuses again: planning ends
        // at once, saying what to do.
        if (const auto refusal = WorkerRefusals::read(thread.cli.id, headlessOutput(*outcome, result),
                                                      result.status != 0 ? std::optional(result.status) : std::nullopt)) {
            trouble.error = revozev::refusalText(thread.cli.id, *refusal, revozev::RefusedTurn::planner, cliVersion(thread.cli.id));
            trouble.refused = true;
        }
        // Kept per run, so a later failed turn replaces this entry and planningFailure() reports
        // the latest trouble.
        m_plannerTrouble.insert(runID, trouble);
        co_return AskResult{thread, std::nullopt, trouble.unreachable || trouble.refused};
    }
    // An answer clears earlier trouble. If a turn crashes, the next one answers, and the plan is
    // then rejected for good, the user reads that the plan was invalid and not about the crash.
    m_plannerTrouble.remove(runID);
    co_return AskResult{thread, text};
}

// The critic and the judge read the user's checkout and write nothing.
revozev::Task<RevozevService::HelperAnswer> RevozevService::runAgent(WorkerCLI cli, std::optional<QString> model,
                                                                     QString prompt, QString cwd, QUuid runID,
                                                                     revozev::RefusedTurn turn)
{
    // Runs a single turn with no session to continue, for the judge and the critic alike. Text and
    // trouble are returned side by side rather than as alternatives, and the callers look at the
    // trouble only when the text holds no verdict.
    const auto readOnly = WorkerCLI::Autonomy::readOnly;
    const TurnGuard guarded = co_await turnGuard(trustDeclined(runID), cli, readOnly, true, cwd, cwd);
    if (!guarded.guard)
        co_return HelperAnswer{QString(), guarded.failure};
    QFuture<TurnServers> serving = plannerServers(cli.id, cwd);
    const TurnServers servers = co_await wait(std::move(serving));
    RevozevPipeline::WorkerRun spec;
    spec.argv = cli.headlessArguments(model, readOnly, *guarded.guard) + servers.arguments;
    spec.cli = cli.id;
    spec.prompt = prompt;
    spec.cwd = cwd;
    spec.env = turnEnvironment(cli, *guarded.guard);
    spec.stallLimit = std::chrono::seconds(m_config.stallSeconds);
    QPointer<RevozevService> self(this);
    spec.registerProcess = [self, runID](const std::shared_ptr<WorkerProcess> &process) {
        // Reusing the planner's key is fine here: judgePlans() and critique() call this only after
        // the planners' turns have ended, so no other process holds it.
        if (self)
            self->registerProcess(process, runID, plannerKey);
    };
    const auto outcome = spec.outcome;
    const RevozevPipeline::ProcessResult result = co_await wait(runWorker(std::move(spec)));
    if (auto it = m_processes.find(runID); it != m_processes.end())
        it->remove(plannerKey);
    // The text is kept even if the turn ended badly, since a verdict may have been written before
    // that.
    HelperAnswer answer{outcome->finalText(), std::nullopt};
    if (result.status != 0 || outcome->success() == std::optional<bool>(false)) {
        const QString output = headlessOutput(*outcome, result);
        // Three steps from the most to the least useful message: a recognised refusal, the last
        // 400 characters of what the CLI said with its whitespace collapsed, or just the exit
        // status.
        if (const auto refusal = WorkerRefusals::read(cli.id, output, result.status != 0 ? std::optional(result.status) : std::nullopt))
            answer.trouble = revozev::refusalText(cli.id, *refusal, turn, cliVersion(cli.id));
        else if (const QString words = headlessWords(cli.id, *outcome, result).simplified(); !words.isEmpty())
            answer.trouble = L10n::format(L("revozev.critique.said"), {cli.name, words.right(400)});
        else
            answer.trouble = L10n::format(L("revozev.critique.ended"), {cli.name, result.status});
    }
    co_return answer;
}

// Filters the CLIs that may serve as judge or critic, keeping their order. Gemini alone is asked
// whether it trusts the folder and is left out if it does not; the others pass unasked.
revozev::Task<QList<WorkerCLI>> RevozevService::helperCandidates(QList<WorkerCLI> available, QString folder)
{
    QList<WorkerCLI> usable;
    for (const WorkerCLI &cli : std::as_const(available)) {
        if (cli.id == QLatin1String("gemini")) {
            QFuture<bool> asking = folderTrusted(cli.id, folder);
            if (!co_await wait(std::move(asking)))
                continue;
        }
        usable.append(cli);
    }
    co_return usable;
}

// --- Plan production

std::optional<QString> RevozevService::checkPlanShape(const RevozevPlan &plan, const QUuid &runID)
{
    // Checks a parsed plan for overlapping zones, misplaced contract files and overfull waves, and
    // stops at the first kind that fails. Each failure speaks twice: a localised reason goes to
    // the progress record for the user, and the returned English text goes to the planner as
    // feedback. An empty result means that the plan can be used.
    const auto restart = [&](const char *key) {
        changeProgress(runID, [&](RevozevPlanProgress &record) { record.restart(localised(key)); });
    };
    // All conflicting pairs are listed at once, such as "api and ui, api and db", so that one
    // corrected plan can settle them together.
    if (const auto conflicts = plan.zoneConflicts(); !conflicts.isEmpty()) {
        restart("revozev.planning.retry.zones");
        QStringList pairs;
        for (const auto &conflict : conflicts)
            pairs.append(conflict.a + QStringLiteral(" and ") + conflict.b);
        return QStringLiteral("These parallel blocks declare overlapping file zones: ") + pairs.join(QStringLiteral(", "))
            + QStringLiteral(". Parallel blocks MUST have disjoint zones (or a dependency between them).");
    }
    if (const QStringList violations = plan.contractViolations(); !violations.isEmpty()) {
        restart("revozev.planning.retry.contracts");
        return QStringLiteral("These contract files are outside the zone of their own block: ")
            + violations.join(QStringLiteral(", "))
            + QStringLiteral(". A contract path MUST be inside the files zone of the block that declares it.");
    }
    const qint64 limit = m_config.maxConcurrent;
    // With a limit of 3 and a wave of five blocks, the planner is told that one level contains 5
    // parallel blocks, which ones they are, and that at most 3 agents run at a time. The number
    // and the IDs let it re-chain just the surplus.
    if (const auto wave = plan.overloadedWave(limit)) {
        restart("revozev.planning.retry.waves");
        QStringList ids;
        for (const RevozevBlock &block : *wave)
            ids.append(block.id);
        const QString max = QString::number(limit);
        return QStringLiteral("One dependency level contains ") + QString::number(wave->size())
            + QStringLiteral(" parallel blocks (") + ids.join(QStringLiteral(", "))
            + QStringLiteral(") but the fleet runs at most ") + max + QStringLiteral(" agents at a time. ")
            + QStringLiteral("Re-chain the extra blocks behind related ones with \"dependsOn\" so no ")
            + QStringLiteral("wave exceeds ") + max + QStringLiteral(" blocks.");
    }
    return std::nullopt;
}

// Takes one planner through recon, design, plan prose and decomposition, feeding each phase's
// answer to the next. Returns the checked plan together with its thread and the artifacts, which
// later corrections need, or nothing once the budget is spent, the CLI cannot be reached or the
// run is gone.
revozev::Task<std::optional<RevozevService::PlannerResult>>
RevozevService::producePlan(PlannerThread thread, QString request, QString projectContext, Project project, QUuid runID,
                            QString key, bool tracksProgress)
{
    // Shared by all phases, and by crashes and rejected plans alike: the third failure ends the
    // planning. For example, a crash in design takes it from 3 to 2 and a rejected plan from 2 to
    // 1, so one more of either gives up.
    int budget = 3;
    bool canResume = false;
    RevozevPlanningArtifacts artifacts;
    // With two planners at work only one may move the stage, or the display would jump between
    // their phases.
    const auto enter = [&](RevozevPlanProgress::Stage stage) {
        if (tracksProgress)
            changeProgress(runID, [&](RevozevPlanProgress &record) { record.enter(stage); });
    };
    // One phase's turn, sent again after each crash while the budget lasts.
    const auto turn = [&](QString prompt) -> revozev::Task<std::optional<QString>> {
        // This lambda is a coroutine that holds references to the locals around it, so it must be
        // awaited within producePlan(), as all its uses are. The thread it updates is how the
        // session passes from one phase to the next.
        while (true) {
            AskResult asked = co_await askPlanner(thread, prompt, project.path, project.path, runID, key,
                                                  WorkerCLI::Autonomy::readOnly);
            thread = asked.thread;
            if (asked.answer)
                co_return asked.answer;
            // Asking again cannot help while the CLI reaches no model API.
            if (!m_runs.contains(runID) || asked.unreachable) {
                budget = 0;
                co_return std::nullopt;
            }
            if (tracksProgress)
                changeProgress(runID, [&](RevozevPlanProgress &record) {
                    // Noted before the budget is checked, so the crash that ends the planning is
                    // recorded as well. critique() reads the retry reason from that record when no
                    // plan comes back.
                    record.restart(localised("revozev.planning.retry.crashed"));
                });
            if (budget <= 1) {
                budget = 0;
                co_return std::nullopt;
            }
            budget -= 1;
        }
    };

    const auto recon = co_await turn(RevozevPrompts::recon(request, projectContext));
    if (!recon)
        co_return std::nullopt;
    artifacts.recon = *recon;
    enter(RevozevPlanProgress::Stage::design);
    // Can be decided only after recon, since the thread has no session before its first turn. The
    // answer then holds for all later phases.
    canResume = resumable(thread);

    // Prompts are named before they are awaited: g++ 12 destroys a conditional's temporary
    // twice inside a co_await expression.
    QString phasePrompt = canResume ? RevozevPrompts::design(request) : RevozevPrompts::designCold(request, *recon);
    const auto design = co_await turn(phasePrompt);
    if (!design)
        co_return std::nullopt;
    artifacts.decisions = *design;
    enter(RevozevPlanProgress::Stage::plan);

    // A cold prompt must repeat what the earlier phases found, as a fresh session knows none of
    // it.
    phasePrompt = canResume ? RevozevPrompts::planPhase(request)
                            : RevozevPrompts::planPhaseCold(request, *recon, *design);
    const auto prose = co_await turn(phasePrompt);
    if (!prose)
        co_return std::nullopt;
    artifacts.planProse = *prose;
    enter(RevozevPlanProgress::Stage::decompose);

    // A function rather than a string, because a cold session needs the whole prompt again each
    // time its plan is rejected.
    const auto decomposePrompt = [&] {
        return canResume ? RevozevPrompts::decompose(request, m_config.maxConcurrent)
                         : RevozevPrompts::decomposeCold(request, *recon, *design, *prose, m_config.maxConcurrent);
    };
    QString prompt = decomposePrompt();
    while (true) {
        if (budget < 1)
            co_return std::nullopt;
        const auto answer = co_await turn(prompt);
        if (!answer)
            co_return std::nullopt;
        auto parsed = RevozevPlan::parse(*answer);
        std::optional<QString> problem;
        if (auto *plan = std::get_if<RevozevPlan>(&parsed)) {
            // Already records the retry reason itself, which is why only the malformed case below
            // does so here.
            problem = checkPlanShape(*plan, runID);
            if (!problem)
                co_return PlannerResult{thread, *plan, artifacts};
        } else {
            problem = QStringLiteral("Invalid plan JSON: ") + std::get<RevozevPlan::ParseError>(parsed).describe();
            if (tracksProgress)
                changeProgress(runID, [&](RevozevPlanProgress &record) {
                    record.restart(localised("revozev.planning.retry.malformed"));
                });
        }
        if (budget <= 1)
            co_return std::nullopt;
        budget -= 1;
        // A resumed session gets just the objection. A cold one gets the full prompt with the
        // objection behind it, as it has not seen the plan that was rejected.
        prompt = canResume ? QStringLiteral("Your previous plan was rejected:\n") + *problem + answerAgain()
                           : decomposePrompt() + QStringLiteral("\n\nYour previous plan was rejected:\n") + *problem
                + answerAgain();
    }
}

// --- Judging two plans

revozev::Task<std::optional<RevozevService::PlannerResult>>
RevozevService::judgePlans(PlannerResult a, PlannerResult b, QString request, Project project, QUuid runID,
                           QList<WorkerCLI> available)
{
    // Picks one of two finished plans and may have the winner improved with ideas from the other.
    // An empty result means only that the run is gone; a missing judge, a missing verdict or a
    // failed graft still returns a plan. planning() relies on this to tell a removed run from a
    // failed one.
    changeProgress(runID, [](RevozevPlanProgress &record) { record.enter(RevozevPlanProgress::Stage::judge); });
    const QList<WorkerCLI> judges = co_await helperCandidates(available, project.path);
    if (!m_runs.contains(runID))
        co_return std::nullopt;
    const auto judge = RevozevRouting::reviewer(b.thread.assignment, m_config, judges, quotaRemaining(), modelCatalog());
    const auto judgeCLI = judge ? WorkerCatalog::cli(judge->cli) : std::nullopt;
    // A judgement that did not happen keeps the first plan, and the gate says so.
    if (!judgeCLI) {
        a.judgeNote = L("revozev.judge.noJudge");
        co_return a;
    }
    const HelperAnswer judged =
        co_await runAgent(*judgeCLI, judge->model,
                          RevozevPrompts::judge(request, RevozevPrompts::planJSON(a.plan), RevozevPrompts::planJSON(b.plan)),
                          project.path, runID, revozev::RefusedTurn::judge);
    if (!m_runs.contains(runID))
        co_return std::nullopt;
    const QString answer = judged.text;
    const auto verdict = RevozevPrompts::parseJudgeVerdict(answer);
    if (!verdict) {
        // Prefers the reason the judge's turn failed, and falls back to saying that it gave no
        // verdict.
        a.judgeNote = judged.trouble.value_or(L10n::format(L("revozev.critique.noVerdict"), {judgeCLI->name}));
        co_return a;
    }
    // Only an exact "B" picks the second plan, so any other winner value keeps the first.
    const bool bWins = verdict && verdict->winner == QStringLiteral("B");
    PlannerResult winner = bWins ? b : a;
    const PlannerResult &loser = bWins ? a : b;
    if (!verdict || verdict->grafts.isEmpty())
        co_return winner;

    changeProgress(runID, [](RevozevPlanProgress &record) {
        record.restart(L("revozev.planning.retry.judged"));
    });
    // The winner's planner has never seen the other plan, so the text carries it in full beside
    // the judge's suggestions.
    QString feedback = QStringLiteral("A judge reviewed your plan against a competing plan and asks you to graft these "
                                      "ideas into yours (keep your plan as the base):\n")
        + verdict->grafts + QStringLiteral("\n\nFor reference, the competing plan was:\n")
        + RevozevPrompts::planJSON(loser.plan);
    // The graft runs under the key that the winner planned with. Comparing assignments is enough
    // to find it, because planning() starts a second planner only when its assignment differs from
    // the first.
    const QString key = sameAssignment(winner.thread.assignment, a.thread.assignment) ? plannerKey : secondPlannerKey;
    // This is the winner as it stood before grafting, kept to return if the graft leads nowhere. A
    // graft can improve the plan but not lose it.
    const PlannerResult grafted = winner;
    // Allows two turns that answer: the graft itself and one correction. A second unusable plan
    // falls back to the ungrafted winner.
    bool correctionUsed = false;
    PlannerThread thread = winner.thread;
    while (true) {
        AskResult asked = co_await askPlanner(thread, reaskPrompt(feedback, thread, request, winner.artifacts),
                                              project.path, project.path, runID, key, WorkerCLI::Autonomy::readOnly);
        thread = asked.thread;
        if (!asked.answer || !m_runs.contains(runID))
            co_return grafted;
        auto parsed = RevozevPlan::parse(*asked.answer);
        std::optional<QString> problem;
        if (auto *plan = std::get_if<RevozevPlan>(&parsed)) {
            problem = checkPlanShape(*plan, runID);
            // The artifacts stay the winner's, as grafting repeats only the last phase.
            if (!problem)
                co_return PlannerResult{thread, *plan, winner.artifacts};
        } else {
            problem = QStringLiteral("Invalid plan JSON: ") + std::get<RevozevPlan::ParseError>(parsed).describe();
            changeProgress(runID, [](RevozevPlanProgress &record) {
                record.restart(L("revozev.planning.retry.malformed"));
            });
        }
        if (correctionUsed)
            co_return grafted;
        correctionUsed = true;
        feedback = *problem;
    }
}

// --- Critique, then adoption or failure

void RevozevService::planFailed(const QUuid &runID, const QString &reason)
{
    // A planner ended by the program's quit is no failure of the plan.
    if (m_quitting)
        return;
    // The run goes first, so code that awaits on its behalf finds it missing and stops. The
    // trouble entry is removed only after planningFailure() has read it.
    m_runs.remove(runID);
    m_planProgress.remove(runID);
    setPlanFailure(runID, planningFailure(runID, reason));
    m_plannerTrouble.remove(runID);
    Q_EMIT runsChanged();
    saveRuns();
}

// Takes a produced plan to its end: adopted as it is, adopted after one round of corrections, or
// failed. If the run leaves the planning phase meanwhile, it stops without touching anything.
// `again` marks a critique repeated from the gate, and `chosenCritic` overrides the configured
// reviewer for this one call.
RevozevService::Task RevozevService::critique(std::optional<PlannerResult> result, QString request, Project project,
                                              QUuid runID, QList<WorkerCLI> available, bool again,
                                              std::optional<CriticChoice> chosenCritic)
{
    // Planning goes on while its run is still planning: a critique asked for again at the gate
    // may be cancelled back to it.
    const auto stillPlanning = [this, runID] {
        const auto it = m_runs.constFind(runID);
        return it != m_runs.constEnd() && it->phase == RevozevRunPhase::planning;
    };
    // A re-plan the critique asked for that fails: a first planning fails whole, a plan
    // critiqued again waits at the gate as it was.
    const auto failed = [this, runID, again](const QString &reason) {
        if (!again) {
            planFailed(runID, reason);
            return;
        }
        if (auto it = m_runs.find(runID); it != m_runs.end()) {
            // replanFromGate() changed nothing in the stored run but its phase, so setting that
            // back restores the earlier plan with its blocks and assignments.
            it->phase = RevozevRunPhase::planGate;
            m_planProgress.remove(runID);
            Q_EMIT runsChanged();
            setPlanFailure(runID, planningFailure(runID, reason));
            m_plannerTrouble.remove(runID);
            saveRuns();
        }
    };
    if (!stillPlanning())
        co_return;
    if (!result) {
        // Read before planFailed(), which removes the record. It gives the last retry reason, such
        // as malformed JSON, as the cause if no planner trouble is on file.
        const auto record = planProgress(runID);
        planFailed(runID, record && record->retryReason ? *record->retryReason : QString());
        co_return;
    }
    changeProgress(runID, [](RevozevPlanProgress &record) { record.enter(RevozevPlanProgress::Stage::zones); });
    if (!m_config.planCritique) {
        adoptPlan(*result, runID);
        co_return;
    }
    // Auto never picks a critic whose turn would refuse the folder; the user's own pick runs,
    // and says so if it does.
    RevozevConfig settings = m_config;
    // Set on a copy, so the choice ends with this critique and the saved configuration keeps its
    // own reviewer. A choice without a pin asks for automatic selection, even where the
    // configuration pins one.
    if (chosenCritic)
        settings.reviewerPinned = chosenCritic->pinned;
    QList<WorkerCLI> critics = available;
    if (!settings.reviewerPinned) {
        critics = co_await helperCandidates(available, project.path);
        if (!stillPlanning())
            co_return;
    }
    const auto critic =
        RevozevRouting::reviewer(result->thread.assignment, settings, critics, quotaRemaining(), modelCatalog());
    const auto criticCLI = critic ? WorkerCatalog::cli(critic->cli) : std::nullopt;
    // A critique that did not run found nothing: the plan waits at the gate saying why.
    if (!criticCLI) {
        adoptPlan(*result, runID, L("revozev.critique.noCritic"));
        co_return;
    }
    changeProgress(runID, [&](RevozevPlanProgress &record) {
        record.criticLabel = label(*critic);
        record.enter(RevozevPlanProgress::Stage::critique);
    });
    const HelperAnswer answer = co_await runAgent(
        *criticCLI, critic->model,
        RevozevPrompts::groundedCritique(request, result->artifacts.decisions, result->artifacts.planProse,
                                         RevozevPrompts::planJSON(result->plan)),
        project.path, runID, revozev::RefusedTurn::critic);
    if (!stillPlanning())
        co_return;
    // The verdict is looked for before the trouble, so a critic that answered and then ended badly
    // is still heard.
    const auto verdict = RevozevPrompts::parseReviewVerdict(answer.text);
    if (!verdict) {
        adoptPlan(*result, runID, answer.trouble.value_or(L10n::format(L("revozev.critique.noVerdict"), {criticCLI->name})));
        co_return;
    }
    // Without findings there is nothing to hand to the planner, so even a verdict that is not ok
    // leads to adoption.
    if (verdict->ok || verdict->findings.isEmpty()) {
        adoptPlan(*result, runID);
        co_return;
    }
    changeProgress(runID, [](RevozevPlanProgress &record) {
        record.restart(L("revozev.planning.retry.critique"));
    });
    // The findings go back to the thread that wrote the plan, which after a judged round may be
    // the second planner's. No other planner is running by now, so the main key is free for it.
    QString feedback = QStringLiteral("A reviewing agent found blocking issues:\n") + verdict->findings;
    bool correctionUsed = false;
    PlannerThread thread = result->thread;
    while (true) {
        AskResult asked = co_await askPlanner(thread, reaskPrompt(feedback, thread, request, result->artifacts),
                                              project.path, project.path, runID, plannerKey,
                                              WorkerCLI::Autonomy::readOnly);
        thread = asked.thread;
        // Checked before the answer, because a run cancelled during the turn also comes back
        // without one, and that must not be shown as a failure.
        if (!stillPlanning())
            co_return;
        if (!asked.answer) {
            // This word reaches the user only if the turn left no recorded trouble, since
            // planningFailure() prefers that.
            failed(QStringLiteral("critique"));
            co_return;
        }
        auto parsed = RevozevPlan::parse(*asked.answer);
        std::optional<QString> problem;
        if (auto *plan = std::get_if<RevozevPlan>(&parsed)) {
            problem = checkPlanShape(*plan, runID);
            if (!problem) {
                // The judge's note is passed on so that it survives the corrected plan. No
                // critique note is given, as the critique did run.
                adoptPlan(PlannerResult{thread, *plan, result->artifacts, result->judgeNote}, runID);
                co_return;
            }
        } else {
            problem = QStringLiteral("Invalid plan JSON: ") + std::get<RevozevPlan::ParseError>(parsed).describe();
            changeProgress(runID, [](RevozevPlanProgress &record) {
                record.restart(L("revozev.planning.retry.malformed"));
            });
        }
        // The planner gets one correction after its first reply to the findings. A second unusable
        // plan ends the re-plan.
        if (correctionUsed) {
            failed(QStringLiteral("critique"));
            co_return;
        }
        correctionUsed = true;
        feedback = *problem;
    }
}

// Puts a run at the gate back into planning. It clears the old failure and questions and starts a
// new progress record, while the stored run keeps its plan and can return to the gate unchanged.
void RevozevService::replanFromGate(const QUuid &runID, RevozevRunState run, RevozevPlanProgress::Stage stage)
{
    m_planFailure.remove(runID);
    m_trustQuestions.remove(runID);
    run.phase = RevozevRunPhase::planning;
    storeRun(runID, run);
    RevozevPlanProgress record(run.plannerAssignment ? label(*run.plannerAssignment) : QString(),
                               QDateTime::currentDateTimeUtc());
    record.stage = stage;
    m_planProgress.insert(runID, record);
    Q_EMIT stateChanged();
}

QFuture<void> RevozevService::retryCritique(const QUuid &runID, const Project &project,
                                            const std::optional<CriticChoice> &critic)
{
    // One revision at a time for each run: a repeated call gets a future that is already finished
    // and starts nothing.
    if (isBusy(runID, Operation::revise))
        return ready();
    return finishing(retryCritiqueBody(runID, project, critic));
}

RevozevService::Task RevozevService::retryCritiqueBody(QUuid runID, Project project,
                                                       std::optional<CriticChoice> critic)
{
    // A local of the coroutine, so the run stays marked busy across all the waits below.
    BusyMark busy(*this, runID, Operation::revise);
    auto found = run(runID);
    // Everything the critique builds on must be there, or the call does nothing. The session ID
    // may be missing, as reaskPrompt() can then send the artifacts instead.
    if (!found || found->phase != RevozevRunPhase::planGate || !found->plan || !found->artifacts
        || !found->plannerAssignment)
        co_return;
    // Looked up before the run leaves the gate, so a CLI that is no longer known cannot leave it
    // stuck in planning.
    const auto cli = WorkerCatalog::cli(found->plannerAssignment->cli);
    if (!cli)
        co_return;
    replanFromGate(runID, *found, RevozevPlanProgress::Stage::zones);
    PlannerResult result{PlannerThread{*found->plannerAssignment, *cli, found->plannerSessionID}, *found->plan,
                         *found->artifacts, found->judgeNote};
    co_await critique(std::move(result), found->request, project, runID, availableWorkers(), true, critic);
}

// Stores the accepted plan in its run and ends the planning. A run removed in the meantime is left
// alone.
void RevozevService::adoptPlan(const PlannerResult &result, const QUuid &runID, const std::optional<QString> &critiqueNote)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end())
        return;
    changeProgress(runID, [](RevozevPlanProgress &record) { record.enter(RevozevPlanProgress::Stage::routing); });
    // All changes are made to a copy and stored in one step, so no half-updated run is seen in
    // between.
    RevozevRunState run = *it;
    // The plan at the gate critiqued again and kept keeps what the user set on its blocks.
    if (run.plan == result.plan) {
        run.phase = RevozevRunPhase::planGate;
    } else {
        run.adopt(result.plan);
        route(run);
    }
    // These are what retryCritiqueBody() reads to continue the same planner later. They are stored
    // even if the plan is unchanged, as the session may have moved on.
    run.artifacts = result.artifacts;
    run.plannerSessionID = result.thread.sessionID;
    run.plannerAssignment = result.thread.assignment;
    // Overwritten even when empty, so a critique that ran this time clears the note of an earlier
    // one that did not.
    run.critiqueNote = critiqueNote;
    run.judgeNote = result.judgeNote;
    storeRun(runID, run);
    m_planProgress.remove(runID);
    m_plannerTrouble.remove(runID);
    saveRuns();
    // The draft is emptied only after the run with its plan has been saved.
    setDraft(QString(), runID);
    Q_EMIT stateChanged();
}

// Gives each block a worker by its tier, and then a reviewer chosen for that worker. A block for
// which no worker is found gets no new reviewer either.
void RevozevService::route(RevozevRunState &run) const
{
    if (run.blocks.isEmpty())
        return;
    // Read once before the loop, so all blocks are routed from the same view of workers, quota and
    // models.
    const QList<WorkerCLI> available = availableWorkers();
    const RevozevRouting::Quota quota = quotaRemaining();
    const RevozevRouting::Models catalog = modelCatalog();
    for (RevozevBlockState &block : run.blocks) {
        block.assignment = RevozevRouting::assignment(block.block.tier, m_config, available, quota, m_stats, catalog);
        if (block.assignment)
            block.reviewer = RevozevRouting::reviewer(*block.assignment, m_config, available, quota, catalog);
    }
}

// --- Planning start

QFuture<void> RevozevService::beginPlanning(const QString &request, const Project &project, const QUuid &runID)
{
    // A second launch while the first still plans would start a second planner.
    if (isBusy(runID, Operation::plan))
        return ready();
    return finishing(planning(request, project, runID));
}

// Prepares a new run, then has it planned, judged if there are two plans, and critiqued.
// Everything that can turn the request down comes before the old run is replaced, so a refused
// start leaves that run in place.
RevozevService::Task RevozevService::planning(QString request, Project project, QUuid runID)
{
    BusyMark busy(*this, runID, Operation::plan);
    // A mark left over from an earlier start would otherwise cancel this one at its first check.
    m_planningDropped.remove(runID);
    m_planFailure.remove(runID);
    m_trustQuestions.remove(runID);
    m_interruptedPlannings.remove(runID);
    m_plannerTrouble.remove(runID);
    m_repoInitNeeded.remove(runID);
    Q_EMIT stateChanged();
    const QList<WorkerCLI> available = availableWorkers();
    if (const auto spent = pinnedQuotaBlock({m_config.plannerPinned})) {
        setPlanFailure(runID, withArgument("revozev.error.pinnedQuota", *spent));
        co_return;
    }
    const auto planner =
        RevozevRouting::plannerAssignment(m_config, available, modelQuotaRemaining(), modelCatalog());
    const auto plannerCLI = planner ? WorkerCatalog::cli(planner->cli) : std::nullopt;
    if (!plannerCLI) {
        setPlanFailure(runID, localised("revozev.error.noWorker"));
        co_return;
    }
    const Git::Output probe =
        co_await wait(Git::run(QStringList() << QStringLiteral("rev-parse") << QStringLiteral("--git-dir"), project.path));
    // Tests and consumes the mark in one step. Until the new run is stored, m_runs may still hold
    // the surface's previous run, so its presence there cannot tell whether this start was
    // cancelled.
    if (m_planningDropped.remove(runID))
        co_return;
    // git exits with a non-zero status outside a repository. That is kept as a question to the
    // user rather than a failure, and initRepository() withdraws it once it succeeds.
    if (probe.status != 0) {
        m_repoInitNeeded.insert(runID);
        Q_EMIT stateChanged();
        co_return;
    }
    const bool dirty = co_await wait(Git::hasUncommittedChanges(project.path));
    if (m_planningDropped.remove(runID))
        co_return;
    if (dirty) {
        setPlanFailure(runID, localised("revozev.error.dirtyPlanning"));
        co_return;
    }
    const QString base = co_await wait(Git::defaultBranch(project.path));
    if (m_planningDropped.remove(runID))
        co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_planProgress.insert(runID, RevozevPlanProgress(label(*planner), now));
    // A new run of the surface starts without the last run's panes (its preview browser and
    // dev server among them).
    if (m_workspace)
        m_workspace->clearTree(runID, project);
    // A new run of the surface: nothing the last one learnt or ran carries over.
    for (const QString &blockID : m_workerSessions.value(runID).keys())
        closeWorkerSession(blockID, runID);
    m_workerSessions.remove(runID);
    m_runAnswers.remove(runID);
    // Stored under the surface's `runID` but with a new ID of its own. From here on, the run being
    // gone from m_runs is the sign that planning was cancelled.
    RevozevRunState fresh(request, base, now);
    fresh.id = QUuid::createUuid();
    storeRun(runID, fresh);
    // Stored at once, and the brief kept until a plan is: a quit while the planner works
    // loses neither.
    saveRuns();
    m_projectPaths.insert(runID, project.path);
    if (m_quota)
        m_quota->refresh(QuotaService::RefreshTrigger::automatic);
    Q_EMIT stateChanged();

    const QString context = co_await wait(revozevProjectContext(project.path, lessonsText(project.path)));
    if (!m_runs.contains(runID))
        co_return;
    // No session yet: the recon turn starts one.
    const PlannerThread thread{*planner, *plannerCLI, std::nullopt};

    std::optional<WorkerAssignment> second;
    std::optional<WorkerCLI> secondCLI;
    if (m_config.ultraPlanning) {
        // The second planner is whatever routing would choose to review the first. If it comes out
        // with the same CLI and model, comparing the two plans is pointless and one planner works
        // alone.
        second = RevozevRouting::reviewer(*planner, m_config, available, quotaRemaining(), modelCatalog());
        if (second && !sameAssignment(*second, *planner))
            secondCLI = WorkerCatalog::cli(second->cli);
    }
    // Covers ultra planning being off as well as no usable second planner.
    if (!secondCLI) {
        auto result = co_await producePlan(thread, request, context, project, runID, plannerKey, true);
        co_await critique(std::move(result), request, project, runID, available);
        co_return;
    }
    changeProgress(runID, [&](RevozevPlanProgress &record) {
        record.ultra = true;
        // Shows the second planner's name while both work; critique() later replaces it with the
        // critic's.
        record.criticLabel = label(*second);
    });
    // Both start before either is awaited: the two planners work at the same time.
    auto productionA = producePlan(thread, request, context, project, runID, plannerKey, true);
    // Has a thread and a process key of its own, so the two sessions and processes stay apart.
    // Passing false leaves the displayed stage to the first planner.
    auto productionB =
        producePlan(PlannerThread{*second, *secondCLI, std::nullopt}, request, context, project, runID,
                    secondPlannerKey, false);
    auto a = co_await std::move(productionA);
    auto b = co_await std::move(productionB);
    if (!m_runs.contains(runID))
        co_return;
    // With one plan missing the other goes on unjudged. With both missing the value stays empty,
    // and critique() turns that into a failed planning.
    std::optional<PlannerResult> chosen;
    if (a && b)
        chosen = co_await judgePlans(*a, *b, request, project, runID, available);
    else
        chosen = a ? a : b;
    // Two plans went in and none came out, which judgePlans() does only for a removed run. Going
    // on would treat it as a failure.
    if (a && b && !chosen)
        co_return;
    co_await critique(std::move(chosen), request, project, runID, available);
}

QFuture<void> RevozevService::initRepository(const QUuid &runID, const Project &project)
{
    return finishing(initRepositoryBody(runID, project));
}

// Makes the project folder a repository so that planning can start. It does not start planning
// itself.
RevozevService::Task RevozevService::initRepositoryBody(QUuid runID, Project project)
{
    setPlanFailure(runID, std::nullopt);
    // The first commit takes the whole folder: without a .gitignore of its own, secrets such as
    // ".env" are left out of it.
    const QString ignore = QDir(project.path).filePath(QStringLiteral(".gitignore"));
    // An existing .gitignore is left untouched. The file has to be written before the repository
    // is set up, because the first commit follows there, and a failed write therefore stops here.
    if (!QFileInfo::exists(ignore)) {
        const platform::WriteOutcome written =
            platform::writeFileAtomically(ignore, RevozevProjectRules::secretsIgnore().toUtf8());
        if (!written.ok()) {
            setPlanFailure(runID, withArgument("revozev.error.initFailed", written.reason));
            co_return;
        }
    }
    const Git::Output out = co_await wait(Git::initRepository(project.path));
    if (out.status == 0) {
        m_repoInitNeeded.remove(runID);
        Q_EMIT stateChanged();
        co_return;
    }
    // Uses git's error text, or its normal output if there is none, and keeps the last 300
    // characters, where the cause usually stands.
    const QString text = (out.error.isEmpty() ? out.text : out.error).trimmed().right(300);
    setPlanFailure(runID, withArgument("revozev.error.initFailed", text));
}

} // namespace kavrit
