/*
 * Covers the main window's life from first show to quit, with and without a store behind it. For a
 * quit, AppDelegate puts the question to the store, the window shows a dialog while the store is
 * asking, and the dialog's answer goes back to the store. Tab closes follow the same path with
 * their own sheet. The language preference is shared by the whole process, so the tests that
 * switch it set English again at their end; one that stops early at a failed ASSERT leaves its
 * language to the next.
 */
#include "app/views/window/MainWindow.h"

#include "app/services/sessions/SessionController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandMenus.h"
#include "app/base/L10n.h"
#include "app/store/AppStore.h"
#include "tests/support/TestEnvironment.h"

#include <QAction>
#include <QLineEdit>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QMenuBar>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(MainWindowSmoke, BuildsWithTitleWorkspaceAndQuit)
{
    MainWindow window;
    // The menus are built with neither store nor delegate, and the quit action must exist even so.
    CommandMenus menus(window.menuBar(), nullptr, nullptr);
    int appeared = 0;
    QObject::connect(&window, &MainWindow::appeared, [&] { ++appeared; });
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kavrit"));
    ASSERT_NE(window.workspace(), nullptr);
    auto *quit = window.findChild<QAction *>(QStringLiteral("action.quit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // Shown again after being closed: the appearance hook runs again.
    window.hide();
    window.show();
    // One signal for each show: the first makes 1, the one after hide() makes 2.
    EXPECT_EQ(appeared, 2);
}

TEST(MainWindowSmoke, ALanguageChangeKeepsTheLiveWidgetsAndMenus)
{
    MainWindow window;
    CommandMenus menus(window.menuBar(), nullptr, nullptr);
    // As a child of the workspace, this widget would be deleted along with it if a language change
    // rebuilt the workspace. Finding the same pointer afterwards shows that it was kept.
    auto *live = new QWidget(window.workspace());
    live->setObjectName(QStringLiteral("live"));
    int retranslated = 0;
    QObject::connect(&window, &MainWindow::retranslated, [&] { ++retranslated; });
    const QWidget *before = window.workspace();
    QAction *quit = menus.action(QStringLiteral("action.quit"));
    // Two switches must give exactly two signals, and the second one also restores English.
    L10n::shared().setPreference(QStringLiteral("de"));
    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(retranslated, 2);
    EXPECT_EQ(window.workspace(), before);
    EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("live")), live);
    EXPECT_EQ(menus.action(QStringLiteral("action.quit")), quit);
}

// Each test puts its state file and project folders under the paths of env, and makes a folder
// before adding it as a project.
class MainWindowQuit : public test::TempHomeTest {};

TEST_F(MainWindowQuit, ShowsTheConfirmationWhileTheStoreAsksAndCancelsOnDismiss)
{
    AppStore::Options options;
    options.stateFilePath = env.path(QStringLiteral("data/state.json"));
    AppStore store(options);
    QDir().mkpath(env.path(QStringLiteral("p")));
    const Project project = store.addProject(env.path(QStringLiteral("p")));
    // The spawned session gives the quit something to ask about, so the delegate answers `later`
    // instead of letting the quit go on at once.
    store.spawnSession(SessionKind::claude, std::nullopt, project);
    AppDelegate delegate;
    // An empty function takes the place of the real quit, so confirming below does not end the
    // test process.
    delegate.setQuitForTesting([] {});
    delegate.store = &store;
    MainWindow window(&store);
    window.show();

    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    ASSERT_NE(window.quitConfirmation(), nullptr);
    EXPECT_TRUE(window.quitConfirmation()->isVisible());
    window.quitConfirmation()->reject();
    // A dismissal must undo the whole request at once: the dialog is gone, the store no longer
    // asks and no reply is owed. Were the reply still pending, the next request would get `cancel`
    // instead of `later`.
    EXPECT_EQ(window.quitConfirmation(), nullptr);
    EXPECT_FALSE(store.confirmingQuit());
    EXPECT_FALSE(store.quitReplyPending());
    EXPECT_FALSE(store.terminationStarted());

    // Confirming stops everything.
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    ASSERT_NE(window.quitConfirmation(), nullptr);
    window.quitConfirmation()->confirm();
    EXPECT_TRUE(store.terminationStarted());
}

