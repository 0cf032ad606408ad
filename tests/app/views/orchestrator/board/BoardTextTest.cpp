/*
 * Pins down what the run board shows for a given state: it builds a run or block phase by hand,
 * calls the board's text, colour and action functions, and compares the results with tables of
 * cases. Runs start empty, take their blocks from a plan through adopt, and then have their phases
 * and flags set directly, so no agent or scheduler is involved. Times come from at(), counted from
 * a fixed origin, so the results do not depend on the clock. Expected sentences go through the
 * same localisation calls as the board, so the checks cover which key and arguments are chosen,
 * not the wording.
 */
#include "app/views/orchestrator/board/RevozevBoardText.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using Kind = RevozevBlockPhase::Kind;
using namespace RevozevBoard;

// Seconds may be fractional or negative: 59.9 becomes 59900 ms, and -10 is a moment ten seconds
// before the epoch, which the tests use for an end that precedes its start.
QDateTime at(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}

TEST(RevozevBoardText, ElapsedTextDropsFractionsAndSecondsPastAnHour)
{
    // The format changes at one hour: 3599 still shows seconds, 3600 drops them. 93930 s is 26 h
    // and 330 s over, so it reads 26h05: the odd 30 s are cut, not rounded, and hours run past 24
    // without turning into days.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{-5, "0s"}, {0, "0s"}, {42, "42s"}, {59.9, "59s"}, {60, "1m00s"}, {187, "3m07s"},
                 {3599, "59m59s"}, {3600, "1h00"}, {3900, "1h05"}, {93930, "26h05"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        // The start sits at 1000 so that the -5 case ends at 995, before it began; such a span
        // must read 0s and not a negative time.
        EXPECT_EQ(elapsedText(at(1000), at(1000 + c.seconds)), QString::fromUtf8(c.text));
    }
}

TEST(RevozevBoardText, RequestHeadlineKeepsALongFirstSentenceElseTheWholeText)
{
    // "Fix it." is too short to stand as a headline, so the whole text is kept, while the 31
    // characters of "Add a login page with sessions." are enough to cut there. A question or
    // exclamation mark ends a sentence as a full stop does. Text without a sentence end stays
    // whole, with its line break turned into a space, and blank text gives an empty headline.
    const struct {
        const char *text;
        const char *headline;
    } cases[] = {
        {"", ""},
        {"   \n ", ""},
        {"Fix it. Then more.", "Fix it. Then more."},
        {"Add a login page with sessions. Then tests.", "Add a login page with sessions."},
        {"Add login\nand logout", "Add login and logout"},
        {"Does the cache survive restarts? Check.", "Does the cache survive restarts?"},
        {"Ça, élève, ünïcödé words here! more", "Ça, élève, ünïcödé words here!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are decoded as UTF-8 because the last case has accented letters; a Latin-1
        // reading would split each of them into two characters.
        EXPECT_EQ(requestHeadline(QString::fromUtf8(c.text)), QString::fromUtf8(c.headline));
    }
}

TEST(RevozevBoardText, DetailWidthIsClampedAndADragCountsFromItsStart)
{
    // The numbers fit a cap of the board's width less 380, itself never under 360: 1200 gives 820,
    // while 700 would give 320 and gets 360. A preference under 320 is raised to 320. On a 300
    // wide board the detail is still 360, wider than the board.
    const struct {
        double width, preference, detail;
    } widths[] = {{1200, 400, 400}, {700, 400, 360}, {300, 400, 360}, {1200, 100, 320}, {1200, 2000, 820}};
    for (const auto &c : widths) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(detailWidth(c.width, c.preference), c.detail);
    }
    // Left widens, right narrows, never under 320 nor past the cap.
    EXPECT_EQ(draggedWidth(1200, 400, -150), 550);
    EXPECT_EQ(draggedWidth(1200, 400, 200), 320);
    EXPECT_EQ(draggedWidth(1000, 400, -500), 620);
}

