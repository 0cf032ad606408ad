/*
 * Checks the state a planning run reports while it works: its stage, its attempt number and its
 * last action. One progress value is driven through enter() and restart() in sequence, so each
 * check depends on the calls before it. The second test needs no such value and reads the static
 * stage table.
 */
#include "core/orchestrator/RevozevPlanProgress.h"

#include <gtest/gtest.h>

using namespace kavrit;
using Stage = RevozevPlanProgress::Stage;

TEST(RevozevPlanProgress, StagesMoveForwardAndARestartGoesBackToDecomposition)
{
    const QDateTime started = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    RevozevPlanProgress progress(QStringLiteral("Claude · Opus"), started);
    EXPECT_EQ(progress.stage, Stage::recon);
    EXPECT_EQ(progress.attempt, 1);
    EXPECT_TRUE(progress.lastAction.isEmpty());
    EXPECT_EQ(progress.startedAt, started);

    // A recon tried again is still the recon: nothing after it is shown as done.
    progress.restart(QStringLiteral("the agent stopped without returning a plan"));
    EXPECT_EQ(progress.stage, Stage::recon);
    EXPECT_EQ(progress.attempt, 2);
    progress.attempt = 1;
    progress.retryReason.reset();

    progress.enter(Stage::plan);
    progress.lastAction = QStringLiteral("Read src/a.x");
    progress.filesSeen = 4;
    // Going back from plan to design is ignored, and entering plan again changes nothing. The kept
    // lastAction shows it, since a real change of stage clears that text, as the step to zones
    // does below.
    progress.enter(Stage::design);
    progress.enter(Stage::plan);
    EXPECT_EQ(progress.stage, Stage::plan);
    EXPECT_EQ(progress.lastAction, QStringLiteral("Read src/a.x"));

    progress.enter(Stage::critique);
    progress.lastAction = QStringLiteral("Reviewing");
    // From critique the run falls back to decompose, whereas the restart in recon stayed where it
    // was. The last action and the file count outlive the restart; the enter() that follows
    // empties the action.
    progress.restart(QStringLiteral("two parallel tasks overlapped"));
    EXPECT_EQ(progress.stage, Stage::decompose);
    EXPECT_EQ(progress.attempt, 2);
    EXPECT_EQ(progress.retryReason, QStringLiteral("two parallel tasks overlapped"));
    EXPECT_EQ(progress.lastAction, QStringLiteral("Reviewing"));
    EXPECT_EQ(progress.filesSeen, 4);

    progress.enter(Stage::zones);
    EXPECT_EQ(progress.stage, Stage::zones);
    EXPECT_TRUE(progress.lastAction.isEmpty());
}

TEST(RevozevPlanProgress, StageTable)
{
    int raw = 0;
    // allStages() has to list the stages in the order of their raw numbers, from 0 and without
    // gaps, because raw is simply counted up beside it.
    for (Stage stage : RevozevPlanProgress::allStages()) {
        EXPECT_EQ(RevozevPlanProgress::stageFromRaw(raw), stage);
        EXPECT_EQ(RevozevPlanProgress::visible(stage, false), stage != Stage::judge);
        EXPECT_TRUE(RevozevPlanProgress::visible(stage, true));
        ++raw;
    }
    EXPECT_FALSE(RevozevPlanProgress::stageFromRaw(8));
    EXPECT_FALSE(RevozevPlanProgress::stageFromRaw(-1));
    EXPECT_EQ(RevozevPlanProgress::longKey(Stage::decompose), QStringLiteral("revozev.planning.stage.decompose"));
    EXPECT_EQ(RevozevPlanProgress::shortKey(Stage::routing), QStringLiteral("revozev.planning.short.routing"));
}
