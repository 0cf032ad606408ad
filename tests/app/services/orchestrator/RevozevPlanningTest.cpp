#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "app/services/orchestrator/RevozevWorkspace.h"
#include "tests/core/orchestrator/PlanFixtures.h"

namespace kavrit::test {
namespace {

const QString claude = QStringLiteral("claude");
const QString codex = QStringLiteral("codex");
const QString answerAgain = QStringLiteral("\nAnswer again with ONE valid JSON object only.");

RevozevPlan threeBlocks(const char *suffix = "")
{
    const auto id = [&](const char *base) { return QByteArray(base) + suffix; };
    return plan({block(id("a").constData(), {}, RevozevTier::standard, {"src/a"}),
                 block(id("b").constData(), {id("a").constData()}, RevozevTier::standard, {"src/b"}),
                 block(id("c").constData(), {id("a").constData()}, RevozevTier::quick, {"src/c"})});
}

QStringList blockIDs(const RevozevRunState &run)
{
    QStringList ids;
    for (const RevozevBlockState &state : run.blocks)
        ids.append(state.id());
    return ids;
}

} // namespace

// One resumed session through the four phases; a misshaped plan is re-asked with the reason, a
// critic's findings buy one revision, and the revised plan reaches the gate routed and saved.
TEST_F(RevozevServiceTest, PlanningResumesOneSessionReasksMisshapedPlansAndRevisesAfterCritique)
{
    GitRepo repo;
    RevozevService &s = service({claude, codex});
    answerPhases(claude);
    answer(claude, 4,
           planText(plan({block("a", {}, RevozevTier::standard, {"src"}), block("b", {}, RevozevTier::standard, {"src"})})));
    answer(claude, 5, planText(threeBlocks()));
    answer(codex, 1, QStringLiteral("{\"verdict\":\"revise\",\"findings\":\"b needs the schema\"}"));
    answer(claude, 6, planText(threeBlocks("2")));

    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));

    const auto run = s.run(runID);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(blockIDs(*run), (QStringList{"a2", "b2", "c2"}));
    EXPECT_EQ(run->blocks[0].phase.kind, RevozevBlockPhase::Kind::ready);
    EXPECT_EQ(run->blocks[1].phase.kind, RevozevBlockPhase::Kind::pending);
    for (const RevozevBlockState &state : run->blocks) {
        EXPECT_TRUE(state.assignment) << state.id().toStdString();
        EXPECT_TRUE(state.reviewer) << state.id().toStdString();
    }
    EXPECT_EQ(run->artifacts, (RevozevPlanningArtifacts{"recon notes", "decisions", "the plan in prose"}));
    EXPECT_EQ(run->plannerSessionID, QStringLiteral("session-6"));
    EXPECT_EQ(run->plannerAssignment->cli, claude);

    EXPECT_FALSE(arguments(claude, 1).contains(QStringLiteral("--resume")));
    EXPECT_TRUE(arguments(claude, 2).contains(QStringLiteral("session-1")));
    // Planning reads the user's checkout and writes nothing there: planner and critic alike.
    for (int turn = 1; turn <= 6; ++turn) {
        const QStringList args = arguments(claude, turn);
        EXPECT_EQ(args.at(args.indexOf(QStringLiteral("--tools")) + 1), QStringLiteral("Read,Glob,Grep")) << turn;
        EXPECT_EQ(args.at(args.indexOf(QStringLiteral("--permission-mode")) + 1), QStringLiteral("dontAsk")) << turn;
    }
    // Nor runs a command: codex's critic goes without its shell, even in its read-only sandbox.
    EXPECT_TRUE(arguments(codex, 1).join(u' ').contains(
        QStringLiteral("-s read-only --disable shell_tool --disable unified_exec")));
    EXPECT_TRUE(prompt(claude, 5).startsWith(
        QStringLiteral("Your previous plan was rejected:\nThese parallel blocks declare overlapping file zones: a and b.")));
    EXPECT_EQ(prompt(claude, 6), QStringLiteral("A reviewing agent found blocking issues:\nb needs the schema") + answerAgain);
    EXPECT_EQ(turnCount(codex), 1);

    EXPECT_FALSE(s.planProgress(runID));
    EXPECT_FALSE(s.planFailure(runID));
    EXPECT_TRUE(s.processKeys(runID).isEmpty());
    EXPECT_FALSE(s.isBusy(runID));
    EXPECT_TRUE(runsOnDisk().contains(runID.toString(QUuid::WithoutBraces).toUpper()));
}

