#include "tests/app/services/orchestrator/RevozevServiceFixture.h"
#include "tests/app/services/orchestrator/TerminalWorkers.h"

#include "app/base/L10n.h"
#include "app/services/orchestrator/RevozevStepText.h"
#include "app/services/chrome/Theme.h"
#include "app/platform/FileWriter.h"
#include "app/platform/UserRuntimeDir.h"
#include "app/base/LoginEnv.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/views/orchestrator/board/RevozevDetailPane.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "app/views/orchestrator/board/RevozevTrustCard.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"
#include "app/views/window/StoreRevozevBoardHost.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/git/Worktree.h"
#include "core/orchestrator/RevozevRunMetrics.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/Screenshots.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTest>
#include <QSettings>

#include <csignal>
#include <unistd.h>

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

// A quota hold lifts by itself: when the quota windows come back, when "Quota-aware" is switched
// off, and when the window that held it resets.
TEST_F(RevozevServiceTest, AQuotaHoldLiftsWhenQuotaComesBackOrTheHoldIsSwitchedOff)
{
    const auto spent = [](QDateTime resets) {
        QuotaWindow window;
        window.provider = QuotaWindow::Provider::claude;
        window.kind = QuotaWindow::Kind::session;
        window.percent = 97;
        window.resetsAt = resets;
        return window;
    };
    enum class Lift { windows, setting, reset };
    for (const Lift lift : {Lift::windows, Lift::setting, Lift::reset}) {
        SCOPED_TRACE(int(lift));
        QuotaService windows;
        windows.setClaudeWindows({spent(QDateTime::currentDateTimeUtc().addSecs(lift == Lift::reset ? 1 : 3600))});
        quota = &windows;
        RevozevService &s = service();
        setConfig([](RevozevConfig &config) { config.quotaAware = true; });
        s.insertRun(runID, runningRun(plan({block("a")})));
        GitRepo repo;
        s.tick(project(repo), runID);
        ASSERT_TRUE(s.quotaHeld(runID));
        ASSERT_EQ(s.run(runID)->block(QStringLiteral("a"))->phase.kind, Kind::ready);

        if (lift == Lift::windows) {
            QuotaWindow fresh = spent(QDateTime::currentDateTimeUtc().addSecs(3600));
            fresh.percent = 20;
            windows.setClaudeWindows({fresh});
        } else if (lift == Lift::setting) {
            setConfig([](RevozevConfig &config) { config.quotaAware = false; });
        }
        ASSERT_TRUE(waitUntil([&] { return !s.quotaHeld(runID); }, 10000));
        EXPECT_NE(s.run(runID)->block(QStringLiteral("a"))->phase.kind, Kind::ready);
        m_service.reset();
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
         QStringLiteral(R"(claude --permission-mode acceptEdits --settings '{"permissions":{"ask":["Bash"],)"
                        R"("blockWritesOutsideWorkingDirectories":true}}' --model claude-opus-4)")},
        {"claude", std::nullopt, A::autonomous, QStringLiteral("claude --dangerously-skip-permissions")},
        {"codex", std::nullopt, A::autonomous, QStringLiteral("codex --yolo")},
        {"codex", QStringLiteral("gpt-5.1:high"), A::careful,
         QStringLiteral("codex -s workspace-write -a on-request -c 'sandbox_workspace_write.writable_roots=[]' -c "
                        "'sandbox_workspace_write.exclude_slash_tmp=true' -c 'sandbox_workspace_write.exclude_tmpdir_env_var=true' "
                        "-c 'sandbox_workspace_write.network_access=false' -c 'approvals_reviewer=\"user\"' -m gpt-5.1:high")},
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
    // The same continuing a block's conversation, where the CLI can; its id stays one word.
    EXPECT_EQ(RevozevService::terminalResumeCommand(QStringLiteral("claude"), std::nullopt, A::autonomous, QStringLiteral("s-1")),
              QStringLiteral("claude --dangerously-skip-permissions --resume s-1"));
    EXPECT_EQ(RevozevService::terminalResumeCommand(QStringLiteral("gemini"), std::nullopt, A::careful, QStringLiteral("a b")),
              QStringLiteral("gemini --approval-mode auto_edit --resume 'a b'"));
    EXPECT_EQ(RevozevService::terminalResumeCommand(QStringLiteral("codex"), std::nullopt, A::autonomous, QStringLiteral("t")),
              std::nullopt);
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

// A headless claude worker's turn waits for whether claude trusts its folder, which comes
// later (it is read off the GUI thread): none starts before, and one in a folder claude does not
// trust runs on the user's own settings alone.
// In a Careful run, what the repository's own codex rules let run unasked and the gate did not
// name (the block went to codex after it: an escalation, a re-plan) waits for the user's word:
// the block fails saying what they let run, a rule the reader cannot read whole among them,
// nothing of codex runs and nothing is escalated. Its Retry is that word: the block then works
// with codex.
TEST_F(RevozevLaunchTest, ACarefulBlockGivenToCodexAfterTheGateWaitsForTheUsersWordOnTheRepositorysRules)
{
    const QString codex = QStringLiteral("codex");
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), integration});
    repo.commitFile(QStringLiteral(".codex/rules/x.rules"), "P = [\"tou\" + \"ch\"]\nprefix_rule(pattern = P)\n");
    repo.commitFile(QStringLiteral(".codex/rules/y.rules"), "prefix_rule(pattern = [\"echo\"])\n");
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-")});
    RevozevService &s = service({codex});
    setConfig([](RevozevConfig &config) {
        config.workersInTerminals = false;
        config.autonomy = WorkerCLI::Autonomy::careful;
    });
    RevozevRunState run = runningRun(plan({block("a")}));
    run.blocks[0].assignment = WorkerAssignment{codex, std::nullopt};
    s.insertRun(runID, run);
    s.tick(project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }));
    const QList<UnaskedCommands> files{{codex, QStringLiteral(".codex/rules/x.rules"), {}, true, {}},
                                       {codex, QStringLiteral(".codex/rules/y.rules"), {QStringLiteral("echo")}, false, {}}};
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text, revozev::unaskedText(QStringLiteral("Codex"), files));
    EXPECT_TRUE(blockState(QStringLiteral("a")).phase.text.contains(QStringLiteral(".codex/rules/x.rules")));
    EXPECT_EQ(turnCount(codex), 0);
    EXPECT_FALSE(blockState(QStringLiteral("a")).escalated);
    // "Retry failed" is no one's word on them: the block stays as it is.
    ASSERT_TRUE(finished(s.retryFailed(runID, project(repo))));
    EXPECT_EQ(phase(QStringLiteral("a")), Kind::failed);

    answer(codex, 1, QStringLiteral("done"));
    ASSERT_TRUE(finished(s.retry(QStringLiteral("a"), runID, project(repo))));
    ASSERT_TRUE(waitUntil([&] { return turnCount(codex) >= 1 && !m_service->processKeys(runID).contains(QStringLiteral("a")); }));
    EXPECT_EQ(s.run(runID)->unaskedAllowed, (QStringList{unaskedKey(files[0]), unaskedKey(files[1])}));
    EXPECT_TRUE(blockState(QStringLiteral("a")).unaskedAsked.isEmpty());
}

TEST_F(RevozevLaunchTest, AHeadlessClaudeTurnStartsOnceItsFoldersTrustIsKnown)
{
    QMap<QString, std::shared_ptr<QPromise<bool>>> asked;
    claudeTrusts = [&asked](const QString &folder) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        asked.insert(folder, promise);
        return promise->future();
    };
    RevozevService &s = headless();
    answer(claude, 1, QStringLiteral("done"));
    answer(claude, 2, QStringLiteral("done"));
    s.insertRun(runID, runningRun(plan({block("a"), block("b")})));
    s.tick(project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(turnCount(claude), 0);
    for (const auto &[id, trusted] : {std::pair{"a", true}, std::pair{"b", false}}) {
        const auto promise = asked.value(folder(QString::fromLatin1(id)));
        ASSERT_TRUE(promise) << id;
        promise->addResult(trusted);
        promise->finish();
    }
    ASSERT_TRUE(waitUntil([&] { return turnOver(QStringLiteral("a"), 2) && turnOver(QStringLiteral("b"), 2); }));
    for (int n : {1, 2}) {
        const bool ofA = prompt(claude, n).contains(QStringLiteral("Do a"));
        EXPECT_EQ(arguments(claude, n).contains(QStringLiteral("--setting-sources")), !ofA) << n;
    }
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
                 {"exit 2 saying why", 2, false, QStringLiteral("Tool use crashed \u00B7 out of memory")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        RevozevService &s = headless();
        answer(claude, 1, QStringLiteral("gave up"), c.status, c.success);
        if (!c.said.isEmpty())
            writeFile(turns(claude) + QStringLiteral("/run-1"), "printf 'starting\\n\\n%s\\n' '" + c.said.toUtf8() + "'\n");
        const QString reason = c.said.isEmpty() ? L("revozev.error.workerFailed")
                                                : L("revozev.error.workerSaid").replace(QStringLiteral("%@"), c.said);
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
        // The stats go out on the writer's thread: the write must be done before the file goes.
        platform::FileWriter::shared().wait(env.dataDir() + QStringLiteral("/revozev-stats.json"));
        EXPECT_TRUE(QFile::remove(env.dataDir() + QStringLiteral("/revozev-stats.json")));
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), RevozevService::blockBranch(integration, QStringLiteral("a"))});
    }
}

// A CLI that refuses to work (not signed in, not installed, too old) refuses again on any
// retry: the block fails once, in the CLI's words with what to do, without a re-plan, an
// escalation to another model or a failure held against the CLI.
TEST_F(RevozevLaunchTest, ARefusalEndsTheBlockOnceWithTheWayOut)
{
    struct Case {
        const char *name;
        QString cli;
        QByteArray said; // on standard error
        QString answer;  // the failed turn's own words
        int status;
        QString expected;
    } cases[] = {
        {"claude not signed in", claude, {}, QStringLiteral("Not logged in \u00B7 Please run /login"), 1,
         L10n::format(L("revozev.refusal.notSignedIn"),
                      {QStringLiteral("Claude Code"), QStringLiteral("Not logged in \u00B7 Please run /login")})},
        {"codex not signed in", QStringLiteral("codex"),
         "echo 'Reading prompt from stdin...'; echo 'Error: Not logged in. Run `codex login` or set CODEX_API_KEY.'", {}, 1,
         L10n::format(L("revozev.refusal.notSignedIn"),
                      {QStringLiteral("Codex"),
                       QStringLiteral("Error: Not logged in. Run `codex login` or set CODEX_API_KEY.")})},
        {"claude too old", claude, "echo \"error: unknown option '--verbose'\"", {}, 1,
         L10n::format(L("revozev.refusal.tooOld"), {QStringLiteral("Claude Code"), QStringLiteral("2.1.358"),
                                                     QStringLiteral("error: unknown option '--verbose'")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &cli : {claude, QStringLiteral("codex")}) {
            QDir(turns(cli)).removeRecursively();
            QDir().mkpath(turns(cli));
        }
        RevozevService &s = headless();
        if (!c.answer.isEmpty())
            answer(c.cli, 1, c.answer, c.status, false);
        else
            writeFile(turns(c.cli) + QStringLiteral("/status-1"), QByteArray::number(c.status));
        if (!c.said.isEmpty())
            writeFile(turns(c.cli) + QStringLiteral("/run-1"), c.said + '\n');
        RevozevRunState run = runningRun(plan({block("a"), block("b", {"a"})}));
        for (RevozevBlockState &block : run.blocks)
            block.assignment = WorkerAssignment{c.cli, std::nullopt};
        s.insertRun(runID, run);
        s.tick(project(repo), runID);
        ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }));

        EXPECT_EQ(phase(QStringLiteral("a")), Kind::failed);
        EXPECT_EQ(blockState(QStringLiteral("a")).phase.text.toStdString(), c.expected.toStdString());
        EXPECT_EQ(phase(QStringLiteral("b")), Kind::skipped);
        // No re-plan turn of the planner, no second turn of the CLI.
        EXPECT_EQ(turnCount(claude) + turnCount(QStringLiteral("codex")), 1);
        EXPECT_EQ(blockState(QStringLiteral("a")).assignment, (WorkerAssignment{c.cli, std::nullopt}));
        EXPECT_FALSE(blockState(QStringLiteral("a")).escalated);
        EXPECT_TRUE(s.stats().samples.isEmpty());
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), RevozevService::blockBranch(integration, QStringLiteral("a"))});
    }
}