TEST(RevozevBoardText, WaveStatusTextsAndColours)
{
    // Read against the expected texts, the four numbers are total, done, failed and running.
    // Running work hides the count, and a failure turns the strip amber whatever else is going on.
    // The last row matters because its done equals its total: an empty wave must read as waiting,
    // not as done.
    const struct {
        RevozevWaveStatus status;
        QString step;
        QString strip;
        QColor colour;
    } cases[] = {
        {{3, 0, 0, 0}, L("revozev.step.status.waiting"), L("revozev.step.status.waiting"), ThemePalette::textSecondary()},
        {{3, 1, 0, 0}, "1 of 3", "1 of 3", ThemePalette::textSecondary()},
        {{3, 1, 0, 1}, L("revozev.step.status.running"), L("revozev.step.status.running"), ThemePalette::blue()},
        {{3, 3, 0, 0}, L("revozev.step.status.done"), L("revozev.step.status.done"), ThemePalette::green()},
        {{3, 2, 1, 0}, "2 of 3", "2 of 3", ThemePalette::amber()},
        // A failure still running: the step counts, the strip says running, in amber.
        {{3, 1, 1, 1}, "1 of 3", L("revozev.step.status.running"), ThemePalette::amber()},
        {{0, 0, 0, 0}, L("revozev.step.status.waiting"), L("revozev.step.status.waiting"), ThemePalette::textSecondary()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step.toStdString());
        EXPECT_EQ(stepStatusText(c.status), c.step);
        // The step and the strip are checked apart because they disagree when a wave has both a
        // failure and running work: the failure decides the step's text, the running block the
        // strip's.
        EXPECT_EQ(stripStatusText(c.status), c.strip);
        EXPECT_EQ(stripStatusColor(c.status), c.colour);
    }
}

