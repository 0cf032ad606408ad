/*
 * Drives the pane trees of a project's tabs through a real AppStore and checks where sessions and
 * surfaces land, which pane has the focus and what is saved. A tree's leaves hold the id of a
 * session or of an embedded surface, or nothing; a chat's session is shown through its surface,
 * whose payload names the session. Many tests first make sure there is a terminal surface, then
 * set its tree by hand, act on the store and read the tree back. The fixture's saves() tells
 * whether the action wrote the state, so calls that must change nothing are checked for that as
 * well. The pane area matters throughout, since it decides whether and along which axis a pane can
 * be split.
 */
#include "tests/app/store/surfaces/FakeWebView.h"
#include "tests/support/StoreFixture.h"

#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "core/base/WorkspaceJson.h"

#include <QPointer>

namespace kavrit {
namespace {

using PanesTest = test::StoreFixture;

TEST_F(PanesTest, StartingAnotherSessionSplitsTheFocusedPaneSideBySide)
{
    // The area has to be set before the sessions are shown, because the axis is chosen from the
    // pane's size: 1200 wide leaves room for two panes side by side.
    store->setPaneArea(QSizeF(1200, 800));
    SessionController *first = liveSession();
    SessionController *second = liveSession();
    store->ensureSessionShown(first, project.id, true);
    store->ensureSessionShown(second, project.id, true);

    const PaneNode tree = store->activeTree(project.id);
    ASSERT_TRUE(tree.isSplit());
    EXPECT_EQ(tree.axis(), PaneAxis::horizontal);
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{first->id(), second->id()}));
    // The focus moves to the new pane, so a further session would try to split that one next.
    EXPECT_EQ(store->focusedLeaf(project.id), tree.leafIDs().back());
}

// The new pane comes right after the leaf that was split.
struct PlacementCase {
    const char *name;
    QSizeF area;
    // Builds the tree around the given focused leaf and writes into expectSplit the leaf that
    // should be split, which may be another one.
    std::function<PaneNode(const QUuid &focused, QUuid &expectSplit)> build;
    std::optional<PaneAxis> axis;   // none: nothing can be split
};

TEST_F(PanesTest, PlacementSplitsTheFocusedPaneElseTheLargestOtherThatFits)
{
    const std::vector<PlacementCase> cases{
        {"wide pane splits side by side", QSizeF(801, 200),
         [](const QUuid &f, QUuid &split) { split = f; return PaneNode::leaf(f, QUuid::createUuid()); },
         PaneAxis::horizontal},
        {"700x600 splits one above the other", QSizeF(700, 600),
         [](const QUuid &f, QUuid &split) { split = f; return PaneNode::leaf(f, QUuid::createUuid()); },
         PaneAxis::vertical},
        {"700x250 cannot: the other pane splits", QSizeF(700, 851),
         [](const QUuid &f, QUuid &split) {
             // The upper pane is the focused one, 250 high and too low to halve; the lower one
             // gets the remaining 600 or so and, at 700 wide, is split one above the other.
             split = QUuid::createUuid();
             return test::pair(PaneAxis::vertical, f, QUuid::createUuid(), split, QUuid::createUuid(), 250.0 / 850.0);
         },
         PaneAxis::vertical},
        {"equal areas: the earlier one", QSizeF(1603, 401),
         [](const QUuid &f, QUuid &split) {
             // The upper row is about 140 high and the lower about 260. The focused pane is only
             // about 400 wide. Its neighbour measures some 1201 by 140, about 168,000, while both
             // lower panes measure some 801 by 260, about 208,000 each. The lower two tie for the
             // largest, and the left one, which comes first in the tree, is expected.
             split = QUuid::createUuid();
             const PaneNode top = test::pair(PaneAxis::horizontal, f, QUuid::createUuid(), QUuid::createUuid(),
                                             QUuid::createUuid(), 0.25);
             const PaneNode bottom = test::pair(PaneAxis::horizontal, split, QUuid::createUuid(), QUuid::createUuid(),
                                                QUuid::createUuid());
             return PaneNode::split(QUuid::createUuid(), PaneAxis::vertical, {top, bottom}, {0.35, 0.65});
         },
         PaneAxis::horizontal},
        // (Before the area is known the focused pane splits side by side; see below.)
        {"panes too small to halve: nothing splits", QSizeF(790, 270),
         [](const QUuid &f, QUuid &split) {
             // Two panes side by side in 790 by 270 are about 395 wide each, too narrow to halve
             // and too low to stack.
             split = f;
             return test::pair(PaneAxis::horizontal, f, QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid());
         },
         std::nullopt},
    };
    store->ensureTerminalSurface(project.id);
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid focused = QUuid::createUuid();
        QUuid expectSplit;
        const PaneNode original = c.build(focused, expectSplit);
        // Tree, focus and area are all set afresh for each case, since the choice depends on the
        // three together and a value left from the previous case would change it.
        store->setActiveTree(original, project.id);
        store->setFocusedLeaf(focused, project.id);
        store->setPaneArea(c.area);

        // placementLeaf changes the tree it is given, so it works on a copy and the original stays
        // for comparison.
        PaneNode tree = original;
        const auto leaf = store->placementLeaf(tree, project.id);
        ASSERT_TRUE(leaf);
        if (!c.axis) {
            // With no room anywhere the focused leaf itself comes back, still occupied, and the
            // tree is left alone; a caller that fills it replaces what it shows.
            EXPECT_EQ(*leaf, focused);
            EXPECT_EQ(tree, original);
            continue;
        }
        const std::vector<QUuid> leaves = tree.leafIDs();
        EXPECT_EQ(leaves.size(), original.leafIDs().size() + 1);
        const auto at = std::find(leaves.begin(), leaves.end(), expectSplit);
        ASSERT_NE(at, leaves.end());
        // Guards the read of the following element: if the split leaf were the last one, there
        // would be no new sibling after it.
        ASSERT_NE(at + 1, leaves.end());
        EXPECT_EQ(*(at + 1), *leaf);
        // The new leaf is handed back empty; filling it is left to the caller.
        EXPECT_FALSE(tree.contentID(*leaf));
        // The split leaf and its new sibling stand along the expected axis.
        const auto before = tree.size(expectSplit, c.area);
        const auto after = tree.size(*leaf, c.area);
        ASSERT_TRUE(before && after);
        // Neighbours side by side share their height and stacked ones their width. A 700 by 600
        // pane split one above the other gives two panes that are both 700 wide.
        if (*c.axis == PaneAxis::horizontal)
            EXPECT_EQ(before->height(), after->height());
        else
            EXPECT_EQ(before->width(), after->width());
    }
}

