#include "tests/app/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/integration/StoreRevozevWorkspace.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/git/Worktree.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QDBusConnection>
#include <QResizeEvent>
#include <QSettings>

#include <csignal>

namespace kavrit::test {
namespace {

using Kind = RevozevBlockPhase::Kind;
const QString claude = QStringLiteral("claude");
const QString integration = QStringLiteral("kavrit/revozev-feature");

// A running run of the plan, every block with claude as its worker and the planner in
// session "plan-session".
RevozevRunState runningRun(const RevozevPlan &p)
{
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(p);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = integration;
    run.plannerAssignment = WorkerAssignment{claude, std::nullopt};
    run.plannerSessionID = QStringLiteral("plan-session");
    for (RevozevBlockState &block : run.blocks)
        block.assignment = WorkerAssignment{claude, std::nullopt};
    run.promoteReady();
    return run;
}

// Whether a process still runs (a zombie does not).
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

} // namespace

// --- The scheduler step, as a table over runs standing in given phases

TEST_F(RevozevServiceTest, TheTickMergesOneBlockPausesOrLaunchesWithinTheLimits)
{
    struct Case {
        const char *name;
        QList<Kind> phases;         // of blocks a, b, c, ... (no dependencies)
        qint64 maxConcurrent = 4;
        std::optional<double> quota; // claude's remaining share, with quotaAware on
        bool pause = false;
        RevozevRunPhase runPhase = RevozevRunPhase::running;
        // After one tick:
        QList<Kind> expected;
        RevozevRunPhase expectedPhase = RevozevRunPhase::running;
        bool held = false;
        int notifications = 0;
    };
    const Case cases[] = {
        {"no blocks", {}, 4, {}, false, RevozevRunPhase::running, {}, RevozevRunPhase::finalGate, false, 1},
        {"all failed or skipped", {Kind::failed, Kind::skipped}, 4, {}, false, RevozevRunPhase::running,
         {Kind::failed, Kind::skipped}, RevozevRunPhase::finalGate, false, 1},
        {"the first of two awaiting merge", {Kind::awaitingMerge, Kind::awaitingMerge, Kind::ready}, 4, {}, false,
         RevozevRunPhase::running, {Kind::merging, Kind::awaitingMerge, Kind::ready}},
        {"ready ones start while one merges", {Kind::merging, Kind::awaitingMerge, Kind::ready}, 4, {}, false,
         RevozevRunPhase::running, {Kind::merging, Kind::awaitingMerge, Kind::working}},
        {"up to the fleet size, in block order",
         {Kind::working, Kind::reviewing, Kind::ready, Kind::ready, Kind::ready, Kind::ready, Kind::ready}, 4, {}, false,
         RevozevRunPhase::running,
         {Kind::working, Kind::reviewing, Kind::working, Kind::working, Kind::ready, Kind::ready, Kind::ready}},
        {"no quota left holds the run", {Kind::ready, Kind::ready}, 4, 0.05, false, RevozevRunPhase::running,
         {Kind::ready, Kind::ready}, RevozevRunPhase::running, true},
        {"no quota left while one runs is no hold", {Kind::working, Kind::ready}, 4, 0.05, false,
         RevozevRunPhase::running, {Kind::working, Kind::ready}},
        {"little quota: one when none runs", {Kind::ready, Kind::ready}, 4, 0.2, false, RevozevRunPhase::running,
         {Kind::working, Kind::ready}},
        {"little quota: none while one runs", {Kind::working, Kind::ready}, 4, 0.2, false, RevozevRunPhase::running,
         {Kind::working, Kind::ready}},
        {"enough quota", {Kind::ready, Kind::ready}, 4, 0.3, false, RevozevRunPhase::running,
         {Kind::working, Kind::working}},
        {"pause waits for the blocks in flight", {Kind::working, Kind::verifying, Kind::ready}, 4, {}, true,
         RevozevRunPhase::running, {Kind::working, Kind::verifying, Kind::ready}},
        {"pause still merges", {Kind::awaitingMerge, Kind::ready}, 4, {}, true, RevozevRunPhase::running,
         {Kind::merging, Kind::ready}},
        {"pause once quiet", {Kind::done, Kind::ready}, 4, {}, true, RevozevRunPhase::running, {Kind::done, Kind::ready},
         RevozevRunPhase::interrupted, false, 1},
        {"an interrupted run stands", {Kind::ready}, 4, {}, false, RevozevRunPhase::interrupted, {Kind::ready},
         RevozevRunPhase::interrupted},
        {"a run at the plan gate stands", {Kind::ready}, 4, {}, false, RevozevRunPhase::planGate, {Kind::ready},
         RevozevRunPhase::planGate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuotaService windows;
        if (c.quota) {
            QuotaWindow window;
            window.provider = QuotaWindow::Provider::claude;
            window.kind = QuotaWindow::Kind::session;
            window.percent = (1.0 - *c.quota) * 100.0;
            window.resetsAt = QDateTime::currentDateTimeUtc().addSecs(3600);
            windows.setClaudeWindows({window});
        }
        quota = &windows;
        int posted = 0;
        Notifier notices(QDBusConnection(QStringLiteral("kavrit-no-bus")), [&] { ++posted; });
        notifier = &notices;
        RevozevService &s = service();
        setConfig([&](RevozevConfig &config) {
            config.maxConcurrent = c.maxConcurrent;
            config.quotaAware = c.quota.has_value();
        });

        QList<RevozevBlock> blocks;
        for (qsizetype i = 0; i < c.phases.size(); ++i)
            blocks.append(block(QByteArray(1, char('a' + i)).constData()));
        RevozevRunState run = runningRun(plan(blocks));
        for (qsizetype i = 0; i < c.phases.size(); ++i)
            run.blocks[i].phase = RevozevBlockPhase::of(c.phases.at(i));
        run.phase = c.runPhase;
        run.pauseAfterFlight = c.pause;
        s.insertRun(runID, run);

        GitRepo repo;
        s.tick(project(repo), runID);
        const auto after = s.run(runID);
        QList<Kind> phases;
        for (const RevozevBlockState &block : after->blocks)
            phases.append(block.phase.kind);
        EXPECT_EQ(phases, c.expected);
        EXPECT_EQ(after->phase, c.expectedPhase);
        EXPECT_EQ(s.quotaHeld(runID), c.held);
        EXPECT_EQ(posted, c.notifications);
        if (c.expectedPhase == RevozevRunPhase::finalGate) {
            EXPECT_TRUE(after->endedAt);
            EXPECT_EQ(runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject().value("phase"),
                      QStringLiteral("finalGate"));
        }
        if (c.expectedPhase == RevozevRunPhase::interrupted && c.pause) {
            EXPECT_FALSE(after->pauseAfterFlight);
        }

        // Quota coming back lifts the hold and starts the blocks.
        if (c.held) {
            QuotaWindow window;
            window.provider = QuotaWindow::Provider::claude;
            window.kind = QuotaWindow::Kind::session;
            window.percent = 70;
            window.resetsAt = QDateTime::currentDateTimeUtc().addSecs(3600);
            windows.setClaudeWindows({window});
            s.tick(project(repo), runID);
            EXPECT_FALSE(s.quotaHeld(runID));
            EXPECT_EQ(s.run(runID)->block(QStringLiteral("a"))->phase.kind, Kind::working);
        }
        m_service.reset();
        notifier = nullptr;
        quota = nullptr;
    }
}

// The command lines typed into terminal workers; a model id that is not one plain word is
// quoted, so it cannot add words of its own to the shell line.
TEST(RevozevTerminalCommand, EachCLIGetsItsLineAndTheModelStaysOneWord)
{
    using A = WorkerCLI::Autonomy;
    const struct {
        const char *cli;
        std::optional<QString> model;
        A autonomy;
        std::optional<QString> line;
    } cases[] = {
        {"claude", QStringLiteral("claude-opus-4"), A::careful,
         QStringLiteral("claude --permission-mode acceptEdits --model claude-opus-4")},
        {"claude", std::nullopt, A::autonomous, QStringLiteral("claude --dangerously-skip-permissions")},
        {"codex", std::nullopt, A::autonomous, QStringLiteral("codex --yolo")},
        {"codex", QStringLiteral("gpt-5.1:high"), A::careful, QStringLiteral("codex -m gpt-5.1:high")},
        {"gemini", QStringLiteral("models/gemini-3"), A::careful,
         QStringLiteral("gemini --approval-mode auto_edit -m models/gemini-3")},
        {"gemini", std::nullopt, A::autonomous, QStringLiteral("gemini --approval-mode yolo")},
        {"claude", QStringLiteral("x; rm -rf ~ 'y'"), A::autonomous,
         QStringLiteral("claude --dangerously-skip-permissions --model 'x; rm -rf ~ '\\''y'\\'''")},
        {"shell", std::nullopt, A::autonomous, std::nullopt},
        {"", std::nullopt, A::careful, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RevozevService::terminalCommand(QString::fromLatin1(c.cli), c.model, c.autonomy), c.line) << c.cli;
}

// --- Launch with headless fake CLIs in real repositories

class RevozevLaunchTest : public RevozevServiceTest {
protected:
    void SetUp() override
    {
        RevozevServiceTest::SetUp();
        repo.git({QStringLiteral("branch"), integration});
    }

    RevozevService &headless()
    {
        RevozevService &s = service();
        setConfig([](RevozevConfig &config) { config.workersInTerminals = false; });
        return s;
    }

    QString folder(const QString &blockID) const
    {
        return Worktree::worktreePath(repo.path(), RevozevService::blockBranch(integration, blockID));
    }
    const RevozevBlockState &blockState(const QString &id) const
    {
        static RevozevBlockState none;
        const auto it = m_service->runs().constFind(runID);
        if (it == m_service->runs().constEnd() || !it->block(id))
            return none;
        return *it->block(id);
    }
    Kind phase(const QString &id) const { return blockState(id).phase.kind; }
    // The headless turn of the block is over: its process has left the registry and its
    // agent session is booked.
    bool turnOver(const QString &id, int turns = 1) const
    {
        return turnCount(claude) >= turns && !m_service->processKeys(runID).contains(id)
            && blockState(id).sessionID.has_value();
    }

    GitRepo repo;
};

// A successful turn works in the block's own branch and worktree off the integration branch,
// with the block's prompt, and books the agent's session; then the block goes on to its checks.
TEST_F(RevozevLaunchTest, ASuccessfulTurnWorksInTheBlocksOwnWorktree)
{
    RevozevService &s = headless();
    answer(claude, 1, QStringLiteral("done"));
    s.insertRun(runID, runningRun(plan({block("a"), block("b", {"a"})})));
    s.tick(project(repo), runID);
    EXPECT_EQ(phase(QStringLiteral("a")), Kind::working);
    ASSERT_TRUE(waitUntil([&] { return turnOver(QStringLiteral("a")); }));

    const QString worktree = folder(QStringLiteral("a"));
    EXPECT_TRUE(QFile::exists(worktree + QStringLiteral("/.git")));
    EXPECT_EQ(repo.git({QStringLiteral("-C"), worktree, QStringLiteral("branch"), QStringLiteral("--show-current")}),
              RevozevService::blockBranch(integration, QStringLiteral("a")));
    EXPECT_TRUE(prompt(claude, 1).contains(QStringLiteral("Do a")));
    EXPECT_EQ(blockState(QStringLiteral("a")).sessionID, QStringLiteral("session-1"));
    EXPECT_TRUE(blockState(QStringLiteral("a")).startedAt);
    EXPECT_NE(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(L("revozev.error.workerFailed")));
    EXPECT_EQ(phase(QStringLiteral("b")), Kind::pending);
}

// A turn that does not report success, or exits badly, fails the block once the planner
// declines to re-plan it: its dependants are skipped, the failure is counted and the run,
// with nothing left to do, reaches its final gate. What the CLI said on its way out is the
// reason.
TEST_F(RevozevLaunchTest, AFailedTurnFailsTheBlockAfterTheRePlanIsDeclined)
{
    struct Case {
        const char *name;
        int status;
        bool success;
        QString said;
    } cases[] = {{"exit 0 without success", 0, false, {}},
                 {"success with exit 3", 3, true, {}},
                 {"exit 2 saying why", 2, false, QStringLiteral("Invalid API key \u00B7 Fix external API key")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        RevozevService &s = headless();
        answer(claude, 1, QStringLiteral("gave up"), c.status, c.success);
        if (!c.said.isEmpty())
            writeFile(turns(claude) + QStringLiteral("/run-1"), "printf 'starting\\n\\n%s\\n' '" + c.said.toUtf8() + "'\n");
        const QString reason = c.said.isEmpty() ? L("revozev.error.workerFailed")
                                                : L("revozev.error.workerFailedSaying").replace(QStringLiteral("%@"), c.said);
        answer(claude, 2, QStringLiteral("no blocks for you"));
        s.insertRun(runID, runningRun(plan({block("a"), block("b", {"a"})})));
        s.tick(project(repo), runID);
        ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }));

        EXPECT_EQ(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(reason));
        EXPECT_TRUE(blockState(QStringLiteral("a")).endedAt);
        EXPECT_EQ(phase(QStringLiteral("b")), Kind::skipped);
        // The planner was asked in its own session, in the repository, with the failure.
        EXPECT_TRUE(arguments(claude, 2).contains(QStringLiteral("plan-session")));
        EXPECT_TRUE(prompt(claude, 2).contains(QStringLiteral("Failure: ") + reason));
        ASSERT_EQ(s.stats().samples.size(), 1);
        EXPECT_EQ(s.stats().samples.first().failures, 1);
        EXPECT_TRUE(QFile::remove(env.dataDir() + QStringLiteral("/revozev-stats.json")));
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), RevozevService::blockBranch(integration, QStringLiteral("a"))});
    }
}

