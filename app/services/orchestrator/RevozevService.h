#pragma once

#include "app/services/orchestrator/RevozevPipeline.h"
#include "app/services/orchestrator/RevozevProject.h"
#include "app/services/orchestrator/RevozevTask.h"
#include "core/cost/AgentCost.h"
#include "core/orchestrator/RevozevCommands.h"
#include "core/orchestrator/RevozevConfig.h"
#include "core/orchestrator/RevozevMemory.h"
#include "core/orchestrator/RevozevPlanProgress.h"
#include "core/orchestrator/RevozevRouting.h"
#include "core/orchestrator/RevozevRunState.h"
#include "core/orchestrator/RevozevStats.h"
#include "core/orchestrator/WorkerQuestions.h"
#include "core/sessions/CliQuestion.h"
#include "core/shell/SessionModels.h"
#include "core/tools/AgentTools.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kavrit {
namespace revozev {
enum class RefusedTurn;
}

class AgentConfigService;
class BrowserBridge;
class NoticeBoard;
class Notifier;
class QuotaService;
class RevozevWorkspace;
struct RevozevRunsWriter;
class SessionController;

// The orchestrator: every run, keyed by the id of the orchestrator surface that owns it, the
// settings, per-project commands, worker statistics, composer drafts and lessons, and the
// live state of planning and running. GUI thread only; its operations wait for git and agent
// turns without blocking it and look the run up again after every wait.
class RevozevService : public QObject {
    Q_OBJECT
public:
    // A turn's MCP arguments; what `keep` holds (a file they name) goes when the turn lets go.
    struct TurnServers {
        QStringList arguments;
        std::shared_ptr<const void> keep;
    };

    // Every collaborator may be absent; what needs a missing one finds nothing (no CLI, no
    // quota, no notification).
    struct Collaborators {
        QString folder; // where the five files live; empty: the data folder
        // What the tools manager knows of the agent CLIs; unset: none is usable.
        std::function<AgentToolStates()> tools;
        // Ready once the tools' probe has read the CLI's version, or can no longer; unset: at once.
        std::function<QFuture<void>(const QString &cli)> versionRead;
        AgentConfigService *agentConfig = nullptr;
        QuotaService *quota = nullptr;
        BrowserBridge *browser = nullptr;
        Notifier *notifier = nullptr;
        NoticeBoard *notices = nullptr;
        // The environment of every agent and shell command; unset: the captured login one.
        std::function<QMap<QString, QString>()> environment;
        // The arguments that give a planning turn of the CLI in a folder only the MCP servers
        // the user's own configuration declares and the MCP settings have on; unset: none.
        std::function<QFuture<TurnServers>(const QString &cli, const QString &folder)> mcpServers;
        // The model prices a terminal worker's transcript is costed at; unset: tokens only.
        std::function<PriceTable()> prices;
        // Whether claude was told to trust the folder, read off the GUI thread, the answer on
        // it; unset: no folder is trusted.
        std::function<QFuture<bool>(const QString &folder)> claudeTrusts;
        // The arguments of a claude turn in a folder it trusts that leave out the servers of its
        // ".mcp.json" files claude would ask about first; unset: none.
        std::function<QFuture<TurnServers>(const QString &folder)> claudeTrustedServers;
        // Whether the CLI, started in the folder, takes it as trusted without asking, read off
        // the GUI thread, the answer on it; unset: no folder is trusted.
        std::function<QFuture<bool>(const QString &cli, const QString &folder)> cliTrusts;
        // Records the user's yes for the folder where the CLI keeps it; why it could not, in the
        // user's language. Unset: nothing is recorded.
        std::function<std::optional<QString>(const QString &cli, const QString &folder)> trustFolder;
    };

    // A planner conversation: who plans, and the session to continue.
    struct PlannerThread {
        WorkerAssignment assignment;
        WorkerCLI cli;
        std::optional<QString> sessionID;
        // Continue a copy of the session, so that turns running at once never share one.
        bool fork = false;
    };
    struct PlannerResult {
        PlannerThread thread;
        RevozevPlan plan;
        RevozevPlanningArtifacts artifacts;
        // Why two competing plans were not judged, in the judge's words where it said any.
        std::optional<QString> judgeNote = std::nullopt;
    };

    static inline const QString plannerKey = QStringLiteral("__planner");
    static inline const QString secondPlannerKey = QStringLiteral("__plannerB");
    // The planner re-planning one block: one process of its own per block.
    static QString replanKey(const QString &blockID) { return plannerKey + QLatin1Char(':') + blockID; }

    RevozevService();
    explicit RevozevService(Collaborators collaborators, QObject *parent = nullptr);
    ~RevozevService() override;

    // What keeps a folder's own settings and servers out of a turn there: planning turns always
    // (their vectors take the user's settings alone), a claude turn in a folder claude was not
    // told to trust too. Codex leaves an untrusted folder's configuration out by itself. Ready
    // on the GUI thread.
    QFuture<TurnServers> folderServers(const WorkerCLI &cli, WorkerCLI::Autonomy autonomy, const QString &folder);

    // The store's side, once the main window shows.
    void setWorkspace(RevozevWorkspace *workspace) { m_workspace = workspace; }