// Two crashed turns, one exiting non-zero after printing an answer and one reporting failure,
// leave one try: the prose decomposition that follows ends planning with the reason shown.
TEST_F(RevozevServiceTest, CrashedTurnsAndRefusedPlansShareABudgetOfThree)
{
    GitRepo repo;
    RevozevService &s = service();
    answer(claude, 1, QStringLiteral("recon that never finished"), 1);
    answer(claude, 2, QStringLiteral("recon"), 0, false);
    answerPhases(claude, 3);
    answer(claude, 6, QStringLiteral("I would rather describe it in words."));

    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));

    EXPECT_EQ(turnCount(claude), 6);
    EXPECT_FALSE(s.run(runID));
    EXPECT_FALSE(s.planProgress(runID));
    QString expected = L("revozev.error.planInvalid");
    expected.replace(QStringLiteral("%@"), L("revozev.planning.retry.malformed"));
    EXPECT_EQ(s.planFailure(runID), expected);
}

// A planner that reaches no model API is not asked again: planning ends at once in the CLI's own
// words, keeps the brief, and its stages show only what happened.
TEST_F(RevozevServiceTest, AnOfflinePlannerEndsPlanningInTheCLIsWordsAtOnce)
{
    GitRepo repo;
    RevozevService &s = service();
    // A crash first, tried again in the same stage.
    answer(claude, 1, QStringLiteral("half a recon"), 1);
    blockTurn(claude, 2);
    s.setDraft(QStringLiteral("Add login"), runID);
    const QFuture<void> first = s.beginPlanning(QStringLiteral("Add login"), project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return turnCount(claude) == 2 && s.processKeys(runID).contains(RevozevService::plannerKey); }));
    ASSERT_TRUE(s.planProgress(runID));
    EXPECT_EQ(s.planProgress(runID)->stage, RevozevPlanProgress::Stage::recon);
    EXPECT_EQ(s.planProgress(runID)->attempt, 2);
    s.cancelPlanning(runID);
    ASSERT_TRUE(finished(first));

    // The pinned claude's own lines without a network.
    QFile recorded(QStringLiteral(KAVRIT_FIXTURES_DIR "/orchestrator/claude-headless.jsonl"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    writeFile(turns(claude) + QStringLiteral("/out-3"), recorded.readAll());
    writeFile(turns(claude) + QStringLiteral("/status-3"), "1");
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));
    EXPECT_EQ(turnCount(claude), 3);
    EXPECT_FALSE(s.run(runID));
    EXPECT_EQ(s.planFailure(runID),
              text("revozev.error.plannerOffline",
                   QString::fromUtf8("API Error: Connection refused \u2014 a firewall or proxy may be blocking it "
                                     "(ECONNREFUSED)")));
    EXPECT_EQ(s.draft(runID), QStringLiteral("Add login"));
    EXPECT_TRUE(runsOnDisk().isEmpty());
}

