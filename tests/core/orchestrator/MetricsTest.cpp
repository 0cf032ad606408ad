#include "core/orchestrator/RevozevRunMetrics.h"

#include "tests/core/orchestrator/PlanFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

using Insight = RevozevRunMetrics::Insight;
using Kind = RevozevBlockPhase::Kind;

const QDateTime T0 = QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC);

RevozevRunState runOf(QList<RevozevBlock> blocks)
{
    RevozevRunState run(QStringLiteral("r"), QStringLiteral("main"), T0);
    run.adopt(plan(std::move(blocks)));
    return run;
}

void timed(RevozevRunState &run, qsizetype index, int from, int to, qint64 fixes = 0)
{
    RevozevBlockState &state = run.blocks[index];
    state.phase = RevozevBlockPhase::of(Kind::done);
    state.startedAt = T0.addSecs(from);
    state.endedAt = T0.addSecs(to);
    state.fixCount = fixes;
    state.reviewDelivered = true;
}

} // namespace

TEST(RevozevRunMetrics, NothingStarted)
{
    const RevozevRunMetrics metrics(runOf({block("a"), block("b")}));
    EXPECT_EQ(metrics.wallClockSeconds, 0);
    EXPECT_EQ(metrics.criticalPathSeconds, 0);
    EXPECT_FALSE(metrics.speedup());
    EXPECT_FALSE(metrics.criticalPathShare());
    EXPECT_EQ(metrics.insight(), Insight::healthy);
    EXPECT_EQ(RevozevRunMetrics(RevozevRunState()).insight(), Insight::healthy);
}

TEST(RevozevRunMetrics, TimingsAndTheirInsights)
{
    // Back to back without a dependency: no parallelism where some was possible.
    RevozevRunState parallel = runOf({block("a"), block("b")});
    timed(parallel, 0, 0, 100);
    timed(parallel, 1, 100, 200);
    const RevozevRunMetrics bound(parallel);
    EXPECT_DOUBLE_EQ(bound.wallClockSeconds, 200);
    EXPECT_DOUBLE_EQ(bound.agentSeconds, 200);
    EXPECT_EQ(bound.speedup(), 1.0);
    EXPECT_DOUBLE_EQ(bound.criticalPathSeconds, 100);
    EXPECT_EQ(bound.criticalPathShare(), 0.5);
    EXPECT_EQ(bound.insight(), Insight::criticalPathBound);

    RevozevRunState chained = runOf({block("a"), block("b", {"a"})});
    timed(chained, 0, 0, 100);
    timed(chained, 1, 100, 200);
    const RevozevRunMetrics queue(chained);
    EXPECT_TRUE(queue.sequentialPlan);
    EXPECT_DOUBLE_EQ(queue.criticalPathSeconds, 200);
    EXPECT_EQ(queue.insight(), Insight::sequential);

    // Exactly 1.25 is parallel enough.
    RevozevRunState overlap = runOf({block("a"), block("b")});
    timed(overlap, 0, 0, 100);
    timed(overlap, 1, 75, 125);
    EXPECT_EQ(RevozevRunMetrics(overlap).speedup(), 1.2);
    timed(overlap, 1, 60, 160);
    EXPECT_EQ(RevozevRunMetrics(overlap).speedup(), 1.25);
    EXPECT_EQ(RevozevRunMetrics(overlap).insight(), Insight::healthy);

    // An end before the start is not measured and does not widen the window.
    RevozevRunState backwards = runOf({block("a"), block("b")});
    timed(backwards, 0, 10, 20);
    timed(backwards, 1, 500, 5);
    const RevozevRunMetrics skipped(backwards);
    EXPECT_EQ(skipped.measuredCount, 1);
    EXPECT_DOUBLE_EQ(skipped.wallClockSeconds, 10);

    // A chain longer than the window (a block re-run earlier than its dependency) caps at 1.
    RevozevRunState odd = runOf({block("a"), block("b", {"a"})});
    timed(odd, 0, 0, 100);
    timed(odd, 1, 0, 100);
    EXPECT_EQ(RevozevRunMetrics(odd).criticalPathShare(), 1.0);
}

