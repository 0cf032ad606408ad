/*
 * Drives a run through its transitions: adopting a plan, merging, launching, failing, holding a
 * block for the user, stopping, resuming and reviving, and then its tallies. The phases of the
 * blocks are the state these share, and a change to one block spreads along the dependencies to
 * those that wait on it. Most setups write phases straight into run.blocks, make a call and read
 * the phases back, so a test can start from a state without walking the steps that lead there. The
 * times are fixed, which lets recorded starts and ends be compared exactly.
 */
#include "core/orchestrator/Dispatch.h"
#include "core/orchestrator/RevozevRunState.h"

#include "tests/core/orchestrator/PlanFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

using Kind = RevozevBlockPhase::Kind;

const QDateTime T1 = QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC);
const QDateTime T2 = T1.addSecs(60);

// Builds a run whose plan is adopted and which then stands in the given phase. The phase is
// assigned last because adopt() sets it to the plan gate.
RevozevRunState adopted(QList<RevozevBlock> blocks, RevozevRunPhase phase = RevozevRunPhase::running)
{
    RevozevRunState run(QStringLiteral("request"), QStringLiteral("main"), T1);
    run.adopt(plan(std::move(blocks)));
    run.phase = phase;
    return run;
}

// The id must name a block of the run, as the lookup is dereferenced unchecked.
Kind kindOf(const RevozevRunState &run, const char *id)
{
    return run.block(QString::fromUtf8(id))->phase.kind;
}

// A run whose blocks stand in the given phases, none depending on another.
RevozevRunState withPhases(const QList<RevozevBlockPhase> &phases)
{
    // Ids follow the position: the phase at index 2 belongs to "b2". Tests rely on this when they
    // write skipped("b0") or expect "b2" back.
    QList<RevozevBlock> blocks;
    for (qsizetype i = 0; i < phases.size(); ++i)
        blocks.append(block(QByteArray("b" + QByteArray::number(i)).constData()));
    RevozevRunState run = adopted(blocks);
    // Has to come after adopt(), which gives each block a phase of its own; a block without
    // dependencies would otherwise stand at ready.
    for (qsizetype i = 0; i < phases.size(); ++i)
        run.blocks[i].phase = phases[i];
    return run;
}

} // namespace

TEST(RevozevRunMachine, NewRunAdoptsAPlanAndMergesPromoteDependents)
{
    RevozevRunState run(QStringLiteral("Add search"), QStringLiteral("develop"), T1);
    EXPECT_EQ(run.phase, RevozevRunPhase::planning);
    EXPECT_TRUE(run.integrationBranch.isEmpty());
    EXPECT_FALSE(run.plan);

    // Put in before the plan to show that adopt() replaces the block list instead of adding to it:
    // three blocks remain, not four.
    run.blocks.append(RevozevBlockState(block("stale")));
    run.adopt(plan({block("a"), block("b", {"a"}), block("c", {"ghost"})}));
    EXPECT_EQ(run.phase, RevozevRunPhase::planGate);
    ASSERT_EQ(run.blocks.size(), 3);
    EXPECT_EQ(kindOf(run, "a"), Kind::ready);
    EXPECT_EQ(kindOf(run, "b"), Kind::pending);

    // Merging does two things: it marks the block done with the given end, then frees what waited
    // on it. The only dependency of "b" is now done, so it becomes ready.
    run.merged(QStringLiteral("a"), T2);
    EXPECT_EQ(kindOf(run, "a"), Kind::done);
    EXPECT_EQ(run.block("a")->endedAt, T2);
    EXPECT_EQ(kindOf(run, "b"), Kind::ready);
    // A dependency that names no block never counts as done.
    EXPECT_EQ(kindOf(run, "c"), Kind::pending);

    // Only "b" is ready, so begin() moves it to working and leaves the pending "c" where it is.
    run.begin(QStringLiteral("c"));
    EXPECT_EQ(kindOf(run, "c"), Kind::pending);
    run.begin(QStringLiteral("b"));
    EXPECT_EQ(kindOf(run, "b"), Kind::working);
    run.advance(QStringLiteral("b"), RevozevBlockPhase::fixing(2));
    EXPECT_EQ(run.block("b")->phase, RevozevBlockPhase::fixing(2));
    const RevozevRunState before = run;
    // An unknown id is ignored by both calls, leaving the entire run equal to its copy.
    run.advance(QStringLiteral("nope"), RevozevBlockPhase::of(Kind::done));
    run.merged(QStringLiteral("nope"), T2);
    EXPECT_EQ(run, before);
}

