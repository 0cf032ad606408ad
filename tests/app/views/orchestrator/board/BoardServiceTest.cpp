#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/changes/DiffService.h"
#include "app/views/changes/DiffSurfaceView.h"
#include "app/services/changes/ChangesContext.h"
#include "app/views/orchestrator/board/RevozevConfirm.h"
#include "app/views/orchestrator/board/RevozevDetailPane.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevPlanReview.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/orchestrator/board/RevozevStepSection.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "app/views/orchestrator/board/RevozevTaskSurfaceView.h"
#include "app/views/orchestrator/board/RevozevTrustCard.h"
#include "app/views/orchestrator/RevozevModelPicker.h"
#include "core/git/DiffTarget.h"
#include "core/git/Worktree.h"
#include "tests/app/views/orchestrator/board/FakeBoardHost.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace kavrit::test {
namespace {

using Action = RevozevBoard::HeaderAction;
using Kind = RevozevBlockPhase::Kind;
const QString claude = QStringLiteral("claude");
const QString integration = QStringLiteral("kavrit/revozev-feature");

RevozevPlan featurePlan()
{
    RevozevPlan p = plan({block("schema", {}, RevozevTier::deep, {"src/db"}), block("api", {"schema"}, RevozevTier::standard, {"src/api"}),
                          block("ui", {"schema"}, RevozevTier::quick, {"src/ui"}), block("docs"),
                          block("e2e", {"api", "ui"}, RevozevTier::standard, {"tests"})});
    p.feature = QStringLiteral("Sign-in with passkeys");
    p.summary = QStringLiteral("Passkey registration and sign-in, with a fallback to the password form.");
    return p;
}

RevozevRunState gateRun()
{
    RevozevRunState run(QStringLiteral("Add passkey sign-in. Keep passwords as a fallback."), QStringLiteral("main"),
                        QDateTime::currentDateTimeUtc().addSecs(-95));
    run.adopt(featurePlan());
    run.artifacts = RevozevPlanningArtifacts{QStringLiteral("recon"),
                                             QStringLiteral("# Decisions\n- WebAuthn through the platform API\n- keep `users` table"),
                                             QStringLiteral("1. schema\n2. api and ui in parallel\n3. e2e")};
    run.plannerAssignment = WorkerAssignment{claude, std::nullopt};
    run.plannerSessionID = QStringLiteral("plan-session");
    for (RevozevBlockState &state : run.blocks)
        state.assignment = WorkerAssignment{claude, std::nullopt};
    return run;
}

// The run at its final gate, every block done and reviewed on the integration branch.
RevozevRunState finalGateRun()
{
    RevozevRunState run = gateRun();
    run.phase = RevozevRunPhase::finalGate;
    run.integrationBranch = integration;
    for (RevozevBlockState &state : run.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
    }
    return run;
}

class BoardServiceTest : public RevozevServiceTest {
protected:
    RevozevRunSurface *surface(RevozevService &s, const Project &p)
    {
        window = std::make_unique<QWidget>();
        window->resize(1600, 1000);
        window->setPalette(ThemePalette::windowPalette());
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new RevozevRunSurface(RevozevBoardContext{&s, &host, runID, p}, window.get());
        layout->addWidget(view);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return view;
    }
    void shoot(const char *name)
    {
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(screenshotPath(QString::fromLatin1(name))));
    }
    // The sheet open now; a closed one may linger until its deletion.
    RevozevConfirmSheet *sheet() const
    {
        for (RevozevConfirmSheet *open : window->findChildren<RevozevConfirmSheet *>())
            if (open->isVisible())
                return open;
        return nullptr;
    }

    FakeBoardHost host;
    std::unique_ptr<QWidget> window;
};

// The gate shows the plan review, the critical path and one step per wave with cards ranked
// across the board; a card click opens its editable pane, whose edits reach the runs file.
TEST_F(BoardServiceTest, ThePlanGateIsEditedAndItsEditsSaveThemselves)
{
    GitRepo repo;
    RevozevService &s = service();
    s.insertRun(runID, gateRun());
    RevozevRunSurface *view = surface(s, project(repo));

    EXPECT_EQ(view->header()->titleText(), QStringLiteral("Sign-in with passkeys"));
    EXPECT_EQ(view->header()->shownActions(), (QList<Action>{Action::discard, Action::launch}));
    ASSERT_TRUE(view->planReview()->isVisible());
    EXPECT_FALSE(view->planReview()->isExpanded(0));
    EXPECT_TRUE(view->criticalPathCard()->isVisible());
    EXPECT_EQ(view->criticalPathCard()->countText(), QStringLiteral("3 of 5 blocks"));
    ASSERT_EQ(view->steps().size(), 3);
    EXPECT_EQ(view->steps()[0]->countText(), QStringLiteral("2 tasks in parallel"));
    EXPECT_EQ(view->steps()[2]->countText(), QStringLiteral("1 task"));
    EXPECT_EQ(view->placeholderText(), L("revozev.detail.pickToEdit"));
    RevozevTaskCard *card = view->steps()[1]->card(QStringLiteral("api"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->timingText(), L("revozev.tier.standard"));
    EXPECT_TRUE(card->showsPickers());

    view->planReview()->setExpanded(0, true);
    EXPECT_EQ(view->planReview()->sectionText(0), gateRun().artifacts->decisions);
    shoot("revozev-plan-gate.png");

    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(view->detailPane());
    EXPECT_TRUE(view->detailPane()->isEditable());
    view->detailPane()->titleField()->setText(QString());
    QTest::keyClicks(view->detailPane()->titleField(), QStringLiteral("API routes"));
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject run = runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject();
        return QJsonDocument(run).toJson().contains("API routes");
    }));
    EXPECT_EQ(s.run(runID)->block(QStringLiteral("api"))->block.title, QStringLiteral("API routes"));
    shoot("revozev-plan-gate-detail.png");
    // The same card again clears the selection.
    QTest::mouseClick(view->steps()[1]->card(QStringLiteral("api")), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(view->selection());
}

