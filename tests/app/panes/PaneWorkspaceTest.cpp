/*
 * Drives the pane workspace through real widgets joined to a store. Most tests put a pane tree
 * into the store, open a WorkspaceSurfaceView on it, then either change the store and look at the
 * widgets or act on the widgets and read the tree back. Terminal screens may change parent some
 * time after the call that causes it, so those checks poll with waitUntil. Pointers noted early in
 * a test are compared later to show that panes and screens were kept. A few tests need no view and
 * use TerminalHosts or static helpers directly.
 */
#include "app/base/L10n.h"
#include "app/panes/PaneControls.h"
#include "app/panes/PaneSplitView.h"
#include "app/panes/PaneView.h"
#include "app/panes/TerminalHosts.h"
#include "app/panes/WorkspaceSurfaceView.h"
#include "core/workspace/PaneNode.h"
#include "tests/support/StoreFixture.h"

#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace kavrit;
using namespace kavrit::test;

namespace {

class PaneWorkspaceTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // The base runs first because the lines below already use the store and the project.
        StoreFixture::SetUp();
        store->select(project);
        store->addTerminalSurface(project.id);
    }

    void TearDown() override
    {
        // The view was built on a reference to the store, so it has to go before the base fixture
        // is torn down.
        view.reset();
        StoreFixture::TearDown();
    }

    // Two panes side by side, each showing a running shell session.
    void showTwoSessions()
    {
        first = terminalSession();
        second = terminalSession();
        ASSERT_TRUE(first && second);
        store->setActiveTree(PaneNode::split(splitID, PaneAxis::horizontal,
                                             {PaneNode::leaf(leftID, first->id()), PaneNode::leaf(rightID, second->id())},
                                             {0.5, 0.5}),
                             project.id);
    }

    // Called by each test rather than by SetUp, so that the store can be filled first and the size
    // chosen to suit the numbers checked. Returns void because the ASSERT macros need that.
    void openView(QSize size = {1100, 600})
    {
        view = std::make_unique<WorkspaceSurfaceView>(*store);
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Needs a project with a surface selected: paneTree() is null in the empty state.
    PaneView *pane(const QUuid &leaf) const { return view->paneTree()->paneView(leaf); }
    QWidget *screenOf(SessionController *session) const { return view->terminalHosts().screen(*session); }

    // The screen sits in the container of the pane that shows the session, once reconciled.
    bool shownIn(SessionController *session, const QUuid &leaf) const
    {
        // A leaf with no pane widget, or a pane with no terminal container, gives false, so
        // waitUntil can poll this while panes are still changing. isVisible() also requires every
        // ancestor of the screen to be shown.
        PaneView *p = pane(leaf);
        return p && p->terminalContainer() && screenOf(session)->parentWidget() == p->terminalContainer()
            && screenOf(session)->isVisible();
    }

    // The leaf ids are chosen here so that a test can find the same pane again after the tree has
    // changed.
    const QUuid splitID = QUuid::createUuid();
    const QUuid leftID = QUuid::createUuid();
    const QUuid rightID = QUuid::createUuid();
    SessionController *first = nullptr;
    SessionController *second = nullptr;
    std::unique_ptr<WorkspaceSurfaceView> view;
};