    // --- State and files
    const QHash<QUuid, RevozevRunState> &runs() const { return m_runs; }
    std::optional<RevozevRunState> run(const QUuid &runID) const;
    // Records a run under the id of its orchestrator surface.
    void insertRun(const QUuid &surfaceID, const RevozevRunState &run);
    const RevozevConfig &config() const { return m_config; }
    void setConfig(const RevozevConfig &config);
    const QMap<QString, RevozevCommands> &storedCommands() const { return m_commands; }
    // Replaces the commands stored for a project folder and saves the settings file at once.
    void setCommands(const QString &projectPath, const RevozevCommands &commands)
    {
        m_commands.insert(projectPath, commands);
        saveConfig();
        Q_EMIT stateChanged();
    }
    // The stored commands of the project, else what its files imply.
    RevozevCommands commands(const Project &project) const;
    const RevozevStats &stats() const { return m_stats; }
    const QMap<QString, RevozevMemory> &memories() const { return m_memories; }
    std::optional<QString> planFailure(const QUuid &runID) const;
    // The failure is a planning the last quit cut short, not a problem: its brief is the
    // draft, to be planned again.
    bool planningInterrupted(const QUuid &runID) const { return m_interruptedPlannings.contains(runID); }
    // The user closed the failure shown for the run.
    void dismissFailure(const QUuid &runID) { setPlanFailure(runID, std::nullopt); }
    bool needsRepository(const QUuid &runID) const { return m_repoInitNeeded.contains(runID); }
    std::optional<RevozevPlanProgress> planProgress(const QUuid &runID) const;
    bool writingContracts(const QUuid &runID) const { return m_contractsInFlight.contains(runID); }
    QString draft(const QUuid &surfaceID) const { return m_drafts.value(surfaceID); }
    // The run's registered child processes by key.
    QStringList processKeys(const QUuid &runID) const;
    QSet<QString> manualKills(const QUuid &runID) const { return m_manualKills.value(runID); }
    // Planning running, starting, merging, stopping, resuming or revising: a second call waits.
    bool isBusy(const QUuid &runID) const { return m_busy.contains(runID); }
    // Operations that may each run once at a time for a run.
    enum class Operation { plan, start, merge, abandon, resume, revive, revise };
    bool isBusy(const QUuid &runID, Operation operation) const
    {
        return m_busy.value(runID).contains(operation);
    }
    qint64 activeRunCount() const;

    void saveConfig();
    // Encodes and writes a copy of the runs on a thread of its own, in order; a newer save
    // supersedes one still queued. A failure reaches the notice strip.
    void saveRuns();
    // Ends when every save asked for so far is on disk.
    QFuture<void> runsWritten() const;
    // The composer draft of an orchestrator surface, written 0.4 s after the last change; an
    // empty text removes it.
    void setDraft(const QString &text, const QUuid &surfaceID);
    // The terminal session of the block's worker, kept until the run ends (a finished block's
    // too, so its screen can be read at the final gate).
    std::optional<QUuid> workerSession(const QString &blockID, const QUuid &runID) const;

    // --- Workers and routing input
    QList<WorkerCLI> availableWorkers() const;
    // The CLI's --version line as the tools' probe read it, none while unknown.
    std::optional<QString> cliVersion(const QString &cli) const;
    RevozevRouting::Models modelCatalog() const;
    QList<WorkerModel> models(const QString &cli) const;
    QString label(const WorkerAssignment &assignment) const;
    RevozevRouting::Quota quotaRemaining() const;
    RevozevRouting::Quota modelQuotaRemaining() const;
    // The label of the first assignment whose known quota is below 0.05.
    std::optional<QString> pinnedQuotaBlock(const QList<std::optional<WorkerAssignment>> &assignments) const;
    QMap<QString, QString> workerEnvironment() const;
    // A headless turn's environment: the untrusted one's CLI is also told so by its variables.
    QMap<QString, QString> turnEnvironment(const WorkerCLI &cli, const WorkerCLI::Guard &guard) const;
    QString lessonsText(const QString &repository) const;
    // Any thread: enters the process under the run and key on the GUI thread.
    void registerProcess(const std::shared_ptr<WorkerProcess> &process, const QUuid &runID, const QString &key);
    // The last non-blank line, blanks squeezed, at most 90 characters.
    static QString statusLine(const QString &text);
    // The branch of one block: the integration branch, "--", the id. No slug holds "--", so a
    // block branch never equals another run's integration branch.
    static QString blockBranch(const QString &integrationBranch, const QString &blockID);
    // How long one build or test command of a block's gates may run.
    void setGateTimeLimit(std::chrono::milliseconds limit) { m_gateTimeLimit = limit; }

    // --- Planning
    // Refused while the surface is still planning.
    QFuture<void> beginPlanning(const QString &request, const Project &project, const QUuid &runID);
    QFuture<void> initRepository(const QUuid &runID, const Project &project);