// Launch asks first where the folder is not trusted, in the chat card's words and naming what
// the run would run; a yes that cannot be kept says why there, "Not now" launches. A critique
// that did not run says why on the plan review, beside a try again and the reviewer to pick.
TEST_F(BoardServiceTest, ThePlanGateAsksToTrustTheFolderAndSaysWhenItsCritiqueDidNotRun)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("build.sh"), "#!/bin/sh\n");
    cliTrusts = [](const QString &, const QString &) { return QtFuture::makeReadyFuture(false); };
    trustFolder = [](const QString &, const QString &) { return std::optional(QStringLiteral("the file is locked")); };
    RevozevService &s = service();
    holdLaunches();
    setConfig([](RevozevConfig &config) { config.workersInTerminals = false; });
    RevozevRunState run = gateRun();
    run.critiqueNote = QStringLiteral("Gemini CLI is not signed in. It said: Invalid auth method selected.");
    s.insertRun(runID, run);
    answer(claude, 1, QStringLiteral("written"));
    RevozevRunSurface *view = surface(s, project(repo));

    ASSERT_TRUE(view->planReview()->isVisible());
    EXPECT_EQ(view->planReview()->critiqueText(), L10n::format(L("revozev.gate.critiqueFailed"), {*run.critiqueNote}));
    EXPECT_TRUE(view->planReview()->critiqueAgainButton()->isVisible());
    EXPECT_TRUE(view->planReview()->reviewerChip()->isVisible());
    EXPECT_FALSE(view->trustCard()->isVisible());

    view->header()->trigger(Action::launch);
    ASSERT_TRUE(waitUntil([&] { return view->trustCard()->isVisible(); }));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);
    EXPECT_EQ(view->trustCard()->folderText(), repo.path());
    EXPECT_EQ(view->trustCard()->runsText(),
              L10n::format(L("revozev.trust.wouldRun"), {QStringLiteral("./build.sh \u00B7 ") + L("revozev.trust.agentCommands")}));
    EXPECT_EQ(view->trustCard()->yesButton()->title(), L("shell.chat.trust.yes.repository"));
    shoot("revozev-plan-gate-trust.png");

    QTest::mouseClick(view->trustCard()->yesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->trustCard()->failureText() == QStringLiteral("the file is locked"); }));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::planGate);

    QTest::mouseClick(view->trustCard()->notNowButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::running; }));
    EXPECT_TRUE(s.run(runID)->trustDeclined);
}

// A Careful run whose blocks codex works says at the gate that codex runs commands in its sandbox
// unasked, and names the repository's own rules that let it run more unasked, with their file;
// an autonomous run, or one without codex, says nothing of it.
TEST_F(BoardServiceTest, ACarefulCodexRunSaysAtTheGateWhatRunsUnaskedAndWhichOfTheRepositorysRulesLetIt)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral(".codex/rules/project.rules"),
                    "prefix_rule(pattern=[\"python3\"])\nprefix_rule(pattern=[\"git\", \"push\"], decision=\"allow\")\n"
                    "prefix_rule(pattern=[\"rm\"], decision=\"forbidden\")\n");
    RevozevService &s = service({claude, QStringLiteral("codex")});
    holdLaunches();
    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
    RevozevRunState run = gateRun();
    run.blocks[1].assignment = WorkerAssignment{QStringLiteral("codex"), std::nullopt};
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));
    ASSERT_TRUE(view->planReview()->isVisible());
    const QString expected = L("revozev.gate.carefulCodex") + u' '
        + L10n::format(L("revozev.gate.unaskedRules"), {QStringLiteral("python3, git push (.codex/rules/project.rules)")});
    ASSERT_TRUE(waitUntil([&] { return view->planReview()->carefulText() == expected; }))
        << view->planReview()->carefulText().toStdString();

    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::autonomous; });
    ASSERT_TRUE(waitUntil([&] { return view->planReview()->carefulText().isEmpty(); }));
    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
    ASSERT_TRUE(waitUntil([&] { return view->planReview()->carefulText() == expected; }));
    run.blocks[1].assignment = WorkerAssignment{claude, std::nullopt};
    view->planReview()->setRun(run);
    EXPECT_EQ(view->planReview()->carefulText(), QString());
}

// The gate reads the files the run's worktrees will hold, those of the commit they start from: a
// rule written so that only codex can tell what it allows is named as one that may let any
// command run, and gemini's settings that add folders to its workspace name them, for a plan
// whose blocks gemini works; what the checkout holds uncommitted is in no worktree.
TEST_F(BoardServiceTest, TheGateNamesWhatTheWorktreesFilesLetCodexAndGeminiDoUnasked)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral(".codex/rules/x.rules"), "P = [\"tou\" + \"ch\"]\nprefix_rule(pattern = P)\n");
    repo.commitFile(QStringLiteral(".gemini/settings.json"), R"({"context": {"includeDirectories": ["/srv/x"]}})");
    repo.write(QStringLiteral(".codex/rules/local.rules"), "prefix_rule(pattern=[\"make\"])\n");
    const QString codex = QStringLiteral("codex");
    const QString gemini = QStringLiteral("gemini");
    RevozevService &s = service({claude, codex, gemini});
    holdLaunches();
    setConfig([](RevozevConfig &config) { config.autonomy = WorkerCLI::Autonomy::careful; });
    RevozevRunState run = gateRun();
    run.blocks[0].assignment = WorkerAssignment{codex, std::nullopt};
    run.blocks[1].assignment = WorkerAssignment{gemini, std::nullopt};
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));
    ASSERT_TRUE(view->planReview()->isVisible());
    const QString expected = L("revozev.gate.carefulCodex") + u' '
        + L10n::format(L("revozev.gate.unaskedRules"),
                       {text("revozev.gate.rulesUnread", QStringLiteral(".codex/rules/x.rules"))})
        + u' ' + L10n::format(L("revozev.gate.unaskedGemini"), {QStringLiteral("/srv/x (.gemini/settings.json)")});
    ASSERT_TRUE(waitUntil([&] { return view->planReview()->carefulText() == expected; }))
        << view->planReview()->carefulText().toStdString();
    shoot("revozev-plan-gate-unasked.png");
}