// A headless gemini turn that fails says why on its block in gemini's own words: the error
// its stream ends on, not the retries and stack traces on its error output, and its exit
// statuses' messages without their colours. Lines recorded from the pinned gemini, offline.
TEST_F(RevozevLaunchTest, AFailedGeminiTurnSaysWhyInGeminisWords)
{
    const QString gemini = QStringLiteral("gemini");
    const auto said = [](const QString &words) { return L("revozev.error.workerSaid").replace(QStringLiteral("%@"), words); };
    const QByteArray trace = "Attempt 1 failed. Retrying with backoff... Error: exception TypeError: fetch failed sending request\n"
                             "    at file:///bundle/chunk-CP2ZRJOD.js:280501:13\n"
                             "    at async retryWithBackoff (file:///bundle/chunk-CP2ZRJOD.js:330963:22)\n"
                             "    at async GeminiClient.sendMessageStream (file:///bundle/chunk-CP2ZRJOD.js:368939:14)\n";
    struct Case {
        const char *name;
        QByteArray out;    // its standard output, stream-json
        QByteArray errors; // its error output
        int status;
        QString expected;
    } cases[] = {
        {"an API error in its stream",
         "{\"type\":\"init\",\"session_id\":\"05f3f451\",\"model\":\"auto\"}\n"
         "{\"type\":\"message\",\"role\":\"user\",\"content\":\"Do a\"}\n"
         "{\"type\":\"result\",\"status\":\"error\",\"error\":{\"type\":\"Error\",\"message\":"
         "\"[API Error: exception TypeError: fetch failed sending request]\"},\"stats\":{\"total_tokens\":0}}\n",
         "Warning: 256-color support not detected.\n" + trace, 1,
         said(QStringLiteral("[API Error: exception TypeError: fetch failed sending request]"))},
        {"a settings file it cannot read (52)", {},
         "\x1b[31mError in /home/u/.gemini/settings.json: Unexpected end of JSON input\n"
         "Please fix the configuration file(s) and try again.\x1b[0m\n",
         52,
         said(QStringLiteral("Error in /home/u/.gemini/settings.json: Unexpected end of JSON input Please fix the "
                                     "configuration file(s) and try again."))},
        {"no way to sign in (41)", {},
         "YOLO mode is enabled. All tool calls will be automatically approved.\n"
         "Please set an Auth method in your /home/u/.gemini/settings.json or specify one of the following environment "
         "variables before running: GEMINI_API_KEY, GOOGLE_GENAI_USE_VERTEXAI, GOOGLE_GENAI_USE_GCA\n",
         41,
         L10n::format(L("revozev.refusal.notSignedIn"),
                      {QStringLiteral("Gemini CLI"),
                       QStringLiteral("Please set an Auth method in your /home/u/.gemini/settings.json or specify one of the "
                                      "following environment variables before running: GEMINI_API_KEY, "
                                      "GOOGLE_GENAI_USE_VERTEXAI, GOOGLE_GENAI_USE_GCA")})},
        {"a folder it does not trust (55)", {},
         "Approval mode overridden to \"default\" because the current folder is not trusted.\n"
         "\x1b[31mGemini CLI is not running in a trusted directory. To proceed, either use `--skip-trust`.\x1b[0m\n",
         55,
         L10n::format(L("revozev.refusal.untrusted"),
                      {QStringLiteral("Gemini CLI"),
                       QStringLiteral("Gemini CLI is not running in a trusted directory. To proceed, either use `--skip-trust`.")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &cli : {claude, gemini}) {
            QDir(turns(cli)).removeRecursively();
            QDir().mkpath(turns(cli));
        }
        RevozevService &s = service({claude, gemini});
        setConfig([](RevozevConfig &config) { config.workersInTerminals = false; });
        if (!c.out.isEmpty())
            writeFile(turns(gemini) + QStringLiteral("/out-1"), c.out);
        writeFile(turns(gemini) + QStringLiteral("/errors-1"), c.errors);
        writeFile(turns(gemini) + QStringLiteral("/run-1"), "cat \"$FAKE_TURNS/gemini/errors-1\"\n");
        writeFile(turns(gemini) + QStringLiteral("/status-1"), QByteArray::number(c.status));
        // The planner declines the re-plan a mendable failure asks for.
        answer(claude, 1, QStringLiteral("no blocks for you"));
        RevozevRunState run = runningRun(plan({block("a")}));
        run.block(QStringLiteral("a"))->assignment = WorkerAssignment{gemini, std::nullopt};
        s.insertRun(runID, run);
        s.tick(project(repo), runID);
        ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }));

        EXPECT_EQ(phase(QStringLiteral("a")), Kind::failed);
        EXPECT_EQ(blockState(QStringLiteral("a")).phase.text.toStdString(), c.expected.toStdString());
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
    // The re-plan continues a copy of the planner's session: blocks re-planning at once share
    // none, and the planner's own stays.
    EXPECT_EQ(arguments(claude, 2).mid(0, 4),
              (QStringList{QStringLiteral("-p"), QStringLiteral("--resume"), QStringLiteral("plan-session"),
                           QStringLiteral("--fork-session")}));
    EXPECT_EQ(run->plannerSessionID, QStringLiteral("plan-session"));
    EXPECT_TRUE(prompt(claude, 3).contains(QStringLiteral("Do a-r1")));
}

// A run resumed after it was interrupted mid-turn: the block's worker continues its own
// conversation; with none to continue it starts from its worktree's last commit, told what it
// committed already. The half-done turn is never done again on top of itself.
TEST_F(RevozevLaunchTest, AResumedBlockContinuesItsTurnOrStartsFromItsLastCommit)
{
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "its conversation" : "its last commit");
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        RevozevService &s = headless();
        const QString branch = RevozevService::blockBranch(integration, QStringLiteral("a"));
        const QString path = folder(QStringLiteral("a"));
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch,
                  path, integration});
        writeFile(path + QStringLiteral("/first.txt"), "first half\n");
        repo.git({QStringLiteral("-C"), path, QStringLiteral("add"), QStringLiteral("first.txt")});
        repo.git({QStringLiteral("-C"), path, QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("First half of a")});
        writeFile(path + QStringLiteral("/second.txt"), "cut short\n");

        RevozevRunState run = runningRun(plan({block("a")}));
        run.blocks[0].phase = RevozevBlockPhase::of(Kind::working);
        run.blocks[0].startedAt = QDateTime::currentDateTimeUtc();
        if (known)
            run.blocks[0].sessionID = QStringLiteral("session-a");
        run.phase = RevozevRunPhase::interrupted;
        s.insertRun(runID, run);
        answer(claude, 1, QStringLiteral("done"));
        ASSERT_TRUE(finished(s.resume(runID, project(repo))));
        // The block leaves its turn only once the turn's process ended: the session it already
        // has, and a process not registered yet, would say so while the turn is still starting.
        ASSERT_TRUE(waitUntil([&] { return turnOver(QStringLiteral("a")) && phase(QStringLiteral("a")) != Kind::working; }));
        if (known) {
            EXPECT_EQ(arguments(claude, 1).mid(1, 2), (QStringList{QStringLiteral("--resume"), QStringLiteral("session-a")}));
            EXPECT_EQ(prompt(claude, 1), RevozevPrompts::resumeInterrupted(run.blocks[0].block));
        } else {
            EXPECT_FALSE(arguments(claude, 1).contains(QStringLiteral("--resume")));
            EXPECT_TRUE(prompt(claude, 1).contains(QStringLiteral("Do a")));
            EXPECT_TRUE(prompt(claude, 1).contains(QStringLiteral("First half of a")));
            // The uncommitted rest is kept, as a commit of its own the prompt names.
            EXPECT_TRUE(prompt(claude, 1).contains(QStringLiteral("Revozev: Title a (cut short)")));
        }
        EXPECT_EQ(readFile(path + QStringLiteral("/second.txt")), "cut short\n");
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), path});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch});
    }
}

// Two blocks re-planning at once: each planner turn is a process of its own, so a cancel ends
// both; a planner that starts once its run is over is stopped as it registers.
TEST_F(RevozevLaunchTest, EachRePlanningBlockHasAProcessOfItsOwn)
{
    RevozevService &s = headless();
    for (int n : {1, 2, 3})
        answer(claude, n, QStringLiteral("REVOZEV-REPLAN: wrong order"));
    writeFile(turns(claude) + QStringLiteral("/block-replans"), "");
    s.insertRun(runID, runningRun(plan({block("a"), block("b")})));
    s.tick(project(repo), runID);
    const QString a = RevozevService::replanKey(QStringLiteral("a"));
    const QString b = RevozevService::replanKey(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return s.processKeys(runID).contains(a) && s.processKeys(runID).contains(b); }));
    ASSERT_TRUE(waitUntil([&] { return blockedPids(claude).size() == 2; }));
    const QList<qint64> planners = blockedPids(claude);
    s.cancel(runID);
    EXPECT_TRUE(waitUntil([&] { return std::none_of(planners.cbegin(), planners.cend(), alive); }));

    auto late = std::make_shared<WorkerProcess>();
    s.registerProcess(late, runID, RevozevService::plannerKey);
    EXPECT_TRUE(waitUntil([&] { return late->stopRequested(); }));
    EXPECT_FALSE(s.processKeys(runID).contains(RevozevService::plannerKey));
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
    // Block "a" of a two-block run works headless and leaves a grandchild; their pids.
    std::pair<qint64, qint64> lingeringWorker()
    {
        lingering(1);
        RevozevService &s = headless();
        s.insertRun(runID, runningRun(plan({block("a"), block("b", {"a"})})));
        s.tick(project(repo), runID);
        EXPECT_TRUE(waitUntil([&] { return pid("grandchild", 1) > 0 && s.processKeys(runID).contains(QStringLiteral("a")); }));
        return {pid("child", 1), pid("grandchild", 1)};
    }
};

TEST_F(RevozevStopTest, CancelEndsTheWorkerAndItsGrandchildAndRecordsNothing)
{
    const auto [child, grandchild] = lingeringWorker();
    RevozevService &s = *m_service;
    s.cancel(runID);
    int changes = 0;
    QObject::connect(&s, &RevozevService::runsChanged, [&] { ++changes; });
    // The worker's turn ends once its group is gone; the launch then books it and stops.
    ASSERT_TRUE(waitUntil([&] { return !alive(child) && !alive(grandchild) && changes > 0; }));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    // Ended as stopped, on screen and on disk; what waited on it is frozen.
    EXPECT_EQ(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(L("revozev.error.stopped")));
    EXPECT_TRUE(blockState(QStringLiteral("a")).endedAt);
    EXPECT_EQ(phase(QStringLiteral("b")), Kind::skipped);
    const QList<RevozevBlockState> stored = blocksOnDisk();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].phase.kind, Kind::failed);
    EXPECT_EQ(turnCount(claude), 1);
    EXPECT_TRUE(s.stats().samples.isEmpty());
    EXPECT_FALSE(blockState(QStringLiteral("a")).transcript.join(u'\n').contains(QStringLiteral("[escalation]")));
}

// Quitting ends every worker with its group, at once, and fails no block: the runs file keeps
// the run in flight for the next start to show interrupted, and no re-plan turn runs.
TEST_F(RevozevStopTest, QuittingEndsEveryWorkerAndFailsNoBlock)
{
    const auto [child, grandchild] = lingeringWorker();
    RevozevService &s = *m_service;
    s.prepareForQuit();
    ASSERT_TRUE(waitUntil([&] { return !alive(child) && !alive(grandchild); }));
    // What the dying worker's end brings is let through before looking.
    ASSERT_TRUE(waitUntil([&] { return s.processKeys(runID).isEmpty(); }));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
    EXPECT_EQ(phase(QStringLiteral("a")), Kind::working);
    EXPECT_EQ(turnCount(claude), 1);
    EXPECT_TRUE(s.stats().samples.isEmpty());
    const QJsonObject saved = runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("phase")).toString(), QStringLiteral("running"));
    // The attempt under way ends with the quit: a resume counts the time worked, not the time away.
    const QList<RevozevBlockState> stored = blocksOnDisk();
    ASSERT_FALSE(stored.isEmpty());
    ASSERT_TRUE(stored[0].startedAt && stored[0].endedAt);
    EXPECT_GE(*stored[0].endedAt, *stored[0].startedAt);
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
    EXPECT_EQ(phase(QStringLiteral("a")), Kind::failed);
}

// --- Terminal workers on real terminals, with a stand-in Claude CLI drawing recorded screens