// The marker asks the planner for new blocks, which take the block's place and are scheduled.
TEST_F(RevozevLaunchTest, TheReplanMarkerReplacesTheBlock)
{
    RevozevService &s = headless();
    answer(claude, 1, QStringLiteral("This cannot work as planned.\nREVOZEV-REPLAN: the parser must come first"));
    answer(claude, 2, planText(plan({block("a-r1")})));
    answer(claude, 3, QStringLiteral("done"));
    s.insertRun(runID, runningRun(plan({block("a"), block("b", {"a"})})));
    s.tick(project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return turnOver(QStringLiteral("a-r1"), 3); }));

    const auto run = s.run(runID);
    EXPECT_FALSE(run->block(QStringLiteral("a")));
    EXPECT_TRUE(run->replannedBlocks.contains(QStringLiteral("a")));
    ASSERT_TRUE(run->block(QStringLiteral("a-r1")));
    EXPECT_TRUE(run->block(QStringLiteral("a-r1"))->assignment);
    EXPECT_EQ(run->block(QStringLiteral("b"))->block.dependsOn, QStringList{QStringLiteral("a-r1")});
    EXPECT_TRUE(prompt(claude, 2).contains(QStringLiteral("the parser must come first")));
    EXPECT_EQ(run->plannerSessionID, QStringLiteral("session-2"));
    EXPECT_TRUE(prompt(claude, 3).contains(QStringLiteral("Do a-r1")));
}