// Before the window has laid the panes out the area is empty; a second session used to take
// the first one's pane, leaving it running unseen.
TEST_F(PanesTest, ASecondSessionBeforeThePanesAreLaidOutSplitsInsteadOfReplacing)
{
    ASSERT_TRUE(store->paneArea().isEmpty());
    // terminalSession() also puts the session into a pane, so no ensureSessionShown call is needed
    // here, unlike with liveSession().
    SessionController *first = terminalSession();
    SessionController *second = terminalSession();
    const PaneNode tree = store->activeTree(project.id);
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{first->id(), second->id()}));
    EXPECT_EQ(tree.axis(), PaneAxis::horizontal);
    EXPECT_EQ(store->focusedLeaf(project.id), tree.leafID(second->id()));
}

// Dropping a session in the middle of another session's pane used to empty its own pane and
// push the other session out of sight; the two trade places.
TEST_F(PanesTest, DroppingOnTheMiddleOfAnOccupiedPaneSwapsTheTwoSessions)
{
    SessionController *a = liveSession();
    SessionController *b = liveSession();
    const QUuid left = QUuid::createUuid();
    const QUuid right = QUuid::createUuid();
    store->ensureTerminalSurface(project.id);
    store->setActiveTree(test::pair(PaneAxis::horizontal, left, a->id(), right, b->id()), project.id);

    // The first argument is the session being dragged and the second the pane it lands on, so a
    // moves from left to right and b takes the pane that a left.
    EXPECT_TRUE(saves([&] { store->dropSession(a->id(), right, PaneDropZone::center, project.id); }));
    PaneNode tree = store->activeTree(project.id);
    EXPECT_EQ(tree.contentID(left), b->id());
    EXPECT_EQ(tree.contentID(right), a->id());
    EXPECT_EQ(store->focusedLeaf(project.id), right);
    EXPECT_EQ(store->selectedSessionID(), a->id());

    // Placing does the same; into the pane that shows it already, it changes and saves nothing.
    store->placeSession(a->id(), left, project.id);
    // a goes back to the left pane, which b held since the drop, so b is on the right again.
    EXPECT_EQ(store->activeTree(project.id).contentID(right), b->id());
    EXPECT_FALSE(saves([&] { store->placeSession(a->id(), left, project.id); }));

    // An edge of an occupied pane inserts a new pane; a session of another project, or a pane
    // of another tree, changes nothing.
    b->setNeedsAttention(true);
    // b leaves the right pane, which disappears, and gets a new one above a. That is why two
    // leaves are left and not three, now stacked instead of side by side.
    store->dropSession(b->id(), left, PaneDropZone::top, project.id);
    tree = store->activeTree(project.id);
    ASSERT_EQ(tree.leafIDs().size(), 2u);
    EXPECT_EQ(tree.axis(), PaneAxis::vertical);
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{b->id(), a->id()}));
    EXPECT_EQ(store->focusedLeaf(project.id), tree.leafID(b->id()));
    EXPECT_FALSE(b->needsAttention());
    const Project other = store->addProject(projectFolder("other"));
    SessionController *stranger = store->spawnSession(SessionKind::claude, std::nullopt, other);
    // Brings the selection back to the test's project before the checks, whatever adding the other
    // project and starting a session there did to it.
    store->select(project);
    const QUuid bottom = *tree.leafID(a->id());
    for (const PaneDropZone zone : {PaneDropZone::center, PaneDropZone::leading, PaneDropZone::bottom})
        EXPECT_FALSE(saves([&] { store->dropSession(stranger->id(), bottom, zone, project.id); }));
    EXPECT_FALSE(saves([&] { store->placeSession(stranger->id(), left, project.id); }));
    // A random leaf id stands for a pane that is not in this tree; the call is ignored even though
    // the session belongs to the project.
    EXPECT_FALSE(saves([&] { store->placeSession(a->id(), QUuid::createUuid(), project.id); }));
    EXPECT_EQ(store->activeTree(project.id), tree);
}

