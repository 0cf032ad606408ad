/*
 * Drives a MainWindow through its AppStore and checks what covers or replaces the workspace
 * (pages, palette, tour, sheets, the isolated bar), along with change counts, keyboard focus and
 * retitling. The usual path is a circle: a call on the store changes its state, the window shows
 * the matching widget, and a click or key on that widget must come back as a change in the store.
 * Tests that open worktree sheets or bars hand the window its services before they ask for one.
 * QSettings, L10n, ProjectChanges and the application palette outlive a window, so a test that
 * changes them must not count on what an earlier one left.
 */
#include "app/views/window/MainWindow.h"
#include "app/services/worktrees/MergeService.h"
#include "app/services/worktrees/WorktreeService.h"
#include "app/views/worktrees/IsolatedWorkspaceBar.h"
#include "app/views/worktrees/WorktreesSection.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"

#include "app/base/L10n.h"
#include "app/services/chrome/ProjectChanges.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/onboarding/WelcomeHome.h"
#include "app/views/onboarding/WelcomeTour.h"

#include <QPushButton>
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"
#include "app/views/window/WindowChrome.h"
#include "tests/support/GitRepo.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QShortcut>
#include <QTest>

#include <csignal>

namespace kavrit::test {
namespace {

// Each test starts with the tour recorded as seen: 31 is the value that skipping the tour is
// expected to leave in the settings. Tests that want it unseen write 30 over it before they make
// their window.
class MainWindowOverlays : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    }

    // A store of its own state file, without projects.
    std::unique_ptr<AppStore> bareStore()
    {
        AppStore::Options options;
        options.stateFilePath = env.path(QStringLiteral("bare/state.json"));
        return std::make_unique<AppStore>(options);
    }
};

TEST_F(MainWindowOverlays, PagesTakeTheCentreInOrderAndTheCloseButtonClearsThemAll)
{
    MainWindow window(store.get());
    window.show();
    // The cost page is asked for first and not closed, then settings takes the centre. After the
    // one click on the close button neither may be left, or the cost page would come up from under
    // settings.
    store->setShowCost(true);
    store->setShowSettings(true);
    EXPECT_EQ(window.centreShown(), WindowZones::Centre::settings);
    auto *page = qobject_cast<PlaceholderPage *>(window.centre()->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("App settings"));
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(store->isOverlayShown());
    EXPECT_EQ(window.centre()->currentWidget(), window.workspace()) << "the cost page does not show afterwards";
    store->setShowShipped(true);
    page = qobject_cast<PlaceholderPage *>(window.centre()->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("Shipped"));
    store->hideOverlays();

    // With the rail hidden, a page gets the gutter and a top padding.
    store->toggleRail();
    store->setShowHistory(true);
    // The padding goes with the page, not with the hidden rail alone: the margin is 14 while the
    // page shows and 0 once the overlays are gone, although the rail is still hidden.
    EXPECT_EQ(window.centre()->parentWidget()->layout()->contentsMargins().top(), 14);
    store->hideOverlays();
    EXPECT_EQ(window.centre()->parentWidget()->layout()->contentsMargins().top(), 0);
}

TEST_F(MainWindowOverlays, EscapeClosesAPageButNotWhileThePaletteIsUp)
{
    MainWindow window(store.get());
    window.show();
    window.activateWindow();
    // Shortcuts and focus depend on the active window, and the window system grants activation
    // some time after it is asked, so no key is sent before this holds.
    ASSERT_TRUE(kavrit::test::waitForActive(&window));
    store->setShowQuota(true);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(store->showQuota());

    // With page and palette both up, Escape must leave the page alone. The palette is then closed
    // through the store and the same key closes the page, which shows that it was the palette that
    // held it back.
    store->setShowQuota(true);
    store->setShowPalette(true);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(store->showQuota());
    store->setShowPalette(false);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(store->showQuota());
}

