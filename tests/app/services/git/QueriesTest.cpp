/*
 * Checks the Git queries, and the calls that init, clone and add a worktree, against real
 * repositories in temporary folders. The calls return futures, and result() blocks until git has
 * ended, so each check sees the repository as the lines above it left it. Two helpers prepare the
 * state: git() runs a command in a GitRepo, and commitIn() commits in any folder, which the linked
 * worktree needs. Where a query cannot answer, the tests expect a plain fallback value instead of
 * an error.
 */
#include "app/services/git/GitQueries.h"
#include "core/git/Worktree.h"

#include "tests/app/services/git/GitTestSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::GitRepo;

namespace {

// Uses EXPECT because ASSERT needs a function that returns void. A failed command is reported, and
// the test goes on with whatever was printed.
QString git(const GitRepo &repo, std::initializer_list<const char *> args)
{
    QStringList list;
    for (const char *a : args)
        list << QString::fromUtf8(a);
    bool ok = false;
    const QString out = repo.git(list, &ok);
    EXPECT_TRUE(ok) << list.join(u' ').toStdString();
    return out;
}

// Takes a folder and not a GitRepo, so it can commit on the branch checked out in a worktree. The
// "--" keeps a file name from being read as an option.
void commitIn(const QString &folder, const char *file, const QByteArray &content)
{
    ASSERT_TRUE(test::writeFile(QDir(folder).filePath(QString::fromUtf8(file)), content));
    EXPECT_EQ(Git::runSync({QStringLiteral("add"), QStringLiteral("--"), QString::fromUtf8(file)}, folder).status, 0);
    EXPECT_EQ(Git::runSync({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("c")},
                           folder)
                  .status,
              0);
}

} // namespace

TEST(GitQueries, BranchesOfARepositoryWithAWorktree)
{
    GitRepo repo;
    const QString worktree = QDir(repo.path()).filePath(QStringLiteral("wt"));
    git(repo, {"worktree", "add", "-q", "-b", "kavrit/task", "wt"});
    commitIn(worktree, "a.txt", "a\n");
    commitIn(worktree, "b.txt", "b\n");
    repo.commitFile(QStringLiteral("base.txt"), "base\n");

    EXPECT_EQ(Git::currentBranch(repo.path()).result(), QStringLiteral("main"));
    EXPECT_EQ(Git::currentBranch(worktree).result(), QStringLiteral("kavrit/task"));
    EXPECT_EQ(Git::localBranches(worktree).result(),
              (QSet<QString>{QStringLiteral("main"), QStringLiteral("kavrit/task")}));
    // Since the branches parted, kavrit/task has gained a.txt and b.txt and main has gained
    // base.txt: two ahead, one behind.
    EXPECT_EQ(Git::aheadBehind(QStringLiteral("kavrit/task"), QStringLiteral("main"), worktree).result(),
              (std::pair<qint64, qint64>{2, 1}));
    // An unknown base gives zeros, the same as two level branches, so the pair alone does not tell
    // a caller which it was.
    EXPECT_EQ(Git::aheadBehind(QStringLiteral("kavrit/task"), QStringLiteral("no-such-base"), worktree).result(),
              (std::pair<qint64, qint64>{0, 0}));
    EXPECT_FALSE(Git::isAncestor(QStringLiteral("kavrit/task"), QStringLiteral("main"), repo.path()).result());
    // main has moved on by one commit, so main~1 is the commit kavrit/task started from.
    EXPECT_TRUE(Git::isAncestor(QStringLiteral("main~1"), QStringLiteral("kavrit/task"), repo.path()).result());

    EXPECT_FALSE(Git::hasUncommittedChanges(worktree).result());
    test::writeFile(QDir(worktree).filePath(QStringLiteral("untracked.txt")), "u\n");
    // An untracked file counts as a change, even with no tracked file touched.
    EXPECT_TRUE(Git::hasUncommittedChanges(worktree).result());

    const Git::Output list = Git::runSync({QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")},
                                          repo.path());
    const QList<WorktreeEntry> entries = Worktree::parseWorktreeList(list.text);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].isMain);
    EXPECT_EQ(entries[1].branch, QStringLiteral("kavrit/task"));
    // Compared in canonical form, since git may print a path with its symbolic links resolved.
    EXPECT_EQ(QFileInfo(entries[1].path).canonicalFilePath(), QFileInfo(worktree).canonicalFilePath());

    // A detached head has no current branch; the default falls back to the local names.
    git(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(Git::currentBranch(repo.path()).result(), std::nullopt);
    EXPECT_EQ(Git::defaultBranch(repo.path()).result(), QStringLiteral("main"));
}

