/*
 * Checks the path from git's status and numstat output to the grouped change tree: records are
 * parsed into changes, line counts are merged in by side and path, and the result is grouped into
 * staged and unstaged folders. A file changed on both sides appears as two entries, and every
 * later stage keeps them apart. Recorded fixtures cover realistic mixes, while short built records
 * cover single rules.
 */
#include "core/git/GitStatus.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace kavrit;
using Kind = GitChange::Kind;

namespace {

QString fixture(const char *name)
{
    return QString::fromUtf8(test::readFile(QStringLiteral(KAVRIT_FIXTURES_DIR "/git/") + QString::fromLatin1(name)));
}

QString z(std::initializer_list<const char *> records)
{
    QString text;
    // Every record, the last included, ends with NUL, as in git's -z output. The terminator is
    // added here because a C string cannot carry it.
    for (const char *r : records)
        text += QString::fromUtf8(r) + QChar(0);
    return text;
}

// The counts default to 0 because status records hold none; they are filled in later by merging.
GitChange change(const char *path, Kind kind, bool staged, qint64 add = 0, qint64 del = 0)
{
    return {QString::fromUtf8(path), kind, staged, add, del};
}

} // namespace

TEST(GitStatus, RecordedMixedStatusGivesBothSidesAndSkipsRenameSources)
{
    const QList<GitChange> changes = GitStatus::parsePorcelain(fixture("status-mixed.z"));
    // One record can give two changes, the staged one first: "a.txt" and "new.txt" are each listed
    // twice. The source path of a rename follows as a field of its own and must not become a
    // change.
    const QList<GitChange> expected{
        change("a.txt", Kind::modified, true),        change("a.txt", Kind::modified, false),
        change("gone.txt", Kind::deleted, true),      change("logo.png", Kind::modified, false),
        change("new.txt", Kind::renamed, true),       change("new.txt", Kind::modified, false),
        change("src/app/main.c", Kind::modified, true), change("wt-old.txt", Kind::deleted, true),
        change("wt-tmp.txt", Kind::added, false),     change("docs/my notes.md", Kind::untracked, false),
        change("untracked.txt", Kind::untracked, false),
    };
    EXPECT_EQ(changes, expected);
    // The side is part of the id, so the two entries for "a.txt" stay distinct.
    EXPECT_EQ(changes[0].id(), QStringLiteral("s:a.txt"));
    EXPECT_EQ(changes[1].id(), QStringLiteral("u:a.txt"));
}

TEST(GitStatus, WorkTreeRenameSourceIsNotReadAsARecord)
{
    // The source path "MM-notes.txt" would read as a modified file "notes.txt" on both sides.
    const QList<GitChange> changes = GitStatus::parsePorcelain(fixture("status-worktree-rename.z"));
    const QList<GitChange> expected{change("arrived.txt", Kind::renamed, false), change("zz.txt", Kind::modified, false)};
    EXPECT_EQ(changes, expected);
}

TEST(GitStatus, RecordedMergeConflictsAreUnstagedConflicts)
{
    // A conflict gives one unstaged entry per file, even though both status letters are set.
    EXPECT_EQ(GitStatus::parsePorcelain(fixture("status-conflicts.z")),
              (QList<GitChange>{change("added.txt", Kind::conflict, false), change("both.txt", Kind::conflict, false),
                                change("del.txt", Kind::conflict, false)}));
}

