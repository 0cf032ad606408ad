/*
 * Runs the diff service on real git repositories in temporary folders and compares what it
 * publishes with the expected files, changes and line counts. The service works asynchronously:
 * load() fills the file diffs and clears loading() when done, while reload() publishes the change
 * tree through treeChanged. Staging, unstaging and discarding publish a new tree as well, so the
 * tests wait on a spy before they look again. The chosen scope lives in the application settings,
 * which are emptied before each test.
 */
#include "app/base/FeatureUsage.h"
#include "app/services/changes/DiffService.h"
#include "app/services/chrome/ProjectChanges.h"

#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kavrit;
using kavrit::test::GitRepo;
using kavrit::test::waitUntil;

namespace {

// Clears the settings so that a scope stored by one test does not decide what the next one sees.
// The helpers wait for a result or flatten it into plain lists that compare easily.
class DiffServiceTest : public kavrit::test::TempHomeTest {
protected:
    void SetUp() override { QSettings().clear(); }

    // Waits for the next publication of the tree, the files, or both.
    static bool reloaded(DiffService &service, const QString &path)
    {
        // The spy has to exist before the reload starts, or a quick publication could be missed
        // and the wait would run out.
        QSignalSpy spy(&service, &DiffService::treeChanged);
        service.reload(path);
        return waitUntil([&] { return spy.count() > 0; });
    }
    static bool loaded(DiffService &service, const QString &path)
    {
        service.load(path);
        // Works because load() sets loading() before it returns; otherwise this wait would end at
        // once, on the old files.
        return waitUntil([&] { return !service.loading(); });
    }
    static QStringList paths(const QList<GitChange> &changes)
    {
        QStringList out;
        for (const GitChange &c : changes)
            out << c.path;
        return out;
    }
    static QStringList keys(const QList<DiffFile> &files)
    {
        QStringList out;
        for (const DiffFile &f : files)
            out << f.displayPath();
        return out;
    }
    // Joins the sides in the order staged, unstaged, committed and removes no duplicates: a file
    // present on two sides comes out twice.
    static QList<GitChange> all(const ChangeTree &tree)
    {
        QList<GitChange> out;
        for (const auto *side : {&tree.staged, &tree.unstaged, &tree.committed})
            for (const ChangeFolder &f : *side)
                out += f.allFiles();
        return out;
    }
};

} // namespace

TEST_F(DiffServiceTest, UntrackedFileEdges)
{
    QTemporaryDir dir;
    const auto write = [&](const char *name, const QByteArray &bytes) {
        ASSERT_TRUE(kavrit::test::writeFile(dir.filePath(QString::fromLatin1(name)), bytes));
    };
    QByteArray cap(DiffService::untrackedSizeCap, 'a');
    // Puts a line feed at offsets 99, 199 and so on, which makes lines of 100 bytes and keeps the
    // file exactly at the size cap.
    for (qsizetype i = 99; i < cap.size(); i += 100)
        cap[i] = '\n';
    write("cap.txt", cap);
    // One byte past the cap is enough: the cap itself still counts as text, anything larger is
    // marked binary.
    write("over.txt", cap + 'a');
    QByteArray lateZero(9000, 'x');
    // Together with the next file this pins the zero byte check to the first 8000 bytes: offset
    // 8000 lies just outside and the file stays text, offset 7999 is the last one inside and makes
    // it binary.
    lateZero[8000] = '\0';
    write("late-zero.txt", lateZero);
    QByteArray earlyZero(9000, 'x');
    earlyZero[7999] = '\0';
    write("early-zero.txt", earlyZero);
    // The byte e9 followed by a line feed is not valid UTF-8, so the file is marked binary
    // although it holds no zero byte.
    write("latin1.txt", QByteArray("caf\xe9\n"));
    write("small.txt", "one\ntwo\n");

    struct Case {
        const char *name;
        bool binary;
    };
    // The order counts: results are compared by index with this list, and the line counts below
    // use positions 0 and 5.
    const QList<Case> cases = {{"cap.txt", false},       {"over.txt", true},   {"late-zero.txt", false},
                               {"early-zero.txt", true}, {"latin1.txt", true}, {"small.txt", false}};
    QStringList names;
    for (const Case &c : cases)
        names << QString::fromLatin1(c.name);
    names << QStringLiteral("vanished.txt"); // listed, then gone before the read
    const QList<DiffFile> files = DiffService::untrackedFiles(dir.path(), names);
    // The vanished file is left out of the result instead of becoming an empty entry. It is the
    // last name, so the indexes of the others still line up.
    ASSERT_EQ(files.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(files[i].displayPath(), names[i]);
        EXPECT_EQ(files[i].isBinary, cases[i].binary) << cases[i].name;
        EXPECT_EQ(files[i].status, DiffFileStatus::added);
    }
    // Rounds up for the unfinished last line: 250 bytes would hold 2 line feeds and 50 more bytes,
    // and (250 + 99) / 100 gives 3.
    EXPECT_EQ(files[0].additions, (DiffService::untrackedSizeCap + 99) / 100); // the last line has no line feed
    EXPECT_EQ(files[5].additions, 2);

    // Past the total bound of one load, files become placeholders instead of being decoded.
    const QList<DiffFile> bounded = DiffService::untrackedFiles(dir.path(), {QStringLiteral("small.txt"), QStringLiteral("cap.txt")}, 100);
    // small.txt uses 8 of the 100 bytes allowed here. cap.txt does not fit in the rest and comes
    // back marked binary, although the same file was read as text above.
    EXPECT_FALSE(bounded[0].isBinary);
    EXPECT_TRUE(bounded[1].isBinary);
}