TEST_F(PaneWorkspaceTest, ScreensMoveBetweenPanesAndAreNeverRebuilt)
{
    showTwoSessions();
    openView();
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    QWidget *firstScreen = screenOf(first);
    PaneView *leftPane = pane(leftID);

    // Dropping the left session on the right pane keeps both pane widgets (their leaf ids
    // remain) and moves the same screens across: the two sessions trade panes.
    store->dropSession(first->id(), rightID, PaneDropZone::center, project.id);
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, rightID) && shownIn(second, leftID); }));
    EXPECT_EQ(pane(leftID), leftPane);
    EXPECT_EQ(screenOf(first), firstScreen);
    EXPECT_EQ(view->terminalHosts().hostView(*first), pane(rightID)->terminalContainer());
    EXPECT_TRUE(pane(rightID)->header()->isFocused());

    // A language switch retranslates in place: same panes, same screen.
    const AppLanguage before = L10n::shared().language();
    L10n::shared().setPreference(QStringLiteral("de"));
    // Runs whatever the switch has queued, so that a delayed rebuild would show in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane(leftID), leftPane);
    EXPECT_EQ(screenOf(first), firstScreen);
    EXPECT_TRUE(shownIn(first, rightID));
    // The L10n object is shared by the whole process, so the language must be put back or later
    // tests would run in German. The checks since the switch are EXPECTs, which let a failing test
    // still reach this line.
    L10n::shared().setPreference(AppLanguages::toRaw(before));

    // Hiding a session from its pane leaves it running, without a screen in any pane.
    store->setActiveTree(store->activeTree(project.id).assigningContent(std::nullopt, rightID), project.id);
    ASSERT_TRUE(waitUntil([&] { return view->terminalHosts().hostView(*first) == nullptr; }));
    EXPECT_EQ(store->session(first->id()), first);
    EXPECT_EQ(pane(rightID)->terminalContainer(), nullptr);
    EXPECT_EQ(screenOf(first), firstScreen);
}

TEST_F(PaneWorkspaceTest, NewestContainerInAWindowWins)
{
    first = terminalSession();
    ASSERT_TRUE(first);
    // Declared before the window so that it is destroyed after it: containers still in the window
    // on an early return die while their hosts object exists.
    TerminalHosts hosts;
    QWidget window;
    window.resize(400, 300);
    auto *older = new TerminalContainer(hosts, *first, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return hosts.hostView(*first) == older; }));
    QWidget *screen = hosts.screen(*first);

    // A newer container outside any shown window does not take the screen.
    auto *unshown = new TerminalContainer(hosts, *first);
    // No change is expected here, so there is no condition to wait for: waitUntil would succeed at
    // once and prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(hosts.hostView(*first), older);

    auto *newer = new TerminalContainer(hosts, *first, &window);
    // Qt does not show a child added to an already visible window by itself. The older container
    // needed no such call because it was there before window.show().
    newer->show();
    ASSERT_TRUE(waitUntil([&] { return hosts.hostView(*first) == newer; }));
    EXPECT_EQ(screen->parentWidget(), newer);

    // The newest going away hands the screen back to the newest remaining shown container.
    delete newer;
    // The unshown container was made after the older one, yet it is passed over, so being shown
    // counts before being new.
    ASSERT_TRUE(waitUntil([&] { return hosts.hostView(*first) == older; }));
    EXPECT_EQ(screen->parentWidget(), older);
    EXPECT_EQ(hosts.screen(*first), screen);

    // A QWidget deletes its children, so the screen must leave this container before the container
    // is gone. The checks below rely on that: the screen ends up with no parent and is still the
    // one the hosts return.
    delete older;
    ASSERT_TRUE(waitUntil([&] { return hosts.hostView(*first) == nullptr; }));
    EXPECT_EQ(screen->parentWidget(), nullptr);
    EXPECT_EQ(hosts.screen(*first), screen);
    delete unshown;
}

