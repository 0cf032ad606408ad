// Run start and final merge, stop, removal and resumption, block controls and plan revision.

#include "app/services/orchestrator/RevozevService.h"
#include "app/services/orchestrator/RevozevStepText.h"

#include "app/base/L10n.h"
#include "app/platform/AtomicFile.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/notifications/Notifier.h"
#include "app/services/git/GitQueries.h"
#include "app/services/orchestrator/RevozevProject.h"
#include "core/git/Worktree.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/orchestrator/RevozevPrompts.h"
#include "core/tools/CliSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavrit {

namespace {

using revozev::gitText;
using revozev::args;
using revozev::withArgument;

} // namespace

// --- Run start

QFuture<void> RevozevService::start(const QUuid &runID, const Project &project)
{
    // A second call while the first is under way gets a finished future and starts nothing, so two
    // clicks cannot make two integration branches for one run.
    if (isBusy(runID, Operation::start))
        return ready();
    return finishing(startBody(runID, project));
}

// The arguments are taken by value because the coroutine goes on after its caller has returned. It
// checks quota, trust and the repository's own permission files, makes the integration branch and
// worktree, lets the planner write the contracts there, and then hands the run to tick. Other
// operations can act during any wait, so the run is looked up again before its record is changed.
RevozevService::Task RevozevService::startBody(QUuid runID, Project project)
{
    // The mark is a local of the coroutine, so it spans the waits and ends with whichever
    // co_return is taken.
    BusyMark busy(*this, runID, Operation::start);
    auto found = run(runID);
    if (!found || found->phase != RevozevRunPhase::planGate || !found->plan)
        co_return;
    const RevozevPlan plan = *found->plan;

    QList<std::optional<WorkerAssignment>> pins;
    QSet<QString> tiers;
    for (const RevozevBlock &block : plan.blocks)
        tiers.insert(RevozevTiers::toRaw(block.tier));
    // A set of tiers makes each pinned tier count once: with blocks of tiers X, X and Y and only X
    // pinned, the list holds the worker pinned for X and then the reviewer's pin, which may be
    // empty.
    for (const QString &tier : std::as_const(tiers))
        if (m_config.pinned.contains(tier))
            pins.append(m_config.pinned.value(tier));
    pins.append(m_config.reviewerPinned);
    if (const auto spent = pinnedQuotaBlock(pins)) {
        setPlanFailure(runID, withArgument("revozev.error.pinnedQuota", *spent));
        co_return;
    }

    // Nothing of the folder runs before the CLIs that would run it trust it, unless the user
    // chose to go without what would.
    if (!found->trustDeclined) {
        // When nothing of the folder would run, trustNeeds leaves the list of CLIs empty. The loop
        // then asks nobody, and the start goes on as if each CLI had agreed.
        TrustQuestion question = trustNeeds(*found, project);
        QStringList untrusted;
        for (const QString &cli : std::as_const(question.clis)) {
            QFuture<bool> asking = folderTrusted(cli, project.path);
            if (!co_await wait(std::move(asking)))
                untrusted.append(cli);
        }
        found = run(runID);
        if (!found || found->phase != RevozevRunPhase::planGate)
            co_return;
        // The question is narrowed to the CLIs that said no, and this start ends with the run
        // still at the plan gate. answerTrust calls start again, which repeats the checks from the
        // top.
        if (!untrusted.isEmpty()) {
            question.clis = untrusted;
            m_trustQuestions.insert(runID, question);
            Q_EMIT stateChanged();
            co_return;
        }
        // Drops a question left by an earlier attempt once the CLIs trust the folder by
        // themselves. A declined question does not come through here and stays for a later yes.
        m_trustQuestions.remove(runID);
    }

    // What the gate named of the repository's own files that let the plan's CLIs act unasked
    // (read from the commit the worktrees start from) is what the user launched with.
    QStringList unaskedAllowed;
    // With any other autonomy the list stays empty, which matches unaskedBeyondAllowed: it reports
    // nothing outside careful mode either.
    if (m_config.autonomy == WorkerCLI::Autonomy::careful) {
        QFuture<QList<UnaskedCommands>> reading = unaskedCommands(project.path, found->baseBranch);
        const QList<UnaskedCommands> named = co_await wait(std::move(reading));
        found = run(runID);
        if (!found || found->phase != RevozevRunPhase::planGate)
            co_return;
        // A finding counts only when some block is assigned to its CLI, and its key is kept once:
        // three codex blocks and one rules file give a single entry, and a gemini finding in a run
        // without gemini blocks gives none.
        for (const UnaskedCommands &file : named)
            for (const RevozevBlockState &block : found->blocks)
                if (block.assignment && block.assignment->cli == file.cli && !unaskedAllowed.contains(unaskedKey(file)))
                    unaskedAllowed.append(unaskedKey(file));
    }

    const QSet<QString> existing = co_await wait(Git::localBranches(project.path));
    const QString integration =
        Worktree::branchName(QStringLiteral("revozev ") + plan.feature, existing, Worktree::branchPrefix, 40);
    // The path is not stored in the run. resumeBody and reviveBody work it out again from the
    // project path and the branch name with the same call, so a change here has to be made there
    // too, or they would look for the worktree elsewhere.
    const QString path = Worktree::worktreePath(project.path, integration, std::nullopt);
    // A name another launch took meanwhile fails here and keeps that launch's branch.
    const Git::Output added =
        co_await wait(Git::addWorktreeOnNewBranch(project.path, integration, path, found->baseBranch));
    if (added.status != 0) {
        setPlanFailure(runID, gitText(added));
        co_return;
    }
    // Abandoned, discarded or closed meanwhile: a cancelled run is not started after all, and
    // the branch and worktree made for it go.
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || it->phase != RevozevRunPhase::planGate) {
        co_await dropIntegration(project, integration, path);
        co_return;
    }
    if (m_browser)
        m_browser->registerRun(runID, project.id);
    // Branch, permissions and phase are set with no wait between them, so no other operation can
    // meet a running run that still lacks its integration branch.
    it->integrationBranch = integration;
    it->unaskedAllowed = unaskedAllowed;
    it->phase = RevozevRunPhase::running;
    Q_EMIT runsChanged();
    saveRuns();
    // A failure of an earlier attempt is over once the run is under way.
    setPlanFailure(runID, std::nullopt);

    QList<RevozevBlock> withContracts;
    for (const RevozevBlock &block : plan.blocks)
        if (!block.contracts.isEmpty())
            withContracts.append(block);
    const auto assignment = it->plannerAssignment;
    const auto cli = assignment ? WorkerCatalog::cli(assignment->cli) : std::nullopt;
    // The contracts turn needs both blocks that name contracts and a planner whose CLI is in the
    // catalog. Without either of them the blocks can be scheduled at once.
    if (withContracts.isEmpty() || !cli) {
        tick(project, runID);
        co_return;
    }
    // The phase is already running while the planner still writes, so this set is what tells the
    // two states apart. The entry is removed right after the wait, ahead of every exit below, so
    // no path leaves it behind.
    m_contractsInFlight.insert(runID);
    Q_EMIT stateChanged();
    // The planner's session began in the user's checkout: this turn writes the integration
    // worktree alone, through file tools the CLI keeps inside its working folder. A CLI that
    // cannot continue its session so starts afresh, with the plan in the prompt.
    const auto confined = WorkerCLI::Autonomy::confined;
    PlannerThread thread{*assignment, *cli, it->plannerSessionID};
    QString contractsPrompt = RevozevPrompts::contracts(withContracts, plan.feature);
    if (!thread.sessionID || !cli->resumeArguments(*thread.sessionID, assignment->model, confined)) {
        thread.sessionID.reset();
        contractsPrompt += QStringLiteral("\n\nThe plan the blocks agreed on:\n") + RevozevPrompts::planJSON(plan);
    }
    const AskResult asked =
        co_await askPlanner(thread, contractsPrompt, path, project.path, runID, plannerKey, confined);
    m_contractsInFlight.remove(runID);
    Q_EMIT stateChanged();
    // When the application quits, nothing is committed or dropped here: the run was saved as
    // running with its branch, and both stay as they are.
    if (m_quitting)
        co_return;
    if (!m_runs.contains(runID) || m_runs.value(runID).phase != RevozevRunPhase::running) {
        // Abandoned while it was being launched: nothing was built on its branch yet.
        co_await dropIntegration(project, integration, path);
        co_return;
    }
    std::optional<QString> failure;
    // A missing answer does not end the turn. Whatever the planner had written by then is still
    // committed below, and a failing commit replaces this message with its own.
    if (!asked.answer)
        failure = L("revozev.error.contractsFailed");
    if (co_await wait(Git::hasUncommittedChanges(path))) {
        const Git::Output staged = co_await wait(Git::run(args(QStringLiteral("add"), QStringLiteral("-A")), path));
        // Starting from the result of the staging lets a failed add take the same error path as a
        // failed commit, with git's output for the step that really failed.
        Git::Output committed = staged;
        if (staged.status == 0) {
            const QStringList commit = args(QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("Revozev contracts"));
            committed = co_await wait(Git::run(commit, path));
        }
        if (committed.status != 0)
            failure = withArgument("revozev.error.contractsCommit", gitText(committed));
    }
    // The iterator from before the planner's turn may no longer be valid, since runs can be added
    // or removed during the waits, so it is fetched again and not reused.
    it = m_runs.find(runID);
    if (it == m_runs.end() || it->phase != RevozevRunPhase::running)
        co_return;
    // An ask that reports no session keeps the ID the run already had. One that began afresh
    // replaces it, so the next planner turn continues the newer conversation.
    if (asked.thread.sessionID)
        it->plannerSessionID = asked.thread.sessionID;
    // The run goes on without contracts rather than stopping: the workers can still write them.
    if (failure)
        setPlanFailure(runID, failure);
    tick(project, runID);
}