// A pane that took the focus under the tour (a session restored at start) does not keep its
// keys: Escape skips the tour, and what lies under it gets nothing.
TEST_F(MainWindowOverlays, KeysUnderTheTourAreTheTours)
{
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 30);
    MainWindow window(store.get());
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(kavrit::test::waitForActive(&window));
    store->setShowWelcome(true);
    ASSERT_NE(window.tourOverlay(), nullptr);
    // Stands for a pane under the tour. It is a child of the workspace, which deletes it, so the
    // test does not.
    auto *under = new QLineEdit(window.workspace());
    under->show();
    under->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return under->hasFocus(); }));
    // The key goes straight to the focused line edit, so an empty text means that the press was
    // taken before the edit could handle it. The tour must stay up as well: an ordinary letter
    // does not close it.
    QTest::keyClick(under, Qt::Key_A);
    EXPECT_TRUE(under->text().isEmpty());
    EXPECT_TRUE(store->showWelcome());
    QTest::keyClick(under, Qt::Key_Escape);
    EXPECT_FALSE(store->showWelcome());
    QTest::keyClick(under, Qt::Key_B);
    EXPECT_EQ(under->text(), QStringLiteral("b")) << "the keys are the pane's again once the tour is gone";
}

TEST_F(MainWindowOverlays, ThePaletteClosesOnItsBackdropAndTheTourStandsInFront)
{
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 30);
    MainWindow window(store.get());
    window.resize(1200, 800);
    window.show();
    EXPECT_FALSE(store->showWelcome()) << "the window opens the tour only when the application asks";
    EXPECT_EQ(window.tourOverlay(), nullptr);
    store->setShowWelcome(true);   // the Help menu's way
    ASSERT_NE(window.tourOverlay(), nullptr);
    store->setShowPalette(true);
    ASSERT_NE(window.paletteOverlay(), nullptr);
    window.resize(1300, 800);   // the zones are laid out again
    QTRY_COMPARE(window.centralWidget()->width(), 1300);
    // Qt keeps a widget's children in stacking order, the later ones in front. The indexes must
    // therefore rise from the sidebar toggle to the palette to the tour, and the resize just
    // before must not have mixed them up.
    const QObjectList order = window.centralWidget()->children();
    EXPECT_GT(order.indexOf(window.tourOverlay()), order.indexOf(window.paletteOverlay()));
    EXPECT_GT(order.indexOf(window.paletteOverlay()), order.indexOf(window.sidebarToggle()));
    EXPECT_EQ(window.paletteOverlay()->size(), window.centralWidget()->size());

    // Finishing the tour marks it seen; it does not open again.
    auto *card = qobject_cast<WelcomeTour *>(window.tourOverlay()->card());
    ASSERT_NE(card, nullptr);
    // The window lets go of the overlay as soon as the tour is skipped, while the widget lives on
    // until its fade ends. The pointer has to be taken before the click, because tourOverlay() is
    // null afterwards; the QPointer then turns null by itself when the widget is deleted.
    QPointer<WindowOverlay> fading(window.tourOverlay());
    QTest::mouseClick(card->skipButton(), Qt::LeftButton);
    EXPECT_FALSE(store->showWelcome());
    EXPECT_EQ(QSettings().value(QStringLiteral("welcomeTourSeen")).toInt(), 31);
    EXPECT_EQ(window.tourOverlay(), nullptr);
    QTRY_VERIFY(fading.isNull());   // gone once it has faded out

    // A click on the backdrop, outside the card, closes the palette.
    QTest::mouseClick(window.paletteOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(store->showPalette());
    // The store's flag is clear right after the click, but the overlay may take a little longer to
    // go, hence the retrying check.
    QTRY_COMPARE(window.paletteOverlay(), nullptr);

    window.hide();
    window.show();
    EXPECT_FALSE(store->showWelcome());
}

