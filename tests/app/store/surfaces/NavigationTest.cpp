#include "tests/support/StoreFixture.h"

#include "core/base/WorkspaceJson.h"

namespace kavrit {
namespace {

using NavigationTest = test::StoreFixture;

TEST_F(NavigationTest, SelectingASessionShowsItInItsProject)
{
    QDir().mkpath(env.path("other"));
    const Project other = store->addProject(env.path("other"));
    SessionController *s = terminalSession();
    store->hideFromPane(*store->activeTree(project.id).leafID(s->id()), project.id);
    store->setProjectCollapsed(project.id, true);
    store->setShowQuota(true);
    s->setNeedsAttention(true);

    EXPECT_TRUE(saves([&] { store->select(s); }));
    EXPECT_EQ(store->selectedSessionID(), s->id());
    EXPECT_EQ(store->selectedProjectID(), project.id);
    EXPECT_FALSE(store->collapsedProjects().contains(project.id));
    EXPECT_FALSE(store->showQuota());
    EXPECT_FALSE(s->needsAttention());
    EXPECT_EQ(store->activeTree(project.id).contentIDs(), std::vector<QUuid>{s->id()});
    (void)other;
}

TEST_F(NavigationTest, SelectingAChatShowsItThroughAChatSurface)
{
    store->setPaneArea(QSizeF(2400, 1200));
    SessionController *tabbed = liveSession();
    const QUuid tab = store->openSurface(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(tabbed->id()), project, false);
    // A chat whose tab was closed while it ran.
    SessionController *untabbed = liveSession();

    store->select(tabbed);
    EXPECT_EQ(store->activeSurface(project.id)->id, tab);
    store->select(untabbed);
    const auto shown = store->embeddedSurface(store->activeTree(project.id).contentIDs().back(), project.id);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->kind, SurfaceKind::chat);
    EXPECT_EQ(shown->payload, WorkspaceJson::uuidText(untabbed->id()));
    // Never the session's id itself in a pane: a pane shows a chat only through its surface.
    for (const SurfaceMeta &meta : store->surfaces(project.id))
        EXPECT_FALSE(store->surfaceTrees().value(meta.id).leafID(untabbed->id()));
}

TEST_F(NavigationTest, SelectingASessionOfADeletedProjectKeepsTheProjectSelection)
{
    Project ghost;
    ghost.id = QUuid::createUuid();
    ghost.path = env.path("ghost");
    SessionController *orphan = store->spawnSession(SessionKind::claude, std::nullopt, ghost);
    const auto selectedBefore = store->selectedProjectID();
    orphan->setNeedsAttention(true);
    store->setShowCost(true);

    // Only the selected session changes, which the file does not hold.
    EXPECT_FALSE(saves([&] { store->select(orphan); }));
    EXPECT_EQ(store->selectedSessionID(), orphan->id());
    EXPECT_EQ(store->selectedProjectID(), selectedBefore);
    EXPECT_FALSE(store->showCost());
    EXPECT_FALSE(orphan->needsAttention());
}

TEST_F(NavigationTest, TerminalSearchTogglesForTheSelectedSession)
{
    store->toggleTerminalSearch();
    EXPECT_FALSE(store->searchingSessionID());
    SessionController *s = liveSession();
    store->select(s);
    store->toggleTerminalSearch();
    EXPECT_EQ(store->searchingSessionID(), s->id());
    store->toggleTerminalSearch();
    EXPECT_FALSE(store->searchingSessionID());
}

TEST_F(NavigationTest, FocusStepsThroughThePanesAndWraps)
{
    store->setPaneArea(QSizeF(1600, 900));
    std::vector<SessionController *> shown;
    for (int i = 0; i < 3; ++i) {
        shown.push_back(liveSession());
        store->ensureSessionShown(shown.back(), project.id, true);
    }
    const std::vector<QUuid> leaves = store->activeTree(project.id).leafIDs();
    ASSERT_EQ(leaves.size(), 3u);
    store->focusPane(leaves[0], project.id);

    store->focusNeighbourPane(-1);
    EXPECT_EQ(store->focusedLeaf(project.id), leaves[2]);
    EXPECT_EQ(store->selectedSessionID(), shown[2]->id());
    store->focusNeighbourPane(1);
    EXPECT_EQ(store->focusedLeaf(project.id), leaves[0]);
    store->focusNeighbourPane(4);
    EXPECT_EQ(store->focusedLeaf(project.id), leaves[1]);
}

TEST_F(NavigationTest, TabStepsCountOnlyTabSurfaces)
{
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);   // embedded, not a tab
    const QUuid file = store->openFile("/f", "f", project, true);
    const QUuid diff = store->openSurface(SurfaceKind::diff, "d", std::nullopt, project, false);
    ASSERT_EQ(tabIDs(), (std::vector<QUuid>{terminal, file, diff}));

