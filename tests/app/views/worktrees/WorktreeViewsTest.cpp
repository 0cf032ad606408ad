/*
 * Checks the worktree row, the panel, the isolated workspace's bar and the new-workspace sheet
 * against real git repositories, with the store's side replaced by FakeActions. The views read and
 * change worktrees through a WorktreeService and report what should be opened, started or closed
 * to the actions, whose lists the tests then read. Git answers later than it is asked, so nearly
 * every step waits for a view's state to settle before anything is read from it. Several tests run
 * one scenario in three languages and put English back afterwards. Pictures of the views are saved
 * along the way.
 */
#include "app/services/worktrees/MergeRefusalText.h"
#include "app/services/worktrees/WorkspaceActions.h"
#include "app/base/WhenReady.h"
#include "app/services/worktrees/WorktreeService.h"
#include "app/services/changes/DiffService.h"
#include "app/views/worktrees/IsolatedWorkspaceBar.h"
#include "app/views/worktrees/NewWorkspaceSheet.h"
#include "app/views/worktrees/WorktreeRow.h"
#include "app/views/worktrees/WorktreesSection.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "tests/app/services/worktrees/WorktreeTestSupport.h"
#include "tests/app/services/git/GitTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Records what the views ask of the store; a discard goes to the real service.
class FakeActions : public WorkspaceActions {
public:
    // The service is held by reference and must outlive this object.
    explicit FakeActions(WorktreeService &service) : m_service(service) {}

    // What openWorkspace was asked for, so a test can compare the path and branch with the sheet's
    // plan.
    struct Opened {
        QString title;
        std::optional<QString> path;
        std::optional<QString> branch;
    };
    QList<Opened> opened;
    QList<SessionKind> started;
    // Folders and surface ids are kept apart because the views report differently: the panel
    // closes all surfaces of a folder, while the bar closes the one surface it belongs to.
    QStringList closedFolders;
    QList<QUuid> closed;
    // Counts the requests and not the successes, so a discard that git refuses is in it too.
    int discards = 0;
    QStringList working;   // the sessions in every worktree
    QStringList ended;     // the folders whose sessions were ended
    std::optional<QString> leftAtEnd;  // a file the sessions leave in the folder as they end

    // Opens nothing, but hands back a fresh id so that the caller carries on as after a real
    // opening.
    std::optional<QUuid> openWorkspace(const Project &, const QString &title, const std::optional<QString> &path,
                                       const std::optional<QString> &branch) override
    {
        opened.append({title, path, branch});
        return QUuid::createUuid();
    }
    void startAgent(const Project &, SessionKind kind, const std::optional<QUuid> &) override { started.append(kind); }
    void requestNewWorkspace(const Project &, bool) override {}
    void closeWorktreeSurfaces(const QString &path) override { closedFolders.append(path); }
    void discardWorkspace(const Project &project, const QString &path, const std::optional<QString> &branch,
                          QObject *context, std::function<void(const WorktreeService::Discarded &)> done) override
    {
        // Counted before the service answers, so a count of 0 proves that the view has not even
        // asked.
        ++discards;
        whenReady(m_service.discard(path, branch, project), context,
                  [done](const WorktreeService::Discarded &discarded) { done(discarded); });
    }
    // The folder is ignored: whatever a test puts in the list is at work in every worktree.
    QStringList sessionsWorkingIn(const QString &) const override { return working; }
    // The order matters to the callers. The sessions are gone and the file they leave is written
    // before done runs, so a view that judges the folder in its callback sees both. The callback
    // comes through the event loop, never from inside this call, and not at all if the context is
    // gone by then.
    void endSessionsIn(const QString &path, QObject *context, std::function<void()> done) override
    {
        ended.append(path);
        working.clear();
        if (leftAtEnd)
            writeFile(QDir(path).filePath(*leftAtEnd), "left\n");
        QTimer::singleShot(0, context, std::move(done));
    }
    void closeSurface(const QUuid &surfaceID, const Project &) override { closed.append(surfaceID); }
    int settledSessionCount(const QUuid &) const override { return 0; }
    QSet<qint64> takenPorts() const override { return {}; }

private:
    WorktreeService &m_service;
};

// The added background rule matches only a widget whose object name is "shot", which is why the
// hosts set that name; any other widget is pictured as it stands. The events are processed so that
// the new style is in force before the grab.
void shoot(QWidget &widget, const QString &name)
{
    widget.setStyleSheet(widget.styleSheet() +
                         QStringLiteral("QWidget#shot { background: %1; }").arg(cssColor(ThemePalette::panel())));
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(screenshotPath(name)));
}

// A sheet at the height its texts need, then saved for a look.
void shootSheet(NewWorkspaceSheet &sheet, const QString &name)
{
    // Wrapped labels settle their height only after the width is known. The sheet is ready once
    // every label of the plan card is shown and its height equals what the layout needs at this
    // width; a picture taken earlier could show cut text.
    EXPECT_TRUE(waitUntil([&] {
        const QList<QLabel *> planned = sheet.planCard()->findChildren<QLabel *>();
        const bool shown = std::all_of(planned.begin(), planned.end(), [&](QLabel *l) { return l->isVisibleTo(&sheet); });
        return shown && sheet.height() == sheet.layout()->totalHeightForWidth(sheet.width());
    }));
    EXPECT_TRUE(sheet.grab().save(screenshotPath(name)));
}

// The order of the members is part of the setup: the service's shell is made in tools, and the
// actions refer to the service. As members are destroyed in reverse, neither is left pointing at
// something gone.
class WorktreeViewsTest : public ::testing::Test {
protected:
    QTemporaryDir tools;
    WorktreeRepo w;
    WorktreeService service{plainShell(tools)};
    FakeActions actions{service};
};