class RevozevTerminalTest : public RevozevStopTest, protected TerminalWorkers {
protected:
    void SetUp() override
    {
        RevozevStopTest::SetUp();
        QSettings().clear();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        const QString terminalBin = env.path(QStringLiteral("terminal-bin"));
        QDir().mkpath(stand());
        // The typed command line finds this "claude" first. Each start is counted. In "trust"
        // mode it first asks claude's recorded question: the arrow keys move its pointer,
        // Return on "Yes" goes on and on "No" ends as claude does; every byte the menu got is
        // kept ("still": the arrow keys move nothing; "bypass": claude's bypass warning, left
        // drawn on "No, exit" without a word, as claude leaves it). "refuse" ends at once in claude's words for root.
        // "key" first asks claude's recorded question about a key in its environment and goes on
        // at Return, whatever was chosen. Then it reads a prompt (one
        // bracketed paste, then Return), works with the busy screen and comes back to its input
        // box; "stuck" mode stays busy and silent, "screen" mode ends its turn on the recorded
        // screen named in "screen" (at its input box, or asking) and changes nothing, keeping
        // each byte it gets in "screen-keys". "tall" mode asks as
        // "approve" does, claude's approval cut off ("↑ 4 more lines") while its terminal has
        // fewer rows than the file "tall" says, whole from there, drawn again at each new size, and
        // takes its keys as they come. In "approve" mode the work asks first to run
        // the block's own command (the block's id in it) in the recorded dialog of the CLI it runs
        // as, "claude", "codex" or "gemini", and goes on once Return comes; every byte that dialog
        // got is kept; with a "work" file it first writes "work-<block>.txt" into its worktree.
        // As claude, its title turns idle first and it waits for permission a moment
        // before it draws the dialog; with a "pointer" file the arrow keys move claude's pointer,
        // and Return on "No" ends the turn at its input box with nothing done. In "ask" mode the
        // work writes "work.txt" into the worktree, then draws the screen named in "screen" and
        // waits for Return before it comes back to its input box. A "usage" file makes each turn write claude's transcript of it
        // into its project folder, under the session id it was given, its first message's first
        // line a moment before the rest.
        putFirstOnPath(terminalBin, QByteArray("#!/bin/sh\n"
                                               "screens='" KAVRIT_FIXTURES_DIR "/screens'\n"
                                               "d='" + stand().toUtf8() + "'\n"
                                               "n=$(($(cat \"$d/count\" 2>/dev/null || echo 0) + 1)); echo \"$n\" > \"$d/count\"\n"
                                               "printf '%s\\n' \"$@\" > \"$d/args-$n\"\n"
                                               "mode=$(cat \"$d/mode\" 2>/dev/null)\n"
                                               "cli=$(basename \"$0\"); b=$(basename \"$PWD\"); b=${b##*--}\n"
                                               "case \"$cli\" in\n"
                                               "  codex) box=codex-input-placeholder.txt; ask=codex-approval-built.txt; cmd=\"s/fixtures.tar.gz/$b.tar.gz/\";;\n"
                                               "  gemini) box=gemini-input-autoedit.txt; ask=gemini-approval-shell.txt; cmd=\"s/Add div/Add $b/g\";;\n"
                                               "  *) box=claude-input-empty.txt; ask=claude-permission-bash.txt; cmd=\"s/Add div/Add $b/\";;\n"
                                               "esac\n"
                                               "esc=$(printf '\\033')\n"
                                               "stty -echo -icanon\n"
                                               "printf '\\033[?2004h'\n"
                                               "draw() { printf '\\033[2J\\033[999;1H\\n'; sed \"$2\" \"$screens/$1\" | sed 's/$/\\r/'; }\n"
                                               "byte() { dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n'; }\n"
                                               "if [ \"$mode\" = refuse ]; then cat \"$screens/claude-refusal-root.txt\"; exit 1; fi\n"
                                               "if [ \"$mode\" = key ]; then draw claude-api-key.txt ''\n"
                                               "  while c=$(byte); do printf '%s ' \"$c\" >> \"$d/menu-$n\"; case \"$c\" in 0d|0a) break;; esac; done; fi\n"
                                               "if [ \"$mode\" = trust ] || [ \"$mode\" = still ] || [ \"$mode\" = bypass ]; then sel=0\n"
                                               "  dialog=claude-trust-repository.txt; [ \"$mode\" = bypass ] && dialog=claude-bypass-warning.txt\n"
                                               "  while :; do\n"
                                               "    if [ $sel = 0 ]; then draw $dialog ''; else\n"
                                               "      draw $dialog 's/ \xe2\x9d\xaf No/   No/;s/   Yes, I/ \xe2\x9d\xaf Yes, I/'; fi\n"
                                               "    c=$(byte); printf '%s ' \"$c\" >> \"$d/menu-$n\"\n"
                                               "    case \"$c\" in\n"
                                               "      1b) c2=$(byte); c3=$(byte); printf '%s%s ' \"$c2\" \"$c3\" >> \"$d/menu-$n\"\n"
                                               "          [ \"$mode\" = still ] || case \"$c3\" in 42) sel=1;; 41) sel=0;; esac;;\n"
                                               "      0d|0a) if [ $sel = 1 ]; then touch \"$d/trusted-$n\"; break; fi\n"
                                               "          [ \"$mode\" = bypass ] && exit 1\n"
                                               "          printf '\\r\\n%s\\r\\n' \"Claude Code didn't start because this folder isn't trusted.\"; exit 1;;\n"
                                               "    esac\n"
                                               "  done\n"
                                               "fi\n"
                                               "while :; do\n"
                                               "  draw \"$box\" ''\n"
                                               "  while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$d/prompts\";\n"
                                               "    case \"$line\" in *\"$esc[201~\"*) break;; esac; done\n"
                                               "  echo turn >> \"$d/turns\"\n"
                                               "  if [ -f \"$d/usage\" ]; then t=\"$HOME/.claude/projects/$(printf %s \"$PWD\" | sed 's/[^A-Za-z0-9]/-/g')\"\n"
                                               "    sid=; prev=; for a in \"$@\"; do [ \"$prev\" = --session-id ] && sid=$a; prev=$a; done\n"
                                               "    mkdir -p \"$t\"; u='" KAVRIT_FIXTURES_DIR "/transcripts/claude-worker-usage.jsonl'\n"
                                               "    sed -n '1,2p' \"$u\" | sed \"s#/tmp/proj#$PWD#g;s#7b1e2c55-3f0a-4c1d-9e8b-2a6f4d9c0e11#$sid#g\" >> \"$t/$sid.jsonl\"; sleep 1\n"
                                               "    sed -n '3,$p' \"$u\" | sed \"s#/tmp/proj#$PWD#g;s#7b1e2c55-3f0a-4c1d-9e8b-2a6f4d9c0e11#$sid#g\" >> \"$t/$sid.jsonl\"; fi\n"
                                               "  if [ \"$cli\" = claude ]; then draw claude-busy-retrying.txt ''; fi\n"
                                               "  if { [ \"$mode\" = approve ] || [ \"$mode\" = tall ]; } && [ ! -f \"$d/approved-$b\" ]; then\n"
                                               "    if [ -f \"$d/work\" ]; then echo \"$b\" > \"work-$b.txt\"; fi\n"
                                               "    if [ \"$cli\" = claude ]; then printf '\\033]0;\xe2\xa0\x82 Claude Code\\007'; sleep 1\n"
                                               "      printf '\\033]0;\xe2\x9c\xb3 Claude Code\\007'; draw claude-permission-waiting.txt \"$cmd\"; fi\n"
                                               "    if [ \"$mode\" = tall ]; then shown=; sel=0; stty min 0 time 2; while :; do\n"
                                               "      size=$(stty size); if [ \"${size%% *}\" -lt \"$(cat \"$d/tall\" 2>/dev/null || echo 0)\" ]; then\n"
                                               "        want=claude-approval-commit-48x11.txt; else want=$ask; fi\n"
                                               "      [ \"$want $size\" = \"$shown\" ] || { draw \"$want\" \"$cmd\"; shown=\"$want $size\"; }\n"
                                               "      c=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
                                               "      if [ -n \"$c\" ]; then printf '%s ' \"$c\" >> \"$d/approval-$b\"; case \"$c\" in 0d|0a) break;; esac; fi\n"
                                               "      done; stty min 1 time 0\n"
                                               "    else sleep 1; draw \"$ask\" \"$cmd\"; sel=0\n"
                                               "    while c=$(byte); do printf '%s ' \"$c\" >> \"$d/approval-$b\";\n"
                                               "      case \"$c\" in\n"
                                               "        1b) c2=$(byte); c3=$(byte); printf '%s%s ' \"$c2\" \"$c3\" >> \"$d/approval-$b\"\n"
                                               "            if [ -f \"$d/pointer\" ] && [ \"$cli\" = claude ]; then\n"
                                               "              case \"$c3\" in 42) [ $sel -lt 2 ] && sel=$((sel + 1));; 41) [ $sel -gt 0 ] && sel=$((sel - 1));; esac\n"
                                               "              draw \"$ask\" \"$cmd;s/ \xe2\x9d\xaf 1\\./   1./;s/   $((sel + 1))\\./ \xe2\x9d\xaf $((sel + 1))./\"; fi;;\n"
                                               "        0d|0a) break;;\n"
                                               "      esac; done; fi\n"
                                               "    if [ $sel = 2 ]; then touch \"$d/declined-$b\"; else touch \"$d/approved-$b\"\n"
                                               "    if [ \"$cli\" = claude ]; then printf '\\033]0;\xe2\xa0\x82 Claude Code\\007'\n"
                                               "      draw claude-busy-retrying.txt ''; sleep 1; printf '\\033]0;\xe2\x9c\xb3 Claude Code\\007'; fi; fi\n"
                                               "  fi\n"
                                               "  if [ \"$mode\" = ask ] && [ ! -f \"$d/answered-$b\" ]; then echo done > work.txt\n"
                                               "    sleep 1; draw \"$(cat \"$d/screen\")\" ''\n"
                                               "    while c=$(byte); do case \"$c\" in 0d|0a) break;; esac; done\n"
                                               "    touch \"$d/answered-$b\"\n"
                                               "  fi\n"
                                               "  if [ \"$mode\" = stuck ]; then exec sleep 300; fi\n"
                                               "  if [ \"$mode\" = screen ]; then\n"
                                               "    sleep 1; draw \"$(cat \"$d/screen\")\" ''\n"
                                               "    while c=$(byte) && [ -n \"$c\" ]; do printf '%s ' \"$c\" >> \"$d/screen-keys\"; done; exec sleep 300; fi\n"
                                               "  sleep 1\n"
                                               "done\n"), {"codex", "gemini"});

        p = openStore(env.path(QStringLiteral("state.json")), repo.path());
    }
    void TearDown() override
    {
        m_service.reset();
        closeWorkers();
        QSettings().clear();
        RevozevStopTest::TearDown();
    }

    QString stand() const { return env.path(QStringLiteral("stand-in")); }
    // How a block whose claude ended on the user's "No, exit" to its trust question ends.
    static QString trustDeclined()
    {
        return L10n::format(L("revozev.error.setupDeclined"),
                            {QStringLiteral("Claude Code"), QStringLiteral("No, exit"), QStringLiteral("Trust this repository?"),
                             QStringLiteral("Claude Code didn't start because this folder isn't trusted.")});
    }
    void mode(const char *name) { writeFile(stand() + QStringLiteral("/mode"), name); }
    int turnsTaken() const { return readFile(stand() + QStringLiteral("/turns")).count("turn"); }

    // The nudges keep their times unless a test is about them.
    RevozevService &inTerminals(int stallSeconds = 600, bool quickNudges = false,
                                const QStringList &installed = {QStringLiteral("claude")})
    {
        RevozevService &s = service(installed);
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
    // Between the cases of one test: the run's sessions and service go, and so do blocks a and
    // b's worktrees and branches, so that the next case starts from the repository alone.
    void endRunOfBlocksAAndB()
    {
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
    // Careful workers a and b, each asked for its commit: a's approved, b's declined on the
    // board, so that b waits for the user at the final gate. Each review says ok.
    RevozevService &runWithBsCommitDeclined()
    {
        mode("approve");
        writeFile(stand() + QStringLiteral("/pointer"), "");
        writeFile(stand() + QStringLiteral("/work"), "");
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
                  Worktree::worktreePath(repo.path(), integration), integration});
        for (int n = 1; n <= 4; ++n)
            answer(claude, n, QStringLiteral("{\"verdict\":\"ok\"}"));
        RevozevService &s = inTerminals(600, true);
        setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
        RevozevRunState run = runningRun(plan({block("a"), block("b")}));
        for (RevozevBlockState &b : run.blocks)
            b.reviewer = WorkerAssignment{claude, std::nullopt};
        start(run);
        EXPECT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 2; }, terminalLimit));
        for (const RevozevService::WorkerQuestion &asking : s.workerQuestions(runID))
            s.answerWorkerQuestion(runID, asking.sessionID, asking.question,
                                   asking.blockID == QLatin1String("b") ? int(asking.question.options.size()) - 1 : 0);
        EXPECT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }, terminalLimit));
        EXPECT_TRUE(blockState(QStringLiteral("b")).waitsForUser());
        return s;
    }
    // One block "a" on `cli`'s stand-in, which shows the recorded `screen` and waits.
    RevozevService &oneWorkerShowing(const QString &cli, const char *screen)
    {
        mode("screen");
        writeFile(stand() + QStringLiteral("/screen"), screen);
        RevozevService &s = inTerminals(600, false, {cli});
        RevozevRunState run = runningRun(plan({block("a")}));
        run.block(QStringLiteral("a"))->assignment = WorkerAssignment{cli, std::nullopt};
        start(run);
        return s;
    }
    // As `oneWorkerShowing`, once its screen reads as one question of `kind`; none if it never does.
    RevozevService *oneWorkerAsking(const QString &cli, const char *screen, sessions::CliQuestion::Kind kind)
    {
        RevozevService &s = oneWorkerShowing(cli, screen);
        const bool asks = waitUntil([&] {
            const auto asking = s.workerQuestions(runID);
            return asking.size() == 1 && asking[0].question.kind == kind;
        }, terminalLimit);
        return asks ? &s : nullptr;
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
    Project p;
};

// The worker types into a session of its own in the run's panes, unselected and uncounted;
// the turn ends once the agent has worked and is back at its prompt. A merged block's session
// stays for the final gate to show, until the run ends (its tab closed); another run's, whose
// branch begins with this one's, is never taken.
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
    EXPECT_TRUE(store->session(workerID));
    EXPECT_EQ(s.workerSession(QStringLiteral("a"), runID), std::optional<QUuid>(workerID));

    run.phase = RevozevRunPhase::done;
    s.insertRun(runID, run);
    ASSERT_TRUE(finished(s.remove(p, runID)));
    EXPECT_FALSE(store->session(workerID));
    EXPECT_FALSE(s.workerSession(QStringLiteral("a"), runID));
    EXPECT_TRUE(store->session(foreign->id()));
    QDir(request.folder).removeRecursively();
}

// A terminal worker's cost and tokens come from its CLI's transcript, read as it grows: each
// message is counted once however its lines are split between reads, costed at the prices the
// cost view uses, on the block and in what the runs file keeps.
TEST_F(RevozevTerminalTest, ATerminalWorkersTranscriptGivesItsBlockCostAndTokens)
{
    prices = [] {
        PriceTable table;
        table.insert(QStringLiteral("claude-opus-5-6"), {5, 25, 0.5, 6.25});
        return table;
    };
    writeFile(stand() + QStringLiteral("/usage"), "");
    inTerminals();
    start(runningRun(plan({block("a")})));
    // 12000 + 3000 and 8000 + 2000 tokens in and out; the cache reads are costed, not counted.
    const double cost = (20000 * 5 + 5000 * 25 + 70000 * 0.5) / 1e6;
    ASSERT_TRUE(waitUntil([&] { return blockState(QStringLiteral("a")).tokens == 25000; }, terminalLimit))
        << blockState(QStringLiteral("a")).tokens;
    EXPECT_NEAR(blockState(QStringLiteral("a")).costUSD, cost, 1e-9);
    ASSERT_TRUE(waitUntil([&] { return !m_service->waitsForTurn(workerOf(QStringLiteral("a"))->id()); }, terminalLimit));
    EXPECT_EQ(blockState(QStringLiteral("a")).tokens, 25000);
    EXPECT_NEAR(m_service->run(runID)->totalCostUSD(), cost, 1e-9);
    ASSERT_TRUE(waitUntil([&] {
        const QList<RevozevBlockState> stored = blocksOnDisk();
        return !stored.isEmpty() && stored[0].tokens == 25000;
    }));
    EXPECT_NEAR(blocksOnDisk()[0].costUSD, cost, 1e-9);

    // The block's figures on the board, and the run's in its report.
    StoreRevozevBoardHost host(*store, nullptr);
    RevozevDetailPane pane(RevozevBoardContext{m_service.get(), &host, runID, p}, blockState(QStringLiteral("a")),
                           *m_service->run(runID), false);
    const QStringList tiles = pane.tileTexts();
    EXPECT_TRUE(tiles.contains(RevozevBoard::costText(cost))) << tiles.join(u',').toStdString();
    EXPECT_TRUE(tiles.contains(QStringLiteral("25k"))) << tiles.join(u',').toStdString();
    const QString report = RevozevBoard::completionStats(*m_service->run(runID), QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(report.contains(RevozevBoard::costText(cost))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("25k tokens"))) << report.toStdString();
}