// A critic picked on the gate's note serves that try alone: the chip shows it, the critique
// runs with it, and the settings' reviewer stays as the user set it. Two plans that were not
// judged say so on the plan review.
TEST_F(BoardServiceTest, ACriticPickedAtTheGateServesThatTryAloneAndAnUnjudgedPlanSaysSo)
{
    GitRepo repo;
    const QString codex = QStringLiteral("codex");
    RevozevService &s = service({claude, codex});
    RevozevRunState run = gateRun();
    run.critiqueNote = QStringLiteral("Gemini CLI is not signed in.");
    run.judgeNote = QStringLiteral("Codex gave no verdict.");
    s.insertRun(runID, run);
    const std::optional<WorkerAssignment> reviewerBefore = s.config().reviewerPinned;
    RevozevRunSurface *view = surface(s, project(repo));
    EXPECT_EQ(view->planReview()->judgementText(), L10n::format(L("revozev.gate.judgeFailed"), {*run.judgeNote}));

    RevozevModelPickerChip *chip = view->planReview()->reviewerChip();
    ASSERT_TRUE(chip && chip->isVisible());
    Q_EMIT chip->picked(WorkerAssignment{codex, std::nullopt});
    EXPECT_EQ(chip->current(), (WorkerAssignment{codex, std::nullopt}));
    EXPECT_EQ(s.config().reviewerPinned, reviewerBefore);
    shoot("revozev-plan-gate-critic-picked.png");

    answer(codex, 1, QStringLiteral("{\"verdict\":\"approve\",\"findings\":\"\"}"));
    QTest::mouseClick(view->planReview()->critiqueAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.run(runID) && !s.run(runID)->critiqueNote && s.run(runID)->phase == RevozevRunPhase::planGate; }));
    EXPECT_EQ(turnCount(codex), 1);
    EXPECT_EQ(s.config().reviewerPinned, reviewerBefore);
    EXPECT_EQ(s.run(runID)->judgeNote, run.judgeNote);
}

// Launch and merge stay off from the click until the service has returned; the run's own
// failure (here a dirty checkout at the final merge) shows under the header.
TEST_F(BoardServiceTest, LongCallsAreOffUntilTheyReturnAndTheRunsFailuresShow)
{
    GitRepo repo;
    RevozevService &s = service();
    holdLaunches();
    s.insertRun(runID, gateRun());
    answer(claude, 1, QStringLiteral("written"));
    RevozevRunSurface *view = surface(s, project(repo));

    view->header()->trigger(Action::launch);
    EXPECT_FALSE(view->header()->isActionEnabled(Action::launch));
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::running; }));
    ASSERT_TRUE(waitUntil([&] { return view->liveBoard() && view->liveBoard()->isVisible(); }));
    EXPECT_EQ(view->header()->shownActions(), (QList<Action>{Action::pause, Action::stop}));

    // At the final gate: the merge asks, then refuses a dirty checkout with its own words.
    RevozevRunState final = gateRun();
    final.phase = RevozevRunPhase::finalGate;
    final.integrationBranch = integration;
    final.blocks[0].phase = RevozevBlockPhase::failed(QStringLiteral("error: tests failed in src/db/schema.test.ts"));
    for (qsizetype i = 1; i < final.blocks.size(); ++i) {
        final.blocks[i].phase = RevozevBlockPhase::of(Kind::done);
        final.blocks[i].startedAt = final.startedAt;
        final.blocks[i].endedAt = final.startedAt.addSecs(60 * i);
        final.blocks[i].costUSD = 0.42;
        final.blocks[i].tokens = 12000;
    }
    final.blocks[1].reviewDelivered = true;
    s.insertRun(runID, final);
    view->refreshNow();
    // Not ready to merge: Retry and Abandon come first, merging is no longer the main button,
    // and it asks with every failed and unreviewed block named.
    EXPECT_EQ(view->header()->shownActions(),
              (QList<Action>{Action::retryFailed, Action::abandon, Action::viewDiff, Action::mergeAnyway}));
    repo.write(QStringLiteral("scratch.txt"), "mine");
    view->header()->trigger(Action::mergeAnyway);
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(sheet()->question().contains(QStringLiteral("Failed: Title schema"))) << sheet()->question().toStdString();
    EXPECT_TRUE(sheet()->question().contains(QStringLiteral("Unreviewed: Title ui, Title docs, Title e2e")))
        << sheet()->question().toStdString();
    QTest::mouseClick(sheet()->findChild<QWidget *>(QStringLiteral("revozevConfirmAction")), Qt::LeftButton);
    EXPECT_FALSE(view->header()->isActionEnabled(Action::mergeAnyway));
    ASSERT_TRUE(waitUntil([&] { return view->header()->failureText() == L("revozev.error.dirty"); }));
    EXPECT_TRUE(waitUntil([&] { return view->header()->isActionEnabled(Action::mergeAnyway); }));
    EXPECT_EQ(view->completionCard()->headlineText(), QStringLiteral("4 of 5 blocks converged, the rest failed"));
    EXPECT_EQ(view->completionCard()->outcomeText(),
              QStringLiteral("Failed: Title schema\nUnreviewed: Title ui, Title docs, Title e2e"));
    EXPECT_EQ(view->completionCard()->actionTitle(), L("revozev.final.retryFailed"));
    EXPECT_EQ(view->report()->insightText(), L("revozev.report.insight.unconverged"));
    shoot("revozev-completion-failure.png");
}