TEST(RevozevBoardText, PhaseGlyphsTracksAndDetailActions)
{
    using namespace ThemePalette;
    // A track has four segments, for work, fixing, review and merge in that order. Segments behind
    // the current one are faded green, the current one is full blue, and those ahead are dim.
    const QColor dim = white(0.12), passed = withOpacity(green(), 0.75);
    // Only the failed row sets the first action flag, the retry. The two fixing rows, attempts 1
    // and 3, must give the same result, so the attempt number has no effect on glyph, track or
    // actions. Pending and ready differ by their symbol alone.
    const struct {
        RevozevBlockPhase phase;
        const char *symbol;
        QColor tint;
        QList<QColor> track;
        DetailActions actions;
    } cases[] = {
        {RevozevBlockPhase::of(Kind::pending), "clock", textSecondary(), {dim, dim, dim, dim}, {false, true, false, false}},
        {RevozevBlockPhase::of(Kind::ready), "arrow.right", textSecondary(), {dim, dim, dim, dim}, {false, true, false, false}},
        {RevozevBlockPhase::of(Kind::working), "chevron.left.forwardslash.chevron.right", blue(), {blue(), dim, dim, dim},
         {false, true, true, true}},
        {RevozevBlockPhase::fixing(1), "wrench.adjustable", blue(), {passed, blue(), dim, dim}, {false, true, true, true}},
        {RevozevBlockPhase::fixing(3), "wrench.adjustable", blue(), {passed, blue(), dim, dim}, {false, true, true, true}},
        {RevozevBlockPhase::of(Kind::reviewing), "eye", blue(), {passed, passed, blue(), dim}, {false, true, true, true}},
        {RevozevBlockPhase::of(Kind::awaitingMerge), "arrow.triangle.merge", accent(), {passed, passed, passed, blue()},
         {false, true, false, false}},
        {RevozevBlockPhase::of(Kind::merging), "arrow.triangle.merge", accent(), {passed, passed, passed, blue()},
         {false, true, false, false}},
        {RevozevBlockPhase::of(Kind::done), "checkmark", green(), {passed, passed, passed, passed}, {false, true, true, false}},
        {RevozevBlockPhase::failed("boom"), "exclamationmark", red(), {withOpacity(red(), 0.6), dim, dim, dim},
         {true, true, false, false}},
        {RevozevBlockPhase::skipped("a"), "minus", textSecondary(), {dim, dim, dim, dim}, {false, true, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase.name().toStdString());
        EXPECT_EQ(glyphSymbol(c.phase), QString::fromLatin1(c.symbol));
        EXPECT_EQ(phaseTint(c.phase), c.tint);
        EXPECT_EQ(trackColors(c.phase), c.track);
        // No run phase is passed here, so the default applies. The checks after the table pass
        // one, because the same block phase offers different actions once its run has stopped.
        EXPECT_EQ(detailActions(c.phase), c.actions);
    }
    // A stopped or failed run comes back whole: none of its blocks is retried alone; nor once
    // the final merge began, when nothing would run the block again.
    for (const RevozevRunPhase run :
         {RevozevRunPhase::cancelled, RevozevRunPhase::failed, RevozevRunPhase::merging, RevozevRunPhase::done})
        EXPECT_FALSE(detailActions(RevozevBlockPhase::failed("boom"), run).retry) << RevozevRunPhases::toRaw(run).toStdString();
    // An interrupted run is on this side, unlike a cancelled or failed one: its failed block can
    // still be retried on its own.
    for (const RevozevRunPhase run : {RevozevRunPhase::running, RevozevRunPhase::finalGate, RevozevRunPhase::interrupted})
        EXPECT_TRUE(retryable(RevozevBlockPhase::failed("boom"), run));
    // An interrupted run's block was cut at work: nobody is there to stop, no clock runs.
    for (const RevozevBlockPhase &phase : {RevozevBlockPhase::of(Kind::working), RevozevBlockPhase::of(Kind::merging)}) {
        // A block at work stays live while its run is merging, so it is the interruption that ends
        // it, not the run having left its running phase.
        EXPECT_TRUE(isLive(phase, RevozevRunPhase::merging));
        EXPECT_FALSE(isLive(phase, RevozevRunPhase::interrupted));
        EXPECT_FALSE(detailActions(phase, RevozevRunPhase::interrupted).stop);
    }
    // The pipeline follows the same rule: the block's own phase still says working, but the run's
    // phase overrides it.
    EXPECT_FALSE(onPipeline(RevozevBlockPhase::of(Kind::working), RevozevRunPhase::interrupted));
    RevozevRunState cut(QStringLiteral("r"), QStringLiteral("main"), at(0));
    // adopt creates the block states in plan order, so blocks[0] is "a". It has to come before any
    // indexing into blocks, here and in the tests below.
    cut.adopt(plan({block("a"), block("b")}));
    cut.phase = RevozevRunPhase::interrupted;
    cut.blocks[0].phase = RevozevBlockPhase::of(Kind::working);
    // Block "a" stays in its working phase for both checks. Only the run's phase changes between
    // them, and the running count goes from 0 to 1 with it.
    EXPECT_EQ(shownStatus(cut, cut.plan->blocks).running, 0);
    cut.phase = RevozevRunPhase::running;
    EXPECT_EQ(shownStatus(cut, cut.plan->blocks).running, 1);
}

// What a failed block leaves on the integration branch is looked up in its worktree: its
// contract files there that the user's checkout does not have, paths inside the worktree only.
TEST(RevozevBoardText, TheMergeQuestionNamesTheStubsAFailedBlockLeaves)
{
    // The worktree and the checkout are sibling folders under one temporary root, which is what
    // lets "../outside.py" lead from the worktree to a real file.
    TempHome env;
    const QString tree = env.path(QStringLiteral("integration"));
    const QString checkout = env.path(QStringLiteral("checkout"));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/src/api/contract.py"), "def sign_in():\n    raise NotImplementedError\n"));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/src/api/existing.py"), "x = 1\n"));
    ASSERT_TRUE(writeFile(checkout + QStringLiteral("/src/api/existing.py"), "x = 1\n"));
    // This file has to exist. Otherwise the path would be left out merely for being absent, and
    // the rule that paths stay inside the worktree would go untested.
    ASSERT_TRUE(writeFile(env.path(QStringLiteral("outside.py")), ""));
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    // Each contract path of "api" tests one rule: contract.py is in the worktree only and is
    // reported, existing.py is also in the checkout, missing.py is in neither, and ../outside.py
    // leaves the worktree.
    run.adopt(plan({block("api", {}, RevozevTier::standard, {"src/api"},
                          {"src/api/contract.py", "src/api/existing.py", "src/api/missing.py", "../outside.py"}),
                    block("ui", {}, RevozevTier::standard, {"src/ui"}, {"src/ui/view.h"})}));
    run.phase = RevozevRunPhase::finalGate;
    // The files on disk are already in place here, so the empty list comes from the block's phase
    // alone; the same call after the failure finds the stub.
    EXPECT_TRUE(stubsLeft(run.blocks[0], tree, checkout).isEmpty()) << "not failed";
    run.blocks[0].phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
    EXPECT_EQ(stubsLeft(run.blocks[0], tree, checkout), QStringList{QStringLiteral("src/api/contract.py")});

    // The question opens with the confirmation for the target branch and then adds what the run
    // left behind. The fixture titles a block "Title " plus its id, hence "Title api".
    const QString question = mergeQuestion(run, tree, checkout);
    EXPECT_TRUE(question.startsWith(L10n::format(L("revozev.final.mergeConfirm"), {QStringLiteral("main")})));
    EXPECT_TRUE(question.contains(L10n::format(L("revozev.complete.failedList"), {QStringLiteral("Title api")})));
    EXPECT_TRUE(question.contains(L10n::format(L("revozev.final.stubsLeft"),
                                               {QStringLiteral("Title api"), QStringLiteral("main"),
                                                QStringLiteral("src/api/contract.py")})))
        << question.toStdString();
    // No worktree to look in: the failed blocks are named, nothing is guessed.
    EXPECT_FALSE(mergeQuestion(run).contains(QStringLiteral("contract.py")));
}