TEST(GitStatus, LetterPairsMapToKinds)
{
    struct Case {
        const char *record;
        QList<GitChange> expected;
    };
    // The first letter describes the staged side, the second the work tree, and a space means no
    // change there. "T" yields nothing, so "TM" leaves just the unstaged modification, and ignored
    // files ("!!") are dropped. The unmerged pairs must be recognised as pairs: "AA" read letter
    // by letter would give two additions.
    const Case cases[] = {
        {"UU f", {change("f", Kind::conflict, false)}},  {"AU f", {change("f", Kind::conflict, false)}},
        {"UD f", {change("f", Kind::conflict, false)}},  {"DU f", {change("f", Kind::conflict, false)}},
        {"AA f", {change("f", Kind::conflict, false)}},  {"DD f", {change("f", Kind::conflict, false)}},
        {"T  f", {}},                                     {"TM f", {change("f", Kind::modified, false)}},
        {" D f", {change("f", Kind::deleted, false)}},    {"!! f", {}},
        {"A  f", {change("f", Kind::added, true)}},       {"?? f", {change("f", Kind::untracked, false)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GitStatus::parsePorcelain(z({c.record})), c.expected) << c.record;

    // A copy carries its source in the next field, as a rename does. That field has to be
    // consumed, or "orig.txt" would be taken for a record; the copy itself counts as added.
    EXPECT_EQ(GitStatus::parsePorcelain(z({"C  copy.txt", "orig.txt", "M  b"})),
              (QList<GitChange>{change("copy.txt", Kind::added, true), change("b", Kind::modified, true)}));
    // A record too short to hold a path is skipped without disturbing the next one.
    EXPECT_EQ(GitStatus::parsePorcelain(z({"M ", "M  b"})), (QList<GitChange>{change("b", Kind::modified, true)}));
    EXPECT_TRUE(GitStatus::parsePorcelain(QString()).isEmpty());
}

TEST(GitStatus, NumstatReadsRecordedRenamesAndBinaries)
{
    const auto staged = GitStatus::parseNumstat(fixture("numstat-staged.z"));
    // A renamed file is filed under its new path only, so the lookup by the path in the status
    // entry finds it. The rename here changed no lines, hence 0 and 0.
    EXPECT_EQ(staged.value(QStringLiteral("a.txt")), (LineDelta{1, 1}));
    EXPECT_EQ(staged.value(QStringLiteral("new.txt")), (LineDelta{0, 0}));
    EXPECT_FALSE(staged.contains(QStringLiteral("old.txt")));
    EXPECT_EQ(staged.value(QStringLiteral("src/app/main.c")), (LineDelta{1, 1}));
    EXPECT_EQ(staged.size(), 5);

    const auto unstaged = GitStatus::parseNumstat(fixture("numstat-unstaged.z"));
    // A binary file has no line counts, but it still gets an entry, with zeros.
    EXPECT_EQ(unstaged.value(QStringLiteral("logo.png")), (LineDelta{0, 0}));
    EXPECT_EQ(unstaged.value(QStringLiteral("a.txt")), (LineDelta{1, 0}));

    // Unreadable counts are skipped; the later entry for a path wins; the line form reads too.
    const auto table = GitStatus::parseNumstat(QStringLiteral("x\t1\ta.txt\n-\t4\tb.txt\n2\t\tc.txt\n"
                                                              "3\t1\td.txt\n7\t0\td.txt\n5\t2\t"));
    // Only "d.txt" survives, with 7 and 0 replacing the earlier 3 and 1. The others fail on a
    // letter, a dash on one side only, an empty count, and a missing path at the end of the text.
    EXPECT_EQ(table.size(), 1);
    EXPECT_EQ(table.value(QStringLiteral("d.txt")), (LineDelta{7, 0}));
    // An empty path after the counts announces a rename: the next two fields are the old and the
    // new name. Both must be consumed for "1 1 next.txt" to be read as an entry of its own.
    EXPECT_EQ(GitStatus::parseNumstat(z({"5\t2\t", "old.txt", "new.txt", "1\t1\tnext.txt"})),
              (QHash<QString, LineDelta>{{QStringLiteral("new.txt"), {5, 2}}, {QStringLiteral("next.txt"), {1, 1}}}));
}

TEST(GitStatus, MergingTakesCountsFromTheChangesOwnSide)
{
    const QList<GitChange> changes{change("a.txt", Kind::modified, true), change("a.txt", Kind::modified, false),
                                   change("new.txt", Kind::untracked, false)};
    // The same path has different counts in each table, so a lookup on the wrong side would show
    // up as 7 and 0 where 3 and 1 belong. The untracked file is in neither table and keeps its
    // zeros.
    const QHash<QString, LineDelta> staged{{QStringLiteral("a.txt"), {3, 1}}};
    const QHash<QString, LineDelta> unstaged{{QStringLiteral("a.txt"), {7, 0}}};
    EXPECT_EQ(GitStatus::merging(changes, staged, unstaged),
              (QList<GitChange>{change("a.txt", Kind::modified, true, 3, 1),
                                change("a.txt", Kind::modified, false, 7, 0),
                                change("new.txt", Kind::untracked, false)}));
}

TEST(GitStatus, RecordedStatusGroupsIntoSortedTrees)
{
    const QList<GitChange> changes = GitStatus::merging(
        GitStatus::parsePorcelain(fixture("status-mixed.z")), GitStatus::parseNumstat(fixture("numstat-staged.z")),
        GitStatus::parseNumstat(fixture("numstat-unstaged.z")));
    const ChangeTree tree = GitStatus::group(changes);
    // Entries are counted, not distinct paths: "a.txt" and "new.txt" count once per side, so nine
    // paths make 11.
    EXPECT_EQ(tree.fileCount, 11);
    EXPECT_EQ(tree.additions, 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(tree.deletions, 1 + 1 + 1 + 1);

    // Staged: root files beside the folder src, which holds src/app.
    ASSERT_EQ(tree.staged.size(), 1);
    // Files without a folder are held by one root folder with an empty path, and the top-level
    // folders hang below it.
    const ChangeFolder &root = tree.staged.first();
    EXPECT_EQ(root.path, QString());
    ASSERT_EQ(root.folders.size(), 1);
    EXPECT_EQ(root.folders[0].path, QStringLiteral("src"));
    EXPECT_EQ(root.folders[0].folders[0].path, QStringLiteral("src/app"));
    QStringList rootNames;
    for (const GitChange &c : root.files)
        rootNames << c.path;
    EXPECT_EQ(rootNames, (QStringList{QStringLiteral("a.txt"), QStringLiteral("gone.txt"), QStringLiteral("new.txt"),
                                      QStringLiteral("wt-old.txt")}));
    // Files inside folders come before the folder's own files, so the deepest one leads although
    // "a.txt" sits at the root.
    EXPECT_EQ(root.allFiles().first().path, QStringLiteral("src/app/main.c"));
    EXPECT_EQ(root.fileCount(), 5);
    // Parents are listed before their children, and the root itself is left out.
    EXPECT_EQ(root.folderPaths(), (QStringList{QStringLiteral("src"), QStringLiteral("src/app")}));

    // A folder that holds nothing but one subfolder is folded into it: the names are joined for
    // display, while the returned folder is the inner one, whose path stays usable.
    const auto [name, folder] = root.folders[0].compacted();
    EXPECT_EQ(name, QStringLiteral("src / app"));
    EXPECT_EQ(folder.path, QStringLiteral("src/app"));
    EXPECT_EQ(GitStatus::group({}), ChangeTree::empty());
}

TEST(GitStatus, GroupingWithoutRootFilesListsTopFoldersAndSortsCaseInsensitively)
{
    const ChangeTree tree = GitStatus::group({change("src/app/main.c", Kind::modified, false),
                                              change("lib/b.txt", Kind::modified, false),
                                              change("lib/A.txt", Kind::modified, false),
                                              change("lib/file10.txt", Kind::modified, false),
                                              change("lib/file2.txt", Kind::modified, false)});
    // With no file at the top level there is no root entry, and the top folders themselves form
    // the list, sorted by name.
    ASSERT_EQ(tree.unstaged.size(), 2);
    EXPECT_EQ(tree.unstaged[0].path, QStringLiteral("lib"));
    EXPECT_EQ(tree.unstaged[1].path, QStringLiteral("src"));
    QStringList names;
    for (const GitChange &c : tree.unstaged[0].files)
        names << c.path;
    // Digits are compared one character at a time, so "file10" precedes "file2"; this is not a
    // numeric order.
    EXPECT_EQ(names, (QStringList{QStringLiteral("lib/A.txt"), QStringLiteral("lib/b.txt"),
                                  QStringLiteral("lib/file10.txt"), QStringLiteral("lib/file2.txt")}));
    EXPECT_TRUE(tree.staged.isEmpty());
}
