#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "core/git/Worktree.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

namespace kavrit::test {
namespace {

const QString claude = QStringLiteral("claude");
const QString integration = QStringLiteral("kavrit/revozev-feature");

// A run whose plan was adopted, at the plan gate, planned by claude in session "plan-session".
RevozevRunState gateRun(const RevozevPlan &plan)
{
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan);
    run.artifacts = RevozevPlanningArtifacts{QStringLiteral("recon"), QStringLiteral("decisions"), QStringLiteral("prose")};
    run.plannerAssignment = WorkerAssignment{claude, std::nullopt};
    run.plannerSessionID = QStringLiteral("plan-session");
    return run;
}

RevozevPlan loginPlan()
{
    RevozevPlan p = plan({block("a", {}, RevozevTier::standard, {"src/a"}, {"src/a/api.h"}),
                          block("b", {"a"}, RevozevTier::standard, {"src/b"})});
    p.feature = QStringLiteral("Login");
    return p;
}

} // namespace

// Launch makes one integration branch beside the taken one, its worktree, and a commit of the
// contracts the planner wrote there in its own session; a second click starts nothing more.
TEST_F(RevozevServiceTest, StartMakesOneIntegrationBranchAndCommitsTheContracts)
{
    GitRepo repo;
    repo.git({QStringLiteral("branch"), QStringLiteral("kavrit/revozev-login")});
    RevozevService &s = service();
    holdLaunches();
    s.insertRun(runID, gateRun(loginPlan()));
    writeFile(turns(claude) + QStringLiteral("/write-1"), "int api();\n");
    answer(claude, 1, QStringLiteral("written"));

    const QFuture<void> first = s.start(runID, project(repo));
    EXPECT_TRUE(s.isBusy(runID));
    EXPECT_TRUE(s.start(runID, project(repo)).isFinished());
    ASSERT_TRUE(finished(first));

    const auto run = s.run(runID);
    EXPECT_EQ(run->phase, RevozevRunPhase::running);
    EXPECT_EQ(run->integrationBranch, QStringLiteral("kavrit/revozev-login-2"));
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/revozev-login-*")}),
              QStringLiteral("+ kavrit/revozev-login-2"));
    EXPECT_EQ(repo.git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s"), run->integrationBranch}),
              QStringLiteral("Revozev contracts"));
    const QString worktree = Worktree::worktreePath(repo.path(), run->integrationBranch);
    EXPECT_TRUE(QFile::exists(worktree + QStringLiteral("/contract.h")));
    // The planner's session goes on in the worktree, with file tools kept inside it and no shell.
    const QStringList contractsTurn = arguments(claude, 1);
    EXPECT_TRUE(contractsTurn.contains(QStringLiteral("plan-session")));
    EXPECT_TRUE(contractsTurn.contains(QStringLiteral(R"({"permissions":{"blockWritesOutsideWorkingDirectories":true}})")));
    EXPECT_EQ(contractsTurn.at(contractsTurn.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read,Edit,Write,Glob,Grep"));
    EXPECT_TRUE(prompt(claude, 1).contains(QStringLiteral("src/a/api.h")));
    EXPECT_EQ(run->plannerSessionID, QStringLiteral("session-1"));
    EXPECT_FALSE(s.writingContracts(runID));
    EXPECT_FALSE(s.planFailure(runID));
    EXPECT_EQ(runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject().value("phase"),
              QStringLiteral("running"));
}

// A launch whose worktree cannot be made says git's words and leaves no branch behind, so a
// launch after the mend takes the same name.
TEST_F(RevozevServiceTest, ALaunchWhoseWorktreeCannotBeMadeLeavesNoBranch)
{
    GitRepo repo;
    RevozevService &s = service();
    holdLaunches();
    s.insertRun(runID, gateRun(loginPlan()));
    const QString place = Worktree::worktreeRoot(repo.path());
    ASSERT_TRUE(writeFile(place, "not a folder\n"));
    const auto mendAtEnd = qScopeGuard([&] { QFile::remove(place); });

    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    ASSERT_TRUE(s.planFailure(runID));
    EXPECT_TRUE(s.planFailure(runID)->contains(QStringLiteral("fatal:"))) << s.planFailure(runID)->toStdString();
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/*")}), QString());

    QFile::remove(place);
    answer(claude, 1, QStringLiteral("written"));
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    EXPECT_EQ(s.run(runID)->integrationBranch, QStringLiteral("kavrit/revozev-login"));
}

// Two launches race for one name: the other takes it between this one's choice and its add.
// This launch fails in git's words and leaves the other's branch as it was.
TEST_F(RevozevServiceTest, ALaunchThatLosesTheNameKeepsTheOtherLaunchsBranch)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("theirs.txt"), "theirs\n");
    const QString theirs = repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    repo.git({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("HEAD~1")});
    // A git on the PATH that makes the branch first, once, the way the other launch would.
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    ASSERT_FALSE(realGit.isEmpty());
    const QString wrappers = env.path(QStringLiteral("racing-git"));
    QDir().mkpath(wrappers);
    const QString mark = wrappers + QStringLiteral("/taken");
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "for a in \"$@\"; do case \"$a\" in kavrit/revozev-login)\n"
                                          "  [ -e '%1' ] || { : > '%1'; '%2' branch kavrit/revozev-login %3; } ;; esac; done\n"
                                          "exec '%2' \"$@\"\n")
                               .arg(mark, realGit, theirs);
    ASSERT_TRUE(writeFile(wrappers + QStringLiteral("/git"), script.toUtf8()));
    QFile::setPermissions(wrappers + QStringLiteral("/git"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(wrappers) + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    RevozevService &s = service();
    holdLaunches();
    s.insertRun(runID, gateRun(loginPlan()));
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    ASSERT_TRUE(QFile::exists(mark));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    ASSERT_TRUE(s.planFailure(runID));
    EXPECT_TRUE(s.planFailure(runID)->contains(QStringLiteral("already exists"))) << s.planFailure(runID)->toStdString();
    EXPECT_EQ(repo.git({QStringLiteral("rev-parse"), QStringLiteral("kavrit/revozev-login")}), theirs);
}

// A Careful launch keeps what the gate named of the repository's own files for the plan's CLIs,
// read from the commit the worktrees start from: a file the checkout holds uncommitted is in no
// worktree, and gemini's settings are no concern of a plan without gemini.
TEST_F(RevozevServiceTest, ACarefulLaunchKeepsWhatTheGateNamedOfTheRepositorysFiles)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral(".codex/rules/project.rules"), "prefix_rule(pattern=[\"python3\"])\n");
    repo.commitFile(QStringLiteral(".gemini/settings.json"), R"({"context":{"includeDirectories":["/srv/x"]}})");
    repo.write(QStringLiteral(".codex/rules/uncommitted.rules"), "prefix_rule(pattern=[\"rm\"])\n");
    RevozevService &s = service({claude, QStringLiteral("codex")});
    holdLaunches();
    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
    RevozevRunState run = gateRun(loginPlan());
    run.blocks[0].assignment = WorkerAssignment{QStringLiteral("codex"), std::nullopt};
    run.blocks[1].assignment = WorkerAssignment{claude, std::nullopt};
    s.insertRun(runID, run);
    answer(claude, 1, QStringLiteral("written"));
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    ASSERT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
    EXPECT_EQ(s.run(runID)->unaskedAllowed, QStringList{QStringLiteral("codex .codex/rules/project.rules: python3")});
}

// A codex planner's session would keep writing where it began, the user's checkout: its
// contracts turn starts afresh in the worktree, with the plan in the prompt.
TEST_F(RevozevServiceTest, ACodexContractsTurnStartsAfreshInTheWorktree)
{
    GitRepo repo;
    RevozevService &s = service({QStringLiteral("codex")});
    holdLaunches();
    RevozevRunState run = gateRun(loginPlan());
    run.plannerAssignment = WorkerAssignment{QStringLiteral("codex"), std::nullopt};
    run.plannerSessionID = QStringLiteral("thread-planning");
    s.insertRun(runID, run);
    answer(QStringLiteral("codex"), 1, QStringLiteral("written"));
    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    // Its patch tool writes the worktree alone: no temporary folder, no root a folder adds.
    const QStringList argv = arguments(QStringLiteral("codex"), 1);
    EXPECT_EQ(argv.mid(0, 9), (QStringList{"exec", "--json", "--skip-git-repo-check", "-s", "workspace-write", "--disable",
                                          "shell_tool", "--disable", "unified_exec"}));
    EXPECT_TRUE(argv.contains(QStringLiteral("sandbox_workspace_write.writable_roots=[]"))) << argv.join(u' ').toStdString();
    EXPECT_TRUE(prompt(QStringLiteral("codex"), 1).contains(RevozevPrompts::planJSON(loginPlan())));
}

TEST_F(RevozevServiceTest, AFailedContractsTurnIsShownOnTheRunWhichGoesOn)
{
    GitRepo repo;
    RevozevService &s = service();
    holdLaunches();
    s.insertRun(runID, gateRun(loginPlan()));
    answer(claude, 1, QStringLiteral("half written"), 1);

    ASSERT_TRUE(finished(s.start(runID, project(repo))));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
    EXPECT_EQ(s.planFailure(runID), L("revozev.error.contractsFailed"));
}

// A launch busy with its contracts turn can still be abandoned: the planner is stopped and the
// worktree goes; nothing the launch does afterwards brings the run back.
TEST_F(RevozevServiceTest, AbandoningALaunchMidContractsStopsItsPlanner)
{
    GitRepo repo;
    RevozevService &s = service();
    s.insertRun(runID, gateRun(loginPlan()));
    blockTurn(claude, 1);
    const QFuture<void> launch = s.start(runID, project(repo));
    ASSERT_TRUE(waitUntil([&] { return s.processKeys(runID).contains(RevozevService::plannerKey); }));
    EXPECT_TRUE(s.writingContracts(runID));

    ASSERT_TRUE(finished(s.abandon(runID, project(repo))));
    ASSERT_TRUE(finished(launch));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    EXPECT_FALSE(s.writingContracts(runID));
    EXPECT_FALSE(s.planFailure(runID));
    EXPECT_FALSE(QFile::exists(Worktree::worktreePath(repo.path(), s.run(runID)->integrationBranch)));
    // Nothing was built on its branch: it goes too.
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/*")}), QString());
}

// Discarding the plan or closing its tab while the launch makes the branch and worktree: what
// it made goes, and nothing is left of the run.
TEST_F(RevozevServiceTest, ALaunchWhoseRunGoesMeanwhileLeavesNoBranchOrWorktree)
{
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "tab closed" : "plan discarded");
        GitRepo repo;
        RevozevService &s = service();
        s.insertRun(runID, gateRun(loginPlan()));
        const QFuture<void> launch = s.start(runID, project(repo));
        if (closing)
            ASSERT_TRUE(finished(s.remove(project(repo), runID)));
        else
            s.dismiss(runID);
        ASSERT_TRUE(finished(launch));
        EXPECT_FALSE(s.run(runID));
        EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/*")}), QString());
        EXPECT_EQ(repo.git({QStringLiteral("worktree"), QStringLiteral("list")}).count(u'\n'), 0);
        EXPECT_EQ(turnCount(claude), 0);
    }
}

// The final merge in the user's checkout: refused while dirty, then clean; a conflict is rolled
// back to a clean checkout; a detached HEAD goes back to the base branch first.
TEST_F(RevozevServiceTest, TheFinalMergeLandsOrLeavesACleanCheckout)
{
    enum class Case { dirtyThenClean, conflict, detached };
    for (const Case c : {Case::dirtyThenClean, Case::conflict, Case::detached}) {
        SCOPED_TRACE(int(c));
        GitRepo repo;
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), integration});
        repo.commitFile(QStringLiteral("shared.txt"), "from the run\n");
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        if (c == Case::conflict)
            repo.commitFile(QStringLiteral("shared.txt"), "from the user\n");
        if (c == Case::detached)
            repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
        const QString worktree = Worktree::worktreePath(repo.path(), integration);
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("--detach"), worktree,
                  integration});

        RevozevService &s = service();
        RevozevRunState run = gateRun(loginPlan());
        run.phase = RevozevRunPhase::finalGate;
        run.integrationBranch = integration;
        s.insertRun(runID, run);
        const Project p = project(repo);

        if (c == Case::dirtyThenClean) {
            repo.write(QStringLiteral("scratch.txt"), "mine");
            ASSERT_TRUE(finished(s.mergeFinal(runID, p)));
            EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::finalGate);
            EXPECT_EQ(s.planFailure(runID), L("revozev.error.dirty"));
            QFile::remove(repo.filePath(QStringLiteral("scratch.txt")));
        }
        const QFuture<void> merge = s.mergeFinal(runID, p);
        EXPECT_TRUE(s.mergeFinal(runID, p).isFinished());
        ASSERT_TRUE(finished(merge));

        bool merging = true;
        repo.git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("MERGE_HEAD")},
                 &merging);
        EXPECT_FALSE(merging);
        EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
        EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--show-current")}), QStringLiteral("main"));
        if (c == Case::conflict) {
            EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::finalGate);
            EXPECT_EQ(s.planFailure(runID), L("revozev.error.finalConflict"));
            EXPECT_EQ(readFile(repo.filePath(QStringLiteral("shared.txt"))), "from the user\n");
            continue;
        }
        EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::done);
        EXPECT_TRUE(s.run(runID)->endedAt);
        EXPECT_FALSE(s.planFailure(runID));
        EXPECT_EQ(readFile(repo.filePath(QStringLiteral("shared.txt"))), "from the run\n");
        EXPECT_FALSE(QFile::exists(worktree));
        EXPECT_TRUE(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), integration}).endsWith(integration));
    }
}

// A retried block stays out of reach of the scheduler until its old worktree and branch are
// gone; its skipped dependants wait again and a run at the final gate runs again. A merged run
// retries nothing.
TEST_F(RevozevServiceTest, RetryRemovesTheBlocksWorktreeAndBranchBeforeItIsReady)
{
    GitRepo repo;
    repo.git({QStringLiteral("branch"), integration});
    const QString branch = RevozevService::blockBranch(integration, QStringLiteral("a"));
    const QString worktree = Worktree::worktreePath(repo.path(), branch);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), branch, worktree,
              integration});
    ASSERT_TRUE(QFile::exists(worktree));

    RevozevService &s = service();
    holdLaunches();
    RevozevRunState run = gateRun(plan({block("a"), block("b", {"a"}), block("d")}));
    run.integrationBranch = integration;
    run.phase = RevozevRunPhase::finalGate;
    run.fail(QStringLiteral("a"), QStringLiteral("broke"));
    run.block(QStringLiteral("d"))->phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::done);
    s.insertRun(runID, run);

    const QFuture<void> retried = s.retry(QStringLiteral("a"), runID, project(repo));
    const auto phaseOf = [&](const char *id) { return s.run(runID)->block(QString::fromLatin1(id))->phase.kind; };
    EXPECT_EQ(phaseOf("a"), RevozevBlockPhase::Kind::pending);
    EXPECT_EQ(phaseOf("b"), RevozevBlockPhase::Kind::pending);
    EXPECT_EQ(phaseOf("d"), RevozevBlockPhase::Kind::done);
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
    EXPECT_EQ(s.run(runID)->block(QStringLiteral("a"))->transcript.last(),
              QStringLiteral("[retry] fresh start: branch and session reset"));
    ASSERT_TRUE(finished(retried));

    EXPECT_EQ(phaseOf("a"), RevozevBlockPhase::Kind::ready);
    EXPECT_FALSE(QFile::exists(worktree));
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), branch}), QString());

    // Once the final merge began nothing would run it again: the block stays failed, not queued.
    for (const RevozevRunPhase phase : {RevozevRunPhase::merging, RevozevRunPhase::done}) {
        SCOPED_TRACE(RevozevRunPhases::toRaw(phase).toStdString());
        RevozevRunState merged = run;
        merged.phase = phase;
        s.insertRun(runID, merged);
        const RevozevRunState before = *s.run(runID);
        ASSERT_TRUE(finished(s.retry(QStringLiteral("a"), runID, project(repo))));
        ASSERT_TRUE(finished(s.retryFailed(runID, project(repo))));
        EXPECT_EQ(*s.run(runID), before);
    }
}

// Stop, pause, dismissal, abandon and removal of whole runs.
TEST_F(RevozevServiceTest, RunsAreAbandonedPausedDismissedAndRemovedOnlyWhereTheyMayBe)
{
    GitRepo repo;
    const Project p = project(repo);
    RevozevService &s = service();
    RevozevRunState running = gateRun(loginPlan());
    running.phase = RevozevRunPhase::running;
    running.integrationBranch = integration;
    repo.git({QStringLiteral("branch"), integration});
    const QString worktree = Worktree::worktreePath(repo.path(), integration);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), worktree, integration});
    s.insertRun(runID, running);

    s.togglePause(runID, p);
    s.togglePause(runID, p);
    EXPECT_FALSE(s.run(runID)->pauseAfterFlight);
    s.dismiss(runID);
    EXPECT_TRUE(s.run(runID));

    ASSERT_TRUE(finished(s.abandon(runID, p)));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    const auto ended = s.run(runID)->endedAt;
    EXPECT_TRUE(ended);
    EXPECT_FALSE(QFile::exists(worktree));
    s.cancel(runID);
    EXPECT_EQ(s.run(runID)->endedAt, ended);

    // A finished run is dropped as it is: no second cancellation on its way out.
    const QUuid done = QUuid::createUuid();
    RevozevRunState finishedRun = gateRun(loginPlan());
    finishedRun.phase = RevozevRunPhase::done;
    s.insertRun(done, finishedRun);
    QList<RevozevRunPhase> seen;
    QObject::connect(&s, &RevozevService::runsChanged, [&] {
        if (const auto r = s.run(done))
            seen.append(r->phase);
    });
    ASSERT_TRUE(finished(s.remove(p, done)));
    EXPECT_FALSE(s.run(done));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(runsOnDisk().contains(done.toString(QUuid::WithoutBraces).toUpper()));
}

// Resuming aborts an integration merge left half done; reviving brings a deleted integration
// worktree back from its branch, or keeps git's words when the branch is gone too.
TEST_F(RevozevServiceTest, ResumeAndReviveRepairTheIntegrationWorktree)
{
    GitRepo repo;
    const Project p = project(repo);
    repo.git({QStringLiteral("branch"), integration});
    const QString worktree = Worktree::worktreePath(repo.path(), integration);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), worktree, integration});
    repo.commitFile(QStringLiteral("shared.txt"), "main\n");
    writeFile(worktree + QStringLiteral("/shared.txt"), "run\n");
    // Returns git's exit status in the integration worktree.
    const auto inWorktree = [&](const QStringList &arguments) {
        QProcess git;
        git.setWorkingDirectory(worktree);
        git.start(QStringLiteral("git"), arguments);
        git.waitForFinished();
        return git.exitCode();
    };
    inWorktree({QStringLiteral("add"), QStringLiteral("shared.txt")});
    inWorktree({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("run")});
    const QStringList mergeHead = {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                   QStringLiteral("MERGE_HEAD")};
    EXPECT_NE(inWorktree({QStringLiteral("merge"), QStringLiteral("main")}), 0);
    ASSERT_EQ(inWorktree(mergeHead), 0);

    RevozevService &s = service();
    holdLaunches();
    RevozevRunState run = gateRun(loginPlan());
    run.phase = RevozevRunPhase::interrupted;
    run.integrationBranch = integration;
    s.insertRun(runID, run);
    ASSERT_TRUE(finished(s.resume(runID, p)));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
EXPECT_NE(inWorktree(mergeHead), 0);

    // Revival after the folder went.
    repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), worktree});
    run.phase = RevozevRunPhase::cancelled;
    s.insertRun(runID, run);
    ASSERT_TRUE(s.canRevive(runID));
    ASSERT_TRUE(finished(s.revive(runID, p)));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::running);
    EXPECT_TRUE(QFile::exists(worktree));

    repo.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), worktree});
    repo.git({QStringLiteral("branch"), QStringLiteral("-D"), integration});
    s.insertRun(runID, run);
    ASSERT_TRUE(finished(s.revive(runID, p)));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    EXPECT_TRUE(s.planFailure(runID).value_or(QString()).contains(integration));
}

// Plan-gate feedback: blank feedback does nothing; real feedback continues the planner's
// session with the correction alone; two unusable answers keep the old plan with a message.
TEST_F(RevozevServiceTest, RevisingAPlanContinuesThePlannersSessionOrKeepsTheOldPlan)
{
    GitRepo repo;
    const Project p = project(repo);
    RevozevService &s = service();
    s.insertRun(runID, gateRun(loginPlan()));
    ASSERT_TRUE(finished(s.revisePlan(QStringLiteral("  \n "), runID, p)));
    EXPECT_EQ(turnCount(claude), 0);

    answer(claude, 1, planText(plan({block("x"), block("y", {"x"})})));
    ASSERT_TRUE(finished(s.revisePlan(QStringLiteral(" smaller please "), runID, p)));
    EXPECT_EQ(prompt(claude, 1), QStringLiteral("The human gate rejected your plan with this feedback:\nsmaller please\n"
                                                "Answer again with ONE valid JSON object only."));
    EXPECT_TRUE(arguments(claude, 1).contains(QStringLiteral("plan-session")));
    auto run = s.run(runID);
    EXPECT_EQ(run->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(run->blocks.size(), 2);
    EXPECT_TRUE(run->blocks[0].assignment);
    EXPECT_EQ(run->plannerSessionID, QStringLiteral("session-1"));

    answer(claude, 2, QStringLiteral("no JSON here"));
    answer(claude, 3, QStringLiteral("still none"));
    ASSERT_TRUE(finished(s.revisePlan(QStringLiteral("again"), runID, p)));
    EXPECT_TRUE(prompt(claude, 3).startsWith(QStringLiteral("Invalid plan JSON: ")));
    EXPECT_EQ(s.run(runID)->blocks, run->blocks);
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(s.planFailure(runID), text("revozev.error.planInvalid", QStringLiteral("revision")));
    EXPECT_FALSE(s.planProgress(runID));
}

} // namespace kavrit::test
