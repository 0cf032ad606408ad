#include "app/services/chrome/ProjectChanges.h"
#include "app/base/FirstFrame.h"
#include "app/services/chrome/UntrackedFiles.h"

#include "tests/support/GitRepo.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::GitRepo;

namespace {

Project projectAt(const QString &path)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("demo");
    p.path = path;
    return p;
}

// Counts once and waits for the result.
std::optional<DiffStat> countOnce(ProjectChanges &changes, const Project &project, const QString &path)
{
    QSignalSpy done(&changes, &ProjectChanges::statsChanged);
    changes.refresh(project, path);
    if (!done.wait(30000))
        ADD_FAILURE() << "no count";
    return changes.stat(project.id);
}

} // namespace

TEST(ProjectChanges, CountsTrackedAndUntrackedWork)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    ProjectChanges changes;
    const Project project = projectAt(repo.path());

    EXPECT_FALSE(countOnce(changes, project, repo.path())) << "a clean checkout has no entry";

    repo.write(QStringLiteral("a.txt"), "one\nTWO\nthree\nfour\nfive\n");  // +3 -1
    repo.write(QStringLiteral("new.txt"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");  // 10 lines, no final newline
    EXPECT_EQ(countOnce(changes, project, repo.path()), (DiffStat{2, 13, 1}));

    // An untracked file above the size cap counts as a file with no lines and is never
    // read: made of line feeds, reading it would add five million lines.
    repo.write(QStringLiteral("huge.log"), QByteArray(5'000'001, '\n'));
    // A binary file and a link count no lines; the link is not a regular file at all.
    repo.write(QStringLiteral("blob.bin"), QByteArray("ab\0cd\n", 6));
    ASSERT_TRUE(QFile::link(repo.filePath(QStringLiteral("new.txt")), repo.filePath(QStringLiteral("link.txt"))));
    EXPECT_EQ(countOnce(changes, project, repo.path()), (DiffStat{4, 13, 1}));
    EXPECT_EQ(UntrackedFiles::statBlocking(repo.path()), (DiffStat{3, 10, 0}));
}

TEST(ProjectChanges, FoldersGitCannotCountLeaveNoEntry)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("bin.dat"), QByteArray("\0\1\2", 3));
    ProjectChanges changes;
    const Project project = projectAt(repo.path());
    repo.write(QStringLiteral("bin.dat"), QByteArray("\0\1\2\3", 4));
    EXPECT_EQ(countOnce(changes, project, repo.path()), (DiffStat{1, 0, 0})) << "a changed binary keeps an entry";

    // No commit yet: only the untracked files count, staged ones not at all.
    GitRepo empty(true);
    empty.write(QStringLiteral("staged.txt"), "x\n");
    empty.git({QStringLiteral("add"), QStringLiteral("staged.txt")});
    empty.write(QStringLiteral("loose.txt"), "a\nb\n");
    const Project fresh = projectAt(empty.path());
    EXPECT_EQ(countOnce(changes, fresh, empty.path()), (DiffStat{1, 2, 0}));

    // A folder that is no repository, after a count that found work, drops the entry.
    QTemporaryDir plain;
    EXPECT_FALSE(countOnce(changes, project, plain.path()));
    EXPECT_FALSE(countOnce(changes, project, plain.path() + QStringLiteral("/missing")));
}

TEST(ProjectChanges, RequestsDuringACountFoldIntoOneFollowUpWithTheLatestFolder)
{
    GitRepo first;
    GitRepo last;
    last.write(QStringLiteral("n.txt"), "1\n");
    ProjectChanges changes;
    const Project project = projectAt(first.path());
    QSignalSpy started(&changes, &ProjectChanges::countStarted);
    QSignalSpy finished(&changes, &ProjectChanges::statsChanged);

    changes.refresh(project, first.path());
    for (int i = 0; i < 4; ++i)
        changes.refresh(project, first.path());
    changes.refresh(project, last.path());
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 30000));
    ASSERT_EQ(started.count(), 2);
    EXPECT_EQ(started.at(1).at(1).toString(), last.path());
    EXPECT_EQ(changes.stat(project.id), (DiffStat{1, 1, 0}));
    EXPECT_FALSE(changes.isCounting(project.id));
}

// Counts asked for while the window's first frame is still to come start once it is
// painted: one per project, in the folder asked for last.
TEST(ProjectChanges, CountsAskedBeforeTheFirstFrameStartAfterIt)
{
    GitRepo first;
    GitRepo last;
    last.write(QStringLiteral("n.txt"), "1\n");
    GitRepo other;
    ProjectChanges changes;
    const Project project = projectAt(first.path());
    const Project second = projectAt(other.path());
    QSignalSpy started(&changes, &ProjectChanges::countStarted);
    QSignalSpy finished(&changes, &ProjectChanges::statsChanged);

    FirstFrame::arm(600000);
    changes.refresh(project, first.path());
    changes.refresh(second, other.path());
    changes.refresh(project, last.path());
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(changes.isCounting(project.id));

    FirstFrame::markPainted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 30000));
    ASSERT_EQ(started.count(), 2);
    EXPECT_EQ(started.at(0).at(1).toString(), last.path());
    EXPECT_EQ(started.at(1).at(1).toString(), other.path());
    EXPECT_EQ(changes.stat(project.id), (DiffStat{1, 1, 0}));
}

TEST(ProjectChanges, TranscriptRequestsWaitThreeSecondsAfterTheLastStart)
{
    GitRepo repo;
    ProjectChanges changes;
    QDateTime clock = QDateTime::currentDateTimeUtc();
    changes.setClockForTesting([&clock] { return clock; });
    const Project project = projectAt(repo.path());
    QSignalSpy started(&changes, &ProjectChanges::countStarted);
    QSignalSpy finished(&changes, &ProjectChanges::statsChanged);

    changes.scheduleRefresh(project, repo.path());  // never counted: at once
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(finished.wait(30000));

    clock = clock.addMSecs(2900);  // 0.1 s left of the window
    changes.scheduleRefresh(project, repo.path());
    EXPECT_TRUE(changes.hasScheduled(project.id));
    changes.scheduleRefresh(project, QStringLiteral("/elsewhere"));  // already waiting: dropped
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(started.wait(5000));
    EXPECT_EQ(started.at(1).at(1).toString(), repo.path());
    EXPECT_FALSE(changes.hasScheduled(project.id));
    ASSERT_TRUE(finished.wait(30000));

    clock = clock.addSecs(4);
    changes.scheduleRefresh(project, repo.path());
    EXPECT_EQ(started.count(), 3) << "past the window it starts at once";
}

TEST(ProjectChanges, CountsInTheActiveWorktree)
{
    Project project = projectAt(QStringLiteral("/repo"));
    EXPECT_EQ(ProjectChanges::countingPath(project, QStringLiteral("/repo/.worktrees/a")), QStringLiteral("/repo/.worktrees/a"));
    EXPECT_EQ(ProjectChanges::countingPath(project, std::nullopt), QStringLiteral("/repo"));
    EXPECT_EQ(ProjectChanges::countingPath(project, QString()), QStringLiteral("/repo"));
}
