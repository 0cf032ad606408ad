/*
 * Tests the tab bar against a real store. Most cases change the store and then read the bar's
 * widgets, which must follow without being told to refresh. Drops and "Close other tabs" go the
 * other way, from a tab into the store, and are checked through tabOrder(), which reads the store
 * and not the widgets. The last case renders the rail and the bar together into an image file.
 */
#include "app/rail/RailRules.h"
#include "app/rail/SidebarRail.h"
#include "app/tabs/SurfaceTabBar.h"
#include "app/kit/ShellKit.h"
#include "tests/support/StoreFixture.h"

#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace kavrit {
namespace {

class TabBarTest : public test::StoreFixture {
protected:
    // Returns the ids in opening order. Titles start again at "Tab 1" on each call, so tests that
    // call it twice must tell tabs apart by id.
    std::vector<QUuid> openTabs(int count)
    {
        std::vector<QUuid> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(store->openSurface(SurfaceKind::browser, QStringLiteral("Tab %1").arg(i + 1), std::nullopt,
                                             project, false));
        return ids;
    }

    // Asks the store for the order, so a bar that moved only its own widgets would not pass.
    std::vector<QUuid> tabOrder() const
    {
        std::vector<QUuid> ids;
        for (const SurfaceMeta &meta : store->tabSurfaces(project.id))
            ids.push_back(meta.id);
        return ids;
    }

    // Finds the button by role, which does not depend on its label or on the platform's button
    // order. The result is null when no button has the role.
    QPushButton *button(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == role)
                return qobject_cast<QPushButton *>(b);
        return nullptr;
    }
};

TEST_F(TabBarTest, TabsShareTheStripAndThoseThatDoNotFitAreHidden)
{
    openTabs(4);
    SurfaceTabBar bar(*store);
    bar.resize(1200, 32);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // The strip has no usable width until the bar is laid out. The cases below start from the
    // measured width and not from the 1200 asked for, since margins and other buttons take their
    // share.
    ASSERT_TRUE(test::waitUntil([&] { return bar.available() > 0; }));
    const double strip = bar.available();   // no gutter yet
    // The gutter sets how much of the strip the tabs get.
    const struct {
        // Width left for the tabs. With a gap of 2 between tabs, four tabs at the minimum of 96
        // need 4 * 96 + 3 * 2 = 390. At 389 they no longer fit, and three tabs, needing 292,
        // remain.
        double available;
        int width;
        size_t hidden;
    } cases[] = {
        {98 * 4 - 2, 96, 0},   // exactly fits at the minimum
        {98 * 4 - 3, 96, 1},   // one point less: the last is hidden
        {1000, 220, 0},        // tabs stop growing at 220
        {600, 148, 0},         // (600 - 6) / 4, rounded down
        {0, 96, 3},            // a single tab always stays visible
    };
    for (const auto &c : cases) {
        // The gutter is whatever must be taken from the full strip to leave exactly the wanted
        // width.
        bar.setTitlebarGutter(strip - c.available);
        EXPECT_EQ(bar.tabWidth(), c.width) << c.available;
        EXPECT_EQ(bar.hiddenTabs().size(), c.hidden) << c.available;
        // isVisibleTo asks whether the button would show if the bar did, so the answer does not
        // depend on the state of the window itself.
        EXPECT_EQ(bar.overflowButton()->isVisibleTo(&bar), c.hidden > 0) << c.available;
        bar.setTitlebarGutter(0);
    }
    bar.setTitlebarGutter(strip + 50);
    EXPECT_EQ(bar.available(), 0) << "never negative";
}

TEST_F(TabBarTest, TabsAreKeptPerSurfaceAndALoneTabHasNoCloseButton)
{
    const auto ids = openTabs(1);
    SurfaceTabBar bar(*store);
    SurfaceTab *first = bar.tab(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->closeButtonShown()) << "the only tab is active but not closable";
    const QUuid second = openTabs(1)[0];
    ASSERT_EQ(bar.tabs().size(), 2u);
    // Pointers are compared, so a tab that was rebuilt for the same surface would fail even if it
    // looked the same.
    EXPECT_EQ(bar.tab(ids[0]), first);
    EXPECT_TRUE(bar.tab(second)->closeButtonShown()) << "the new tab is active";
    EXPECT_FALSE(first->closeButtonShown()) << "inactive and not hovered";
    store->closeSurface(second, project);
    EXPECT_EQ(bar.tabs(), (std::vector<SurfaceTab *>{first}));
}