std::optional<RevozevService::TrustQuestion> RevozevService::trustQuestion(const QUuid &runID) const
{
    const auto it = m_trustQuestions.constFind(runID);
    if (it == m_trustQuestions.constEnd())
        return std::nullopt;
    // "Not now" asks again only while the run runs.
    const auto found = m_runs.constFind(runID);
    // Only the answer is withheld here, as the entry stays in the map. A question not yet declined
    // is returned whatever the phase.
    if (it->declined && (found == m_runs.constEnd() || found->phase != RevozevRunPhase::running))
        return std::nullopt;
    return *it;
}

// Handles two moments. At the plan gate, yes records the trust and starts the run, and no starts
// it without the folder's own content. While the run runs, a question declined earlier can still
// get a yes, which lifts the restriction without starting anything.
QFuture<void> RevozevService::answerTrust(const QUuid &runID, const Project &project, bool trusted)
{
    const auto it = m_trustQuestions.find(runID);
    auto found = m_runs.find(runID);
    if (it == m_trustQuestions.end() || found == m_runs.end())
        return ready();
    const bool later = it->declined;
    // The phase has to fit the moment of the question, so an answer that arrives after the run
    // moved on is ignored. A second no during the run changes nothing: with declined set, phase
    // running and trusted false, the call returns here.
    if (found->phase != (later ? RevozevRunPhase::running : RevozevRunPhase::planGate) || (later && !trusted))
        return ready();
    if (trusted) {
        // Stops at the first CLI that fails and keeps the question with the reason, so the user
        // can answer again. CLIs recorded before it stay recorded, and the next yes goes through
        // the whole list once more. With no function set to record trust, every yes ends here.
        for (const QString &cli : std::as_const(it->clis)) {
            const std::optional<QString> failure =
                m_trustFolder ? m_trustFolder(cli, project.path) : std::optional(L("revozev.trust.notRecorded"));
            if (failure) {
                it->failure = failure;
                Q_EMIT stateChanged();
                return ready();
            }
        }
    } else {
        // The question stays with the run, for a yes while it runs.
        found->trustDeclined = true;
        // The two marks serve different readers: trustDeclined on the run makes startBody skip the
        // asking, without which the start below would raise the same question again, and declined
        // on the question sends a later yes down the other path.
        it->declined = true;
        it->failure.reset();
        Q_EMIT runsChanged();
        saveRuns();
        Q_EMIT stateChanged();
        return start(runID, project);
    }
    // The iterator is invalid after this, which is why the question's declined mark was copied
    // into a local at the top.
    m_trustQuestions.erase(it);
    if (later) {
        // The blocks still to check run their build and tests; the workers that start from now
        // on work as the settings say.
        found->trustDeclined = false;
        Q_EMIT runsChanged();
        saveRuns();
        Q_EMIT stateChanged();
        return ready();
    }
    Q_EMIT stateChanged();
    // The start asks the CLIs again and does not rely on the yes just given, so a CLI that still
    // reports no trust brings the question back.
    return start(runID, project);
}