// A block done without its build and tests, the folder not being trusted, is named at the
// final merge and in the gate's headline; one that merely ran without its agent's commands is not.
TEST(RevozevBoardText, TheMergeQuestionNamesTheBlocksNotBuiltOrTested)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    run.adopt(plan({block("api"), block("ui"), block("docs")}));
    run.phase = RevozevRunPhase::finalGate;
    // Every block leaves out its agent's commands, and only two also leave out their gates, so
    // "ui" shows that the first flag alone does not make a block untested.
    for (RevozevBlockState &state : run.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
        state.commandsLeftOut = true;
    }
    run.blocks[0].gatesLeftOut = true;
    run.blocks[2].gatesLeftOut = true;
    EXPECT_EQ(untestedTitles(run), (QStringList{QStringLiteral("Title api"), QStringLiteral("Title docs")}));
    // The untested list closes the question, with the titles in plan order joined by commas.
    EXPECT_TRUE(mergeQuestion(run).endsWith(
        L10n::format(L("revozev.complete.untestedList"), {QStringLiteral("Title api, Title docs")})));
    // The order of the lines counts: commands first, then gates.
    EXPECT_EQ(leftOutLines(run.blocks[0]), (QStringList{L("revozev.block.commandsLeftOut"), L("revozev.block.gatesLeftOut")}));
    EXPECT_EQ(leftOutLines(run.blocks[1]), QStringList{L("revozev.block.commandsLeftOut")});
    // The gate's card is not "All green" over work nothing built or tested.
    RevozevCompletionCard gate(RevozevBoardContext{});
    gate.setRun(run, at(60));
    // Two of the three blocks lack their gates. All three are done and reviewed, so without this
    // case the headline would have nothing else to warn about.
    EXPECT_EQ(gate.headlineText(), L10n::format(L("revozev.final.untestedTitle"), {2, 3}));
}

// A summary is green only over blocks that all got through: one failed, or one not finished
// (queued, ready or at work in a run merged before it ended), is named, at the gate and merged.
TEST(RevozevBoardText, NoAllGreenOverAFailedOrUnfinishedBlock)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    run.adopt(plan({block("a"), block("b")}));
    // Both blocks start out done and reviewed. Only the second one's phase changes in the cases,
    // so the expected lists name "Title b" and nothing else.
    for (RevozevBlockState &state : run.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
    }
    const QString unfinished = L10n::format(L("revozev.final.unfinishedTitle"), {1, 2});
    // Pending, ready and working share one headline and one list. A failed block has its own pair,
    // so a failure is not reported as mere unfinished work.
    const struct {
        RevozevBlockPhase phase;
        QString headline;
        QString outcome;
    } cases[] = {
        {RevozevBlockPhase::of(Kind::done), L("revozev.complete.title"), QString()},
        {RevozevBlockPhase::failed(QStringLiteral("Write the files")), L10n::format(L("revozev.final.partial"), {1, 2}),
         L10n::format(L("revozev.complete.failedList"), {QStringLiteral("Title b")})},
        {RevozevBlockPhase::of(Kind::pending), unfinished,
         L10n::format(L("revozev.complete.unfinishedList"), {QStringLiteral("Title b")})},
        {RevozevBlockPhase::of(Kind::ready), unfinished,
         L10n::format(L("revozev.complete.unfinishedList"), {QStringLiteral("Title b")})},
        {RevozevBlockPhase::of(Kind::working), unfinished,
         L10n::format(L("revozev.complete.unfinishedList"), {QStringLiteral("Title b")})},
    };
    // One card serves every case, so setRun must replace all it showed before. The second pass
    // begins with the all-done case right after an unfinished one, and an outcome text left over
    // from that would fail there.
    RevozevCompletionCard card(RevozevBoardContext{});
    for (const RevozevRunPhase phase : {RevozevRunPhase::finalGate, RevozevRunPhase::done})
        for (const auto &c : cases) {
            SCOPED_TRACE(RevozevRunPhases::toRaw(phase).toStdString() + " " + c.phase.name().toStdString());
            run.phase = phase;
            run.blocks[1].phase = c.phase;
            card.setRun(run, at(60));
            EXPECT_EQ(card.headlineText(), c.headline);
            EXPECT_EQ(card.outcomeText(), c.outcome);
            // Convergence and the outcome text have to agree: a run has converged exactly when
            // there is nothing to name.
            EXPECT_EQ(converged(run), c.outcome.isEmpty());
            EXPECT_TRUE(mergeQuestion(run).endsWith(c.outcome));
        }
}