// What stands at a block's worktree path is worked in only when git lists it as that block's
// worktree; anything else fails the block with its path and is left as it was.
TEST_F(RevozevLaunchTest, AFolderAtTheWorktreePathIsReusedOnlyWhenItIsTheBlocksWorktree)
{
    enum class Setup { ownWorktree, plainFolder, otherBranch, branchWithoutFolder, noIntegrationBranch };
    const struct {
        const char *name;
        Setup setup;
        bool works;
    } cases[] = {{"its own worktree", Setup::ownWorktree, true},
                 {"a plain folder", Setup::plainFolder, false},
                 {"a worktree of another branch", Setup::otherBranch, false},
                 {"its branch without a folder", Setup::branchWithoutFolder, true},
                 {"no integration branch", Setup::noIntegrationBranch, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        const QString branch = RevozevService::blockBranch(integration, QStringLiteral("a"));
        const QString path = folder(QStringLiteral("a"));
        switch (c.setup) {
        case Setup::ownWorktree:
            repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch,
                      path, integration});
            writeFile(path + QStringLiteral("/keep.txt"), "earlier work");
            break;
        case Setup::plainFolder:
            QDir().mkpath(path);
            writeFile(path + QStringLiteral("/keep.txt"), "not ours");
            break;
        case Setup::otherBranch:
            repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                      QStringLiteral("elsewhere"), path, integration});
            writeFile(path + QStringLiteral("/keep.txt"), "other work");
            break;
        case Setup::branchWithoutFolder:
            repo.git({QStringLiteral("branch"), branch, integration});
            break;
        case Setup::noIntegrationBranch:
            repo.git({QStringLiteral("branch"), QStringLiteral("-D"), integration});
            break;
        }
        RevozevService &s = headless();
        answer(claude, 1, QStringLiteral("done"));
        s.insertRun(runID, runningRun(plan({block("a")})));
        s.tick(project(repo), runID);
        if (c.works) {
            ASSERT_TRUE(waitUntil([&] { return turnOver(QStringLiteral("a")); }));
            EXPECT_EQ(repo.git({QStringLiteral("-C"), path, QStringLiteral("branch"), QStringLiteral("--show-current")}),
                      branch);
            if (c.setup == Setup::ownWorktree) {
                EXPECT_EQ(readFile(path + QStringLiteral("/keep.txt")), "earlier work");
            }
        } else {
            ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }));
            EXPECT_EQ(turnCount(claude), 1); // the planner, declining; no worker turn
            EXPECT_TRUE(arguments(claude, 1).contains(QStringLiteral("plan-session")));
            const QString message = blockState(QStringLiteral("a")).phase.text;
            if (c.setup == Setup::noIntegrationBranch) {
                EXPECT_FALSE(message.isEmpty());
                EXPECT_LE(message.size(), 300);
            } else {
                EXPECT_TRUE(message.contains(path)) << message.toStdString();
                EXPECT_TRUE(QFile::exists(path + QStringLiteral("/keep.txt")));
            }
        }
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), path});
        QDir(path).removeRecursively();
        repo.git({QStringLiteral("worktree"), QStringLiteral("prune")});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("elsewhere")});
        repo.git({QStringLiteral("branch"), integration});
    }
}