// Collects what would run from the folder: the build and test commands, with the node install
// worked in, and whether the workers run commands themselves. With neither, the question goes back
// without CLIs, which startBody takes as nothing to ask.
RevozevService::TrustQuestion RevozevService::trustNeeds(const RevozevRunState &run, const Project &project) const
{
    TrustQuestion question;
    const ClaudeTrust::Place place = ClaudeTrust::place(project.path);
    question.folder = place.top.isEmpty() ? place.folder : place.top;
    const RevozevCommands gates = commands(project);
    for (const auto &command : {gates.build, gates.test})
        if (command && !command->trimmed().isEmpty())
            question.commands.append(withNodeInstall(*command, project.path));
    // Terminal workers too: their full-permission flags are for a trusted folder only. A careful
    // headless codex runs commands in its sandbox, asking nothing: nobody else asks for it.
    question.workerCommands = m_config.autonomy == WorkerCLI::Autonomy::autonomous;
    // With terminal workers the autonomy setting alone decides. Headless ones are checked block by
    // block, so a single block whose CLI runs commands at this autonomy is enough to ask.
    if (!m_config.workersInTerminals)
        for (const RevozevBlockState &block : run.blocks)
            if (block.assignment && WorkerAutonomy::runsCommands(m_config.autonomy, block.assignment->cli))
                question.workerCommands = true;
    if (question.commands.isEmpty() && !question.workerCommands)
        return question;
    // Each CLI is named once in block order: blocks on codex, gemini and codex give codex, gemini.
    // Blocks without an assignment are passed over.
    for (const RevozevBlockState &block : run.blocks)
        if (block.assignment && !question.clis.contains(block.assignment->cli))
            question.clis.append(block.assignment->cli);
    return question;
}

QFuture<bool> RevozevService::folderTrusted(const QString &cli, const QString &folder) const
{
    // Without a function to ask the CLI, the answer is no, so the user is asked and nothing is
    // taken as agreed.
    return m_cliTrusts ? m_cliTrusts(cli, folder) : QtFuture::makeReadyFuture(false);
}

// True means that the CLI has to work without the folder's own content. The run's record is looked
// at before the wait, so a declined run does not ask the CLI at all.
revozev::Task<bool> RevozevService::runsWithoutFolder(QUuid runID, QString cli, QString repository)
{
    // The run's own answer comes first: after "Not now" no answer on a CLI's own card counts.
    if (const auto found = run(runID); found && found->trustDeclined)
        co_return true;
    QFuture<bool> asking = folderTrusted(cli, repository);
    co_return !co_await wait(std::move(asking));
}

bool RevozevService::trustDeclined(const QUuid &runID) const
{
    const auto found = m_runs.constFind(runID);
    return found != m_runs.constEnd() && found->trustDeclined;
}

// Works out the limits for one turn of a CLI: folders to treat as untrusted, gemini's shell
// policies and codex's sandbox. When gemini's policy file cannot be written, it returns no guard
// and a failure text in its place, so callers have to test the guard before using it.
revozev::Task<RevozevService::TurnGuard> RevozevService::turnGuard(bool declined, WorkerCLI cli,
                                                                   WorkerCLI::Autonomy autonomy, bool commandless,
                                                                   QString cwd, QString repository,
                                                                   std::optional<QString> tempFolder)
{
    // The run's no outranks the CLI's own record: with declined set, the folder counts as
    // untrusted and the CLI is not asked.
    bool without = declined;
    if (!without) {
        QFuture<bool> asking = folderTrusted(cli.id, repository);
        without = !co_await wait(std::move(asking));
    }
    TurnGuard guarded{WorkerCLI::Guard{}, {}};
    if (without) {
        guarded.guard->untrusted = untrustedFolders(cwd, repository);
        guarded.guard->declined = declined;
    }
    const bool reads = autonomy == WorkerCLI::Autonomy::readOnly || autonomy == WorkerCLI::Autonomy::confined;
    // Any one of three reasons takes the shell away: an untrusted folder, a turn meant to run no
    // commands, or an autonomy that only reads or is confined.
    const bool denied = without || commandless || reads;
    if (cli.id == QLatin1String("gemini") && (denied || autonomy == WorkerCLI::Autonomy::careful)) {
        // The negation picks the policy. Careful in a trusted folder gives denied false, so gemini
        // asks before a shell command; the same turn with commandless set gives denied true, so
        // the shell is refused. An autonomous turn with nothing denied does not get here and has
        // no policy of Kavrit's.
        const auto policies = geminiShellPolicies(guarded.failure, !denied);
        if (!policies)
            co_return TurnGuard{std::nullopt, guarded.failure};
        guarded.guard->geminiPolicies = *policies;
    }
    // Set on each codex turn, whether or not the folder is trusted.
    if (cli.id == QLatin1String("codex"))
        guarded.guard->codexSandbox = codexSandbox(tempFolder);
    co_return guarded;
}

QStringList RevozevService::untrustedFolders(const QString &cwd, const QString &repository)
{
    QStringList folders;
    for (const QString &folder : {cwd, repository}) {
        // Both the path as given and its resolved form are listed, since a CLI may compare either
        // one. If cwd is /a, a link to /b, and the repository is /b, the result is /a, /b.
        // canonicalFilePath is empty for a path that does not exist, hence the test below.
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        for (const QString &form : {folder, resolved})
            if (!form.isEmpty() && !folders.contains(form))
                folders << form;
    }
    return folders;
}