// Each question of the header drops or merges work on its button alone: Return and Escape
// keep the plan at its gate (and the brief it came from), a final gate with a failed block
// unmerged, a finished run's board and report. The plan's question names what goes with it.
TEST_F(BoardServiceTest, TheHeadersQuestionsKeepTheRunOnReturnAndEscape)
{
    GitRepo repo;
    repo.git({QStringLiteral("branch"), integration});
    RevozevService &s = service();
    RevozevRunState gate = gateRun();
    gate.blocks[1].assignment = WorkerAssignment{claude, QStringLiteral("opus")};
    RevozevRunState final = finalGateRun();
    final.blocks[2].phase = RevozevBlockPhase::failed(QStringLiteral("Write the files"));
    RevozevRunState merged = final;
    merged.phase = RevozevRunPhase::done;
    merged.blocks[2].phase = RevozevBlockPhase::of(Kind::done);
    const struct {
        const char *name;
        RevozevRunState run;
        Action action;
        QString question;
        bool dropsRun;  // the action's button takes the run off the surface
    } cases[] = {
        {"discard", gate, Action::discard, L("revozev.gate.discardConfirm"), true},
        {"merge", final, Action::mergeAnyway, RevozevBoard::mergeQuestion(final), false},
        {"new-run", merged, Action::newRun, RevozevBoard::newRunQuestion(merged, false), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        s.insertRun(runID, c.run);
        const RevozevRunState before = *s.run(runID);
        RevozevRunSurface *view = surface(s, project(repo));
        ASSERT_TRUE(view->header()->shownActions().contains(c.action));
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            view->header()->trigger(c.action);
            ASSERT_TRUE(sheet());
            EXPECT_TRUE(sheet()->question().startsWith(c.question)) << sheet()->question().toStdString();
            if (key == Qt::Key_Return) {
                ASSERT_TRUE(saveWindowWithSheet(*window, *sheet(),
                                                QStringLiteral("revozev-confirm-%1.png").arg(QLatin1String(c.name))));
            }
            QTest::keyClick(sheet(), key);
            ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
            ASSERT_TRUE(s.run(runID));
            EXPECT_EQ(*s.run(runID), before) << "kept on " << (key == Qt::Key_Return ? "Return" : "Escape");
            EXPECT_TRUE(view->header()->isActionEnabled(c.action));
        }
        if (!c.dropsRun)
            continue;
        view->header()->trigger(c.action);
        ASSERT_TRUE(sheet());
        QTest::mouseClick(sheet()->findChild<QWidget *>(QStringLiteral("revozevConfirmAction")), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !s.run(runID); }));
    }
}

// A final gate where no block converged is not "ready to merge": its main action is Retry, the
// insight does not call it healthy, and Abandon asks first. A block merged without a verdict
// says "Unreviewed" on its card, reviewer or not.
TEST_F(BoardServiceTest, AFinalGateWithoutConvergedBlocksOffersRetryAndAbandonFirst)
{
    GitRepo repo;
    repo.git({QStringLiteral("branch"), integration});
    RevozevService &s = service();
    RevozevRunState run = gateRun();
    run.phase = RevozevRunPhase::finalGate;
    run.integrationBranch = integration;
    for (RevozevBlockState &state : run.blocks) {
        state.phase = RevozevBlockPhase::failed(L("revozev.error.workerFailed"));
        state.startedAt = run.startedAt;
        state.endedAt = run.startedAt.addSecs(30);
    }
    run.blocks[3].phase = RevozevBlockPhase::of(Kind::done);
    run.blocks[3].reviewer.reset();
    // A command the user turned down while the block ran: its latest action has gone with its end.
    run.blocks[3].declined = {QStringLiteral("git push --force origin main")};
    run.blocks[3].lastAction = L10n::format(L("revozev.block.declined"), {run.blocks[3].declined.first()});
    const QString said = text("revozev.error.workerSaid", QStringLiteral("[API Error: 401 invalid x-api-key]"));
    run.block(QStringLiteral("api"))->phase = RevozevBlockPhase::failed(said);
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));
    EXPECT_EQ(view->header()->shownActions(),
              (QList<Action>{Action::retryFailed, Action::abandon, Action::viewDiff, Action::mergeAnyway}));
    // A failed block's detail says why, in its CLI's words, not only that it failed.
    view->select(QStringLiteral("api"));
    ASSERT_TRUE(view->detailPane());
    const auto *reason = view->detailPane()->findChild<QLabel *>(QStringLiteral("detailReason"));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isVisibleTo(view->detailPane()));
    EXPECT_EQ(reason->text(), said);
    view->select(QStringLiteral("docs"));
    EXPECT_FALSE(view->detailPane()->findChild<QLabel *>(QStringLiteral("detailReason"))->isVisibleTo(view->detailPane()));
    EXPECT_NE(view->header()->findChild<RevozevPhasePill *>()->text(), L("revozev.pill.finalGate").toUpper());
    EXPECT_NE(view->report()->insightText(), L("revozev.report.insight.healthy"));
    EXPECT_EQ(view->steps()[0]->card(QStringLiteral("docs"))->verdictText(), L("revozev.card.unreviewed"));
    EXPECT_EQ(view->steps()[0]->card(QStringLiteral("docs"))->declinedText(), run.blocks[3].lastAction);
    EXPECT_FALSE(view->steps()[0]->card(QStringLiteral("docs"))->showsLatestAction());
    EXPECT_EQ(view->steps()[1]->card(QStringLiteral("api"))->declinedText(), QString());
    EXPECT_FALSE(view->completionCard()->outcomeText().isEmpty());
    shoot("revozev-final-gate-failed.png");

    // Abandoning drops what was not merged: Return keeps the run, as Escape does.
    view->header()->trigger(Action::abandon);
    ASSERT_TRUE(sheet());
    QTest::keyClick(sheet(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    EXPECT_TRUE(view->header()->isActionEnabled(Action::abandon)) << "no abandon under way";
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::finalGate);
    view->header()->trigger(Action::retryFailed);
    ASSERT_TRUE(waitUntil([&] { return s.run(runID)->phase == RevozevRunPhase::running; }));
    EXPECT_TRUE(s.run(runID)->block(QStringLiteral("schema"))->retried);
}

