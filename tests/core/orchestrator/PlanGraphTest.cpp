/*
 * Pins down what a plan derives from its blocks: the waves they run in, their descendants, the
 * critical path, overfull waves, and contracts or file zones that clash. Most tests are tables of
 * hand-made plans with their expected ids, where order counts as much as content. Zones are also
 * tested directly through RevozevZones, and the last test uses those helpers to work out conflicts
 * pair by pair and compares them with what the plan reports on generated graphs.
 */
#include "core/orchestrator/RevozevPlan.h"
#include "core/orchestrator/RevozevZones.h"

#include "tests/core/orchestrator/PlanFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {
constexpr auto deep = RevozevTier::deep;
constexpr auto standard = RevozevTier::standard;
constexpr auto quick = RevozevTier::quick;
} // namespace

TEST(RevozevPlanGraph, EmptyPlanHasNothing)
{
    const RevozevPlan empty = plan({});
    EXPECT_TRUE(empty.waves().isEmpty());
    EXPECT_TRUE(empty.criticalPath().isEmpty());
    EXPECT_FALSE(empty.overloadedWave(1));
    EXPECT_TRUE(empty.contractViolations().isEmpty());
    EXPECT_TRUE(empty.zoneConflicts().isEmpty());
}

TEST(RevozevPlanGraph, Waves)
{
    struct Case {
        RevozevPlan plan;
        QList<QStringList> waves;
    };
    // A block enters a wave only once its dependencies are all in earlier ones. The loop x and y,
    // z behind it, and m with its unknown dependency are therefore left out of the result instead
    // of stopping it: only w and n remain.
    const Case cases[] = {
        {plan({block("a"), block("b", {"a"}), block("c", {"a"}), block("d", {"b", "c"})}),
         {ids({"a"}), ids({"b", "c"}), ids({"d"})}},
        // A block listed before its dependency still comes later; a wave keeps plan order.
        {plan({block("late", {"root"}), block("root"), block("other")}), {ids({"root", "other"}), ids({"late"})}},
        {plan({block("x", {"y"}), block("y", {"x"}), block("z", {"x"}), block("w")}), {ids({"w"})}},
        {plan({block("m", {"missing"}), block("n")}), {ids({"n"})}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(waveIds(c.plan), c.waves);
}

// Descendants are followed through every level, so a reaches d by way of b and c. A block is not
// its own descendant unless it sits on a loop, as x does, and an unknown id gives an empty set.
TEST(RevozevPlanGraph, Descendants)
{
    const RevozevPlan diamond = plan({block("d", {"b", "c"}), block("a"), block("b", {"a"}), block("c", {"a"})});
    EXPECT_EQ(diamond.descendants(QStringLiteral("a")), (QSet<QString>{"b", "c", "d"}));
    EXPECT_TRUE(diamond.descendants(QStringLiteral("d")).isEmpty());
    EXPECT_TRUE(diamond.descendants(QStringLiteral("nope")).isEmpty());
    const RevozevPlan loop = plan({block("x", {"y"}), block("y", {"x"})});
    EXPECT_EQ(loop.descendants(QStringLiteral("x")), (QSet<QString>{"x", "y"}));
}

TEST(RevozevPlanGraph, CriticalPathWeighsTiers)
{
    struct Case {
        RevozevPlan plan;
        QStringList chain;
    };
    // The weight of the whole chain decides, not its position in the plan. Blocks on a loop never
    // finish, so p and q give an empty path.
    const Case cases[] = {
        // deep + quick + quick = 5 beats a lone standard block (2).
        {plan({block("solo", {}, standard), block("d", {}, deep), block("q1", {"d"}, quick), block("q2", {"q1"}, quick)}),
         ids({"d", "q1", "q2"})},
        // Equal finishes: the dependency listed first leads, the block earlier in plan order ends.
        {plan({block("a", {}, standard), block("b", {}, standard), block("c", {"b", "a"}, quick)}), ids({"b", "c"})},
        {plan({block("x", {}, quick), block("y", {}, quick)}), ids({"x"})},
        {plan({block("p", {"q"}), block("q", {"p"})}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(idsOf(c.plan.criticalPath()), c.chain);
}

// The answer is the first wave with more blocks than the limit, not the largest one: a limit of 2
// finds the wave of three although one of four follows. Four blocks under a limit of 4 still fit,
// and a limit of zero or less finds nothing.
TEST(RevozevPlanGraph, OverloadedWave)
{
    // Waves of sizes 2, 3 and 4.
    const RevozevPlan wide = plan({block("a"), block("b"), block("c", {"a"}), block("d", {"a"}), block("e", {"b"}),
                                   block("f", {"c"}), block("g", {"c"}), block("h", {"d"}), block("i", {"e"})});
    ASSERT_EQ(waveIds(wide).size(), 3);
    EXPECT_EQ(idsOf(wide.overloadedWave(2).value_or(RevozevPlan::Wave{})), ids({"c", "d", "e"}));
    EXPECT_EQ(idsOf(wide.overloadedWave(3).value_or(RevozevPlan::Wave{})), ids({"f", "g", "h", "i"}));
    EXPECT_FALSE(wide.overloadedWave(4));
    EXPECT_FALSE(wide.overloadedWave(0));
    EXPECT_FALSE(wide.overloadedWave(-3));
}

// The test is on characters, not on path parts: "src/feat" covers "src/feature.x" although that is
// no file inside it. "a/x" starts with neither "x" nor "a/b" and is reported. A block without
// files covers none of its contracts, and a repeated contract is reported each time.
TEST(RevozevPlanGraph, ContractViolationsArePlainPrefixes)
{
    const RevozevPlan p = plan({
        block("a", {}, standard, {"x", "a/b"}, {"a/b/c", "a/x"}),
        block("b", {}, standard, {}, {"any", "any"}),
        block("c", {}, standard, {"src/feat"}, {"src/feature.x"}),
        block("d", {}, standard, {""}, {"whatever"}),
    });
    EXPECT_EQ(p.contractViolations(), ids({"a/x", "any", "any"}));
}

TEST(RevozevZones, Violations)
{
    struct Case {
        QStringList changed;
        QStringList allowed;
        QStringList violations;
    };
    // Unlike contracts, zones match whole path parts: "src/ui" admits itself and "src/ui/view.x"
    // but not "src/uikit/a.x". A leading "./" and trailing slashes do not matter for the match,
    // yet violations come back as they were written, duplicates included. An empty allowed list
    // sets no bounds, while "/" alone admits none of the paths here.
    const Case cases[] = {
        {ids({"src/ui/view.x", "src/uikit/a.x", "src/ui"}), ids({"./src/ui/"}), ids({"src/uikit/a.x"})},
        {ids({"./src/ui/a.x", "./lib/b.x", "./lib/b.x"}), ids({"src/ui"}), ids({"./lib/b.x", "./lib/b.x"})},
        {ids({"a", "b/c", "../d"}), {}, {}},
        {ids({"a.x", "dir/b.x"}), ids({"/"}), ids({"a.x", "dir/b.x"})},
        {ids({"dir/b.x"}), ids({"dir///"}), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RevozevZones::violations(c.changed, c.allowed), c.violations) << c.changed.join(u' ').toStdString();
}

TEST(RevozevZones, ConflictsOfBlocksThatMayRunTogether)
{
    struct Case {
        RevozevPlan plan;
        QList<RevozevZoneConflict> conflicts;
    };
    // Two blocks conflict when a zone of one holds a zone of the other, so "src/a" meets
    // "./src/a/b/" but not "src/ab". Each pair is named in plan order, hence {"b", "a"} in the
    // last case, and c without files conflicts with nobody.
    const Case cases[] = {
        {plan({block("a", {}, standard, {"src/a"}), block("b", {}, standard, {"./src/a/b/"})}), {{"a", "b"}}},
        {plan({block("a", {}, standard, {"src/a"}), block("b", {}, standard, {"src/ab"})}), {}},
        // The same zones along a dependency chain never run together.
        {plan({block("a", {}, standard, {"lib"}), block("m", {"a"}, standard, {"other"}),
               block("b", {"m"}, standard, {"lib"})}),
         {}},
        {plan({block("b", {}, standard, {"lib"}), block("a", {}, standard, {"lib"}), block("c", {}, standard, {})}),
         {{"b", "a"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.plan.zoneConflicts(), c.conflicts);
}

// The conflict search looks zones up by their cuts at "/"; it must find exactly the pairs that
// comparing every zone of every pair finds.
TEST(RevozevZones, ConflictsAgreeWithPairwiseComparison)
{
    // Different spellings of one folder, a near miss such as "src/ab" and nested folders, so that
    // equal, containing and merely similar zones all come up.
    const char *pieces[] = {"src", "src/a", "./src/a/", "src/ab", "src//a", "/", "", "lib/x/y", "lib", "lib/x/"};
    // A fixed seed makes each run build the same forty plans, so a failing round can be repeated.
    quint32 seed = 7;
    // The lambda returns the right side of the comma after updating the seed. Unsigned arithmetic
    // wraps by definition, and the upper bits are used because the low bits of such a generator
    // repeat quickly.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 40; ++round) {
        QList<RevozevBlock> blocks;
        for (int i = 0; i < 8; ++i) {
            // The temporary byte array lives until the end of this statement, and block() has
            // copied the id into its strings by then.
            RevozevBlock b = block(QByteArray("b" + QByteArray::number(i)).constData());
            for (quint32 z = next() % 3; z > 0; --z)
                b.files.append(QString::fromUtf8(pieces[next() % std::size(pieces)]));
            // Dependencies point only to lower numbers, so no loop can arise, and i > 0 also keeps
            // the modulus from being zero.
            if (i > 0 && next() % 3 == 0)
                b.dependsOn.append(QStringLiteral("b%1").arg(next() % quint32(i)));
            blocks.append(b);
        }
        const RevozevPlan p = plan(blocks);
        QList<RevozevZoneConflict> expected;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            for (qsizetype j = i + 1; j < blocks.size(); ++j) {
                // Either direction of dependency, direct or through others, means that the two
                // never run together.
                if (p.descendants(blocks[i].id).contains(blocks[j].id) || p.descendants(blocks[j].id).contains(blocks[i].id))
                    continue;
                bool overlap = false;
                // Containment is one-sided, so both directions are tried. However many zones
                // overlap, the pair is added once, with the earlier block first as zoneConflicts()
                // gives it.
                for (const QString &x : RevozevZones::normalised(blocks[i].files))
                    for (const QString &y : RevozevZones::normalised(blocks[j].files))
                        overlap = overlap || RevozevZones::contains(x, y) || RevozevZones::contains(y, x);
                if (overlap)
                    expected.append({blocks[i].id, blocks[j].id});
            }
        }
        EXPECT_EQ(p.zoneConflicts(), expected) << "round " << round;
    }
}