// A block without a worker fails at once: no git, no re-plan, no statistics.
TEST_F(RevozevLaunchTest, ABlockWithoutAWorkerFailsAtOnce)
{
    RevozevService &s = headless();
    RevozevRunState run = runningRun(plan({block("a"), block("b", {"a"})}));
    run.blocks[0].assignment.reset();
    s.insertRun(runID, run);
    s.tick(project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }));
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text, L("revozev.error.noWorker"));
    EXPECT_EQ(phase(QStringLiteral("b")), Kind::skipped);
    EXPECT_FALSE(QFile::exists(folder(QStringLiteral("a"))));
    EXPECT_EQ(turnCount(claude), 0);
    EXPECT_TRUE(s.stats().samples.isEmpty());
}

// --- Cancel and stop while a worker runs; the worker leaves a grandchild behind

class RevozevStopTest : public RevozevLaunchTest {
protected:
    // Claude's turn n starts a grandchild, reports its session and waits; pids in the turns.
    void lingering(int n)
    {
        writeFile(turns(claude) + QStringLiteral("/linger-%1").arg(n), "");
        const QString path = bin() + QStringLiteral("/claude");
        QByteArray script = readFile(path);
        script.replace("if [ -f \"$d/block-$n\" ]",
                       "if [ -f \"$d/linger-$n\" ]; then\n"
                       "  sleep 300 & echo $! > \"$d/grandchild-$n\"; echo $$ > \"$d/child-$n\"\n"
                       "  printf '%s\\n' '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"session-'$n'\"}'\n"
                       "  wait; exit 0\n"
                       "fi\n"
                       "if [ -f \"$d/block-$n\" ]");
        writeFile(path, script);
    }
    qint64 pid(const char *what, int n) const
    {
        return readFile(turns(claude) + QStringLiteral("/%1-%2").arg(QLatin1String(what)).arg(n)).trimmed().toLongLong();
    }
};