// A block that waits for the user after a "No" offers its three choices on its card and in its
// detail pane, and the final gate says what was declined instead of "All green": the waiting
// block with what it froze, the block merged without what was declined. Dropped, the block
// offers no choice any more and the gate names it so.
TEST_F(BoardServiceTest, ADeclinedBlockWaitsWithItsChoicesAndTheGateNamesIt)
{
    GitRepo repo;
    RevozevService &s = service();
    RevozevRunState run = finalGateRun();
    for (RevozevBlockState &state : run.blocks) {
        state.startedAt = run.startedAt;
        state.endedAt = run.startedAt.addSecs(30);
    }
    run.block(QStringLiteral("docs"))->declined = {QStringLiteral("Log in to the npm registry \u00B7 npm login")};
    run.block(QStringLiteral("e2e"))->phase = RevozevBlockPhase::of(Kind::pending);
    const QString command = QStringLiteral("git add -A && git commit -q -m 'Add ui'");
    run.block(QStringLiteral("ui"))->declined = {command};
    const QString waits = L("revozev.error.declined");
    run.holdForUser(QStringLiteral("ui"), waits);
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));

    RevozevCompletionCard *gate = view->completionCard();
    EXPECT_NE(gate->headlineText(), L("revozev.complete.title"));
    EXPECT_EQ(gate->headlineText(), L10n::format(L("revozev.final.declinedTitle"), {2, 5}));
    EXPECT_EQ(gate->outcomeText(),
              text("revozev.complete.waitingList", QStringLiteral("Title ui, Title e2e")) + u'\n'
                  + text("revozev.complete.declinedList", QStringLiteral("Title docs")));
    EXPECT_NE(view->header()->findChild<RevozevPhasePill *>()->text(), L("revozev.pill.finalGate").toUpper());
    EXPECT_EQ(view->report()->insightText(), L("revozev.report.insight.declined"));
    RevozevTaskCard *card = view->steps()[1]->card(QStringLiteral("ui"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->holdChoices(),
              QStringList({L("revozev.block.mergeHeld"), L("revozev.card.retry"), L("revozev.block.drop")}));
    EXPECT_EQ(card->reasonText(), waits);
    EXPECT_EQ(card->actionTitle(), QString()) << "its Retry is among its choices";
    EXPECT_EQ(view->steps()[0]->card(QStringLiteral("docs"))->holdChoices(), QStringList());
    view->select(QStringLiteral("ui"));
    ASSERT_TRUE(view->detailPane());
    EXPECT_EQ(view->detailPane()->phaseText(), L("revozev.block.waitsForYou"));
    EXPECT_EQ(view->detailPane()->findChild<QLabel *>(QStringLiteral("detailNotes"))->text(),
              text("revozev.block.declined", command));
    EXPECT_EQ(view->steps()[2]->card(QStringLiteral("e2e"))->reasonText(), text("revozev.block.skippedWaiting", QStringLiteral("ui")));
    const RevozevBoard::DetailActions shown = view->detailPane()->shownActions();
    EXPECT_TRUE(shown.merge && shown.retry && shown.drop && shown.diff);
    shoot("revozev-final-gate-declined.png");

    card->chooseHeld(2);
    EXPECT_TRUE(s.run(runID)->block(QStringLiteral("ui"))->isDropped());
    ASSERT_TRUE(waitUntil([&] { return card->holdChoices().isEmpty(); }));
    EXPECT_EQ(card->reasonText(), L("revozev.error.dropped"));
    EXPECT_EQ(card->actionTitle(), L("revozev.card.retry"));
    EXPECT_EQ(view->detailPane()->phaseText(), L("revozev.block.dropped"));
    EXPECT_FALSE(view->detailPane()->shownActions().merge);
    EXPECT_EQ(view->steps()[2]->card(QStringLiteral("e2e"))->reasonText(), text("revozev.block.skippedDropped", QStringLiteral("ui")));
    EXPECT_EQ(gate->outcomeText(),
              text("revozev.complete.droppedList", QStringLiteral("Title ui, Title e2e")) + u'\n'
                  + text("revozev.complete.declinedList", QStringLiteral("Title docs")));
    EXPECT_NE(gate->headlineText(), L("revozev.complete.title"));
    EXPECT_EQ(gate->actionTitle(), L("revozev.final.preview")) << "no retry of all failed brings a dropped block back";
    EXPECT_EQ(view->header()->shownActions(), (QList<Action>{Action::viewDiff, Action::merge}));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::finalGate);
    shoot("revozev-final-gate-dropped.png");
}