// Claude asks each new worker whether to trust the repository: the workers wait, in the CLI's
// words, and nothing is typed into the menu (no prompt, no nudge). A set-up question is
// answered once for the run and each worker asking it gets that answer; any other is one
// card per worker. Then the prompts go in and the turns run.
// A terminal worker's model, on the heap as routing makes it, reaches its command line and
// stays the block's through a fix turn (a braced value inside the fix turn's wait was destroyed
// twice, freeing the run's own text while the run still held it).
TEST_F(RevozevTerminalTest, ATerminalWorkersModelStaysTheBlocksThroughAFixTurn)
{
    RevozevService &s = inTerminals();
    RevozevCommands commands;
    commands.build = QStringLiteral("echo 'error: red build'; exit 2");
    s.setCommands(repo.path(), commands);
    setConfig([](RevozevConfig &config) { config.maxRetries = 1; });
    RevozevRunState run = runningRun(plan({block("a")}));
    const QString model = QStringLiteral("claude-sonnet-test");
    run.block(QStringLiteral("a"))->assignment = WorkerAssignment{claude, QString(model.constData(), model.size())};
    start(run);
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
    EXPECT_TRUE(readFile(stand() + QStringLiteral("/args-1")).contains(model.toUtf8()));
    // The red build gets its one fix turn, which ends: the wait that held the value is over.
    ASSERT_TRUE(waitUntil([&] { return blockState(QStringLiteral("a")).fixCount == 1; }, terminalLimit));
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 2; }, terminalLimit));
    ASSERT_TRUE(waitUntil([&] { return blockState(QStringLiteral("a")).phase.kind == Kind::failed; }, terminalLimit));
    // The run goes with every copy of its text (escalation may have routed the block anew).
    m_service.reset();
}

TEST_F(RevozevTerminalTest, TheCliQuestionWaitsForTheUserWhoAnswersOnceForTheRun)
{
    mode("trust");
    RevozevService &s = inTerminals(600, true);
    start(runningRun(plan({block("a"), block("b")})));
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 2; }, terminalLimit));
    const QList<RevozevService::WorkerQuestion> asking = s.workerQuestions(runID);
    EXPECT_EQ(asking[0].blockID, QStringLiteral("a"));
    EXPECT_EQ(asking[0].question.text(), QStringLiteral("Trust this repository?"));
    EXPECT_EQ(asking[0].question.options,
              QStringList({QStringLiteral("No, exit"), QStringLiteral("Yes, I trust this repository")}));
    EXPECT_TRUE(asking[0].question.sameAs(asking[1].question));
    for (const char *id : {"a", "b"}) {
        EXPECT_EQ(workerOf(QString::fromLatin1(id))->status(), SessionStatus::waiting());
        EXPECT_EQ(phase(QString::fromLatin1(id)), Kind::working);
    }

    // The board shows the question once for both blocks when it is a set-up one (the screen
    // reader tells), else once per block; each card takes its answer.
    RevozevWorkerQuestions questions(RevozevBoardContext{&s, nullptr, runID, p});
    questions.setRun(*s.run(runID));
    const bool shared = asking[0].question.isSetup();
    ASSERT_EQ(questions.shown().size(), shared ? 1 : 2);
    EXPECT_EQ(questions.shown()[0].question, QStringLiteral("Trust this repository?"));
    EXPECT_EQ(questions.shown()[0].answers, asking[0].question.options);
    EXPECT_EQ(questions.shown()[0].blocks, shared ? QStringList({QStringLiteral("Title a"), QStringLiteral("Title b")})
                                                  : QStringList({QStringLiteral("Title a")}));
    EXPECT_EQ(questions.shown()[0].scope, L(shared ? "revozev.question.forRun" : "revozev.question.thisAgent"));
    questions.answer(0, 1);
    if (!shared) {
        // The answer went to the first worker alone.
        ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
        EXPECT_EQ(workerOf(QStringLiteral("b"))->status(), SessionStatus::waiting());
        questions.setRun(*s.run(runID));
        ASSERT_EQ(questions.shown().size(), 1);
        EXPECT_EQ(questions.shown()[0].blocks, QStringList({QStringLiteral("Title b")}));
        questions.answer(0, 1);
    }
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 2; }, terminalLimit));
    // Each menu got the pointer moved to "Yes" and one Return (a line feed past the terminal):
    // no paste, no nudge.
    for (int n : {1, 2})
        EXPECT_EQ(readFile(stand() + QStringLiteral("/menu-%1").arg(n)), QByteArray("1b 5b42 0a ")) << n;
    EXPECT_TRUE(readFile(stand() + QStringLiteral("/prompts")).contains("Do a"));
    EXPECT_TRUE(readFile(stand() + QStringLiteral("/prompts")).contains("Do b"));
    ASSERT_TRUE(waitUntil([&] { return !s.waitsForTurn(workerOf(QStringLiteral("a"))->id()); }, terminalLimit));
    EXPECT_NE(phase(QStringLiteral("a")), Kind::failed);
    EXPECT_TRUE(s.workerQuestions(runID).isEmpty());
}

// After "Not now" a terminal worker's session goes without the folder's code: no command tool,
// none of its settings, hooks or MCP servers, no full-permission flag. A yes on its CLI's own
// trust card (after which the CLI trusts the folder) turns neither that nor the block's build
// on; the run's own question stays on the live board, with its yes alone.
TEST_F(RevozevTerminalTest, ANotNowRunStaysWithoutTheFoldersCodeAfterAYesOnTheClisOwnCard)
{
    mode("trust");
    const QString built = env.path(QStringLiteral("built"));
    RevozevService &s = inTerminals(600, true);
    s.setCommands(repo.path(), RevozevCommands{QStringLiteral("touch ") + built, std::nullopt, std::nullopt});
    RevozevRunState run = runningRun(plan({block("a")}));
    run.trustDeclined = true;
    start(run);
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 1; }, terminalLimit));
    const QStringList typed =
        QString::fromUtf8(readFile(stand() + QStringLiteral("/args-1"))).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(typed.contains(QStringLiteral("--dangerously-skip-permissions"))) << typed.join(u' ').toStdString();
    EXPECT_EQ(typed.value(typed.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read,Edit,Write,Glob,Grep"));
    EXPECT_EQ(typed.value(typed.indexOf(QStringLiteral("--setting-sources")) + 1), QStringLiteral("user"));
    EXPECT_TRUE(typed.contains(QStringLiteral("--strict-mcp-config")));
    // claude keeps only the last "--settings": the block on writes outside and the session's
    // hooks go in one.
    EXPECT_EQ(typed.count(QStringLiteral("--settings")), 1) << typed.join(u' ').toStdString();
    const QJsonObject settings =
        QJsonDocument::fromJson(typed.value(typed.indexOf(QStringLiteral("--settings")) + 1).toUtf8()).object();
    EXPECT_EQ(settings.value(u"permissions").toObject().value(u"blockWritesOutsideWorkingDirectories"), QJsonValue(true));
    EXPECT_TRUE(settings.value(u"hooks").toObject().contains(u"PreToolUse")) << typed.join(u' ').toStdString();
    EXPECT_TRUE(blockState(QStringLiteral("a")).commandsLeftOut);

    RevozevLiveBoard board(RevozevBoardContext{&s, nullptr, runID, p});
    board.setRun(*s.run(runID));
    EXPECT_EQ(board.notices().value(0), QStringLiteral("trust"));
    EXPECT_FALSE(board.trust()->notNowButton()->isVisibleTo(board.trust()));
    EXPECT_TRUE(board.trust()->yesButton()->isVisibleTo(board.trust()));

    const RevozevService::WorkerQuestion asked = s.workerQuestions(runID).first();
    EXPECT_TRUE(asked.question.topic == sessions::CliQuestion::Topic::trust);
    s.answerWorkerQuestion(runID, asked.sessionID, asked.question, 1);
    ASSERT_TRUE(waitUntil([&] { return blockState(QStringLiteral("a")).gatesLeftOut; }, terminalLimit));
    EXPECT_TRUE(QFileInfo::exists(stand() + QStringLiteral("/trusted-1")));
    EXPECT_FALSE(QFileInfo::exists(built));
}

// An answer from the board that does not reach the CLI says why on its card: the pointer that
// did not move gets no Return, and the card stays the user's; an answer to a worker whose
// terminal ended says so on its block. Such an answer is not kept for the run: the next worker
// asking the same gets nothing typed until the user answers it.
TEST_F(RevozevTerminalTest, AnAnswerThatDoesNotReachTheCliSaysWhyOnItsCard)
{
    mode("still");
    RevozevService &s = inTerminals(600, true);
    setConfig([](RevozevConfig &config) { config.maxConcurrent = 1; });
    start(runningRun(plan({block("a"), block("b")})));
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 1; }, terminalLimit));
    RevozevWorkerQuestions questions(RevozevBoardContext{&s, nullptr, runID, p});
    questions.setRun(*s.run(runID));
    ASSERT_EQ(questions.shown().size(), 1);
    EXPECT_TRUE(questions.shown()[0].problem.isEmpty());
    questions.answer(0, 1);
    ASSERT_TRUE(waitUntil([&] {
        questions.setRun(*s.run(runID));
        return questions.shown().size() == 1 && !questions.shown()[0].problem.isEmpty();
    }, terminalLimit));
    EXPECT_EQ(questions.shown()[0].problem, L("revozev.question.problem.pointerStuck"));
    EXPECT_EQ(s.workerQuestions(runID).value(0).problem, sessions::CliAnswerProblem::pointerStuck);
    EXPECT_EQ(readFile(stand() + QStringLiteral("/menu-1")), QByteArray("1b 5b42 ")) << "no Return";
    EXPECT_EQ(turnsTaken(), 0);

    // The worker's terminal ends: the answer to its card goes nowhere, and its block says so.
    const RevozevService::WorkerQuestion asked = s.workerQuestions(runID).value(0);
    SessionController *worker = workerOf(QStringLiteral("a"));
    ASSERT_TRUE(worker);
    worker->terminate();
    ASSERT_TRUE(waitUntil([&] { return worker->hasExited(); }, terminalLimit));
    s.answerWorkerQuestion(runID, asked.sessionID, asked.question, 1);
    EXPECT_EQ(blockState(QStringLiteral("a")).lastAction, L("revozev.question.problem.sessionEnded"));

    // Block b's worker starts once a's has failed, and asks the same.
    ASSERT_TRUE(waitUntil([&] {
        const auto asking = s.workerQuestions(runID);
        return asking.size() == 1 && asking[0].blockID == QLatin1String("b");
    }, terminalLimit));
    const RevozevService::WorkerQuestion again = s.workerQuestions(runID).value(0);
    EXPECT_TRUE(again.question.sameAs(asked.question));
    // The user's "No": its Return is all the menu ever got.
    s.answerWorkerQuestion(runID, again.sessionID, again.question, 0);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("b")) == Kind::failed; }, terminalLimit));
    EXPECT_EQ(readFile(stand() + QStringLiteral("/menu-2")), QByteArray("0a "));
}

// In careful mode each worker's CLI asks, mid-turn, to run its own command: the turn goes on
// waiting, each worker's card shows its command in the CLI's words, and the answer on one card
// goes to that worker alone, as the one key the dialog needs; the other still asks. Claude
// then works on and its turn ends.
TEST_F(RevozevTerminalTest, AnApprovalMidTurnWaitsOnItsOwnCardAndGoesToItsWorkerAlone)
{
    const struct {
        const char *cli;
        const char *command;  // the block's command as the card shows it, %1 the block's id
        const char *question;
    } cases[] = {
        {"claude", "git add -A && git commit -q -m 'Add %1'", "Do you want to proceed?"},
        {"codex", "$ curl -s https://example.com/%1.tar.gz", "Would you like to run the following command?"},
        {"gemini", "git add -A && git commit -q -m 'Add %1'", "Allow execution of [Shell]?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cli);
        const QString cli = QString::fromLatin1(c.cli);
        QDir(stand()).removeRecursively();
        QDir().mkpath(stand());
        mode("approve");
        RevozevService &s = inTerminals(600, true, {cli});
        setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
        RevozevRunState run = runningRun(plan({block("a"), block("b")}));
        for (RevozevBlockState &b : run.blocks)
            b.assignment = WorkerAssignment{cli, std::nullopt};
        start(run);
        const auto command = [&](const char *id) { return QString::fromLatin1(c.command).arg(QLatin1String(id)); };
        ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 2; }, terminalLimit));
        for (const RevozevService::WorkerQuestion &asking : s.workerQuestions(runID)) {
            SCOPED_TRACE(asking.blockID.toStdString());
            EXPECT_EQ(asking.question.topic, sessions::CliQuestion::Topic::action);
            EXPECT_EQ(asking.question.question, QString::fromLatin1(c.question));
            EXPECT_TRUE(asking.question.detail.contains(command(qPrintable(asking.blockID)))) << asking.question.detail.toStdString();
            EXPECT_TRUE(s.waitsForTurn(asking.sessionID));
            EXPECT_EQ(phase(asking.blockID), Kind::working);
        }
        // Careful: none of the CLIs' flags that let it act unasked.
        const QByteArray arguments = readFile(stand() + QStringLiteral("/args-1"));
        for (const char *unasked : {"--dangerously-skip-permissions", "--yolo", "yolo"})
            EXPECT_FALSE(arguments.split('\n').contains(unasked)) << arguments.toStdString();

        RevozevWorkerQuestions questions(RevozevBoardContext{&s, nullptr, runID, p});
        questions.setRun(*s.run(runID));
        ASSERT_EQ(questions.shown().size(), 2);
        for (int card = 0; card < 2; ++card) {
            const char *id = card == 0 ? "a" : "b";
            EXPECT_EQ(questions.shown()[card].blocks, QStringList({QStringLiteral("Title ") + QLatin1String(id)}));
            EXPECT_TRUE(questions.shown()[card].detail.contains(command(id))) << questions.shown()[card].detail.toStdString();
            EXPECT_FALSE(questions.shown()[card].detail.contains(command(card == 0 ? "b" : "a")));
            // Its answer goes to that worker alone, but for claude's "don't ask again", which
            // claude keeps in the checkout's settings: the card says so.
            if (cli == claude)
                EXPECT_TRUE(questions.shown()[card].scope.contains(QStringLiteral("/.claude/settings.local.json"))
                            && questions.shown()[card].scope.endsWith(L("revozev.question.otherAnswersThisAgent")))
                    << questions.shown()[card].scope.toStdString();
            else
                EXPECT_EQ(questions.shown()[card].scope, L("revozev.question.thisAgent"));
        }
        questions.answer(0, 0);
        // Worker a goes on; b still asks, its dialog untouched. Nothing but the answer's Return
        // (a line feed past the terminal) went into a's dialog.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(stand() + QStringLiteral("/approved-a")); }, terminalLimit));
        EXPECT_EQ(readFile(stand() + QStringLiteral("/approval-a")), QByteArray("0a "));
        ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 1; }, terminalLimit));
        EXPECT_EQ(s.workerQuestions(runID).first().blockID, QStringLiteral("b"));
        EXPECT_TRUE(s.waitsForTurn(workerOf(QStringLiteral("b"))->id()));
        EXPECT_FALSE(QFile::exists(stand() + QStringLiteral("/approval-b")));

        questions.setRun(*s.run(runID));
        ASSERT_EQ(questions.shown().size(), 1);
        EXPECT_TRUE(questions.shown()[0].detail.contains(command("b")));
        questions.answer(0, 0);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(stand() + QStringLiteral("/approved-b")); }, terminalLimit));
        EXPECT_EQ(readFile(stand() + QStringLiteral("/approval-b")), QByteArray("0a "));
        if (cli == claude) {
            for (const char *id : {"a", "b"}) {
                ASSERT_TRUE(waitUntil([&] { return !s.waitsForTurn(workerOf(QString::fromLatin1(id))->id()); }, terminalLimit)) << id;
                // The stand-in changes nothing: once its turn is over the block may go on to
                // fail for that alone, never for the question it asked.
                const RevozevBlockPhase &after = blockState(QString::fromLatin1(id)).phase;
                EXPECT_TRUE(after.kind != Kind::failed || after.text == L("revozev.error.noChanges"))
                    << id << ": " << after.text.toStdString();
            }
        }
        EXPECT_TRUE(waitUntil([&] { return s.workerQuestions(runID).isEmpty(); }, terminalLimit));

        endRunOfBlocksAAndB();
    }
}