// The order under test: origin's head when it is set, then the usual local names, with master
// ahead of develop, and last whatever branch there is.
TEST(GitQueries, DefaultBranchOrder)
{
    GitRepo origin;
    test::TempHome home;
    const Git::CloneResult cloned = Git::clone(origin.path(), home.root()).result();
    ASSERT_EQ(cloned.kind, Git::CloneResult::Kind::cloned) << cloned.value.toStdString();
    EXPECT_EQ(Git::defaultBranch(cloned.value).result(), QStringLiteral("main"));

    // origin's head names a branch with a slash of its own.
    GitRepo repo;
    // Writing the ref by hand saves setting up a remote. Only "origin/" may be cut from the name;
    // cutting at the last slash would give "2.0".
    git(repo, {"update-ref", "refs/remotes/origin/release/2.0", "HEAD"});
    git(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/release/2.0"});
    EXPECT_EQ(Git::defaultBranch(repo.path()).result(), QStringLiteral("release/2.0"));

    GitRepo other;
    // Renaming main takes the first usual name away, and HEAD stays on topic throughout, which
    // lets master and develop be deleted further down.
    git(other, {"branch", "-m", "main", "topic"});
    git(other, {"branch", "develop"});
    EXPECT_EQ(Git::defaultBranch(other.path()).result(), QStringLiteral("develop"));
    git(other, {"branch", "master"});
    EXPECT_EQ(Git::defaultBranch(other.path()).result(), QStringLiteral("master"));
    git(other, {"branch", "-D", "master", "develop"});
    EXPECT_EQ(Git::defaultBranch(other.path()).result(), QStringLiteral("topic"));
}

// Outside a repository each query gives its empty value, and defaultBranch() still says main, so
// that name does not prove that such a branch exists.
TEST(GitQueries, FolderThatIsNoRepositoryGivesTheFallbacks)
{
    test::TempHome home;
    const QString plain = home.root();
    EXPECT_EQ(Git::currentBranch(plain).result(), std::nullopt);
    // A repository before its first commit is on its branch, not detached.
    const QString fresh = home.path(QStringLiteral("fresh"));
    ASSERT_TRUE(QDir().mkpath(fresh));
    ASSERT_EQ(Git::runSync({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("trunk")}, fresh)
                  .status,
              0);
    // HEAD already names trunk, though there is no commit it could resolve to. A lookup that went
    // through the commit would fail here.
    EXPECT_EQ(Git::currentBranch(fresh).result(), QStringLiteral("trunk"));
    EXPECT_TRUE(Git::localBranches(plain).result().isEmpty());
    EXPECT_EQ(Git::defaultBranch(plain).result(), QStringLiteral("main"));
    EXPECT_FALSE(Git::hasUncommittedChanges(plain).result());
    EXPECT_EQ(Git::aheadBehind(QStringLiteral("a"), QStringLiteral("b"), plain).result(), (std::pair<qint64, qint64>{0, 0}));
    EXPECT_FALSE(Git::isAncestor(QStringLiteral("a"), QStringLiteral("b"), plain).result());
}

TEST(GitQueries, InitRepositoryMakesAFirstCommitEvenWhenEmpty)
{
    test::TempHome home;
    // git needs an author and a committer to make a commit; these four variables supply both
    // without a configuration file.
    test::ScopedEnv name("GIT_AUTHOR_NAME", "Kavrit Test");
    test::ScopedEnv mail("GIT_AUTHOR_EMAIL", "test@kavrit.invalid");
    test::ScopedEnv cname("GIT_COMMITTER_NAME", "Kavrit Test");
    test::ScopedEnv cmail("GIT_COMMITTER_EMAIL", "test@kavrit.invalid");
    const QString folder = home.path(QStringLiteral("fresh"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // git refuses a commit with nothing in it unless told to allow one, so status 0 for an empty
    // folder shows that this case is provided for.
    const Git::Output out = Git::initRepository(folder).result();
    EXPECT_EQ(out.status, 0) << out.error.toStdString();
    EXPECT_EQ(Git::runSync({QStringLiteral("log"), QStringLiteral("--format=%s")}, folder).text,
              QStringLiteral("Initial commit\n"));
    EXPECT_EQ(Git::currentBranch(folder).result(), QStringLiteral("main"));
}

TEST(GitQueries, CloneChecksTheDestinationAndNeverTakesTheAddressAsAnOption)
{
    GitRepo origin;
    test::TempHome home;
    // The spaces and the closing slash must go before the folder name is taken from the address: "
    // /tmp/x/  " has to give x and not an empty name.
    const QString address = QStringLiteral("  ") + origin.path() + QStringLiteral("/  ");
    const QString name = QFileInfo(origin.path()).fileName();

    const Git::CloneResult cloned = Git::clone(address, home.root()).result();
    EXPECT_EQ(cloned, (Git::CloneResult{Git::CloneResult::Kind::cloned, QDir(home.root()).filePath(name)}));
    EXPECT_TRUE(QFileInfo::exists(QDir(cloned.value).filePath(QStringLiteral("README.md"))));

    // A file that is not in the origin shows whether the second clone touched the folder.
    test::writeFile(QDir(cloned.value).filePath(QStringLiteral("mine.txt")), "keep\n");
    // With exists the value is just the folder's name; with cloned it is the whole path.
    EXPECT_EQ(Git::clone(address, home.root()).result(), (Git::CloneResult{Git::CloneResult::Kind::exists, name}));
    EXPECT_TRUE(QFileInfo::exists(QDir(cloned.value).filePath(QStringLiteral("mine.txt"))));

    // A blank address fails with an empty value, so a caller must be ready for a failure that
    // brings no message.
    EXPECT_EQ(Git::clone(QStringLiteral("   "), home.root()).result(),
              (Git::CloneResult{Git::CloneResult::Kind::failed, QString()}));

    const QString marker = home.path(QStringLiteral("marker"));
    // --upload-pack names a command for git to run, so read as an option this text would create
    // the marker file. It has to fail as an address, and the message then quotes it.
    const Git::CloneResult option =
        Git::clone(QStringLiteral("--upload-pack=touch ") + marker + QStringLiteral(" x:y"), home.root()).result();
    EXPECT_EQ(option.kind, Git::CloneResult::Kind::failed);
    EXPECT_TRUE(option.value.contains(QStringLiteral("--upload-pack"))) << option.value.toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// A worktree on a new branch: made when all is well; when the folder cannot be made, the branch
// it made goes; a branch that was there before (another caller's) stays as it was, whatever
// then fails.
TEST(GitQueries, ANewBranchsWorktreeDeletesOnlyTheBranchItMade)
{
    GitRepo repo;
    const QString base = git(repo, {"rev-parse", "main"});
    const QString folder = QDir(repo.path()).filePath(QStringLiteral("wt"));
    const Git::Output made =
        Git::addWorktreeOnNewBranch(repo.path(), QStringLiteral("kavrit/new"), folder, QStringLiteral("main")).result();
    EXPECT_EQ(made.status, 0) << made.error.toStdString();
    EXPECT_EQ(Git::currentBranch(folder).result(), QStringLiteral("kavrit/new"));

    // In the way: a file where the folder should be.
    const QString blocked = QDir(repo.path()).filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(test::writeFile(blocked, "file\n"));
    const Git::Output refused =
        Git::addWorktreeOnNewBranch(repo.path(), QStringLiteral("kavrit/mine"), blocked, QStringLiteral("main")).result();
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("fatal:"))) << refused.error.toStdString();
    // When no branch matches, --list prints nothing and still exits with 0, so the helper does not
    // report a failure.
    EXPECT_EQ(git(repo, {"branch", "--list", "kavrit/mine"}), QString());

    // Another caller's branch of the same name, on a commit of its own.
    repo.commitFile(QStringLiteral("other.txt"), "other\n");
    git(repo, {"branch", "kavrit/taken"});
    const QString theirs = git(repo, {"rev-parse", "kavrit/taken"});
    // Puts main back, so kavrit/taken is on a commit that main lacks and a branch made again from
    // main would show another hash. The temporary from toUtf8() lives until the call ends, which
    // keeps the pointer valid.
    git(repo, {"reset", "-q", "--hard", base.toUtf8().constData()});
    // The first folder is free and the second is blocked by a file. In both rounds the taken name
    // is what gets reported, and the free folder must not be created.
    for (const QString &target : {QDir(repo.path()).filePath(QStringLiteral("wt2")), blocked}) {
        const Git::Output taken =
            Git::addWorktreeOnNewBranch(repo.path(), QStringLiteral("kavrit/taken"), target, QStringLiteral("main")).result();
        EXPECT_NE(taken.status, 0);
        EXPECT_TRUE(taken.error.contains(QStringLiteral("already exists"))) << taken.error.toStdString();
        EXPECT_EQ(git(repo, {"rev-parse", "kavrit/taken"}), theirs);
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(repo.path()).filePath(QStringLiteral("wt2"))));
}