// "View the diff" and "Task diff" open the run's own checkout against its ref; the diff tab
// reads it with a service of its own and lists every changed file.
TEST_F(BoardServiceTest, DiffsOpenTheirOwnCheckoutAndLeaveTheChangesPanelAlone)
{
    GitRepo repo;
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), integration});
    repo.commitFile(QStringLiteral("a.txt"), "a\n");
    repo.commitFile(QStringLiteral("b/c.txt"), "c\n");
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    const QString worktree = Worktree::worktreePath(repo.path(), integration);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), worktree, integration});
    const QString blockBranch = RevozevService::blockBranch(integration, QStringLiteral("api"));
    const QString blockTree = Worktree::worktreePath(repo.path(), blockBranch);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), blockBranch,
              blockTree, integration});

    RevozevService &s = service();
    RevozevRunState run = gateRun();
    run.phase = RevozevRunPhase::finalGate;
    run.integrationBranch = integration;
    run.blocks[1].phase = RevozevBlockPhase::of(Kind::done);
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));
    view->header()->trigger(Action::viewDiff);
    view->select(QStringLiteral("api"));
    ASSERT_TRUE(view->detailPane());
    EXPECT_TRUE(view->detailPane()->shownActions().diff);
    view->detailPane()->openDiff();
    view->detailPane()->openTerminal();
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("diff %1 against main").arg(worktree),
                                       QStringLiteral("diff %1 against %2").arg(blockTree, integration),
                                       QStringLiteral("shell Title api in %1").arg(blockTree)}));

    class Context final : public ChangesContext {
    public:
        std::optional<Project> selectedProject() const override { return std::nullopt; }
        QString checkoutPath(const Project &p) const override { return p.path; }
        QString surfaceCheckout(const QUuid &, const Project &p) const override { return p.path; }
        int settledSessionCount(const QUuid &) const override { return 0; }
        void openFile(const QString &, const QString &, const Project &, bool) override {}
        void openDiff(const QString &, const QString &, const Project &) override {}
        void startChat(SessionKind, const QString &, const QString &, bool, const Project &, const QString &) override {}
        void showChangesTab() override {}
        void toggleSettings() override {}
    } context;
    const auto sharedPath = DiffService::shared().loadedPath();
    const auto sharedBase = DiffService::shared().baseBranch();
    DiffSurfaceView diff(context, DiffService::shared(), project(repo), QUuid::createUuid(),
                         DiffTarget::ofCheckout(worktree, QStringLiteral("main")).payload());
    diff.resize(900, 600);
    diff.show();
    ASSERT_TRUE(waitUntil([&] { return diff.listedFiles().size() == 2; }));
    EXPECT_EQ(diff.listedFiles(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b/c.txt")}));
    EXPECT_EQ(diff.headerPath(), QStringLiteral("a.txt"));
    diff.showFile(QStringLiteral("b/c.txt"));
    EXPECT_EQ(diff.headerPath(), QStringLiteral("b/c.txt"));
    EXPECT_EQ(DiffService::shared().loadedPath(), sharedPath);
    EXPECT_EQ(DiffService::shared().baseBranch(), sharedBase);
    EXPECT_EQ(DiffTarget::fromPayload(DiffTarget::ofCheckout(worktree, QStringLiteral("main")).payload()),
              DiffTarget::ofCheckout(worktree, QStringLiteral("main")));
}

// Abandon asks first, as stopping the run does; abandoning keeps the run's branches, so the
// epilogue's words hold.
TEST_F(BoardServiceTest, AbandonAsksFirstAndKeepsTheBranches)
{
    GitRepo repo;
    repo.git({QStringLiteral("branch"), integration});
    const QString worktree = Worktree::worktreePath(repo.path(), integration);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), worktree, integration});
    RevozevService &s = service();
    RevozevRunState run = gateRun();
    run.phase = RevozevRunPhase::interrupted;
    run.integrationBranch = integration;
    run.blocks[0].phase = RevozevBlockPhase::of(Kind::done);
    run.blocks[0].costUSD = 1.234;
    run.blocks[0].startedAt = run.startedAt;
    run.blocks[0].endedAt = run.startedAt.addSecs(61);
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));
    EXPECT_EQ(view->resumeBanner()->bodyText(),
              QStringLiteral("1 of 5 blocks were already merged. Resume puts the fleet back to work from where it stopped."));
    EXPECT_EQ(view->header()->shownActions(), QList<Action>{Action::resume});
    EXPECT_FALSE(view->report()->isVisible());

    QTest::mouseClick(view->resumeBanner()->abandonButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::interrupted);
    sheet()->reject();
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::interrupted);
    QTest::mouseClick(view->resumeBanner()->abandonButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    sheet()->confirm();
    ASSERT_TRUE(waitUntil([&] { return view->epilogue()->isVisible(); }));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    EXPECT_EQ(view->epilogue()->headlineText(),
              QStringLiteral("Run cancelled. The work stays on %1 and its branches.").arg(integration));
    EXPECT_EQ(view->epilogue()->costText(), QStringLiteral("Total cost $1.23"));
    EXPECT_TRUE(repo.git({QStringLiteral("branch"), QStringLiteral("--list"), integration}).endsWith(integration));
    EXPECT_TRUE(view->report()->isVisible());
    EXPECT_TRUE(view->criticalPathCard()->isVisible());
    shoot("revozev-epilogue.png");
}

// "Stop the run" leaves nothing that looks under way: no running step, no timer, no Stop, and
// the runs file holds every block as ended.
TEST_F(BoardServiceTest, AStoppedRunShowsAndStoresEveryBlockAsEnded)
{
    GitRepo repo;
    RevozevService &s = service();
    RevozevRunState run = gateRun();
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = integration;
    run.blocks[0].phase = RevozevBlockPhase::of(Kind::done);
    for (const int i : {1, 2}) {
        run.blocks[i].phase = RevozevBlockPhase::of(i == 1 ? Kind::working : Kind::reviewing);
        run.blocks[i].startedAt = QDateTime::currentDateTimeUtc().addSecs(-40);
    }
    run.blocks[3].phase = RevozevBlockPhase::of(Kind::ready);
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));
    ASSERT_TRUE(view->liveBoard() && view->liveBoard()->isVisible());

    ASSERT_TRUE(finished(s.abandon(runID, project(repo))));
    ASSERT_TRUE(waitUntil([&] { return !view->steps().isEmpty() && view->steps()[0]->isVisible(); }));
    EXPECT_EQ(s.run(runID)->phase, RevozevRunPhase::cancelled);
    for (RevozevStepSection *step : view->steps()) {
        EXPECT_NE(step->statusText(), L("revozev.step.status.running").toUpper());
        for (RevozevTaskCard *card : step->orderedCards()) {
            EXPECT_FALSE(card->showsLatestAction());
            EXPECT_EQ(card->actionTitle(), QString()) << card->summaryText().toStdString();
        }
    }
    EXPECT_EQ(view->steps()[1]->card(QStringLiteral("api"))->reasonText(), L("revozev.error.stopped"));
    EXPECT_EQ(view->steps()[2]->card(QStringLiteral("e2e"))->reasonText(), L10n::format(L("revozev.block.skipped"), {QStringLiteral("api")}));
    const QList<RevozevBlockState> stored = blocksOnDisk();
    ASSERT_EQ(stored.size(), 5);
    for (const RevozevBlockState &block : stored)
        EXPECT_TRUE(block.phase.isTerminal()) << block.id().toStdString();
    shoot("revozev-stopped-run.png");
}