    // --- Run start, final merge, stop, removal and resumption
    // Launches a run at its plan gate. Before anything of the folder would run (a headless
    // worker's commands, a block's build and tests), the CLIs that would run it must trust the
    // folder: while one does not, and the user has not answered, nothing launches and the run
    // asks (`trustQuestion`).
    QFuture<void> start(const QUuid &runID, const Project &project);
    // The question a launch asks, in the words of a chat's: the folder, the CLIs that do not
    // trust it yet, and what of it the run would run.
    struct TrustQuestion {
        QString folder; // the top of the checkout, where the answer is kept
        QStringList clis; // their ids
        QStringList commands; // the build and test commands as a block runs them
        bool workerCommands = false; // workers would run commands of their own
        std::optional<QString> failure; // why the last yes could not be recorded
        // "Not now" was the answer: the run goes on without all of it, and a yes later turns
        // its build and tests on for the blocks still to check.
        bool declined = false;
        bool operator==(const TrustQuestion &) const = default;
    };
    // A run that went on after "Not now" keeps asking while it runs (`TrustQuestion::declined`).
    std::optional<TrustQuestion> trustQuestion(const QUuid &runID) const;
    // The user's answer. Yes records the trust for each CLI asked about and launches; one that
    // cannot be recorded keeps the question, saying why. "Not now" launches with all that would
    // run the folder's code left out, for the whole run whatever a CLI's own question is answered,
    // and says so on each block it leaves out. A yes during that run records the trust the same
    // way and turns the build and tests on for the blocks still to check.
    QFuture<void> answerTrust(const QUuid &runID, const Project &project, bool trusted);
    QFuture<void> mergeFinal(const QUuid &runID, const Project &project);
    QFuture<void> abandon(const QUuid &runID, const Project &project);
    // Drops the run with its surface; one still planning only stops and gives its request
    // back to the composer. The store calls this on a later turn of the event loop.
    QFuture<void> remove(const Project &project, const QUuid &runID);
    void dismiss(const QUuid &runID);
    // Stops a run's planning: a first planning is dropped and its request goes back to the
    // composer; a revision goes back to the gate with the plan it started from.
    void cancelPlanning(const QUuid &runID);
    void togglePause(const QUuid &runID, const Project &project);
    QFuture<void> resume(const QUuid &runID, const Project &project);
    bool canRevive(const QUuid &runID) const;
    QFuture<void> revive(const QUuid &runID, const Project &project);
    // Stops every process of the run and marks it cancelled.
    void cancel(const QUuid &runID);
    // The program quits: every child of every run is asked to end with its group, and what
    // their ends bring (dying terminal workers, failed turns) changes no run: the runs file
    // keeps them in flight, and the next start shows them interrupted. The service's end
    // waits for them, then kills what is left.
    void prepareForQuit();
    bool quitting() const { return m_quitting; }
    // Removes the worktrees of the run's blocks and its integration worktree; branches stay.
    QFuture<void> cleanUp(const Project &project, const QUuid &runID);

    // --- Block controls and plan revision
    void stop(const QString &blockID, const QUuid &runID);
    // The block's worktree and branch go before the block is ready again; only while its run
    // takes retries (`RevozevRunPhases::retriesBlocks`), else nothing changes.
    QFuture<void> retry(const QString &blockID, const QUuid &runID, const Project &project);
    // Every failed block but those the user dropped.
    QFuture<void> retryFailed(const QUuid &runID, const Project &project);
    // The user's answer to a block that waits after a "No" in its attempt: what its worker did
    // goes on to the checks, review and merge (the run running again from the final gate), or
    // the block is dropped, its work not merged and what waits on it frozen.
    QFuture<void> mergeHeld(const QString &blockID, const QUuid &runID, const Project &project);
    void dropHeld(const QString &blockID, const QUuid &runID, const Project &project);
    void reassign(const QString &blockID, const QUuid &runID, const WorkerAssignment &assignment);
    void reassignReviewer(const QString &blockID, const QUuid &runID, const WorkerAssignment &assignment);
    QFuture<void> revisePlan(const QString &feedback, const QUuid &runID, const Project &project);

    // --- Pieces of planning, public for the surface and its tests
    std::optional<QString> checkPlanShape(const RevozevPlan &plan, const QUuid &runID);
    // `critiqueNote`: why the plan's critique did not run; the result's `judgeNote`, why it
    // was not judged against a competing plan; both shown at the gate.
    void adoptPlan(const PlannerResult &result, const QUuid &runID, const std::optional<QString> &critiqueNote = std::nullopt);
    // A critic the user picked for one new try of a critique: an agent, or none for Auto.
    struct CriticChoice {
        std::optional<WorkerAssignment> pinned;
    };
    // The plan at the gate critiqued again (after its critique did not run), by `critic` when
    // the user picked one for this try (the settings stay as they are), else by the reviewer the
    // settings pick now; a plan the critic finds fault with is re-planned.
    QFuture<void> retryCritique(const QUuid &runID, const Project &project,
                                const std::optional<CriticChoice> &critic = std::nullopt);
    void route(RevozevRunState &run) const;
    void plannerEvent(const WorkerEvent &event, const QUuid &runID);