    store->selectNeighbourTab(1);
    EXPECT_EQ(active(), terminal);
    store->selectNeighbourTab(-1);
    EXPECT_EQ(active(), diff);
    store->selectTab(2);
    EXPECT_EQ(active(), file);
    for (int outOfRange : {0, -1, 4}) {
        store->selectTab(outOfRange);
        EXPECT_EQ(active(), file);
    }
}

TEST_F(NavigationTest, CloseCommandClosesOverlaysThenPanesThenTabsAndLeavesTheLastForTheStartPage)
{
    store->setPaneArea(QSizeF(1600, 900));
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    SessionController *a = liveSession();
    SessionController *b = liveSession();
    store->ensureSessionShown(a, project.id, true);
    store->ensureSessionShown(b, project.id, true);

    store->setShowServers(true);
    store->closeCurrent();
    EXPECT_FALSE(store->showServers());
    EXPECT_EQ(treeOf(terminal).leafIDs().size(), 2u);

    // Two panes: the focused one goes; its session keeps running.
    store->closeCurrent();
    EXPECT_EQ(treeOf(terminal).contentIDs(), std::vector<QUuid>{a->id()});
    EXPECT_TRUE(store->session(b->id()));

    // One plain pane in the only tab: the tab and its session stay, and the start page shows.
    store->closeCurrent();
    EXPECT_EQ(surfaceIDs(), std::vector<QUuid>{terminal});
    EXPECT_EQ(treeOf(terminal).contentIDs(), std::vector<QUuid>{a->id()});
    EXPECT_FALSE(store->selectedProject());
    store->closeCurrent();   // nothing is open: nothing more happens
    EXPECT_EQ(surfaceIDs(), std::vector<QUuid>{terminal});

    // With a second tab the active tab is closed.
    const QUuid diff = store->openSurface(SurfaceKind::diff, "d", std::nullopt, project, false);
    store->select(project);
    store->closeCurrent();
    EXPECT_FALSE(hasSurface(diff));
    EXPECT_EQ(active(), terminal);
}

TEST_F(NavigationTest, NewWorkspaceRequestNeedsAProject)
{
    QDir().mkpath(env.path("other"));
    const Project other = store->addProject(env.path("other"));
    store->select(project);

    store->requestNewWorkspace(other, SessionKind::codex, true);
    EXPECT_EQ(store->selectedProjectID(), other.id);
    ASSERT_TRUE(store->workspaceRequest());
    EXPECT_EQ(store->workspaceRequest()->agent, SessionKind::codex);
    EXPECT_TRUE(store->workspaceRequest()->isolated);
    const QUuid firstRequest = store->workspaceRequest()->id;
    store->requestNewWorkspace(std::nullopt, std::nullopt, false);
    EXPECT_NE(store->workspaceRequest()->id, firstRequest);
}

TEST_F(NavigationTest, NewWorkspaceRequestWithoutAnyProjectChangesNothing)
{
    store.reset();
    QFile::remove(statePath());
    AppStore::Options options;
    options.stateFilePath = statePath();
    store = std::make_unique<AppStore>(options);
    ASSERT_FALSE(store->selectedProject());
    store->setShowMCP(true);
    store->requestNewWorkspace(std::nullopt, std::nullopt, false);
    EXPECT_FALSE(store->workspaceRequest());
    EXPECT_TRUE(store->showMCP());
}

TEST_F(NavigationTest, NewTerminalTabReservesItsPaneForTheLaunchedSession)
{
    store->setPaneArea(QSizeF(1600, 900));
    SessionController *old = liveSession();
    store->ensureSessionShown(old, project.id, true);
    store->setShowHistory(true);

    EXPECT_TRUE(saves([&] { store->newTerminalSurface(project); }));
    const QUuid tab = *active();
    EXPECT_EQ(surfaceIDs().back(), tab);
    EXPECT_EQ(surface(tab).kind, SurfaceKind::terminal);
    ASSERT_TRUE(store->pendingPane());
    EXPECT_EQ(store->pendingPane()->project, project.id);
    EXPECT_EQ(store->pendingPane()->leaf, treeOf(tab).leafIDs().front());
    EXPECT_TRUE(store->showLauncher());
    EXPECT_FALSE(store->showHistory());
    EXPECT_FALSE(store->selectedSessionID());

    SessionController *launched = liveSession();
    store->ensureSessionShown(launched, project.id, true);
    EXPECT_EQ(treeOf(tab).contentIDs(), std::vector<QUuid>{launched->id()});

    // The tab bar's add button opens a tab without a reservation.
    store->setPendingPane(PendingPane{project.id, QUuid::createUuid()});
    store->newWorkspaceTab(project);
    EXPECT_FALSE(store->pendingPane());
    EXPECT_EQ(surface(*active()).title, "Workspace");
}