TEST_F(PanesTest, ATemplateKeepsTheShapeButNoContentAndEachSaveAddsOne)
{
    SessionController *a = liveSession();
    const QUuid left = QUuid::createUuid();
    const QUuid right = QUuid::createUuid();
    store->ensureTerminalSurface(project.id);
    const PaneNode tree = test::pair(PaneAxis::vertical, left, a->id(), right, std::nullopt);
    store->setActiveTree(tree, project.id);

    EXPECT_TRUE(saves([&] { store->saveTemplate(QStringLiteral(" Two rows "), project.id); }));
    // Saving under a name already in use adds a second template with its own id instead of
    // replacing the first.
    store->saveTemplate(QStringLiteral(" Two rows "), project.id);
    ASSERT_EQ(store->templates().size(), 2u);
    EXPECT_NE(store->templates().at(0).id, store->templates().at(1).id);
    for (const PaneTemplate &saved : store->templates()) {
        // The name is kept as given, with the spaces around it.
        EXPECT_EQ(saved.name, " Two rows ");
        EXPECT_EQ(saved.node.axis(), PaneAxis::vertical);
        EXPECT_EQ(saved.node.leafIDs().size(), 2u);
        EXPECT_TRUE(saved.node.contentIDs().empty());
        // The saved shape gets leaf ids of its own, so it shares none with the tree it was taken
        // from.
        EXPECT_NE(saved.node.leafIDs().front(), left);
    }
    EXPECT_EQ(store->activeTree(project.id), tree);
}

TEST_F(PanesTest, ClosingAPaneClosesWhatItShows)
{
    store->setPaneArea(QSizeF(1600, 900));
    QPointer<SessionController> shell = terminalSession();
    QPointer<SessionController> talker = liveSession();
    // The payload ties the chat surface to its session; through it closing the pane also reaches
    // the session.
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(talker->id()),
                                                project.id);
    const PaneNode tree = store->activeTree(project.id);
    ASSERT_EQ(tree.leafIDs().size(), 2u);
    // Only the shell is listed: its id stands in a leaf itself, while the chat's leaf holds the
    // surface id.
    EXPECT_EQ(store->terminalTreeSessionIDs(project.id), std::vector<QUuid>{shell->id()});

    store->closePane(*tree.leafID(chat), project);
    // Closing a chat pane ends the session behind it and drops the surface too, so the chat does
    // not come back as a tab.
    EXPECT_FALSE(store->session(talker->id()));
    EXPECT_FALSE(hasSurface(chat));
    store->closePane(*tree.leafID(shell->id()), project);
    EXPECT_TRUE(store->sessions().isEmpty());
    // The last pane gives way to a fresh empty one.
    const PaneNode left = store->activeTree(project.id);
    EXPECT_TRUE(left.isLeaf());
    EXPECT_FALSE(left.sessionID());
    const std::vector<QUuid> before = tree.leafIDs();
    // The replacement has a new leaf id, so an id remembered from the closed panes does not name
    // it.
    EXPECT_EQ(std::find(before.begin(), before.end(), left.id()), before.end());
}