    // --- Block execution (RevozevExecution.cpp)
    // The scheduler step: starts the merge of one finished block, or pauses the run, or starts
    // the blocks that may start and notices the final gate. Never waits; the blocks' tasks
    // start on a later turn of the event loop.
    void tick(const Project &project, const QUuid &runID);
    // Closes the terminal sessions of this run's blocks that no longer exist (replaced ones);
    // a finished block's stays until the run ends.
    void reapWorkerSessions(const Project &project, const QUuid &runID);
    // The smallest remaining quota share of the usable CLIs that have a figure.
    std::optional<double> lowestQuotaRemaining() const;
    // The command line typed into a terminal worker's shell (`WorkerCLI::terminalArguments`);
    // none for an unknown CLI.
    // For the CLI of `version` (its --version line; none: a current one) what it refuses and may
    // go without is left out.
    // `geminiPolicies`: a careful gemini's, that have it ask before each command;
    // `codexSandbox`: what pins codex's sandbox.
    static std::optional<QString> terminalCommand(const QString &cli, const std::optional<QString> &model,
                                                  WorkerCLI::Autonomy autonomy,
                                                  const std::optional<WorkerCLI::Untrusted> &untrusted = std::nullopt,
                                                  const std::optional<QString> &version = std::nullopt,
                                                  const GeminiPolicies &geminiPolicies = {},
                                                  const CodexSandbox &codexSandbox = {});
    // The same continuing an earlier conversation of the CLI; none where it cannot.
    static std::optional<QString> terminalResumeCommand(const QString &cli, const std::optional<QString> &model,
                                                        WorkerCLI::Autonomy autonomy, const QString &sessionID,
                                                        const std::optional<WorkerCLI::Untrusted> &untrusted = std::nullopt,
                                                        const std::optional<QString> &version = std::nullopt,
                                                        const GeminiPolicies &geminiPolicies = {},
                                                        const CodexSandbox &codexSandbox = {});
    // Ends the status watch of a terminal session and resumes its pending turn wait with `ended`.
    void finishTurn(const QUuid &sessionID, bool ended);
    bool waitsForTurn(const QUuid &sessionID) const { return m_turnWaiters.contains(sessionID); }
    // Launches held back for want of quota.
    bool quotaHeld(const QUuid &runID) const { return m_quotaHold.contains(runID); }
    // When a terminal worker that has not begun is nudged, and how often a turn's silence is
    // checked against the stall limit.
    struct TerminalTimings {
        std::array<std::chrono::milliseconds, 3> nudges{std::chrono::seconds(12), std::chrono::seconds(25),
                                                        std::chrono::seconds(50)};
        std::chrono::milliseconds stallCheck = std::chrono::seconds(15);
    };
    void setTerminalTimings(const TerminalTimings &timings) { m_terminalTimings = timings; }

    // --- The agent CLIs' own questions in the run's terminals (a folder to trust, a mode to
    // accept). Nothing is answered on the user's behalf unless the user chose the answer.
    using WorkerQuestion = RevozevWorkerQuestion;
    // The run's terminal workers whose CLI asks a question of its own now, in block order.
    QList<WorkerQuestion> workerQuestions(const QUuid &runID) const;
    // The user's answer to the question a worker's CLI asks (Return for a notice, option 0).
    // A set-up question's answer also goes to each worker of the run asking the same now,
    // and to any that asks it later in this run; any other goes to that worker alone. An
    // answer that does not reach a worker's CLI is told on its question (its `problem`): the
    // screen changed (on the question it asks now), the pointer did not move, an answer is on
    // its way; a worker whose terminal ended says so on its block.
    void answerWorkerQuestion(const QUuid &runID, const QUuid &sessionID, const sessions::CliQuestion &question,
                              int option);
    // Where the worker's CLI keeps an answer to its question beyond this worker (`keptBeyondWorker`),
    // placed as the CLI places it from the worker's folder and the environment it was given:
    // the file, and for claude the checkout every claude started in takes it.
    struct KeptAnswer {
        RevozevAnswerKept kept;
        QString cli;      // its name, as the settings show it
        QString file;
        QString checkout; // claude's: the main checkout of the worker's worktree
    };
    std::optional<KeptAnswer> keptAnswer(const QUuid &runID, const WorkerQuestion &worker, int option) const;
    // The blocks whose worker's session could not type the block's prompt into its CLI: they
    // wait for the user, who may have it typed again or type in the terminal.
    QStringList undeliveredPrompts(const QUuid &runID) const;
    void typePromptAgain(const QUuid &runID, const QString &blockID);

Q_SIGNALS:
    void runsChanged();
    // Anything else the surfaces show: failures, progress, drafts, settings, processes.
    void stateChanged();

private:
    using Task = revozev::Task<void>;
    struct AskResult {
        PlannerThread thread;
        std::optional<QString> answer;
        // Without an answer: asking again cannot help (the CLI reached no model API, or refused).
        bool unreachable = false;
    };
    // What the last planner turn of a run that gave no answer said in its own words.
    struct PlannerTrouble {
        QString error;
        bool unreachable = false;
        bool refused = false; // `error` is the refusal with its way out
    };
    // The run's planning failure: the planner's own error when its last turn crashed, else
    // the plan that could not be used, for `reason`.
    QString planningFailure(const QUuid &runID, const QString &reason) const;
    // Keeps a run marked busy for the length of one operation.
    class BusyMark {
    public:
        BusyMark(RevozevService &service, const QUuid &runID, Operation operation);
        ~BusyMark();
        BusyMark(const BusyMark &) = delete;
        BusyMark &operator=(const BusyMark &) = delete;

    private:
        QPointer<RevozevService> m_service;
        QUuid m_runID;
        Operation m_operation;
    };
    static QFuture<void> ready();

