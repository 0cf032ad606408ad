/*
 * Drives the panel's tabs, the diff view and the comment composer as live Qt widgets, most of them
 * over a real git repository made afresh for each fixture test. A test edits or stages files,
 * builds a view on the fixture's shared context and services, and puts it in a shown window. Git
 * is read in the background, so checks on its results first wait for a condition that proves the
 * read has arrived. What a view asks of the application ends in the fake context, where the test
 * reads it back. Screenshots are saved along the way but not compared with anything.
 */
#include "app/base/L10n.h"
#include "app/services/changes/ChangesContext.h"
#include "app/services/changes/DiffService.h"
#include "app/services/changes/FileTreeService.h"
#include "app/views/changes/ChangeRows.h"
#include "app/views/changes/DiffCommentComposer.h"
#include "app/views/changes/DiffSurfaceView.h"
#include "app/views/changes/PanelChangesTab.h"
#include "app/views/changes/PanelFilesTab.h"
#include "app/views/changes/PanelReviewTab.h"
#include "app/services/git/GhService.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"

#include "tests/app/services/git/GitTestSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include "core/git/DiffTarget.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QMouseEvent>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::GitRepo;
using kavrit::test::screenshotPath;
using kavrit::test::waitUntil;

namespace {

// The application as the panel sees it: one project, its checkout, and a record of the
// actions the views asked for.
class FakeContext final : public ChangesContext {
public:
    std::optional<Project> project;
    QString checkout;            // the active surface's checkout
    QString surfaceWorktree;     // what a diff tab's own surface works in
    int settled = 0;
    QStringList opened;          // "file:<path>:<pin>" or "diff:<path>"
    // One recorded startChat call. It keeps what the tests compare, among them the folder the
    // agent is to work in, and drops the project argument.
    struct Chat {
        SessionKind kind;
        QString prompt;
        QString title;
        bool split;
        QString folder;
    };
    QList<Chat> chats;
    int changesTabShown = 0;

    std::optional<Project> selectedProject() const override { return project; }
    // An empty checkout stands for the project's own folder, so a test that sets neither path has
    // the panel and the diff tabs work in the same place.
    QString checkoutPath(const Project &p) const override { return checkout.isEmpty() ? p.path : checkout; }
    // Falls back in two steps: the surface's own worktree, then the active checkout, then the
    // project path. Setting only surfaceWorktree therefore parts a diff tab from the panel.
    QString surfaceCheckout(const QUuid &, const Project &p) const override
    {
        return surfaceWorktree.isEmpty() ? checkoutPath(p) : surfaceWorktree;
    }
    int settledSessionCount(const QUuid &) const override { return settled; }
    void openFile(const QString &path, const QString &, const Project &, bool pin) override
    {
        // The bool is written as a number, so a preview ends in ":0" and a kept file in ":1".
        opened << QStringLiteral("file:%1:%2").arg(path).arg(pin);
    }
    // The prefix is five characters long, and the test on staged and unstaged rows cuts exactly
    // those five off to get the payload back. Change both together.
    void openDiff(const QString &path, const QString &, const Project &) override { opened << QStringLiteral("diff:") + path; }
    void startChat(SessionKind kind, const QString &prompt, const QString &title, bool split, const Project &,
                   const QString &folder) override
    {
        chats.append({kind, prompt, title, split, folder});
    }
    void showChangesTab() override { ++changesTabShown; }
    void toggleSettings() override {}
};

// Makes a new id at each call, so two projects built for the same path are still different
// projects.
Project projectAt(const QString &path)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = QStringLiteral("demo");
    p.path = path;
    return p;
}

// Reports each known agent as both installed and connected. The composer wants both before it
// offers an agent, so with these states none is held back.
AgentToolStates allAgentsReady()
{
    AgentToolStates states;
    for (const AgentTool &tool : agentTools()) {
        states.states.insert(tool.id, ToolState::installed());
        states.authStates.insert(tool.id, AuthState::connected);
    }
    return states;
}

// A panel-sized host on the panel's ground, shown on the X server.
std::unique_ptr<QWidget> host(QWidget *content, QSize size = {320, 560})
{
    auto window = std::make_unique<QWidget>();
    window->setStyleSheet(QStringLiteral("background: #0f1012; color: #eff1f5;"));
    // The margins are zero so that the content gets the full width asked for. The narrow panel
    // test relies on this when it measures labels.
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the window the parent of the content. That is why tests create a tab with
    // plain new and never delete it: it goes when the returned window does, and the caller must
    // hold on to that window for as long as it uses the tab.
    layout->addWidget(content);
    window->resize(size);
    window->show();
    // An EXPECT, since an ASSERT returns without a value and cannot stand in a function that
    // returns one. Until the window is exposed, clicks and grabs have no settled geometry to work
    // on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// Gives each test its own repository, context and services. A test's window is a local variable,
// so it is destroyed before these members, and the views in it go before the context and services
// they were built with.
class ChangesViewsTest : public kavrit::test::TempHomeTest {
protected:
    void SetUp() override
    {
        // Empties the stored settings first, so that a value kept from before, such as a filter,
        // cannot alter what a view starts with.
        QSettings().clear();
        // Three commits put one file at the root, one a folder deep and one two folders deep. The
        // folded root therefore has three rows: docs, src and README.md. Row counts and indexes in
        // the tests build on this.
        repo.commitFile(QStringLiteral("README.md"), "# Demo\n");
        repo.commitFile(QStringLiteral("src/app/main.py"), "def main():\n    return 1\n\n\nprint(main())\n");
        repo.commitFile(QStringLiteral("docs/guide.md"), "guide\n");
        // The project is the repository's root, and with checkout left empty that is also the
        // folder the views read.
        context.project = projectAt(repo.path());
    }

    GitRepo repo;
    FakeContext context;
    DiffService diff;
    FileTreeService files;
};

} // namespace