TEST_F(PanesTest, SelectedSessionReplacesTheFocusedPaneWhenNoneIsFree)
{
    store->setPaneArea(QSizeF(1600, 900));
    SessionController *a = liveSession();
    SessionController *b = liveSession();
    SessionController *c = liveSession();
    store->ensureSessionShown(a, project.id, false);
    store->ensureSessionShown(b, project.id, false);   // no empty leaf, no split: replaces a

    EXPECT_EQ(store->activeTree(project.id).contentIDs(), std::vector<QUuid>{b->id()});
    EXPECT_TRUE(store->session(a->id()));   // still running, just not shown

    // With the last argument true a split is allowed, and in 1600 by 900 there is room for one, so
    // c goes beside b instead of replacing it.
    store->ensureSessionShown(c, project.id, true);
    const PaneNode tree = store->activeTree(project.id);
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{b->id(), c->id()}));
    // Already shown: only the focus moves.
    store->ensureSessionShown(b, project.id, false);
    EXPECT_EQ(store->activeTree(project.id), tree);
    EXPECT_EQ(store->focusedLeaf(project.id), tree.leafID(b->id()));
}

TEST_F(PanesTest, ReservedPaneIsUsedOnceAndDroppedForAnotherProject)
{
    QDir().mkpath(env.path("other"));
    const Project other = store->addProject(env.path("other"));
    store->setPaneArea(QSizeF(1600, 900));
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    const QUuid left = QUuid::createUuid();
    const QUuid right = QUuid::createUuid();
    store->setActiveTree(test::pair(PaneAxis::horizontal, left, std::nullopt, right, std::nullopt), project.id);

    // Both panes are empty and the right one is reserved. Landing there shows that the reservation
    // wins over the first empty pane, which would be the left one.
    store->setPendingPane(PendingPane{project.id, right});
    SessionController *s = liveSession();
    store->ensureSessionShown(s, project.id, true);
    EXPECT_EQ(treeOf(terminal).contentID(right), s->id());
    EXPECT_FALSE(store->pendingPane());

    store->setPendingPane(PendingPane{project.id, left});
    SessionController *elsewhere = store->spawnSession(SessionKind::claude, std::nullopt, other);
    // Showing a session in another project drops the reservation without using it: the left pane
    // stays empty and nothing is held back for a later session.
    store->ensureSessionShown(elsewhere, other.id, true);
    EXPECT_FALSE(store->pendingPane());
    EXPECT_FALSE(treeOf(terminal).contentID(left));
}

TEST_F(PanesTest, EmbeddingLeafAlwaysSplitsAnOccupiedHost)
{
    const QUuid host = store->ensureTerminalSurface(project.id).id;
    struct Case {
        QSizeF area;
        PaneAxis axis;
    };
    // An embedded surface must get a pane of its own, so size does not stop the split here as it
    // does in placementLeaf. 300 by 100 is too small either way and falls back to side by side, as
    // does an area not yet known; 700 by 600 still gives one above the other.
    for (const Case &c : {Case{QSizeF(300, 100), PaneAxis::horizontal}, Case{QSizeF(700, 600), PaneAxis::vertical},
                          Case{QSizeF(), PaneAxis::horizontal}}) {
        store->setPaneArea(c.area);
        const QUuid only = QUuid::createUuid();
        PaneNode tree = PaneNode::leaf(only, QUuid::createUuid());
        const QUuid leaf = store->embeddingLeaf(tree, host);
        ASSERT_TRUE(tree.isSplit());
        EXPECT_EQ(tree.axis(), c.axis);
        EXPECT_EQ(tree.leafIDs(), (std::vector<QUuid>{only, leaf}));
    }
    // An empty leaf is used as it is.
    const QUuid empty = QUuid::createUuid();
    // The occupied pane comes first and the empty one second, so the result shows that an empty
    // pane is looked for before anything is split.
    PaneNode tree = test::pair(PaneAxis::horizontal, QUuid::createUuid(), QUuid::createUuid(), empty, std::nullopt);
    const PaneNode before = tree;
    EXPECT_EQ(store->embeddingLeaf(tree, host), empty);
    EXPECT_EQ(tree, before);
}

