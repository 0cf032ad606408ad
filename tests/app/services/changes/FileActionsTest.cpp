/*
 * Checks creating and renaming files below a project root, and the background listing of such a
 * root as a tree. The file actions answer at once with true or false, and the tests also look at
 * the disk, since a refusal must leave everything as it was. The tree service answers later
 * through rootsChanged, after which nodes() gives the listing for the path that was loaded.
 */
#include "app/services/changes/FileActions.h"
#include "app/services/changes/FileTreeService.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// An unreadable file gives a marker text, so a missing file cannot pass for an empty one in a
// comparison.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(FileActionsTest, CreateNeverReplacesAndRefusesEscapingNames)
{
    QTemporaryDir root;
    kavrit::test::writeFile(root.filePath(QStringLiteral("kept.txt")), "content");
    QDir().mkpath(root.filePath(QStringLiteral("folder")));
    struct Case {
        const char *name;
        bool folder;
        bool ok;
    };
    // Missing parent folders are created on the way. "a/../../outside" begins inside the root but
    // ends above it, so looking only at the start of a name is not enough.
    const QList<Case> cases = {
        {"new.txt", false, true},       {"a/b/deep.txt", false, true}, {"x/y", true, true},
        {"kept.txt", false, false},     // an existing file is not truncated
        {"../outside.txt", false, false}, {"a/../../outside", true, false},
        {"/tmp/absolute.txt", false, false}, {"", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileActions::create(root.path(), QString::fromUtf8(c.name), c.folder), c.ok) << c.name;
    EXPECT_EQ(read(root.filePath(QStringLiteral("kept.txt"))), "content");
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("x/y"))).isDir());
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("a/b/deep.txt"))));
    // Checks the disk too, because a call could return false and still have written the file.
    EXPECT_FALSE(QFile::exists(QDir(root.path()).absoluteFilePath(QStringLiteral("../outside.txt"))));
}

TEST(FileActionsTest, RenameRefusesAnExistingTarget)
{
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("a.txt"));
    kavrit::test::writeFile(a, "A");
    kavrit::test::writeFile(root.filePath(QStringLiteral("b.txt")), "B");
    EXPECT_FALSE(FileActions::rename(a, QStringLiteral("b.txt")));
    // A file's own name counts as an existing target as well, so renaming to the same name is
    // refused.
    EXPECT_FALSE(FileActions::rename(a, QStringLiteral("a.txt")));
    EXPECT_FALSE(FileActions::rename(a, QStringLiteral("../c.txt")));
    EXPECT_EQ(read(root.filePath(QStringLiteral("b.txt"))), "B");
    // Comes last because it moves a.txt away, which the refusals above need in place.
    EXPECT_TRUE(FileActions::rename(a, QStringLiteral("c.txt")));
    EXPECT_EQ(read(root.filePath(QStringLiteral("c.txt"))), "A");
}

TEST(FileTreeServiceTest, ListsSortedSkipsIgnoredNamesAndStopsAtTheDepthLimit)
{
    QTemporaryDir root;
    // .git, node_modules and .DS_Store2 are to be left out; the long chain of folders is one level
    // deeper than the tree goes plus a file.
    for (const char *file : {"b.txt", "A.md", "src/main.c", ".git/HEAD", "node_modules/x.js", ".DS_Store2", "1/2/3/4/5/6/7/deep.txt"})
        kavrit::test::writeFile(root.filePath(QString::fromLatin1(file)), "x");
    FileTreeService service;
    QSignalSpy spy(&service, &FileTreeService::rootsChanged);
    service.load(root.path());
    ASSERT_TRUE(kavrit::test::waitUntil([&] { return spy.count() > 0; }));
    const QList<FileNode> nodes = service.nodes(root.path());
    QStringList names;
    for (const FileNode &n : nodes)
        names << n.name;
    // Folders come before files, each group sorted by name; one plain sort would put "A.md" ahead
    // of "src".
    EXPECT_EQ(names, (QStringList{QStringLiteral("1"), QStringLiteral("src"), QStringLiteral("A.md"), QStringLiteral("b.txt")}));
    EXPECT_EQ(nodes[1].children.first().path, QStringLiteral("src/main.c"));
    // Folders on the sixth level are listed without children.
    const FileNode *node = &nodes[0];
    // nodes[0] is level 1, so five steps down lead to level 6, the folder "1/2/3/4/5/6". Its child
    // "7" exists on disk but is not listed.
    for (int level = 1; level < 6; ++level)
        node = &node->children.first();
    EXPECT_EQ(node->path, QStringLiteral("1/2/3/4/5/6"));
    EXPECT_TRUE(node->isDirectory);
    EXPECT_TRUE(node->children.isEmpty());

    service.load(root.filePath(QStringLiteral("missing")));
    ASSERT_TRUE(kavrit::test::waitUntil([&] { return spy.count() > 1; }));
    // A folder that cannot be read still gets an entry, which tells "loaded and empty" from "not
    // loaded".
    EXPECT_TRUE(service.roots().contains(root.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(service.nodes(root.filePath(QStringLiteral("missing"))).isEmpty());
}