std::optional<GeminiPolicies> RevozevService::geminiShellPolicies(QString &failure, bool ask)
{
    // The asking and the denying policy have a file each, so a turn of one kind does not overwrite
    // the file that a turn of the other kind was started with.
    const QString path = filePath(ask ? QStringLiteral("revozev-gemini-ask.toml") : QStringLiteral("revozev-gemini-policy.toml"));
    const QByteArray policy = ask ? WorkerAutonomy::geminiShellAsked() : WorkerAutonomy::geminiShellDenied();
    QFile existing(path);
    // The file is written when it is missing, unreadable or different, so a policy edited by hand
    // is put back before the next turn, and an unchanged one is not touched.
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != policy) {
        const platform::WriteOutcome written = platform::writeFileAtomically(path, policy);
        if (!written.ok()) {
            failure = L10n::format(L("revozev.error.geminiPolicy"), {path, written.reason});
            return std::nullopt;
        }
    }
    // The user's own policies still apply after Kavrit's: the arguments replace the policy
    // paths of every settings file, so the user's and the system's are named again (never the
    // folder's), and the user's own folder with them.
    const QMap<QString, QString> env = workerEnvironment();
    // Taken from the workers' environment, as that is where the CLI looks. With neither variable
    // set, home is empty and the lookups below that are built on it are skipped; otherwise they
    // would point at the root folder.
    const QString home = env.value(QStringLiteral("GEMINI_CLI_HOME"), env.value(QStringLiteral("HOME")));
    const QString system =
        env.value(QStringLiteral("GEMINI_CLI_SYSTEM_SETTINGS_PATH"), QStringLiteral("/etc/gemini-cli/settings.json"));
    // Unless named by its own variable, the defaults file is looked for beside the system
    // settings: with those at /opt/x/settings.json it is /opt/x/system-defaults.json.
    const QString defaults = env.value(QStringLiteral("GEMINI_CLI_SYSTEM_DEFAULTS_PATH"),
                                       QFileInfo(system).path() + QStringLiteral("/system-defaults.json"));
    const auto read = [](const QString &file) -> std::optional<QByteArray> {
        QFile settings(file);
        if (!settings.open(QIODevice::ReadOnly))
            return std::nullopt;
        return settings.readAll();
    };
    const GeminiSettings::PolicyPaths named = GeminiSettings::policyPaths(
        {read(defaults), home.isEmpty() ? std::nullopt : read(home + QStringLiteral("/.gemini/settings.json")), read(system)},
        home, [&env](const QString &name) { return env.value(name); });
    GeminiPolicies policies{path, named.admin, {}};
    if (const QString own = home + QStringLiteral("/.gemini/policies"); !home.isEmpty() && QFileInfo(own).isDir())
        policies.user << own;
    // The user's own folder may be named in the settings as well, so the check keeps each path to
    // one entry.
    for (const QString &given : named.policies)
        if (!policies.user.contains(given))
            policies.user << given;
    return policies;
}

CodexSandbox RevozevService::codexSandbox(const std::optional<QString> &tempFolder) const
{
    CodexSandbox pinned;
    pinned.tempFolder = tempFolder;
    const QMap<QString, QString> env = workerEnvironment();
    // CODEX_HOME replaces the whole folder, while HOME gets "/.codex" added: HOME=/home/u gives
    // /home/u/.codex/config.toml.
    const QString home = env.value(QStringLiteral("CODEX_HOME"), env.value(QStringLiteral("HOME")) + QStringLiteral("/.codex"));
    QFile config(home + QStringLiteral("/config.toml"));
    if (config.open(QIODevice::ReadOnly)) {
        const CodexSettings::Sandbox own = CodexSettings::sandbox(QString::fromUtf8(config.readAll()));
        // Only a value the user's configuration really sets replaces the default. A missing file,
        // or one that names just one of the two, leaves the rest as CodexSandbox starts out.
        pinned.networkAccess = own.networkAccess.value_or(pinned.networkAccess);
        pinned.approvalsReviewer = own.approvalsReviewer.value_or(pinned.approvalsReviewer);
    }
    return pinned;
}