TEST_F(ChangesViewsTest, FilesTabListsTheCheckoutMarksChangesAndSearches)
{
    // Changes a tracked file without staging it, which gives the file list exactly one path to
    // mark.
    repo.write(QStringLiteral("src/app/main.py"), "def main():\n    return 2\n");
    auto *tab = new PanelFilesTab(context, files, diff);
    auto window = host(tab);
    // Three rows mean the root is listed with its folders still closed. The diff has to be
    // finished as well, because the marks checked below come from its files.
    ASSERT_TRUE(waitUntil([&] { return tab->showsRows() && !diff.loading() && tab->list()->model()->rowCount() == 3; }));
    // Reads the tooltip and not the shown text, since the tooltip holds the path from the root:
    // "src/app" where the node's name is just "app".
    const auto rowNames = [&] {
        QStringList names;
        for (int i = 0; i < tab->list()->model()->rowCount(); ++i)
            names << tab->list()->model()->index(i, 0).data(Qt::ToolTipRole).toString();
        return names;
    };
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("docs"), QStringLiteral("src"), QStringLiteral("README.md")}));
    // A change also marks the folders above it, so a closed folder still shows that something
    // inside differs. One changed file gives three entries here.
    EXPECT_EQ(PanelFilesTab::dirtyPaths(diff.files()),
              (QSet<QString>{QStringLiteral("src"), QStringLiteral("src/app"), QStringLiteral("src/app/main.py")}));

    // A search opens every kept folder; clearing it brings back the folders the user had open.
    tab->toggle(FileNode{QStringLiteral("docs"), QStringLiteral("docs"), true, {}});
    // Upper case on purpose: the search must find main.py without regard to case. The docs folder
    // was just opened, yet it drops out because nothing in it matches.
    tab->setQuery(QStringLiteral("MAIN"));
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("src"), QStringLiteral("src/app"), QStringLiteral("src/app/main.py")}));
    window->grab().save(screenshotPath(QStringLiteral("panel-files-search.png")));
    tab->setQuery(QString());
    // docs is open again because the user opened it, while src is closed again although the search
    // had shown it open. The search must not write into the set of open folders.
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("docs"), QStringLiteral("docs/guide.md"), QStringLiteral("src"),
                                       QStringLiteral("README.md")}));
    tab->setQuery(QStringLiteral("zzz"));
    EXPECT_FALSE(tab->showsRows());
    // Brings the rows back after the search without a match; the click below needs them.
    tab->setQuery(QString());

    // A click on a file opens it as a preview, a double click keeps it.
    tab->toggle(FileNode{QStringLiteral("src"), QStringLiteral("src"), true, {}});
    tab->toggle(FileNode{QStringLiteral("src/app"), QStringLiteral("app"), true, {}});
    // With docs, src and src/app open the rows are docs 0, docs/guide.md 1, src 2, src/app 3 and
    // src/app/main.py 4. The next line checks this, so a changed order fails there and not as a
    // click on the wrong row.
    const QModelIndex mainRow = tab->list()->model()->index(4, 0);
    ASSERT_EQ(mainRow.data(Qt::ToolTipRole).toString(), QStringLiteral("src/app/main.py"));
    // visualRect gives a place within the viewport, so the click has to be sent to the viewport
    // and not to the list itself.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->visualRect(mainRow).center());
    EXPECT_EQ(context.opened, QStringList{QStringLiteral("file:src/app/main.py:0")});
    EXPECT_EQ(tab->selected(), QStringLiteral("src/app/main.py"));
    window->grab().save(screenshotPath(QStringLiteral("panel-files.png")));
    tab->collapseAll();
    EXPECT_TRUE(tab->expanded().isEmpty());

    context.project.reset();
    // The fake does not notice when its fields are set. A test that changes the project has to
    // send the signal itself, and the tab drops its root before the call returns.
    Q_EMIT context.checkoutChanged();
    EXPECT_TRUE(tab->root().isEmpty());
}