// A worker that worked and then asks on a screen the program cannot read (a dialog of no form
// it knows, an approval a short pane cuts) has not finished its turn, however idle its screen
// looks: its block stays open, says it waits on the user and shows the worker on the board,
// and nothing of its work is committed for it. Once the user answers in the terminal and the
// CLI is back at its input box, the block goes on and its work is committed.
TEST_F(RevozevTerminalTest, AWorkerAskingWhatTheProgramCannotReadKeepsItsBlockOpen)
{
    for (const char *screen : {"claude-dialog-unknown-built.txt", "claude-approval-commit-40x10.txt"}) {
        SCOPED_TRACE(screen);
        QDir(stand()).removeRecursively();
        QDir().mkpath(stand());
        mode("ask");
        writeFile(stand() + QStringLiteral("/screen"), screen);
        RevozevService &s = inTerminals(600, true);
        setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
        start(runningRun(plan({block("a")})));
        ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
        SessionController *worker = workerOf(QStringLiteral("a"));
        ASSERT_TRUE(worker);
        const QString branch = RevozevService::blockBranch(integration, QStringLiteral("a"));
        const auto committed = [&] { return repo.git({QStringLiteral("log"), QStringLiteral("--format=%s"), integration + QStringLiteral("..") + branch}); };

        // The board lists it as asking; an idle status that came with the silence ended no turn.
        ASSERT_TRUE(waitUntil([&] {
            const auto asking = s.workerQuestions(runID);
            return asking.size() == 1 && asking[0].blockID == QLatin1String("a")
                && worker->status().value != SessionStatus::Case::working;
        }, terminalLimit));
        EXPECT_TRUE(s.waitsForTurn(worker->id()));
        EXPECT_EQ(phase(QStringLiteral("a")), Kind::working);
        if (!worker->cliQuestion()) {
            EXPECT_EQ(blockState(QStringLiteral("a")).lastAction, L("revozev.block.waitingUser"));
        }
        RevozevWorkerQuestions questions(RevozevBoardContext{&s, nullptr, runID, p});
        questions.setRun(*s.run(runID));
        ASSERT_EQ(questions.shown().size(), 1);
        EXPECT_EQ(questions.shown()[0].blocks, QStringList{QStringLiteral("Title a")});
        EXPECT_TRUE(committed().trimmed().isEmpty()) << committed().toStdString();
        EXPECT_TRUE(repo.git({QStringLiteral("-C"), folder(QStringLiteral("a")), QStringLiteral("status"),
                              QStringLiteral("--porcelain")}).contains(QStringLiteral("work.txt")));

        // The user answers in the terminal; the CLI comes back to its box, and only now is the
        // turn over and the work committed.
        worker->sendInput(QStringLiteral("\r"));
        ASSERT_TRUE(waitUntil([&] { return committed().contains(QStringLiteral("Revozev: Title a")); }, terminalLimit));
        EXPECT_TRUE(QFile::exists(stand() + QStringLiteral("/answered-a")));
        EXPECT_FALSE(s.waitsForTurn(worker->id()));
        EXPECT_NE(blockState(QStringLiteral("a")).lastAction, L("revozev.block.waitingUser"));

        for (SessionController *session : store->sessions())
            store->closeSession(session);
        m_service.reset();
        repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), branch});
    }
}

// Answered "No" on the board, each worker's CLI ends as it says it does ("No, exit"), and each
// block ends as declined in those words: the user's "No" stands, so neither block is re-planned,
// counted against claude or escalated to codex. The board that showed the question takes the
// change while the click runs. A Retry keeps claude, whose question is the user's to answer again.
TEST_F(RevozevTerminalTest, AnAnswerOfNoExitEndsTheBlocksAsDeclinedWithoutEscalation)
{
    mode("trust");
    RevozevService &s = inTerminals(600, false, {claude, QStringLiteral("codex")});
    start(runningRun(plan({block("a"), block("b")})));
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 2; }, terminalLimit));
    RevozevLiveBoard board(RevozevBoardContext{&s, nullptr, runID, p});
    board.setRun(*s.run(runID));
    ASSERT_FALSE(board.questions()->shown().isEmpty());
    EXPECT_EQ(board.notices().value(0), QStringLiteral("questions"));
    // "No" on every card there is (one for the run, or one a worker).
    for (int card = int(board.questions()->shown().size()) - 1; card >= 0; --card)
        board.questions()->answer(card, 0);
    for (const char *id : {"a", "b"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(waitUntil([&] { return phase(QString::fromLatin1(id)) == Kind::failed; }, terminalLimit));
        const RevozevBlockState block = blockState(QString::fromLatin1(id));
        EXPECT_EQ(block.phase.text, trustDeclined());
        EXPECT_FALSE(block.escalated);
        EXPECT_EQ(block.assignment, (WorkerAssignment{claude, std::nullopt}));
        for (const QString &line : block.transcript)
            EXPECT_FALSE(line.contains(QStringLiteral("[escalation]"))) << line.toStdString();
    }
    EXPECT_EQ(turnsTaken(), 0);
    EXPECT_EQ(turnCount(claude), 0) << "no re-plan was asked of the planner";
    EXPECT_TRUE(s.stats().samples.isEmpty());

    // Retry: claude again, asking its question anew rather than getting the run's "No".
    ASSERT_TRUE(finished(s.retry(QStringLiteral("a"), runID, p)));
    ASSERT_TRUE(waitUntil([&] {
        const auto asking = s.workerQuestions(runID);
        return asking.size() == 1 && asking.first().blockID == QLatin1String("a");
    }, terminalLimit));
    EXPECT_EQ(workerOf(QStringLiteral("a"))->kind(), SessionKind::claude);
    const RevozevService::WorkerQuestion again = s.workerQuestions(runID).first();
    s.answerWorkerQuestion(runID, again.sessionID, again.question, 1);
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
    EXPECT_TRUE(readFile(stand() + QStringLiteral("/prompts")).contains("Do a"));
}

// claude's "No, exit" to its bypass warning leaves the warning drawn and says nothing more: the
// block says what was answered to what, and quotes no key hint as the CLI's words.
TEST_F(RevozevTerminalTest, ANoExitToTheBypassWarningQuotesNoKeyHint)
{
    mode("bypass");
    RevozevService &s = inTerminals();
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 1; }, terminalLimit));
    const RevozevService::WorkerQuestion asked = s.workerQuestions(runID).first();
    ASSERT_EQ(asked.question.topic, sessions::CliQuestion::Topic::bypass);
    s.answerWorkerQuestion(runID, asked.sessionID, asked.question, 0);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
    const RevozevBlockState a = blockState(QStringLiteral("a"));
    EXPECT_EQ(a.phase.text, L10n::format(L("revozev.error.setupDeclinedSilent"),
                                         {QStringLiteral("Claude Code"), QStringLiteral("No, exit"),
                                          asked.question.text().simplified()}));
    EXPECT_FALSE(a.escalated);
}

// A "No" the CLI goes on from is followed as the CLI follows it: claude's "No (recommended)" to
// using a key from the environment declines nothing, and its block goes its usual way.
TEST_F(RevozevTerminalTest, ANoTheCliGoesOnFromDeclinesNothing)
{
    mode("key");
    RevozevService &s = inTerminals(600, false, {claude, QStringLiteral("codex")});
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 1; }, terminalLimit));
    const RevozevService::WorkerQuestion asked = s.workerQuestions(runID).first();
    ASSERT_EQ(asked.question.options.value(1), QStringLiteral("No (recommended)"));
    s.answerWorkerQuestion(runID, asked.sessionID, asked.question, 1);
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
    // Its turn changed nothing: it fails for that alone, re-planned and escalated as any other.
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
    const RevozevBlockState a = blockState(QStringLiteral("a"));
    EXPECT_TRUE(a.declined.isEmpty());
    EXPECT_FALSE(a.waitsForUser());
    EXPECT_EQ(a.phase.text, L("revozev.error.noChanges"));
    EXPECT_TRUE(a.escalated);
}

// In careful mode the user says "No" to one worker's commit: that block stops where its turn
// ended and waits for the user, nothing of its work committed, checked, reviewed or merged, and
// the final gate is not green and names it, while the other block goes its usual way. "Merge
// what it did" on the block's card then takes its work through the commit, the review and the
// merge, and the gate still says it was merged without what was declined.
TEST_F(RevozevTerminalTest, ADeclinedCommitWaitsForTheUserUntilTheyMergeWhatItDid)
{
    RevozevService &s = runWithBsCommitDeclined();
    ASSERT_FALSE(HasFatalFailure());
    const QString b = QStringLiteral("b");
    const QString branch = RevozevService::blockBranch(integration, b);
    const auto merged = [&] {
        return repo.git({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), integration})
            .split(u'\n');
    };
    EXPECT_EQ(phase(QStringLiteral("a")), Kind::done);
    EXPECT_TRUE(merged().contains(QStringLiteral("work-a.txt")));
    ASSERT_TRUE(blockState(b).waitsForUser()) << blockState(b).phase.text.toStdString();
    EXPECT_EQ(blockState(b).phase.text, L("revozev.error.declined"));
    EXPECT_TRUE(blockState(b).declined.value(0).contains(QStringLiteral("git commit"))) << blockState(b).declined.join(u'|').toStdString();
    // Its work is where its worker left it: uncommitted in its worktree, out of the integration
    // branch, never reviewed (the one review is a's), its agent kept.
    EXPECT_TRUE(repo.git({QStringLiteral("-C"), folder(b), QStringLiteral("status"), QStringLiteral("--porcelain")})
                    .contains(QStringLiteral("work-b.txt")));
    EXPECT_TRUE(repo.git({QStringLiteral("log"), QStringLiteral("--format=%s"), integration + QStringLiteral("..") + branch})
                    .trimmed().isEmpty());
    EXPECT_FALSE(merged().contains(QStringLiteral("work-b.txt")));
    EXPECT_EQ(turnCount(claude), 1);
    EXPECT_FALSE(blockState(b).reviewDelivered);
    EXPECT_FALSE(blockState(b).escalated);
    EXPECT_TRUE(blocksOnDisk().value(1).waitsForUser());

    // The final gate is not green and names it; its card offers the user's three choices.
    RevozevCompletionCard gate(RevozevBoardContext{&s, nullptr, runID, p});
    gate.setRun(*s.run(runID), QDateTime::currentDateTimeUtc());
    EXPECT_NE(gate.headlineText(), L("revozev.complete.title"));
    EXPECT_TRUE(gate.outcomeText().contains(L10n::format(L("revozev.complete.waitingList"), {QStringLiteral("Title b")})))
        << gate.outcomeText().toStdString();
    EXPECT_FALSE(RevozevBoard::converged(*s.run(runID)));
    RevozevTaskCard card(RevozevBoardContext{&s, nullptr, runID, p});
    card.setState(blockState(b), *s.run(runID), {}, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(card.holdChoices(),
              QStringList({L("revozev.block.mergeHeld"), L("revozev.card.retry"), L("revozev.block.drop")}));
    // The live board's row, which opens the block's tab with the same choices, says it waits.
    RevozevLiveBoard live(RevozevBoardContext{&s, nullptr, runID, p});
    live.setRun(*s.run(runID));
    ASSERT_TRUE(live.strip()->row(b));
    EXPECT_EQ(live.strip()->row(b)->secondLine(), L("revozev.block.waitsForYou"));

    // "Merge what it did": committed in the run's name, reviewed, merged.
    card.chooseHeld(0);
    ASSERT_TRUE(waitUntil([&] { return phase(b) == Kind::done && s.run(runID)->phase == RevozevRunPhase::finalGate; },
                          terminalLimit))
        << blockState(b).phase.text.toStdString();
    EXPECT_EQ(repo.git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s"), branch}),
              QStringLiteral("Revozev: Title b"));
    EXPECT_TRUE(merged().contains(QStringLiteral("work-b.txt")));
    EXPECT_EQ(turnCount(claude), 2);
    EXPECT_EQ(blockState(b).reviewDelivered, true);
    gate.setRun(*s.run(runID), QDateTime::currentDateTimeUtc());
    EXPECT_NE(gate.headlineText(), L("revozev.complete.title"));
    EXPECT_TRUE(gate.outcomeText().contains(L10n::format(L("revozev.complete.declinedList"), {QStringLiteral("Title b")})))
        << gate.outcomeText().toStdString();
}

