/*
 * Drives a MainWindow through its AppStore and checks what the window shows in answer: a launcher
 * sheet, a configuration page in the centre stack, and a task tab with nothing behind it. Control
 * also runs the other way, since dismissing the sheet has to write back to the store.
 */
#include "app/views/window/MainWindow.h"

#include "app/store/AppStore.h"
#include "tests/support/StoreFixture.h"

#include "app/views/kit/KitBlocks.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/views/orchestrator/board/RevozevTaskSurfaceView.h"

#include <QCoreApplication>
#include <QStackedWidget>

namespace kavrit::test {
namespace {

using MainWindowPages = StoreFixture;

TEST_F(MainWindowPages, LauncherFlagOpensTheSheetAndClosingItClearsTheFlag)
{
    MainWindow window(store.get());
    window.show();
    // The sheet is looked up without running the event loop, so the window must answer the store's
    // change before this call returns.
    store->setShowLauncher(true);
    ASSERT_NE(window.launcherSheet(), nullptr);
    EXPECT_TRUE(window.launcherSheet()->isVisible());
    window.launcherSheet()->reject();
    EXPECT_FALSE(store->showLauncher());
}

TEST_F(MainWindowPages, ConfigurationPageTakesTheWorkspacesPlaceWhileShown)
{
    // Declared before the window, which is given its address, so that it is destroyed after it.
    AgentConfigService config;
    MainWindow window(store.get());
    window.setAgentConfig(&config);
    window.show();
    QStackedWidget *centre = window.centre();
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->currentWidget(), window.workspace());

    store->setShowConfig(true);
    ASSERT_NE(window.configPage(), nullptr);
    EXPECT_EQ(centre->currentWidget(), window.configPage());
    ConfigView *page = window.configPage();

    store->hideOverlays();
    EXPECT_EQ(centre->currentWidget(), window.workspace());
    store->setShowConfig(true);
    EXPECT_EQ(window.configPage(), page);   // the page is kept, not made again
}

} // namespace
} // namespace kavrit::test

namespace kavrit::test {
namespace {

TEST_F(MainWindowPages, ABlockTabOfARunThatIsGoneSaysSo)
{
    MainWindow window(store.get());
    window.show();
    // The test inserts no run for this key, so the tab opens with nothing to show but the notice.
    store->openSurface(SurfaceKind::revozevTask, QStringLiteral("Task"), QStringLiteral("task"), project, false);
    QCoreApplication::processEvents();
    auto *task = window.surfaceView()->findChild<RevozevTaskSurfaceView *>();
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(task->isVisible());
    EXPECT_TRUE(task->showsGoneNotice());
}

} // namespace
} // namespace kavrit::test