TEST(RevozevRunMetrics, FirstPassAndReviewInsights)
{
    struct Case {
        int done, firstPass, delivered, rejected;
        Insight insight;
    };
    const Case cases[] = {
        {4, 2, 4, 1, Insight::healthy},          {4, 1, 4, 1, Insight::lowFirstPass},
        {3, 3, 3, 0, Insight::reviewNeverBites}, {2, 2, 2, 0, Insight::healthy},
        {3, 3, 3, 1, Insight::healthy},
        // A block merged without a verdict leaves the graph unproven.
        {3, 3, 2, 0, Insight::unconverged},
    };
    for (const Case &c : cases) {
        QList<RevozevBlock> blocks;
        for (int i = 0; i < c.done; ++i)
            blocks.append(block(QByteArray("b" + QByteArray::number(i)).constData()));
        RevozevRunState run = runOf(blocks);
        for (int i = 0; i < c.done; ++i) {
            run.blocks[i].phase = RevozevBlockPhase::of(Kind::done);
            run.blocks[i].fixCount = i < c.firstPass ? 0 : 1;
            if (i < c.delivered)
                run.blocks[i].reviewDelivered = true;
            if (i < c.rejected)
                run.blocks[i].reviewRejected = true;
        }
        const RevozevRunMetrics metrics(run);
        EXPECT_EQ(metrics.firstPassCount, c.firstPass);
        EXPECT_EQ(metrics.fixTotal, c.done - c.firstPass);
        EXPECT_EQ(metrics.insight(), c.insight) << c.done << "/" << c.firstPass << "/" << c.delivered;
    }
    EXPECT_EQ(RevozevRunMetrics::key(Insight::criticalPathBound), QStringLiteral("revozev.report.insight.critical"));
}

// Only a block that passed on its first attempt counts as a first pass, and a run with a failed
// or unreviewed block is never called healthy.
TEST(RevozevRunMetrics, FirstPassIsTheFirstAttemptAndFailuresAreNeverHealthy)
{
    RevozevRunState run = runOf({block("a"), block("b"), block("c"), block("d")});
    for (RevozevBlockState &state : run.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
    }
    run.blocks[1].retried = true;
    run.blocks[2].escalated = true;
    RevozevRunMetrics metrics(run);
    EXPECT_EQ(metrics.doneCount, 4);
    EXPECT_EQ(metrics.firstPassCount, 2);
    EXPECT_EQ(metrics.insight(), Insight::reviewNeverBites);

    run.blocks[3].phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
    metrics = RevozevRunMetrics(run);
    EXPECT_EQ(metrics.failedCount, 1);
    EXPECT_EQ(metrics.insight(), Insight::unconverged);
    EXPECT_EQ(RevozevRunMetrics::key(metrics.insight()), QStringLiteral("revozev.report.insight.unconverged"));

    // What the user declined is no failure of the graph's, and no healthy graph either: a block
    // merged without it, one waiting for the user, one dropped with what it froze.
    run.blocks[3].phase = RevozevBlockPhase::of(Kind::done);
    run.blocks[3].declined = {QStringLiteral("npm login")};
    metrics = RevozevRunMetrics(run);
    EXPECT_EQ(metrics.declinedCount, 1);
    EXPECT_EQ(metrics.failedCount, 0);
    EXPECT_EQ(metrics.insight(), Insight::declined);
    EXPECT_EQ(RevozevRunMetrics::key(metrics.insight()), QStringLiteral("revozev.report.insight.declined"));
    RevozevRunState held = runOf({block("a"), block("b", {"a"}), block("c")});
    for (RevozevBlockState &state : held.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
    }
    held.holdForUser(QStringLiteral("a"), QStringLiteral("Declined"));
    EXPECT_EQ(RevozevRunMetrics(held).declinedCount, 1);
    held.blocks[1].phase = RevozevBlockPhase::skipped(QStringLiteral("a"));
    held.drop(QStringLiteral("a"), QStringLiteral("Dropped"));
    metrics = RevozevRunMetrics(held);
    EXPECT_EQ(metrics.declinedCount, 2);
    EXPECT_EQ(metrics.insight(), Insight::declined);
    // A real failure beside them still reads as unconverged.
    held.blocks[2].phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
    EXPECT_EQ(RevozevRunMetrics(held).insight(), Insight::unconverged);

    // No block converged at all.
    for (RevozevBlockState &state : run.blocks)
        state.phase = RevozevBlockPhase::failed(QStringLiteral("The agent failed"));
    EXPECT_EQ(RevozevRunMetrics(run).insight(), Insight::unconverged);
}