// The rows are fed by hand, so the entry's path need not exist and no git runs. All six share one
// entry and differ only in the state, error, busy, merged and hover values they are given.
TEST_F(WorktreeViewsTest, ARowShowsItsStateAndOnlyTheActionsItsLayoutAllows)
{
    QWidget host;
    host.setObjectName(QStringLiteral("shot"));
    auto *column = new QVBoxLayout(&host);
    WorktreeEntry entry;
    entry.path = QStringLiteral("/work/trees/fix-login");
    entry.branch = QStringLiteral("kavrit/fix-login");
    // The host owns each row, so the pointers stay valid to the end of the test.
    auto make = [&](const QString &name) {
        auto *row = new WorktreeRow(entry, &host);
        row->setLeafName(name);
        row->setFixedWidth(260);
        column->addWidget(row);
        return row;
    };
    WorktreeRow *plain = make(QStringLiteral("no state yet"));
    WorktreeRow *counted = make(QStringLiteral("fix-login"));
    counted->setState(WorktreeRowState{3, 1, MergeReadiness::blocked(MergeReadiness::BlockReason::baseHasDiverged),
                                       RemovalVerdict::needsConfirmation(RemovalConcern::unmergedBranch)});
    WorktreeRow *busy = make(QStringLiteral("busy"));
    busy->setBusy(true);
    WorktreeRow *merged = make(QStringLiteral("merged"));
    merged->setState(WorktreeRowState{1, 0, MergeReadiness::ready(1), RemovalVerdict::safe()});
    merged->setMerged(true);
    WorktreeRow *failed = make(QStringLiteral("failed"));
    // The error comes before the state and is still expected in the dot and the tooltip, so a
    // state arriving afterwards must not hide it.
    failed->setError(QStringLiteral("This worktree is locked"));
    failed->setState(WorktreeRowState{0, 0, MergeReadiness::blocked(MergeReadiness::BlockReason::noCommits),
                                      RemovalVerdict::blocked(RemovalConcern::locked)});
    WorktreeRow *hovered = make(QStringLiteral("hovered"));
    hovered->setState(WorktreeRowState{2, 0, MergeReadiness::ready(2), RemovalVerdict::safe()});
    hovered->setHovering(true);
    host.show();

    // The dot is faint while nothing is known, amber when the merge is blocked, green when it can
    // run and red on an error.
    EXPECT_EQ(plain->dotColor(), ThemePalette::withOpacity(ThemePalette::textSecondary(), 0.4));
    EXPECT_EQ(plain->mergeHelp(), L("worktrees.action.merge"));
    EXPECT_EQ(plain->toolTip(), QStringLiteral("kavrit/fix-login"));
    EXPECT_EQ(counted->dotColor(), ThemePalette::amber());
    EXPECT_EQ(counted->mergeHelp(), L("worktrees.merge.blocked.baseHasDiverged"));
    EXPECT_EQ(failed->dotColor(), ThemePalette::red());
    EXPECT_EQ(failed->toolTip(), QStringLiteral("This worktree is locked"));
    EXPECT_EQ(hovered->dotColor(), ThemePalette::green());
    // Busy shows only the spinner, hovered or not; merged keeps its clean-up only.
    busy->setHovering(true);
    // A null anchor means that the row offers no removal. The busy row has none even under the
    // pointer, and the counted one has none because it is not hovered. The merged row offers its
    // clean-up without any hover.
    EXPECT_EQ(busy->removalAnchor(), nullptr);
    EXPECT_EQ(merged->removalAnchor()->toolTip(), L("worktrees.action.cleanup"));
    EXPECT_EQ(hovered->removalAnchor()->toolTip(), L("worktrees.action.delete"));
    EXPECT_EQ(counted->removalAnchor(), nullptr);
    shoot(host, QStringLiteral("worktree-rows.png"));
}

TEST_F(WorktreeViewsTest, ThePanelListsIsolatedWorktreesJudgesRemovalAndDetachesWhatItRemoved)
{
    // No commit is added to this branch, so all of it is already in main and its removal loses
    // nothing.
    const QString done = w.addWorktree(QStringLiteral("kavrit/done"), QStringLiteral("done"));
    const QString dirty = w.addWorktree(QStringLiteral("kavrit/dirty-work"), QStringLiteral("dirty"));
    // This branch has no "kavrit/" prefix. It must not be listed, so three rows are expected for
    // four worktrees.
    w.addWorktree(QStringLiteral("elsewhere"), QStringLiteral("elsewhere"));
    // An untracked file is enough to count as uncommitted work.
    writeFile(QDir(dirty).filePath(QStringLiteral("wip.txt")), "wip\n");
    const QString ahead = w.addWorktree(QStringLiteral("kavrit/ahead"), QStringLiteral("ahead"));
    commitIn(ahead, QStringLiteral("a.txt"), "a\n");
    commitIn(ahead, QStringLiteral("b.txt"), "b\n");

    QWidget host;
    host.setObjectName(QStringLiteral("shot"));
    host.setFixedWidth(280);
    auto *column = new QVBoxLayout(&host);
    auto *panel = new WorktreesSection(service, actions, &host);
    column->addWidget(panel);
    panel->setProject(w.project);
    host.show();
    // Waits for the states and not just for the rows, as a row without a state has not been judged
    // by git yet. Three states mean that all three verdicts below can be read.
    ASSERT_TRUE(waitUntil([&] { return panel->rowStates().size() == 3; }));
    const QList<WorktreeRow *> rows = panel->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(panel->rowStates().value(done).verdict, RemovalVerdict::safe());
    EXPECT_EQ(panel->rowStates().value(dirty).verdict, RemovalVerdict::needsConfirmation(RemovalConcern::uncommittedChanges));
    // The two commits made above are not in main yet.
    EXPECT_EQ(panel->rowStates().value(ahead).ahead, 2);
    EXPECT_TRUE(panel->rowStates().value(ahead).readiness.isReady);
    panel->row(ahead)->setHovering(true);
    shoot(host, QStringLiteral("worktrees-panel.png"));
    panel->row(ahead)->setHovering(false);

    // Clean and contained in main: removed without asking, and its surfaces closed.
    panel->requestRemoval(panel->row(done)->entry());
    // Both conditions are needed: the folder disappears before the callback that closes the
    // surfaces and ends the busy state, so the folder alone would let the next lines run too
    // early.
    ASSERT_TRUE(waitUntil([&] { return !panel->busy().contains(done) && !QFileInfo::exists(done); }));
    EXPECT_FALSE(panel->confirming().has_value());
    EXPECT_EQ(actions.closedFolders, QStringList{done});

    // Uncommitted work: the question first, then Delete anyway.
    panel->row(dirty)->setHovering(true);
    panel->requestRemoval(panel->row(dirty)->entry());
    // Nothing may be deleted yet; the panel holds the entry as the one being confirmed until a
    // button is pressed.
    ASSERT_TRUE(waitUntil([&] { return panel->confirming().has_value(); }));
    ASSERT_NE(panel->confirmation(), nullptr);
    EXPECT_EQ(panel->confirmation()->findChild<QLabel *>(QStringLiteral("worktreeConcern"))->text(),
              L("worktrees.concern.uncommittedChanges"));
    shoot(*panel->confirmation(), QStringLiteral("worktrees-confirm.png"));
    panel->confirmation()->findChild<QPushButton *>(QStringLiteral("worktreeDeleteAnyway"))->click();
    // The list follows git on its own; the tabs close in the removal's callback, which ends
    // the row's busy state.
    ASSERT_TRUE(waitUntil([&] {
        return !panel->busy().contains(dirty) && !QFileInfo::exists(dirty) && panel->rows().size() == 1;
    }));
    EXPECT_TRUE(actions.closedFolders.contains(dirty));

    // A merge git refuses says in a sentence which file is in the way, with git's words after.
    ASSERT_TRUE(waitUntil([&] { return panel->rowStates().contains(ahead); }));
    // The branch brings its own a.txt, while the project folder holds an untracked file of that
    // name. Git will not overwrite it and refuses the merge.
    const QString inTheWay = QDir(w.project.path).filePath(QStringLiteral("a.txt"));
    writeFile(inTheWay, "mine\n");
    panel->merge(panel->row(ahead)->entry());
    ASSERT_TRUE(waitUntil([&] { return panel->errors().contains(ahead) && !panel->busy().contains(ahead); }));
    // The expected sentence is built by the same helper from the kind and the file name, so the
    // check is that git's output was recognised as this refusal. The blank line after it marks
    // where git's own words begin.
    const QString sentence =
        MergeRefusalText::sentence({MergeRefusal::Kind::untrackedFiles, {QStringLiteral("a.txt")}}, w.project.name);
    EXPECT_TRUE(panel->errors().value(ahead).startsWith(sentence + QStringLiteral("\n\n")))
        << panel->errors().value(ahead).toStdString();
    EXPECT_EQ(panel->row(ahead)->toolTip(), panel->errors().value(ahead));
    // With the obstacle gone the same merge can be tried again on the same row, and the earlier
    // error must not stand in its way.
    ASSERT_TRUE(QFile::remove(inTheWay));

    // The panel's merge lands in the project folder's branch.
    panel->merge(panel->row(ahead)->entry());
    ASSERT_TRUE(waitUntil([&] { return panel->merged().contains(ahead); }));
    // ls-files runs in the project folder and lists tracked files, so b.txt must have arrived by
    // the merge and not as a loose copy.
    EXPECT_TRUE(w.repo.git({QStringLiteral("ls-files")}).contains(QStringLiteral("b.txt")));
}