// The panel's totals and the rail's count of the project are one count of the same tree.
TEST_F(DiffServiceTest, TheTreeCountsWhatTheRailCounts)
{
    // A change applied to a repository whose only commit holds a.txt with three lines, and the
    // added and deleted lines it must give.
    struct Case {
        const char *name;
        std::function<void(GitRepo &)> change;
        qint64 additions, deletions;
    };
    const Case cases[] = {
        {"an edit and a new file", [](GitRepo &r) {
             // Replacing "two" counts as one line added and one deleted, "four" adds a second and
             // new.txt a third: 3 and 1.
             r.write(QStringLiteral("a.txt"), "one\nTWO\nthree\nfour\n");
             r.write(QStringLiteral("new.txt"), "fresh\n");
         }, 3, 1},
        {"a new file without a final line feed, in a folder", [](GitRepo &r) {
             // The last line has no line feed and still counts, so the result is 3; counting line
             // feeds would give 2.
             r.write(QStringLiteral("docs/notes.md"), "1\n2\n3");
         }, 3, 0},
        {"a staged rename with an edit", [](GitRepo &r) {
             // Recognised as a rename, only "four" is new: 1 and 0. Counted as a deleted and an
             // added file it would be 4 and 3.
             r.git({QStringLiteral("mv"), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
             r.write(QStringLiteral("b.txt"), "one\ntwo\nthree\nfour\n");
             r.git({QStringLiteral("add"), QStringLiteral("b.txt")});
         }, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new repository for each case keeps the changes of one out of the counts of the next.
        GitRepo repo;
        repo.commitFile(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
        c.change(repo);
        DiffService service;
        ASSERT_TRUE(reloaded(service, repo.path()));
        EXPECT_EQ(std::pair(service.tree().additions, service.tree().deletions), std::pair(c.additions, c.deletions));

        ProjectChanges rail;
        Project project;
        project.id = QUuid::createUuid();
        project.path = repo.path();
        QSignalSpy counted(&rail, &ProjectChanges::statsChanged);
        rail.refresh(project, repo.path());
        ASSERT_TRUE(waitUntil([&] { return counted.count() > 0; }));
        // Stops here when the project has no count, because the next check dereferences it.
        ASSERT_TRUE(rail.stat(project.id));
        EXPECT_EQ(std::pair(rail.stat(project.id)->additions, rail.stat(project.id)->deletions),
                  std::pair(c.additions, c.deletions));
    }
}

TEST_F(DiffServiceTest, FolderThatIsNoRepositoryGivesEmptyResults)
{
    QTemporaryDir plain;
    kavrit::test::writeFile(plain.filePath(QStringLiteral("a.txt")), "a\n");
    DiffService service;
    // No repository is a finished, empty result and not an error that keeps loading() set; the
    // reload below likewise still publishes a tree.
    ASSERT_TRUE(loaded(service, plain.path()));
    EXPECT_TRUE(service.files().isEmpty());
    ASSERT_TRUE(reloaded(service, plain.path()));
    EXPECT_EQ(service.tree(), ChangeTree::empty());
}

TEST_F(DiffServiceTest, ScopeAllComparesWithTheForkPointAndKeepsCommitsOutOfDiscard)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("shared.txt"), "base\n");
    // The fork point is the commit with shared.txt; what either branch commits from here on is not
    // part of it.
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    repo.commitFile(QStringLiteral("feature.txt"), "mine\n");
    // The base gains a commit after the fork: it must not read as a reverted line here.
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    repo.commitFile(QStringLiteral("later.txt"), "theirs\n");
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature")});
    repo.write(QStringLiteral("shared.txt"), "base\nedited\n");

    DiffService service;
    service.setBaseBranch(QStringLiteral("main"));
    ASSERT_TRUE(loaded(service, repo.path()));
    // later.txt must not appear. Compared with the tip of main it would show as deleted, because
    // the feature branch never had it; compared with the fork point it does not exist on either
    // side.
    EXPECT_EQ(keys(service.files()), (QStringList{QStringLiteral("feature.txt"), QStringLiteral("shared.txt")}));

    ASSERT_TRUE(reloaded(service, repo.path()));
    const QList<GitChange> changes = all(service.tree());
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(service.treePath(), repo.path());
    // The committed file is listed once, on a side of its own (git status is clean for it, so
    // it is not "unstaged"), and discard leaves it alone.
    QList<GitChange> committedSide;
    for (const ChangeFolder &f : service.tree().committed)
        committedSide += f.allFiles();
    ASSERT_EQ(committedSide.size(), 1);
    EXPECT_EQ(committedSide.front().path, QStringLiteral("feature.txt"));
    EXPECT_EQ(service.tree().fileCount, 2);
    for (const ChangeFolder &f : service.tree().unstaged)
        for (const GitChange &change : f.allFiles())
            EXPECT_NE(change.path, QStringLiteral("feature.txt"));
    for (const GitChange &change : changes) {
        // A committed change is not marked staged either; its place in the tree and
        // isDiscardable() set it apart.
        EXPECT_FALSE(change.staged);
        const bool committed = change.path == QStringLiteral("feature.txt");
        // feature.txt does not exist at the fork point and is therefore added, while shared.txt
        // does and is modified.
        EXPECT_EQ(change.kind, committed ? GitChange::Kind::added : GitChange::Kind::modified) << change.path.toStdString();
        EXPECT_EQ(service.isDiscardable(change), !committed) << change.path.toStdString();
    }

    QSignalSpy spy(&service, &DiffService::treeChanged);
    // The list deliberately contains the committed change as well: discard() has to pass over it
    // by itself, not rely on the caller to filter.
    service.discard(changes, repo.path());
    ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
    EXPECT_TRUE(QFile::exists(repo.filePath(QStringLiteral("feature.txt"))));
    // An empty status shows that shared.txt is back to its committed content, and that feature.txt
    // was neither deleted nor changed.
    EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());

    // Uncommitted scope: only the working copy against HEAD, nothing appended.
    service.setFilter(DiffService::Scope::uncommitted);
    repo.write(QStringLiteral("shared.txt"), "changed\n");
    // A new filter shows in the tree only after a reload. feature.txt then disappears because it
    // does not differ from HEAD.
    ASSERT_TRUE(reloaded(service, repo.path()));
    EXPECT_EQ(paths(all(service.tree())), QStringList{QStringLiteral("shared.txt")});
}

TEST_F(DiffServiceTest, DiscardCleansUntrackedBeforeRestoringAndCounts)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("kept.txt"), "one\n");
    repo.write(QStringLiteral("kept.txt"), "two\n");
    // Restoring reaches tracked files only, so this file needs the separate cleaning; its folder
    // does not exist in the commit either.
    repo.write(QStringLiteral("new/untracked.txt"), "new\n");
    DiffService service;
    service.setFilter(DiffService::Scope::uncommitted);
    ASSERT_TRUE(reloaded(service, repo.path()));
    const QList<GitChange> changes = all(service.tree());
    ASSERT_EQ(changes.size(), 2);

    // Read beforehand so that the checks are relative. A discard counts once however many files it
    // covers: two changes below raise it by 1, not by 2.
    const qint64 before = featureUseCount(QStringLiteral("diff_discard"));
    QSignalSpy spy(&service, &DiffService::treeChanged);
    service.discard(changes, repo.path());
    ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
    EXPECT_EQ(service.tree(), ChangeTree::empty());
    EXPECT_FALSE(QFile::exists(repo.filePath(QStringLiteral("new/untracked.txt"))));
    EXPECT_EQ(featureUseCount(QStringLiteral("diff_discard")), before + 1);

    // An empty list runs nothing but still reloads and counts.
    service.discard({}, repo.path());
    // The spy still holds the publication of the first discard, so the second one shows as a count
    // above 1.
    ASSERT_TRUE(waitUntil([&] { return spy.count() > 1; }));
    EXPECT_EQ(featureUseCount(QStringLiteral("diff_discard")), before + 2);
}

