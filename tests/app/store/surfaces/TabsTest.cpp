/*
 * Checks the tab strip of a project: which surfaces count as tabs, which one is active, and how
 * they are opened, replaced, renamed and moved. A tab is a surface that no host pane is showing,
 * so several tests first embed surfaces and then look at the remaining list. Activation links the
 * tabs to the session selection through a chat's payload or the focused pane of a terminal tab.
 * Many calls act on the active surface or borrow its worktree, which makes the order of the setup
 * calls matter. The title tests separate the stored title from the one shown, which can come from
 * a live session or a payload.
 */
#include "tests/support/StoreFixture.h"

#include "core/base/WorkspaceJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit {
namespace {

using TabsTest = test::StoreFixture;

TEST_F(TabsTest, ProjectWithoutSurfacesGivesEmptyAnswers)
{
    EXPECT_TRUE(store->surfaces(project.id).empty());
    EXPECT_TRUE(store->tabSurfaces(project.id).empty());
    EXPECT_FALSE(store->activeSurface(project.id));
    EXPECT_FALSE(store->terminalSurface(project.id));
    // A fresh one-leaf tree each time, never stored.
    const PaneNode a = store->activeTree(project.id);
    const PaneNode b = store->activeTree(project.id);
    // Each answer has one leaf with an ID of its own. Because the tree is not kept, such a leaf ID
    // cannot be used in a later call.
    EXPECT_EQ(a.leafIDs().size(), 1u);
    EXPECT_NE(a.leafIDs(), b.leafIDs());
    // With no surface to attach it to, the tree is dropped and no entry is created.
    store->setActiveTree(test::pair(PaneAxis::horizontal, QUuid::createUuid(), {}, QUuid::createUuid(), {}),
                         project.id);
    EXPECT_TRUE(store->surfaceTrees().isEmpty());
}

TEST_F(TabsTest, SurfacesShownInHostPanesAreNotTabs)
{
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    // The chat goes into the terminal's empty pane, which makes it embedded from the start.
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
    const QUuid plan = store->openSurface(SurfaceKind::plan, "Plan", std::nullopt, project, false);
    const QUuid file = store->openFile("/tmp/a.txt", "a.txt", project, true);
    const QUuid looseChat = store->openSurface(SurfaceKind::chat, "Other", std::nullopt, project, false);
    const QUuid revozev = store->openRevozev(project.id);

    // A plan in an orchestrator surface's pane is embedded too; a chat in a file surface's tree is not.
    store->activateSurface(revozev, project);
    // Trees are always set on the active surface here, so the intended host is activated first.
    // Putting the plan into the orchestrator's pane hides it from the tabs.
    store->setActiveTree(PaneNode::leaf(QUuid::createUuid(), plan), project.id);
    store->activateSurface(file, project);
    store->setActiveTree(PaneNode::leaf(QUuid::createUuid(), looseChat), project.id);

    const QSet<QUuid> embedded = store->embeddedSurfaceIDs(project.id);
    EXPECT_TRUE(embedded.contains(chat));
    EXPECT_TRUE(embedded.contains(plan));
    EXPECT_FALSE(embedded.contains(looseChat));
    // Six surfaces exist. Without the embedded chat and plan, four remain, in the order of the
    // full list.
    EXPECT_EQ(tabIDs(), (std::vector<QUuid>{terminal, file, looseChat, revozev}));
    EXPECT_TRUE(store->embeddedSurface(chat, project.id));
    EXPECT_FALSE(store->embeddedSurface(looseChat, project.id));
    // Embedding is looked up per project, so an unknown project gives no match.
    EXPECT_FALSE(store->embeddedSurface(chat, QUuid::createUuid()));
}

TEST_F(TabsTest, StaleActiveEntryFallsBackToTheFirstSurface)
{
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    // The file is opened last and is the active surface when the state is saved. Falling back to
    // the terminal thus shows that the first surface is chosen.
    store->openFile("/f", "f", project, true);
    // The state is written now so that there is a complete file to change below.
    ASSERT_TRUE(saves([&] { store->saveState(); }));

    // A state file whose active entry names a surface that is gone.
    QFile file(statePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // The entry is a flat array in which a project ID is followed by its active surface's ID. The
    // random ID matches no surface.
    root["activeSurfaces"] = QJsonArray{WorkspaceJson::uuidText(project.id), WorkspaceJson::uuidText(QUuid::createUuid())};
    ASSERT_TRUE(test::writeFile(statePath(), QJsonDocument(root).toJson()));

    // The running store still has a valid active surface in memory, so a new one must read the
    // changed file.
    store.reset();
    AppStore::Options options;
    options.stateFilePath = statePath();
    store = std::make_unique<AppStore>(options);
    ASSERT_EQ(store->surfaces(project.id).size(), 2u);
    EXPECT_EQ(active(), terminal);
}

TEST_F(TabsTest, EnsureTerminalSurfaceSwitchesToItOrCreatesOneInFront)
{
    // The file surface comes first, so the created terminal has to be inserted in front of it and
    // not appended.
    const QUuid file = store->openFile("/tmp/x", "x", project, true);
    EXPECT_TRUE(saves([&] {
        const SurfaceMeta created = store->ensureTerminalSurface(project.id);
        EXPECT_EQ(created.kind, SurfaceKind::terminal);
        EXPECT_EQ(created.title, "Workspace");
        EXPECT_TRUE(created.isAutoTitle);
        EXPECT_EQ(surfaceIDs(), (std::vector<QUuid>{created.id, file}));
        EXPECT_EQ(active(), created.id);
        EXPECT_EQ(treeOf(created.id).leafIDs().size(), 1u);
    }));

    // With a terminal tab further right, it becomes active and nothing is added.
    const QUuid terminal = surfaceIDs().front();
    // The file is made active again so that the switch to the terminal can be seen.
    store->activateSurface(file, project);
    EXPECT_EQ(store->ensureTerminalSurface(project.id).id, terminal);
    EXPECT_EQ(active(), terminal);
    EXPECT_EQ(surfaceIDs().size(), 2u);
}

TEST_F(TabsTest, PreviewReplacesThePreviewTabInPlaceAndCarriesTheWorktree)
{
    const auto leaf = store->openWorkspaceSurface(project.id, "wt", AppStore::Worktree{"/w", "feature"});
    ASSERT_TRUE(leaf);
    const QUuid workspace = *active();
    // The list is now workspace, preview, after. The pinned tab opened next on the right shows
    // whether the replacement takes the old place or is appended.
    const QUuid preview = store->openSurface(SurfaceKind::diff, "old", "a.c", project, true);
    const QUuid after = store->openSurface(SurfaceKind::file, "after", "/b", project, false);
    store->activateSurface(preview, project);
    // Gives the preview a stored focused pane, so there is an entry whose removal can be checked.
    store->setFocusedLeaf(treeOf(preview).leafIDs().front(), project.id);
    // The workspace has to be active when the replacement is opened, as that is where its worktree
    // comes from.
    store->activateSurface(workspace, project);

    const QUuid replacement = store->openSurface(SurfaceKind::diff, "new", "b.c", project, true);
    EXPECT_EQ(surfaceIDs(), (std::vector<QUuid>{workspace, replacement, after}));
    // The replacement is a new surface with an ID of its own, so the tree and focus entry of the
    // old one must go.
    EXPECT_FALSE(store->surfaceTrees().contains(preview));
    EXPECT_FALSE(store->focusedPanes().contains(preview));
    EXPECT_TRUE(store->surfaceTrees().contains(replacement));
    EXPECT_EQ(active(), replacement);
    const SurfaceMeta meta = surface(replacement);
    EXPECT_EQ(meta.worktreePath, "/w");
    EXPECT_EQ(meta.worktreeBranch, "feature");
    EXPECT_TRUE(meta.isPreview);
    EXPECT_TRUE(meta.isAutoTitle);
}

TEST_F(TabsTest, OpenSurfaceOnEmptyProjectMakesTheOnlyActiveTab)
{
    bool saved = false;
    QUuid id;
    saved = saves([&] { id = store->openSurface(SurfaceKind::browser, "Browser", std::nullopt, project, false); });
    EXPECT_TRUE(saved);
    EXPECT_EQ(surfaceIDs(), std::vector<QUuid>{id});
    EXPECT_EQ(active(), id);
    // No surface was active before this one, so there was no worktree to take over.
    EXPECT_FALSE(surface(id).worktreePath);
}

TEST_F(TabsTest, OpeningAFileReactivatesItsTabPinsItAndLendsTheWorktree)
{
    // Opened without pinning, the file becomes a preview.
    const QUuid first = store->openFile("/src/a.c", "a.c", project, false);
    EXPECT_TRUE(surface(first).isPreview);
    const PaneNode firstTree = treeOf(first);
    store->openWorkspaceSurface(project.id, std::nullopt, AppStore::Worktree{"/wt", "topic"});

    // The path alone identifies the tab. The second call pins it and lends it the active
    // workspace's worktree, but ignores the new title and leaves the pane tree untouched.
    const QUuid again = store->openFile("/src/a.c", "other title", project, true);
    EXPECT_EQ(again, first);
    const SurfaceMeta meta = surface(first);
    EXPECT_FALSE(meta.isPreview);
    EXPECT_EQ(meta.title, "a.c");
    EXPECT_EQ(treeOf(first), firstTree);
    EXPECT_EQ(meta.worktreePath, "/wt");
    EXPECT_EQ(meta.worktreeBranch, "topic");
    EXPECT_EQ(active(), first);

    // A tab with a worktree of its own keeps it.
    store->openWorkspaceSurface(project.id, std::nullopt, AppStore::Worktree{"/other", "b"});
    // The active workspace offers /other, but the tab already has /wt. Opening without pinning
    // does not turn it back into a preview either, as the end of the test shows.
    store->openFile("/src/a.c", "a.c", project, false);
    EXPECT_EQ(surface(first).worktreePath, "/wt");

    // An unpinned second file replaces the first file's preview tab; here the first is pinned.
    const QUuid preview = store->openFile("/src/b.c", "b.c", project, false);
    // The tab for b.c is still a preview and gives way to c.c, while the pinned a.c stays.
    const QUuid next = store->openFile("/src/c.c", "c.c", project, false);
    EXPECT_FALSE(hasSurface(preview));
    EXPECT_TRUE(hasSurface(first));
    EXPECT_EQ(active(), next);
}

TEST_F(TabsTest, OrchestratorTaskTabsAreKeyedByRunAndBlock)
{
    // The ID is fixed because the payload is compared as text: the run ID in capitals without
    // braces, a bar, then the block ID.
    const QUuid run = QUuid::fromString(QStringLiteral("{0f0e0d0c-0b0a-4909-8807-060504030201}"));
    store->openRevozevTask("b-1", "Block one", run, project);
    // The workspace takes over as active tab, so the next call has to bring the existing task tab
    // back and not just leave it active.
    store->openWorkspaceSurface(project.id, std::nullopt, std::nullopt);
    store->openRevozevTask("b-1", "Block one", run, project);
    const auto tabs = store->surfaces(project.id);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].payload, "0F0E0D0C-0B0A-4909-8807-060504030201|b-1");
    EXPECT_EQ(active(), tabs[0].id);