// A codex planner reads the repository with its read-only shell, which a rule of the
// repository's own would let out of its sandbox: it loads no rules file, or, for a user with
// rules of their own that would go too, has no shell.
TEST_F(RevozevServiceTest, ACodexPlannerInARepositoryWithRulesLoadsNoneOrHasNoShell)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral(".codex/rules/x.rules"), "prefix_rule(pattern = [\"touch\"])\n");
    RevozevService &s = service({codex});
    setConfig([](RevozevConfig &config) {
        config.planCritique = false;
        config.plannerPinned = WorkerAssignment{codex, std::nullopt};
    });
    for (int from : {1, 5}) {
        answerPhases(codex, from);
        answer(codex, from + 3, planText(threeBlocks()));
    }
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));
    const QString first = arguments(codex, 1).join(u' ');
    EXPECT_TRUE(first.contains(QStringLiteral("--ignore-rules"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("--disable shell_tool"))) << first.toStdString();

    ASSERT_TRUE(writeFile(QDir::homePath() + QStringLiteral("/.codex/rules/default.rules"),
                          "prefix_rule(pattern = [\"rm\"], decision = \"forbidden\")\n"));
    const QUuid second = QUuid::createUuid();
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), second)));
    const QString again = arguments(codex, 5).join(u' ');
    EXPECT_FALSE(again.contains(QStringLiteral("--ignore-rules"))) << again.toStdString();
    EXPECT_TRUE(again.contains(QStringLiteral("--disable shell_tool --disable unified_exec"))) << again.toStdString();
}

// Competing plans: the judge keeps A and asks for B's ideas; A's planner grafts them in its own
// session under the planner's key.
TEST_F(RevozevServiceTest, AJudgeWithGraftsSendsTheWinnerBackForOneGraftedPlan)
{
    GitRepo repo;
    RevozevService &s = service({claude, codex});
    setConfig([](RevozevConfig &config) {
        config.ultraPlanning = true;
        config.planCritique = false;
    });
    answerPhases(claude);
    answer(claude, 4, planText(threeBlocks()));
    answerPhases(codex);
    const RevozevPlan planB = threeBlocks("b");
    answer(codex, 4, planText(planB));
    answer(claude, 5, QStringLiteral("{\"winner\":\"A\",\"grafts\":\"keep b's tests\"}"));
    answer(claude, 6, planText(threeBlocks("g")));

    const QFuture<void> planning = s.beginPlanning(QStringLiteral("Add login"), project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return !s.processKeys(runID).isEmpty(); }));
    ASSERT_TRUE(s.planProgress(runID));
    EXPECT_TRUE(s.planProgress(runID)->ultra);
    EXPECT_TRUE(s.planProgress(runID)->criticLabel.value_or(QString()).startsWith(s.label({codex, std::nullopt})));
    ASSERT_TRUE(finished(planning));

    const auto run = s.run(runID);
    ASSERT_TRUE(run);
    EXPECT_EQ(blockIDs(*run), (QStringList{"ag", "bg", "cg"}));
    EXPECT_EQ(turnCount(claude), 6);
    EXPECT_EQ(turnCount(codex), 4);
    EXPECT_TRUE(prompt(claude, 5).contains(RevozevPrompts::planJSON(planB)));
    const QString graft = prompt(claude, 6);
    EXPECT_TRUE(graft.startsWith(QStringLiteral("A judge reviewed your plan against a competing plan")));
    EXPECT_TRUE(graft.contains(QStringLiteral("keep b's tests\n\nFor reference, the competing plan was:\n")
                               + RevozevPrompts::planJSON(planB)));
    EXPECT_TRUE(graft.endsWith(answerAgain));
    EXPECT_TRUE(arguments(claude, 6).contains(QStringLiteral("session-4")));
}