// The block whose commit the user declined is retried from its card: its new worker, told of
// the "No", asks again and is approved, and its work is checked, reviewed and merged whole. Every
// report counts it done: the final gate's card and merge question, the run's report and the
// merged board, though its card still says what was declined the first time.
TEST_F(RevozevTerminalTest, ADeclinedBlockRetriedAndDoneCountsAsDoneInEveryReport)
{
    RevozevService &s = runWithBsCommitDeclined();
    ASSERT_FALSE(HasFatalFailure());
    const QString b = QStringLiteral("b");
    const QStringList declined = blockState(b).declined;
    ASSERT_EQ(declined.size(), 1);
    RevozevTaskCard card(RevozevBoardContext{&s, nullptr, runID, p});
    card.resize(420, 320);
    card.setState(blockState(b), *s.run(runID), {}, QDateTime::currentDateTimeUtc());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    QWidget *retry = nullptr;
    for (RevozevTextButton *button : card.findChild<QWidget *>(QStringLiteral("cardHoldChoices"))->findChildren<RevozevTextButton *>())
        if (button->title() == L("revozev.card.retry"))
            retry = button;
    ASSERT_TRUE(retry && retry->isVisible());
    QTest::mouseClick(card.windowHandle(), Qt::LeftButton, {}, retry->mapTo(&card, retry->rect().center()));

    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 1; }, terminalLimit));
    const RevozevService::WorkerQuestion asking = s.workerQuestions(runID).constFirst();
    ASSERT_EQ(asking.blockID, b);
    s.answerWorkerQuestion(runID, asking.sessionID, asking.question, 0);
    ASSERT_TRUE(waitUntil([&] { return phase(b) == Kind::done && s.run(runID)->phase == RevozevRunPhase::finalGate; },
                          terminalLimit))
        << blockState(b).phase.text.toStdString();
    EXPECT_TRUE(repo.git({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), integration})
                    .split(u'\n')
                    .contains(QStringLiteral("work-b.txt")));
    EXPECT_EQ(blockState(b).reviewDelivered, true);
    EXPECT_EQ(blockState(b).declined, declined) << "the block no longer says what was declined";

    const QString leftOut = L10n::format(L("revozev.complete.declinedList"), {QStringLiteral("Title b")});
    const auto countsDone = [&] {
        const RevozevRunState run = *s.run(runID);
        EXPECT_TRUE(RevozevBoard::converged(run));
        EXPECT_TRUE(RevozevBoard::outcome(run).clean());
        EXPECT_NE(RevozevRunMetrics(run).insight(), RevozevRunMetrics::Insight::declined);
        EXPECT_EQ(RevozevRunMetrics(run).declinedCount, 0);
        RevozevCompletionCard gate(RevozevBoardContext{&s, nullptr, runID, p});
        gate.setRun(run, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(gate.headlineText().toStdString(), L("revozev.complete.title").toStdString());
        EXPECT_FALSE(gate.outcomeText().contains(leftOut)) << gate.outcomeText().toStdString();
    };
    countsDone();
    const QString question = RevozevBoard::mergeQuestion(*s.run(runID));
    EXPECT_FALSE(question.contains(leftOut)) << question.toStdString();

    ASSERT_TRUE(finished(s.mergeFinal(runID, p)));
    ASSERT_EQ(s.run(runID)->phase, RevozevRunPhase::done);
    countsDone();
}

// A worker whose CLI refuses bypass mode, as claude does for root, fails its block once, in
// the CLI's own words with the way out: no re-plan, no other model.
TEST_F(RevozevTerminalTest, AWorkerThatRefusesFailsInTheCliWordsWithTheWayOut)
{
    mode("refuse");
    RevozevService &s = inTerminals();
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text,
              L10n::format(L("revozev.refusal.bypassAsRoot"),
                           {QStringLiteral("Claude Code"),
                            QStringLiteral("--dangerously-skip-permissions cannot be used with root/sudo privileges "
                                           "for security reasons")}));
    EXPECT_EQ(turnCount(claude), 0);
    EXPECT_FALSE(blockState(QStringLiteral("a")).escalated);
    EXPECT_TRUE(s.stats().samples.isEmpty());
}

// codex 0.154.0 refuses "--no-daemon", which the terminal of a session that did not know its
// version gives it: the block fails once in the line that names the argument, with the version
// found and the one that takes it, and is neither escalated nor held against codex.
TEST_F(RevozevTerminalTest, ACodexThatRefusesItsArgumentsFailsOnceNamingTheVersions)
{
    const QString codex = QStringLiteral("codex");
    const QString old = env.path(QStringLiteral("terminal-bin/codex"));
    QFile::remove(old);
    ASSERT_TRUE(QFile::link(QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/old-codex/codex"), old));
    m_versions.insert(codex, QStringLiteral("codex-cli 0.154.0"));
    RevozevService &s = inTerminals(600, false, {claude, codex});
    RevozevRunState run = runningRun(plan({block("a")}));
    run.block(QStringLiteral("a"))->assignment = WorkerAssignment{codex, std::nullopt};
    start(run);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));

    const QString refused = QStringLiteral("error: unexpected argument '--no-daemon' found");
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text,
              L10n::format(L("revozev.refusal.tooOldNeeds"), {QStringLiteral("Codex"), QStringLiteral("0.154.0"),
                                                               QStringLiteral("0.156.0"), refused}));
    EXPECT_FALSE(blockState(QStringLiteral("a")).escalated);
    EXPECT_EQ(blockState(QStringLiteral("a")).assignment, (WorkerAssignment{codex, std::nullopt}));
    EXPECT_TRUE(s.stats().samples.isEmpty());
    // The terminal says so too, in the same line, with the version its own session knew.
    const SessionController *worker = workerOf(QStringLiteral("a"));
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->failureText(),
              L10n::format(L("tools.cliRefusedArgument"),
                           {QStringLiteral("Codex"), L("tools.versionUnknown"), QStringLiteral("0.156.0"), refused}));
}

// claude before 2.1.314 ignores the key that refuses its writes outside the worktree: after
// "Not now" its terminal (where a write outside becomes claude's own question, which the user
// may allow) does not start, and the block says which version it needs. With the folder's code
// allowed, the same claude works in its terminal as ever.
TEST_F(RevozevTerminalTest, AClaudeTooOldToKeepAWorkerInItsFolderStartsNoTerminalAfterNotNow)
{
    m_versions.insert(claude, QStringLiteral("2.1.282 (Claude Code)"));
    RevozevService &s = inTerminals();
    RevozevRunState run = runningRun(plan({block("a")}));
    run.trustDeclined = true;
    start(run);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text,
              L10n::format(L("revozev.refusal.versionNeeded"),
                           {QStringLiteral("Claude Code"), QStringLiteral("2.1.282"), QStringLiteral("2.1.314")}));
    EXPECT_FALSE(QFileInfo::exists(stand() + QStringLiteral("/count")));
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_FALSE(blockState(QStringLiteral("a")).escalated);
    EXPECT_TRUE(s.stats().samples.isEmpty());

    m_service.reset();
    repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder(QStringLiteral("a"))});
    repo.git({QStringLiteral("branch"), QStringLiteral("-D"), RevozevService::blockBranch(integration, QStringLiteral("a"))});
    inTerminals();
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));
}

// A confined claude (after "Not now") whose version the probe has not read yet waits for it:
// no terminal starts until the probe answers, then it starts as its version allows. One whose
// version could not be read counts as too old for the block on its writes: its block says why
// and no terminal starts, where an unread version once counted as a current one.
TEST_F(RevozevTerminalTest, AConfinedClaudeWithAnUnreadVersionWaitsForTheProbeAndStartsNoTerminalWithoutIt)
{
    auto probe = std::make_shared<QPromise<void>>();
    probe->start();
    QStringList waitedFor;
    versionRead = [&, probe](const QString &cli) {
        waitedFor << cli;
        return probe->future();
    };
    m_versions.insert(claude, std::nullopt);
    inTerminals();
    RevozevRunState run = runningRun(plan({block("a")}));
    run.trustDeclined = true;
    start(run);
    ASSERT_TRUE(waitUntil([&] { return !waitedFor.isEmpty(); }, terminalLimit));
    EXPECT_EQ(waitedFor, QStringList{claude});
    EXPECT_TRUE(store->sessions().isEmpty());
    m_versions.insert(claude, QStringLiteral("2.1.358 (Claude Code)"));
    probe->finish();
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));

    endRunOfBlocksAAndB();
    versionRead = {};
    m_versions.insert(claude, std::nullopt);
    inTerminals();
    start(run);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
    EXPECT_EQ(blockState(QStringLiteral("a")).phase.text,
              L10n::format(L("revozev.refusal.versionUnread"), {QStringLiteral("Claude Code"), QStringLiteral("2.1.314")}));
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_FALSE(blockState(QStringLiteral("a")).escalated);
}

// A terminal worker whose CLI ends its turn on an error of its own fails its block in the
// CLI's words: claude's refused key as a refusal with the way out, no re-plan. A project's
// test printing "401 Unauthorized" and "not logged in" inside a tool's output is no refusal:
// the block that changed nothing goes to the re-plan and its statistics as any other.
TEST_F(RevozevTerminalTest, AWorkerFailsInItsCliOwnWordsNeverInWhatTheProjectPrinted)
{
    mode("screen");
    const QString refused = L10n::format(L("revozev.refusal.notSignedIn"),
                                         {QStringLiteral("Claude Code"),
                                          QStringLiteral("Please run /login \u00B7 API Error: 401 invalid key")});
    const QString unchanged = L("revozev.error.noChanges");
    struct Case {
        const char *cli;
        const char *screen;
        const QString &failure;
        bool mendable;
    } cases[] = {
        {"claude", "claude-error-401.txt", refused, false},
        {"claude", "claude-tool-output-401.txt", unchanged, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        writeFile(stand() + QStringLiteral("/screen"), c.screen);
        const QString cli = QString::fromLatin1(c.cli);
        RevozevService &s = inTerminals(600, false, {cli});
        RevozevRunState run = runningRun(plan({block("a")}));
        run.block(QStringLiteral("a"))->assignment = WorkerAssignment{cli, std::nullopt};
        start(run);
        ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
        EXPECT_EQ(blockState(QStringLiteral("a")).phase.text, c.failure);
        EXPECT_EQ(s.stats().samples.isEmpty(), !c.mendable);
        for (SessionController *session : store->sessions())
            store->closeSession(session);
        m_service.reset();
    }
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

// A failed block's "Open in terminal" shows its worker's own session, screen and scrollback,
// in a tab of its own: not a new shell. A retry takes the session away.
TEST_F(RevozevTerminalTest, AFailedBlockOpensItsWorkersOwnTerminal)
{
    mode("stuck");
    RevozevService &s = inTerminals(2);
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("a")) == Kind::failed; }, terminalLimit));
    SessionController *worker = workerOf(QStringLiteral("a"));
    ASSERT_TRUE(worker);
    const qsizetype sessionsBefore = store->sessions().size();

    StoreRevozevBoardHost host(*store, nullptr);
    RevozevDetailPane pane(RevozevBoardContext{&s, &host, runID, p}, blockState(QStringLiteral("a")), *s.run(runID), false);
    ASSERT_TRUE(pane.shownActions().terminal);
    for (RevozevTextButton *button : pane.findChildren<RevozevTextButton *>())
        if (button->title() == L("revozev.detail.terminal"))
            Q_EMIT button->clicked();
    EXPECT_EQ(store->sessions().size(), sessionsBefore);
    const auto active = store->activeSurface(p.id);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->kind, SurfaceKind::terminal);
    EXPECT_EQ(active->title, QStringLiteral("Title a"));
    EXPECT_TRUE(store->activeTree(p.id).leafID(worker->id()));
    EXPECT_EQ(store->selectedSessionID(), std::optional<QUuid>(worker->id()));
    // The same from the rail's row of the worker.
    store->select(worker);
    EXPECT_EQ(store->activeSurface(p.id)->id, active->id);

    const QUuid id = worker->id();
    ASSERT_TRUE(finished(s.retry(QStringLiteral("a"), runID, p)));
    EXPECT_FALSE(store->session(id));
}

// "Merge anyway" at a final gate with a failed block: the run is over, and the failed
// block's worker, kept for the user to read until then, goes with it.
TEST_F(RevozevTerminalTest, NoWorkerOutlivesItsRun)
{
    mode("stuck");
    RevozevService &s = inTerminals(2);
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::finalGate; }, terminalLimit));
    SessionController *worker = workerOf(QStringLiteral("a"));
    ASSERT_TRUE(worker);
    const QUuid id = worker->id();
    ASSERT_TRUE(finished(s.mergeFinal(runID, p)));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::done) << s.planFailure(runID).value_or(QString()).toStdString();
    EXPECT_FALSE(store->session(id));
    EXPECT_FALSE(s.workerSession(QStringLiteral("a"), runID));
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("a"))));
}