// The final gate names what the user declined apart from what failed: a block waiting for the
// user after a "No" (with what it froze), one dropped (with what it froze), one merged without what
// was declined. None of them converged, and only the waiting one offers its choices, while its
// run runs or waits at the gate.
TEST(RevozevBoardText, TheFinalGateNamesWhatWasDeclinedOrDropped)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    // "after" depends on "held" and "behind" on "gone", so each stopped block has one block frozen
    // behind it. "ok" is the control and must appear in none of the lists.
    run.adopt(plan({block("ok"), block("said"), block("held"), block("after", {"held"}), block("gone"),
                    block("behind", {"gone"}), block("red")}));
    run.phase = RevozevRunPhase::finalGate;
    for (RevozevBlockState &state : run.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
    }
    // "said" stays done: it got through, but without the command the user declined, and so it is
    // listed apart from the waiting and failed blocks.
    run.block(QStringLiteral("said"))->declined = {QStringLiteral("npm login")};
    // The loop above marked every block done. These two go back to pending, since a finished block
    // would not be frozen by the one it depends on.
    run.block(QStringLiteral("after"))->phase = RevozevBlockPhase::of(Kind::pending);
    run.block(QStringLiteral("behind"))->phase = RevozevBlockPhase::of(Kind::pending);
    run.holdForUser(QStringLiteral("held"), QStringLiteral("You declined git commit"));
    // "gone" is held first and dropped afterwards, the path of a user who answers "No" and then
    // gives the block up. It must leave the waiting list for the dropped one and take "behind"
    // with it.
    run.holdForUser(QStringLiteral("gone"), QStringLiteral("You declined rm -rf"));
    run.drop(QStringLiteral("gone"), QStringLiteral("Dropped"));
    run.fail(QStringLiteral("red"), QStringLiteral("tests failed"));

    const Outcome o = outcome(run);
    EXPECT_EQ(o.failed, QStringList{QStringLiteral("Title red")});
    // Frozen blocks are named with the block that stopped them, in plan order. "after" itself is
    // merely pending and gets here through its dependency.
    EXPECT_EQ(o.waiting, (QStringList{QStringLiteral("Title held"), QStringLiteral("Title after")}));
    EXPECT_EQ(o.dropped, (QStringList{QStringLiteral("Title gone"), QStringLiteral("Title behind")}));
    EXPECT_EQ(o.declined, QStringList{QStringLiteral("Title said")});
    EXPECT_FALSE(o.clean());
    // A retry brings back the failed and the waiting, not the dropped.
    EXPECT_EQ(failedTitles(run), (QStringList{QStringLiteral("Title held"), QStringLiteral("Title after"),
                                             QStringLiteral("Title red")}));
    const QString question = mergeQuestion(run);
    // Every line the outcome yields must reach the question, so a kind of outcome added later
    // cannot be left out of it unnoticed. The checks below then fix the exact titles for three of
    // the kinds.
    for (const QString &line : outcomeLines(o))
        EXPECT_TRUE(question.contains(line)) << line.toStdString();
    EXPECT_TRUE(question.contains(L10n::format(L("revozev.complete.waitingList"), {QStringLiteral("Title held, Title after")})));
    EXPECT_TRUE(question.contains(L10n::format(L("revozev.complete.droppedList"), {QStringLiteral("Title gone, Title behind")})));
    EXPECT_TRUE(question.contains(L10n::format(L("revozev.complete.declinedList"), {QStringLiteral("Title said")})));

    // Each kind of them alone keeps the run from converging.
    for (const char *id : {"said", "held", "gone"}) {
        SCOPED_TRACE(id);
        // Each turn works on a copy, since the loop below wipes the other blocks and the next id
        // needs the full mix again.
        RevozevRunState alone = run;
        for (RevozevBlockState &state : alone.blocks)
            if (state.id() != QLatin1String(id)) {
                // The state is rebuilt from its plan block rather than just set to done: declined
                // commands and other marks live outside the phase and would otherwise still keep
                // the run from converging.
                state = RevozevBlockState(state.block);
                state.phase = RevozevBlockPhase::of(Kind::done);
                state.reviewDelivered = true;
            }
        EXPECT_FALSE(converged(alone));
    }

    // These refer into the run itself, which is not changed from here on; the copies made above
    // are separate.
    const RevozevBlockState &held = *run.block(QStringLiteral("held"));
    const RevozevBlockState &gone = *run.block(QStringLiteral("gone"));
    // The expected value is what the bare phase offers plus three choices. Comparing the whole
    // struct also proves that holding a block changes no other action.
    DetailActions choices = detailActions(held.phase);
    choices.merge = choices.drop = choices.diff = true;
    for (const RevozevRunPhase phase : {RevozevRunPhase::running, RevozevRunPhase::finalGate}) {
        EXPECT_TRUE(offersHoldChoices(held, phase));
        EXPECT_EQ(detailActions(held, phase), choices);
        // A dropped block was once held too, but its choice has been made: it falls back to
        // exactly what its phase offers.
        EXPECT_FALSE(offersHoldChoices(gone, phase));
        EXPECT_EQ(detailActions(gone, phase), detailActions(gone.phase, phase));
    }
    // This is narrower than retrying: a failed block can be retried in an interrupted run, but a
    // held one offers no choices there.
    for (const RevozevRunPhase phase : {RevozevRunPhase::interrupted, RevozevRunPhase::cancelled, RevozevRunPhase::merging})
        EXPECT_FALSE(offersHoldChoices(held, phase));
}