// A judge that did not judge (its CLI ended at once, or gave no verdict) keeps the first plan
// and says why at the gate, in the judge's words, also once a critique asked for a revision.
TEST_F(RevozevServiceTest, AJudgeThatDidNotRunKeepsTheFirstPlanAndSaysSoAtTheGate)
{
    struct Case {
        const char *name;
        bool ends;  // else it answers without a verdict
        bool critique;
    };
    const Case cases[] = {
        {"ends at once", true, false},
        {"no verdict", false, false},
        {"ends at once, then a critique's revision", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        for (const QString &cli : {claude, codex}) {
            QDir(turns(cli)).removeRecursively();
            QDir().mkpath(turns(cli));
        }
        RevozevService &s = service({claude, codex});
        setConfig([&](RevozevConfig &config) {
            config.ultraPlanning = true;
            config.planCritique = c.critique;
        });
        answerPhases(claude);
        answer(claude, 4, planText(threeBlocks()));
        answerPhases(codex);
        answer(codex, 4, planText(threeBlocks("b")));
        if (c.ends) {
            writeFile(turns(claude) + QStringLiteral("/run-5"), "echo 'judge: out of credit'\n");
            writeFile(turns(claude) + QStringLiteral("/status-5"), "1");
        } else {
            answer(claude, 5, QStringLiteral("I like both."));
        }
        if (c.critique) {
            answer(codex, 5, QStringLiteral("{\"verdict\":\"reject\",\"findings\":\"split c\"}"));
            answer(claude, 6, planText(threeBlocks("r")));
        }

        ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));
        const auto run = s.run(runID);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->phase, RevozevRunPhase::planGate);
        EXPECT_EQ(blockIDs(*run), (c.critique ? QStringList{"ar", "br", "cr"} : QStringList{"a", "b", "c"}));
        EXPECT_EQ(turnCount(claude), c.critique ? 6 : 5);
        const QString expected = c.ends
            ? L10n::format(L("revozev.critique.said"), {QStringLiteral("Claude Code"), QStringLiteral("judge: out of credit")})
            : L10n::format(L("revozev.critique.noVerdict"), {QStringLiteral("Claude Code")});
        EXPECT_EQ(run->judgeNote, expected);
        EXPECT_EQ(runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject().value("judgeNote"),
                  expected);
    }
}

// Closing the surface mid-turn stops the planner and gives the request back; a second launch
// while the first still plans starts nothing.
TEST_F(RevozevServiceTest, ARunRemovedMidTurnStopsItsPlannerAndWritesNothing)
{
    GitRepo repo;
    RevozevService &s = service();
    blockTurn(claude, 1);
    const Project p = project(repo);
    // Closed while planning still checks the folder: no run is made for the gone surface.
    const QFuture<void> early = s.beginPlanning(QStringLiteral("Add login"), p, runID);
    ASSERT_TRUE(finished(s.remove(p, runID)));
    ASSERT_TRUE(finished(early));
    EXPECT_FALSE(s.run(runID));
    EXPECT_EQ(turnCount(claude), 0);

    const QFuture<void> planning = s.beginPlanning(QStringLiteral("Add login"), p, runID);
    ASSERT_TRUE(waitUntil([&] { return s.processKeys(runID).contains(RevozevService::plannerKey); }));
    EXPECT_TRUE(s.beginPlanning(QStringLiteral("Add login"), p, runID).isFinished());

    ASSERT_TRUE(finished(s.remove(p, runID)));
    ASSERT_TRUE(finished(planning));
    EXPECT_EQ(turnCount(claude), 1);
    EXPECT_FALSE(s.run(runID));
    EXPECT_FALSE(s.planFailure(runID));
    EXPECT_FALSE(s.planProgress(runID));
    EXPECT_TRUE(s.processKeys(runID).isEmpty());
    EXPECT_EQ(s.draft(runID), QStringLiteral("Add login"));
    EXPECT_TRUE(runsOnDisk().isEmpty());
}