TEST_F(RevozevStopTest, CancelEndsTheWorkerAndItsGrandchildAndRecordsNothing)
{
    lingering(1);
    RevozevService &s = headless();
    s.insertRun(runID, runningRun(plan({block("a"), block("b", {"a"})})));
    s.tick(project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return pid("grandchild", 1) > 0 && s.processKeys(runID).contains(QStringLiteral("a")); }));
    const qint64 grandchild = pid("grandchild", 1);
    const qint64 child = pid("child", 1);

    s.cancel(runID);
    int changes = 0;
    QObject::connect(&s, &RevozevService::runsChanged, [&] { ++changes; });
    // The worker's turn ends once its group is gone; the launch then books it and stops.
    ASSERT_TRUE(waitUntil([&] { return !alive(child) && !alive(grandchild) && changes > 0; }));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    EXPECT_EQ(phase(QStringLiteral("a")), Kind::working);
    EXPECT_EQ(phase(QStringLiteral("b")), Kind::pending);
    EXPECT_EQ(turnCount(claude), 1);
    EXPECT_TRUE(s.stats().samples.isEmpty());
    EXPECT_FALSE(blockState(QStringLiteral("a")).transcript.join(u'\n').contains(QStringLiteral("[escalation]")));
}

TEST_F(RevozevStopTest, AStoppedBlockEndsAsStoppedWithoutRePlanOrEscalation)
{
    lingering(1);
    RevozevService &s = headless();
    s.insertRun(runID, runningRun(plan({block("a"), block("b", {"a"})})));
    s.tick(project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return pid("grandchild", 1) > 0 && s.processKeys(runID).contains(QStringLiteral("a")); }));
    const qint64 grandchild = pid("grandchild", 1);

    s.stop(QStringLiteral("a"), runID);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }));
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text, L("revozev.error.stopped"));
    EXPECT_TRUE(waitUntil([&] { return !alive(grandchild); }));
    EXPECT_EQ(turnCount(claude), 1); // the planner was not asked
    EXPECT_EQ(phase(QStringLiteral("b")), Kind::skipped);
    EXPECT_TRUE(s.stats().samples.isEmpty());
    EXPECT_EQ(blockState(QStringLiteral("a")).assignment, (WorkerAssignment{claude, std::nullopt}));
    EXPECT_FALSE(blockState(QStringLiteral("a")).transcript.join(u'\n').contains(QStringLiteral("[escalation]")));
    EXPECT_TRUE(s.manualKills(runID).isEmpty());
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::finalGate);
}