TEST_F(PaneWorkspaceTest, FilesDroppedOnATerminalBecomeShellWords)
{
    // Each path is wrapped in single quotes and followed by a space, the last one too. A quote
    // inside a path closes the quoting, adds an escaped quote and opens it again, so it's.md ends
    // up as it'\''s.md.
    EXPECT_EQ(TerminalContainer::shellQuoted({QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/it's.md")}),
              QStringLiteral("'/tmp/a b.txt' '/tmp/it'\\''s.md' "));
}

TEST_F(PaneWorkspaceTest, OnlyBareSessionIdsAreDropped)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(PaneView::draggedSession(id.toString(QUuid::WithoutBraces)), id);
    EXPECT_FALSE(PaneView::draggedSession(QStringLiteral("project:") + id.toString(QUuid::WithoutBraces)));
    EXPECT_FALSE(PaneView::draggedSession(id.toString()));   // braces
    EXPECT_FALSE(PaneView::draggedSession(QStringLiteral("not a uuid at all, but 36 chars long!")));
}

TEST_F(PaneWorkspaceTest, DividerDragTradesSharesAndSavesOnce)
{
    showTwoSessions();
    openView({1001, 500});
    SplitContainer *split = view->paneTree()->splitContainer(splitID);
    ASSERT_TRUE(split);
    // The numbers below rest on this: of the 1001 points, one goes to the divider and 1000 are
    // shared, 500 to each pane.
    ASSERT_EQ(split->available(), 1000);

    // The store is untouched while dragging; the drag never goes below 400 points.
    QSignalSpy surfaces(store.get(), &AppStore::surfacesChanged);
    split->drag(0, -50);
    // This step would push the left pane far below the minimum, so it stops at 400. The divider
    // takes the next point, which puts the right pane's left edge at 401.
    split->drag(0, -900);
    EXPECT_EQ(surfaces.count(), 0);
    EXPECT_EQ(pane(leftID)->width(), 400);
    EXPECT_EQ(pane(rightID)->geometry().left(), 401);

    EXPECT_TRUE(saves([&] { split->commitDrag(); }));
    const PaneNode tree = store->activeTree(project.id);
    ASSERT_TRUE(tree.isSplit());
    // The stored value is a share of the available width, 400 / 1000 = 0.4, compared with a
    // tolerance because it is floating point.
    EXPECT_NEAR(tree.fractions()[0], 0.4, 1e-9);
    // Once committed, the split holds no live shares, so the width checked next has to come from
    // the stored ones.
    EXPECT_FALSE(split->liveFractions());
    EXPECT_EQ(pane(leftID)->width(), 400);

    // A release with no accepted step stores nothing.
    EXPECT_FALSE(saves([&] { split->commitDrag(); }));
}

// Sends a drag of the text over the pane at the point, then drops it there when asked.
void dragOver(QWidget *pane, const QString &text, QPoint at, bool drop)
{
    // The events carry only a pointer to this object. sendEvent delivers before it returns, so a
    // local that outlives all three events is enough.
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Without a drop no leave event follows, so the pane keeps its zone for the caller to read.
    QCoreApplication::sendEvent(pane, &move);
    if (drop) {
        QDropEvent event(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &event);
    }
}

TEST_F(PaneWorkspaceTest, DropsResolveTheZoneUnderThePointer)
{
    first = terminalSession();
    second = terminalSession();
    // Only the second session gets a pane. The first runs without one, so dropping it later adds a
    // pane instead of trading two.
    store->setActiveTree(PaneNode::leaf(leftID, second->id()), project.id);
    openView({1000, 300});
    PaneView *target = pane(leftID);
    // The drop points depend on this size: {500, 150} is the exact middle and {20, 150} lies 20
    // points from the left edge.
    ASSERT_EQ(target->size(), QSize(1000, 300));
    const QString id = first->id().toString(QUuid::WithoutBraces);

    dragOver(target, id, {500, 150}, false);
    EXPECT_EQ(target->dropZone(), PaneDropZone::center);
    dragOver(target, id, {20, 150}, false);
    EXPECT_EQ(target->dropZone(), PaneDropZone::leading);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    EXPECT_FALSE(target->dropZone());

    // A project drag highlights but changes nothing.
    dragOver(target, QStringLiteral("project:") + project.id.toString(QUuid::WithoutBraces), {20, 150}, true);
    EXPECT_FALSE(target->dropZone());
    QCoreApplication::processEvents();
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 1u);

    // The session dropped on the leading edge splits the pane and shows on the left.
    dragOver(target, id, {20, 150}, true);
    ASSERT_TRUE(waitUntil([&] { return store->activeTree(project.id).leafIDs().size() == 2; }));
    const PaneNode tree = store->activeTree(project.id);
    EXPECT_EQ(tree.axis(), PaneAxis::horizontal);
    EXPECT_EQ(tree.contentIDs(), (std::vector<QUuid>{first->id(), second->id()}));
    // The split keeps the old leaf's id and widget for the second session, and the new leaf is
    // placed before it.
    EXPECT_EQ(pane(leftID), target);
    ASSERT_TRUE(waitUntil([&] { return shownIn(second, leftID); }));
}