TEST_F(ChangesViewsTest, ChangesTabListsBothTreesStagesAndAsksBeforeDiscarding)
{
    repo.write(QStringLiteral("README.md"), "# Demo\nmore\n");
    // Only README.md goes into the index. The edit to main.py and the new notes.txt stay outside
    // it, which makes one staged and two unstaged files, three in all.
    repo.git({QStringLiteral("add"), QStringLiteral("README.md")});
    repo.write(QStringLiteral("src/app/main.py"), "def main():\n    return 2\n");
    repo.write(QStringLiteral("notes.txt"), "new\n");
    // Set before the tab is built, so the tab's first read already uses this scope.
    diff.setFilter(DiffService::Scope::uncommitted);
    auto *tab = new PanelChangesTab(context, diff);
    auto window = host(tab);
    // The branch and the tree are both waited for, as the next line takes the value out of the
    // optional branch.
    ASSERT_TRUE(waitUntil([&] { return diff.tree().fileCount == 3 && tab->currentBranch().has_value(); }));
    EXPECT_EQ(*tab->currentBranch(), QStringLiteral("main"));
    EXPECT_EQ(diff.baseBranch(), QStringLiteral("main"));
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("fileCount"))->text(), QStringLiteral("3 files"));
    const auto *staged = tab->findChild<PanelSectionHeader *>(QStringLiteral("stagedHeader"));
    const auto *unstaged = tab->findChild<PanelSectionHeader *>(QStringLiteral("unstagedHeader"));
    ASSERT_TRUE(staged && unstaged);
    EXPECT_EQ(staged->countText(), QStringLiteral("1"));
    EXPECT_EQ(unstaged->countText(), QStringLiteral("2"));
    EXPECT_NE(tab->worktreesSlot(), nullptr);
    window->grab().save(screenshotPath(QStringLiteral("panel-changes.png")));

    // Searches the tab's present children at each call, so a wait built on it sees the rows as
    // they are now and not a kept pointer. It gives null when no row has the path, and the first
    // match when a path has two rows, so it suits only paths listed once.
    const auto rowFor = [&](const QString &path) -> ChangeFileRow * {
        for (ChangeFileRow *row : tab->findChildren<ChangeFileRow *>())
            if (row->change().path == path)
                return row;
        return nullptr;
    };
    // A click opens the diff tab of that path and selects that one row.
    ChangeFileRow *row = rowFor(QStringLiteral("src/app/main.py"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !context.opened.isEmpty(); }));
    EXPECT_EQ(context.opened, QStringList{QStringLiteral("diff:src/app/main.py")});
    // The selection key of an unstaged row is its path with "u:" in front, which is not the same
    // text as the path handed to openDiff.
    EXPECT_EQ(tab->selected(), QStringLiteral("u:src/app/main.py"));

    // Stage from the row's hover button. A tree read before the stage may still come in
    // first: the wait is for the row that shows it staged.
    QSignalSpy trees(&diff, &DiffService::treeChanged);
    row = rowFor(QStringLiteral("src/app/main.py"));
    // Sends the row's signal directly, so the test does not depend on the pointer being over the
    // row to bring the button out.
    Q_EMIT row->stageToggled();
    EXPECT_TRUE(waitUntil([&] {
        const ChangeFileRow *staged = rowFor(QStringLiteral("src/app/main.py"));
        return staged && staged->change().staged;
    }));

    // Discard asks first: Cancel keeps everything, Discard throws the untracked file away.
    QPointer<QWidget> sheet;
    // Takes a copy of the change, not a reference into the row. It is used for two requests, and
    // the row itself may be gone by then.
    const GitChange untracked = rowFor(QStringLiteral("notes.txt"))->change();
    tab->requestDiscard({untracked});
    // Looks in the whole window, because the sheet is not sure to lie within the tab. There is no
    // wait, so the sheet must exist as soon as requestDiscard returns.
    sheet = tab->window()->findChild<DiscardSheet *>();
    ASSERT_TRUE(sheet);
    auto *discardSheet = qobject_cast<DiscardSheet *>(sheet.data());
    EXPECT_EQ(discardSheet->title(), QStringLiteral("Discard 1 file?"));
    // Cancel is the default button, so pressing Enter without reading does not throw work away.
    EXPECT_TRUE(discardSheet->cancelButton()->isDefault());
    sheet->grab().save(screenshotPath(QStringLiteral("discard-sheet.png")));
    discardSheet->cancelButton()->click();
    // The QPointer turns null when the sheet is deleted. Waiting for that keeps the second request
    // from finding the first sheet.
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));
    EXPECT_TRUE(QFile::exists(repo.filePath(QStringLiteral("notes.txt"))));
    tab->requestDiscard({untracked});
    // The single equals sign is meant: each try stores what it finds and then tests it, so the
    // sheet is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (sheet = tab->window()->findChild<DiscardSheet *>()); }));
    // Counted before the click. Counted afterwards, a quick read could already be included, and
    // the wait for a higher number would miss it.
    const int before = trees.count();
    qobject_cast<DiscardSheet *>(sheet.data())->confirmButton()->click();
    // The index the stage moved has the tab read the tree again, perhaps only now: the tree
    // the discard has read is the one without the file.
    ASSERT_TRUE(waitUntil([&] { return trees.count() > before && !rowFor(QStringLiteral("notes.txt")); }));
    // Looks at the disk itself: a row missing from the list would not prove that the file was
    // removed.
    EXPECT_FALSE(QFile::exists(repo.filePath(QStringLiteral("notes.txt"))));

    // Folding every folder keeps the sections open.
    tab->collapseAll();
    EXPECT_TRUE(tab->collapsedFolders().contains(QStringLiteral("src/app")));
}