// "New run" says what it drops and where the work stays.
TEST(RevozevBoardText, TheNewRunQuestionSaysWhereTheWorkStays)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    run.integrationBranch = QStringLiteral("kavrit/revozev-x");
    run.phase = RevozevRunPhase::done;
    const QString confirm = L("revozev.epilogue.newConfirm");
    // The integration branch is set here as well, yet a merged run names the target branch, where
    // the work now is.
    EXPECT_EQ(newRunQuestion(run, false),
              confirm + QStringLiteral("\n\n") + L10n::format(L("revozev.epilogue.newMerged"), {QStringLiteral("main")}));
    run.phase = RevozevRunPhase::failed;
    // A run that did not merge names its integration branch instead. The flag, true here, adds the
    // closing paragraph on resuming.
    EXPECT_EQ(newRunQuestion(run, true), confirm + QStringLiteral("\n\n")
                                             + L10n::format(L("revozev.epilogue.newKept"), {run.integrationBranch})
                                             + QStringLiteral("\n\n") + L("revozev.epilogue.newNoResume"));
    // With neither a merge nor a branch there is no place to name, so the bare confirmation
    // remains.
    run.integrationBranch.clear();
    EXPECT_EQ(newRunQuestion(run, false), confirm);
}

TEST(RevozevBoardText, HeaderActionsFollowThePhase)
{
    using A = HeaderAction;
    using P = RevozevRunPhase;
    // The flag only matters for some phases: the two failed rows differ by it alone, a done run
    // ignores it, and an interrupted run offers resume without it. Lists are compared in order, so
    // the order of the buttons is part of the check.
    const struct {
        P phase;
        bool canRevive;
        QList<A> actions;
    } cases[] = {
        {P::planning, false, {A::plannerLabel, A::cancelPlanning}}, {P::planGate, false, {A::discard, A::launch}},
        {P::running, false, {A::pause, A::stop}},                   {P::merging, false, {A::pause, A::stop}},
        {P::finalGate, false, {A::viewDiff, A::merge}},             {P::done, true, {A::newRun}},
        {P::failed, false, {A::newRun}},                            {P::failed, true, {A::newRun, A::resume}},
        {P::cancelled, true, {A::newRun, A::resume}},               {P::interrupted, false, {A::resume}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(RevozevRunPhases::toRaw(c.phase).toStdString());
        EXPECT_EQ(headerActions(c.phase, c.canRevive), c.actions);
        // Failed or unreviewed blocks change only the final gate's actions.
        if (c.phase != P::finalGate) {
            // The last two arguments count failed and unreviewed blocks.
            EXPECT_EQ(headerActions(c.phase, c.canRevive, 2, 1), c.actions);
        }
        EXPECT_EQ(editable(c.phase), c.phase == P::planGate || c.phase == P::failed || c.phase == P::cancelled
                                         || c.phase == P::interrupted);
    }
    // The final gate's main action follows what converged; merging is never the main button then.
    EXPECT_EQ(headerActions(P::finalGate, false, 1, 0), (QList<A>{A::retryFailed, A::abandon, A::viewDiff, A::mergeAnyway}));
    // With two blocks unreviewed and none failed there is nothing to retry, so that button goes,
    // but the plain merge stays replaced by the one that says "anyway".
    EXPECT_EQ(headerActions(P::finalGate, false, 0, 2), (QList<A>{A::abandon, A::viewDiff, A::mergeAnyway}));
    EXPECT_EQ(pillKey(P::finalGate), QStringLiteral("revozev.pill.finalGate"));
    EXPECT_EQ(pillKey(P::finalGate, false), QStringLiteral("revozev.pill.finalGateUnconverged"));
    // Only the final gate has an unconverged pill; a finished run keeps its usual one even when
    // the second argument is false.
    EXPECT_EQ(pillKey(P::done, false), QStringLiteral("revozev.pill.done"));
    EXPECT_EQ(pillTint(P::finalGate, false), ThemePalette::amber());
}

TEST(RevozevBoardText, TaskPayloadsNameARunAndABlock)
{
    const QUuid run = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    // A payload carries the id in upper case without braces, while toString gives lower case in
    // braces by default.
    const QString text = run.toString(QUuid::WithoutBraces).toUpper();
    // The two halves are read independently: a bad run id still yields its block, and a good one
    // may come with no block. Empty fields are skipped, so "||auth-r1" gives "auth-r1", and after
    // the first block the rest is ignored. Without a bar neither half is set.
    const struct {
        QString payload;
        std::optional<QUuid> run;
        QString block;
    } cases[] = {
        {QString(), std::nullopt, QString()},
        {QStringLiteral("no-bar"), std::nullopt, QString()},
        {QStringLiteral("not-a-uuid|a"), std::nullopt, QStringLiteral("a")},
        {run.toString() + QStringLiteral("|a"), std::nullopt, QStringLiteral("a")},  // braces are not canonical
        {text + QStringLiteral("|"), run, QString()},
        {text + QStringLiteral("||auth-r1"), run, QStringLiteral("auth-r1")},
        {text + QStringLiteral("|a|b"), run, QStringLiteral("a")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.toStdString());
        const TaskPayload parsed = parseTaskPayload(c.payload);
        EXPECT_EQ(parsed.runID, c.run);
        EXPECT_EQ(parsed.blockID, c.block);
    }
    // A replanned id ends in "-r" and a number of one or more digits. The refused ids lack the
    // digits, carry a letter after them, or have no hyphen before the "r".
    for (const char *id : {"auth-r1", "auth-r12"})
        EXPECT_TRUE(isReplanned(QString::fromLatin1(id)));
    for (const char *id : {"auth-r", "auth-r1b", "auth_r1", "r1"})
        EXPECT_FALSE(isReplanned(QString::fromLatin1(id)));
}

// A run of measured blocks: start and end seconds per block, fixes and review marks.
RevozevRunState measured(const QList<std::tuple<double, double, qint64, bool, bool>> &blocks, const RevozevPlan &p)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    run.adopt(p);
    // The loop follows the measurements, not the plan, so the list may be shorter than the plan
    // but must not be longer. Blocks past its end keep the state adopt gave them, without times;
    // the one-block case relies on this with a plan of two.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        auto [start, end, fixes, delivered, rejected] = blocks[i];
        RevozevBlockState &s = run.blocks[i];
        s.startedAt = at(start);
        s.endedAt = at(end);
        // Every measured block is done, even one without a review, so a missing verdict is the
        // only thing that can make it count as unconverged.
        s.phase = RevozevBlockPhase::of(Kind::done);
        s.fixCount = fixes;
        if (delivered)
            s.reviewDelivered = true;
        if (rejected)
            s.reviewRejected = true;
    }
    return run;
}