// An interrupted run has nobody at work: a block cut while coding keeps its phase but shows no
// running step, no latest action, no track and no Stop, and its time stands at what it worked;
// its tab's clock runs again only once the run is resumed.
TEST_F(BoardServiceTest, AnInterruptedRunShowsNoWorkUnderWayUntilResumed)
{
    GitRepo repo;
    RevozevService &s = service();
    RevozevRunState run = gateRun();
    run.phase = RevozevRunPhase::interrupted;
    run.integrationBranch = integration;
    run.blocks[0].phase = RevozevBlockPhase::of(Kind::done);
    run.blocks[0].startedAt = run.startedAt;
    run.blocks[0].endedAt = run.startedAt.addSecs(61);
    // "api" was coding when the program quit, its attempt ended then; "ui" has no end.
    const QDateTime quit = run.startedAt.addSecs(80);
    run.blocks[1].phase = RevozevBlockPhase::of(Kind::working);
    run.blocks[1].startedAt = quit.addSecs(-42);
    run.blocks[1].endedAt = quit;
    run.blocks[1].lastAction = QStringLiteral("Edit src/api/routes.ts");
    run.blocks[2].phase = RevozevBlockPhase::of(Kind::reviewing);
    run.blocks[2].startedAt = quit.addSecs(-30);
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));

    ASSERT_EQ(view->steps().size(), 3);
    EXPECT_EQ(view->steps()[1]->statusText(), L("revozev.step.status.waiting").toUpper());
    RevozevTaskCard *api = view->steps()[1]->card(QStringLiteral("api"));
    RevozevTaskCard *ui = view->steps()[1]->card(QStringLiteral("ui"));
    ASSERT_TRUE(api && ui);
    for (RevozevTaskCard *card : {api, ui}) {
        EXPECT_EQ(card->actionTitle(), QString());
        EXPECT_FALSE(card->showsLatestAction());
        EXPECT_FALSE(card->showsTrack());
    }
    EXPECT_EQ(api->timingText(), QStringLiteral("42s"));
    EXPECT_EQ(ui->timingText(), L("revozev.tier.quick"));
    // The run's time stands at the quit too.
    EXPECT_TRUE(view->header()->counterTexts().contains(
        RevozevBoard::elapsedText(run.startedAt, quit) + QLatin1Char('|') + L("revozev.counter.elapsed").toUpper()))
        << view->header()->counterTexts().join(u',').toStdString();
    view->setNow(QDateTime::currentDateTimeUtc().addSecs(600));
    EXPECT_EQ(api->timingText(), QStringLiteral("42s"));
    shoot("revozev-interrupted.png");

    const QString payload = runID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("|api");
    RevozevTaskSurfaceView tab(&s, &host, project(repo), QUuid::createUuid(), payload);
    EXPECT_FALSE(tab.isClockRunning());
    ASSERT_TRUE(tab.detailPane());
    EXPECT_FALSE(tab.detailPane()->shownActions().stop);
    EXPECT_EQ(tab.detailPane()->tileTexts().value(0), QStringLiteral("42s"));
    // Resumed: the block is at work again, in an attempt of its own.
    run.prepareResume(QDateTime::currentDateTimeUtc());
    run.begin(QStringLiteral("api"));
    run.block(QStringLiteral("api"))->startedAt = QDateTime::currentDateTimeUtc();
    s.insertRun(runID, run);
    EXPECT_TRUE(tab.isClockRunning());
    EXPECT_TRUE(tab.detailPane()->shownActions().stop);
    EXPECT_EQ(tab.detailPane()->tileTexts().value(0), QStringLiteral("42s"));
}

// "New run" on a finished or failed run asks first, saying where its work stays; only a
// confirmed one drops the run.
TEST_F(BoardServiceTest, NewRunAsksFirst)
{
    GitRepo repo;
    RevozevService &s = service();
    for (const RevozevRunPhase phase : {RevozevRunPhase::done, RevozevRunPhase::failed}) {
        SCOPED_TRACE(RevozevRunPhases::toRaw(phase).toStdString());
        RevozevRunState run = gateRun();
        run.phase = phase;
        run.integrationBranch = integration;
        for (RevozevBlockState &state : run.blocks)
            state.phase = RevozevBlockPhase::of(Kind::done);
        s.insertRun(runID, run);
        RevozevRunSurface *view = surface(s, project(repo));
        ASSERT_TRUE(view->header()->shownActions().contains(Action::newRun));
        view->header()->trigger(Action::newRun);
        ASSERT_TRUE(sheet());
        EXPECT_EQ(sheet()->question(), RevozevBoard::newRunQuestion(run, s.canRevive(runID)));
        sheet()->reject();
        EXPECT_TRUE(s.run(runID));
        view->header()->trigger(Action::newRun);
        ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
        sheet()->confirm();
        EXPECT_FALSE(s.run(runID));
    }
}