// Every language switch retitles the tab in place: the sections, the scope and its menu.
TEST_F(ChangesViewsTest, ChangesTabFollowsEachLanguageSwitch)
{
    repo.write(QStringLiteral("README.md"), "# Demo\nmore\n");
    repo.git({QStringLiteral("add"), QStringLiteral("README.md")});
    repo.write(QStringLiteral("notes.txt"), "new\n");
    // No filter is set here, since the check below expects the scope button to show the name of
    // the filter for all changes.
    auto *tab = new PanelChangesTab(context, diff);
    auto window = host(tab);
    ASSERT_TRUE(waitUntil([&] { return diff.tree().fileCount == 2 && tab->currentBranch().has_value(); }));
    // Found once and kept through the loop, so the same button has to take on each new text. The
    // section headers are looked up again at every try.
    const auto *scope = tab->findChild<QToolButton *>(QStringLiteral("scopeMenu"));
    ASSERT_TRUE(scope);
    // English comes last, so the language is back for tests that compare English texts such as "3
    // files". The check in the loop is an EXPECT, so a language that fails does not stop the loop
    // before it gets there.
    for (const char *language : {"de", "fr", "ja", "en"}) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        const auto shows = [&] {
            const auto *staged = tab->findChild<PanelSectionHeader *>(QStringLiteral("stagedHeader"));
            const auto *unstaged = tab->findChild<PanelSectionHeader *>(QStringLiteral("unstagedHeader"));
            // The expected texts are looked up within the wait, in the language just set.
            return staged && unstaged && staged->label() == L("shell.changes.staged")
                && unstaged->label() == L("shell.changes.unstaged") && scope->text() == L("shell.changes.filter.all")
                && scope->menu()->actions().at(1)->text() == L("shell.changes.filter.uncommitted");
        };
        EXPECT_TRUE(waitUntil(shows)) << language;
        if (QLatin1String(language) == QLatin1String("de"))
            window->grab().save(screenshotPath(QStringLiteral("panel-changes-de.png")));
    }
}

// A file both staged and unstaged: each row opens its own side, the staged one the index
// against HEAD, the unstaged one the work tree against the index. A file on one side alone
// opens its path as before.
TEST_F(ChangesViewsTest, TheRowsOfAFileStagedAndUnstagedOpenTheirOwnSide)
{
    // Leaves three states of README.md: HEAD has the title only, the index adds "staged line", and
    // the work tree adds "work tree line" to that.
    repo.write(QStringLiteral("README.md"), "# Demo\nstaged line\n");
    repo.git({QStringLiteral("add"), QStringLiteral("README.md")});
    repo.write(QStringLiteral("README.md"), "# Demo\nstaged line\nwork tree line\n");
    repo.write(QStringLiteral("docs/guide.md"), "guide\nmore\n");
    diff.setFilter(DiffService::Scope::uncommitted);
    auto *tab = new PanelChangesTab(context, diff);
    auto window = host(tab);
    // A file counts once for each side it has changes on: README.md twice and docs/guide.md once
    // make three.
    ASSERT_TRUE(waitUntil([&] { return diff.tree().fileCount == 3; }));
    // Clicks the row that matches both path and side and returns the payload it opened. The path
    // alone would not do, as README.md has two rows.
    const auto open = [&](const QString &path, bool staged) -> QString {
        for (ChangeFileRow *row : tab->findChildren<ChangeFileRow *>())
            if (row->change().path == path && row->change().staged == staged) {
                // Cleared first, so that the wait ends on this click and not on an entry left by
                // the one before.
                context.opened.clear();
                QTest::mouseClick(row, Qt::LeftButton);
                EXPECT_TRUE(waitUntil([&] { return !context.opened.isEmpty(); }));
                // Cuts off "diff:", the five characters the fake context puts in front.
                return context.opened.value(0).mid(5);
            }
        // Records a failure without leaving the test, because an ASSERT cannot be used in a lambda
        // that returns a value.
        ADD_FAILURE() << path.toStdString();
        return {};
    };
    const QString staged = open(QStringLiteral("README.md"), true);
    const QString unstaged = open(QStringLiteral("README.md"), false);
    EXPECT_EQ(DiffTarget::fromPayload(staged), (DiffTarget{QStringLiteral("README.md"), DiffTarget::Side::staged, std::nullopt, {}}));
    EXPECT_EQ(DiffTarget::fromPayload(unstaged), (DiffTarget{QStringLiteral("README.md"), DiffTarget::Side::unstaged, std::nullopt, {}}));
    // With changes on one side only there is nothing to tell apart, so the payload is the bare
    // path with no side in it.
    EXPECT_EQ(open(QStringLiteral("docs/guide.md"), false), QStringLiteral("docs/guide.md"));

    // Collects the added lines from all hunks. They are enough to tell the sides apart, since each
    // side adds a different line.
    const auto added = [](const DiffFile &file) {
        QStringList lines;
        for (const DiffHunk &hunk : file.hunks)
            for (const DiffLine &line : hunk.lines)
                if (line.kind == DiffLineKind::addition)
                    lines << line.text;
        return lines;
    };
    for (const auto &[payload, expected] : {std::pair{staged, QStringList{"staged line"}},
                                            std::pair{unstaged, QStringList{"work tree line"}}}) {
        DiffSurfaceView view(context, diff, *context.project, QUuid::createUuid(), payload);
        // The view is not put in a window here, so the test starts the read itself.
        view.reload();
        ASSERT_TRUE(waitUntil([&] { return view.file().has_value(); }));
        EXPECT_EQ(view.headerPath(), QStringLiteral("README.md"));
        // The unstaged side must not list "staged line": the index already holds it, so it is no
        // addition there.
        EXPECT_EQ(added(*view.file()), expected);
    }
}