// A quit while the planner works loses nothing: the run is on disk and the brief stays until a
// plan is stored; the next start says planning stopped and offers the brief again. A revision
// written by another run's save comes back at the gate with the plan it started from.
TEST_F(RevozevServiceTest, AQuitWhilePlanningKeepsTheRequestUntilAPlanIsStored)
{
    GitRepo repo;
    const Project p = project(repo);
    const QString key = runID.toString(QUuid::WithoutBraces).toUpper();
    {
        RevozevService &s = service();
        s.setDraft(QStringLiteral("Add login"), runID);
        blockTurn(claude, 1);
        const QFuture<void> planning = s.beginPlanning(QStringLiteral("Add login"), p, runID);
        // The turn itself must be under way, not only registered: a CLI still starting when the
        // service goes could take its turn number late and shift every answer after it.
        ASSERT_TRUE(waitUntil([&] {
            return s.processKeys(runID).contains(RevozevService::plannerKey) && turnCount(claude) == 1;
        }));
        EXPECT_EQ(runsOnDisk().value(key).toObject().value(QStringLiteral("phase")), QStringLiteral("planning"));
        EXPECT_EQ(s.draft(runID), QStringLiteral("Add login"));
        m_service.reset();
        ASSERT_TRUE(finished(planning));
    }
    RevozevService &s = service();
    EXPECT_FALSE(s.run(runID));
    EXPECT_EQ(s.draft(runID), QStringLiteral("Add login"));
    EXPECT_EQ(s.planFailure(runID), L("revozev.error.planningInterrupted"));
    // Cut short, not gone wrong: the surface says so, and the brief can be planned again.
    EXPECT_TRUE(s.planningInterrupted(runID));

    // Planning again, and this time a plan: the brief goes once the plan is stored.
    answerPhases(claude, 2);
    answer(claude, 5, planText(plan({block("a"), block("b", {"a"})})));
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), p, runID)));
    ASSERT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_FALSE(s.planFailure(runID));
    EXPECT_FALSE(s.planningInterrupted(runID));
    EXPECT_EQ(s.draft(runID), QString());
    const QList<RevozevBlockState> planned = s.run(runID)->blocks;

    // Turn 6 was the plan's audit; the revision is turn 7.
    blockTurn(claude, 7);
    const QFuture<void> revision = s.revisePlan(QStringLiteral("smaller"), runID, p);
    ASSERT_TRUE(waitUntil([&] {
        return s.processKeys(runID).contains(RevozevService::plannerKey) && turnCount(claude) == 7;
    })) << "turns taken: " << turnCount(claude);
    s.saveRuns(); // another run's save writes the revision as it stands
    EXPECT_EQ(runsOnDisk().value(key).toObject().value(QStringLiteral("phase")), QStringLiteral("planning"));
    m_service.reset();
    ASSERT_TRUE(finished(revision));
    RevozevService &restarted = service();
    ASSERT_TRUE(restarted.run(runID));
    EXPECT_EQ(restarted.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(restarted.run(runID)->blocks, planned);
    EXPECT_EQ(restarted.planFailure(runID), L("revozev.error.revisionInterrupted"));
}

// Cancelling a revision puts the plan it started from back at the gate; cancelling a first
// planning gives its request back to the composer.
TEST_F(RevozevServiceTest, CancellingARevisionKeepsThePlanItRevised)
{
    GitRepo repo;
    const Project p = project(repo);
    RevozevService &s = service();
    answerPhases(claude);
    answer(claude, 4, planText(plan({block("a"), block("b", {"a"})})));
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), p, runID)));
    const QList<RevozevBlockState> planned = s.run(runID)->blocks;
    // Turn 5 was the plan's audit; the revision is turn 6.
    blockTurn(claude, 6);
    const QFuture<void> revision = s.revisePlan(QStringLiteral("smaller"), runID, p);
    ASSERT_TRUE(waitUntil([&] {
        return s.processKeys(runID).contains(RevozevService::plannerKey) && turnCount(claude) == 6;
    })) << "turns taken: " << turnCount(claude);
    s.cancelPlanning(runID);
    ASSERT_TRUE(finished(revision));
    ASSERT_TRUE(s.run(runID));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(s.run(runID)->blocks, planned);
    EXPECT_FALSE(s.planFailure(runID));
    EXPECT_FALSE(s.planProgress(runID));
    EXPECT_EQ(runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject().value(QStringLiteral("phase")),
              QStringLiteral("planGate"));
}

// A new run of a surface starts without the panes of the last one.
TEST_F(RevozevServiceTest, ANewRunClearsTheSurfacesPanes)
{
    struct Panes final : RevozevWorkspace {
        SessionController *startWorkerSession(const WorkerSession &) override { return nullptr; }
        SessionController *session(const QUuid &) const override { return nullptr; }
        QList<SessionController *> sessions() const override { return {}; }
        void closeWorkerSession(const QUuid &) override {}
        void removeTreeEntries(const QUuid &) override {}
        void clearTree(const QUuid &treeID, const Project &) override { cleared.append(treeID); }
        QList<QUuid> cleared;
    } panes;
    GitRepo repo;
    RevozevService &s = service();
    s.setWorkspace(&panes);
    blockTurn(claude, 1);
    const QFuture<void> planning = s.beginPlanning(QStringLiteral("Add login"), project(repo), runID);
    ASSERT_TRUE(waitUntil([&] { return s.run(runID).has_value(); }));
    EXPECT_EQ(panes.cleared, QList<QUuid>{runID});
    s.cancelPlanning(runID);
    ASSERT_TRUE(finished(planning));
    s.setWorkspace(nullptr);
}