TEST_F(TabBarTest, OnlyADropOfTheDraggedTabsMarkerReorders)
{
    const auto ids = openTabs(3);
    SurfaceTabBar bar(*store);
    SurfaceTab *first = bar.tab(ids[0]);
    const QString ours = surfaceDragPayload(ids[2]);

    // Foreign text, a project marker or a bare session id is not a reorder, even mid-drag.
    bar.setDragging(ids[2]);
    // All but the last carry the id of the dragged tab, so only their form can rule them out. The
    // last has the right form but names a tab that is not being dragged.
    const QString foreign[] = {"plain words", ids[2].toString(QUuid::WithoutBraces), projectDragPayload(ids[2]),
                               surfaceDragPayload(ids[1])};
    for (const QString &text : foreign) {
        // Accepting a text and dropping it are separate calls, and both have to refuse; a refusal
        // in the first alone would not protect the order.
        EXPECT_FALSE(first->acceptsDropText(text)) << text.toStdString();
        EXPECT_FALSE(first->dropText(text));
    }
    EXPECT_EQ(tabOrder(), ids);

    // Our marker without a drag of ours under way, or dropped on itself, changes nothing.
    bar.setDragging(std::nullopt);
    EXPECT_FALSE(first->dropText(ours));
    bar.setDragging(ids[2]);
    EXPECT_FALSE(bar.tab(ids[2])->dropText(ours));
    EXPECT_EQ(tabOrder(), ids);

    EXPECT_TRUE(first->dropText(ours));
    // The dragged tab lands in front of the one it is dropped on: dropping the third on the first
    // turns 0, 1, 2 into 2, 0, 1.
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[2], ids[0], ids[1]}));
    EXPECT_FALSE(bar.dragging()) << "a successful drop ends the drag";
    EXPECT_EQ(bar.tab(ids[0]), first);
}

TEST_F(TabBarTest, CloseOtherTabsAsksWhenLiveSessionsAreShown)
{
    const auto ids = openTabs(2);
    // A worktree-bound tab is never closed by "Close other tabs".
    store->openWorkspaceSurface(project.id, QStringLiteral("Isolated"),
                                AppStore::Worktree{projectFolder("wt"), QStringLiteral("feature")});
    // Opening the worktree surface also makes it the active one, which is how its id is found
    // here.
    const QUuid worktreeTab = store->activeSurface(project.id)->id;
    SurfaceTabBar bar(*store);

    // Without live sessions it closes the rest at once.
    bar.tab(ids[0])->closeOthers();
    EXPECT_EQ(bar.tab(ids[0])->pendingConfirmation(), nullptr);
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], worktreeTab}));

    SessionController *chat = liveSession();
    store->activateSurface(ids[0], project);   // a new tab takes the worktree of the active one
    // The tab's content is the session id as text without braces; this ties the tab to the live
    // session and makes the count in the question 1.
    const QUuid chatTab = store->openSurface(SurfaceKind::chat, "Chat", chat->id().toString(QUuid::WithoutBraces),
                                             project, false);
    SurfaceTab *keep = bar.tab(ids[0]);
    keep->closeOthers();
    // closeOthers returns while the question is still open, so the test can read the box and
    // answer it with a click.
    QMessageBox *box = keep->pendingConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text() == "1 active session will be stopped.") << box->text().toStdString();
    button(box, QMessageBox::RejectRole)->click();
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], worktreeTab, chatTab}));

    keep->closeOthers();
    // The first box has been answered, so the new one is fetched again and the old pointer is not
    // used.
    button(keep->pendingConfirmation(), QMessageBox::DestructiveRole)->click();
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], worktreeTab}));
}

TEST_F(TabBarTest, ScreenshotOfTheRailAndTheTabBar)
{
    const Project second = store->addProject(projectFolder("second"));
    SessionController *working = liveSession();
    working->setStatus(SessionStatus::working());
    SessionController *waiting = liveSession();
    waiting->setStatus(SessionStatus::waiting());
    store->ensureTerminalSurface(project.id);
    store->setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                         {PaneNode::leaf(QUuid::createUuid(), working->id()),
                                          PaneNode::leaf(QUuid::createUuid(), waiting->id()),
                                          PaneNode::leaf(QUuid::createUuid())},
                                         {0.34, 0.33, 0.33}),
                         project.id);
    store->openSurface(SurfaceKind::chat, "Refactor chat", waiting->id().toString(QUuid::WithoutBraces), project,
                       false);
    store->openFile("/tmp/notes.md", "notes.md", project, true);
    store->openSurface(SurfaceKind::browser, "Docs", std::nullopt, project, false);
    store->openSurface(SurfaceKind::diff, "Changes", std::nullopt, project, false);
    store->openSurface(SurfaceKind::browser, "Preview", std::nullopt, second, false);
    store->select(project);
    emit store->surfacesChanged();

    // The window is a local and owns the rail and the bar through its layout, so both are gone
    // before TearDown resets the store they refer to.
    QWidget window;
    window.resize(1000, 520);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *rail = new SidebarRail(*store);
    rail->setFixedWidth(260);
    row->addWidget(rail);
    auto *centre = new QWidget;
    centre->setAutoFillBackground(true);
    QPalette pal = centre->palette();
    pal.setColor(QPalette::Window, QColor(12, 12, 14));
    centre->setPalette(pal);
    auto *column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new SurfaceTabBar(*store);
    column->addWidget(bar);
    column->addStretch();
    row->addWidget(centre, 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Five tabs are the terminal surface, the chat, the file, "Docs" and "Changes". "Preview"
    // belongs to the second project and must not appear in the bar.
    ASSERT_TRUE(test::waitUntil([&] { return bar->available() > 0 && bar->tabs().size() == 5; }));
    // Lets pending layout and paint events run before the window is grabbed.
    QCoreApplication::processEvents();

    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QImage image = window.grab().toImage();
    ASSERT_TRUE(image.save(dir + QStringLiteral("/rail-and-tabs.png")));
    EXPECT_EQ(rail->sections().size(), 2u);
}

} // namespace
} // namespace kavrit
