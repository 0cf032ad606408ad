/*
 * Checks the store's state outside the state file: page flags, change notices, the side rail and
 * panel, projects, and session attention. Setters are called directly and the result is read back
 * from the store, from the feature counters or from QSettings. The fixture clears the settings
 * around each test, so counts start at zero. Change notices arrive through the event loop, so a
 * test has to process events before it looks for them.
 */
#include "tests/support/StoreFixture.h"

#include "app/services/browser/BrowserBridge.h"

#include "app/base/FeatureUsage.h"
#include "app/services/sessions/SessionController.h"


namespace kavrit::test {
namespace {

using StoreStateTest = StoreTest;

// Uses are counted per call with true, not per change: settings set true twice gives 2, and false
// adds nothing.
TEST_F(StoreStateTest, PageFlagsCountEachTimeTheyAreSetTrue)
{
    auto store = makeStore();
    store->setShowSettings(true);
    store->setShowSettings(true);
    store->setShowSettings(false);
    EXPECT_EQ(featureUseCount("settings"), 2);

    store->setShowLauncher(true);
    store->setShowPalette(true);
    // A workspace request counts as a "worktree" use when it is set; clearing it with nullopt
    // further down leaves the count at 1.
    store->setWorkspaceRequest(NewWorkspaceRequest{QUuid::createUuid(), SessionKind::claude, true});
    store->setShowQuota(true);
    store->setShowMCP(true);
    EXPECT_TRUE(store->isOverlayShown());
    store->hideOverlays();
    // Hiding counts nothing and leaves the sheets as they were.
    EXPECT_FALSE(store->isOverlayShown());
    EXPECT_FALSE(store->showQuota());
    EXPECT_TRUE(store->showLauncher());
    EXPECT_TRUE(store->showPalette());
    EXPECT_TRUE(store->workspaceRequest());
    EXPECT_EQ(featureUseCount("quotas"), 1);
    EXPECT_EQ(featureUseCount("mcp"), 1);
    EXPECT_EQ(featureUseCount("worktree"), 1);
    store->setWorkspaceRequest(std::nullopt);
    EXPECT_EQ(featureUseCount("worktree"), 1);
    store->setConfirmingQuit(true);
    EXPECT_EQ(featureUseCount("settings"), 2);
}

// The revision rises inside each call, while storeChanged is queued and merged: 50 calls give 50
// revisions and one signal.
TEST_F(StoreStateTest, ABurstOfSessionChangesRaisesTheRevisionOnceEachAndNotifiesOnce)
{
    auto store = makeStore();
    auto changed = record(store.get(), &AppStore::storeChanged);
    const qint64 before = store->remoteRevision();
    for (int i = 0; i < 50; ++i)
        store->noteRemoteChange();
    EXPECT_EQ(store->remoteRevision(), before + 50);
    EXPECT_EQ(changed->size(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed->size(), 1u);
    // A change after the delivery must queue a new signal; otherwise later changes would go
    // unnoticed.
    store->noteRemoteChange();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed->size(), 2u);
}

// Automatic hiding follows the width with a gap between the two limits: hidden at 1000, still
// hidden at 1100, back at 1120. Hiding by hand is a separate flag, and that one is kept in the
// settings.
TEST_F(StoreStateTest, RailAndPanelFollowTheWindowAndTheirHiddenFlagsPersist)
{
    {
        auto store = makeStore();
        store->updateWindowWidth(1000);
        EXPECT_TRUE(store->shellCollapse().panelAuto);
        EXPECT_FALSE(store->shellCollapse().railAuto);
        // Hysteresis: the panel needs 1120 to come back.
        store->updateWindowWidth(1100);
        EXPECT_TRUE(store->shellCollapse().panelAuto);
        store->updateWindowWidth(1120);
        EXPECT_FALSE(store->shellCollapse().panelAuto);

        store->toggleRail();
        EXPECT_TRUE(store->shellCollapse().railManual);
        EXPECT_EQ(featureUseCount("sidebarHidden"), 1);
        EXPECT_TRUE(QSettings().value("shell.rail.hidden").toBool());
        store->setPanelTab(ShellPanelTab::review);
    }
    // A new store has been given no width yet, so what it shows here comes from the settings.
    auto store = makeStore();
    EXPECT_TRUE(store->shellCollapse().railManual);
    EXPECT_FALSE(store->shellCollapse().panelManual);
    EXPECT_EQ(store->panelTab(), ShellPanelTab::review);
}

TEST_F(StoreStateTest, RevealingFileSearchShowsThePanelOnItsFilesTab)
{
    auto store = makeStore();
    // Wide enough that the panel is not hidden automatically, so the toggle alone decides.
    store->updateWindowWidth(1440);
    store->togglePanel();
    ASSERT_TRUE(store->shellCollapse().panelHidden());
    store->revealFileSearch();
    EXPECT_FALSE(store->shellCollapse().panelHidden());
    EXPECT_EQ(store->panelTab(), ShellPanelTab::files);
    EXPECT_EQ(QSettings().value("shell.panel.tab").toString(), "files");
    // The token rises with each request, which lets a repeated one be told apart even when panel
    // and tab stay the same.
    EXPECT_EQ(store->fileSearchToken(), 1);
    // With the panel shown only the tab and the token change.
    store->revealFileSearch();
    EXPECT_EQ(store->fileSearchToken(), 2);
    EXPECT_FALSE(store->shellCollapse().panelHidden());
}

// Projects are recognised by path, so the third call below returns the first project and leaves
// the list, the use count and the stored peak at 2.
TEST_F(StoreStateTest, AddingAProjectLeavesTheSelectionAndReturnsTheExistingOneForTheSamePath)
{
    auto store = makeStore();
    const Project first = store->addProject(projectFolder("one"));
    // The trailing slash must not end up in the name, which would otherwise be empty.
    const Project second = store->addProject(projectFolder("two/"));
    EXPECT_EQ(first.name, "one");
    EXPECT_EQ(second.name, "two");
    EXPECT_EQ(second.colorIndex, 1);
    // Adding makes no project current, nor any surface.
    EXPECT_FALSE(store->selectedProjectID());
    EXPECT_TRUE(store->surfaceMetas().isEmpty());
    EXPECT_EQ(store->addProject(projectFolder("one")), first);
    EXPECT_EQ(store->projects().size(), 2);
    EXPECT_EQ(featureUseCount("project_add"), 2);
    EXPECT_EQ(QSettings().value("usage.peaks").toMap().value("projects").toInt(), 2);
}

// The count is the number of sessions with the flag set, so clearing one of two leaves 1.
TEST_F(StoreStateTest, AttentionIsCountedAcrossSessions)
{
    auto store = makeStore();
    const Project project = store->addProject(projectFolder("one"));
    SessionController *a = store->spawnSession(SessionKind::claude, std::nullopt, project);
    SessionController *b = store->spawnSession(SessionKind::codex, std::nullopt, project);
    // Connected before the flags are set, because a signal sent earlier would not be recorded.
    auto notify = record(store.get(), &AppStore::attentionNotificationRequested);
    a->setNeedsAttention(true);
    b->setNeedsAttention(true);
    EXPECT_EQ(store->attentionCount(), 2);
    // Neither is selected, so each asks for a system notification.
    EXPECT_EQ(notify->size(), 2u);
    b->clearAttention();
    EXPECT_EQ(store->attentionCount(), 1);
}

TEST_F(StoreStateTest, AStoreWithoutServicesOpensNoListenerAndCapturesNoLoginShell)
{
    // LoginEnv is shared by the whole process, so it is reset first; the checks then show what
    // this store did and not what an earlier test left.
    LoginEnv::resetForTesting();
    auto store = makeStore();
    store->addProject(projectFolder("one"));
    EXPECT_EQ(store->services().browserBridge, nullptr);
    EXPECT_FALSE(LoginEnv::isFinished());
    EXPECT_FALSE(LoginEnv::captured());
}

} // namespace
} // namespace kavrit::test