// A file committed on the branch (as in an isolated workspace) is no unstaged change: git
// status is clean for it. It is listed under its own header, with nothing to stage or discard.
TEST_F(ChangesViewsTest, AFileCommittedOnTheBranchIsListedAsCommittedNotUnstaged)
{
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("kavrit/notes")});
    repo.commitFile(QStringLiteral("notes.txt"), "notes\n");
    diff.setFilter(DiffService::Scope::all);
    // The scope for all changes measures the branch against this base. The new branch has one
    // commit more than main, hence the single file.
    diff.setBaseBranch(QStringLiteral("main"));
    auto *tab = new PanelChangesTab(context, diff);
    auto window = host(tab);
    ASSERT_TRUE(waitUntil([&] { return diff.tree().fileCount == 1 && tab->findChild<PanelSectionHeader *>(QStringLiteral("committedHeader")); }));
    // The headers and rows are looked up afresh in each pass, so the second pass judges what the
    // refresh left behind.
    for (int pass = 0; pass < 2; ++pass) {   // as first read, and after a refresh
        const auto *unstaged = tab->findChild<PanelSectionHeader *>(QStringLiteral("unstagedHeader"));
        const auto *committed = tab->findChild<PanelSectionHeader *>(QStringLiteral("committedHeader"));
        ASSERT_TRUE(unstaged && committed);
        EXPECT_EQ(unstaged->countText(), QStringLiteral("0"));
        EXPECT_EQ(committed->countText(), QStringLiteral("1"));
        EXPECT_EQ(committed->toolTip(), L10n::format(L("shell.changes.committed.help"), {QStringLiteral("main")}));
        const QList<ChangeFileRow *> rows = tab->findChildren<ChangeFileRow *>();
        ASSERT_EQ(rows.size(), 1);
        // Hovering it shows neither button.
        EXPECT_FALSE(rows.front()->stageButton()->property("offered").toBool());
        EXPECT_FALSE(rows.front()->discardButton()->property("offered").toBool());
        if (pass == 0) {
            window->grab().save(screenshotPath(QStringLiteral("panel-changes-committed.png")));
            QSignalSpy trees(&diff, &DiffService::treeChanged);
            tab->refresh();
            ASSERT_TRUE(waitUntil([&] { return trees.count() > 0; }));
            // Lets events that are still queued after the signal run before the second pass looks
            // at the widgets.
            QApplication::processEvents();
        }
    }
}

// A commit made in a terminal leaves the tab's list at once, with no refresh asked.
TEST_F(ChangesViewsTest, ChangesTabFollowsACommitMadeElsewhere)
{
    repo.write(QStringLiteral("README.md"), "# Demo\nmore\n");
    auto *tab = new PanelChangesTab(context, diff);
    auto window = host(tab);
    ASSERT_TRUE(waitUntil([&] { return diff.tree().fileCount == 1; }));
    // The -a takes the edit of a tracked file into the commit without a separate add. Neither the
    // tab nor the service is told, so the count has to fall from one to zero by their own
    // watching.
    repo.git({QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("more")});
    EXPECT_TRUE(waitUntil([&] { return diff.tree().fileCount == 0; }, 3000));
}