TEST_F(MainWindowOverlays, WithoutProjectsTheCentreWelcomes)
{
    // The window is given a plain pointer to this store, so the store is declared first: locals
    // are destroyed in reverse order and the window goes before it.
    auto bare = bareStore();
    MainWindow window(bare.get());
    window.show();
    EXPECT_EQ(window.centreShown(), WindowZones::Centre::empty);
    ASSERT_EQ(window.centre()->currentWidget(), window.emptyState());
    auto *home = window.emptyState()->findChild<WelcomeHome *>();
    ASSERT_NE(home, nullptr);
    ASSERT_FALSE(home->actions().isEmpty());
    EXPECT_EQ(home->actions().first()->title(), QStringLiteral("Open a project"));

    // Its top strip answers a double click as a title bar does.
    auto *strip = window.emptyState()->findChild<TitleStrip *>();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->geometry(), QRect(0, 0, window.emptyState()->width(), TitleStrip::height));
    QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(200, 20));
    // The window system may apply the new state later than the double click, so this is retried
    // too.
    QTRY_VERIFY(window.windowState() & Qt::WindowMaximized);
}

// Both ways out of the sheet clear the pending session, but rejecting it leaves the session with
// the store while closeSession takes it away. The sheet has to be asked for a second time, since
// the rejection ended the first request.
TEST_F(MainWindowOverlays, TheCloseSessionSheetStopsTheSessionOnlyWhenConfirmed)
{
    MainWindow window(store.get());
    window.show();
    SessionController *kept = terminalSession();
    store->setSessionPendingClose(kept);
    ASSERT_NE(window.closeSessionSheet(), nullptr);
    window.closeSessionSheet()->reject();
    EXPECT_EQ(store->sessionPendingClose(), nullptr);
    EXPECT_EQ(store->session(kept->id()), kept);

    store->setSessionPendingClose(kept);
    ASSERT_NE(window.closeSessionSheet(), nullptr);
    // Copied while the session is still there. After closeSession the lookup goes by this id and
    // not through a controller that may be gone.
    const QUuid id = kept->id();
    window.closeSessionSheet()->closeSession(false);
    EXPECT_EQ(store->session(id), nullptr);
    EXPECT_EQ(store->sessionPendingClose(), nullptr);
}

TEST_F(MainWindowOverlays, ANewWorkspaceRequestShowsItsSheetUntilDismissed)
{
    MainWindow window(store.get());
    WorktreeService worktrees;
    MergeService merges;
    window.setWorktreeServices(&worktrees, &merges);
    window.show();
    // Request and sheet must end together whichever side starts. Rejecting the sheet clears the
    // request in the store; further down, clearing the request in the store takes the sheet away.
    store->requestNewWorkspace(project, std::nullopt, true);
    ASSERT_NE(window.newWorkspaceSheet(), nullptr);
    EXPECT_TRUE(window.newWorkspaceSheet()->isVisible());
    window.newWorkspaceSheet()->reject();
    EXPECT_FALSE(store->workspaceRequest().has_value());
    store->requestNewWorkspace(project, std::nullopt, false);
    ASSERT_NE(window.newWorkspaceSheet(), nullptr);
    store->setWorkspaceRequest(std::nullopt);   // closed from elsewhere
    EXPECT_EQ(window.newWorkspaceSheet(), nullptr);
}