TEST_F(MainWindowQuit, ALanguageChangeRetitlesTheOpenConfirmationAndTheMenusAtOnce)
{
    AppStore::Options options;
    options.stateFilePath = env.path(QStringLiteral("data/state.json"));
    AppStore store(options);
    QDir().mkpath(env.path(QStringLiteral("p")));
    store.spawnSession(SessionKind::claude, std::nullopt, store.addProject(env.path(QStringLiteral("p"))));
    AppDelegate delegate;
    delegate.setQuitForTesting([] {});
    delegate.store = &store;
    // Set before the window and menus are built, so that the titles start from a known language.
    L10n::shared().setPreference(QStringLiteral("en"));
    MainWindow window(&store);
    CommandMenus menus(window.menuBar(), &store, &delegate);
    window.show();
    ASSERT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    ASSERT_NE(window.quitConfirmation(), nullptr);
    EXPECT_EQ(window.quitConfirmation()->windowTitle(), QStringLiteral("Quit Kavrit?"));

    L10n::shared().setPreference(QStringLiteral("de"));
    // The dialog is fetched again after the switch and not kept in a variable, because the switch
    // may put a new object in its place.
    ASSERT_NE(window.quitConfirmation(), nullptr);
    EXPECT_TRUE(window.quitConfirmation()->isVisible());
    EXPECT_EQ(window.quitConfirmation()->windowTitle(), QStringLiteral("Kavrit beenden?"));
    QAction *settings = menus.action(QStringLiteral("action.settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), QStringLiteral("Einstellungen…"));
    // The rebuilt confirmation still answers the pending quit, and still refuses a second one.
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    window.quitConfirmation()->reject();
    EXPECT_FALSE(store.quitReplyPending());
    EXPECT_FALSE(store.terminationStarted());
    L10n::shared().setPreference(QStringLiteral("en"));
}

// Titles and placeholders given in English follow a switch to German at once: the
// terminal tab's default title and the files tab's search field.
TEST_F(MainWindowQuit, ALanguageChangeRetitlesDefaultTabsAndTheFilesSearch)
{
    AppStore::Options options;
    options.stateFilePath = env.path(QStringLiteral("data/state.json"));
    AppStore store(options);
    QDir().mkpath(env.path(QStringLiteral("p")));
    L10n::shared().setPreference(QStringLiteral("en"));
    const Project project = store.addProject(env.path(QStringLiteral("p")));
    store.select(project);
    // Chosen before the window is built, so that the files tab's search field is among the line
    // edits searched below.
    store.setPanelTab(ShellPanelTab::files);
    MainWindow window(&store);
    window.show();
    // Asks the store anew on each call, so the title comes in the language of that moment. Without
    // a terminal tab it gives an empty string, which fails the comparison.
    const auto terminalTitle = [&] {
        for (const SurfaceMeta &meta : store.tabSurfaces(project.id))
            if (meta.kind == SurfaceKind::terminal)
                return store.tabTitle(meta);
        return QString();
    };
    ASSERT_EQ(terminalTitle(), QStringLiteral("Workspace"));
    L10n::shared().setPreference(QStringLiteral("de"));
    EXPECT_EQ(terminalTitle(), QStringLiteral("Arbeitsbereich"));
    QStringList placeholders;
    for (QLineEdit *edit : window.findChildren<QLineEdit *>())
        placeholders << edit->placeholderText();
    EXPECT_TRUE(placeholders.contains(L("shell.files.search"))) << placeholders.join(u',').toStdString();
    // Needed beside the check above: if the German lookup fell back to the English text, that
    // check alone would still pass.
    EXPECT_FALSE(placeholders.contains(QStringLiteral("Search files")));
    L10n::shared().setPreference(QStringLiteral("en"));
}

TEST_F(MainWindowQuit, AskedTabClosesShowTheirConfirmationInTheWindow)
{
    AppStore::Options options;
    options.stateFilePath = env.path(QStringLiteral("data/state.json"));
    AppStore store(options);
    QDir().mkpath(env.path(QStringLiteral("p/wt")));
    const Project project = store.addProject(env.path(QStringLiteral("p")));
    store.newWorkspaceTab(project);
    store.openWorkspaceSurface(project.id, QStringLiteral("feature"),
                               AppStore::Worktree{env.path(QStringLiteral("p/wt")), QStringLiteral("feature")});
    const auto tabs = store.tabSurfaces(project.id).size();
    ASSERT_GE(tabs, 2u);
    MainWindow window(&store);
    window.show();

    // The tab does not close at once here. The store only notes the surface as pending, and the
    // window shows the sheet for it.
    store.closeCurrent();
    ASSERT_TRUE(store.surfacePendingClose().has_value());
    auto *sheet = window.findChild<QDialog *>(QStringLiteral("closeSurfaceSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
    EXPECT_FALSE(store.surfacePendingClose().has_value());
    // A dismissed sheet must leave the number of tabs as it was before the request.
    EXPECT_EQ(store.tabSurfaces(project.id).size(), tabs);
}