// A run quit in the middle, resumed the next day, and a failed block retried an hour after the
// final gate: each block's time is the sum of its attempts, and the run window holds only the
// time some attempt was under way, not the night nor the wait at the gate.
TEST(RevozevRunMetrics, TimesHoldThroughAnInterruptionAndARetry)
{
    RevozevRunState run = runOf({block("a"), block("b"), block("c", {"a"})});
    run.phase = RevozevRunPhase::running;
    const auto start = [&](const char *id, int at) {
        run.begin(QString::fromLatin1(id));
        run.block(QString::fromLatin1(id))->startedAt = T0.addSecs(at);
    };
    start("a", 0);
    start("b", 0);
    run.merged(QStringLiteral("a"), T0.addSecs(100));
    start("c", 100);

    // The program quits at 160; the run comes back from its file the next day.
    run.haltAttempts(T0.addSecs(160));
    run = *revozevRunStateFromJson(toJson(run));
    run.phase = RevozevRunPhase::interrupted;
    const int day = 86'400;
    run.prepareResume(T0.addSecs(day));
    EXPECT_EQ(run.block("b")->phase.kind, Kind::ready);
    EXPECT_FALSE(run.block("b")->startedAt);
    start("b", day);
    start("c", day);
    run.fail(QStringLiteral("b"), QStringLiteral("tests failed"));
    run.block("b")->endedAt = T0.addSecs(day + 20);
    run.merged(QStringLiteral("c"), T0.addSecs(day + 30));

    // An hour at the final gate, then "Retry all failed tasks".
    run.phase = RevozevRunPhase::finalGate;
    run.reviveFailures();
    run.phase = RevozevRunPhase::running;
    start("b", day + 3600);
    run.merged(QStringLiteral("b"), T0.addSecs(day + 3660));
    for (RevozevBlockState &state : run.blocks)
        state.reviewDelivered = true;

    const RevozevRunMetrics metrics(run);
    EXPECT_EQ(metrics.measuredCount, 3);
    EXPECT_DOUBLE_EQ(RevozevRunMetrics::blockSeconds(*run.block("a")), 100);
    EXPECT_DOUBLE_EQ(RevozevRunMetrics::blockSeconds(*run.block("b")), 160 + 20 + 60);
    EXPECT_DOUBLE_EQ(RevozevRunMetrics::blockSeconds(*run.block("c")), 60 + 30);
    EXPECT_DOUBLE_EQ(metrics.agentSeconds, 430);
    EXPECT_DOUBLE_EQ(metrics.wallClockSeconds, 160 + 30 + 60);
    EXPECT_DOUBLE_EQ(*metrics.speedup(), 430.0 / 250.0);
    // b's three attempts against a then c.
    EXPECT_DOUBLE_EQ(metrics.criticalPathSeconds, 240);

    // A block at work counts to now when asked, and nothing of an attempt not ended otherwise.
    RevozevBlockState working = *run.block("b");
    working.closeAttempt();
    working.startedAt = T0.addSecs(day + 4000);
    EXPECT_DOUBLE_EQ(RevozevRunMetrics::blockSeconds(working), 240);
    EXPECT_DOUBLE_EQ(RevozevRunMetrics::blockSeconds(working, T0.addSecs(day + 4015)), 255);
}