    QString filePath(const QString &name) const;
    void restore();
    void restoreRuns(const QString &path);
    void reportKeptAside(const QString &path, const QString &keptAs);
    void writeJson(const QString &name, const QJsonObject &object);
    void writeDrafts();
    void setPlanFailure(const QUuid &runID, const std::optional<QString> &text);
    RevozevPlanProgress *progress(const QUuid &runID);
    void changeProgress(const QUuid &runID, const std::function<void(RevozevPlanProgress &)> &change);
    void storeRun(const QUuid &runID, const RevozevRunState &run);
    void stopProcesses(const QUuid &runID);
    void endWorkerSession(const QString &blockID, const QUuid &runID);
    // The scheduler step and the lessons pass come with block execution.
    void distillLessons(const Project &project, const QUuid &runID);
    bool resumable(const PlannerThread &thread) const;
    static QString answerAgain();
    QString reaskPrompt(const QString &feedback, const PlannerThread &thread, const QString &request,
                        const RevozevPlanningArtifacts &artifacts) const;
    QFuture<void> finishing(Task body);

    template <typename T>
    auto wait(QFuture<T> future)
    {
        return revozev::on(this, std::move(future));
    }

    // One turn of the planner's session in `cwd`, a folder of `repository`.
    revozev::Task<AskResult> askPlanner(PlannerThread thread, QString prompt, QString cwd, QString repository,
                                        QUuid runID, QString key, WorkerCLI::Autonomy autonomy);
    // A read-only helper turn (a critic, a judge): its answer, or why it gave none in the
    // CLI's words (a refusal with its way out).
    struct HelperAnswer {
        QString text;
        std::optional<QString> trouble;
    };
    revozev::Task<HelperAnswer> runAgent(WorkerCLI cli, std::optional<QString> model, QString prompt, QString cwd,
                                         QUuid runID, revozev::RefusedTurn turn);
    // The available CLIs that may critique or judge a plan in the folder: one whose read-only
    // turn refuses a folder it does not trust (gemini) only where it trusts it.
    revozev::Task<QList<WorkerCLI>> helperCandidates(QList<WorkerCLI> available, QString folder);
    revozev::Task<std::optional<PlannerResult>> producePlan(PlannerThread thread, QString request,
                                                            QString projectContext, Project project, QUuid runID,
                                                            QString key, bool tracksProgress);
    revozev::Task<std::optional<PlannerResult>> judgePlans(PlannerResult a, PlannerResult b, QString request,
                                                           Project project, QUuid runID, QList<WorkerCLI> available);
    // `again`: the critique of a plan at the gate, whose failure keeps that plan there.
    Task critique(std::optional<PlannerResult> result, QString request, Project project, QUuid runID,
                  QList<WorkerCLI> available, bool again = false, std::optional<CriticChoice> critic = std::nullopt);
    Task retryCritiqueBody(QUuid runID, Project project, std::optional<CriticChoice> critic);
    // A plan at the gate goes back into planning from `stage`: a revision, a critique again.
    void replanFromGate(const QUuid &runID, RevozevRunState run, RevozevPlanProgress::Stage stage);
    void planFailed(const QUuid &runID, const QString &reason);
    Task planning(QString request, Project project, QUuid runID);
    Task initRepositoryBody(QUuid runID, Project project);
    Task startBody(QUuid runID, Project project);
    // Removes the worktree and branch of a run whose launch was cut short.
    Task dropIntegration(Project project, QString branch, QString path);
    Task mergeFinalBody(QUuid runID, Project project);
    Task abandonBody(QUuid runID, Project project);
    Task removeBody(Project project, QUuid runID);
    Task resumeBody(QUuid runID, Project project);
    Task reviveBody(QUuid runID, Project project);
    Task cleanUpBody(Project project, QUuid runID);
    Task discardBlock(QString path, QString branch, QString blockID, Project project, QUuid runID);
    Task revisePlanBody(QString feedback, QUuid runID, Project project);

