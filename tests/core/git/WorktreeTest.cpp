/*
 * Checks the planning rules for git worktrees and the file tree by plain calls on literal input.
 * The worktree tests go from reading git's listing, through branch and folder names, to the
 * verdict on removing a worktree. They end with a plan that brings the branch, folder, file, port
 * and command rules together in one call. Apart from one recorded listing in the fixtures folder
 * the input is written in the tests, which share no state and can run in any order.
 */
#include "core/git/FileTree.h"
#include "core/git/Worktree.h"

#include "tests/support/TestEnvironment.h"

#include "tests/core/git/StringList.h"

#include <gtest/gtest.h>

using namespace kavrit;

using test::strings;

TEST(Worktree, RecordedListParsesEveryEntry)
{
    const QString text =
        QString::fromUtf8(test::readFile(QStringLiteral(KAVRIT_FIXTURES_DIR "/git/worktree-list.txt")));
    const QList<WorktreeEntry> entries = Worktree::parseWorktreeList(text);
    // An ASSERT, since the lines below index entries 0 to 3 and would read past the end of a
    // shorter list.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries[0].isMain);
    EXPECT_EQ(entries[0].branch, QStringLiteral("main"));
    EXPECT_EQ(entries[0].head, QStringLiteral("fa204ce476ebcf5ea6df235923997a9cf97a374f"));
    EXPECT_TRUE(entries[1].isDetached);
    EXPECT_TRUE(entries[1].isLocked);
    EXPECT_EQ(entries[1].lockReason, QStringLiteral("on a usb disk"));
    EXPECT_EQ(entries[1].branch, std::nullopt);
    EXPECT_FALSE(entries[2].isMain);
    EXPECT_EQ(entries[2].branch, QStringLiteral("kavrit/feature"));
    EXPECT_TRUE(entries[3].isPrunable);
    EXPECT_EQ(entries[3].prunableReason, QStringLiteral("gitdir file points to non-existent location"));

    // A bare repository first: no entry is main. No blank lines, CR line ends, a lock without reason.
    const auto bare = Worktree::parseWorktreeList(
        QStringLiteral("worktree /r.git\rbare\r\nworktree /w\nHEAD 1\nlocked\nworktree\nbranch refs/heads/x"));
    // The lone CR after /r.git ends a line just as CR LF and LF do. The last worktree line has no
    // path and starts no third entry, so the count stays at 2.
    ASSERT_EQ(bare.size(), 2);
    EXPECT_TRUE(bare[0].isBare);
    EXPECT_FALSE(bare[0].isMain);
    EXPECT_FALSE(bare[1].isMain);
    EXPECT_TRUE(bare[1].isLocked);
    EXPECT_EQ(bare[1].lockReason, std::nullopt);
}

TEST(Worktree, UntrackedEntries)
{
    EXPECT_EQ(Worktree::untrackedEntries(QStringLiteral("?? a.txt\n M b.txt\n?? \"sp ace.txt\"\n?? \n")),
              strings({"a.txt", "sp ace.txt"}));
}