// A cancel between the tick and the launch's first step: no worktree, no turn.
TEST_F(RevozevStopTest, ACancelBeforeTheLaunchRunsStartsNothing)
{
    RevozevService &s = headless();
    answer(claude, 1, QStringLiteral("done"));
    s.insertRun(runID, runningRun(plan({block("a")})));
    s.tick(project(repo), runID);
    s.cancel(runID);
    // The worktree of the run's integration branch is not ours to wait on; a later tick is.
    const QFuture<void> cleaned = s.cleanUp(project(repo), runID);
    ASSERT_TRUE(finished(cleaned));
    EXPECT_FALSE(QFile::exists(folder(QStringLiteral("a"))));
    EXPECT_EQ(turnCount(claude), 0);
    EXPECT_EQ(phase(QStringLiteral("a")), Kind::working);
}

// --- Terminal workers on real terminals, with a stand-in Claude CLI drawing recorded screens

class RevozevTerminalTest : public RevozevStopTest {
protected:
    void SetUp() override
    {
        RevozevStopTest::SetUp();
        QSettings().clear();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        const QString terminalBin = env.path(QStringLiteral("terminal-bin"));
        QDir().mkpath(terminalBin);
        QDir().mkpath(stand());
        // The typed command line finds this "claude" first. Each start is counted; it answers
        // "trust" mode's folder question with the first Return, reads a prompt (one bracketed
        // paste, then Return), works with the busy screen and comes back to its input box;
        // "stuck" mode stays busy and silent.
        const QString script = terminalBin + QStringLiteral("/claude");
        writeFile(script, QByteArray("#!/bin/sh\n"
                                     "screens='" KAVRIT_FIXTURES_DIR "/screens'\n"
                                     "d='" + stand().toUtf8() + "'\n"
                                     "n=$(($(cat \"$d/count\" 2>/dev/null || echo 0) + 1)); echo \"$n\" > \"$d/count\"\n"
                                     "printf '%s\\n' \"$@\" > \"$d/args-$n\"\n"
                                     "mode=$(cat \"$d/mode\" 2>/dev/null)\n"
                                     "esc=$(printf '\\033')\n"
                                     "stty -echo -icanon\n"
                                     "printf '\\033[?2004h'\n"
                                     "draw() { printf '\\033[2J\\033[999;1H\\n'; sed 's/$/\\r/' \"$screens/$1\"; }\n"
                                     "if [ \"$mode\" = trust ]; then draw claude-trust-folder.txt; IFS= read -r ok; touch \"$d/trusted\"; fi\n"
                                     "while :; do\n"
                                     "  draw claude-input-empty.txt\n"
                                     "  while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$d/prompts\";\n"
                                     "    case \"$line\" in *\"$esc[201~\"*) break;; esac; done\n"
                                     "  echo turn >> \"$d/turns\"\n"
                                     "  draw claude-busy-retrying.txt\n"
                                     "  if [ \"$mode\" = stuck ]; then exec sleep 300; fi\n"
                                     "  sleep 1\n"
                                     "done\n"));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path = std::make_unique<ScopedEnv>("PATH", (terminalBin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));

        AppStore::Options options;
        options.stateFilePath = env.path(QStringLiteral("state.json"));
        store = std::make_unique<AppStore>(options);
        workspace = std::make_unique<StoreRevozevWorkspace>(*store);
        p = store->addProject(repo.path());
    }
    void TearDown() override
    {
        m_service.reset();
        // The stand-ins end with their sessions' process groups.
        for (SessionController *session : store->sessions())
            store->closeSession(session);
        workspace.reset();
        store.reset();
        path.reset();
        QSettings().clear();
        RevozevStopTest::TearDown();
    }