// Gives each worktree a temporary folder of its own below the run's: a cwd ending in "w1" gives
// revozev-tmp/<run id>/w1. There is no result if a level cannot be made or restricted, so a folder
// is never handed out with wider permissions.
std::optional<QString> RevozevService::workerTempFolder(const QUuid &runID, const QString &cwd) const
{
    const QString base = filePath(QStringLiteral("revozev-tmp"));
    const QString ofRun = base + u'/' + runID.toString(QUuid::WithoutBraces);
    const QString folder = ofRun + u'/' + QFileInfo(cwd).fileName();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    // mkpath leaves the permissions to the system's defaults, so each level is set to its owner
    // alone, from the outermost inwards. This also covers levels that existed before.
    for (const QString &each : {base, ofRun, folder})
        if (!QFile::setPermissions(each, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return std::nullopt;
    return folder;
}

// Finds what the folder's files now let a CLI do beyond what the user launched with. Keys are
// compared, not names, so a rules file that gained a command since the launch is reported although
// its name was accepted.
revozev::Task<QList<UnaskedCommands>> RevozevService::unaskedBeyondAllowed(QUuid runID, Project project, QString cli,
                                                                             QString folder)
{
    QList<UnaskedCommands> beyond;
    if (m_config.autonomy != WorkerCLI::Autonomy::careful
        || (cli != QLatin1String("codex") && cli != QLatin1String("gemini")))
        co_return beyond;
    // codex reads nothing of a folder it takes as untrusted, its rules among it.
    if (cli == QLatin1String("codex") && co_await runsWithoutFolder(runID, cli, project.path))
        co_return beyond;
    // No revision is given, so the files are read as they are on disk now, changes not yet
    // committed included. startBody read them from the base branch.
    QFuture<QList<UnaskedCommands>> reading = unaskedCommands(folder);
    const QList<UnaskedCommands> files = co_await wait(std::move(reading));
    const auto found = run(runID);
    if (!found)
        co_return beyond;
    for (const UnaskedCommands &file : files)
        if (file.cli == cli && !found->unaskedAllowed.contains(unaskedKey(file)))
            beyond.append(file);
    co_return beyond;
}

RevozevService::Task RevozevService::dropIntegration(Project project, QString branch, QString path)
{
    // The worktree goes first, because git refuses to delete a branch that is checked out in one.
    // Neither result is looked at: what is already gone needs no removal.
    co_await wait(Git::run(args(QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), path),
                           project.path));
    co_await wait(Git::run(args(QStringLiteral("branch"), QStringLiteral("-D"), branch), project.path));
}

// --- Final merge

QFuture<void> RevozevService::mergeFinal(const QUuid &runID, const Project &project)
{
    if (isBusy(runID, Operation::merge))
        return ready();
    return finishing(mergeFinalBody(runID, project));
}

// Merges the integration branch into the base branch in the user's own checkout. A merge that
// succeeds ends the workers, cleans up and closes the run; one that fails is rolled back, and the
// run returns to the final gate with the reason.
RevozevService::Task RevozevService::mergeFinalBody(QUuid runID, Project project)
{
    BusyMark busy(*this, runID, Operation::merge);
    auto found = run(runID);
    if (!found || found->phase != RevozevRunPhase::finalGate)
        co_return;
    // Uncommitted work in the checkout would get mixed up with the merge and its rollback, so the
    // run stays at the gate until the user has dealt with it.
    if (co_await wait(Git::hasUncommittedChanges(project.path))) {
        if (m_runs.contains(runID))
            setPlanFailure(runID, L("revozev.error.dirty"));
        co_return;
    }
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || it->phase != RevozevRunPhase::finalGate)
        co_return;
    it->phase = RevozevRunPhase::merging;
    Q_EMIT runsChanged();
    const QString base = it->baseBranch;
    const QString integration = it->integrationBranch;
    // Used by each failure after the phase changed to merging, so that none leaves the run stuck
    // there. Capturing by reference holds across the waits because the lambda lives in the same
    // coroutine frame as what it refers to.
    const auto backToGate = [&](const std::optional<QString> &failure) {
        // An abandon meanwhile keeps the run cancelled.
        if (auto again = m_runs.find(runID); again != m_runs.end() && again->phase == RevozevRunPhase::merging) {
            again->phase = RevozevRunPhase::finalGate;
            Q_EMIT runsChanged();
            setPlanFailure(runID, failure);
        }
    };

    const auto current = co_await wait(Git::currentBranch(project.path));
    // No answer about the current branch counts as a different one, so the merge is not tried
    // before a checkout of the base branch has succeeded.
    if (!current || *current != base) {
        const Git::Output checkout = co_await wait(Git::run(args(QStringLiteral("checkout"), base), project.path));
        if (checkout.status != 0) {
            backToGate(gitText(checkout));
            co_return;
        }
    }
    // With --no-ff git makes a merge commit even where the base has not moved and could simply be
    // advanced, so the run shows as one merge in the history.
    const Git::Output merged =
        co_await wait(Git::run(args(QStringLiteral("merge"), QStringLiteral("--no-ff"), integration), project.path));
    if (merged.status == 0) {
        // No worker outlives its run: a failed block's terminal among them ("Merge anyway").
        stopProcesses(runID);
        // Processes and sessions end before the clean-up, so no worker is still busy in a worktree
        // when it is taken away.
        endRunSessions(runID, project);
        m_runAnswers.remove(runID);
        co_await cleanUpBody(project, runID);
        // The run may have been removed during the clean-up, hence the new lookup. Only now is it
        // marked done, so until then it still shows as merging.
        if (auto again = m_runs.find(runID); again != m_runs.end()) {
            again->phase = RevozevRunPhase::done;
            again->close(QDateTime::currentDateTimeUtc());
            Q_EMIT runsChanged();
            setPlanFailure(runID, std::nullopt);
        }
        if (m_browser)
            m_browser->unregisterRun(runID);
        distillLessons(project, runID);
        if (m_notifier)
            m_notifier->notifyRevozev(QStringLiteral("Revozev"), L("revozev.notify.merged"), project.id, runID);
        saveRuns();
        co_return;
    }

    // Roll the half-done merge back, then make sure the checkout really is clean: the user's
    // own work tree must not be left mid-merge.
    std::optional<QString> rollbackError;
    // MERGE_HEAD exists only while a merge is in progress. A merge that git refused outright
    // leaves none, and an abort would then fail although there is nothing to undo.
    const Git::Output probe = co_await wait(Git::run(
        args(QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("MERGE_HEAD")),
        project.path));
    if (probe.status == 0) {
        const Git::Output aborted =
            co_await wait(Git::run(args(QStringLiteral("merge"), QStringLiteral("--abort")), project.path));
        if (aborted.status != 0) {
            // The second way back, tried only when the abort fails. The abort's own error is
            // dropped if this one works, since what counts is the state of the checkout.
            const Git::Output reset =
                co_await wait(Git::run(args(QStringLiteral("reset"), QStringLiteral("--merge")), project.path));
            if (reset.status != 0)
                rollbackError = gitText(reset);
        }
    }
    const Git::Output stillMerging = co_await wait(Git::run(
        args(QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("MERGE_HEAD")),
        project.path));
    const Git::Output staged = co_await wait(
        Git::run(args(QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")), project.path));
    // The rollback counts as done when MERGE_HEAD is gone and nothing is staged: rev-parse fails
    // and diff --cached --quiet returns 0. Any other pair becomes a rollback error, even if the
    // abort itself reported success.
    if (!rollbackError && (stillMerging.status == 0 || staged.status != 0))
        rollbackError = gitText(staged.status != 0 ? staged : stillMerging);
    backToGate(rollbackError ? withArgument("revozev.error.rollbackFailed", *rollbackError)
                             : L("revozev.error.finalConflict"));
    saveRuns();
}

// --- Abandon, removal, dismissal, pause

QFuture<void> RevozevService::abandon(const QUuid &runID, const Project &project)
{
    if (isBusy(runID, Operation::abandon))
        return ready();
    return finishing(abandonBody(runID, project));
}

// The workers are cancelled and their sessions ended before the clean-up. The phase and end time
// are written after it, on a run looked up anew, as it may have been removed in the meantime.
RevozevService::Task RevozevService::abandonBody(QUuid runID, Project project)
{
    BusyMark busy(*this, runID, Operation::abandon);
    cancel(runID);
    endRunSessions(runID, project);
    co_await cleanUpBody(project, runID);
    if (auto it = m_runs.find(runID); it != m_runs.end()) {
        it->phase = RevozevRunPhase::cancelled;
        it->close(QDateTime::currentDateTimeUtc());
        Q_EMIT runsChanged();
    }
    distillLessons(project, runID);
    saveRuns();
}

QFuture<void> RevozevService::remove(const Project &project, const QUuid &runID)
{
    return finishing(removeBody(project, runID));
}

// Covers four cases: a first planning is cancelled, an open run is ended like an abandoned one, a
// finished run only loses its sessions, and an ID without a run has its leftover failure, question
// and progress cleared.
RevozevService::Task RevozevService::removeBody(Project project, QUuid runID)
{
    const auto found = run(runID);
    // A first planning only stops; a revision goes on below with the plan it revises.
    if (found && found->phase == RevozevRunPhase::planning && !found->plan) {
        cancelPlanning(runID);
        co_return;
    }
    if (found) {
        // A finished run is only dropped: it went through its lessons pass when it ended.
        const bool open = RevozevRunPhases::isOpen(found->phase) || found->phase == RevozevRunPhase::interrupted
            || found->phase == RevozevRunPhase::planGate || found->phase == RevozevRunPhase::finalGate;
        if (open) {
            BusyMark busy(*this, runID, Operation::abandon);
            cancel(runID);
            endRunSessions(runID, project);
            co_await cleanUpBody(project, runID);
            // Gets nothing but the ID, so it is called while the run's record is still in m_runs,
            // ahead of the removals below.
            distillLessons(project, runID);
        } else {
            // The tab's panes went with it; the finished run's workers go too.
            endRunSessions(runID, project);
        }
        // These entries are keyed by run and go together. dismiss clears the same ones, so a new
        // map of this kind needs a line in both places.
        m_runAnswers.remove(runID);
        m_runs.remove(runID);
        m_planFailure.remove(runID);
        m_trustQuestions.remove(runID);
        m_planProgress.remove(runID);
        m_manualKills.remove(runID);
        Q_EMIT runsChanged();
        Q_EMIT stateChanged();
        saveRuns();
        co_return;
    }
    // Planning still checking the folder would otherwise make a run for a surface that is gone.
    if (isBusy(runID, Operation::plan))
        m_planningDropped.insert(runID);
    m_planFailure.remove(runID);
    m_trustQuestions.remove(runID);
    m_planProgress.remove(runID);
    Q_EMIT stateChanged();
}

// Ends in one of two ways. A run that already has a plan was being revised and returns to the gate
// with it; a run without one disappears, and its request is handed back as a draft so the text is
// not lost.
void RevozevService::cancelPlanning(const QUuid &runID)
{
    const auto found = run(runID);
    if (!found || found->phase != RevozevRunPhase::planning)
        return;
    stopProcesses(runID);
    // Planning made no worktree that would wait for its planner to end.
    m_endingProcesses.remove(runID);
    if (found->plan) {
        // A revision cancelled: the plan it started from waits at the gate again.
        m_runs[runID].phase = RevozevRunPhase::planGate;
        m_planProgress.remove(runID);
        Q_EMIT runsChanged();
        Q_EMIT stateChanged();
        saveRuns();
        return;
    }
    m_runs.remove(runID);
    m_planProgress.remove(runID);
    Q_EMIT runsChanged();
    setDraft(found->request, runID);
    saveRuns();
}

// Drops the record without any git work, so it takes only ended runs and those at the plan gate,
// which have no integration branch yet. In every other phase the call does nothing.
void RevozevService::dismiss(const QUuid &runID)
{
    const auto found = run(runID);
    if (!found)
        return;
    switch (found->phase) {
    case RevozevRunPhase::done:
    case RevozevRunPhase::failed:
    case RevozevRunPhase::cancelled:
    case RevozevRunPhase::planGate:
        break;
    default:
        return;
    }
    // The loop walks a separate list of keys, so closing a session may change the map underneath
    // it.
    for (const QString &blockID : m_workerSessions.value(runID).keys())
        closeWorkerSession(blockID, runID);
    m_workerSessions.remove(runID);
    m_runAnswers.remove(runID);
    m_runs.remove(runID);
    m_planFailure.remove(runID);
    m_trustQuestions.remove(runID);
    m_planProgress.remove(runID);
    m_manualKills.remove(runID);
    Q_EMIT runsChanged();
    Q_EMIT stateChanged();
    saveRuns();
}

void RevozevService::togglePause(const QUuid &runID, const Project &project)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || (it->phase != RevozevRunPhase::running && it->phase != RevozevRunPhase::merging))
        return;
    // Flips the wish only and stops no process. The tick follows in both directions, since lifting
    // the pause has to get the scheduler going again.
    it->pauseAfterFlight = !it->pauseAfterFlight;
    Q_EMIT runsChanged();
    saveRuns();
    tick(project, runID);
}

// --- Resumption

QFuture<void> RevozevService::resume(const QUuid &runID, const Project &project)
{
    if (isBusy(runID, Operation::resume))
        return ready();
    return finishing(resumeBody(runID, project));
}

// Takes up an interrupted run again. A merge left half done in the integration worktree is undone
// first, because git would refuse the next block's merge on top of it.
RevozevService::Task RevozevService::resumeBody(QUuid runID, Project project)
{
    BusyMark busy(*this, runID, Operation::resume);
    const auto found = run(runID);
    if (!found || found->phase != RevozevRunPhase::interrupted)
        co_return;
    m_projectPaths.insert(runID, project.path);
    const QString path = Worktree::worktreePath(project.path, found->integrationBranch, std::nullopt);
    // Asked in the integration worktree, not in the user's checkout: block merges happen there,
    // and a merge the user has open is left alone.
    const Git::Output probe = co_await wait(Git::run(
        args(QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("MERGE_HEAD")),
        path));
    if (probe.status == 0) {
        const Git::Output aborted = co_await wait(Git::run(args(QStringLiteral("merge"), QStringLiteral("--abort")), path));
        if (aborted.status != 0)
            co_await wait(Git::run(args(QStringLiteral("reset"), QStringLiteral("--merge")), path));
    }
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || it->phase != RevozevRunPhase::interrupted)
        co_return;
    // The record changes only after the worktree is cleared and the phase checked again, so a run
    // abandoned during the waits is not brought back.
    it->prepareResume(QDateTime::currentDateTimeUtc());
    Q_EMIT runsChanged();
    saveRuns();
    if (m_browser)
        m_browser->registerRun(runID, project.id);
    tick(project, runID);
}