TEST_F(PanesTest, PresetShowsLiveTerminalSessionsInStartOrder)
{
    std::vector<SessionController *> live;
    // Finished and failed sessions are started before the live ones, so a preset that went by
    // start order alone would show these two first.
    SessionController *done = terminalSession();
    done->setStatus(SessionStatus::done());
    SessionController *failed = terminalSession();
    failed->setStatus(SessionStatus::failed(2));
    SessionController *chat = liveSession();
    for (int i = 0; i < 5; ++i)
        live.push_back(terminalSession());

    EXPECT_TRUE(saves([&] { store->applyLayout(PaneNode::twoColumns(), project.id); }));
    const PaneNode tree = store->activeTree(project.id);
    EXPECT_EQ(store->activeSurface(project.id)->kind, SurfaceKind::terminal);
    // Two columns have room for two of the five live sessions, and the earliest two get it.
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{live[0]->id(), live[1]->id()}));
    EXPECT_FALSE(tree.leafID(chat->id()));
    EXPECT_EQ(store->focusedLeaf(project.id), tree.leafIDs().front());
    // One done, one failed, one chat and five live sessions make eight: those that found no pane
    // are still held by the store.
    EXPECT_EQ(store->sessions().size(), 8);

    // Everything but the first live session is now done, including the one shown in the second
    // column.
    for (std::size_t i = 1; i < live.size(); ++i)
        live[i]->setStatus(SessionStatus::done());
    store->applyLayout(PaneNode::twoColumns(), project.id);
    const PaneNode single = store->activeTree(project.id);
    EXPECT_EQ(single.contentIDs(), std::vector<QUuid>{live[0]->id()});
    // The second column stays empty: finished sessions are not used to fill it, and the preset
    // keeps its shape.
    EXPECT_FALSE(single.contentID(single.leafIDs()[1]));
}

// "1 pane" used to put the chat engine's session itself into the leaf and send its chat
// surface back to the tabs.
TEST_F(PanesTest, PresetLeavesAChatSessionWithItsChatSurface)
{
    SessionController *chat = liveSession();
    const QUuid surface = store->showSurfaceInPane(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(chat->id()),
                                                   project.id);
    store->applyLayout(PaneNode::single(), project.id);
    const PaneNode tree = store->activeTree(project.id);
    // The leaf holds the surface id and not the chat's session id.
    EXPECT_EQ(tree.contentIDs(), std::vector<QUuid>{surface});
    const std::vector<QUuid> tabs = tabIDs();
    EXPECT_EQ(std::find(tabs.begin(), tabs.end(), surface), tabs.end());
}

// Applying a preset used to discard every chat, browser and plan surface of the project,
// taking their pages and drafts with it. A preset only rearranges panes.
TEST_F(PanesTest, PresetKeepsChatBrowserAndPlanSurfaces)
{
    store->setPaneArea(QSizeF(1600, 900));
    SessionController *s = terminalSession();
    const QUuid chat = store->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, project.id);
    const QUuid plan = store->showSurfaceInPane(SurfaceKind::plan, "Plan", std::nullopt, project.id);
    const QUuid browserTab = store->openSurface(SurfaceKind::browser, "Browser", "https://a.test", project, false);
    test::FakeWebView view;
    ownServices.webStore.setView(browserTab, &view);
    ChatSurfaceStateStore::State draft;
    draft.composer.draft = "unsent";
    ownServices.chatSurfaceStates.setState(chat, draft);
    const std::size_t count = store->surfaces(project.id).size();

    // The browser tab was opened last, yet the preset is laid out in the workspace tab, as the
    // tree read below shows. Of the three things its panes held, two fit into the columns.
    store->applyLayout(PaneNode::twoColumns(), project.id);

    EXPECT_EQ(store->surfaces(project.id).size(), count);
    const PaneNode tree = store->activeTree(project.id);
    // The session first, then the surfaces the old panes showed while leaves are left.
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{s->id(), chat}));
    const std::vector<QUuid> tabs = tabIDs();
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), plan), tabs.end());        // no room: a tab again
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), browserTab), tabs.end());  // was a tab, stays one
    // A surface that becomes a tab again needs a tree of its own, as an embedded one is shown by
    // its host's tree.
    EXPECT_TRUE(store->surfaceTrees().contains(plan));
    // Retiring a view would have left entries here, such as "stop", so an empty list means that
    // the page was not touched.
    EXPECT_TRUE(view.calls.isEmpty());
    EXPECT_TRUE(ownServices.webStore.contains(browserTab));
    EXPECT_EQ(ownServices.chatSurfaceStates.state(chat), draft);

    // The saved workspace keeps them too.
    store.reset();
    // The first store is gone before the second one reads the same state file, so the surfaces
    // counted below can only come from what was saved.
    AppStore::Options options;
    options.stateFilePath = statePath();
    store = std::make_unique<AppStore>(options);
    EXPECT_EQ(store->surfaces(project.id).size(), count);
}