// A clean worktree with a shell at work in it: the trash asks, naming what ends, though nothing
// of the branch would be lost. What the shell leaves as it ends is judged before git removes
// the folder: the question comes back with it, and only its "Delete anyway" loses it.
TEST_F(WorktreeViewsTest, ThePanelsTrashAsksWhileSomethingWorksInTheWorktreeAndJudgesWhatItLeft)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/busy"), QStringLiteral("busy"));
    // Set before the removal is asked for, since the panel asks the actions who is at work in the
    // folder to decide whether it needs a question.
    actions.working = {QStringLiteral("Shell")};
    actions.leftAtEnd = QStringLiteral("left.txt");
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    auto *panel = new WorktreesSection(service, actions, &host);
    column->addWidget(panel);
    panel->setProject(w.project);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return panel->rowStates().contains(tree); }));
    // Judged on its files alone the folder could go at once, so the question that follows can come
    // only from the session in it.
    EXPECT_EQ(panel->rowStates().value(tree).verdict, RemovalVerdict::safe());

    panel->requestRemoval(panel->row(tree)->entry());
    ASSERT_TRUE(waitUntil([&] { return panel->confirmation() && panel->confirmation()->isVisible(); }))
        << "deleted without a question";
    // The question has two separate labels, one for what would be lost and one for what would end.
    // Here only the second applies.
    EXPECT_EQ(panel->confirmation()->findChild<QLabel *>(QStringLiteral("worktreeConcern")), nullptr);
    auto *ends = panel->confirmation()->findChild<QLabel *>(QStringLiteral("worktreeEnds"));
    ASSERT_NE(ends, nullptr);
    EXPECT_EQ(ends->text(), L10n::format(L("workspace.close.ends"), {QStringLiteral("Shell")}));
    shoot(*panel->confirmation(), QStringLiteral("worktrees-confirm-ends.png"));
    // This answer agrees to ending the shell, not to losing files. The sessions end first,
    // left.txt appears, and the folder is judged a second time.
    panel->confirmation()->findChild<QPushButton *>(QStringLiteral("worktreeDeleteAnyway"))->click();

    ASSERT_TRUE(waitUntil([&] { return panel->confirming().has_value() && panel->confirmation(); }))
        << "removed what the shell left without asking";
    // Exactly one entry: the sessions were ended once, before the second question was asked.
    EXPECT_EQ(actions.ended, QStringList{tree});
    // While the second question is open nothing has been removed.
    EXPECT_TRUE(QFileInfo::exists(QDir(tree).filePath(QStringLiteral("left.txt"))));
    EXPECT_EQ(panel->confirmation()->findChild<QLabel *>(QStringLiteral("worktreeConcern"))->text(),
              L("worktrees.concern.uncommittedChanges"));
    // The sessions' list was emptied as they ended, so the second question names only the file at
    // stake.
    EXPECT_EQ(panel->confirmation()->findChild<QLabel *>(QStringLiteral("worktreeEnds")), nullptr);
    panel->confirmation()->findChild<QPushButton *>(QStringLiteral("worktreeDeleteAnyway"))->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->busy().contains(tree) && !QFileInfo::exists(tree); }));
    // One entry although there were two questions: the surfaces are closed only by the removal
    // that went through.
    EXPECT_EQ(actions.closedFolders, QStringList{tree});
}

// Worktrees made and removed by others (the orchestrator, a terminal) reach the list as git
// has them; one whose folder went without git is not listed.
TEST_F(WorktreeViewsTest, ThePanelListsTheWorktreesGitHasAsTheyComeAndGo)
{
    const QString kept = w.addWorktree(QStringLiteral("kavrit/kept"), QStringLiteral("kept"));
    const QString vanished = w.addWorktree(QStringLiteral("kavrit/vanished"), QStringLiteral("vanished"));
    // Git keeps its record of a worktree whose folder is deleted like this, so the panel has to
    // leave out records that have no folder.
    ASSERT_TRUE(QDir(vanished).removeRecursively());
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    auto *panel = new WorktreesSection(service, actions, &host);
    column->addWidget(panel);
    panel->setProject(w.project);
    host.show();
    // Gives the paths in row order, so the comparisons below check the order as well as the
    // content.
    const auto listed = [&] {
        QStringList paths;
        for (WorktreeRow *row : panel->rows())
            paths << row->entry().path;
        return paths;
    };
    ASSERT_TRUE(waitUntil([&] { return listed() == QStringList{kept}; })) << listed().join(u' ').toStdString();

    // Nothing is called on the panel between this line and the check: the new worktree has to be
    // noticed from git's side. The longer limit leaves time for that notice and the reading after
    // it.
    const QString made = w.addWorktree(QStringLiteral("kavrit/revozev-run"), QStringLiteral("run"));
    EXPECT_TRUE(waitUntil([&] { return listed() == (QStringList{kept, made}); }, 5000)) << listed().join(u' ').toStdString();
    // Removed by git itself, one after the other, again without a word to the panel.
    for (const QString &path : {made, kept})
        ASSERT_EQ(gitIn(w.repo.path(), {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), path})
                      .status,
                  0);
    EXPECT_TRUE(waitUntil([&] { return listed().isEmpty(); }, 5000)) << listed().join(u' ').toStdString();
}