TEST_F(DiffServiceTest, StageAndUnstageMoveAChangeBetweenTheTrees)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("a.txt"), "one\n");
    repo.write(QStringLiteral("a.txt"), "one\ntwo\n");
    DiffService service;
    ASSERT_TRUE(reloaded(service, repo.path()));
    GitChange change = all(service.tree()).first();
    EXPECT_FALSE(change.staged);
    EXPECT_EQ(change.additions, 1);

    QSignalSpy spy(&service, &DiffService::treeChanged);
    service.stage(change, repo.path());
    ASSERT_TRUE(waitUntil([&] { return spy.count() > 0; }));
    // Taken again from the new tree, because the older copy still says it is not staged and
    // unstage() is to get the change as it is now.
    change = all(service.tree()).first();
    EXPECT_TRUE(change.staged);
    service.unstage(change, repo.path());
    ASSERT_TRUE(waitUntil([&] { return spy.count() > 1; }));
    EXPECT_FALSE(all(service.tree()).first().staged);
}

TEST_F(DiffServiceTest, TwoCheckoutsInTurnPublishOnlyTheLatest)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("a.txt"), "one\n");
    QTemporaryDir linkedParent;
    // The folder must not exist yet, since git creates it for the worktree; hence a child of the
    // temporary folder and not the folder itself.
    const QString linked = QDir(linkedParent.path()).filePath(QStringLiteral("side"));
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side"), linked});
    // Each checkout gets an untracked file of its own, so a file name in a result tells which
    // checkout it came from.
    repo.write(QStringLiteral("main-only.txt"), "m\n");
    kavrit::test::writeFile(QDir(linked).filePath(QStringLiteral("side-only.txt")), "s\n");

    DiffService service;
    QSignalSpy files(&service, &DiffService::filesChanged);
    service.load(repo.path());
    // Starts before the first load has finished. loading() has to stay true until the result of
    // this later request is in.
    service.load(linked);
    EXPECT_TRUE(service.loading());
    ASSERT_TRUE(waitUntil([&] { return !service.loading(); }));
    EXPECT_EQ(keys(service.files()), QStringList{QStringLiteral("side-only.txt")});
    // Let the first checkout's result come in too: it is dropped.
    QSignalSpy tree(&service, &DiffService::treeChanged);
    service.reload(linked);
    ASSERT_TRUE(waitUntil([&] { return tree.count() > 0; }));
    EXPECT_EQ(keys(service.files()), QStringList{QStringLiteral("side-only.txt")});
    EXPECT_EQ(service.treePath(), linked);

    // A failed status read of a folder no longer shown is stale: the tree stays the checkout's.
    QTemporaryDir plain;
    service.reload(plain.path());
    // Follows without a wait, so the failed read of the plain folder and this read are under way
    // together; only this one may decide the tree.
    service.reload(repo.path());
    ASSERT_TRUE(waitUntil([&] { return tree.count() > 1 && service.treePath() == repo.path(); }));
    // One more round gives a late failure the time to arrive; if it replaced the tree, the two
    // checks below would see it.
    service.reload(repo.path());
    ASSERT_TRUE(waitUntil([&] { return tree.count() > 2; }));
    EXPECT_EQ(service.treePath(), repo.path());
    EXPECT_EQ(paths(all(service.tree())), QStringList{QStringLiteral("main-only.txt")});
}

TEST_F(DiffServiceTest, FilterIsStoredAndReadBack)
{
    {
        // The block ends this service before the next one is made, so the second can know the
        // choice only from the settings.
        DiffService service;
        EXPECT_EQ(service.filter(), DiffService::Scope::all);
        service.setFilter(DiffService::Scope::uncommitted);
        EXPECT_EQ(QSettings().value(QStringLiteral("shell.changes.filter")).toString(), QStringLiteral("uncommitted"));
        EXPECT_TRUE(service.files().isEmpty()); // nothing reloads on its own
    }
    EXPECT_EQ(DiffService().filter(), DiffService::Scope::uncommitted);
    // A stored word that is no known scope falls back to showing everything.
    QSettings().setValue(QStringLiteral("shell.changes.filter"), QStringLiteral("staged"));
    EXPECT_EQ(DiffService().filter(), DiffService::Scope::all);
}
