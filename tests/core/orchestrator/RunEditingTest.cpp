/*
 * Changes a run whose plan is already adopted: a block is replaced by one or two others, gets a
 * new title or prompt, or is asked whether it may be reassigned. Each test starts from chain(). A
 * run keeps a block in two places, as a state in run.blocks and as a definition in
 * run.plan->blocks, so an accepted change has to reach both. A refused change is checked by
 * comparing the entire run with a copy taken just before.
 */
#include "core/orchestrator/RevozevRunState.h"

#include "tests/core/orchestrator/PlanFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kavrit;
using namespace kavrit::test;

namespace {

using Kind = RevozevBlockPhase::Kind;

// A → P → B, running, with P fixing.
RevozevRunState chain()
{
    RevozevRunState run(QStringLiteral("request"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    // B names A as well as P, so a replacement must rewrite the P entry and leave the A entry
    // alone. The files of P's replacements are measured against P's two zones.
    run.adopt(plan({block("A", {}, RevozevTier::standard, {"src/a"}),
                    block("P", {"A"}, RevozevTier::deep, {"src/p/", "docs"}),
                    block("B", {"P", "A"}, RevozevTier::quick, {"src/b"})}));
    // adopt() leaves the run at the plan gate, where replace() refuses, so the phase is set after
    // it.
    run.phase = RevozevRunPhase::running;
    RevozevBlockState &p = *run.block(QStringLiteral("P"));
    p.phase = RevozevBlockPhase::fixing(2);
    p.assignment = WorkerAssignment{QStringLiteral("codex"), std::nullopt};
    p.record(QStringLiteral("old line"));
    return run;
}

} // namespace

TEST(RevozevRunEditing, ReplaceRewiresTheChain)
{
    RevozevRunState run = chain();
    // With A done, the first replacement has nothing left to wait for and comes out ready.
    run.merged(QStringLiteral("A"), QDateTime::currentDateTimeUtc());
    // The "zz" given here is discarded: the first replacement takes over P's dependency on A, the
    // second waits on the first, and B's entry for P becomes P-r2, the last of the two.
    ASSERT_TRUE(run.replace(QStringLiteral("P"), {block("P-r1", {"zz"}, RevozevTier::standard, {"src/p/x"}),
                                                  block("P-r2", {}, RevozevTier::quick, {"docs/y"})}));
    EXPECT_EQ(idsOf(run.plan->blocks), ids({"A", "P-r1", "P-r2", "B"}));
    const RevozevBlockState &r1 = *run.block(QStringLiteral("P-r1"));
    const RevozevBlockState &r2 = *run.block(QStringLiteral("P-r2"));
    EXPECT_EQ(r1.block.dependsOn, ids({"A"}));
    EXPECT_EQ(r2.block.dependsOn, ids({"P-r1"}));
    EXPECT_EQ(run.block(QStringLiteral("B"))->block.dependsOn, ids({"P-r2", "A"}));
    EXPECT_EQ(run.plan->blocks[3].dependsOn, ids({"P-r2", "A"}));
    EXPECT_EQ(r1.phase.kind, Kind::ready);
    EXPECT_EQ(r2.phase.kind, Kind::pending);
    EXPECT_FALSE(r1.assignment);
    EXPECT_TRUE(r1.transcript.isEmpty());
    EXPECT_EQ(run.replannedBlocks, QSet<QString>{QStringLiteral("P")});
    EXPECT_FALSE(run.block(QStringLiteral("P")));

    // A single replacement may keep the old id.
    RevozevRunState same = chain();
    ASSERT_TRUE(same.replace(QStringLiteral("P"), {block("P", {}, RevozevTier::standard, {"src/p/a"})}));
    EXPECT_EQ(same.block(QStringLiteral("P"))->phase.kind, Kind::pending);
    EXPECT_EQ(same.block(QStringLiteral("B"))->block.dependsOn, ids({"P", "A"}));
}

TEST(RevozevRunEditing, ReplaceRefusalsChangeNothing)
{
    struct Case {
        const char *why;
        std::function<void(RevozevRunState &)> setUp;
        const char *id;
        QList<RevozevBlock> blocks;
    };
    const RevozevBlock ok = block("P-r1", {}, RevozevTier::standard, {"src/p/x"});
    // One or two blocks are accepted, so both none and three are refused. The "already replanned"
    // case renames P in both copies but leaves replannedBlocks empty, so its refusal cannot come
    // from that set.
    const Case cases[] = {
        {"at the plan gate", [](RevozevRunState &r) { r.phase = RevozevRunPhase::planGate; }, "P", {ok}},
        {"already replanned", [](RevozevRunState &r) { r.blocks[1].block.id = r.plan->blocks[1].id = "P-r12"; }, "P-r12",
         {block("Q", {}, RevozevTier::standard, {"src/p/x"})}},
        {"unknown block", {}, "nope", {ok}},
        {"done", [](RevozevRunState &r) { r.blocks[1].phase = RevozevBlockPhase::of(Kind::done); }, "P", {ok}},
        {"failed", [](RevozevRunState &r) { r.blocks[1].phase = RevozevBlockPhase::failed("x"); }, "P", {ok}},
        {"skipped", [](RevozevRunState &r) { r.blocks[1].phase = RevozevBlockPhase::skipped("A"); }, "P", {ok}},
        {"no blocks", {}, "P", {}},
        {"three blocks", {}, "P",
         {ok, block("P-r2", {}, RevozevTier::standard, {"src/p/y"}), block("P-r3", {}, RevozevTier::standard, {"docs"})}},
        {"no plan", [](RevozevRunState &r) { r.plan.reset(); }, "P", {ok}},
        {"file outside the old zone", {}, "P", {block("P-r1", {}, RevozevTier::standard, {"src/p/x", "src/q"})}},
        {"repeated new id", {}, "P", {ok, ok}},
        {"id of another block", {}, "P", {block("B", {}, RevozevTier::standard, {"src/p/x"})}},
        {"id that cannot name a branch", {}, "P", {block("../P", {}, RevozevTier::standard, {"src/p/x"})}},
        {"plan lost the block", [](RevozevRunState &r) { r.plan->blocks.removeAt(1); }, "P", {ok}},
    };
    for (const Case &c : cases) {
        RevozevRunState run = chain();
        // Cases written with {} hold an empty std::function, and calling one would throw.
        if (c.setUp)
            c.setUp(run);
        // Copied after the setup, so that only what replace() itself does can show as a
        // difference.
        const RevozevRunState before = run;
        EXPECT_FALSE(run.replace(QString::fromUtf8(c.id), c.blocks)) << c.why;
        EXPECT_EQ(run, before) << c.why;
    }

    // An old block without zones lets no file through; a new block without files passes.
    RevozevRunState zoneless = chain();
    // Only the state's copy loses its zones; the plan's still lists "src/p/". The refusal of a
    // file under it shows that replace() reads the zones from run.blocks.
    zoneless.blocks[1].block.files.clear();
    EXPECT_FALSE(zoneless.replace(QStringLiteral("P"), {ok}));
    EXPECT_TRUE(zoneless.replace(QStringLiteral("P"), {block("P-r1")}));
}

TEST(RevozevRunEditing, EditAndReassignOnlyWhileNotBuilding)
{
    RevozevRunState run = chain();
    const RevozevRunState building = run;
    run.edit(QStringLiteral("P"), QStringLiteral("New"), QStringLiteral("New prompt"));
    EXPECT_EQ(run, building);
    EXPECT_FALSE(run.canReassign(QStringLiteral("P")));
    run.blocks[2].phase = RevozevBlockPhase::skipped("P");
    EXPECT_TRUE(run.canReassign(QStringLiteral("B")));

    // Interrupting the run is enough to open P to changes, although its own phase is still fixing.
    run.phase = RevozevRunPhase::interrupted;
    EXPECT_TRUE(run.canReassign(QStringLiteral("P")));
    EXPECT_FALSE(run.canReassign(QStringLiteral("nope")));
    // A title of nothing but whitespace is ignored and the old one kept, while an empty prompt is
    // taken as given.
    run.edit(QStringLiteral("P"), QStringLiteral("   \n"), QString());
    EXPECT_EQ(run.block(QStringLiteral("P"))->block.title, QStringLiteral("Title P"));
    EXPECT_TRUE(run.block(QStringLiteral("P"))->block.prompt.isEmpty());
    run.edit(QStringLiteral("P"), QStringLiteral("  Tidy title \n"), std::nullopt);
    EXPECT_EQ(run.block(QStringLiteral("P"))->block.title, QStringLiteral("Tidy title"));
    EXPECT_EQ(run.plan->blocks[1], run.block(QStringLiteral("P"))->block);
    EXPECT_EQ(run.plan->blocks[1].dependsOn, ids({"A"}));
}