// In a worktree's workspace tab the new terminal opens in a pane of that tab, not in a second
// tab on the worktree that would outlive it.
TEST_F(NavigationTest, ANewTerminalInAWorktreesTabOpensInThatTab)
{
    store->setPaneArea(QSizeF(1600, 900));
    const QString folder = projectFolder(QStringLiteral("proj-topic"));
    store->openWorkspaceSurface(project.id, "topic", AppStore::Worktree{folder, "topic"});
    const QUuid tab = *active();
    SessionController *first = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    ASSERT_EQ(treeOf(tab).contentIDs(), std::vector<QUuid>{first->id()});
    const std::size_t tabs = tabIDs().size();

    store->setShowHistory(true);
    store->newTerminalSurface(project);
    EXPECT_EQ(tabIDs().size(), tabs);
    EXPECT_EQ(*active(), tab);
    EXPECT_TRUE(store->showLauncher());
    EXPECT_FALSE(store->showHistory());
    ASSERT_TRUE(store->pendingPane());
    EXPECT_EQ(treeOf(tab).leafIDs().size(), 2u);
    EXPECT_FALSE(treeOf(tab).contentID(store->pendingPane()->leaf));
    // What the launcher starts lands in that pane and works in the worktree.
    const QUuid reserved = store->pendingPane()->leaf;
    SessionController *launched = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->projectPath(), folder);
    EXPECT_EQ(treeOf(tab).contentID(reserved), launched->id());

    // From a chat tab on the worktree, a new workspace tab opens on the worktree.
    store->openSurface(SurfaceKind::chat, "Chat", std::nullopt, project, false);
    store->newTerminalSurface(project);
    EXPECT_EQ(tabIDs().size(), tabs + 2);
    EXPECT_EQ(surface(*active()).kind, SurfaceKind::terminal);
    EXPECT_EQ(surface(*active()).worktreePath, folder);

    // From a tab on the main checkout, the new tab is on it too.
    store->newWorkspaceTab(project);
    store->newTerminalSurface(project);
    EXPECT_FALSE(surface(*active()).worktreePath);
}

// A chat opened from a worktree's tab works in that worktree, however it is opened: as a tab
// (File → Chat, the tab bar's menu), in a pane of the worktree's workspace tab (its empty
// state's and empty panes' "Open chat"), or forked into a pane from the worktree's own chat
// tab, while the project's first workspace tab is on the main checkout.
TEST_F(NavigationTest, AChatOpenedFromAWorktreesTabWorksInThatWorktree)
{
    store->newWorkspaceTab(project);
    const QUuid main = *active();
    const QString folder = projectFolder(QStringLiteral("proj-topic"));
    store->openWorkspaceSurface(project.id, "topic", AppStore::Worktree{folder, "topic"});
    const QUuid workspace = *active();

    const QUuid tab = store->openSurface(SurfaceKind::chat, "Chat", std::nullopt, project, false);
    EXPECT_EQ(surface(tab).worktreePath, folder);
    EXPECT_EQ(surface(tab).worktreeBranch, "topic");
    SessionController *inTab = store->spawnSession(SessionKind::claude, std::nullopt, project);
    EXPECT_EQ(inTab->projectPath(), folder);

    store->activateSurface(workspace, project);
    const QUuid pane = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
    EXPECT_EQ(surface(pane).worktreePath, folder);
    EXPECT_TRUE(treeOf(workspace).leafID(pane));
    EXPECT_EQ(store->spawnSession(SessionKind::claude, std::nullopt, project)->projectPath(), folder);

    // Forked from the worktree's chat tab into a pane: the worktree's workspace tab takes it.
    store->activateSurface(tab, project);
    SessionController *forked = store->openChatInPane(SessionKind::claude, std::nullopt, "Fork", std::nullopt, project);
    ASSERT_NE(forked, nullptr);
    EXPECT_EQ(forked->projectPath(), folder);
    EXPECT_EQ(*active(), workspace);
    EXPECT_TRUE(treeOf(main).contentIDs().empty());

    // Without a workspace tab of its own, the worktree gets one.
    store->activateSurface(tab, project);
    store->closeSurface(workspace, project);
    ASSERT_EQ(*active(), tab);
    SessionController *alone = store->openChatInPane(SessionKind::claude, std::nullopt, "Alone", std::nullopt, project);
    EXPECT_EQ(alone->projectPath(), folder);
    EXPECT_NE(*active(), main);
    EXPECT_EQ(surface(*active()).worktreePath, folder);
}

} // namespace
} // namespace kavrit
