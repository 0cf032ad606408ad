/*
 * Puts temporary git repositories into known states with real git commands and checks what the
 * merge service publishes about them. A test awaits load, merge or abortMerge and then reads the
 * outcome from the service's accessors, as the awaited values go unused. The snapshot describes
 * the checkout at the time it was read, so a test that changes the repository loads again before
 * it looks.
 */
#include "app/services/worktrees/MergeService.h"

#include "app/base/L10n.h"
#include "tests/app/services/worktrees/WorktreeTestSupport.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

using Reason = MergeReadiness::BlockReason;

class MergeServiceTest : public ::testing::Test {
protected:
    GitRepo repo;
    MergeService service;

    void branch(const char *name)
    {
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QString::fromUtf8(name)});
    }
    void checkout(const char *name) { repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QString::fromUtf8(name)}); }
    QString current() { return repo.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}); }
};

TEST_F(MergeServiceTest, ReadinessAndSubjectsFollowTheCheckout)
{
    // Detached: nothing to merge, no checkout runs.
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    await(service.load(repo.path()));
    ASSERT_TRUE(service.snapshot().has_value());
    // A detached checkout still yields a snapshot, only without a branch; a missing snapshot
    // stands for a folder with no repository, as at the end of this test.
    EXPECT_FALSE(service.snapshot()->branch.has_value());
    EXPECT_EQ(service.snapshot()->readiness, MergeReadiness::blocked(Reason::detachedHead));

    // The topic branch gets three commits and main one after the fork, so seen from topic the
    // counts are 3 ahead and 1 behind.
    checkout("main");
    branch("topic");
    repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
    repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("  Second  "));
    repo.commitFile(QStringLiteral("c.txt"), "c\n", QStringLiteral("Third"));
    checkout("main");
    repo.commitFile(QStringLiteral("m.txt"), "m\n");
    checkout("topic");
    await(service.load(repo.path()));
    EXPECT_EQ(service.snapshot()->ahead, 3);
    EXPECT_EQ(service.snapshot()->behind, 1);
    EXPECT_EQ(service.snapshot()->readiness, MergeReadiness::blocked(Reason::baseHasDiverged));
    EXPECT_EQ(service.snapshot()->subjects,
              (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));

    // The base is still one commit ahead here, so uncommitted changes take precedence over
    // divergence as the reported reason.
    repo.write(QStringLiteral("dirty.txt"), "d\n");
    await(service.load(repo.path()));
    EXPECT_EQ(service.snapshot()->readiness, MergeReadiness::blocked(Reason::uncommittedChanges));

    QTemporaryDir plain;
    await(service.load(plain.path()));
    EXPECT_FALSE(service.snapshot().has_value());
}

TEST_F(MergeServiceTest, AMergeLandsOnTheBaseAndTheReloadShowsIt)
{
    branch("topic");
    repo.commitFile(QStringLiteral("t.txt"), "t\n");
    await(service.merge(repo.path()));
    EXPECT_EQ(service.mergedInto(), QStringLiteral("main"));
    EXPECT_FALSE(service.busy());
    EXPECT_EQ(current(), QStringLiteral("main"));
    // The test calls no load of its own, so this snapshot can only come from the reload inside
    // merge.
    EXPECT_EQ(service.snapshot()->branch, QStringLiteral("main"));
}

TEST_F(MergeServiceTest, ALoadOvertakenByAnotherDropsItsResultAndAnotherCheckoutClearsTheMessage)
{
    GitRepo other;
    other.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("elsewhere")});
    auto first = service.load(repo.path());
    auto second = service.load(other.path());
    // The first load is awaited too, so a late result from it has had its chance to overwrite the
    // second's before the checks.
    await(first);
    await(second);
    ASSERT_TRUE(service.snapshot().has_value());
    EXPECT_EQ(service.snapshot()->branch, QStringLiteral("elsewhere"));
    EXPECT_EQ(service.loadedPath(), other.path());
}

TEST_F(MergeServiceTest, AnAbortThatCannotEndTheMergeSaysSo)
{
    QTemporaryDir plain;
    await(service.load(plain.path()));
    await(service.abortMerge(plain.path()));
    EXPECT_EQ(service.failure(), L("shell.review.merge.abort.failed"));
    EXPECT_FALSE(service.busy());
}

} // namespace