// One commit and one uncommitted file are followed through the whole life of a workspace: read,
// merged, shown again by a second bar and thrown away. The changes panel's service is watched
// alongside, as the merge has to refresh it too.
TEST_F(WorktreeViewsTest, TheBarMergesInOneClickAndCleansUpAfterReadingTheStateAgain)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/add-notes"), QStringLiteral("notes"));
    commitIn(tree, QStringLiteral("n1.txt"), "1\n");
    // Left uncommitted on purpose: the merge takes it along in a commit of its own, which is why 1
    // commit ahead becomes 2 merged commits below.
    writeFile(QDir(tree).filePath(QStringLiteral("draft.md")), "draft\n");
    // The bar needs only the surface's id, title, folder and branch, so the surface is filled in
    // by hand and never put into a store.
    SurfaceMeta surface;
    surface.id = QUuid::createUuid();
    surface.title = QStringLiteral("Add notes");
    surface.worktreePath = tree;
    surface.worktreeBranch = QStringLiteral("kavrit/add-notes");

    QWidget host;
    host.setObjectName(QStringLiteral("shot"));
    host.setFixedWidth(720);
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new IsolatedWorkspaceBar(w.project, surface, service, actions, &host);
    column->addWidget(bar);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return bar->state().has_value(); }));
    EXPECT_EQ(bar->state()->ahead, 1);
    EXPECT_EQ(bar->state()->uncommittedFiles, 1);
    EXPECT_TRUE(bar->canMerge());
    EXPECT_EQ(bar->mergeLabel(), L10n::format(L("workspace.merge.action"), {QStringLiteral("main")}));
    // The body joins what the branch holds from both counts, one commit and one uncommitted file,
    // with a dot between them, and names the branch.
    EXPECT_EQ(bar->discardBody(),
              L10n::format(L("workspace.discard.body"),
                           {L10n::plural(QStringLiteral("workspace.merge.commits"), 1) + QStringLiteral(" · ") +
                                L10n::plural(QStringLiteral("workspace.merge.uncommitted"), 1),
                            QStringLiteral("kavrit/add-notes")}));
    shoot(host, QStringLiteral("isolated-bar.png"));

    // The changes panel of this tab lists the branch's commit against main.
    DiffService &diff = DiffService::shared();
    // The diff service is shared by the whole process. The guard takes the old filter and base
    // branch now, before they are changed, and puts them back however the test ends.
    const auto restore = qScopeGuard([&diff, filter = diff.filter(), base = diff.baseBranch()] {
        diff.setFilter(filter);
        diff.setBaseBranch(base);
    });
    diff.setFilter(DiffService::Scope::all);
    diff.setBaseBranch(QStringLiteral("main"));
    diff.reload(tree);
    // The list must hold the commit before the merge; otherwise the later wait for an empty list
    // would succeed without the merge having done anything.
    ASSERT_TRUE(waitUntil([&] { return diff.loadedPath() == tree && !diff.tree().committed.isEmpty(); }));

    bar->merge();
    // The count may be there while the bar still finishes its work, so both are awaited before the
    // picture and the next steps.
    ASSERT_TRUE(waitUntil([&] { return bar->mergedCommits().has_value() && !bar->isWorking(); }));
    EXPECT_EQ(*bar->mergedCommits(), 2);
    shoot(host, QStringLiteral("isolated-bar-merged.png"));
    // Merged, nothing of the branch differs from main any more, and the panel says so at once.
    EXPECT_TRUE(waitUntil([&] { return diff.tree().committed.isEmpty(); }));
    // The bar after a restart is the bar before it: the clean-up, not a greyed merge.
    {
        // This second bar has merged nothing itself and is given the same surface. The count of 2
        // must therefore be read from what the merge left behind and not from the first bar's
        // memory.
        QWidget later;
        later.setFixedWidth(720);
        auto *laterColumn = new QVBoxLayout(&later);
        auto *again = new IsolatedWorkspaceBar(w.project, surface, service, actions, &later);
        laterColumn->addWidget(again);
        later.show();
        // stateRead tells that the reading is over, whatever it found; before that the buttons are
        // not yet decided.
        ASSERT_TRUE(waitUntil([&] { return again->stateRead(); }));
        EXPECT_EQ(again->mergedCommits(), 2);
        EXPECT_TRUE(again->findChild<QPushButton *>(QStringLiteral("cleanupButton"))->isVisible());
        EXPECT_FALSE(again->findChild<QPushButton *>(QStringLiteral("mergeButton"))->isVisible());
        EXPECT_EQ(again->statusLabel()->text(), L10n::plural(QStringLiteral("workspace.merge.done"), 2));
    }
    // Everything is in main now: the clean-up throws the workspace away without asking.
    bar->discard(false);
    // The surface is closed once the discard has gone through, so its id in the list is the sign
    // that the folder can be looked for.
    ASSERT_TRUE(waitUntil([&] { return actions.closed.size() == 1; }));
    EXPECT_FALSE(bar->isConfirmingDiscard());
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(actions.closed.first(), surface.id);
}

// A commit made in the worktree by anyone (here git itself, as in a terminal) reaches the bar
// at once: the merge that had nothing to merge, and said so, now runs.
TEST_F(WorktreeViewsTest, TheBarFollowsACommitInItsWorktreeAndSaysWhyMergeWaits)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/add-notes"), QStringLiteral("notes"));
    SurfaceMeta surface;
    surface.id = QUuid::createUuid();
    surface.title = QStringLiteral("Add notes");
    surface.worktreePath = tree;
    surface.worktreeBranch = QStringLiteral("kavrit/add-notes");
    QWidget host;
    host.setFixedWidth(720);
    auto *column = new QVBoxLayout(&host);
    auto *bar = new IsolatedWorkspaceBar(w.project, surface, service, actions, &host);
    column->addWidget(bar);
    host.show();
    auto *merge = bar->findChild<QPushButton *>(QStringLiteral("mergeButton"));
    ASSERT_NE(merge, nullptr);
    ASSERT_TRUE(waitUntil([&] { return bar->state().has_value(); }));
    // The branch is level with main, and the tooltip has to give that as the reason and not leave
    // a grey button unexplained.
    EXPECT_FALSE(merge->isEnabled());
    EXPECT_EQ(merge->toolTip(), L("workspace.merge.blocked.empty"));

    // Committed by git directly, with no call on the bar. The button becoming enabled shows that
    // the bar notices changes in its worktree by itself.
    commitIn(tree, QStringLiteral("n1.txt"), "1\n");
    EXPECT_TRUE(waitUntil([&] { return merge->isEnabled(); }, 3000));
    EXPECT_EQ(bar->state()->ahead, 1);
    EXPECT_EQ(merge->toolTip(), L10n::format(L("workspace.merge.help.ready"), {QStringLiteral("main")}));

    // The main checkout holds a file of the same name: git refuses, at length. The bar says in
    // a sentence what is in the way, and keeps git's words a click away.
    ASSERT_TRUE(writeFile(QDir(w.project.path).filePath(QStringLiteral("n1.txt")), "mine\n"));
    bar->merge();
    // The refusal is complete only when the bar has also stopped working; until then its label may
    // still show progress.
    ASSERT_TRUE(waitUntil([&] { return bar->failure().has_value() && !bar->isWorking(); }));
    EXPECT_EQ(*bar->failure(),
              MergeRefusalText::sentence({MergeRefusal::Kind::untrackedFiles, {QStringLiteral("n1.txt")}}, w.project.name));
    EXPECT_TRUE(bar->failureDetail().contains(QStringLiteral("n1.txt"))) << bar->failureDetail().toStdString();
    // The label shows the failure on one line and cuts it when there is no room. A trailing
    // ellipsis is taken off before comparing: "One two…" is checked as "One two", while a text
    // that fits is compared whole.
    const QString shown = bar->statusLabel()->text();
    EXPECT_TRUE(bar->failure()->simplified().startsWith(shown.chopped(shown.endsWith(u'…') ? 1 : 0)))
        << shown.toStdString();
    // The click on the cut text is the only way used here to reach the whole failure, which holds
    // the full sentence and git's output in two labels.
    QTest::mouseClick(bar->statusLabel(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bar->wholeFailure() != nullptr; }));
    EXPECT_EQ(bar->wholeFailure()->findChild<QLabel *>(QStringLiteral("wholeFailureText"))->text(), *bar->failure());
    EXPECT_EQ(bar->wholeFailure()->findChild<QLabel *>(QStringLiteral("wholeFailureDetail"))->text(), bar->failureDetail());
    shoot(host, QStringLiteral("isolated-bar-failed.png"));
    bar->wholeFailure()->grab().save(screenshotPath(QStringLiteral("isolated-bar-failure-whole.png")));
}