// The run takes its count from the dispatch rule; the two must agree case for case.
TEST(RevozevRunMachine, LaunchableAgreesWithDispatch)
{
    struct Case {
        int ready, inFlight, awaiting;
        qint64 limit;
        std::optional<double> quota;
        qint64 count;
    };
    // With a limit of 4 and one block in flight, 3 of 6 ready blocks may go, and a quota of 0.3
    // does not change that. At 0.2 a run with nothing in flight may still launch one, but one with
    // a block in flight gets none; at 0.05 nothing goes. Five in flight against a limit of 4 gives
    // 0, not a negative count. Three blocks awaiting or in a merge take up no slots: both ready
    // ones launch.
    const Case cases[] = {
        {6, 1, 0, 4, std::nullopt, 3}, {6, 1, 0, 4, 0.3, 3}, {6, 1, 0, 4, 0.2, 0}, {6, 0, 0, 4, 0.2, 1},
        {6, 0, 0, 4, 0.05, 0},         {6, 5, 0, 4, std::nullopt, 0}, {2, 0, 3, 4, std::nullopt, 2},
        {0, 0, 0, 4, std::nullopt, 0}, {3, 0, 0, 0, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        QList<RevozevBlockPhase> phases;
        // Alternates working and fixing, since both have to count against the limit.
        for (int i = 0; i < c.inFlight; ++i)
            phases.append(i % 2 ? RevozevBlockPhase::fixing(1) : RevozevBlockPhase::of(Kind::working));
        for (int i = 0; i < c.awaiting; ++i)
            phases.append(RevozevBlockPhase::of(i % 2 ? Kind::merging : Kind::awaitingMerge));
        // Stands just before the ready blocks, so a launch that wrongly took pending ones would
        // return this id first.
        phases.append(RevozevBlockPhase::of(Kind::pending));
        for (int i = 0; i < c.ready; ++i)
            phases.append(RevozevBlockPhase::of(Kind::ready));
        const RevozevRunState run = withPhases(phases);
        const QStringList launch = run.launchable(c.limit, c.quota);
        SCOPED_TRACE(testing::Message() << c.ready << " ready, " << c.inFlight << " in flight, quota "
                                        << c.quota.value_or(-1));
        EXPECT_EQ(launch.size(), c.count);
        EXPECT_EQ(launch.size(), Dispatch::launchable(c.ready, c.inFlight, c.limit, c.quota));
        // The first ready blocks, in block order.
        const qsizetype firstReady = c.inFlight + c.awaiting + 1;
        for (qsizetype i = 0; i < launch.size(); ++i)
            EXPECT_EQ(launch[i], run.blocks[firstReady + i].id());
    }
}

TEST(RevozevRunMachine, FailSkipsDescendantsThatAreNotTerminal)
{
    RevozevRunState run = adopted({block("a"), block("b", {"a"}), block("c", {"b"}), block("d", {"b"}), block("e")});
    run.blocks[2].phase = RevozevBlockPhase::of(Kind::done);
    run.blocks[3].phase = RevozevBlockPhase::of(Kind::working);
    // The failure runs down the whole chain, reaching "d" through "b". Both are marked as skipped
    // because of "a", the block that failed, not because of their nearest dependency. Being at
    // work does not spare "d", while "c" is already done and keeps its phase.
    run.fail(QStringLiteral("a"), QStringLiteral("M"));
    EXPECT_EQ(run.block("a")->phase, RevozevBlockPhase::failed("M"));
    EXPECT_EQ(run.block("b")->phase, RevozevBlockPhase::skipped("a"));
    EXPECT_EQ(kindOf(run, "c"), Kind::done);
    EXPECT_EQ(run.block("d")->phase, RevozevBlockPhase::skipped("a"));
    EXPECT_EQ(kindOf(run, "e"), Kind::ready);
    EXPECT_FALSE(run.block("a")->endedAt);

    // Without a plan the named block still fails, but the other blocks are left alone: "e" stays
    // pending although it depends on nothing.
    RevozevRunState planless = run;
    planless.plan.reset();
    planless.blocks[4].phase = RevozevBlockPhase::of(Kind::pending);
    planless.fail(QStringLiteral("b"), QStringLiteral("N"));
    EXPECT_EQ(planless.block("b")->phase, RevozevBlockPhase::failed("N"));
    EXPECT_EQ(kindOf(planless, "e"), Kind::pending);
}

// A block held for the user after a "No" is failed, and freezes what waits on it, until the
// user's answer: taken, it verifies again in an attempt of its own, what it froze pending and the
// run running again from the final gate; dropped, what waits on it stays frozen, even once a
// retry frees a block that also waits on it. Only a waiting block takes either answer.
TEST(RevozevRunMachine, AHeldBlockWaitsForTheUsersAnswer)
{
    for (const bool take : {true, false}) {
        SCOPED_TRACE(take ? "taken" : "dropped");
        // "c" waits on two blocks, which the dropped case needs later: once "d" is merged, "a" is
        // still in its way.
        RevozevRunState run = adopted({block("a"), block("b", {"a"}), block("c", {"a", "d"}), block("d")},
                                      RevozevRunPhase::running);
        run.block("a")->startedAt = T1;
        run.block("a")->endedAt = T1.addSecs(30);
        // Written directly instead of through fail(), so "c" is not yet frozen by "d" and the hold
        // on "a" is what skips it.
        run.block("d")->phase = RevozevBlockPhase::failed("boom");
        run.holdForUser(QStringLiteral("a"), QStringLiteral("Declined"));
        EXPECT_TRUE(run.block("a")->waitsForUser());
        EXPECT_EQ(run.block("a")->phase, RevozevBlockPhase::failed("Declined"));
        EXPECT_EQ(run.block("b")->phase, RevozevBlockPhase::skipped("a"));
        EXPECT_EQ(run.block("c")->phase, RevozevBlockPhase::skipped("a"));
        EXPECT_TRUE(run.isSettled());
        run.phase = RevozevRunPhase::finalGate;
        run.endedAt = T2;
        // Failing is not enough to be taken: "d" failed without being held. Nor can "b" be
        // dropped, as it is merely skipped.
        EXPECT_FALSE(run.takeHeld(QStringLiteral("d"), T2));
        EXPECT_FALSE(run.drop(QStringLiteral("b"), QStringLiteral("Dropped")));

        if (take) {
            // Taking the block files its first stretch, T1 to T1 + 30 s, under attempts and starts
            // a new one at T2 with no end. The run's own end is cleared too, since it is running
            // again.
            ASSERT_TRUE(run.takeHeld(QStringLiteral("a"), T2));
            EXPECT_EQ(run.block("a")->hold, RevozevBlockState::Hold::none);
            EXPECT_EQ(kindOf(run, "a"), Kind::verifying);
            EXPECT_EQ(run.block("a")->attempts, (QList<RevozevAttempt>{{T1, T1.addSecs(30)}}));
            EXPECT_EQ(run.block("a")->startedAt, T2);
            EXPECT_FALSE(run.block("a")->endedAt);
            EXPECT_EQ(kindOf(run, "b"), Kind::pending);
            EXPECT_EQ(kindOf(run, "c"), Kind::pending);
            EXPECT_EQ(run.phase, RevozevRunPhase::running);
            EXPECT_FALSE(run.endedAt);
            // The first take cleared the hold, so a second finds nothing that waits and is
            // refused.
            EXPECT_FALSE(run.takeHeld(QStringLiteral("a"), T2));
            // A later failure is a plain one.
            run.fail(QStringLiteral("a"), QStringLiteral("tests failed"));
            EXPECT_EQ(run.block("a")->hold, RevozevBlockState::Hold::none);
        } else {
            // Dropping settles the block but not the run, which stays at the final gate. The block
            // keeps the failed phase with the new message, and isDropped() is what tells it from a
            // plain failure.
            ASSERT_TRUE(run.drop(QStringLiteral("a"), QStringLiteral("Dropped")));
            EXPECT_TRUE(run.block("a")->isDropped());
            EXPECT_FALSE(run.block("a")->waitsForUser());
            EXPECT_EQ(run.block("a")->phase, RevozevBlockPhase::failed("Dropped"));
            EXPECT_EQ(run.phase, RevozevRunPhase::finalGate);
            EXPECT_EQ(run.block("b")->phase, RevozevBlockPhase::skipped("a"));
            // d's retry frees c, which still waits on the dropped a.
            run.block("c")->phase = RevozevBlockPhase::of(Kind::pending);
            // Merging looks again at what waits on "d". "c" cannot become ready, because its other
            // dependency was dropped, so it goes back to being skipped by "a".
            run.merged(QStringLiteral("d"), T2);
            EXPECT_EQ(run.block("c")->phase, RevozevBlockPhase::skipped("a"));
            // A revived run brings back what failed, not what the user dropped.
            run.phase = RevozevRunPhase::failed;
            run.reviveFailures();
            EXPECT_TRUE(run.block("a")->isDropped());
            EXPECT_EQ(run.block("b")->phase, RevozevBlockPhase::skipped("a"));
            EXPECT_EQ(run.block("c")->phase, RevozevBlockPhase::skipped("a"));
        }
    }
}

// A stopped run keeps no block under way: those at work or free to go fail, what waits on them
// is frozen by them, what is done stays done, and the begun ones end now.
TEST(RevozevRunMachine, EndingUnfinishedBlocksLeavesNoneUnderWay)
{
    // "w" waits on "a", which is listed after it.
    RevozevRunState run = adopted({block("w", {"a"}), block("a"), block("m"), block("d"), block("q"), block("x", {"d"})});
    run.block("a")->phase = RevozevBlockPhase::of(Kind::working);
    run.block("a")->startedAt = T1;
    run.block("m")->phase = RevozevBlockPhase::of(Kind::awaitingMerge);
    run.block("m")->startedAt = T1;
    // An end earlier than the start does not count as this block's end, and T2 replaces it. The
    // end of "d" lies after its start and the block is done, so that one is kept.
    run.block("m")->endedAt = T1.addSecs(-5);
    run.block("d")->phase = RevozevBlockPhase::of(Kind::done);
    run.block("d")->startedAt = T1;
    run.block("d")->endedAt = T1.addSecs(30);
    run.block("q")->phase = RevozevBlockPhase::of(Kind::ready);
    // Its dependency is done, so there is no failed block to name as the cause. It therefore fails
    // itself instead of being skipped.
    run.block("x")->phase = RevozevBlockPhase::of(Kind::pending);
    run.endUnfinished(QStringLiteral("Stopped"), T2);

    EXPECT_EQ(run.block("w")->phase, RevozevBlockPhase::skipped("a"));
    EXPECT_EQ(run.block("a")->phase, RevozevBlockPhase::failed("Stopped"));
    EXPECT_EQ(run.block("a")->endedAt, T2);
    EXPECT_EQ(run.block("m")->phase, RevozevBlockPhase::failed("Stopped"));
    EXPECT_EQ(run.block("m")->endedAt, T2);
    EXPECT_EQ(kindOf(run, "d"), Kind::done);
    EXPECT_EQ(run.block("d")->endedAt, T1.addSecs(30));
    EXPECT_EQ(run.block("q")->phase, RevozevBlockPhase::failed("Stopped"));
    // It was never begun, so it gets no end.
    EXPECT_FALSE(run.block("q")->endedAt);
    EXPECT_EQ(run.block("x")->phase, RevozevBlockPhase::failed("Stopped"));
    for (const RevozevBlockState &state : run.blocks)
        EXPECT_TRUE(state.phase.isTerminal()) << state.id().toStdString();
}

TEST(RevozevRunMachine, CloseResumeAndRevive)
{
    RevozevRunState run = adopted({block("a"), block("b"), block("c"), block("d", {"a"}), block("e")});
    // The first close wins: the second call does not move the end from T1 to T2.
    run.close(T1);
    run.close(T2);
    EXPECT_EQ(run.endedAt, T1);

    run.blocks[0].phase = RevozevBlockPhase::fixing(1);
    run.blocks[1].phase = RevozevBlockPhase::of(Kind::merging);
    run.blocks[2].phase = RevozevBlockPhase::of(Kind::awaitingMerge);
    run.blocks[4].phase = RevozevBlockPhase::of(Kind::reviewing);
    run.blocks[4].fixCount = 1;
    const RevozevRunState running = run;
    // Resuming a run that is already running changes nothing, even with blocks in flight.
    run.prepareResume(T2);
    EXPECT_EQ(run, running);

    run.phase = RevozevRunPhase::interrupted;
    run.pauseAfterFlight = true;
    // Work that was cut off starts over: fixing and reviewing go back to ready, and a merge goes
    // back to awaiting its turn. "d" stays pending because "a" is not done. The fix count
    // survives, unlike in a revival, which sets it to 0.
    run.prepareResume(T2);
    EXPECT_EQ(run.phase, RevozevRunPhase::running);
    EXPECT_FALSE(run.endedAt);
    EXPECT_TRUE(run.pauseAfterFlight);
    EXPECT_EQ(kindOf(run, "a"), Kind::ready);
    EXPECT_EQ(kindOf(run, "b"), Kind::awaitingMerge);
    EXPECT_EQ(kindOf(run, "c"), Kind::awaitingMerge);
    EXPECT_EQ(kindOf(run, "d"), Kind::pending);
    EXPECT_EQ(kindOf(run, "e"), Kind::ready);
    EXPECT_EQ(run.block("e")->fixCount, 1);

    // No block is called "z", so "c" can be unfrozen by the revival but not become ready.
    RevozevRunState failing = adopted({block("a"), block("b", {"a"}), block("c", {"z"})});
    failing.phase = RevozevRunPhase::failed;
    RevozevBlockState &a = failing.blocks[0];
    a.phase = RevozevBlockPhase::failed("x");
    a.fixCount = 2;
    a.reviewDelivered = true;
    a.reviewRejected = true;
    a.startedAt = T1;
    a.endedAt = T2;
    a.escalated = true;
    a.declined = {QStringLiteral("npm login")};
    failing.blocks[1].phase = RevozevBlockPhase::skipped("a");
    failing.blocks[2].phase = RevozevBlockPhase::skipped("z");
    // A failed block becomes ready when nothing holds it back, and a skipped one goes back to
    // pending. The fix count and review flags are cleared for the new attempt, while the
    // escalation stays. Only the block that itself failed is marked as retried. The run's phase is
    // left for the caller to change.
    failing.reviveFailures();
    EXPECT_EQ(kindOf(failing, "a"), Kind::ready);
    EXPECT_EQ(failing.blocks[0].fixCount, 0);
    EXPECT_FALSE(failing.blocks[0].reviewDelivered);
    EXPECT_FALSE(failing.blocks[0].reviewRejected);
    // The failed attempt is kept aside for the block's time; the next starts afresh.
    EXPECT_FALSE(failing.blocks[0].endedAt);
    EXPECT_FALSE(failing.blocks[0].startedAt);
    EXPECT_EQ(failing.blocks[0].attempts, (QList<RevozevAttempt>{{T1, T2}}));
    EXPECT_TRUE(failing.blocks[0].escalated);
    EXPECT_TRUE(failing.blocks[0].retried);
    // What was declined stays on the block; its next attempt is told of it and does without it.
    EXPECT_EQ(failing.blocks[0].declined, QStringList{QStringLiteral("npm login")});
    EXPECT_TRUE(failing.blocks[0].declinedLeftOut().isEmpty());
    EXPECT_FALSE(failing.block("b")->retried);
    EXPECT_EQ(kindOf(failing, "b"), Kind::pending);
    EXPECT_EQ(kindOf(failing, "c"), Kind::pending);
    EXPECT_EQ(failing.phase, RevozevRunPhase::failed);
}

TEST(RevozevRunMachine, Queries)
{
    RevozevRunState empty(QStringLiteral("r"), QStringLiteral("main"), T1);
    // With no blocks there is nothing to average, and the result has to be 0 instead of a division
    // by zero.
    EXPECT_DOUBLE_EQ(empty.progress(), 0);
    EXPECT_TRUE(empty.isSettled());
    EXPECT_TRUE(empty.isQuiescent());

    RevozevRunState half = withPhases({RevozevBlockPhase::of(Kind::done), RevozevBlockPhase::of(Kind::pending)});
    EXPECT_DOUBLE_EQ(half.progress(), 0.5);

    RevozevRunState run = withPhases({RevozevBlockPhase::failed("x"), RevozevBlockPhase::skipped("b0"),
                                      RevozevBlockPhase::of(Kind::awaitingMerge), RevozevBlockPhase::of(Kind::merging),
                                      RevozevBlockPhase::of(Kind::awaitingMerge), RevozevBlockPhase::of(Kind::done)});
    run.blocks[0].costUSD = 0.25;
    run.blocks[5].costUSD = 1.5;
    run.blocks[5].tokens = 900;
    run.blocks[2].tokens = 100;
    // b2 and b4 both wait, but b3 is merging, and merges go one at a time. Once b3 is done, the
    // first in block order, b2, is next.
    EXPECT_FALSE(run.nextAwaitingMerge());
    // Nothing is in flight, so the running count is 0, yet blocks that await or undergo a merge
    // still keep the run from being quiescent.
    EXPECT_FALSE(run.isQuiescent());
    EXPECT_EQ(run.runningCount(), 0);
    EXPECT_FALSE(run.isSettled());
    EXPECT_EQ(run.doneCount(), 1);
    // Counts b0 alone; the skipped b1 is left out here, though the wave status below counts both.
    EXPECT_EQ(run.failedCount(), 1);
    EXPECT_DOUBLE_EQ(run.totalCostUSD(), 1.75);
    EXPECT_EQ(run.totalTokens(), 1000);
    run.blocks[3].phase = RevozevBlockPhase::of(Kind::done);
    EXPECT_EQ(run.nextAwaitingMerge(), QStringLiteral("b2"));

    const RevozevRunState wave = withPhases({RevozevBlockPhase::failed("x"), RevozevBlockPhase::skipped("b0"),
                                             RevozevBlockPhase::of(Kind::merging)});
    const QList<RevozevBlock> blocks{wave.blocks[0].block, wave.blocks[1].block, wave.blocks[2].block, block("gone")};
    const RevozevWaveStatus status = wave.status(blocks);
    // The fields are total, done, failed and running. "gone" is not in the run and is left out,
    // giving 3 instead of 4. Failed and skipped make 2, and the merging block counts as running,
    // so 0 + 2 of 3 are finished.
    EXPECT_EQ(status, (RevozevWaveStatus{3, 0, 2, 1}));
    EXPECT_FALSE(status.isComplete());
}