    QString stand() const { return env.path(QStringLiteral("stand-in")); }
    void mode(const char *name) { writeFile(stand() + QStringLiteral("/mode"), name); }
    int turnsTaken() const { return readFile(stand() + QStringLiteral("/turns")).count("turn"); }

    // The CLI takes a prompt 10 s after its start at the earliest, so the nudges stay as they
    // are unless a test is about them.
    RevozevService &inTerminals(int stallSeconds = 600, bool quickNudges = false)
    {
        RevozevService &s = service();
        s.setWorkspace(workspace.get());
        RevozevService::TerminalTimings timings;
        if (quickNudges)
            timings.nudges = {std::chrono::milliseconds(300), std::chrono::milliseconds(300),
                              std::chrono::milliseconds(300)};
        timings.stallCheck = std::chrono::milliseconds(100);
        s.setTerminalTimings(timings);
        setConfig([&](RevozevConfig &config) { config.stallSeconds = stallSeconds; });
        return s;
    }
    SessionController *workerOf(const QString &blockID) const
    {
        const auto id = m_service->workerSession(blockID, runID);
        return id ? store->session(*id) : nullptr;
    }
    // Starts the run; each worker's terminal gets the size the run's panes would give it.
    void start(const RevozevRunState &run)
    {
        QObject::connect(store.get(), &AppStore::sessionsChanged, store.get(), [this] {
            for (SessionController *session : store->sessions())
                if (QWidget *view = session->terminalView(); view->width() < 1500) {
                    view->resize(1500, 900);
                    QResizeEvent resized(view->size(), QSize());
                    QCoreApplication::sendEvent(view, &resized);
                }
        });
        m_service->insertRun(runID, run);
        m_service->tick(p, runID);
    }

    // A terminal turn takes the CLI's start-up wait, the work and the silence that ends it.
    static constexpr int terminalLimit = 60000;
    std::unique_ptr<ScopedEnv> path;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<StoreRevozevWorkspace> workspace;
    Project p;
};

// The worker types into a session of its own in the run's panes, unselected and uncounted;
// the turn ends once the agent has worked and is back at its prompt. A merged block's session
// is tidied away; another run's, whose branch begins with this one's, is not.
TEST_F(RevozevTerminalTest, ATerminalTurnEndsWhenTheAgentIsBackAtItsPrompt)
{
    RevozevService &s = inTerminals();
    const auto counted = store->usageCounts();
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return workerOf(QStringLiteral("a")) != nullptr; }));
    SessionController *worker = workerOf(QStringLiteral("a"));
    EXPECT_EQ(worker->projectPath(), folder(QStringLiteral("a")));
    EXPECT_EQ(worker->userTitle().isEmpty() ? worker->displayTitle() : worker->userTitle(),
              QStringLiteral("Revozev \u00B7 Title a"));
    EXPECT_NE(store->selectedSessionID(), std::optional<QUuid>(worker->id()));
    EXPECT_EQ(store->usageCounts(), counted);
    ASSERT_TRUE(store->surfaceTrees().contains(runID));
    EXPECT_TRUE(store->surfaceTrees().value(runID).leafID(worker->id()));

    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
    EXPECT_TRUE(readFile(stand() + QStringLiteral("/args-1")).startsWith("--dangerously-skip-permissions\n"));
    EXPECT_TRUE(readFile(stand() + QStringLiteral("/prompts")).contains("Do a"));
    ASSERT_TRUE(waitUntil([&] { return !s.waitsForTurn(worker->id()); }, terminalLimit));
    // The turn counted as done: the block went on to its checks.
    EXPECT_NE(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(L("revozev.error.workerFailed")));

    // Another run's worker, in the folder of its own block "a".
    const QString other = integration + QStringLiteral("-2");
    RevozevWorkspace::WorkerSession request;
    request.project = p;
    request.kind = SessionKind::shell;
    request.folder = Worktree::worktreePath(repo.path(), RevozevService::blockBranch(other, QStringLiteral("a")));
    request.command = QStringLiteral("sleep 60");
    QDir().mkpath(request.folder);
    request.treeID = QUuid::createUuid();
    SessionController *foreign = workspace->startWorkerSession(request);
    ASSERT_TRUE(foreign);

    RevozevRunState run = *s.run(runID);
    run.block(QStringLiteral("a"))->phase = RevozevBlockPhase::of(Kind::done);
    s.insertRun(runID, run);
    const QUuid workerID = worker->id();
    s.reapWorkerSessions(p, runID);
    EXPECT_FALSE(store->session(workerID));
    EXPECT_FALSE(s.workerSession(QStringLiteral("a"), runID));
    EXPECT_TRUE(store->session(foreign->id()));
    QDir(request.folder).removeRecursively();
}