// Without a git identity the merge says what to set, git's words a click away, in every
// language; a commit made once it is set ends the failure.
TEST_F(WorktreeViewsTest, AMergeWithoutAGitIdentitySaysWhatToSetUntilItIsMended)
{
    const QString tree = w.addWorktree(QStringLiteral("kavrit/add-notes"), QStringLiteral("notes"));
    // This commit needs an identity, so it has to be made before the identity is taken away.
    commitIn(tree, QStringLiteral("n1.txt"), "1\n");
    // The uncommitted draft forces the merge to make a commit, and it is that commit which git
    // refuses without an identity.
    writeFile(QDir(tree).filePath(QStringLiteral("draft.md")), "draft\n");
    forgetIdentity(w.repo.path());
    SurfaceMeta surface;
    surface.id = QUuid::createUuid();
    surface.title = QStringLiteral("Add notes");
    surface.worktreePath = tree;
    surface.worktreeBranch = QStringLiteral("kavrit/add-notes");
    QWidget host;
    host.setObjectName(QStringLiteral("shot"));
    host.setFixedWidth(720);
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new IsolatedWorkspaceBar(w.project, surface, service, actions, &host);
    column->addWidget(bar);
    host.show();
    // A missing identity does not block the merge beforehand; it shows only when the merge is
    // tried.
    ASSERT_TRUE(waitUntil([&] { return bar->canMerge(); }));
    for (const char *language : {"en", "de", "ja"}) {
        // The language is set for the whole process. L() looks up the text at each call, so the
        // expected sentences below follow it as the bar's do.
        L10n::shared().setPreference(QString::fromLatin1(language));
        bar->merge();
        ASSERT_TRUE(waitUntil([&] { return bar->failure().has_value() && !bar->isWorking(); }));
        // The sentence is translated, while the detail is only checked for being there, as its
        // words are git's own.
        EXPECT_EQ(*bar->failure(), L("workspace.merge.noIdentity"));
        EXPECT_FALSE(bar->failureDetail().isEmpty());
        const QString shown = bar->statusLabel()->text();
        EXPECT_TRUE(bar->failure()->simplified().startsWith(shown.chopped(shown.endsWith(u'…') ? 1 : 0))) << shown.toStdString();
        QTest::mouseClick(bar->statusLabel(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return bar->wholeFailure() != nullptr && bar->wholeFailure()->isVisible(); }));
        EXPECT_EQ(bar->wholeFailure()->findChild<QLabel *>(QStringLiteral("wholeFailureDetail"))->text(), bar->failureDetail());
        const QString name = QString::fromLatin1(language);
        shoot(host, QStringLiteral("isolated-bar-no-identity-%1.png").arg(name));
        bar->wholeFailure()->grab().save(screenshotPath(QStringLiteral("isolated-bar-no-identity-whole-%1.png").arg(name)));
        // Translations differ in length, so the layout is checked in each language and not only in
        // English.
        const LayoutCheck layout(bar->wholeFailure());
        EXPECT_TRUE(layout.faults().isEmpty()) << language << ": " << layout.faults().join(u'\n').toStdString();
        // Closed before the next language, so that the next click has to build the view with the
        // new texts.
        bar->wholeFailure()->close();
    }
    // Later tests compare with English texts.
    L10n::shared().setPreference(QStringLiteral("en"));

    // Mended, and a commit made in a terminal: the failure is gone.
    setIdentity(w.repo.path());
    // Setting the identity changes nothing in the worktree; the commit is what makes the bar read
    // its state again and drop the failure.
    commitIn(tree, QStringLiteral("draft.md"), "draft\n");
    EXPECT_TRUE(waitUntil([&] { return !bar->failure().has_value(); }, 3000));
    EXPECT_FALSE(bar->statusLabel()->isVisible());
}

// Git's long refusal is cut between words in the bar and opens whole from it.
TEST(IsolatedWorkspaceBarText, AFailureIsCutBetweenWords)
{
    const QFontMetrics metrics(QApplication::font());
    // The text holds a line break and a tab, as git prints them. The cut version has to be on one
    // line, so it is compared with the simplified text.
    const QString text = QStringLiteral("error: Your local changes to the following files would be overwritten by merge:\n"
                                        "\tnotes.txt\nPlease commit your changes or stash them before you merge.");
    // Exactly as wide as the words up to "would be", with no room for the ellipsis. At least the
    // last of these words has to be given up.
    const int width = metrics.horizontalAdvance(QStringLiteral("error: Your local changes to the following files would be"));
    const QString cut = IsolatedWorkspaceBar::wordElided(text, metrics, width);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…"))) << cut.toStdString();
    const QString kept = cut.chopped(1);
    // The blank added here proves the cut fell between words: had it stopped at "wou", the text
    // would go on with "l" and the comparison would fail.
    EXPECT_TRUE(text.simplified().startsWith(kept + u' ')) << cut.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(cut), width);
    // A text that fits gets no ellipsis, but its runs of blanks are still drawn together.
    EXPECT_EQ(IsolatedWorkspaceBar::wordElided(QStringLiteral("short  text"), metrics, width), QStringLiteral("short text"));
}

// When git gives no answer, the bar cannot know what would be lost, so it must treat the workspace
// as if it held work.
TEST_F(WorktreeViewsTest, AWorkspaceWhoseStateCannotBeReadIsNeverThrownAwayWithoutAsking)
{
    SurfaceMeta surface;
    surface.id = QUuid::createUuid();
    // A folder that is there, but that git cannot read as a checkout.
    surface.worktreePath = w.treePath(QStringLiteral("vanished"));
    // The folder is made on purpose. Without it the bar would take the workspace for one removed
    // outside, which has its own text and its own way of being thrown away.
    ASSERT_TRUE(QDir().mkpath(*surface.worktreePath));
    surface.worktreeBranch = QStringLiteral("kavrit/vanished");
    IsolatedWorkspaceBar bar(w.project, surface, service, actions);
    bar.show();
    ASSERT_TRUE(waitUntil([&] { return bar.stateRead(); }));
    // The reading has ended without a result. That is different from a reading still to come, and
    // discard must not take the missing state for one with nothing in it.
    EXPECT_FALSE(bar.state().has_value());
    EXPECT_FALSE(bar.canMerge());
    EXPECT_EQ(bar.mergeHelp(), L("workspace.merge.help.loading"));
    // With false the caller has not confirmed anything, so the bar decides for itself whether to
    // ask.
    bar.discard(false);
    ASSERT_TRUE(waitUntil([&] { return bar.isConfirmingDiscard(); }));
    EXPECT_EQ(bar.discardBody(), L10n::format(L("workspace.discard.bodyUnknown"), {QStringLiteral("kavrit/vanished")}));
    // The request reaches the service only after the confirmation, so nothing is counted while the
    // question is open.
    EXPECT_EQ(actions.discards, 0);
    shoot(*bar.confirmation(), QStringLiteral("isolated-bar-confirm.png"));
    // Return where the keys go keeps the workspace, as Cancel does.
    QWidget *focus = bar.confirmation()->focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !bar.isConfirmingDiscard(); }));
    EXPECT_EQ(actions.discards, 0);
    bar.discard(false);
    ASSERT_TRUE(waitUntil([&] { return bar.isConfirmingDiscard(); }));
    // The second way to decline is tried on a newly opened question, as the first one is closed by
    // now.
    bar.confirmation()->findChild<QPushButton *>(QStringLiteral("discardCancel"))->click();
    EXPECT_TRUE(waitUntil([&] { return !bar.isConfirmingDiscard(); }));
    EXPECT_EQ(actions.discards, 0);
}