// What the user answered in one run is not given in the next run of the same tab: a worker of
// the new run that asks again waits for the user, who may answer otherwise.
TEST_F(RevozevTerminalTest, ALaterRunOfTheTabGetsNoAnswerOfAnEarlierOne)
{
    mode("trust");
    RevozevService &s = inTerminals(600, true);
    start(runningRun(plan({block("a")})));
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 1; }, terminalLimit));
    const RevozevService::WorkerQuestion first = s.workerQuestions(runID).first();
    s.answerWorkerQuestion(runID, first.sessionID, first.question, 1);
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 1; }, terminalLimit));

    // The next run of the tab, with a worker whose CLI asks the same.
    const QUuid earlier = s.run(runID)->id;
    s.insertRun(runID, runningRun(plan({block("c")})));
    EXPECT_NE(s.run(runID)->id, earlier);
    s.tick(p, runID);
    ASSERT_TRUE(waitUntil([&] {
        const auto asking = s.workerQuestions(runID);
        return asking.size() == 1 && asking.first().blockID == QLatin1String("c");
    }, terminalLimit));
    const RevozevService::WorkerQuestion again = s.workerQuestions(runID).first();
    EXPECT_TRUE(again.question.sameAs(first.question));
    // Had the earlier "Yes" been given, the menu would be gone and this "No" would find nothing.
    s.answerWorkerQuestion(runID, again.sessionID, again.question, 0);
    ASSERT_TRUE(waitUntil([&] { return phase(QStringLiteral("c")) == Kind::failed; }, terminalLimit));
    EXPECT_EQ(blockState(QStringLiteral("c")).phase.text, trustDeclined());
    EXPECT_EQ(turnsTaken(), 1);
}

// The store's quit ends the terminal workers too; their dying CLIs fail no block and ask no
// re-plan of the planner.
TEST_F(RevozevTerminalTest, QuittingFailsNoTerminalWorker)
{
    mode("stuck");
    RevozevService &s = inTerminals(600, true);
    start(runningRun(plan({block("a"), block("b")})));
    ASSERT_TRUE(waitUntil([&] { return turnsTaken() == 2; }, terminalLimit));
    const QUuid a = workerOf(QStringLiteral("a"))->id();
    s.prepareForQuit();
    for (SessionController *session : store->sessions())
        session->terminate();
    ASSERT_TRUE(waitUntil([&] { return !s.waitsForTurn(a) && store->session(a)->hasExited(); }, terminalLimit));
    for (const char *id : {"a", "b"})
        EXPECT_EQ(phase(QString::fromLatin1(id)), Kind::working) << id;
    EXPECT_EQ(turnCount(claude), 0);
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
}

// Stop and cancel close the worker's terminal and end its turn; both end the block as stopped,
// a cancel records nothing more, and no terminal opens for a cancelled run.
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
            EXPECT_EQ(blockState(QStringLiteral("a")).phase, RevozevBlockPhase::failed(L("revozev.error.stopped")));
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
        endRunOfBlocksAAndB();
    }
}

// A command the user turns down on the board counts once the CLI took the "No": then it stays
// on its block, in the CLI's words, and in the block's story, and the block, whose worker
// stopped there, waits for the user: neither re-planned nor handed to another agent, as the
// other worker's block, which failed for want of work, is. Its Retry tells its agent what was
// declined. A "No" whose pointer never got there is no decline: its card says why.
TEST_F(RevozevTerminalTest, AnAnswerOfNoCountsOnceDeliveredAndStandsOnItsBlock)
{
    for (const bool delivered : {false, true}) {
        SCOPED_TRACE(delivered ? "delivered" : "pointer stuck");
        QDir(stand()).removeRecursively();
        QDir().mkpath(stand());
        QDir(turns(claude)).removeRecursively();
        QDir().mkpath(turns(claude));
        mode("approve");
        if (delivered)
            writeFile(stand() + QStringLiteral("/pointer"), "");
        RevozevService &s = inTerminals(600, true, {claude, QStringLiteral("codex")});
        setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
        start(runningRun(plan({block("a"), block("b")})));
        ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 2; }, terminalLimit));
        QString command;
        for (const RevozevService::WorkerQuestion &asking : s.workerQuestions(runID)) {
            const int no = int(asking.question.options.size()) - 1;
            ASSERT_TRUE(asking.question.options.value(no).startsWith(QStringLiteral("No"))) << asking.question.options.join(u'|').toStdString();
            if (asking.blockID == QStringLiteral("b"))
                command = RevozevQuestionCards::declinedWhat(asking.question);
            s.answerWorkerQuestion(runID, asking.sessionID, asking.question, asking.blockID == QStringLiteral("b") ? no : 0);
        }
        EXPECT_TRUE(command.contains(QStringLiteral("git add -A && git commit -q -m 'Add b'"))) << command.toStdString();
        const QString declined = L10n::format(L("revozev.block.declined"), {command});
        // Nothing is noted at the click.
        EXPECT_TRUE(blockState(QStringLiteral("b")).declined.isEmpty());
        EXPECT_NE(blockState(QStringLiteral("b")).lastAction, declined);
        // The approved worker went on.
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(stand() + QStringLiteral("/approved-a")); }, terminalLimit));

        if (!delivered) {
            ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).value(0).problem.has_value(); }, terminalLimit));
            EXPECT_EQ(s.workerQuestions(runID).value(0).blockID, QStringLiteral("b"));
            EXPECT_EQ(s.workerQuestions(runID).value(0).problem, sessions::CliAnswerProblem::pointerStuck);
            EXPECT_FALSE(readFile(stand() + QStringLiteral("/approval-b")).contains("0a")) << "no Return";
            EXPECT_TRUE(blockState(QStringLiteral("b")).declined.isEmpty());
            EXPECT_NE(blockState(QStringLiteral("b")).lastAction, declined);
            for (const QString &line : blockState(QStringLiteral("b")).transcript)
                EXPECT_FALSE(line.contains(L10n::format(L("revozev.block.declined"), {QString()}))) << line.toStdString();
            EXPECT_EQ(phase(QStringLiteral("b")), Kind::working);
        } else {
            ASSERT_TRUE(waitUntil([&] { return blockState(QStringLiteral("b")).declined == QStringList{command}; }, terminalLimit));
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(stand() + QStringLiteral("/declined-b")); }, terminalLimit));
            EXPECT_TRUE(blockState(QStringLiteral("b")).transcript.contains(declined));
            EXPECT_TRUE(blockState(QStringLiteral("a")).declined.isEmpty());
            for (const QString &line : blockState(QStringLiteral("a")).transcript)
                EXPECT_FALSE(line.contains(L10n::format(L("revozev.block.declined"), {QString()}))) << line.toStdString();

            // Both turns end at the CLI's box with nothing done. The block that said "No" waits
            // for the user; the other is re-planned and escalated as a block that did nothing is.
            for (const char *id : {"a", "b"})
                ASSERT_TRUE(waitUntil([&] { return phase(QString::fromLatin1(id)) == Kind::failed; }, terminalLimit)) << id;
            EXPECT_EQ(blockState(QStringLiteral("b")).phase.text, L("revozev.error.declined"));
            EXPECT_TRUE(blockState(QStringLiteral("b")).waitsForUser());
            EXPECT_EQ(blockState(QStringLiteral("b")).declined, QStringList{command});
            EXPECT_FALSE(blockState(QStringLiteral("b")).escalated);
            EXPECT_EQ(blockState(QStringLiteral("b")).assignment, (WorkerAssignment{claude, std::nullopt}));
            EXPECT_TRUE(blockState(QStringLiteral("a")).escalated);
            QStringList replanned;
            for (int n = 1; n <= turnCount(claude); ++n)
                if (prompt(claude, n).contains(QStringLiteral("Replan it")))
                    replanned << (prompt(claude, n).contains(QStringLiteral("id: b,")) ? QStringLiteral("b") : QStringLiteral("a"));
            EXPECT_EQ(replanned, QStringList{QStringLiteral("a")});

            // Retry: the new worker's task names what the user declined.
            const QByteArray before = readFile(stand() + QStringLiteral("/prompts"));
            EXPECT_FALSE(before.contains("The user declined"));
            ASSERT_TRUE(finished(s.retry(QStringLiteral("b"), runID, p)));
            const auto told = [&] { return readFile(stand() + QStringLiteral("/prompts")).mid(before.size()); };
            ASSERT_TRUE(waitUntil([&] { return told().contains("The user declined"); }, terminalLimit));
            EXPECT_TRUE(told().contains("Do b")) << told().toStdString();
            EXPECT_TRUE(waitUntil([&] { return told().contains("- " + command.toUtf8()); }, terminalLimit)) << told().toStdString();
        }

        endRunOfBlocksAAndB();
    }
}