// A prompt the CLI did not take is nudged: here the first Return answers its folder question,
// after which the queued prompt goes in and the turn runs.
TEST_F(RevozevTerminalTest, AWorkerThatHasNotBegunIsNudged)
{
    mode("trust");
    RevozevService &s = inTerminals(600, true);
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(stand() + QStringLiteral("/trusted")); }, terminalLimit));
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
    SessionController *worker = workerOf(QStringLiteral("a"));
    ASSERT_TRUE(worker);
    ASSERT_TRUE(waitUntil([&] { return !s.waitsForTurn(worker->id()); }, terminalLimit));
    EXPECT_NE(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(L("revozev.error.workerFailed")));
}

// A worker that goes quiet for longer than the stall limit fails its block and frees its slot.
TEST_F(RevozevTerminalTest, ASilentTerminalTurnEndsAtTheStallLimit)
{
    mode("stuck");
    inTerminals(2);
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text, L("revozev.error.workerFailed"));
    EXPECT_EQ(m_service->run(runID)->phase, RevozevRunPhase::finalGate);
    // A failed block keeps its terminal for the user to read.
    EXPECT_TRUE(workerOf(QStringLiteral("a")));
}

// Stop and cancel close the worker's terminal and end its turn; a stop fails the block as
// stopped, a cancel records nothing, and no terminal opens for a cancelled run.
TEST_F(RevozevTerminalTest, StopAndCancelCloseTheTerminalAndEndTheTurn)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stop");
        QDir(stand()).removeRecursively();
        QDir().mkpath(stand());
        mode("stuck");
        // Quick nudges: on a loaded machine a prompt typed before the CLI listens waits for one.
        RevozevService &s = inTerminals(600, true);
        start(runningRun(plan({block("a"), block("b")})));
        ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 2; }, terminalLimit));
        const QUuid a = workerOf(QStringLiteral("a"))->id();
        ASSERT_TRUE(s.waitsForTurn(a));
        if (cancel)
            s.cancel(runID);
        else
            s.stop(QStringLiteral("a"), runID);
        EXPECT_FALSE(s.waitsForTurn(a));
        EXPECT_FALSE(store->session(a));
        if (cancel) {
            EXPECT_TRUE(store->sessions().isEmpty());
            EXPECT_EQ(phase(QStringLiteral("a")), Kind::working);
            // A later start for the cancelled run opens nothing.
            s.tick(p, runID);
            RevozevRunState run = *s.run(runID);
            EXPECT_EQ(run.phase, RevozevRunPhase::cancelled);
        } else {
            ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
            EXPECT_EQ(blockState(QStringLiteral("a")).phase.text, L("revozev.error.stopped"));
            EXPECT_EQ(phase(QStringLiteral("b")), Kind::working);
            EXPECT_TRUE(workerOf(QStringLiteral("b")));
        }
        EXPECT_TRUE(s.stats().samples.isEmpty());
        for (SessionController *session : store->sessions())
            store->closeSession(session);
        m_service.reset();
        for (const char *id : {"a", "b"}) {
            repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"),
                      folder(QString::fromLatin1(id))});
            repo.git({QStringLiteral("branch"), QStringLiteral("-D"),
                      RevozevService::blockBranch(integration, QString::fromLatin1(id))});
        }
    }
}

} // namespace kavrit::test