// A clean workspace has nothing to lose, but the shells and agents in it end with it: with any
// running, the throw-away asks once and names them; with none, it goes at once.
TEST_F(WorktreeViewsTest, ACleanWorkspaceAsksOnlyWhenSomethingRunsInIt)
{
    // Two rounds on like worktrees, first with a shell and an agent at work and then with none.
    // Only the list of sessions differs in what matters, so it alone must decide whether there is
    // a question.
    for (const QStringList &working : {QStringList{QStringLiteral("Shell"), QStringLiteral("Claude Code")}, QStringList{}}) {
        SCOPED_TRACE(working.join(u',').toStdString());
        const QString branch = working.isEmpty() ? QStringLiteral("kavrit/idle") : QStringLiteral("kavrit/busy");
        // The folder takes the last part of the branch name, so "kavrit/busy" goes into "busy" and
        // the two rounds do not meet in one folder.
        const QString tree = w.addWorktree(branch, branch.section(u'/', -1));
        actions.working = working;
        SurfaceMeta surface;
        surface.id = QUuid::createUuid();
        surface.worktreePath = tree;
        surface.worktreeBranch = branch;
        IsolatedWorkspaceBar bar(w.project, surface, service, actions);
        bar.show();
        ASSERT_TRUE(waitUntil([&] { return bar.state().has_value(); }));
        // The actions live through both rounds, so closings are counted from here: the first round
        // goes from 0 to 1 and the second from 1 to 2.
        const int closed = int(actions.closed.size());
        bar.discard(false);
        if (working.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return actions.closed.size() == closed + 1; }));
            EXPECT_FALSE(bar.isConfirmingDiscard());
            EXPECT_FALSE(QFileInfo::exists(tree));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return bar.isConfirmingDiscard(); }));
        // Nothing of the branch would be lost, so the body uses the text for an empty workspace
        // and leaves the warning to the label below it.
        EXPECT_EQ(bar.discardBody(), L10n::format(L("workspace.discard.bodyEmpty"), {branch}));
        auto *ends = bar.confirmation()->findChild<QLabel *>(QStringLiteral("discardEnds"));
        ASSERT_NE(ends, nullptr) << "the question names what ends";
        // The names are joined as the current language joins a list, with its own word for "and",
        // and not with fixed commas.
        EXPECT_EQ(ends->text(),
                  L10n::format(L("workspace.discard.ends"),
                               {AppLanguages::locale(L10n::shared().language()).createSeparatedList(working)}));
        // Still there while the question is open.
        EXPECT_TRUE(QFileInfo::exists(tree));
        shoot(*bar.confirmation(), QStringLiteral("isolated-bar-clean-confirm.png"));
        bar.confirmation()->findChild<QPushButton *>(QStringLiteral("discardConfirm"))->click();
        ASSERT_TRUE(waitUntil([&] { return actions.closed.size() == closed + 1; }));
        EXPECT_FALSE(QFileInfo::exists(tree));
    }
}

// Removed outside Kavrit (git's own "worktree remove --force"): the bar says the folder is not
// found, its one question says so, what the branch holds and what ends, and the throw-away
// deletes the branch. A failure (a locked record of a deleted folder) says why in a sentence,
// git's words a click away, and closes nothing.
TEST_F(WorktreeViewsTest, AWorkspaceRemovedOutsideSaysSoAndIsThrownAwayAfterOneQuestion)
{
    // Builds a surface with a new id for each bar, which lets the end of the test tell whose
    // surface was closed.
    const auto surfaceOn = [](const QString &tree, const QString &branch) {
        SurfaceMeta surface;
        surface.id = QUuid::createUuid();
        surface.title = QStringLiteral("Notes");
        surface.worktreePath = tree;
        surface.worktreeBranch = branch;
        return surface;
    };
    // Answers the bar's one question with yes. A failed ASSERT in here leaves only this lambda, so
    // the callers wait for the outcome themselves.
    const auto confirm = [](IsolatedWorkspaceBar &bar) {
        bar.discard(false);
        ASSERT_TRUE(waitUntil([&] { return bar.isConfirmingDiscard(); }));
        bar.confirmation()->findChild<QPushButton *>(QStringLiteral("discardConfirm"))->click();
    };

    const QString locked = w.addWorktree(QStringLiteral("kavrit/locked"), QStringLiteral("locked"));
    // The lock keeps git from dropping its record once the folder is gone. That is what makes the
    // throw-away below fail, and the reason given here is what git has to say about it.
    ASSERT_EQ(gitIn(w.repo.path(), {QStringLiteral("worktree"), QStringLiteral("lock"), QStringLiteral("--reason"),
                                    QStringLiteral("on a stick"), locked})
                  .status,
              0);
    ASSERT_TRUE(QDir(locked).removeRecursively());
    {
        IsolatedWorkspaceBar bar(w.project, surfaceOn(locked, QStringLiteral("kavrit/locked")), service, actions);
        bar.show();
        // For a folder that is gone the bar reports what remains of the workspace, such as its
        // branch, in place of a state.
        ASSERT_TRUE(waitUntil([&] { return bar.remains().has_value(); }));
        confirm(bar);
        ASSERT_TRUE(waitUntil([&] { return bar.failure().has_value() && !bar.isWorking(); }));
        EXPECT_TRUE(bar.failure()->contains(QStringLiteral("locked"))) << bar.failure()->toStdString();
        // The detail is the reason of the lock word for word, while the sentence above it only
        // says that the worktree is locked.
        EXPECT_EQ(bar.failureDetail(), QStringLiteral("on a stick"));
        // A failed throw-away has to keep the tab, or the user would lose sight of a workspace
        // that is still half there.
        EXPECT_TRUE(actions.closed.isEmpty());
    }

    const QString branch = QStringLiteral("kavrit/notes");
    const QString tree = w.addWorktree(branch, QStringLiteral("notes"));
    // This commit is in no other branch. It gives the question something to name, one commit,
    // although the folder no longer exists.
    commitIn(tree, QStringLiteral("n.txt"), "n\n");
    // Git removes the folder and its record but keeps the branch, which is then all that is left
    // to throw away.
    ASSERT_EQ(gitIn(w.repo.path(), {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), tree})
                  .status,
              0);
    actions.working = {QStringLiteral("zsh"), QStringLiteral("Claude Code")};
    const SurfaceMeta surface = surfaceOn(tree, branch);
    QWidget host;
    host.setObjectName(QStringLiteral("shot"));
    host.setFixedWidth(720);
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new IsolatedWorkspaceBar(w.project, surface, service, actions, &host);
    column->addWidget(bar);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return bar->remains().has_value(); }));
    EXPECT_EQ(bar->statusLabel()->text(), L("shell.changes.folderGone.title"));
    // Without a folder there is nothing to merge from here, so the button is hidden and not merely
    // disabled.
    EXPECT_FALSE(bar->findChild<QPushButton *>(QStringLiteral("mergeButton"))->isVisible());
    shoot(host, QStringLiteral("isolated-bar-gone.png"));

    bar->discard(false);
    ASSERT_TRUE(waitUntil([&] { return bar->isConfirmingDiscard(); }));
    // The body has two parts: that the folder was not found, and then the usual warning with the
    // one commit and the branch.
    EXPECT_EQ(bar->discardBody(), L("workspace.gone.found") + u' '
                                      + L10n::format(L("workspace.discard.body"),
                                                     {L10n::plural(QStringLiteral("workspace.merge.commits"), 1), branch}));
    auto *ends = bar->confirmation()->findChild<QLabel *>(QStringLiteral("discardEnds"));
    ASSERT_NE(ends, nullptr) << "the question names what ends";
    const QString both = AppLanguages::locale(L10n::shared().language()).createSeparatedList(actions.working);
    EXPECT_EQ(ends->text(), L10n::format(L("workspace.discard.ends"), {both}));
    // The refused attempt on the locked worktree has been counted already, so the number is
    // compared with its value here and not with 1.
    const int before = actions.discards;
    shoot(*bar->confirmation(), QStringLiteral("isolated-bar-gone-confirm.png"));
    bar->confirmation()->findChild<QPushButton *>(QStringLiteral("discardConfirm"))->click();
    // One closing in all, as the locked workspace closed nothing; the id below shows that it is
    // this surface.
    ASSERT_TRUE(waitUntil([&] { return actions.closed.size() == 1; }));
    EXPECT_EQ(actions.discards, before + 1);
    EXPECT_EQ(actions.closed.first(), surface.id);
    // An empty listing proves that the branch went too, which a removed folder alone would not
    // show.
    EXPECT_TRUE(w.repo.git({QStringLiteral("branch"), QStringLiteral("--list"), branch}).isEmpty());
    EXPECT_FALSE(w.repo.git({QStringLiteral("worktree"), QStringLiteral("list")}).contains(tree));
}