bool RevozevService::canRevive(const QUuid &runID) const
{
    // Both the plan and the branch are needed, as the work is continued from them. A run cancelled
    // at the plan gate has a plan but no integration branch, so it cannot be revived.
    const auto found = run(runID);
    return found && (found->phase == RevozevRunPhase::cancelled || found->phase == RevozevRunPhase::failed)
        && found->plan && !found->integrationBranch.isEmpty();
}

QFuture<void> RevozevService::revive(const QUuid &runID, const Project &project)
{
    if (isBusy(runID, Operation::revive))
        return ready();
    return finishing(reviveBody(runID, project));
}

// Brings a cancelled or failed run into the interrupted phase and lets resumeBody do the rest. The
// inner block ends the revive mark before the resumption sets its own.
RevozevService::Task RevozevService::reviveBody(QUuid runID, Project project)
{
    {
        BusyMark busy(*this, runID, Operation::revive);
        if (!canRevive(runID))
            co_return;
        const RevozevRunState found = *run(runID);
        const QString path = Worktree::worktreePath(project.path, found.integrationBranch, std::nullopt);
        // The worktree may be gone while its branch remains. Adding it without -b checks out that
        // existing branch with its merged blocks; if the branch is gone too, git fails and the run
        // keeps its phase.
        if (!QFileInfo::exists(path)) {
            const Git::Output added = co_await wait(Git::run(
                args(QStringLiteral("worktree"), QStringLiteral("add"), path, found.integrationBranch), project.path));
            if (added.status != 0) {
                if (m_runs.contains(runID))
                    setPlanFailure(runID, gitText(added));
                co_return;
            }
        }
        if (!canRevive(runID))
            co_return;
        auto it = m_runs.find(runID);
        it->reviveFailures();
        // resumeBody accepts no other phase, so without this line it would return at once.
        it->phase = RevozevRunPhase::interrupted;
        m_projectPaths.insert(runID, project.path);
        Q_EMIT runsChanged();
    }
    co_await resumeBody(runID, project);
}