// A plain folder says it is no repository; a project folder that is gone says so instead; a
// detached checkout stays "detached" and clean.
TEST_F(ChangesViewsTest, ChangesTabTellsAPlainFolderFromADetachedCheckout)
{
    // Checking out a commit in place of a branch leaves the repository without a current branch,
    // with its files unchanged.
    repo.git({QStringLiteral("checkout"), QStringLiteral("--detach")});
    const QString plain = env.path(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(plain));
    enum class Kind { plain, gone, repository };
    struct Case {
        QString folder;
        Kind kind;
    };
    // The folder "moved away" is never created, so its project points at a path that does not
    // exist.
    for (const Case &c : {Case{plain, Kind::plain}, Case{env.path(QStringLiteral("moved away")), Kind::gone},
                          Case{repo.path(), Kind::repository}}) {
        SCOPED_TRACE(c.folder.toStdString());
        context.project = projectAt(c.folder);
        // Each case has its own service, so no path or tree from the case before can satisfy the
        // wait. It is declared before the window and therefore outlives the tab inside it.
        DiffService diffs;
        auto *tab = new PanelChangesTab(context, diffs);
        auto window = host(tab);
        const QString branch = c.kind == Kind::repository ? L("shell.branch.detached")
                               : c.kind == Kind::gone     ? L("shell.changes.folderGone.title")
                                                          : L("shell.changes.notRepository.title");
        auto *name = tab->findChild<QLabel *>(QStringLiteral("branchName"));
        ASSERT_NE(name, nullptr);
        // The list stands once the tree of the folder is read, the last of the tab's reads.
        ASSERT_TRUE(waitUntil([&] {
            return !diffs.loading() && diffs.loadedPath() && diffs.treePath() == c.folder && name->text() == branch;
        })) << name->text().toStdString();
        // This is true for a plain folder and for a missing one alike. Only the empty block shown
        // tells the two apart, and the next three lines check that the one for this case is there
        // and the other two are not.
        EXPECT_EQ(tab->isNotRepository(), c.kind != Kind::repository);
        EXPECT_EQ(tab->findChild<EmptyStateBlock *>(QStringLiteral("changesNotRepository")) != nullptr, c.kind == Kind::plain);
        EXPECT_EQ(tab->findChild<EmptyStateBlock *>(QStringLiteral("changesFolderGone")) != nullptr, c.kind == Kind::gone);
        EXPECT_EQ(tab->findChild<EmptyStateBlock *>(QStringLiteral("changesEmpty")) != nullptr, c.kind == Kind::repository);
        if (c.kind != Kind::repository)
            window->grab().save(screenshotPath(c.kind == Kind::plain ? QStringLiteral("panel-changes-plain-folder.png")
                                                                     : QStringLiteral("panel-changes-folder-gone.png")));
    }
}

// In the narrowest panel, in every language, "Folder not found" and the path are shown whole:
// wrapped, not cut.
TEST_F(ChangesViewsTest, AFolderThatIsGoneIsNamedWholeInANarrowPanel)
{
    context.project = projectAt(env.path(QStringLiteral("moved away")));
    // A failed ASSERT leaves the test in the middle of the loop. The guard puts English back on
    // that way out too, so later tests find the texts they expect.
    const auto restore = qScopeGuard([] { L10n::shared().setPreference(QStringLiteral("en")); });
    for (const char *language : {"en", "de", "es", "fr", "ja", "pt", "zh-Hans"}) {
        SCOPED_TRACE(language);
        L10n::shared().setPreference(QString::fromLatin1(language));
        DiffService diffs;
        auto *tab = new PanelChangesTab(context, diffs);
        auto window = host(tab, {int(ShellLayout::panelMin), 560});
        auto *name = tab->findChild<QLabel *>(QStringLiteral("branchName"));
        ASSERT_TRUE(waitUntil([&] {
            return !diffs.loading() && diffs.loadedPath() && name->text() == L("shell.changes.folderGone.title")
                && tab->findChild<EmptyStateBlock *>(QStringLiteral("changesFolderGone"));
        }));
        // Lets pending layout work finish before widths and positions are measured.
        QApplication::processEvents();
        auto *block = tab->findChild<EmptyStateBlock *>(QStringLiteral("changesFolderGone"));
        ASSERT_NE(block, nullptr);
        // The header names it whole too.
        EXPECT_GE(name->width(), name->sizeHint().width()) << name->text().toStdString();
        auto *title = block->findChild<QLabel *>(QStringLiteral("emptyStateTitle"));
        ASSERT_NE(title, nullptr);
        const QString shown = title->text();
        EXPECT_FALSE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
        // Wrapping may put line breaks into the text, so breaks and spaces are taken out on both
        // sides: "Folder\nnot found" and "Folder not found" both become "Foldernotfound". The copy
        // is needed because remove changes the string it is called on.
        EXPECT_EQ(QString(shown).remove(u'\n').remove(u' '), L("shell.changes.folderGone.title").remove(u' '))
            << shown.toStdString();
        // So is the path, which is what the user looks for.
        auto *body = block->findChild<QLabel *>(QStringLiteral("emptyStateBody"));
        ASSERT_NE(body, nullptr);
        EXPECT_FALSE(body->text().contains(QStringLiteral("…"))) << body->text().toStdString();
        // The same comparison as for the title. The path has a space of its own in "moved away",
        // which is why spaces have to go from the expected text as well.
        EXPECT_EQ(QString(body->text()).remove(u'\n').remove(u' '),
                  L10n::format(L("shell.changes.folderGone.body"), {context.project->path}).remove(u' '))
            << body->text().toStdString();
        // Maps the lower edge of the text into the block. If it lay below the block's height, the
        // last lines would be cut off even though the text is complete.
        EXPECT_LE(body->mapTo(block, QPoint(0, body->height())).y(), block->height());
        if (QLatin1String(language) == QLatin1String("de"))
            window->grab().save(screenshotPath(QStringLiteral("panel-changes-folder-gone-narrow-de.png")));
    }
}