TEST_F(MainWindowOverlays, AnIsolatedSurfaceShowsItsBarAboveItsPanesAndTheChangesTabListsItsWorktrees)
{
    GitRepo repo;
    const Project git = store->addProject(repo.path());
    const QString folder = env.path(QStringLiteral("trees/iso"));
    bool ok = false;
    // Git itself makes the worktree, on a new branch, so that the bar has a real state to read and
    // the changes tab has a real entry to list.
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
              QStringLiteral("kavrit/iso"), folder},
             &ok);
    ASSERT_TRUE(ok);
    MainWindow window(store.get());
    WorktreeService worktrees;
    MergeService merges;
    window.setWorktreeServices(&worktrees, &merges);
    window.show();
    store->openWorkspaceSurface(git.id, QStringLiteral("iso"), AppStore::Worktree{folder, QStringLiteral("kavrit/iso")});
    ASSERT_NE(window.isolatedBar(), nullptr);
    EXPECT_TRUE(window.isolatedBar()->isVisible());
    // Between the tab bar and the panes.
    EXPECT_GT(window.isolatedBar()->mapTo(&window, QPoint()).y(), window.surfaceView()->tabBar()->mapTo(&window, QPoint()).y());
    // The bar can be visible before its state has been read. The picture is taken after this wait
    // so that it shows the state.
    EXPECT_TRUE(waitUntil([&] { return window.isolatedBar()->stateRead(); }));
    window.grab().save(screenshotPath(QStringLiteral("window-isolated-bar.png")));
    // The changes tab of the side panel lists the project's worktrees under its changes.
    store->select(git);
    store->setPanelTab(ShellPanelTab::changes);
    WorktreesSection *panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = window.findChild<WorktreesSection *>()) != nullptr; }));
    // One worktree was added, so one row is expected. Git counts the repository's own folder as a
    // worktree too, but that one gets no row.
    EXPECT_TRUE(waitUntil([&] { return panel->rows().size() == 1; }));
    // A plain tab comes to the front in place of the isolated surface, and the bar must go with
    // it.
    store->newWorkspaceTab(git);
    EXPECT_EQ(window.isolatedBar(), nullptr);
}