    // The same block in another run is a different task and gets a tab of its own, the third
    // surface.
    store->openRevozevTask("b-1", "Block one", QUuid::createUuid(), project);
    EXPECT_EQ(store->surfaces(project.id).size(), 3u);
}

TEST_F(TabsTest, ActivationSelectsTheSessionTheTabShows)
{
    SessionController *s = liveSession();
    SessionController *other = liveSession();
    // A chat is tied to its session by the ID in its payload; activating the tab selects that
    // session.
    const QUuid chat = store->openSurface(SurfaceKind::chat, "c", WorkspaceJson::uuidText(s->id()), project, false);
    // This payload is a well-formed ID that belongs to no session. The tab can still be activated,
    // but the selection becomes empty.
    const QUuid ended = store->openSurface(SurfaceKind::chat, "c", QUuid::createUuid().toString(), project, false);
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    store->ensureSessionShown(other, project.id, false);
    // Showing the chat in a pane also moves the terminal's focus to that pane, away from the other
    // session.
    const QUuid embedded = store->showSurfaceInPane(SurfaceKind::chat, "in pane", std::nullopt, project.id);

    store->activateSurface(chat, project);
    EXPECT_EQ(store->selectedSessionID(), s->id());
    store->activateSurface(ended, project);
    EXPECT_EQ(active(), ended);
    EXPECT_FALSE(store->selectedSessionID());

    // The terminal tab's focused pane shows the embedded chat: no session.
    store->activateSurface(terminal, project);
    EXPECT_FALSE(store->selectedSessionID());
    store->focusPane(*treeOf(terminal).leafID(other->id()), project.id);
    // Leaving for the chat tab selects s, so when the terminal comes back, its session must have
    // been selected by the activation and not by the earlier focus call.
    store->activateSurface(chat, project);
    store->activateSurface(terminal, project);
    EXPECT_EQ(store->selectedSessionID(), other->id());
    (void)embedded;

    // An unknown ID changes nothing, so nothing is written.
    EXPECT_FALSE(saves([&] { store->activateSurface(QUuid::createUuid(), project); }));
}