TEST_F(ChangesViewsTest, DiscardSheetListsSixPathsAndCountsAll)
{
    QList<GitChange> changes;
    // Seven is one more than the sheet lists. The title has to count the full seven while the list
    // stops at six.
    for (int i = 0; i < 7; ++i)
        changes.append(GitChange{QStringLiteral("dir/file%1.txt").arg(i), GitChange::Kind::modified, false, 1, 0});
    DiscardSheet sheet(changes);
    EXPECT_EQ(sheet.title(), QStringLiteral("Discard 7 files?"));
    EXPECT_EQ(sheet.listedPaths().size(), 6);
}

TEST_F(ChangesViewsTest, ReviewTabFollowsTheGhStates)
{
    kavrit::test::TempHome &home = env;
    // Puts the folder of the fake gh first in PATH through the profile, so a login shell started
    // in this home finds it before an installed one. It is written before the service is created.
    ASSERT_TRUE(kavrit::test::writeFile(home.home() + QStringLiteral("/.profile"),
                                        "PATH=\"" KAVRIT_FIXTURES_DIR "/git/fake-gh:$PATH\"\nexport PATH\n"));
    kavrit::test::ScopedEnv log("FAKE_GH_LOG", home.path(QStringLiteral("gh.log")).toLocal8Bit());
    kavrit::test::ScopedEnv mode("FAKE_GH_MODE", "ready");
    // The pull request the fake gh is given to report, as JSON. Its address names the same o/r
    // repository as the origin remote added below.
    kavrit::test::ScopedEnv pr("FAKE_GH_PR",
                               R"({"number":42,"title":"Side-by-side diff with line comments","url":"https://github.com/o/r/pull/42","state":"OPEN","isDraft":false})");
    repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("https://github.com/o/r.git")});
    GhService gh(QStringLiteral("/bin/sh"));
    auto *tab = new PanelReviewTab(context, gh, nullptr);
    auto window = host(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->pullRequestArea() == QStringLiteral("pullRequest"); }));
    window->grab().save(screenshotPath(QStringLiteral("panel-review.png")));

    // Without gh the notice offers to check the tools.
    GhService missing(QStringLiteral("/bin/false"));
    // Sets the state by hand, so the tab can be checked straight away, with no wait and no window.
    missing.setTool(GhTool::missing);
    PanelReviewTab noTool(context, missing, nullptr);
    EXPECT_EQ(noTool.pullRequestArea(), QStringLiteral("noTool"));
}

TEST(ReviewTabTest, OpensOnlyWebAddresses)
{
    // The scheme decides, and its case does not matter: "HTTPS" passes, while other schemes, plain
    // text and an empty string do not.
    const QList<std::pair<const char *, bool>> cases = {
        {"https://github.com/o/r/pull/1", true}, {"http://example.com/pr", true},  {"HTTPS://GitHub.com/x", true},
        {"file:///etc/passwd", false},           {"javascript:alert(1)", false},   {"ssh://host/x", false},
        {"not a url", false},                    {"", false},
    };
    for (const auto &[url, ok] : cases)
        EXPECT_EQ(PanelReviewTab::isWebAddress(QString::fromUtf8(url)), ok) << url;
}