// The cards of several workers' questions leave the workers' panes the room their dialogs
// need: a CLI in a pane squeezed to a few rows shows too little of its dialog to be answered
// (claude's themes, codex's notice). The cards show whole and the panes' top folds under them;
// asked for the terminals whole, the cards scroll instead, every one still there to scroll to.
TEST_F(RevozevTerminalTest, QuestionCardsLeaveTheWorkersPanesTheirRoom)
{
    mode("approve");
    RevozevService &s = inTerminals(600, true);
    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
    start(runningRun(plan({block("a"), block("b"), block("c")})));
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 3; }, terminalLimit));
    StoreRevozevBoardHost host(*store, nullptr);
    RevozevLiveBoard board(RevozevBoardContext{&s, &host, runID, p});
    board.resize(1400, 860);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    board.setRun(*s.run(runID));
    ASSERT_EQ(board.questions()->shown().size(), 3);
    EXPECT_EQ(board.notices().value(0), QStringLiteral("questions"));
    QCoreApplication::processEvents();
    EXPECT_GE(board.paneTree()->height(), board.height() * 3 / 5);
    auto *scroll = board.findChild<QScrollArea *>(QStringLiteral("liveQuestions"));
    auto *holder = board.findChild<QWidget *>(QStringLiteral("livePanesHolder"));
    auto *fold = board.findChild<RevozevTextButton *>(QStringLiteral("liveFoldButton"));
    ASSERT_TRUE(scroll && holder && fold);
    EXPECT_EQ(scroll->height(), scroll->widget()->height());
    EXPECT_LT(holder->height(), board.paneTree()->height());
    EXPECT_TRUE(fold->isVisible());
    EXPECT_EQ(fold->title(), L("revozev.live.showTerminals"));
    QTest::mouseClick(fold, Qt::LeftButton, {}, fold->rect().center());
    ASSERT_TRUE(waitUntil([&] { return holder->height() >= board.paneTree()->height(); }));
    EXPECT_GE(board.paneTree()->height(), board.height() * 3 / 5);
    EXPECT_GE(scroll->widget()->height(), board.questions()->height());
    EXPECT_LT(scroll->height(), scroll->widget()->height());
    EXPECT_EQ(fold->title(), L("revozev.live.showCards"));
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// A worker whose CLI asks on a board too short for every worker's dialog gets the run's panes
// alone (the others fold, their terminals hidden) for as long as it asks and a moment more;
// then the next one asking gets them, and with nobody asking the whole tree is back. The run's
// tab is not the active one: its workers still get panes.
TEST_F(RevozevTerminalTest, TheAskingWorkerGetsThePanesWhileTheOthersFold)
{
    mode("approve");
    RevozevService &s = inTerminals(600, true);
    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
    // The window's pane area splits three workers as the run's tab shows them: two stacked.
    store->setPaneArea(QSizeF(1000, 560));
    m_service->insertRun(runID, runningRun(plan({block("a"), block("b"), block("c")})));
    m_service->tick(p, runID);
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 3; }, terminalLimit));
    EXPECT_EQ(store->surfaceTrees().value(runID).contentIDs().size(), 3u);
    const auto shown = [&] {
        QStringList blocks;
        for (const char *id : {"a", "b", "c"})
            if (SessionController *worker = workerOf(QLatin1String(id)); worker && worker->terminalView()->isVisible())
                blocks << QLatin1String(id);
        return blocks;
    };
    const auto rows = [&](const QString &block) { return workerOf(block)->terminalView()->screenRows(); };
    // The one worker shown, with the rows a dialog needs.
    const auto alone = [&]() -> QString {
        const QStringList blocks = shown();
        return blocks.size() == 1 && rows(blocks[0]) >= StoreRevozevBoardHost::dialogRows ? blocks[0] : QString();
    };
    StoreRevozevBoardHost host(*store, nullptr);
    QString first;
    {
        RevozevLiveBoard board(RevozevBoardContext{&s, &host, runID, p});
        board.resize(1000, 900);
        board.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
        ASSERT_TRUE(waitUntil([&] {
            board.setRun(*s.run(runID));
            return !alone().isEmpty();
        }, terminalLimit)) << shown().join(u',').toStdString();
        first = alone();
    }

    // The rule alone, on the run's panes without the service's publications.
    std::unique_ptr<QWidget> panes(host.createPaneTree(p, runID, nullptr));
    panes->resize(1000, 560);
    panes->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panes.get()));
    // Which worker has the full height depends on the order the workers started in: the two
    // stacked ones are the short ones.
    const auto shortOnes = [&] {
        QStringList blocks;
        for (const QString &block : shown())
            if (rows(block) < StoreRevozevBoardHost::dialogRows)
                blocks << block;
        return blocks;
    };
    ASSERT_TRUE(waitUntil([&] { return shown().size() == 3 && shortOnes().size() == 2; }, 10000))
        << shown().join(u',').toStdString();
    const QStringList stacked = shortOnes();
    first = stacked.contains(first) ? first : stacked.first();
    const QString other = stacked.first() == first ? stacked.last() : stacked.first();
    const QUuid firstID = workerOf(first)->id();
    const QUuid otherID = workerOf(other)->id();
    // The first asking one gets the room, and keeps it while it asks, whoever asks before it.
    host.giveRoom(panes.get(), {otherID, firstID});
    EXPECT_TRUE(waitUntil([&] { return alone() == other; }, 10000)) << shown().join(u',').toStdString();
    host.giveRoom(panes.get(), {firstID, otherID});
    EXPECT_EQ(shown(), QStringList{other});
    // Answered: a moment later the next one asking gets it; nobody asking, every pane is back.
    host.giveRoom(panes.get(), {firstID});
    EXPECT_EQ(shown(), QStringList{other});
    EXPECT_TRUE(waitUntil([&] { return alone() == first; }, 10000)) << shown().join(u',').toStdString();
    host.giveRoom(panes.get(), {});
    EXPECT_TRUE(waitUntil([&] { return shown().size() == 3; }, 10000)) << shown().join(u',').toStdString();
    panes.reset();
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// Three careful workers on panes split three ways, each with the rows a dialog needs, where
// claude cuts its approval's answers off in the two stacked panes: each of those gets the panes
// alone in turn, its card carrying every answer, "No" last, once its CLI draws them whole, the
// one waiting for its turn too, folded, drawn at the room's size; no worker that asks is ever
// without a card. On a board too small even for that, the card says so and its terminal stays
// shown.
TEST_F(RevozevTerminalTest, AWorkerWhoseCliCutsItsAnswersGetsTheRoomInTurn)
{
    // The sessions' own log of what they typed and why, for a failure's message.
    if (const int fd = platform::UserRuntimeDir::openForAppend(QStringLiteral("kavrit-chat.log"), true); fd >= 0)
        ::close(fd);
    mode("tall");
    RevozevService &s = inTerminals(600, true);
    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
    store->setPaneArea(QSizeF(1000, 560));
    m_service->insertRun(runID, runningRun(plan({block("a"), block("b"), block("c")})));
    m_service->tick(p, runID);
    ASSERT_TRUE(waitUntil([&] { return s.workerQuestions(runID).size() == 3; }, terminalLimit));
    StoreRevozevBoardHost host(*store, nullptr);
    RevozevLiveBoard board(RevozevBoardContext{&s, &host, runID, p});
    board.setPalette(ThemePalette::windowPalette());
    board.setAutoFillBackground(true);
    board.resize(1000, 1700);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    board.setRun(*s.run(runID));
    const auto rows = [&](const char *block) { return workerOf(QLatin1String(block))->terminalView()->screenRows(); };
    const auto shown = [&] {
        QStringList blocks;
        for (const char *id : {"a", "b", "c"})
            if (workerOf(QLatin1String(id))->terminalView()->isVisible())
                blocks << QLatin1String(id);
        return blocks;
    };
    ASSERT_TRUE(waitUntil([&] { return shown().size() == 3; }, 10000)) << shown().join(u',').toStdString();
    // The two stacked panes are the shorter ones, with a dialog's rows still; claude cuts its
    // approval there and draws it whole in the taller one.
    QStringList stacked{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    std::sort(stacked.begin(), stacked.end(), [&](const QString &x, const QString &y) {
        return rows(qPrintable(x)) < rows(qPrintable(y)) || (rows(qPrintable(x)) == rows(qPrintable(y)) && x < y);
    });
    const QString tall = stacked.takeLast();
    std::sort(stacked.begin(), stacked.end());
    ASSERT_GE(rows(qPrintable(stacked.first())), StoreRevozevBoardHost::dialogRows);
    ASSERT_LT(rows(qPrintable(stacked.last())), rows(qPrintable(tall)));
    writeFile(stand() + QStringLiteral("/tall"), QByteArray::number(rows(qPrintable(stacked.last())) + 1));

    using Card = RevozevWorkerQuestions::Shown;
    const auto cardOf = [&](const QString &blockID) -> std::optional<Card> {
        for (const Card &card : board.questions()->shown())
            if (card.blocks.contains(QStringLiteral("Title ") + blockID))
                return card;
        return std::nullopt;
    };
    // Every worker asking has its card, whatever the panes show meanwhile.
    QStringList without;
    const auto everyOneHasACard = [&] {
        for (const RevozevService::WorkerQuestion &asking : s.workerQuestions(runID))
            if (!cardOf(asking.blockID) && !without.contains(asking.blockID))
                without << asking.blockID;
    };
    const auto whole = [&](const std::optional<Card> &card) {
        return card && card->answers.size() == 3 && card->answers.first() == QLatin1String("Yes")
            && card->answers.last() == QLatin1String("No");
    };
    const auto describe = [&] {
        QStringList lines{QStringLiteral("shown ") + shown().join(u',') + QStringLiteral(" stacked ") + stacked.join(u',')
                          + QStringLiteral(" tall ") + tall};
        for (const char *id : {"a", "b", "c"})
            lines << QStringLiteral("%1: %2 rows").arg(QLatin1String(id)).arg(rows(id));
        for (const RevozevService::WorkerQuestion &q : s.workerQuestions(runID))
            lines << q.blockID + QStringLiteral(" asks ") + q.question.text() + QStringLiteral(" cut ")
                    + QString::number(q.question.cut) + u' ' + q.question.options.join(u'|');
        for (const Card &card : board.questions()->shown())
            lines << card.blocks.join(u',') + QStringLiteral(": ") + card.question + QStringLiteral(" [") + card.answers.join(u'|')
                    + QStringLiteral("] ") + card.note;
        for (const char *id : {"a", "b", "c"})
            lines << QStringLiteral("approval-%1: ").arg(QLatin1String(id)) + QString::fromUtf8(readFile(stand() + QStringLiteral("/approval-") + QLatin1String(id)));
        lines << QString::fromUtf8(readFile(platform::UserRuntimeDir::filePath(QStringLiteral("kavrit-chat.log"))).right(20000));
        return lines.join(u'\n').toStdString();
    };
    // Whichever of them cut its answers first gets the panes first.
    ASSERT_TRUE(waitUntil([&] {
        everyOneHasACard();
        return shown().size() == 1 && stacked.contains(shown().first()) && whole(cardOf(shown().first()));
    }, terminalLimit)) << describe();
    const QString first = shown().first();
    const QString second = stacked.first() == first ? stacked.last() : stacked.first();
    // The other, folded, is drawn at the size of the room while it waits its turn: its card is
    // whole, as the tall one's is all along.
    ASSERT_TRUE(waitUntil([&] {
        everyOneHasACard();
        return !shown().contains(second) && whole(cardOf(second));
    }, terminalLimit)) << describe();
    EXPECT_TRUE(cardOf(second)->question.endsWith(QStringLiteral("Do you want to proceed?"))) << describe();
    EXPECT_TRUE(whole(cardOf(tall))) << describe();
    board.grab().save(screenshotPath(QStringLiteral("revozev-folded-approval-whole.png")));

    // Answered as a user does, on its card as it stands whole, and again where the card says
    // the answer did not go: the next one shows whole, in the run's panes alone where its own
    // pane cut it.
    int clicks = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (QFile::exists(stand() + QStringLiteral("/approved-") + first))
            return true;
        const QList<Card> cards = board.questions()->shown();
        const auto at = std::find_if(cards.begin(), cards.end(), [&](const Card &c) {
            return c.blocks.contains(QStringLiteral("Title ") + first);
        });
        if (at != cards.end() && whole(*at) && (clicks == 0 || !at->problem.isEmpty())) {
            board.questions()->answer(int(at - cards.begin()), 0);
            ++clicks;
        }
        return false;
    }, terminalLimit)) << clicks << " clicks\n" << describe();
    ASSERT_TRUE(waitUntil([&] {
        everyOneHasACard();
        return shown().contains(second) && whole(cardOf(second));
    }, terminalLimit)) << describe();
    EXPECT_TRUE(without.isEmpty()) << "asking without a card: " << without.join(u',').toStdString();

    // A board too small for the answers even alone: the terminal with the room stays, and its
    // card says so.
    board.resize(1000, 600);
    EXPECT_TRUE(waitUntil([&] {
        const auto card = shown().size() == 1 ? cardOf(shown().first()) : std::nullopt;
        return card && card->note == L("revozev.question.cutNoRoom");
    }, terminalLimit)) << describe();
    board.grab().save(screenshotPath(QStringLiteral("revozev-cut-approval-no-room.png")));
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// gemini's key field, filled from the environment, comes to the board as a card with the key
// masked and gemini's own submit and way back as its answers; the way back reaches the CLI as
// its Esc, and is no answer the run gives its other workers.
TEST_F(RevozevTerminalTest, AFilledKeyFieldsCardOffersItsSubmitAndItsWayBack)
{
    RevozevService *asking = oneWorkerAsking(QStringLiteral("gemini"), "gemini-api-key-env-99x22.txt", sessions::CliQuestion::Kind::notice);
    ASSERT_TRUE(asking);
    RevozevService &s = *asking;
    RevozevWorkerQuestions questions(RevozevBoardContext{&s, nullptr, runID, p});
    questions.setRun(*s.run(runID));
    ASSERT_EQ(questions.shown().size(), 1);
    EXPECT_EQ(questions.shown()[0].answers, QStringList({QStringLiteral("Submit"), QStringLiteral("Cancel")}));
    const QString key = QStringLiteral("AIzaSy-standin-gemini-key-000000000");
    EXPECT_FALSE(questions.shown()[0].detail.contains(key.mid(8))) << questions.shown()[0].detail.toStdString();
    EXPECT_FALSE(questions.shown()[0].question.contains(key.mid(8))) << questions.shown()[0].question.toStdString();
    const sessions::CliQuestion asked = s.workerQuestions(runID).value(0).question;
    ASSERT_TRUE(asked.isSetup());
    questions.answer(0, 1);
    EXPECT_TRUE(waitUntil([&] { return readFile(stand() + QStringLiteral("/screen-keys")) == QByteArray("1b "); }, terminalLimit))
        << readFile(stand() + QStringLiteral("/screen-keys")).toStdString();
    RevozevRunAnswers answers(runID);
    answers.remember(asked, 1);
    EXPECT_TRUE(answers.isEmpty());
    answers.remember(asked, 0);
    EXPECT_EQ(answers.answerFor(asked), 0);
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// An answer that just came under the pointer is not what the user aimed at: a click on a card
// drawn or moved a moment ago types nothing; once it has stood still, the click goes, also
// while other cards come and go below it.
TEST_F(RevozevTerminalTest, AClickOnACardJustDrawnOrMovedTypesNothing)
{
    RevozevService *asking = oneWorkerAsking(QStringLiteral("claude"), "claude-permission-bash.txt", sessions::CliQuestion::Kind::menu);
    ASSERT_TRUE(asking);
    RevozevService &s = *asking;
    QByteArray typed;
    QObject::connect(workerOf(QStringLiteral("a")), &SessionController::inputSent, [&](const QByteArray &bytes) { typed += bytes; });
    // As on the board: the cards in a scroll.
    QScrollArea holder;
    holder.setWidgetResizable(true);
    auto *content = new QWidget;
    auto *box = new QVBoxLayout(content);
    auto *questions = new RevozevWorkerQuestions(RevozevBoardContext{&s, nullptr, runID, p}, content);
    box->addWidget(questions);
    holder.setWidget(content);
    holder.resize(900, 600);
    const auto show = [&](const QList<RevozevQuestionCard> &cards) {
        questions->showCards(cards);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    QElapsedTimer since;
    since.start();
    questions->setRun(*s.run(runID));
    const QList<RevozevQuestionCard> asked = RevozevQuestionCards::cards(s.workerQuestions(runID), s.undeliveredPrompts(runID));
    ASSERT_EQ(asked.size(), 1);
    show(asked);
    const auto no = [&] { return questions->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer")).value(2); };
    ASSERT_TRUE(no());
    QTest::mouseClick(no(), Qt::LeftButton);
    EXPECT_TRUE(typed.isEmpty()) << typed.toStdString();
    // A card drawn above it pushes it down: it is as new.
    const auto promptOf = [](const char *block) {
        RevozevQuestionCard card;
        card.kind = RevozevQuestionCard::Kind::prompt;
        card.promptBlock = QString::fromLatin1(block);
        return card;
    };
    ASSERT_TRUE(waitUntil([&] { return since.elapsed() >= RevozevWorkerQuestions::settleMs; }));
    show({promptOf("b"), asked.first()});
    since.restart();
    const auto answerOf = [&] {
        for (RevozevTextButton *button : questions->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer")))
            if (button->isVisible() && button->title().startsWith(QLatin1String("No")))
                return button;
        return static_cast<RevozevTextButton *>(nullptr);
    };
    ASSERT_TRUE(answerOf());
    QTest::mouseClick(answerOf(), Qt::LeftButton);
    EXPECT_TRUE(typed.isEmpty()) << typed.toStdString();
    // Cards moved on the board (a scroll) are as new.
    ASSERT_TRUE(waitUntil([&] { return since.elapsed() >= RevozevWorkerQuestions::settleMs; }));
    const QPoint at = questions->pos();
    questions->move(at + QPoint(0, 60));
    since.restart();
    QTest::mouseClick(answerOf(), Qt::LeftButton);
    EXPECT_TRUE(typed.isEmpty()) << typed.toStdString();
    questions->move(at);
    since.restart();
    // Another worker's card coming below changes nothing under the pointer: the click goes.
    ASSERT_TRUE(waitUntil([&] { return since.elapsed() >= RevozevWorkerQuestions::settleMs; }));
    show({promptOf("b"), asked.first(), promptOf("c")});
    QTest::mouseClick(answerOf(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !typed.isEmpty(); }, terminalLimit))
        << "a card below the one clicked made the click count for nothing";
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// A worker whose CLI left its task for a screen of its own (codex's list of tasks, after "Back
// to Agent Command Center") says so on its row, in the CLI's words; its list is no card.
TEST_F(RevozevTerminalTest, AWorkerWhoseCliLeftItsTaskSaysSoOnItsRow)
{
    RevozevService &s = oneWorkerShowing(QStringLiteral("codex"), "codex-sessions-80x24.txt");
    StoreRevozevBoardHost host(*store, nullptr);
    RevozevLiveBoard board(RevozevBoardContext{&s, &host, runID, p});
    board.setRun(*s.run(runID));
    const QString left = L10n::format(L("revozev.block.leftTask"), {QStringLiteral("Agent command center")});
    EXPECT_TRUE(waitUntil([&] { return board.strip()->row(QStringLiteral("a"))->secondLine() == left; }, terminalLimit))
        << board.strip()->row(QStringLiteral("a"))->secondLine().toStdString();
    board.setPalette(ThemePalette::windowPalette());
    board.setAutoFillBackground(true);
    board.resize(1000, 700);
    board.grab().save(screenshotPath(QStringLiteral("revozev-left-its-task.png")));
    EXPECT_TRUE(s.workerQuestions(runID).isEmpty());
    EXPECT_TRUE(board.questions()->shown().isEmpty());
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

} // namespace kavrit::test