TEST_F(TabsTest, ActivatingAnEmbeddedSurfaceFocusesItsPaneAndKeepsTheSelection)
{
    SessionController *s = liveSession();
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    store->ensureSessionShown(s, project.id, false);
    const QUuid browser = store->showSurfaceInPane(SurfaceKind::browser, "Browser", std::nullopt, project.id);
    // Focusing the session's pane selects the session and leaves the browser's pane without focus,
    // so both later checks start from a known state.
    store->focusPane(*treeOf(terminal).leafID(s->id()), project.id);
    // Another tab is brought to the front, so activating the browser also has to switch back to
    // its host.
    store->openFile("/f", "f", project, true);

    // An embedded surface has no tab of its own. The host becomes active instead, with the focus
    // on the pane that shows the browser.
    store->activateSurface(browser, project);
    EXPECT_EQ(active(), terminal);
    EXPECT_EQ(store->focusedPanes().value(terminal), *treeOf(terminal).leafID(browser));
    // The selection stays although the focused pane shows no session. Activating the host tab
    // itself would have cleared it.
    EXPECT_EQ(store->selectedSessionID(), s->id());
}

TEST_F(TabsTest, RenamingTrimsSpacesPinsAndStopsAutomaticTitles)
{
    const QUuid id = store->openSurface(SurfaceKind::diff, "d", std::nullopt, project, true);
    // A name of nothing but spaces and tabs is refused, and the old title stays.
    EXPECT_FALSE(saves([&] { store->renameSurface(id, " \t ", project.id); }));
    EXPECT_EQ(surface(id).title, "d");

    // Giving a name also turns the preview into a lasting tab and ends automatic titles for it.
    store->renameSurface(id, "  word\t", project.id);
    SurfaceMeta meta = surface(id);
    EXPECT_EQ(meta.title, "word");
    EXPECT_FALSE(meta.isPreview);
    EXPECT_FALSE(meta.isAutoTitle);
    // Renaming trims spaces and tabs but keeps line breaks: " two\n" loses its leading space and
    // is stored as "two\n".
    store->renameSurface(id, " two\n", project.id);
    EXPECT_EQ(surface(id).title, "two\n");

    // The user's title is no longer replaced.
    EXPECT_FALSE(saves([&] { store->setAutoTitle(id, "agent title", project.id); }));
    EXPECT_EQ(surface(id).title, "two\n");
}