TEST_F(ChangesViewsTest, DiffSurfaceShowsItsFileSideBySideAndSendsACommentFromItsCheckout)
{
    // The tab works in a linked worktree, while the active surface is the project folder.
    QTemporaryDir parent;
    const QString linked = QDir(parent.path()).filePath(QStringLiteral("task"));
    // Git does not check out one branch in two worktrees by default, so the linked one gets a new
    // branch of its own.
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("task"), linked});
    // Only the linked copy is edited. The project folder stays clean, so a view reading the wrong
    // checkout would find no change to show.
    kavrit::test::writeFile(QDir(linked).filePath(QStringLiteral("src/app/main.py")),
                            "def main():\n    return 2  # changed\n\n\nprint(main(), 'done')\n");
    context.surfaceWorktree = linked;
    diff.setFilter(DiffService::Scope::uncommitted);

    auto *view = new DiffSurfaceView(context, diff, *context.project, QUuid::createUuid(), QStringLiteral("src/app/main.py"));
    view->setToolStates(allAgentsReady());
    auto window = host(view, {1000, 520});
    ASSERT_TRUE(waitUntil([&] { return !view->showsEmptyState(); }));
    EXPECT_EQ(diff.loadedPath(), linked);
    EXPECT_EQ(view->headerPath(), QStringLiteral("src/app/main.py"));
    SideBySideDiffContent *content = view->content();
    ASSERT_EQ(content->layout().blocks.size(), 1);
    const SideBySideLayout::Row changed = content->layout().blocks[0].rows[1];
    ASSERT_TRUE(changed.pair.old && changed.pair.new_);
    // Ranges count characters from zero and leave out the end. Four spaces, "return" and a space
    // take up 0 to 10, so the old "1" is 11 to 12. The new text "2  # changed" is 12 characters
    // long and runs from 11 to 23.
    EXPECT_EQ(changed.oldChanged, (CharRange{11, 12}));
    EXPECT_EQ(changed.newChanged, (CharRange{11, 23}));

    // Hovering a row shows its trigger; a click opens the composer under it.
    // The move is sent to the view, not made with the X pointer, which the window tests
    // beside this one share: a Leave from their pointer would end the hover.
    const QRect row = *content->rowRect(changed.id);
    QMouseEvent move(QEvent::MouseMove, QPointF(row.center()), content->viewport()->mapToGlobal(QPointF(row.center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the move before it returns, so the hover can be checked at once.
    QApplication::sendEvent(content->viewport(), &move);
    ASSERT_EQ(content->hoveringRow(), changed.id);
    const QPoint trigger = content->triggerRect(changed.id).center();
    QTest::mousePress(content->viewport(), Qt::LeftButton, {}, trigger);
    QTest::mouseRelease(content->viewport(), Qt::LeftButton, {}, trigger);
    ASSERT_EQ(content->commentingRow(), changed.id);
    DiffCommentComposer *composer = content->composer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->lineLabel(), QStringLiteral("Line 2"));
    EXPECT_FALSE(composer->canSubmit());
    composer->setDraft(QStringLiteral("  Why does this return 2 now instead of the old value?\nKeep it.\n"));
    EXPECT_TRUE(composer->canSubmit());
    QApplication::processEvents();
    window->grab().save(screenshotPath(QStringLiteral("diff-composer.png")));

    // The composer starts with the split on, as the composer test below expects. Turning it off
    // shows that the choice reaches startChat and is not merely a default.
    composer->setSplit(false);
    composer->commentButton()->click();
    ASSERT_EQ(context.chats.size(), 1);
    const FakeContext::Chat chat = context.chats.first();
    // The chat must start where the commented file lives. The project path here would send the
    // agent to a checkout without the change.
    EXPECT_EQ(chat.folder, linked);
    EXPECT_EQ(chat.kind, SessionKind::claude);
    EXPECT_FALSE(chat.split);
    // The title is the draft without its leading spaces, cut at 40 characters, even in the middle
    // of a word.
    EXPECT_EQ(chat.title, QStringLiteral("Why does this return 2 now instead of th"));
    EXPECT_TRUE(chat.prompt.startsWith(QStringLiteral("In src/app/main.py, around line 2")));
    EXPECT_TRUE(chat.prompt.contains(QStringLiteral("Keep it.")));
    // Sending closes the composer, possibly a little later, so it is asked for again at each try
    // and not through the pointer held above.
    ASSERT_TRUE(waitUntil([&] { return !content->composer(); }));
    EXPECT_FALSE(content->commentingRow());
}

TEST(DiffCommentComposerTest, OffersOnlyReadyAgentsAndTrimsTheRequest)
{
    AgentToolStates states;
    for (const AgentTool &tool : agentTools()) {
        // Splits the two conditions: gemini is missing, codex is installed and connected, and the
        // others are installed but not connected. Only codex meets both, so it alone may be
        // offered.
        states.states.insert(tool.id, tool.sessionKind == SessionKind::gemini ? ToolState::missing() : ToolState::installed());
        states.authStates.insert(tool.id, tool.sessionKind == SessionKind::codex ? AuthState::connected : AuthState::notConnected);
    }
    // Without a line number the label falls back to a general text.
    DiffCommentComposer composer(std::nullopt, states);
    EXPECT_EQ(composer.lineLabel(), QStringLiteral("Changed line"));
    EXPECT_EQ(composer.availableAgents(), QList<SessionKind>{SessionKind::codex});
    composer.show();
    EXPECT_EQ(composer.kind(), SessionKind::codex); // moved to the first ready agent on show
    QList<QString> sent;
    QObject::connect(&composer, &DiffCommentComposer::submitted, &composer,
                     [&](const QString &text, SessionKind, bool split) {
                         sent << text;
                         EXPECT_TRUE(split);
                     });
    // A draft of nothing but blanks counts as empty, even though an agent is ready.
    composer.setDraft(QStringLiteral(" \n "));
    EXPECT_FALSE(composer.canSubmit());
    composer.setDraft(QStringLiteral("  first\nsecond\n"));
    // Ctrl+Return sends from the editor. The blanks around the text are trimmed, while the line
    // break inside it stays.
    QTest::keyClick(composer.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent, QList<QString>{QStringLiteral("first\nsecond")});

    // With no agent states at all, nothing can be offered: the menu is disabled, and a proper
    // draft still cannot be sent.
    DiffCommentComposer none(42, AgentToolStates{});
    EXPECT_EQ(none.lineLabel(), QStringLiteral("Line 42"));
    EXPECT_FALSE(none.agentMenu()->isEnabled());
    none.setDraft(QStringLiteral("text"));
    EXPECT_FALSE(none.canSubmit());
    bool cancelled = false;
    QObject::connect(&none, &DiffCommentComposer::cancelled, &none, [&] { cancelled = true; });
    // Escape has to work even here, with a draft written and no agent to send it to, so the user
    // can always leave the composer.
    QTest::keyClick(none.editor(), Qt::Key_Escape);
    EXPECT_TRUE(cancelled);
}