TEST_F(PaneWorkspaceTest, PaneControlsSplitAndClose)
{
    first = terminalSession();
    store->setActiveTree(PaneNode::leaf(leftID, first->id()), project.id);
    openView();
    // The sole pane of a running session offers no close.
    PaneControls *controls = pane(leftID)->header()->controls();
    EXPECT_FALSE(controls->closeShown());

    controls->split(PaneAxis::horizontal);
    const PaneNode tree = store->activeTree(project.id);
    ASSERT_TRUE(tree.isSplit());
    ASSERT_EQ(tree.leafIDs().size(), 2u);
    // The new pane comes after the existing one, which keeps its id.
    EXPECT_EQ(tree.leafIDs().front(), leftID);
    controls = pane(leftID)->header()->controls();
    EXPECT_TRUE(controls->closeShown());

    // A running session asks first; Ctrl-click hides at once and the session runs on.
    controls->closeTapped(Qt::NoModifier);
    ASSERT_TRUE(controls->closeQuestion());
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 2u);
    // Dismissed so that the Ctrl-click starts with no question open.
    controls->closeQuestion()->close();
    controls->closeTapped(Qt::ControlModifier);
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 1u);
    EXPECT_EQ(store->session(first->id()), first);
}

TEST_F(PaneWorkspaceTest, AProjectWithoutSurfacesShowsTheEmptyState)
{
    openView();
    ASSERT_TRUE(view->paneTree());
    const Project bare = store->addProject(projectFolder(QStringLiteral("bare")));
    store->setSelectedProjectID(bare.id);
    ASSERT_TRUE(store->surfaces(bare.id).empty());
    // Read without processing events, so the view must drop its pane tree during the selection
    // call itself.
    EXPECT_EQ(view->paneTree(), nullptr);
    store->select(project);
    EXPECT_TRUE(view->paneTree());
}

TEST_F(PaneWorkspaceTest, SplitWorkspaceScreenshot)
{
    showTwoSessions();
    const QUuid bottomID = QUuid::createUuid();
    const QUuid columnID = QUuid::createUuid();
    store->setActiveTree(
        PaneNode::split(splitID, PaneAxis::horizontal,
                        {PaneNode::leaf(leftID, first->id()),
                         PaneNode::split(columnID, PaneAxis::vertical,
                                         {PaneNode::leaf(rightID, second->id()), PaneNode::leaf(bottomID)}, {0.5, 0.5})},
                        {0.5, 0.5}),
        project.id);
    store->focusPane(leftID, project.id);
    first->setUserTitle(QStringLiteral("build"));
    openView({1200, 700});
    ASSERT_TRUE(waitUntil([&] { return shownIn(first, leftID) && shownIn(second, rightID); }));
    EXPECT_EQ(pane(leftID)->header()->title(), QStringLiteral("build"));
    EXPECT_TRUE(pane(leftID)->header()->isFocused());
    // Opening the view is what reports this size to the store.
    EXPECT_EQ(store->paneArea(), QSizeF(1200, 700));

    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    // QImage::save does not create folders, so the directory must exist first. The picture is only
    // written, not compared with a reference.
    QDir().mkpath(dir);
    const QImage image = view->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(dir + QStringLiteral("/pane-workspace.png")));
}

} // namespace