TEST_F(TabsTest, AutomaticTitlesAndPayloads)
{
    const QUuid id = store->openSurface(SurfaceKind::browser, "Browser", std::nullopt, project, false);
    // Automatic titles are trimmed of line breaks too, unlike names given by the user.
    store->setAutoTitle(id, "  Docs \n", project.id);
    EXPECT_EQ(surface(id).title, "Docs");
    // The comparison with the stored title avoids a write when an agent or page reports the same
    // title again.
    EXPECT_FALSE(saves([&] { store->setAutoTitle(id, "Docs", project.id); }));
    // A blank automatic title is accepted and empties the stored one, where a rename would be
    // refused. The tab then falls back to the name of its kind.
    store->setAutoTitle(id, "   ", project.id);
    EXPECT_EQ(surface(id).title, "");
    EXPECT_TRUE(surface(id).isAutoTitle);
    EXPECT_EQ(store->tabTitle(surface(id)), "Browser");

    EXPECT_TRUE(saves([&] { store->setSurfacePayload(QStringLiteral("https://a.test/x/page"), id, project.id); }));
    EXPECT_EQ(store->tabTitle(surface(id)), "page");
    EXPECT_FALSE(saves([&] { store->setSurfacePayload(QStringLiteral("https://a.test/x/page"), id, project.id); }));
    // Clearing the payload is a change like any other and is saved.
    EXPECT_TRUE(saves([&] { store->setSurfacePayload(std::nullopt, id, project.id); }));
    EXPECT_FALSE(surface(id).payload);
}