// Changes -> Isolated tasks -> the trash, on a worktree whose shell works in Background: the
// one question names what ends, as the tab's "Close and delete" does, and Return, Escape and a
// double click on the trash keep the worktree and the shell. Its Delete stops the shell before
// git removes the folder, and the branch goes with it.
TEST_F(MainWindowOverlays, TheIsolatedTasksTrashAsksBeforeItEndsWhatWorksThere)
{
    GitRepo repo;
    const Project git = store->addProject(repo.path());
    const QString folder = env.path(QStringLiteral("trees/iso"));
    bool ok = false;
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
              QStringLiteral("kavrit/iso"), folder},
             &ok);
    ASSERT_TRUE(ok);
    MainWindow window(store.get());
    WorktreeService worktrees;
    MergeService merges;
    window.setWorktreeServices(&worktrees, &merges);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    store->openWorkspaceSurface(git.id, QStringLiteral("iso"), AppStore::Worktree{folder, QStringLiteral("kavrit/iso")});
    // The surface's id is kept so that its tab can be closed later, once the shell is running.
    const QUuid tab = store->activeSurface(git.id)->id;
    // A child that ignores the polite requests holds the removal until it is killed.
    SessionController *shell = store->startSession(
        SessionKind::shell, git, QStringLiteral("trap '' TERM HUP; echo ar''med; while :; do sleep 0.1; done"), {});
    ASSERT_TRUE(shell && shell->isLive());
    // The session was started for the project but must run in the active surface's worktree.
    // Otherwise nothing would be working in the folder and the trash would have nothing to name.
    ASSERT_EQ(shell->projectPath(), folder);
    // The script spells the word ar''med. The shell drops the empty quotes and prints armed, while
    // an echo of the command line still has the quotes in it. Finding armed on the screen
    // therefore means that the trap is already set, not just that the command was typed.
    ASSERT_TRUE(waitUntil([&] { return shell->screenLines(40).join(u'\n').contains(QStringLiteral("armed")); }));
    // Read while the shell is live, for the check at the end: by then the session may no longer be
    // there to ask.
    const qint64 group = *shell->childProcessGroup();
    // Its tab closed, the shell works on in Background.
    store->closeSurface(tab, git);
    ASSERT_TRUE(shell->isLive());

    store->select(git);
    store->setPanelTab(ShellPanelTab::changes);
    WorktreesSection *panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = window.findChild<WorktreesSection *>()) && panel->isVisible(); }));
    WorktreeRow *row = nullptr;
    // The row must exist, be visible and have its state in rowStates() before the pointer goes
    // near it.
    ASSERT_TRUE(waitUntil([&] { return (row = panel->row(folder)) && row->isVisible() && panel->rowStates().contains(folder); }));
    // The pointer comes onto the row from outside, and its trash shows.
    const auto trash = [&]() -> QWidget * {
        QTest::mouseMove(&window, QPoint(window.width() / 2, window.height() / 2));
        QTest::mouseMove(row, QPoint(row->width() / 2, row->height() / 2));
        QWidget *anchor = nullptr;
        waitUntil([&] { return (anchor = row->removalAnchor()) && anchor->isVisible(); });
        return anchor;
    };
    // The result of the wait is not used; callers assert on the pointer, which is null if no
    // question has come up by the time the wait ends.
    const auto question = [&]() -> QFrame * {
        QFrame *shown = nullptr;
        waitUntil([&] { return (shown = panel->confirmation()) && shown->isVisible(); });
        return shown;
    };
    // A click as the display gives it, to the window under the widget.
    const auto click = [](QWidget *widget) {
        QWidget *top = widget->window();
        // Sent to the window and not to the widget, so Qt finds the receiver from the position. If
        // something lay over the button, that would get the click, as it would from a real mouse.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
    };
    // The expected sentence is built from the string table and the store's own session names, so
    // it does not depend on the language. It is made now, while the shell still counts as working
    // in the folder. With one session there, the joined list is just its name.
    const QString ends = L10n::format(L("workspace.close.ends"), {store->sessionNamesWorkingIn(folder).join(QString())});
    // What has to hold each time the question is turned down: the folder is on disk, the store
    // still has the same session, and its process runs.
    const auto kept = [&] {
        EXPECT_TRUE(QFileInfo::exists(folder));
        EXPECT_EQ(store->session(shell->id()), shell);
        EXPECT_TRUE(shell->isLive());
    };

    // Return matters as much as Escape here: if Delete were the question's default button, a stray
    // Return would remove the worktree. Each key gets a freshly opened question, and that question
    // must have closed before the next round.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        QWidget *button = trash();
        ASSERT_NE(button, nullptr);
        click(button);
        QFrame *asked = question();
        ASSERT_NE(asked, nullptr) << "deleted without a question";
        auto *ending = asked->findChild<QLabel *>(QStringLiteral("worktreeEnds"));
        ASSERT_NE(ending, nullptr) << "the question names what ends";
        EXPECT_EQ(ending->text(), ends);
        if (key == Qt::Key_Return) {
            // The question is a window of its own, over the main window on the screen.
            EXPECT_TRUE(window.screen()->grabWindow(0).save(screenshotPath(QStringLiteral("worktrees-trash-ends.png"))));
        }
        QTest::keyClick(asked->windowHandle(), key);
        ASSERT_TRUE(waitUntil([&] { return !panel->confirmation(); }));
        kept();
    }
    // A double click on the trash drops nothing: its second press lands on the busy row, or
    // closes the question it opened, as any press beside a question does.
    QWidget *button = trash();
    ASSERT_NE(button, nullptr);
    // As the display gives one: two presses and releases, the second a double click.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
    // A double click may or may not leave a question open, so both ends are allowed. The row has
    // to stop being busy first; then a question that is still up is closed with Escape, and the
    // worktree and shell are checked before and after.
    ASSERT_TRUE(waitUntil([&] { return !panel->busy().contains(folder); }));
    kept();
    if (panel->confirmation())
        QTest::keyClick(panel->confirmation()->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !panel->confirmation(); }));
    kept();

    button = trash();
    ASSERT_NE(button, nullptr);
    click(button);
    QFrame *asked = question();
    ASSERT_NE(asked, nullptr);

    auto *remove = asked->findChild<QPushButton *>(QStringLiteral("worktreeDeleteAnyway"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), L("worktrees.action.delete"));
    click(remove);
    // Stays empty until the folder is found gone, so a wait that runs out cannot pass for an
    // answer.
    std::optional<bool> aliveAtRemoval;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (QFileInfo::exists(folder))
                return false;
            // Signal 0 sends nothing and just reports whether the target exists; the negative
            // number means the whole process group. It is asked in the same poll that first finds
            // the folder missing, so true here would mean that some process of the shell outlived
            // its folder. The long time limit leaves room for a shell that ignores TERM and HUP to
            // be killed first.
            aliveAtRemoval = ::kill(static_cast<pid_t>(-group), 0) == 0;
            return true;
        },
        10000));
    EXPECT_EQ(aliveAtRemoval, false) << "git pulled the folder from under the shell";
    EXPECT_TRUE(store->sessionsWorkingIn(folder).isEmpty());
    // Git prints nothing when no branch has the name, so empty output means that the branch is
    // gone. It may go a moment after the folder, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return repo.git({QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kavrit/iso")}).isEmpty(); }));
}