    // --- Block execution (RevozevExecution.cpp): launch, worker turns, terminal workers,
    // re-planning, failures, statistics and escalation.
    Task launch(QString blockID, Project project, QUuid runID);
    // One more turn for the block's worker; true when it succeeded. `resume` continues the
    // block's own agent session. Headless or in its terminal session, as the settings say.
    struct TurnResult {
        bool succeeded = false;
        QString words;  // what the CLI said last as a failed turn ended
        QString output; // all it printed then
        std::optional<int> status;
    };
    revozev::Task<TurnResult> workerTurn(WorkerCLI cli, std::optional<QString> model, WorkerCLI::Autonomy autonomy,
                                         QString prompt, QString cwd, Project project, QUuid runID, QString blockID,
                                         bool resume, std::shared_ptr<WorkerOutcome> outcome);
    // Asks for a re-plan of the block first, else marks it failed, records and escalates. A
    // failure no retry can mend (`mendable` false: its CLI refused) only fails the block; one
    // in an attempt where the user said "No" holds it for the user (`holdForDecline`).
    Task failBlock(QString blockID, Project project, QUuid runID, QString message, bool mendable = true);
    // A worker turn that failed: a CLI that stopped on the user's "No" to its set-up question
    // ends the block as declined, and a refusal in what its CLI printed (`output`) ends it once,
    // with the way out; anything else is the worker's failure, in its last `words`.
    Task failTurn(QString blockID, Project project, QUuid runID, QString cli, QString words, QString output,
                  std::optional<int> status = std::nullopt);
    // What a headless run said as it ended: its last words on its error output, else its
    // failed turn's answer; and all of it, for reading a refusal.
    static QString headlessWords(const QString &cli, const WorkerOutcome &outcome, const RevozevPipeline::ProcessResult &result);
    static QString headlessOutput(const WorkerOutcome &outcome, const RevozevPipeline::ProcessResult &result);
    // Whether the CLI takes the folder as trusted; no when nobody can say.
    QFuture<bool> folderTrusted(const QString &cli, const QString &folder) const;
    // The CLIs whose turns or gates would run the folder's code in the run, and what they would run.
    TrustQuestion trustNeeds(const RevozevRunState &run, const Project &project) const;
    // Whether the run's turns go without the folder's code: the user's "Not now", else the
    // CLI not trusting the folder.
    revozev::Task<bool> runsWithoutFolder(QUuid runID, QString cli, QString repository);
    // The policy files that take gemini's shell away (with `ask`, that have it ask before each
    // command): Kavrit's, written when first needed, then the user's own (their admin and
    // policy paths, read from their settings and the system's); none, and why, when Kavrit's
    // could not be written.
    std::optional<GeminiPolicies> geminiShellPolicies(QString &failure, bool ask = false);
    // codex's sandbox for a turn: `tempFolder` its own temporary folder, the user's own
    // configuration's network and approvals reviewer.
    CodexSandbox codexSandbox(const std::optional<QString> &tempFolder) const;
    // A worker's own temporary folder in `cwd` (a block's worktree) for the run, made when
    // missing, the user's alone; none when it cannot be made. They go with the run's worktrees.
    std::optional<QString> workerTempFolder(const QUuid &runID, const QString &cwd) const;
    // In a Careful run, the files of the block's worktree `folder` that let `cli` act unasked and
    // that the user did not let the run's workers use (`RevozevRunState::unaskedAllowed`).
    revozev::Task<QList<UnaskedCommands>> unaskedBeyondAllowed(QUuid runID, Project project, QString cli, QString folder);
    // Whether the user answered "Not now" to the run's trust question.
    bool trustDeclined(const QUuid &runID) const;
    // What keeps a headless turn of `cli` in `cwd` (a folder of `repository`) to it
    // (`WorkerCLI::Guard`): the folders taken as untrusted while the run goes without the
    // repository's code (`declined`, else the CLI not trusting it), and gemini's shell taken
    // away in a turn that runs none (`commandless`, an autonomy that reads or is confined, an
    // untrusted folder), or asked for in a careful one. No guard, and why, when Kavrit's gemini
    // policy cannot be written.
    struct TurnGuard {
        std::optional<WorkerCLI::Guard> guard;
        QString failure;
    };
    // `tempFolder`: a worker's own temporary folder, codex's one writable root beside `cwd`.
    revozev::Task<TurnGuard> turnGuard(bool declined, WorkerCLI cli, WorkerCLI::Autonomy autonomy, bool commandless,
                                       QString cwd, QString repository, std::optional<QString> tempFolder = std::nullopt);
    // The folders a turn in `cwd` takes as untrusted: it and its repository, as given and resolved.
    static QStringList untrustedFolders(const QString &cwd, const QString &repository);
    // Marks on the block that it went without its commands, or its build and tests, once.
    void noteLeftOut(const QUuid &runID, const QString &blockID, bool gates);
    // The MCP arguments of a turn that runs in a folder the CLI was not told to trust; the
    // turn holds the answer until it ends.
    QFuture<TurnServers> plannerServers(const QString &cli, const QString &folder) const;
    revozev::Task<bool> replan(QString blockID, Project project, QUuid runID, QString history);
    // Every headless turn starts here: its arguments as its CLI's version takes them (nobody
    // answers it, so what the CLI would ask it refuses), then `RevozevPipeline::runWorker`.
    QFuture<RevozevPipeline::ProcessResult> runWorker(RevozevPipeline::WorkerRun spec) const;
    // One headless run of the block's worker; books its cost and tokens on the block.
    // A turn that would run commands goes without them while its CLI does not trust the
    // `repository`, which the block then says.
    revozev::Task<RevozevPipeline::ProcessResult> headlessTurn(WorkerCLI cli, std::optional<QString> model,
                                                               WorkerCLI::Autonomy autonomy, bool resume, QString prompt,
                                                               QString cwd, QString repository, QUuid runID,
                                                               QString blockID, std::shared_ptr<WorkerOutcome> outcome);
    // `conversation`: the block's own, continued in a new terminal after an interruption.
    revozev::Task<bool> runInTerminal(WorkerAssignment assignment, QString prompt, QString cwd, Project project,
                                      QUuid runID, QString blockID, std::optional<QString> conversation);
    // Keeps the conversation id of the block's terminal worker on the block.
    void noteConversation(const QUuid &runID, const QString &blockID, const SessionController &session);
    // An answer the worker's CLI took (`SessionController::cliAnswered`): a set-up one is kept
    // for the run and given to the others asking the same; a "No" is noted on the block.
    void noteAnswered(const QUuid &runID, const QString &blockID, const QUuid &sessionID,
                      const sessions::CliQuestion &question, int option);
    // The action the user turned down on the board, on the block's last action and its story.
    void noteDeclined(const QUuid &runID, const QString &blockID, const sessions::CliQuestion &question);
    // What the user declined in the block's current attempt: beyond what its task named.
    QStringList declinesThisAttempt(const QUuid &runID, const QString &blockID) const;
    // A block whose worker the user told "No" in this attempt stops where its turn ended and
    // waits for the user, its work left as it is; false, with nothing changed, for any other.
    bool holdForDecline(const QString &blockID, const Project &project, const QUuid &runID);
    // Ends with the worker's turn: true once its CLI worked and is idle at its input box, asking
    // nothing; false when it failed, ended without working, went or stalled.
    revozev::Task<bool> awaitTurnEnd(SessionController *session, QUuid runID, QString blockID);
    // The block waits on its worker's screen, which asks what the program cannot read.
    void noteWaitingOnUser(const QUuid &runID, const QString &blockID, bool waiting);
    // Whether a block's step may go on after a wait: its run still runs and holds it, and the
    // user did not stop it.
    enum class Going { on, stopped, off };
    Going going(const QUuid &runID, const QString &blockID) const;
    void applyWorkerEvent(const WorkerEvent &event, const QUuid &runID, const QString &blockID);
    void enterBlockProcess(const std::shared_ptr<WorkerProcess> &process, const QUuid &runID, const QString &blockID);
    void closeBlockSession(const QUuid &runID, const QString &blockID, const QUuid &sessionID);
    void recordStats(const QString &blockID, const QUuid &runID, bool failed);
    void escalate(const QString &blockID, const QUuid &runID);
    void closeWorkerSession(const QString &blockID, const QUuid &runID);
    // What the CLI of the block's terminal worker said of its failure, in its own words: an
    // ended CLI's last words, else the errors its transcript holds since its last prompt (read
    // off the GUI thread), else its own error rows on screen; never what a tool printed.
    struct CliWords {
        QString last; // what it said last
        QString all;  // all of it, one message a line, for reading a refusal
    };
    revozev::Task<CliWords> terminalFailure(QUuid runID, QString blockID, QString cli);
    // Books what the block's terminal worker spent, as its transcript tells, on the block: the
    // new lines only, read off the GUI thread, one read at a time.
    struct TranscriptCount;
    void countTerminalUsage(const QUuid &runID, const QString &blockID, const QString &cli,
                            const SessionController &session);
    void readTranscriptCount(const QString &path, const std::shared_ptr<TranscriptCount> &count);
    // Closes every terminal session of the run's workers: the run is over.
    void endRunSessions(const QUuid &runID, const Project &project);
    // Closes the sessions in the folders of this run's blocks: `all`, or those of blocks gone.
    void reapSessions(const Project &project, const QUuid &runID, bool all);
    // Publishes the question a worker's CLI asks and answers it as the user chose for the run.
    void answerAsChosen(const QUuid &runID, SessionController &session);
    // Publishes the question a worker's CLI asks now, if it changed; the question.
    std::optional<sessions::CliQuestion> publishQuestion(const SessionController &session);
    // Keeps why an answer did not reach a worker's CLI, on the question it asks now.
    void noteAnswerProblem(const QUuid &runID, const QUuid &sessionID, sessions::CliAnswerProblem problem);