TEST(RevozevBoardText, ReportTilesAndInsights)
{
    using I = RevozevRunMetrics::Insight;
    // In the first plan a, b and c can run side by side and only d has to wait, for a. The second
    // is a plain queue.
    const RevozevPlan parallel = plan({block("a"), block("b"), block("c"), block("d", {"a"})});
    const RevozevPlan chain = plan({block("a"), block("b", {"a"})});
    // The tiles are speed-up, duration, first-pass blocks, rejected reviews and fixes. In the
    // second case the blocks add up to 3 x 600 + 400 = 2200 s within 1000 s, hence ×2.2 and
    // 16m40s. A single measured block has no speed-up tile, and a run without fixes no fixes tile.
    // In the last case one review was not delivered, so the rejections are counted out of 3, not
    // 4.
    const struct {
        const char *name;
        RevozevRunState run;
        QStringList values;
        I insight;
    } cases[] = {
        {"one block: no speed-up", measured({{0, 754, 0, true, false}}, chain), {"12m34s \u00b7 100%", "1/1", "0/1"},
         I::healthy},
        {"parallel and healthy",
         measured({{0, 600, 0, true, true}, {0, 600, 0, true, false}, {0, 600, 1, true, false}, {600, 1000, 0, true, false}},
                  parallel),
         {"\u00d72.2", "16m40s \u00b7 100%", "3/4", "1/4", "1"},
         I::healthy},
        {"a pure queue", measured({{0, 100, 0, true, false}, {100, 200, 0, true, false}}, chain),
         {"\u00d71.0", "3m20s \u00b7 100%", "2/2", "0/2"}, I::sequential},
        {"fixes everywhere", measured({{0, 100, 2, true, false}, {0, 100, 1, true, false}, {0, 100, 0, true, false},
                                       {100, 200, 3, true, true}},
                                      parallel),
         {"\u00d72.0", "3m20s \u00b7 100%", "1/4", "1/4", "6"}, I::lowFirstPass},
        {"a review that never bites",
         measured({{0, 100, 0, true, false}, {0, 100, 0, true, false}, {0, 100, 0, true, false}, {100, 300, 0, true, false}},
                  parallel),
         {"\u00d71.7", "5m00s \u00b7 100%", "4/4", "0/4"}, I::reviewNeverBites},
        {"a block without a verdict is never healthy",
         measured({{0, 600, 0, true, true}, {0, 600, 0, true, false}, {0, 600, 0, true, false}, {600, 1000, 0, false, false}},
                  parallel),
         {"\u00d72.2", "16m40s \u00b7 100%", "4/4", "1/3"}, I::unconverged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RevozevRunMetrics metrics(c.run);
        QStringList values;
        for (const ReportTile &tile : reportTiles(metrics))
            values.append(tile.value);
        // Comparing the whole list also catches a tile that appears or vanishes when it should
        // not.
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(metrics.insight(), c.insight);
    }
    // The fixes tile has no help of its own: its tooltip is its label.
    const auto tiles = reportTiles(RevozevRunMetrics(cases[3].run));
    // This relies on the table's order: cases[3] is the run with six fixes, so its last tile is
    // the one for fixes. A run without any would end on the review tile.
    EXPECT_TRUE(tiles.last().help.isEmpty());
    EXPECT_EQ(insightSymbol(I::healthy), QStringLiteral("checkmark.seal"));
    EXPECT_EQ(insightColor(I::sequential), ThemePalette::amber());
}

TEST(RevozevBoardText, BlocksNoWaveHoldsAreListedLast)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    // "b" and "c" depend on each other and "d" on a block the plan does not have, so none of the
    // three can ever be placed in a wave by its dependencies.
    run.adopt(plan({block("a"), block("b", {"c"}), block("c", {"b"}), block("d", {"ghost"})}));
    const auto waves = boardWaves(run);
    ASSERT_EQ(waves.size(), 2);
    EXPECT_EQ(idsOf(waves[0]), ids({"a"}));
    // They are gathered in one extra wave, in plan order, so the board still lists every block of
    // the plan.
    EXPECT_EQ(idsOf(waves[1]), ids({"b", "c", "d"}));
}

TEST(RevozevBoardText, CompletionStatsLine)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), at(0));
    // An empty run shows its time up to now and its fixes, even at zero; cost and tokens appear
    // only once there are some.
    EXPECT_EQ(completionStats(run, at(42)), QStringLiteral("42s  \u00b7  0 fixes"));
    run.adopt(plan({block("a"), block("b")}));
    run.blocks[0].endedAt = at(307);
    run.blocks[0].tokens = 999;
    run.blocks[0].fixCount = 1;
    run.blocks[1].costUSD = 1.234;
    // The time stops at the last block's end, 307 s or 5m07s, and not at the 5000 s passed as now.
    // Tokens are cut to whole thousands, so 999 reads 0k, and a single fix takes the singular.
    EXPECT_EQ(completionStats(run, at(5000)), QStringLiteral("5m07s  \u00b7  $1.23  \u00b7  0k tokens  \u00b7  1 fix"));
    // The run's own end wins over its blocks': with 307 s still set on the first block, an end
    // before the start brings the time down to 0s.
    run.endedAt = at(-10);
    EXPECT_TRUE(completionStats(run, at(5000)).startsWith(QStringLiteral("0s")));
}

} // namespace
} // namespace kavrit::test
