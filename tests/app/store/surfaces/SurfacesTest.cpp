/*
 * Checks how surfaces are created, placed and tied to worktrees. A terminal surface acts as host:
 * its pane tree can show sessions as well as other surfaces, which stay in the project's surface
 * list while they are embedded. Most tests build a certain mix of surfaces, focus and pane trees,
 * make one call and then compare list order, active surface, focused pane and saved state.
 * Worktree data sits on each surface separately, so the tests also follow how it is handed on and
 * cleared.
 */
#include "tests/support/StoreFixture.h"

#include "app/base/FeatureUsage.h"
#include "app/services/orchestrator/RevozevService.h"

namespace kavrit {
namespace {

using SurfacesTest = test::StoreFixture;

TEST_F(SurfacesTest, WorkspaceSurfaceTitlesWorktreeAndSelection)
{
    // Pairs the title passed in with the one the surface should end up with.
    struct Case {
        std::optional<QString> title;
        QString stored;
    };
    // Spaces and line breaks are trimmed at both ends. A title with nothing left after that is
    // treated like a missing one and becomes "Workspace".
    for (const Case &c : {Case{QStringLiteral("  Feature\n"), QStringLiteral("Feature")},
                          Case{QStringLiteral(" \n "), QStringLiteral("Workspace")},
                          Case{std::nullopt, QStringLiteral("Workspace")}}) {
        std::optional<QUuid> leaf;
        EXPECT_TRUE(saves([&] { leaf = store->openWorkspaceSurface(project.id, c.title, std::nullopt); }));
        const SurfaceMeta meta = store->surfaces(project.id).back();
        EXPECT_EQ(meta.title, c.stored);
        EXPECT_EQ(meta.kind, SurfaceKind::terminal);
        // Even a title given by the caller counts as automatic; it takes a rename by the user to
        // fix it.
        EXPECT_TRUE(meta.isAutoTitle);
        EXPECT_FALSE(meta.worktreePath);
        EXPECT_FALSE(meta.worktreeBranch);
        EXPECT_EQ(active(), meta.id);
        ASSERT_TRUE(leaf);
        // The returned ID names the single pane of the new tree, and that pane has the focus at
        // once.
        EXPECT_EQ(treeOf(meta.id).leafIDs(), std::vector<QUuid>{*leaf});
        EXPECT_EQ(store->focusedPanes().value(meta.id), *leaf);
    }

    liveSession();
    // A session is selected beforehand so that the empty selection at the end is the work of
    // opening the workspace, whose pane has no content yet.
    store->select(store->sessions().back());
    store->openWorkspaceSurface(project.id, std::nullopt, AppStore::Worktree{"/repo-wt", "topic"});
    EXPECT_EQ(store->surfaces(project.id).back().worktreePath, "/repo-wt");
    EXPECT_EQ(store->surfaces(project.id).back().worktreeBranch, "topic");
    EXPECT_EQ(store->selectedProjectID(), project.id);
    EXPECT_FALSE(store->selectedSessionID());
}

TEST_F(SurfacesTest, TerminalSurfaceIsAddedInFrontOnlyWhenMissing)
{
    const QUuid chat = store->openSurface(SurfaceKind::chat, "c", std::nullopt, project, false);
    const QUuid file = store->openFile("/f", "f", project, true);
    // The chat is made active so the test can tell that the new terminal surface goes to the front
    // of the list without taking over as active one.
    store->activateSurface(chat, project);
    EXPECT_TRUE(saves([&] { store->addTerminalSurface(project.id); }));
    const std::vector<QUuid> ids = surfaceIDs();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(surface(ids[0]).kind, SurfaceKind::terminal);
    EXPECT_EQ(surface(ids[0]).title, "Workspace");
    EXPECT_EQ((std::vector<QUuid>{ids[1], ids[2]}), (std::vector<QUuid>{chat, file}));
    EXPECT_EQ(active(), chat);
    // Adding the surface sets no focused pane either, unlike opening a workspace.
    EXPECT_FALSE(store->focusedPanes().contains(ids[0]));

    // A terminal surface exists by now, so the second call adds nothing.
    store->addTerminalSurface(project.id);
    EXPECT_EQ(surfaceIDs().size(), 3u);
}

TEST_F(SurfacesTest, ShowingInAPaneCreatesTheHostAndUsesTheFirstEmptyPane)
{
    const QUuid file = store->openFile("/f", "f", project, true);
    store->setShowSettings(true);
    QUuid chat;
    // The project has a file surface but no host yet. The call has to create the host at the
    // front, append the chat at the end, put it in the host's pane and bring the host forward.
    EXPECT_TRUE(saves([&] { chat = store->showSurfaceInPane(SurfaceKind::chat, "Chat", "p", project.id); }));
    const std::vector<QUuid> ids = surfaceIDs();
    ASSERT_EQ(ids.size(), 3u);
    const QUuid host = ids[0];
    EXPECT_EQ(surface(host).kind, SurfaceKind::terminal);
    EXPECT_EQ((std::vector<QUuid>{ids[1], ids[2]}), (std::vector<QUuid>{file, chat}));
    // The chat appears twice on purpose: as an entry in the surface list and as the content of a
    // pane.
    EXPECT_EQ(treeOf(host).contentIDs(), std::vector<QUuid>{chat});
    EXPECT_EQ(store->focusedPanes().value(host), treeOf(host).leafIDs().front());
    EXPECT_EQ(active(), host);
    EXPECT_FALSE(store->showSettings());
    EXPECT_EQ(surface(chat).payload, "p");

    // Several empty panes: the first one depth first, wherever the focus is.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    store->setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                         {PaneNode::leaf(a, chat), PaneNode::leaf(b), PaneNode::leaf(c)}, {}),
                         project.id);
    // Pane a is taken, b and c are empty and c has the focus. The plan must still go to b, and the
    // focus follows it there.
    store->setFocusedLeaf(c, project.id);
    const QUuid plan = store->showSurfaceInPane(SurfaceKind::plan, "Plan", std::nullopt, project.id);
    EXPECT_EQ(treeOf(host).contentID(b), plan);
    EXPECT_EQ(store->focusedPanes().value(host), b);
}

TEST_F(SurfacesTest, EmbeddedSurfacesTakeTheHostsWorktree)
{
    // The new workspace is active and has an empty pane, so it becomes the host for both surfaces
    // opened below and passes its worktree on to them.
    store->openWorkspaceSurface(project.id, "iso", AppStore::Worktree{"/wt", "iso-branch"});
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
    const QUuid agent = store->openAgentBrowserTab(project.id);
    EXPECT_EQ(surface(chat).worktreePath, "/wt");
    EXPECT_EQ(surface(chat).worktreeBranch, "iso-branch");
    EXPECT_EQ(surface(agent).worktreePath, "/wt");
    EXPECT_EQ(surface(agent).title, "Agent browser");
    EXPECT_TRUE(store->embeddedSurface(agent, project.id));
    // The working directory comes from the active surface's worktree and not from the project
    // folder.
    EXPECT_EQ(store->workingDirectory(project), "/wt");
    EXPECT_EQ(store->activeWorktree(project.id), (AppStore::Worktree{"/wt", "iso-branch"}));
}

TEST_F(SurfacesTest, BrowserTabIntoAFullHostReplacesTheFocusedPane)
{
    // A pane too small to halve is not split.
    SessionController *s = liveSession();
    const QUuid host = store->ensureTerminalSurface(project.id).id;
    store->ensureSessionShown(s, project.id, true);
    // The host's one pane is occupied by the session, so the browser must either split it or take
    // its place. This area is too small for a split.
    store->setPaneArea(QSizeF(500, 200));
    std::optional<QUuid> browser;
    EXPECT_TRUE(saves([&] { browser = store->openBrowserTab(host, QStringLiteral("https://a.test"), project.id); }));
    ASSERT_TRUE(browser);
    EXPECT_EQ(treeOf(host).contentIDs(), std::vector<QUuid>{*browser});
    // Losing its pane does not end the session; the store still knows it.
    EXPECT_TRUE(store->session(s->id()));
    const SurfaceMeta meta = surface(*browser);
    EXPECT_EQ(meta.title, "Browser");
    EXPECT_EQ(meta.payload, "https://a.test");
    EXPECT_FALSE(meta.worktreePath);

    // With room the focused pane is split instead.
    store->setPaneArea(QSizeF(1200, 800));
    const auto second = store->openBrowserTab(host, std::nullopt, project.id);
    ASSERT_TRUE(second);
    // The split keeps the first browser and puts the new one behind it in reading order.
    EXPECT_EQ(treeOf(host).contentIDs(), (std::vector<QUuid>{*browser, *second}));
}

TEST_F(SurfacesTest, OrchestratorSurfaceIsReusedUntilItCarriesARun)
{
    // The count is compared with its value at the start, because other uses may have been counted
    // before this test.
    const qint64 before = featureUseCount("revozev");
    const QUuid first = store->openRevozev(project.id);
    EXPECT_EQ(store->openRevozev(project.id), first);
    // Two calls count as one use: the counter rises when a surface is created, not when an
    // existing one is shown again.
    EXPECT_EQ(featureUseCount("revozev"), before + 1);
    EXPECT_EQ(surface(first).title, "Revozev");
    EXPECT_EQ(active(), first);
    EXPECT_TRUE(store->isRevozevActive());

    // With a run attached the first surface is no longer free, so the next call has to create
    // another one.
    ownServices.revozev.insertRun(first, test::revozevRunIn(RevozevRunPhase::planning));
    const QUuid second = store->openRevozev(project.id);
    EXPECT_NE(second, first);
    EXPECT_EQ(featureUseCount("revozev"), before + 2);
}

TEST_F(SurfacesTest, ClearingAWorktreeMatchesThePathExactly)
{
    store->openWorkspaceSurface(project.id, "a", AppStore::Worktree{"/w/x", "a"});
    // The ID is read from the active surface because the call returns the pane's ID, not the
    // surface's.
    const QUuid exact = *active();
    // The three paths differ by a trailing slash and by one more letter, so a comparison by prefix
    // or by normalised path would clear too many.
    store->openWorkspaceSurface(project.id, "b", AppStore::Worktree{"/w/x/", "b"});
    const QUuid slash = *active();
    store->openWorkspaceSurface(project.id, "c", AppStore::Worktree{"/w/xy", "c"});
    const QUuid longer = *active();

    EXPECT_TRUE(saves([&] { store->clearSurfaceWorktree("/w/x"); }));
    EXPECT_FALSE(surface(exact).worktreePath);
    EXPECT_FALSE(surface(exact).worktreeBranch);
    EXPECT_EQ(surface(slash).worktreePath, "/w/x/");
    EXPECT_EQ(surface(longer).worktreePath, "/w/xy");
    // Clearing removes the worktree data but leaves the surfaces and their order as they were.
    EXPECT_EQ(surfaceIDs(), (std::vector<QUuid>{exact, slash, longer}));
    // Nothing changed, so nothing is written.
    EXPECT_FALSE(saves([&] { store->clearSurfaceWorktree("/nowhere"); }));

    // The last workspace opened is still active, so the cleared one has to be activated before the
    // project folder can show up as working directory.
    store->activateSurface(exact, project);
    EXPECT_EQ(store->workingDirectory(project), project.path);
    EXPECT_FALSE(store->activeWorktree(project.id));
}

} // namespace
} // namespace kavrit