TEST_F(TabsTest, ChatTabTitleFollowsItsLiveSessionOnlyWhileAutoTitled)
{
    SessionController *s = liveSession();
    s->setUserTitle("Refactor");
    const QString payload = WorkspaceJson::uuidText(s->id());
    const QUuid auto_ = store->openSurface(SurfaceKind::chat, "stored", payload, project, false);
    // Both tabs point to the same session, so their titles can differ only through the automatic
    // flag.
    const QUuid named = store->openSurface(SurfaceKind::chat, "mine", payload, project, false);
    // The text stays the same, yet the rename counts: it marks the title as the user's, and the
    // session's name no longer replaces it.
    store->renameSurface(named, "mine", project.id);
    // Neither a session nor a stored title is available here, which leaves the name of the kind as
    // the last resort.
    const QUuid gone = store->openSurface(SurfaceKind::chat, "", QUuid::createUuid().toString(), project, false);
    const QUuid goneTitled = store->openSurface(SurfaceKind::chat, "kept", QUuid::createUuid().toString(), project, false);

    EXPECT_EQ(store->tabTitle(surface(auto_)), "Refactor");
    EXPECT_EQ(store->tabTitle(surface(named)), "mine");
    EXPECT_EQ(store->tabTitle(surface(gone)), "Chat");   // the payload never becomes the title
    EXPECT_EQ(store->tabTitle(surface(goneTitled)), "kept");
}

TEST_F(TabsTest, AnAutoTitledChatTabShowsItsPromptTitleUntilTheSessionHasOne)
{
    SessionController *s = liveSession();
    const QString payload = WorkspaceJson::uuidText(s->id());
    const QUuid titled = store->openSurface(SurfaceKind::chat, "Chat", payload, project, false);
    // Same session and same stored title as the tab before; the difference is the automatic title
    // that one receives next.
    const QUuid fresh = store->openSurface(SurfaceKind::chat, "Chat", payload, project, false);
    store->setAutoTitle(titled, "Fix the login form", project.id);

    // Before any prompt the tab names the agent; after one it shows the prompt's title.
    EXPECT_EQ(store->tabTitle(surface(fresh)), s->displayTitle());
    EXPECT_EQ(store->tabTitle(surface(titled)), "Fix the login form");
    // Once the session has a title of its own, it wins over the prompt title stored on the tab.
    s->setAutoTitle(QStringLiteral("Login form fix"));
    EXPECT_EQ(store->tabTitle(surface(titled)), "Login form fix");
}

TEST_F(TabsTest, MovingATabPutsItBeforeTheOneItIsDroppedOn)
{
    const QUuid a = store->openSurface(SurfaceKind::diff, "a", std::nullopt, project, false);
    const QUuid b = store->openSurface(SurfaceKind::diff, "b", std::nullopt, project, false);
    const QUuid c = store->openSurface(SurfaceKind::diff, "c", std::nullopt, project, false);
    // From a, b, c the move gives b, a, c: the tab lands in front of its target even when it comes
    // from the left.
    store->moveSurface(a, c, project.id);
    EXPECT_EQ(surfaceIDs(), (std::vector<QUuid>{b, a, c}));
    // Moving left follows the same rule: c goes in front of b, giving c, b, a.
    store->moveSurface(c, b, project.id);
    EXPECT_EQ(surfaceIDs(), (std::vector<QUuid>{c, b, a}));
    // Dropping a tab on itself is no move and causes no write.
    EXPECT_FALSE(saves([&] { store->moveSurface(a, a, project.id); }));
}

} // namespace
} // namespace kavrit