    // --- Block steps (RevozevBlockSteps.cpp): commit, gates, review and the merge into the
    // integration branch.
    // From the end of a worker turn to awaitingMerge or a failure.
    Task verify(QString blockID, Project project, QUuid runID, QString worktree);
    Task merge(QString blockID, Project project, QUuid runID);
    // The review of a block whose gates passed, its one fix, and the hand-over to the merge.
    Task review(QString blockID, Project project, QUuid runID, QString worktree, RevozevBlockState snapshot,
                RevozevCommands commands, QString diff);
    // Adds the fix round to the block's count; published, not saved.
    void bumpFixCount(const QString &blockID, const QUuid &runID);
    void setBlockPhase(const QString &blockID, const QUuid &runID, const RevozevBlockPhase &phase);
    // Whether the block's step goes on after a wait; a block the user stopped is failed as such.
    revozev::Task<bool> stepGoesOn(QString blockID, Project project, QUuid runID);
    // Commits what the worktree holds uncommitted; git's words when add or commit fail.
    revozev::Task<std::optional<QString>> commitWork(QString worktree, QString message);
    // A fix round of the block's own worker, resuming its session; false when it cannot run.
    // A commit of the block's work; false, with the block failed on git's message, when it
    // fails, and false when the block went no further meanwhile.
    revozev::Task<bool> commitOrFail(QString blockID, Project project, QUuid runID, QString worktree, QString message);
    // A fix turn (its phase and count set) and the commit of what it changed; false when the
    // block went no further.
    revozev::Task<bool> fixAndCommit(QString blockID, Project project, QUuid runID, QString worktree,
                                     RevozevBlockState snapshot, qint64 attempt, QString prompt, QString message);
    revozev::Task<TurnResult> fixTurn(RevozevBlockState snapshot, QString prompt, QString worktree, Project project,
                                      QUuid runID);
    // The build, then the test command, each when set, in the worktree, as the block's process:
    // the output tail of the first that fails, or none. None run, and the block says so, while
    // its worker's CLI does not trust the `repository`.
    revozev::Task<std::optional<QString>> runGates(std::optional<QString> build, std::optional<QString> test,
                                                   QString cwd, QString repository, QUuid runID, QString blockID);
    // One "merge --no-ff" of the block's branch; a half-done merge is rolled back.
    revozev::Task<bool> mergeBranch(QString integrationWorktree, QString branch);
    // `declined`: the ended run's "Not now", which the pass keeps to.
    Task lessons(WorkerCLI cli, WorkerAssignment assignment, QString prompt, QString cwd,
                 QMap<QString, QString> env, std::chrono::seconds stall, bool declined);
    // Stopped processes of cancelled runs, until they have ended.
    QHash<QUuid, QList<QFuture<void>>> m_endingProcesses;
    bool m_quitting = false;
    // The lessons passes, which belong to no run in flight.
    QList<std::shared_ptr<WorkerProcess>> m_lessonProcesses;
    std::chrono::milliseconds m_gateTimeLimit = RevozevPipeline::shellTimeLimit;