// What planning checks before any planner starts, each outcome in its own place.
TEST_F(RevozevServiceTest, PlanningNeedsAPlannerARepositoryAndACleanCheckout)
{
    QTemporaryDir plainFolder;
    GitRepo dirty;
    dirty.write(QStringLiteral("notes.txt"), "x");
    GitRepo clean;
    struct Case {
        const char *name;
        QStringList installed;
        QString path;
        bool needsRepository;
        std::optional<QString> failure;
    };
    const QList<Case> cases = {
        {"no CLI", {}, clean.path(), false, L("revozev.error.noWorker")},
        {"no repository", {claude}, plainFolder.path(), true, std::nullopt},
        {"dirty", {claude}, dirty.path(), false, L("revozev.error.dirtyPlanning")},
    };
    for (const Case &c : cases) {
        RevozevService &s = service(c.installed);
        Project p;
        p.id = QUuid::createUuid();
        p.path = c.path;
        ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), p, runID))) << c.name;
        EXPECT_EQ(s.needsRepository(runID), c.needsRepository) << c.name;
        EXPECT_EQ(s.planFailure(runID), c.failure) << c.name;
        EXPECT_FALSE(s.run(runID)) << c.name;
        EXPECT_EQ(turnCount(claude), 0) << c.name;
    }
}

} // namespace kavrit::test

namespace kavrit::test {
namespace {

const QString gemini = QStringLiteral("gemini");

// A critic that could not run (gemini refusing a sign-in it has no method for) found nothing:
// the plan waits at the gate saying why in the CLI's words, and a second try, with another
// reviewer picked, critiques the same plan and keeps what the user set on its blocks.
TEST_F(RevozevServiceTest, ACritiqueThatDidNotRunSaysSoAtTheGateAndCanBeTriedAgain)
{
    GitRepo repo;
    RevozevService &s = service({claude, codex, gemini});
    answerPhases(claude);
    answer(claude, 4, planText(threeBlocks()));
    writeFile(turns(gemini) + QStringLiteral("/run-1"), "echo 'Invalid auth method selected.'\n");
    writeFile(turns(gemini) + QStringLiteral("/status-1"), "41");

    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));
    ASSERT_TRUE(s.run(runID));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(turnCount(gemini), 1);
    const QString refused =
        L10n::format(L("revozev.refusal.notSignedIn"), {QStringLiteral("Gemini CLI"), QStringLiteral("Invalid auth method selected.")});
    EXPECT_EQ(s.run(runID)->critiqueNote, refused);
    EXPECT_EQ(blocksOnDisk().size(), 3);
    EXPECT_EQ(runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject().value("critiqueNote"), refused);

    // The user moves a block and picks codex to review; its critique finds nothing.
    s.reassign(QStringLiteral("c"), runID, WorkerAssignment{codex, std::nullopt});
    setConfig([](RevozevConfig &config) { config.reviewerPinned = WorkerAssignment{codex, std::nullopt}; });
    answer(codex, 1, QStringLiteral("{\"verdict\":\"approve\",\"findings\":\"\"}"));
    const QFuture<void> again = s.retryCritique(runID, project(repo));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planning);
    ASSERT_TRUE(finished(again));

    const auto run = s.run(runID);
    EXPECT_EQ(run->phase, RevozevRunPhase::planGate);
    EXPECT_FALSE(run->critiqueNote);
    EXPECT_EQ(turnCount(codex), 1);
    EXPECT_TRUE(prompt(codex, 1).contains(RevozevPrompts::planJSON(threeBlocks())));
    EXPECT_EQ(run->block(QStringLiteral("c"))->assignment->cli, codex);
    EXPECT_EQ(turnCount(claude), 4);
}

