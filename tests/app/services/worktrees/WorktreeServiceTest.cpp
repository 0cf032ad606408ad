/*
 * Takes a worktree service through planning, creating, merging, discarding and removing worktrees,
 * with real git repositories in temporary folders. The calls hand back futures: the awaited value
 * carries the outcome, while progress and the text of a failure are kept in the service under the
 * project's id and read through step or workspaceStep. Expectations are often checked against git
 * or the file system directly, so that a wrong report by the service does not pass. Order matters
 * in the setups: a plan context or state is a reading of one moment and has to be taken again
 * after the repository changes.
 */
#include "app/services/worktrees/MergeRefusalText.h"
#include "app/services/worktrees/WorktreeService.h"

#include "tests/app/services/worktrees/WorktreeTestSupport.h"

#include "app/base/L10n.h"
#include "tests/support/ChildRole.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;
using Step = WorktreeService::Step;
using Outcome = WorkspaceIntegration::Outcome;

namespace {

// The tools folder is declared before the service because the service is built from it; members
// are destroyed in reverse, so the folder also outlives the service.
class WorktreeServiceTest : public ::testing::Test {
protected:
    QTemporaryDir tools;
    WorktreeRepo w;
    WorktreeService service{plainShell(tools)};

    // Gives an empty string when the file cannot be opened, so a missing file and an empty one
    // look the same; comparing with non-empty text fails for both.
    QString readIn(const QString &folder, const QString &file)
    {
        QFile f(QDir(folder).filePath(file));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(WorktreeServiceTest, CreateCopiesLocalFilesKeepsTrackedOnesAndStopsAtTheFailedSetupCommand)
{
    // The project folder now holds an uncommitted .env and an edited tracked.txt. The plan asks
    // for both to be copied, but only .env may come from the folder: a copied tracked.txt would
    // bring "local edit" into a fresh checkout.
    w.repo.commitFile(QStringLiteral("tracked.txt"), "from git\n");
    w.repo.write(QStringLiteral(".env"), "SECRET=1\n");
    w.repo.write(QStringLiteral("tracked.txt"), "local edit\n");
    const WorktreePlan plan = w.plan(QStringLiteral("kavrit/fix"), QStringLiteral("fix"),
                                     {QStringLiteral(".env"), QStringLiteral("tracked.txt")},
                                     {QStringLiteral("echo one > one.txt"),
                                      QStringLiteral("echo 'npm ERR! missing script' >&2; exit 3"),
                                      QStringLiteral("echo three > three.txt")});
    // The signal carries only the project's id, so the step is read inside the handler, while it
    // is still the one announced. Reading after the create would show the last step alone.
    QList<Step::Kind> seen;
    QObject::connect(&service, &WorktreeService::stepChanged, &service,
                     [&](const QUuid &id) { seen.append(service.step(id)->kind); });
    const auto path = await(service.create(plan, w.project));
    // A failed setup command does not undo the worktree: the path comes back all the same, and
    // only the step tells that the setup stopped.
    ASSERT_EQ(path, plan.path);
    EXPECT_EQ(readIn(plan.path, QStringLiteral(".env")), QStringLiteral("SECRET=1\n"));
    EXPECT_EQ(readIn(plan.path, QStringLiteral("tracked.txt")), QStringLiteral("from git\n"));
    EXPECT_TRUE(QFileInfo::exists(QDir(plan.path).filePath(QStringLiteral("one.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(plan.path).filePath(QStringLiteral("three.txt"))));
    const auto step = service.step(w.project.id);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->kind, Step::Kind::failed);
    // The failure names the command and keeps the tail of what it wrote to stderr.
    EXPECT_TRUE(step->text.contains(QStringLiteral("exit 3"))) << step->text.toStdString();
    EXPECT_TRUE(step->text.contains(QStringLiteral("npm ERR! missing script")));
    // Each command that starts announces one installing step. The first succeeds, the second exits
    // with 3 and the third never starts, which makes two.
    EXPECT_EQ(seen.first(), Step::Kind::creating);
    EXPECT_TRUE(seen.contains(Step::Kind::copyingFiles));
    EXPECT_EQ(seen.count(Step::Kind::installing), 2);
}

TEST_F(WorktreeServiceTest, ASetupCommandWaitingOnInputReadsNothingAndCreateReachesReady)
{
    // stdin is /dev/null: "cat" ends at once instead of waiting for a terminal.
    const WorktreePlan plan =
        w.plan(QStringLiteral("kavrit/ask"), QStringLiteral("ask"), {}, {QStringLiteral("cat > answer.txt")});
    const auto path = await(service.create(plan, w.project));
    ASSERT_EQ(path, plan.path);
    EXPECT_EQ(service.step(w.project.id)->kind, Step::Kind::ready);
    // Nothing here asks for a listing, so create has to refresh the entries itself. That refresh
    // may end after the future does, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return service.isolatedEntries(w.project.id).size() == 1; }));
}

TEST_F(WorktreeServiceTest, CancelStopsARunningSetupCommandAndKeepsTheWorktree)
{
    const WorktreePlan plan = w.plan(QStringLiteral("kavrit/slow"), QStringLiteral("slow"), {},
                                     {QStringLiteral("sleep 60"), QStringLiteral("echo no > after.txt")});
    auto future = service.create(plan, w.project);
    // Cancelling is held back until the setup is under way. Sent earlier, it could hit the git
    // part of the create, and there might be no worktree to keep. The step is tested first since
    // none may exist yet.
    ASSERT_TRUE(waitUntil([&] {
        const auto s = service.step(w.project.id);
        return s && s->kind == Step::Kind::installing;
    }));
    service.cancelCreate(w.project.id);
    // The future has to finish through the cancel, with the path still set. The missing after.txt
    // then shows that the commands behind the stopped one were dropped as well.
    const auto path = await(future);
    ASSERT_EQ(path, plan.path);
    EXPECT_EQ(service.step(w.project.id)->kind, Step::Kind::failed);
    EXPECT_FALSE(QFileInfo::exists(QDir(plan.path).filePath(QStringLiteral("after.txt"))));
}

TEST_F(WorktreeServiceTest, ACreateGitRefusesFailsWithGitsMessage)
{
    // The branch exists beforehand, so git refuses to create it a second time.
    w.repo.git({QStringLiteral("branch"), QStringLiteral("kavrit/taken")});
    const auto path = await(service.create(w.plan(QStringLiteral("kavrit/taken"), QStringLiteral("taken")), w.project));
    EXPECT_FALSE(path.has_value());
    const auto step = service.step(w.project.id);
    ASSERT_TRUE(step && step->kind == Step::Kind::failed);
    // A failure has two parts: text is the translated sentence, and detail keeps git's own
    // message, which is where the branch name is found.
    EXPECT_EQ(step->text, L("worktree.error.createFailed"));
    EXPECT_TRUE(step->detail.contains(QStringLiteral("kavrit/taken"))) << step->detail.toStdString();
    // A branch that was there before is not the failed create's to remove.
    EXPECT_FALSE(w.repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/taken")}).isEmpty());
}

// Two ways to make the worktrees' place impossible to create: a plain file already sits at that
// path, or the folder above it takes no new entries.
enum class Blocked { fileInThePlace, readOnlyParent };

// Runs one course for either obstacle: block the place, see the create fail without leaving a
// branch, mend it, and create again from the very same plan. It returns void because the ASSERT
// macros leave with a bare return, so a caller learns of a failure from the test result and not
// from this call.
void failsSayingWhyThenMends(Blocked how)
{
    QTemporaryDir tools;
    WorktreeService service{plainShell(tools)};
    PlacedProject placed;
    const QFileDevice::Permissions writable = QFile::permissions(placed.parent.path());
    // Runs twice in a full pass, midway and again at the end of the scope. The second run does no
    // harm to the new worktree, since QFile::remove does not delete folders. The guard is declared
    // after the placed project and so fires before that project is destroyed.
    const auto mend = [&] {
        QFile::remove(placed.worktreesPlace());
        QFile::setPermissions(placed.parent.path(), writable);
    };
    // Also when an assertion ends the test: the temporary folder must go.
    const auto mendAtEnd = qScopeGuard(mend);
    // In the read-only case the owner keeps read and execute, so the parent can still be listed
    // and entered while nothing new can be made in it.
    if (how == Blocked::fileInThePlace)
        ASSERT_TRUE(placed.takePlace());
    else
        ASSERT_TRUE(QFile::setPermissions(placed.parent.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const WorktreeService::PlanContext context = await(service.planContext(placed.project, {}));
    const WorktreePlan plan = Worktree::plan(QStringLiteral("fix login"), placed.project.path, context.baseBranch,
                                             context.entries, context.sizes, context.branches, {}, {});
    EXPECT_FALSE(await(service.create(plan, placed.project)).has_value());
    const auto step = service.step(placed.project.id);
    ASSERT_TRUE(step && step->kind == Step::Kind::failed);
    // Each obstacle has its own sentence and names a different path: the file that is in the way,
    // or the parent that cannot be written.
    EXPECT_EQ(step->text, how == Blocked::fileInThePlace
                              ? L10n::format(L("worktree.error.placeTaken"), {placed.worktreesPlace()})
                              : L10n::format(L("worktree.error.notWritable"), {placed.parent.path()}));
    EXPECT_TRUE(step->detail.startsWith(QStringLiteral("fatal:"))) << step->detail.toStdString();
    // Only main may remain. A branch left by the failed try would make the next plan pick another
    // name.
    EXPECT_EQ(placed.branches(), QStringList{QStringLiteral("main")});

    // Mended, the same plan makes its worktree under the same branch name.
    mend();
    const WorktreeService::PlanContext again = await(service.planContext(placed.project, {}));
    // The name is worked out afresh from the branches that exist now; getting the planned one
    // again shows that nothing of the failed try still occupies it.
    EXPECT_EQ(Worktree::branchName(QStringLiteral("fix login"), again.branches), plan.branch);
    EXPECT_EQ(await(service.create(plan, placed.project)), plan.path);
}

// The worktrees go beside the project. Where that place cannot be made, the create fails
// saying why, keeps git's words, and leaves no branch behind: the next try takes the same name.
// A file in the place stops every user, root too.
TEST(WorktreeCreateFailure, AFileWhereTheWorktreesGoFailsOutLoudAndLeavesNoBranch)
{
    failsSayingWhyThenMends(Blocked::fileInThePlace);
}

// The same test in a process bound by file modes, as a user is.
KAVRIT_CHILD_ROLE(readOnlyParent)
{
    // This line tells the parent process that the role really started under the restricted rights.
    // It is flushed at once so that it gets out even if the run below ends abruptly.
    std::printf("bound by file modes\n");
    std::fflush(stdout);
    failsSayingWhyThenMends(Blocked::readOnlyParent);
    // No gtest test is running in this process, so failed assertions are collected in the ad hoc
    // result. The exit code carries them to the parent, which cannot see them otherwise.
    return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
}

TEST(WorktreeCreateFailure, AReadOnlyParentFailsOutLoudAndLeavesNoBranch)
{
    // An ordinary user is already bound by file modes, so the course can run right here without a
    // child process.
    if (::geteuid() != 0)
        return failsSayingWhyThenMends(Blocked::readOnlyParent);
    // Root writes through a read-only folder: the test runs again without the capabilities
    // that let it, as CI runs as root.
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs setpriv to run bound by file modes as root";
    QProcess child;
    startChildRoleBoundByFileModes(child, QStringLiteral("readOnlyParent"), {});
    ASSERT_TRUE(waitForChildRole(child, 120000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // Without the marker the role never ran, which says nothing about the service: the test is
    // skipped, not failed.
    if (!out.contains(QStringLiteral("bound by file modes")))
        GTEST_SKIP() << "setpriv cannot drop the capabilities here";
    // The child's output goes along with the failure because the assertions that explain it were
    // made in the other process.
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
}

TEST(WorktreePlanContext, SaysWhetherTheFolderCanTakeAWorktree)
{
    QTemporaryDir tools;
    WorktreeService service{plainShell(tools)};
    // A project folder that is not in any repository: the context still comes back, with
    // isRepository false and no current branch.
    PlacedProject plain(false);
    const WorktreeService::PlanContext outside = await(service.planContext(plain.project, {}));
    EXPECT_FALSE(outside.isRepository);
    EXPECT_FALSE(outside.currentBranch.has_value());

    GitRepo empty(true);
    // Copies the first project and changes only its path, now to a repository without a single
    // commit. It counts as a repository, and hasCommits is what sets it apart.
    Project unborn{plain.project};
    unborn.path = empty.path();
    const WorktreeService::PlanContext fresh = await(service.planContext(unborn, {}));
    EXPECT_TRUE(fresh.isRepository);
    EXPECT_FALSE(fresh.hasCommits);

    PlacedProject repo;
    // With topic checked out the two branch answers differ: the current branch follows the
    // checkout, while the base stays main.
    gitIn(repo.project.path, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
    const WorktreeService::PlanContext inside = await(service.planContext(repo.project, {}));
    EXPECT_TRUE(inside.isRepository && inside.hasCommits);
    EXPECT_EQ(inside.currentBranch, QStringLiteral("topic"));
    EXPECT_EQ(inside.baseBranch, QStringLiteral("main"));
}

// Two branches whose readable names meet get two folders: the second sees the first's.
TEST_F(WorktreeServiceTest, BranchesWhoseFolderNamesMeetGetAFolderEach)
{
    QStringList made;
    for (const QString &branch : {QStringLiteral("kavrit/a-b"), QStringLiteral("kavrit-a/b")}) {
        // The context has to be read inside the loop. Read once before it, takenFolders would lack
        // the first worktree's folder, and both branches would be given kavrit-a-b.
        const WorktreeService::PlanContext context = await(service.planContext(w.project, {}));
        WorktreePlan plan = w.plan(branch, QString());
        // With the slash turned into a dash, kavrit/a-b and kavrit-a/b both read kavrit-a-b. The
        // first finds the name free and keeps it; the second finds it taken and gets kavrit-a-b-2.
        plan.path = Worktree::worktreePath(w.project.path, branch, std::nullopt, context.takenFolders);
        const auto path = await(service.create(plan, w.project));
        ASSERT_TRUE(path.has_value()) << branch.toStdString();
        made.append(QFileInfo(*path).fileName());
    }
    EXPECT_EQ(made, (QStringList{QStringLiteral("kavrit-a-b"), QStringLiteral("kavrit-a-b-2")}));
}

TEST_F(WorktreeServiceTest, MergeCommitsTheWorkButLeavesRootLocalFilesOut)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/feature"), QStringLiteral("feature"));
    for (int i = 0; i < 3; ++i)
        commitIn(tree, QStringLiteral("f%1.txt").arg(i), "x\n");
    // Three uncommitted files on top of three commits. The .env at the root is a local file that
    // must stay out of the merge, while the one under sub has the same name but counts as ordinary
    // work.
    writeFile(QDir(tree).filePath(QStringLiteral(".env")), "TOKEN=secret\n");
    writeFile(QDir(tree).filePath(QStringLiteral("sub/.env")), "NESTED=1\n");
    writeFile(QDir(tree).filePath(QStringLiteral("notes.md")), "new\n");
    const auto state = await(service.state(tree, w.project));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->ahead, 3);
    EXPECT_EQ(state->uncommittedFiles, 3);
    EXPECT_EQ(state->base, QStringLiteral("main"));

    const Outcome outcome = await(service.mergeWorkspace(tree, w.project, QStringLiteral("Add notes")));
    EXPECT_EQ(outcome.kind, Outcome::Kind::merged);
    // The three commits made above plus the one the merge makes from notes.md and sub/.env.
    EXPECT_EQ(outcome.commits, 4);
    const QString files = w.repo.git({QStringLiteral("ls-files")});
    EXPECT_TRUE(files.contains(QStringLiteral("notes.md")));
    EXPECT_TRUE(files.contains(QStringLiteral("sub/.env")));
    // Compared line by line, because a plain text search for .env would also find sub/.env, which
    // is meant to be there.
    EXPECT_FALSE(files.split(u'\n').contains(QStringLiteral(".env")));
    EXPECT_TRUE(QFileInfo::exists(QDir(tree).filePath(QStringLiteral(".env"))));
    // A finished merge leaves no step behind; one that stayed would look like work still going on.
    EXPECT_FALSE(service.workspaceStep(w.project.id).has_value());

    // The .env left behind still counts as a file, but not as work: nothing is left to merge.
    const auto after = await(service.state(tree, w.project));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->uncommittedFiles, 1);
    EXPECT_EQ(after->plan(), WorkspaceIntegration::Plan::blocked(WorkspaceIntegration::Obstacle::nothingToIntegrate));
    // Read afresh, as after a restart: the branch's own commits are in the base, nothing is left.
    EXPECT_EQ(after->merged, 4);
    // The .env that remains does not stand in the way of this answer. The state read before the
    // merge, with three commits ahead, gives the opposite one.
    EXPECT_TRUE(after->isMergedAway());
    EXPECT_FALSE(state->isMergedAway());
}

TEST_F(WorktreeServiceTest, MergeOutcomesWhenBlockedOrCaughtUpOnAConflict)
{
    // A worktree with no commit or edit of its own has nothing to bring to the base.
    const QString tree = w.addWorktree(QStringLiteral("kavrit/empty"), QStringLiteral("empty"));
    Outcome outcome = await(service.mergeWorkspace(tree, w.project, QString()));
    EXPECT_EQ(outcome.kind, Outcome::Kind::blocked);
    EXPECT_EQ(outcome.obstacle, WorkspaceIntegration::Obstacle::nothingToIntegrate);

    // The base moved on with a change the workspace contradicts: the catch-up stops there.
    commitIn(tree, QStringLiteral("shared.txt"), "workspace\n");
    w.repo.commitFile(QStringLiteral("shared.txt"), "base\n");
    // Both sides added shared.txt with different text. The base is first brought into the
    // workspace's branch, so the conflict arises in the worktree and is left there to be solved,
    // while the project folder never enters a merge.
    outcome = await(service.mergeWorkspace(tree, w.project, QString()));
    EXPECT_EQ(outcome.kind, Outcome::Kind::catchUpConflicted);
    const auto state = await(service.state(tree, w.project));
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->isConflicted);
    EXPECT_FALSE(isMerging(w.repo.path()));
    // Asking again with the conflict unsolved is answered with an obstacle, not with another
    // attempt at merging.
    outcome = await(service.mergeWorkspace(tree, w.project, QString()));
    EXPECT_EQ(outcome.kind, Outcome::Kind::blocked);
    EXPECT_EQ(outcome.obstacle, WorkspaceIntegration::Obstacle::worktreeConflicted);

    // The merge has to be aborted first: git does not switch the checkout while files are
    // unmerged, and the conflict would still be reported instead of the detached head.
    gitIn(tree, {QStringLiteral("merge"), QStringLiteral("--abort")});
    gitIn(tree, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    outcome = await(service.mergeWorkspace(tree, w.project, QString()));
    EXPECT_EQ(outcome.kind, Outcome::Kind::blocked);
    EXPECT_EQ(outcome.obstacle, WorkspaceIntegration::Obstacle::detachedHead);
}

TEST_F(WorktreeServiceTest, ABranchMergeThatConflictsLeavesTheProjectFolderOutOfAMerge)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/clash"), QStringLiteral("clash"));
    commitIn(tree, QStringLiteral("shared.txt"), "workspace\n");
    w.repo.commitFile(QStringLiteral("shared.txt"), "base\n");
    // This merges straight into the project folder, without the catch-up inside the worktree that
    // mergeWorkspace does, so here it is the project folder that meets the conflict.
    const WorktreeService::BranchMerge merged = await(service.mergeBranch(QStringLiteral("kavrit/clash"), w.project));
    EXPECT_NE(merged.output.status, 0);
    // Git prints its CONFLICT lines on standard output, yet a caller has to find them in error
    // together with the failing status.
    EXPECT_TRUE(merged.output.error.contains(QStringLiteral("CONFLICT"))) << merged.output.error.toStdString();
    // The conflicted files are named, though the merge was undone.
    EXPECT_EQ(merged.refusal, (MergeRefusal{MergeRefusal::Kind::conflicts, {QStringLiteral("shared.txt")}}));
    // Two separate checks: no merge is left open, and no half-merged file is left in the folder or
    // the index.
    EXPECT_FALSE(isMerging(w.repo.path()));
    EXPECT_TRUE(w.repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")}).isEmpty());
}

// A merge git refuses before it starts: the project folder's own edits, or its untracked
// files, that the workspace's changes would overwrite, each named.
TEST_F(WorktreeServiceTest, ARefusedMergeNamesTheFilesInTheWay)
{
    // Committed before the worktree is made, so both sides start from the same README.md and the
    // base does not move afterwards. There is nothing to catch up on; what stops the merge is the
    // uncommitted edit in the project folder.
    w.repo.commitFile(QStringLiteral("README.md"), "base\n");
    const QString tree = w.addWorktree(QStringLiteral("kavrit/notes"), QStringLiteral("notes"));
    commitIn(tree, QStringLiteral("README.md"), "workspace\n");
    commitIn(tree, QStringLiteral("notes.txt"), "notes\n");
    w.repo.write(QStringLiteral("README.md"), "mine\n");
    Outcome outcome = await(service.mergeWorkspace(tree, w.project, QString()));
    ASSERT_EQ(outcome.kind, Outcome::Kind::mergeFailed);
    // The branch brings notes.txt too, but nothing in the project folder collides with it yet, so
    // README.md alone is named.
    EXPECT_EQ(outcome.refusal, (MergeRefusal{MergeRefusal::Kind::localChanges, {QStringLiteral("README.md")}}));
    EXPECT_FALSE(outcome.message.isEmpty());   // git's own words, kept
    const QString sentence = MergeRefusalText::sentence(outcome.refusal, w.project.name);
    EXPECT_TRUE(sentence.contains(QStringLiteral("README.md")) && sentence.contains(w.project.name)) << sentence.toStdString();

    // Putting README.md back clears the first obstacle. An untracked notes.txt then takes its
    // place, a file the branch has and the base lacks, and the refusal changes its kind
    // accordingly.
    w.repo.git({QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("README.md")});
    w.repo.write(QStringLiteral("notes.txt"), "mine\n");
    const WorktreeService::BranchMerge merged = await(service.mergeBranch(QStringLiteral("kavrit/notes"), w.project));
    EXPECT_NE(merged.output.status, 0);
    EXPECT_EQ(merged.refusal, (MergeRefusal{MergeRefusal::Kind::untrackedFiles, {QStringLiteral("notes.txt")}}));
    // The refused merge must leave the user's untracked file as it was, since git holds no copy of
    // it.
    EXPECT_EQ(test::readFile(w.repo.filePath(QStringLiteral("notes.txt"))), QByteArray("mine\n"));
}

// Without a name and email git cannot commit: the merge says so with git's words, before it
// commits or merges anything.
TEST_F(WorktreeServiceTest, AMergeWithoutAGitIdentityTouchesNothingAndSaysSo)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/notes"), QStringLiteral("notes"));
    commitIn(tree, QStringLiteral("n1.txt"), "1\n");
    // An uncommitted file means the merge would have to make a commit first, which is exactly what
    // needs an identity.
    writeFile(QDir(tree).filePath(QStringLiteral("draft.md")), "draft\n");
    // Reads the tips of both branches in one go; the same reading after the refusal shows a commit
    // on either side as a difference.
    const QString before = w.repo.git({QStringLiteral("rev-parse"), QStringLiteral("main"), QStringLiteral("kavrit/notes")});
    forgetIdentity(w.repo.path());

    const Outcome outcome = await(service.mergeWorkspace(tree, w.project, QStringLiteral("Notes")));
    EXPECT_EQ(outcome.kind, Outcome::Kind::noIdentity);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_EQ(w.repo.git({QStringLiteral("rev-parse"), QStringLiteral("main"), QStringLiteral("kavrit/notes")}), before);
    EXPECT_EQ(gitIn(tree, {QStringLiteral("status"), QStringLiteral("--porcelain")}).text.trimmed(), QStringLiteral("?? draft.md"));
    // Merging a branch reports the same cause through its own flag, as it returns git's output and
    // not an outcome kind.
    const WorktreeService::BranchMerge merged = await(service.mergeBranch(QStringLiteral("kavrit/notes"), w.project));
    EXPECT_TRUE(merged.noIdentity);
    EXPECT_FALSE(merged.output.error.isEmpty());

    // Only the identity is restored, so the success that follows shows that nothing else was
    // holding the merge back.
    setIdentity(w.repo.path());
    EXPECT_EQ(await(service.mergeWorkspace(tree, w.project, QStringLiteral("Notes"))).kind, Outcome::Kind::merged);
}

TEST_F(WorktreeServiceTest, StateOfAFolderThatIsGoneCannotBeRead)
{
    // No worktree was ever made at this path. The answer is an empty optional, which a caller can
    // tell from a state with zero counts.
    EXPECT_FALSE(await(service.state(w.treePath(QStringLiteral("missing")), w.project)).has_value());
}

TEST_F(WorktreeServiceTest, DiscardRemovesTheWorktreeAndItsBranch)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/throw"), QStringLiteral("throw"));
    // The commit is in no other branch, so the discard has to delete a branch with unmerged work.
    commitIn(tree, QStringLiteral("a.txt"), "a\n");
    EXPECT_TRUE(await(service.discard(tree, QStringLiteral("kavrit/throw"), w.project)).removed);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(w.repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/throw")}).isEmpty());
    EXPECT_FALSE(service.workspaceStep(w.project.id).has_value());
    // With neither a folder nor a branch given there is nothing to throw away, and the call
    // reports that nothing was removed.
    EXPECT_FALSE(await(service.discard(QString(), std::nullopt, w.project)).removed);
}

// A worktree removed outside Kavrit: with git's own "worktree remove --force" (git forgets it
// too), or its folder deleted (git keeps a record of it). What is left is counted in the project
// folder; throwing it away prunes the record and deletes the branch. A locked one is never
// pruned: the branch stays, and the failure says why.
TEST_F(WorktreeServiceTest, AWorktreeRemovedOutsideIsCountedAndThrownAwayWithItsBranch)
{
    enum class Way { gitRemove, deleteFolder, deleteLocked };
    for (const Way way : {Way::gitRemove, Way::deleteFolder, Way::deleteLocked}) {
        SCOPED_TRACE(int(way));
        // The number of the way goes into the branch and folder names, giving gone-0, gone-1 and
        // gone-2, so the rounds do not collide in the one repository they share.
        const QString branch = QStringLiteral("kavrit/gone-%1").arg(int(way));
        const QString tree = w.addWorktree(branch, QStringLiteral("gone-%1").arg(int(way)));
        commitIn(tree, QStringLiteral("g.txt"), "g\n");
        // While the folder exists there are no remains to speak of. Once it is gone the roles
        // swap: remains has a value and state has none.
        EXPECT_FALSE(await(service.remains(tree, branch, w.project)).has_value()) << "its folder is there";
        // The reason given to the lock has to come back later as the detail of the failed discard.
        if (way == Way::deleteLocked) {
            ASSERT_EQ(gitIn(w.repo.path(), {QStringLiteral("worktree"), QStringLiteral("lock"), QStringLiteral("--reason"),
                                            QStringLiteral("on a stick"), tree})
                          .status,
                      0);
        }
        if (way == Way::gitRemove) {
            ASSERT_EQ(gitIn(w.repo.path(), {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), tree})
                          .status,
                      0);
        } else {
            ASSERT_TRUE(QDir(tree).removeRecursively());
        }

        const auto left = await(service.remains(tree, branch, w.project));
        ASSERT_TRUE(left.has_value());
        EXPECT_TRUE(left->folderGone);
        EXPECT_FALSE(left->branchGone);
        // The one commit is counted from the branch in the project folder, as the worktree it was
        // made in no longer exists.
        EXPECT_EQ(left->commits, 1);
        EXPECT_EQ(left->base, QStringLiteral("main"));
        EXPECT_FALSE(await(service.state(tree, w.project)).has_value());

        const WorktreeService::Discarded done = await(service.discard(tree, branch, w.project));
        EXPECT_TRUE(done.folderWasGone);
        const bool listed = w.repo.git({QStringLiteral("worktree"), QStringLiteral("list")}).contains(tree);
        const bool branchLeft = !w.repo.git({QStringLiteral("branch"), QStringLiteral("--list"), branch}).isEmpty();
        if (way == Way::deleteLocked) {
            // A folder that was gone already does not count as removed by itself: git still lists
            // the locked worktree, so the discard has failed.
            EXPECT_FALSE(done.removed);
            EXPECT_EQ(done.failure, WorktreeService::Discarded::Failure::stillListed);
            EXPECT_TRUE(done.sentence().contains(QFileInfo(tree).fileName())) << done.sentence().toStdString();
            EXPECT_EQ(done.detail, QStringLiteral("on a stick"));
            EXPECT_TRUE(listed);
            EXPECT_TRUE(branchLeft) << "a branch checked out in a locked worktree stays";
            continue;
        }
        EXPECT_TRUE(done.removed);
        EXPECT_TRUE(done.branchDeleted);
        // Success and failure speak through different channels: a finished discard has a notice
        // and an empty sentence, a failed one explains itself in the sentence.
        EXPECT_TRUE(done.sentence().isEmpty());
        EXPECT_FALSE(listed);
        EXPECT_FALSE(branchLeft);
        ASSERT_TRUE(done.notice().has_value()) << "what was done is said";
        EXPECT_EQ(done.notice()->text(), L10n::format(L("workspace.gone.done"), {branch}));
        // The branch gone too: nothing is left to count.
        const auto none = await(service.remains(tree, branch, w.project));
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->branchGone);
    }
}

// Throwing away one workspace removed outside drops git's record of that one only: another
// whose folder is absent for now (its disk not mounted) keeps its record, and is a worktree of
// the repository again once its folder is back.
TEST_F(WorktreeServiceTest, ThrowingAwayAGoneWorkspaceKeepsTheRecordOfAnotherWhoseFolderIsAbsent)
{
    const QString gone = w.addWorktree(QStringLiteral("kavrit/gone"), QStringLiteral("gone"));
    const QString away = w.addWorktree(QStringLiteral("kavrit/away"), QStringLiteral("away"));
    commitIn(away, QStringLiteral("a.txt"), "a\n");
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // Renaming the folder makes it absent at the path git recorded, while its content survives for
    // the way back.
    const QString unmounted = away + QStringLiteral(".unmounted");
    ASSERT_TRUE(QDir().rename(away, unmounted));

    // A plain git worktree prune would drop both records here, since both folders are absent.
    const WorktreeService::Discarded done = await(service.discard(gone, QStringLiteral("kavrit/gone"), w.project));
    EXPECT_TRUE(done.removed);
    EXPECT_TRUE(done.folderWasGone);
    const QString listed = w.repo.git({QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")});
    EXPECT_FALSE(listed.contains(gone + u'\n')) << listed.toStdString();
    // The line break closes the match, so the whole recorded path has to be equal and not just its
    // beginning.
    EXPECT_TRUE(listed.contains(QStringLiteral("worktree ") + away + u'\n')) << listed.toStdString();

    ASSERT_TRUE(QDir().rename(unmounted, away));
    // The .git file in the folder only points to the record in the repository. Without that record
    // git could not name the branch here.
    EXPECT_EQ(gitIn(away, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}).text.trimmed(),
              QStringLiteral("kavrit/away"));
}

TEST_F(WorktreeServiceTest, ListingKeepsOnlyIsolatedBranchesAndRemovalHonoursForce)
{
    const QString isolated = w.addWorktree(QStringLiteral("kavrit/keep"), QStringLiteral("keep"));
    w.addWorktree(QStringLiteral("other"), QStringLiteral("other"));
    // The worktrees were added with git behind the service's back, and its entries stay empty
    // until a listing is asked for.
    EXPECT_TRUE(service.isolatedEntries(w.project.id).isEmpty());
    service.listWorktrees(w.project);
    // Three entries are expected: the project folder itself, keep and other. The isolated ones
    // leave out the first and the last of these.
    ASSERT_TRUE(waitUntil([&] { return service.entries().value(w.project.id).size() == 3; }));
    const QList<WorktreeEntry> entries = service.isolatedEntries(w.project.id);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().branch, QStringLiteral("kavrit/keep"));

    // Unmerged work: without force the worktree goes and the branch stays.
    commitIn(isolated, QStringLiteral("k.txt"), "k\n");
    EXPECT_TRUE(await(service.removeWorktree(entries.first(), w.project, false)));
    EXPECT_FALSE(w.repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/keep")}).isEmpty());

    const QString forced = w.addWorktree(QStringLiteral("kavrit/force"), QStringLiteral("force"));
    writeFile(QDir(forced).filePath(QStringLiteral("dirty.txt")), "d\n");
    // Built by hand with a path and a branch alone; removal does not need an entry taken from a
    // listing.
    WorktreeEntry entry;
    entry.path = forced;
    entry.branch = QStringLiteral("kavrit/force");
    // The untracked dirty.txt makes git refuse a plain removal. The refusal appears as a failed
    // step with a text, and the same entry goes through once force is set, taking the branch
    // along.
    EXPECT_FALSE(await(service.removeWorktree(entry, w.project, false)));
    EXPECT_EQ(service.step(w.project.id)->kind, Step::Kind::failed);
    EXPECT_FALSE(service.step(w.project.id)->text.isEmpty());
    EXPECT_TRUE(await(service.removeWorktree(entry, w.project, true)));
    EXPECT_TRUE(w.repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/force")}).isEmpty());
}

} // namespace