TEST_F(WorktreeViewsTest, TheSheetPlansLiveFromTheTaskAndOpensTheNewWorktreeWithItsAgent)
{
    // The remembered choice is set against what the request asks for, so the test can tell the two
    // apart: the sheet must follow the request and leave the setting as it was.
    QSettings().setValue(QStringLiteral("workspace.isolatedByDefault"), false);
    // Written but not committed, so a new worktree would lack it unless the plan copies it.
    w.repo.write(QStringLiteral(".env"), "A=1\n");
    NewWorkspaceSheet sheet(NewWorkspaceRequest{QUuid::createUuid(), SessionKind::codex, true}, w.project, service,
                            actions);
    sheet.show();
    EXPECT_TRUE(sheet.isIsolated());
    // An isolated workspace takes its branch name from the task, so it cannot be created while
    // there is none.
    EXPECT_FALSE(sheet.canCreate());
    ASSERT_TRUE(waitUntil([&] { return sheet.hasContext(); }));
    EXPECT_EQ(sheet.currentBranch(), QStringLiteral("main"));
    // Blanks alone do not count as a task and give no plan.
    sheet.setTask(QStringLiteral("   "));
    EXPECT_FALSE(sheet.plan().has_value());
    // The plan is worked out as the task is set. The blanks at the ends are dropped, the letters
    // lowered and the words joined by hyphens, which gives "kavrit/fix-login-on-mobile".
    sheet.setTask(QStringLiteral(" Fix login on mobile "));
    const auto plan = sheet.plan();
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->branch, QStringLiteral("kavrit/fix-login-on-mobile"));
    EXPECT_TRUE(plan->filesToCopy.contains(QStringLiteral(".env")));
    EXPECT_TRUE(sheet.planCard()->isVisible());
    EXPECT_EQ(sheet.createButton()->text(), L("workspace.new.createAndLaunch"));
    shoot(sheet, QStringLiteral("new-workspace-sheet.png"));
    // A forced isolation leaves the remembered choice alone.
    EXPECT_FALSE(QSettings().value(QStringLiteral("workspace.isolatedByDefault")).toBool());

    sheet.submit();
    ASSERT_TRUE(waitUntil([&] { return actions.opened.size() == 1; }));
    // The plan was copied before submitting, so this checks that the worktree was made exactly as
    // the sheet had shown it.
    EXPECT_EQ(actions.opened.first().path, plan->path);
    EXPECT_EQ(actions.opened.first().branch, plan->branch);
    // The agent named in the request is started once, after the workspace has been opened.
    EXPECT_EQ(actions.started, QList<SessionKind>{SessionKind::codex});
    EXPECT_TRUE(QFileInfo::exists(QDir(plan->path).filePath(QStringLiteral(".env"))));
    // The worktrees stand beside the repository, so they are removed here separately.
    QDir(Worktree::worktreeRoot(w.repo.path())).removeRecursively();
}