TEST_F(MainWindowOverlays, SheetsKeepTheWindowsDarkSchemeUnderALightDesktop)
{
    const QPalette before = QApplication::palette();
    // The style's standard palette stands for a desktop with other colours than the program's.
    // Window and sheets must still take theirs from ThemePalette.
    QApplication::setPalette(QApplication::style()->standardPalette());
    {
        // The inner block ends the window and its sheets before the application's palette is put
        // back.
        MainWindow window(store.get());
        WorktreeService worktrees;
        MergeService merges;
        window.setWorktreeServices(&worktrees, &merges);
        window.show();
        EXPECT_EQ(window.palette().color(QPalette::Window), ThemePalette::ground());
        store->requestNewWorkspace(project, std::nullopt, false);
        ASSERT_NE(window.newWorkspaceSheet(), nullptr);
        // In Qt a widget that is a window of its own does not take over its parent's palette by
        // default, so the main window having the right ground says nothing about a sheet.
        EXPECT_EQ(window.newWorkspaceSheet()->palette().color(QPalette::Window), ThemePalette::ground());
        store->setSessionPendingClose(terminalSession());
        ASSERT_NE(window.closeSessionSheet(), nullptr);
        EXPECT_EQ(window.closeSessionSheet()->palette().color(QPalette::WindowText), ThemePalette::textPrimary());
    }
    QApplication::setPalette(before);
}

TEST_F(MainWindowOverlays, ShowingTheWindowAndEachActivationCountEveryProjectsChanges)
{
    const Project second = store->addProject(projectFolder(QStringLiteral("second")));
    ProjectChanges &changes = ProjectChanges::shared();
    QSignalSpy started(&changes, &ProjectChanges::countStarted);
    // Gathers the project ids from the recorded signals into a set, because neither the order of
    // the counts nor a project counted twice matters, just that both projects had one.
    const auto counted = [&started] {
        QSet<QUuid> ids;
        for (const QList<QVariant> &call : started)
            ids.insert(call.at(0).toUuid());
        return ids;
    };
    const QSet<QUuid> both{project.id, second.id};
    MainWindow window(store.get());
    window.show();
    QTRY_COMPARE(counted(), both);
    // Both counts must be over before the record is cleared, so that the activation below starts
    // from rest and its counts are not confused with those of showing the window.
    QTRY_VERIFY(!changes.isCounting(project.id) && !changes.isCounting(second.id));

    started.clear();
    // Emitted by hand in place of the user coming back to the program, so the test does not need
    // the desktop to switch applications.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTRY_COMPARE(counted(), both);
    QTRY_VERIFY(!changes.isCounting(project.id) && !changes.isCounting(second.id));
}