TEST_F(PanesTest, RemovingEmptyPanesLeavesWhatShowsSomethingOrOneEmptyPane)
{
    const QUuid host = store->ensureTerminalSurface(project.id).id;
    const QUuid shown = QUuid::createUuid();
    const QUuid keep = QUuid::createUuid();
    store->setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                         {PaneNode::leaf(QUuid::createUuid()), PaneNode::leaf(keep, shown),
                                          PaneNode::leaf(QUuid::createUuid())},
                                         {}),
                         project.id);
    EXPECT_TRUE(saves([&] { store->removeTreeEntries(host); }));
    // With one pane left the split around it goes too, and the tree is that very leaf, with its id
    // and content unchanged.
    EXPECT_EQ(treeOf(host), PaneNode::leaf(keep, shown));

    store->setActiveTree(PaneNode::grid(), project.id);
    // All panes of the grid are empty. Removing every one would leave no tree, so a single empty
    // pane stays.
    store->removeTreeEntries(host);
    EXPECT_EQ(treeOf(host).leafIDs().size(), 1u);
    EXPECT_FALSE(treeOf(host).firstEmptyLeafID() == std::nullopt);

    // A surface without a tree gets the one-leaf tree stored.
    const QUuid bare = QUuid::createUuid();
    store->removeTreeEntries(bare);
    EXPECT_TRUE(store->surfaceTrees().contains(bare));
}

TEST_F(PanesTest, FocusingAPaneSelectsWhatItShows)
{
    store->setPaneArea(QSizeF(1600, 900));
    SessionController *s = liveSession();
    SessionController *talker = liveSession();
    const QUuid terminal = store->ensureTerminalSurface(project.id).id;
    store->ensureSessionShown(s, project.id, true);
    store->showSurfaceInPane(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(talker->id()), project.id);
    store->showSurfaceInPane(SurfaceKind::browser, "Browser", std::nullopt, project.id);
    const PaneNode tree = treeOf(terminal);
    const std::vector<QUuid> leaves = tree.leafIDs();
    ASSERT_EQ(leaves.size(), 3u);

    // Raised before the pane is focused, so that the focus has something to clear on the session
    // behind the chat surface.
    talker->setNeedsAttention(true);
    EXPECT_TRUE(saves([&] { store->focusPane(leaves[1], project.id); }));
    EXPECT_EQ(store->selectedSessionID(), talker->id());
    EXPECT_FALSE(talker->needsAttention());
    store->focusPane(leaves[0], project.id);
    EXPECT_EQ(store->selectedSessionID(), s->id());
    // A browser pane has no session behind it, so the selection is cleared instead of staying on
    // the session of the pane focused before.
    store->focusPane(leaves[2], project.id);
    EXPECT_FALSE(store->selectedSessionID());
    EXPECT_EQ(store->focusedLeaf(project.id), leaves[2]);

    // A focus entry that names no leaf falls back to the first leaf.
    store->setFocusedLeaf(QUuid::createUuid(), project.id);
    EXPECT_EQ(store->focusedLeaf(project.id), leaves[0]);
}

TEST_F(PanesTest, PlacingIntoAGivenSurfaceSavesOnlyWhenPlaced)
{
    const QUuid revozev = store->openRevozev(project.id);
    SessionController *worker = liveSession();
    // The target surface is named by its id, so the worker goes into that tree and not into a
    // workspace tab.
    EXPECT_TRUE(saves([&] { store->placeInFirstEmptyLeaf(worker, revozev, project.id); }));
    EXPECT_EQ(treeOf(revozev).contentIDs(), std::vector<QUuid>{worker->id()});
    EXPECT_EQ(active(), revozev);
    // The worker is already in that tree, so the second call places nothing and writes nothing.
    EXPECT_FALSE(saves([&] { store->placeInFirstEmptyLeaf(worker, revozev, project.id); }));
}

} // namespace
} // namespace kavrit