// The worktrees go beside the project, where a file stands: Create says why in the sheet,
// git's words a click away, and leaves no branch; once mended, the same name is made.
TEST_F(WorktreeViewsTest, ACreateThatFailsSaysWhyInTheSheetAndTheNextTryKeepsTheName)
{
    // The project is placed so that the folder for its worktrees is known, and a file is then put
    // where that folder should be.
    PlacedProject placed;
    ASSERT_TRUE(placed.takePlace());
    // Every round makes a new sheet for the same task. As a failed try leaves no branch behind,
    // each of them must plan the same name again.
    for (const char *language : {"en", "de", "ja"}) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        NewWorkspaceSheet sheet(NewWorkspaceRequest{QUuid::createUuid(), SessionKind::claude, true}, placed.project,
                                service, actions);
        sheet.show();
        ASSERT_TRUE(waitUntil([&] { return sheet.hasContext(); }));
        sheet.setTask(QStringLiteral("Fix login on mobile"));
        const auto plan = sheet.plan();
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->branch, QStringLiteral("kavrit/fix-login-on-mobile"));
        sheet.submit();
        ASSERT_TRUE(waitUntil([&] { return sheet.failure().has_value(); }));
        EXPECT_TRUE(actions.opened.isEmpty());
        // Only main is left: a branch made before the folder failed has to be taken back.
        EXPECT_EQ(placed.branches(), QStringList{QStringLiteral("main")});
        auto *shown = sheet.findChild<QLabel *>(QStringLiteral("workspaceFailure"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->text(), L10n::format(L("worktree.error.placeTaken"), {placed.worktreesPlace()}));
        auto *detail = sheet.findChild<QLabel *>(QStringLiteral("workspaceFailureDetail"));
        // Hidden until asked for, so the translated sentence is what one reads first.
        EXPECT_FALSE(detail->isVisible());
        QTest::mouseClick(sheet.findChild<QPushButton *>(QStringLiteral("workspaceFailureToggle")), Qt::LeftButton);
        EXPECT_TRUE(detail->isVisible());
        // Git's own line, which stays as git wrote it in each language.
        EXPECT_TRUE(detail->text().startsWith(QStringLiteral("fatal:"))) << detail->text().toStdString();
        // The sheet stays usable after a failure, so the user can mend the cause and press Create
        // again.
        EXPECT_TRUE(sheet.createButton()->isEnabled());
        shootSheet(sheet, QStringLiteral("new-workspace-sheet-failed-%1.png").arg(QString::fromLatin1(language)));
        const LayoutCheck layout(&sheet);
        EXPECT_TRUE(layout.faults().isEmpty()) << language << ": " << layout.faults().join(u'\n').toStdString();
    }
    L10n::shared().setPreference(QStringLiteral("en"));

    // The file in the way is removed, which is all that has to change for the same request to
    // succeed.
    ASSERT_TRUE(QFile::remove(placed.worktreesPlace()));
    NewWorkspaceSheet sheet(NewWorkspaceRequest{QUuid::createUuid(), std::nullopt, true}, placed.project, service, actions);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.hasContext(); }));
    sheet.setTask(QStringLiteral("Fix login on mobile"));
    // A branch left over from one of the three failed tries would have taken this name already.
    EXPECT_EQ(sheet.plan()->branch, QStringLiteral("kavrit/fix-login-on-mobile"));
    sheet.submit();
    ASSERT_TRUE(waitUntil([&] { return actions.opened.size() == 1; }));
    EXPECT_FALSE(sheet.failure().has_value());
}

// A folder without git offers only itself: no branch named, no isolated worktree to take,
// whatever the request asked.
TEST_F(WorktreeViewsTest, OutsideGitTheSheetOffersTheFolderAndNoBranch)
{
    // The project is made without a repository, while the requests below still ask for isolation.
    PlacedProject placed(false);
    for (const char *language : {"en", "de", "ja"}) {
        L10n::shared().setPreference(QString::fromLatin1(language));
        NewWorkspaceSheet sheet(NewWorkspaceRequest{QUuid::createUuid(), SessionKind::claude, true}, placed.project,
                                service, actions);
        sheet.show();
        // The context counts as read here too: finding no git is an answer and must not leave the
        // sheet waiting.
        ASSERT_TRUE(waitUntil([&] { return sheet.hasContext(); }));
        EXPECT_FALSE(sheet.canIsolate());
        EXPECT_FALSE(sheet.isIsolated());
        EXPECT_TRUE(sheet.currentBranch().isEmpty());
        // choice(false) describes working in the folder as it is and choice(true) the isolated
        // worktree. Without git the first is named after the folder and the second stays listed
        // but cannot be taken.
        const NewWorkspaceSheet::Choice here = sheet.choice(false);
        EXPECT_EQ(here.title, L("workspace.new.folder.title"));
        EXPECT_EQ(here.chip, placed.project.name);
        const NewWorkspaceSheet::Choice isolated = sheet.choice(true);
        EXPECT_FALSE(isolated.available);
        EXPECT_EQ(isolated.body, L("workspace.new.isolated.needsGit"));
        // Choosing what is not available is ignored, so the sheet cannot be brought into a state
        // it could not carry out.
        sheet.choose(true);
        EXPECT_FALSE(sheet.isIsolated());
        // No task has been set. Working in the folder needs no branch name, so Create is open,
        // unlike in the isolated case.
        EXPECT_TRUE(sheet.canCreate());
        shootSheet(sheet, QStringLiteral("new-workspace-sheet-no-git-%1.png").arg(QString::fromLatin1(language)));
    }
    L10n::shared().setPreference(QStringLiteral("en"));
}

TEST_F(WorktreeViewsTest, CancelWhileTheWorktreeIsMadeOpensNothingAndOffersItsRemoval)
{
    // "npm install" is the plan's setup for a package; this npm takes its time.
    QTemporaryDir bin;
    // The sleep holds the setup step for up to a minute, which leaves time to cancel in the middle
    // of it.
    writeFile(bin.filePath(QStringLiteral("npm")), "#!/bin/sh\nsleep 60\n");
    QFile::setPermissions(bin.filePath(QStringLiteral("npm")), QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    // The folder comes first in PATH, so this npm is found before an installed one. The variable
    // gets its old value back at the end of the test.
    ScopedEnv path("PATH", (bin.path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toUtf8());
    // Committed, so that the new worktree has the package too and the plan includes a setup
    // command.
    w.repo.commitFile(QStringLiteral("package.json"), "{}\n");
    QWidget window;
    window.show();
    // The parent window matters: the question comes up after the sheet has been dismissed, and it
    // is looked for among the window's children.
    auto *sheet = new NewWorkspaceSheet(NewWorkspaceRequest{QUuid::createUuid(), SessionKind::claude, true}, w.project,
                                        service, actions, &window);
    // The sheet deletes itself once it is dismissed, so it must not be used after reject. The plan
    // read below is a copy and can be.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return sheet->hasContext(); }));
    sheet->setTask(QStringLiteral("slow setup"));
    const auto plan = sheet->plan();
    ASSERT_TRUE(plan.has_value());
    ASSERT_FALSE(plan->setupCommands.isEmpty());
    sheet->submit();
    // Cancelling waits for the installing step. By then the worktree and its branch have been
    // made, so there is something left over to ask about.
    ASSERT_TRUE(waitUntil([&] {
        const auto s = service.step(w.project.id);
        return s && s->kind == WorktreeService::Step::Kind::installing;
    }));
    shoot(*sheet, QStringLiteral("new-workspace-sheet-working.png"));
    sheet->reject();
    QMessageBox *ask = nullptr;
    // The question does not come from reject directly; the running setup has to stop first.
    ASSERT_TRUE(waitUntil([&] {
        ask = window.findChild<QMessageBox *>(QStringLiteral("cancelledWorktreeQuestion"));
        return ask != nullptr;
    }));
    // The cancelled sheet must neither open the workspace nor start its agent, even though the
    // worktree exists.
    EXPECT_TRUE(actions.opened.isEmpty());
    EXPECT_TRUE(actions.started.isEmpty());
    ask->findChild<QPushButton *>(QStringLiteral("removeCancelledWorktree"))->click();
    // Folder and branch go in separate steps of git, so both are awaited before the root is
    // removed.
    EXPECT_TRUE(waitUntil([&] {
        return !QFileInfo::exists(plan->path) &&
               w.repo.git({QStringLiteral("branch"), QStringLiteral("--list"), plan->branch}).isEmpty();
    }));
    QDir(Worktree::worktreeRoot(w.repo.path())).removeRecursively();
}

} // namespace