// An agent editing files: its transcript growing asks for a throttled count, and a turn that
// settles counts again, so the rail's +N follows the work.
TEST_F(MainWindowOverlays, ChangeCountsFollowTheAgentsTranscript)
{
    GitRepo repo;
    repo.commitFile(QStringLiteral("a.txt"), "one\n");
    const Project worked = store->addProject(repo.path());
    ProjectChanges &changes = ProjectChanges::shared();
    MainWindow window(store.get());
    window.show();
    // Lets the count that came with showing the window finish while the file is still as
    // committed, so it cannot be mistaken for the one under test.
    QTRY_VERIFY(!changes.isCounting(worked.id));

    // The agent is a cat that waits for input: it stays alive and prints nothing, so the status
    // and transcript change just when the test changes them.
    SessionController *agent = store->startSession(SessionKind::claude, worked, QStringLiteral("exec cat >/dev/null"), {});
    ASSERT_TRUE(agent);
    const QString transcript = env.path(QStringLiteral("transcript.jsonl"));
    agent->bindTranscript(transcript);
    // One line is committed and three are in the file now, so the count further down must come to
    // 2 additions.
    repo.write(QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("{}\n") == 3);
    // QFile buffers what it is given; closing it puts the bytes on disk, where the growth of the
    // transcript can be seen.
    file.close();
    // Only the transcript path schedules: the rail's own requests count at once.
    QTRY_VERIFY_WITH_TIMEOUT(changes.hasScheduled(worked.id), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(changes.stat(worked.id) && changes.stat(worked.id)->additions == 2, 15000);

    // Back to the committed text. With no difference left, the project's stat must go away
    // altogether and not stay behind with old numbers.
    repo.write(QStringLiteral("a.txt"), "one\n");
    // Set up before the status changes, so that the count asked for by the settled turn is
    // recorded. Its second argument is the folder being counted.
    QSignalSpy started(&changes, &ProjectChanges::countStarted);
    agent->setStatus(SessionStatus::idle());
    QTRY_VERIFY(!started.isEmpty());
    EXPECT_EQ(started.first().at(1).toString(), repo.path());
    QTRY_VERIFY(!changes.isCounting(worked.id) && !changes.stat(worked.id));
    agent->terminate();
}

TEST_F(MainWindowOverlays, TheSelectedSessionsTerminalTakesTheKeyboardOnceItsPaneHostsIt)
{
    MainWindow window(store.get());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(kavrit::test::waitForActive(&window));
    SessionController *shell = store->startSession(SessionKind::shell, project, QStringLiteral("exec cat >/dev/null"), {});
    ASSERT_TRUE(shell);
    store->select(shell);
    // Selecting the session is not the end of it: its terminal view must exist, sit in this window
    // and then have the focus. These can come one after another, so they are polled together.
    EXPECT_TRUE(waitUntil([&] {
        auto *view = static_cast<QWidget *>(shell->terminalView());
        return view && view->window() == &window && view->hasFocus();
    }));
    shell->terminate();
}

TEST_F(MainWindowOverlays, ALanguageChangeRetitlesTheChromeInPlace)
{
    L10n &l10n = L10n::shared();
    // The language belongs to a shared object, so the preference found here is put back at the end
    // for the tests that follow.
    const QString preference = l10n.preference();
    l10n.setPreference(QStringLiteral("en"));
    auto bare = bareStore();
    // Two windows, because the welcome page needs a store without projects. This one is never
    // shown, and its page must be retitled all the same.
    MainWindow empty(bare.get());
    MainWindow window(store.get());
    window.show();
    store->setShowSettings(true);
    auto *page = qobject_cast<PlaceholderPage *>(window.centre()->currentWidget());
    ASSERT_NE(page, nullptr);
    PanelTabButton *files = window.panel()->tabButton(ShellPanelTab::files);
    WelcomeHome *home = empty.emptyState()->findChild<WelcomeHome *>();
    ASSERT_NE(home, nullptr);
    const QString toggleTip = window.sidebarToggle()->toolTip();

    l10n.setPreference(QStringLiteral("fr"));
    // Each widget is compared with the pointer taken before the switch, since a page built anew
    // would also have the right words but would lose its state. The texts are just required to
    // differ from the English ones, so a reworded translation does not break the test.
    EXPECT_EQ(window.centre()->currentWidget(), page);
    EXPECT_NE(page->title(), QStringLiteral("App settings"));
    EXPECT_EQ(window.panel()->tabButton(ShellPanelTab::files), files);
    EXPECT_NE(files->caption(), QStringLiteral("Files"));
    EXPECT_NE(window.sidebarToggle()->toolTip(), toggleTip);
    EXPECT_EQ(empty.emptyState()->findChild<WelcomeHome *>(), home);
    EXPECT_NE(home->actions().first()->title(), QStringLiteral("Open a project")) << "the same page, retitled";
    l10n.setPreference(preference);
}

} // namespace
} // namespace kavrit::test