// The final gate's merge question says that a failed block's contract stubs, committed to the
// integration branch before any worker began, reach the base; a finished block whose worker's
// screen and worktree are gone offers no terminal to open.
TEST_F(BoardServiceTest, TheMergeQuestionSaysWhatAFailedBlockLeaves)
{
    GitRepo repo;
    const QString worktree = Worktree::worktreePath(repo.path(), integration);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), integration,
              worktree});
    ASSERT_TRUE(writeFile(worktree + QStringLiteral("/src/api/passkeys.ts"),
                          "export function verify(): never { throw new Error('not implemented'); }\n"));
    repo.git({QStringLiteral("-C"), worktree, QStringLiteral("add"), QStringLiteral("-A")});
    repo.git({QStringLiteral("-C"), worktree, QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("Revozev contracts")});
    RevozevService &s = service();
    RevozevRunState run = gateRun();
    RevozevPlan withContracts = *run.plan;
    withContracts.blocks[1].contracts = {QStringLiteral("src/api/passkeys.ts")};
    run.adopt(withContracts);
    run.phase = RevozevRunPhase::finalGate;
    run.integrationBranch = integration;
    for (RevozevBlockState &state : run.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
    }
    run.blocks[1].phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
    s.insertRun(runID, run);
    RevozevRunSurface *view = surface(s, project(repo));
    view->header()->trigger(Action::mergeAnyway);
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(sheet()->question().contains(L10n::format(
        L("revozev.final.stubsLeft"), {QStringLiteral("Title api"), QStringLiteral("main"), QStringLiteral("src/api/passkeys.ts")})))
        << sheet()->question().toStdString();
    sheet()->reject();

    view->select(QStringLiteral("docs"));
    ASSERT_TRUE(view->detailPane());
    EXPECT_FALSE(view->detailPane()->shownActions().terminal);
    view->detailPane()->openTerminal();
    EXPECT_TRUE(host.calls.isEmpty());
}

// Preview opens only a server of the integration worktree: a server of the project folder
// serves the user's unmerged checkout, so the dev command starts in the worktree on a port of
// its own and the browser opens once that server is found. Without a dev command it says so.
TEST_F(BoardServiceTest, PreviewServesTheIntegrationWorktree)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("package.json"), R"({"scripts":{"dev":"vite"}})");
    repo.git({QStringLiteral("branch"), integration});
    const QString worktree = Worktree::worktreePath(repo.path(), integration);
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), worktree, integration});
    writeFile(worktree + QStringLiteral("/yarn.lock"), "");
    RevozevService &s = service();
    s.insertRun(runID, finalGateRun());
    RevozevRunSurface *view = surface(s, project(repo));
    RevozevCompletionCard *card = view->completionCard();
    ASSERT_EQ(card->actionTitle(), L("revozev.final.preview"));
    ASSERT_TRUE(s.commands(project(repo)).dev);
    const QString activate = QStringLiteral("activate %1").arg(runID.toString(QUuid::WithoutBraces));

    host.servers.insert(repo.path(), QStringLiteral("http://localhost:3000"));
    card->preview();
    ASSERT_EQ(host.calls.size(), 2);
    EXPECT_EQ(host.calls[0], activate);
    EXPECT_TRUE(host.calls[1].startsWith(QStringLiteral("service export PORT=")));
    EXPECT_TRUE(host.calls[1].endsWith(QStringLiteral("yarn install && %1 in %2").arg(*s.commands(project(repo)).dev, worktree)));
    EXPECT_EQ(card->previewNoteText(), L("revozev.final.previewStarting"));
    // No browser yet, and none on the project folder's server; a second click starts nothing more.
    card->preview();
    EXPECT_EQ(host.calls.size(), 3);
    Q_EMIT host.serversChanged();
    EXPECT_EQ(host.calls.size(), 3);

    host.servers.insert(worktree, QStringLiteral("http://localhost:5173"));
    Q_EMIT host.serversChanged();
    EXPECT_EQ(host.calls.mid(3), (QStringList{QStringLiteral("browser http://localhost:5173"), activate}));
    EXPECT_EQ(card->previewNoteText(), QString());
    host.calls.clear();
    card->preview();
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("browser http://localhost:5173"), activate}));

    // Without a dev command nothing opens, and the card says why.
    host.calls.clear();
    host.servers.remove(worktree);
    s.setCommands(repo.path(), RevozevCommands{});
    card->preview();
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(card->previewNoteText(), L("revozev.final.previewNoDev"));
}

// The block tab follows its block with a clock while it works, closes itself by its own id,
// and tells when its run is gone.
TEST_F(BoardServiceTest, TheBlockTabFollowsItsBlockAndClosesItself)
{
    GitRepo repo;
    RevozevService &s = service();
    RevozevRunState run = gateRun();
    run.phase = RevozevRunPhase::running;
    run.blocks[0].phase = RevozevBlockPhase::of(Kind::working);
    run.blocks[0].startedAt = QDateTime::currentDateTimeUtc().addSecs(-75);
    run.blocks[0].transcript = {QStringLiteral("reading src/db"), QStringLiteral("writing schema.sql")};
    s.insertRun(runID, run);
    const QUuid tab = QUuid::createUuid();
    const QString payload = runID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("|schema");
    RevozevTaskSurfaceView view(&s, &host, project(repo), tab, payload);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(view.detailPane());
    EXPECT_FALSE(view.detailPane()->isEditable());
    EXPECT_TRUE(view.isClockRunning());
    EXPECT_EQ(view.detailPane()->logLines(), run.blocks[0].transcript);
    EXPECT_EQ(view.detailPane()->tileTexts().value(0).left(4), QStringLiteral("1m15"));
    QTest::mouseClick(view.findChild<QWidget *>(QStringLiteral("detailClose")), Qt::LeftButton);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("close %1").arg(tab.toString(QUuid::WithoutBraces))});

    run.blocks[0].phase = RevozevBlockPhase::of(Kind::awaitingMerge);
    s.insertRun(runID, run);
    EXPECT_FALSE(view.isClockRunning());
    s.insertRun(runID, gateRun());
    ASSERT_TRUE(view.detailPane());
    EXPECT_TRUE(view.detailPane()->isEditable());
    s.dismiss(runID);
    EXPECT_TRUE(view.showsGoneNotice());
}

} // namespace
} // namespace kavrit::test