    QString m_folder;
    std::function<AgentToolStates()> m_tools;
    std::function<QFuture<void>(const QString &cli)> m_versionRead;
    QPointer<AgentConfigService> m_agentConfig;
    QPointer<QuotaService> m_quota;
    QPointer<BrowserBridge> m_browser;
    QPointer<Notifier> m_notifier;
    QPointer<NoticeBoard> m_notices;
    std::function<QMap<QString, QString>()> m_environment;
    std::function<QFuture<TurnServers>(const QString &, const QString &)> m_mcpServers;
    std::function<PriceTable()> m_prices;
    // By transcript path: what each terminal worker's transcript was counted at.
    QHash<QString, std::shared_ptr<TranscriptCount>> m_transcriptCounts;
    std::function<QFuture<bool>(const QString &)> m_claudeTrusts;
    std::function<QFuture<TurnServers>(const QString &)> m_claudeTrustedServers;
    std::function<QFuture<bool>(const QString &, const QString &)> m_cliTrusts;
    std::function<std::optional<QString>(const QString &, const QString &)> m_trustFolder;
    // The runs whose launch asks the user to trust their folder.
    QHash<QUuid, TrustQuestion> m_trustQuestions;
    RevozevWorkspace *m_workspace = nullptr;

    QHash<QUuid, RevozevRunState> m_runs;
    RevozevConfig m_config;
    QMap<QString, RevozevCommands> m_commands;
    QHash<QUuid, QString> m_planFailure;
    QSet<QUuid> m_repoInitNeeded;
    RevozevStats m_stats;
    QHash<QUuid, QString> m_drafts;
    QHash<QUuid, RevozevPlanProgress> m_planProgress;
    QSet<QUuid> m_contractsInFlight;
    // Held runs with their project, so that quota coming back, or the hold switched off, starts
    // them again without waiting for another event of theirs.
    QHash<QUuid, Project> m_quotaHold;
    QTimer m_quotaWake;
    void tickHeldRuns();
    QHash<QUuid, QMap<QString, QUuid>> m_workerSessions;
    // By run, then block: why its terminal worker was not started (its CLI's version cannot
    // keep it to its folder), the block's failure once its turn ends.
    QHash<QUuid, QHash<QString, QString>> m_unstartedWorkers;
    // The user's answers to the set-up questions of the CLIs, per surface, for its current
    // run only; the question each worker shows.
    QHash<QUuid, RevozevRunAnswers> m_runAnswers;
    // How many of each block's declines its current attempt's task named (by run, then block):
    // any beyond were said in this attempt.
    QHash<QUuid, QHash<QString, qsizetype>> m_declinesTold;
    // By run, then block: the set-up question whose "No" its worker's CLI took last and has
    // not gone on from (it has not reached its input box since). A CLI that ended then stopped
    // on that "No"; a Retry asks it again.
    QHash<QUuid, QHash<QString, sessions::CliQuestion>> m_setupNos;
    // The answers of the run now under the surface; an earlier run's are dropped.
    RevozevRunAnswers &answersOf(const QUuid &runID);
    QSet<QUuid> m_interruptedPlannings;
    QHash<QUuid, std::optional<sessions::CliQuestion>> m_workerQuestions;
    // Per worker session, why the user's last answer did not reach its CLI, and the question
    // that tells it.
    QHash<QUuid, std::pair<sessions::CliQuestion, sessions::CliAnswerProblem>> m_answerProblems;
    QHash<QUuid, std::shared_ptr<QPromise<bool>>> m_turnWaiters;
    // Per terminal session, the object whose connections watch its status and silence.
    QHash<QUuid, QObject *> m_statusWatchers;
    TerminalTimings m_terminalTimings;
    QHash<QUuid, QMap<QString, std::shared_ptr<WorkerProcess>>> m_processes;
    QHash<QUuid, QString> m_projectPaths;
    QHash<QUuid, QSet<QString>> m_manualKills;
    QMap<QString, RevozevMemory> m_memories;
    QHash<QUuid, QSet<Operation>> m_busy;
    // Surfaces closed while their planning had not yet made a run.
    QSet<QUuid> m_planningDropped;
    QHash<QUuid, PlannerTrouble> m_plannerTrouble;
    // Requests of plannings cut short by the last quit, for the drafts read after the runs.
    QHash<QUuid, QString> m_interruptedRequests;
    QTimer m_draftSave;
    // Workers print thousands of events a second: what they change is published once a frame.
    // A steady stream publishes as it goes, since a busy loop may hold a timer back.
    void publishWorkerEvents();
    QTimer m_eventPublish;
    QElapsedTimer m_lastEventPublish;
    std::shared_ptr<RevozevRunsWriter> m_runsWriter;
};

} // namespace kavrit