// --- Block controls

void RevozevService::stop(const QString &blockID, const QUuid &runID)
{
    // Marked before the process is told to stop, so the mark is already there when its end is
    // handled and the end can be told from a failure.
    m_manualKills[runID].insert(blockID);
    // A block may have a process, a session or both. A missing process is passed over and the
    // session is ended in any case.
    if (const auto process = m_processes.value(runID).value(blockID))
        process->stop();
    endWorkerSession(blockID, runID);
}

QFuture<void> RevozevService::retry(const QString &blockID, const QUuid &runID, const Project &project)
{
    auto it = m_runs.find(runID);
    // A block put back after the final merge began would wait for good: nothing runs it.
    if (it == m_runs.end() || !it->plan || !RevozevRunPhases::retriesBlocks(it->phase))
        return ready();
    endWorkerSession(blockID, runID);
    RevozevBlockState *block = it->block(blockID);
    if (!block)
        return ready();
    // Retried blocks stay pending, out of the scheduler's reach, until their old worktree and
    // branch are gone: a launch in between would reuse them.
    block->phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::pending);
    // What belonged to the old attempt is cleared: session, fixes, touched files, review marks and
    // the parts left out. The assignment and the list of declined things stay, so a reassigned
    // block keeps its new worker.
    block->sessionID.reset();
    block->fixCount = 0;
    block->touchedFiles.clear();
    // The failed attempt still counts in the block's time.
    block->closeAttempt();
    block->reviewDelivered.reset();
    block->reviewRejected.reset();
    block->commandsLeftOut = false;
    block->gatesLeftOut = false;
    block->lastAction.clear();
    block->retried = true;
    // The fresh start is told what was declined so far, and does its task without it.
    block->declinesRetried = block->declined.size();
    block->hold = RevozevBlockState::Hold::none;
    // Retried with the CLI it waited on, what the repository's files let that CLI do unasked is
    // the user's word; given another agent, it is asked of that one afresh.
    for (const QString &key : std::as_const(block->unaskedAsked))
        if (block->assignment && key.startsWith(block->assignment->cli + u' ') && !it->unaskedAllowed.contains(key)) {
            // A key starts with its CLI and a space, as unaskedKey builds it. The space keeps a
            // CLI's name from matching another that merely begins with it.
            it->unaskedAllowed.append(key);
            block->record(QStringLiteral("[careful] the user lets it run: ") + key);
        }
    block->unaskedAsked.clear();
    block->record(QStringLiteral("[retry] fresh start: branch and session reset"));
    // The set-up question its CLI stopped on is the user's to answer again, for this block's
    // new worker and the run's next ones.
    if (auto nos = m_setupNos.find(runID); nos != m_setupNos.end() && nos->contains(blockID))
        answersOf(runID).forget(nos->take(blockID));
    // Blocks skipped because of this one get another chance: if B and C were skipped after A
    // failed, retrying A makes both pending again. Descendants in another phase, a failed one
    // included, are left alone.
    for (const QString &id : it->plan->descendants(blockID))
        if (RevozevBlockState *descendant = it->block(id);
            descendant && descendant->phase.kind == RevozevBlockPhase::Kind::skipped)
            descendant->phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::pending);
    // At the final gate no block is scheduled any more, so the run has to go back to running for
    // the retried one, and it no longer has an end time.
    if (it->phase == RevozevRunPhase::finalGate)
        it->phase = RevozevRunPhase::running;
    it->endedAt.reset();
    // The name depends only on the integration branch and the block, so the new attempt uses the
    // same branch and path as the old one. That is why the old ones have to be deleted first.
    const QString branch = blockBranch(it->integrationBranch, blockID);
    Q_EMIT runsChanged();
    saveRuns();
    return finishing(
        discardBlock(Worktree::worktreePath(project.path, branch, std::nullopt), branch, blockID, project, runID));
}

RevozevService::Task RevozevService::discardBlock(QString path, QString branch, QString blockID, Project project,
                                                  QUuid runID)
{
    // Worktree before branch, for the same reason as in dropIntegration. The results are ignored,
    // so a block that never got a worktree is retried like the others.
    co_await wait(Git::run(args(QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), path),
                           project.path));
    co_await wait(Git::run(args(QStringLiteral("branch"), QStringLiteral("-D"), branch), project.path));
    auto it = m_runs.find(runID);
    if (it == m_runs.end())
        co_return;
    RevozevBlockState *block = it->block(blockID);
    // Only a block still pending is released to the scheduler. If it was dropped or changed during
    // the waits, its newer phase stands.
    if (block && block->phase.kind == RevozevBlockPhase::Kind::pending) {
        block->phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::ready);
        Q_EMIT runsChanged();
    }
    tick(project, runID);
}

QFuture<void> RevozevService::retryFailed(const QUuid &runID, const Project &project)
{
    const auto found = run(runID);
    if (!found)
        return ready();
    QList<QFuture<void>> retries;
    // A block waiting for the user's word on the repository's files gets it only on its own.
    for (const RevozevBlockState &block : found->blocks)
        if (block.phase.kind == RevozevBlockPhase::Kind::failed && !block.isDropped() && block.unaskedAsked.isEmpty())
            retries.append(retry(block.id(), runID, project));
    if (retries.isEmpty())
        return ready();
    // The future ends when the last retry has ended. The empty continuation only turns the list of
    // futures into the plain void result.
    return QtFuture::whenAll(retries.begin(), retries.end()).then([](const QList<QFuture<void>> &) {});
}

QFuture<void> RevozevService::mergeHeld(const QString &blockID, const QUuid &runID, const Project &project)
{
    auto it = m_runs.find(runID);
    // takeHeld changes the run, so it stands last in the condition: the checks before it cut it
    // off when the run is gone or in the wrong phase.
    if (it == m_runs.end() || (it->phase != RevozevRunPhase::running && it->phase != RevozevRunPhase::finalGate)
        || !it->takeHeld(blockID, QDateTime::currentDateTimeUtc()))
        return ready();
    RevozevBlockState *block = it->block(blockID);
    // The user took what was declined: a later failure of this attempt is the block's own.
    m_declinesTold[runID].insert(blockID, block->declined.size());
    block->record(QStringLiteral("[declined] the user merges what it did"));
    const QString folder =
        Worktree::worktreePath(project.path, blockBranch(it->integrationBranch, blockID), std::nullopt);
    Q_EMIT runsChanged();
    saveRuns();
    // The held work goes straight to verify in the block's existing worktree, without a fresh
    // start of the block, so it still has to pass what verify demands before it counts.
    return finishing(verify(blockID, project, runID, folder));
}