TEST(Worktree, BranchNamesAreSafeAndUnique)
{
    struct Case {
        const char *text;
        const char *branch;
    };
    // Git refuses two dots in a row and a .lock ending in a branch name, so a..b becomes a.b and
    // the ending is cut as often as it appears: x.lock.lock- loses its dash, then .lock twice, and
    // leaves x. Accents and full-width letters are folded to plain ones, and text with nothing
    // usable falls back to task.
    const Case cases[] = {
        {"Fix the login form!", "kavrit/fix-the-login-form"}, {"Café au lait", "kavrit/cafe-au-lait"},
        {"?!?", "kavrit/task"},                               {"release.lock", "kavrit/release"},
        {"a..b", "kavrit/a.b"},                               {"snake_case name", "kavrit/snake_case-name"},
        {"ＦＵＬＬ width", "kavrit/full-width"},              {"x.lock.lock-", "kavrit/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Worktree::branchName(QString::fromUtf8(c.text), {}), QString::fromUtf8(c.branch)) << c.text;

    QSet<QString> taken{QStringLiteral("kavrit/fix-login")};
    EXPECT_EQ(Worktree::branchName(QStringLiteral("fix login"), taken), QStringLiteral("kavrit/fix-login-2"));
    taken.insert(QStringLiteral("kavrit/fix-login-2"));
    EXPECT_EQ(Worktree::branchName(QStringLiteral("fix login"), taken), QStringLiteral("kavrit/fix-login-3"));

    const QString forty(40, u'a');
    const QString name = Worktree::branchName(forty, {QStringLiteral("kavrit/") + forty});
    // The part after the prefix is held to 40 characters with the number counted in: 38 letters
    // and -2. Adding the number without cutting would give 42.
    EXPECT_EQ(name, QStringLiteral("kavrit/") + QString(38, u'a') + QStringLiteral("-2"));
}

TEST(Worktree, RootsAndFoldersOfBranches)
{
    // The root folder has no name of its own, so repo stands in for it.
    EXPECT_EQ(Worktree::worktreeRoot(QStringLiteral("/")), QStringLiteral("/.kavrit-worktrees/repo"));
    EXPECT_EQ(Worktree::worktreeRoot(QStringLiteral("shop")), QStringLiteral("./.kavrit-worktrees/shop"));
    EXPECT_EQ(Worktree::worktreeRoot(QStringLiteral("/Users/me/shop/")),
              QStringLiteral("/Users/me/.kavrit-worktrees/shop"));
    // A given root replaces the hidden folder beside the repository; the repository's name is
    // still added below it.
    EXPECT_EQ(Worktree::worktreeRoot(QStringLiteral("/w/shop"), QStringLiteral("/c/")), QStringLiteral("/c/shop"));

    EXPECT_EQ(Worktree::worktreePath(QStringLiteral("/Users/me/shop"), QStringLiteral("kavrit/try-a-farewell-tweak")),
              QStringLiteral("/Users/me/.kavrit-worktrees/shop/kavrit-try-a-farewell-tweak"));
    // Made one after another, each branch gets a folder of its own, none hidden or outside
    // the root: a name taken by the one before gets a number.
    const QStringList branches = strings({"kavrit/a-x", "kavrit-a/x", "kavrit/a/x", "kavrit-a-x-2", "x", "..", "../../etc", ".x"});
    // Slashes turn into dashes, so the first three branches all want kavrit-a-x and two of them
    // get a number. The fourth asks for kavrit-a-x-2, which the second already holds, hence -2-2.
    // A leading dot becomes a dash: ../../etc ends as -.-..-etc, one folder name that cannot climb
    // out of the root.
    const QStringList expected = strings({"kavrit-a-x", "kavrit-a-x-2", "kavrit-a-x-3", "kavrit-a-x-2-2", "x", "-.",
                                          "-.-..-etc", "-x"});
    QSet<QString> taken;
    for (qsizetype i = 0; i < branches.size(); ++i) {
        const QString folder = Worktree::worktreePath(QStringLiteral("/r/shop"), branches[i], std::nullopt, taken);
        ASSERT_TRUE(folder.startsWith(QStringLiteral("/r/.kavrit-worktrees/shop/"))) << folder.toStdString();
        const QString leaf = folder.mid(QStringLiteral("/r/.kavrit-worktrees/shop/").size());
        EXPECT_EQ(leaf, expected[i]) << branches[i].toStdString();
        EXPECT_FALSE(taken.contains(leaf)) << leaf.toStdString();
        // The set holds folder names, not whole paths, and has to be filled before the next call,
        // which may want the same name.
        taken.insert(leaf);
    }
}

TEST(Worktree, RemovalVerdicts)
{
    WorktreeEntry entry;
    entry.path = QStringLiteral("/w");
    entry.branch = QStringLiteral("kavrit/x");
    auto with = [&](auto edit) {
        WorktreeEntry e = entry;
        edit(e);
        return e;
    };
    using V = RemovalVerdict;
    using C = RemovalConcern;
    // The two flags after the entry stand for uncommitted changes and a merged branch. With all
    // three marks set the main worktree is the concern reported, so it ranks before bare and
    // locked.
    EXPECT_EQ(Worktree::removalIsSafe(with([](auto &e) { e.isMain = e.isLocked = e.isBare = true; }), false, true),
              V::blocked(C::mainWorktree));
    EXPECT_EQ(Worktree::removalIsSafe(with([](auto &e) { e.isBare = true; }), false, true), V::blocked(C::bareRepository));
    EXPECT_EQ(Worktree::removalIsSafe(with([](auto &e) { e.isLocked = true; }), true, true), V::blocked(C::locked));
    // For a prunable entry an unmerged branch raises no concern, while uncommitted changes still
    // do.
    EXPECT_EQ(Worktree::removalIsSafe(with([](auto &e) { e.isPrunable = true; }), false, false), V::safe());
    EXPECT_EQ(Worktree::removalIsSafe(with([](auto &e) { e.isPrunable = true; }), true, false),
              V::needsConfirmation(C::uncommittedChanges));
    EXPECT_EQ(Worktree::removalIsSafe(entry, false, true), V::safe());
    EXPECT_EQ(Worktree::removalIsSafe(entry, false, false), V::needsConfirmation(C::unmergedBranch));
    EXPECT_EQ(Worktree::removalIsSafe(with([](auto &e) { e.branch.reset(); }), false, true),
              V::needsConfirmation(C::detachedHead));
}

TEST(WorktreePlan, FilesPortsAndSetupCommands)
{
    EXPECT_EQ(Worktree::filesToCopy(strings({".env", ".env.local", ".env.example", ".ENV.Sample", "node_modules", ".npmrc",
                                          "README.md", "certs/", ".env"}),
                                    {}, Worktree::defaultMaxCopyBytes),
              strings({".env", ".env.local", ".npmrc", "certs"}));
    // The map gives sizes in bytes. At 3 MiB the file is over the default limit, while files
    // missing from the map, as in the call above, are copied.
    EXPECT_TRUE(Worktree::filesToCopy(strings({".env"}), {{QStringLiteral(".env"), 3 * 1024 * 1024}},
                                      Worktree::defaultMaxCopyBytes)
                    .isEmpty());

    // The arguments are the wanted ports, the ports in use and how many to give. A port in use
    // moves up to the next free one, and the search goes on when more are asked for than wanted:
    // 3000 in use and a count of 2 give 3001 and 3002. Above 65535 there is none to give, and a
    // wanted 80 is raised to 1024.
    EXPECT_EQ(Worktree::allocatePorts({3000}, {}, 1), (QList<qint64>{3000}));
    EXPECT_EQ(Worktree::allocatePorts({3000}, {3000, 3001}, 1), (QList<qint64>{3002}));
    EXPECT_EQ(Worktree::allocatePorts({3000, 5173}, {5173}, 2), (QList<qint64>{3000, 5174}));
    EXPECT_EQ(Worktree::allocatePorts({3000}, {3000}, 2), (QList<qint64>{3001, 3002}));
    EXPECT_TRUE(Worktree::allocatePorts({70000}, {}, 1).isEmpty());
    EXPECT_EQ(Worktree::allocatePorts({80}, {}, 1), (QList<qint64>{1024}));
    EXPECT_EQ(Worktree::allocatePorts({}, {}, 1), (QList<qint64>{3000}));
    // Just the ports that moved are listed: 5174 differs from 5173 and is second, hence PORT_2.
    EXPECT_EQ(Worktree::envOverrides({3000, 5174}, {3000, 5173}),
              (QMap<QString, QString>{{QStringLiteral("PORT_2"), QStringLiteral("5174")}}));

    EXPECT_EQ(Worktree::setupCommands(strings({"package.json", "package-lock.json", "pyproject.toml", "requirements.txt"})),
              strings({"npm ci || npm install", "python3 -m pip install -e ."}));
    EXPECT_EQ(Worktree::setupCommands(strings({"package.json", "yarn.lock", "pnpm-lock.yaml"})), strings({"pnpm install"}));
    // The commands come in a fixed order, not in that of the files listed.
    EXPECT_EQ(Worktree::setupCommands(strings({"Gemfile", "go.mod", "Cargo.toml", "Podfile"})),
              strings({"pod install", "cargo fetch", "go mod download", "bundle install"}));
    EXPECT_EQ(Worktree::setupCommands(strings({"yarn.lock", "uv.lock", "requirements.txt"})), strings({"uv sync"}));

    // Both the branch name and port 3000 are in use, so the plan moves on from each. The numbered
    // branch then names the folder, and the new port gives the PORT override.
    const WorktreePlan plan = Worktree::plan(QStringLiteral("Add dark mode"), QStringLiteral("/w/shop"),
                                             QStringLiteral("main"), strings({".env", "package.json", "src"}), {},
                                             {QStringLiteral("kavrit/add-dark-mode")}, {3000}, {3000});
    EXPECT_EQ(plan.branch, QStringLiteral("kavrit/add-dark-mode-2"));
    EXPECT_EQ(plan.path, QStringLiteral("/w/.kavrit-worktrees/shop/kavrit-add-dark-mode-2"));
    EXPECT_EQ(plan.baseBranch, QStringLiteral("main"));
    EXPECT_EQ(plan.filesToCopy, strings({".env"}));
    EXPECT_EQ(plan.ports, (QList<qint64>{3001}));
    EXPECT_EQ(plan.envOverrides, (QMap<QString, QString>{{QStringLiteral("PORT"), QStringLiteral("3001")}}));
    EXPECT_EQ(plan.setupCommands, strings({"npm install"}));
}

TEST(FileTree, SortsFiltersAndMarks)
{
    auto file = [](const char *path) {
        const QString p = QString::fromUtf8(path);
        return FileNode{p, p.mid(p.lastIndexOf(u'/') + 1), false, {}};
    };
    auto folder = [](const char *path, QList<FileNode> children) {
        const QString p = QString::fromUtf8(path);
        return FileNode{p, p.mid(p.lastIndexOf(u'/') + 1), true, std::move(children)};
    };
    const QList<FileNode> nodes{file("b.txt"), folder("Docs", {file("Docs/z.md"), file("Docs/a.md")}), file("a.txt"),
                                folder("assets", {}), file("README.md"), file("readme.txt"), file("file2.txt"),
                                file("file10.txt")};
    QStringList order;
    const QList<FileNode> sorted = FileTree::sorted(nodes);
    for (const FileNode &n : sorted)
        order << n.path;
    // Folders come first and case is ignored, so assets stands before Docs. Digits compare one by
    // one and not as numbers: file10 is before file2 because 1 is less than 2.
    EXPECT_EQ(order, strings({"assets", "Docs", "a.txt", "b.txt", "file10.txt", "file2.txt", "README.md", "readme.txt"}));
    EXPECT_EQ(sorted[1].children[0].path, QStringLiteral("Docs/a.md"));

    const QList<FileNode> tree{folder("src", {folder("src/app", {file("src/app/main.c"), file("src/app/util.c")}),
                                              file("src/lib.c")}),
                               folder("Docs", {file("Docs/x.md")}), file("Émile.txt")};
    // A match keeps the folders that lead to it and drops their other children, here util.c and
    // lib.c.
    EXPECT_EQ(FileTree::filter(tree, QStringLiteral("main")),
              (QList<FileNode>{folder("src", {folder("src/app", {file("src/app/main.c")})})}));
    EXPECT_EQ(FileTree::filter(tree, QStringLiteral("DOC")), (QList<FileNode>{tree[1]}));
    EXPECT_EQ(FileTree::filter(tree, QStringLiteral("emile")), (QList<FileNode>{tree[2]}));
    EXPECT_EQ(FileTree::filter(tree, QString()), tree);
    // The query is not trimmed, so the space at its end makes it match nothing.
    EXPECT_TRUE(FileTree::filter(tree, QStringLiteral("main ")).isEmpty());

    const auto dirty = FileTree::dirtyPaths({{QStringLiteral("src/app/main.c"), GitChange::Kind::modified, true, 0, 0},
                                             {QStringLiteral("src/util.c"), GitChange::Kind::added, false, 0, 0},
                                             {QStringLiteral("/abs"), GitChange::Kind::added, false, 0, 0}});
    // Each changed file also marks the folders above it. For /abs nothing is added, since the part
    // before its slash is empty.
    EXPECT_EQ(dirty, (QSet<QString>{QStringLiteral("src/app/main.c"), QStringLiteral("src/app"), QStringLiteral("src"),
                                    QStringLiteral("src/util.c"), QStringLiteral("/abs")}));
}