// A critic picked for one new try runs that try alone: the settings' reviewer stays as it was,
// in the service and on disk, and a refusal of the folder names a critic as the way out.
TEST_F(RevozevServiceTest, ACriticPickedForOneTryLeavesTheSettingsReviewer)
{
    GitRepo repo;
    cliTrusts = [](const QString &cli, const QString &) { return QtFuture::makeReadyFuture(cli != gemini); };
    RevozevService &s = service({claude, codex, gemini});
    setConfig([](RevozevConfig &config) { config.reviewerPinned = WorkerAssignment{gemini, std::nullopt}; });
    const QString untrusted = QStringLiteral("Gemini CLI is not running in a trusted directory.");
    answerPhases(claude);
    answer(claude, 4, planText(threeBlocks()));
    writeFile(turns(gemini) + QStringLiteral("/run-1"), "echo '" + untrusted.toUtf8() + "'\n");
    writeFile(turns(gemini) + QStringLiteral("/status-1"), "55");
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));
    EXPECT_EQ(s.run(runID)->critiqueNote,
              L10n::format(L("revozev.refusal.untrustedCritic"), {QStringLiteral("Gemini CLI"), untrusted}));
    const QByteArray settingsBefore = readFile(env.dataDir() + QStringLiteral("/revozev.json"));

    answer(codex, 1, QStringLiteral("{\"verdict\":\"approve\",\"findings\":\"\"}"));
    ASSERT_TRUE(finished(s.retryCritique(runID, project(repo), RevozevService::CriticChoice{WorkerAssignment{codex, std::nullopt}})));
    EXPECT_EQ(turnCount(codex), 1);
    EXPECT_EQ(turnCount(gemini), 1);
    EXPECT_FALSE(s.run(runID)->critiqueNote);
    EXPECT_EQ(s.config().reviewerPinned, (WorkerAssignment{gemini, std::nullopt}));
    EXPECT_EQ(readFile(env.dataDir() + QStringLiteral("/revozev.json")), settingsBefore);
}

// Auto never picks a critic whose read-only turn refuses a folder it does not trust; the
// user's own pick runs, and its refusal is what the gate says.
TEST_F(RevozevServiceTest, AutoPicksNoCriticThatRefusesTheFolderTheUsersPickSaysWhy)
{
    GitRepo repo;
    cliTrusts = [](const QString &cli, const QString &) { return QtFuture::makeReadyFuture(cli != gemini); };
    RevozevService &s = service({claude, gemini});
    answerPhases(claude);
    answer(claude, 4, planText(threeBlocks()));
    answer(claude, 5, QStringLiteral("{\"verdict\":\"approve\",\"findings\":\"\"}"));
    ASSERT_TRUE(finished(s.beginPlanning(QStringLiteral("Add login"), project(repo), runID)));
    EXPECT_EQ(turnCount(gemini), 0);
    EXPECT_EQ(turnCount(claude), 5);
    EXPECT_FALSE(s.run(runID)->critiqueNote);

    const QString untrusted = QStringLiteral("Gemini CLI is not running in a trusted directory.");
    writeFile(turns(gemini) + QStringLiteral("/run-1"), "echo '" + untrusted.toUtf8() + "'\n");
    writeFile(turns(gemini) + QStringLiteral("/status-1"), "55");
    setConfig([](RevozevConfig &config) { config.reviewerPinned = WorkerAssignment{gemini, std::nullopt}; });
    ASSERT_TRUE(finished(s.retryCritique(runID, project(repo))));
    EXPECT_EQ(turnCount(gemini), 1);
    EXPECT_EQ(s.run(runID)->critiqueNote,
              L10n::format(L("revozev.refusal.untrustedCritic"), {QStringLiteral("Gemini CLI"), untrusted}));
}

} // namespace
} // namespace kavrit::test