void RevozevService::dropHeld(const QString &blockID, const QUuid &runID, const Project &project)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || (it->phase != RevozevRunPhase::running && it->phase != RevozevRunPhase::finalGate)
        || !it->drop(blockID, L("revozev.error.dropped")))
        return;
    it->block(blockID)->record(QStringLiteral("[declined] dropped by the user: its work is not merged"));
    Q_EMIT runsChanged();
    saveRuns();
    // Dropping a block may have settled the last thing the run waited for, so the scheduler looks
    // at it again.
    tick(project, runID);
}

void RevozevService::reassign(const QString &blockID, const QUuid &runID, const WorkerAssignment &assignment)
{
    auto it = m_runs.find(runID);
    if (it == m_runs.end() || !it->canReassign(blockID))
        return;
    RevozevBlockState *block = it->block(blockID);
    if (!block)
        return;
    block->assignment = assignment;
    block->escalated = false;
    // The reviewer is chosen anew to go with the new worker, which replaces one set by hand. To
    // set both, call reassign first and reassignReviewer after it.
    block->reviewer =
        RevozevRouting::reviewer(assignment, m_config, availableWorkers(), quotaRemaining(), modelCatalog());
    Q_EMIT runsChanged();
    saveRuns();
}

void RevozevService::reassignReviewer(const QString &blockID, const QUuid &runID, const WorkerAssignment &assignment)
{
    auto it = m_runs.find(runID);
    // Bound to the same condition as the worker's change, but the worker and its escalation mark
    // stay as they are.
    if (it == m_runs.end() || !it->canReassign(blockID))
        return;
    if (RevozevBlockState *block = it->block(blockID)) {
        block->reviewer = assignment;
        Q_EMIT runsChanged();
        saveRuns();
    }
}

// --- Plan revision

QFuture<void> RevozevService::revisePlan(const QString &feedback, const QUuid &runID, const Project &project)
{
    if (isBusy(runID, Operation::revise))
        return ready();
    return finishing(revisePlanBody(feedback.trimmed(), runID, project));
}

// Has the planner rework the plan after the user's feedback, with up to two attempts. The old plan
// stays in the run until a new one is accepted, so a failed revision returns to the gate with
// nothing lost.
RevozevService::Task RevozevService::revisePlanBody(QString feedback, QUuid runID, Project project)
{
    // The feedback arrives trimmed, so blanks alone count as none and leave the gate as it was.
    if (feedback.isEmpty())
        co_return;
    BusyMark busy(*this, runID, Operation::revise);
    auto found = run(runID);
    if (!found || found->phase != RevozevRunPhase::planGate || !found->artifacts || !found->plannerAssignment)
        co_return;
    const auto cli = WorkerCatalog::cli(found->plannerAssignment->cli);
    if (!cli)
        co_return;
    // Moves the run from the gate into planning. The loop below relies on that phase to notice a
    // cancelled revision.
    replanFromGate(runID, *found, RevozevPlanProgress::Stage::decompose);

    PlannerThread thread{*found->plannerAssignment, *cli, found->plannerSessionID};
    const bool canResume = resumable(thread);
    const RevozevPlanningArtifacts artifacts = *found->artifacts;
    // A session that can be continued knows the request and its own plan, so the correction is
    // enough. Otherwise the prompt has to carry everything: request, findings, decisions and the
    // plan in prose, followed by what was wrong.
    const auto promptFor = [&](const QString &correction) {
        if (canResume)
            return correction + answerAgain();
        return RevozevPrompts::decomposeCold(found->request, artifacts.recon, artifacts.decisions, artifacts.planProse,
                                             m_config.maxConcurrent)
            + QStringLiteral("\n\nYour previous plan was rejected:\n") + correction + answerAgain();
    };
    QString prompt = promptFor(QStringLiteral("The human gate rejected your plan with this feedback:\n") + feedback);
    std::optional<RevozevPlan> accepted;
    // If the first answer is broken JSON, the parse error goes into the second prompt, and a valid
    // second plan ends the loop. A second bad answer leaves accepted empty. No answer at all ends
    // it at once, as there is nothing to correct.
    for (int attempt = 0; attempt < 2 && !accepted; ++attempt) {
        const AskResult asked =
            co_await askPlanner(thread, prompt, project.path, project.path, runID, plannerKey,
                                WorkerCLI::Autonomy::readOnly);
        // Keeps the session this ask ended with, so a second attempt continues it and an accepted
        // plan is stored with it.
        thread = asked.thread;
        // Removed, or the revision cancelled back to the gate meanwhile.
        if (!m_runs.contains(runID) || m_runs.value(runID).phase != RevozevRunPhase::planning)
            co_return;
        if (!asked.answer)
            break;
        auto parsed = RevozevPlan::parse(*asked.answer);
        std::optional<QString> problem;
        if (auto *plan = std::get_if<RevozevPlan>(&parsed)) {
            // A plan that parses can still have an unusable shape. Both kinds of problem take the
            // same way into the next prompt.
            problem = checkPlanShape(*plan, runID);
            if (!problem)
                accepted = *plan;
        } else {
            problem = QStringLiteral("Invalid plan JSON: ") + std::get<RevozevPlan::ParseError>(parsed).describe();
            changeProgress(runID, [](RevozevPlanProgress &progressRecord) {
                progressRecord.restart(L("revozev.planning.retry.malformed"));
            });
        }
        if (problem)
            prompt = promptFor(*problem);
    }
    auto it = m_runs.find(runID);
    if (it == m_runs.end())
        co_return;
    m_planProgress.remove(runID);
    if (!accepted) {
        it->phase = RevozevRunPhase::planGate;
        Q_EMIT runsChanged();
        setPlanFailure(runID, planningFailure(runID, QStringLiteral("revision")));
        m_plannerTrouble.remove(runID);
        // Another run's save may have written the revision as planning.
        saveRuns();
        co_return;
    }
    it->adopt(*accepted);
    if (thread.sessionID)
        it->plannerSessionID = thread.sessionID;
    // Comes after adopt, because the workers are to be chosen for the blocks of the new plan and
    // not for those it replaced.
    route(*it);
    Q_EMIT runsChanged();
    Q_EMIT stateChanged();
    saveRuns();
}

} // namespace kavrit
