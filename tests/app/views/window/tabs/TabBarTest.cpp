/*
 * Drives a SurfaceTabBar, and in the last test a SidebarRail beside it, against the fixture's
 * store. A test opens surfaces in the store, acts on the bar through its tabs, menus and
 * questions, and then reads the order back from the store, so what is checked is the effect on the
 * data and not only what the bar shows. The bar follows the store without being told: tests change
 * the store while a bar exists and look at its tabs afterwards. Menus, boxes and dialogs are
 * answered from the test itself, so they must be on screen before a key is sent. Settings, the
 * wallpaper guard and a window owning an X selection outlive a single check and are put back by
 * the test that changes them.
 */
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/views/window/rail/RailRules.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/views/window/tabs/SurfaceTabBar.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/chrome/WallpaperGuard.h"
#include "app/platform/Compositing.h"
#include "app/base/L10n.h"
#include "app/services/orchestrator/RevozevService.h"
#include "tests/support/StoreFixture.h"
#include "tests/core/orchestrator/PlanFixtures.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdlib>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace kavrit {
namespace {

class TabBarTest : public test::StoreFixture {
protected:
    // A file that cannot be opened or parsed gives an empty object, so a later lookup of
    // "templates" yields an empty array and the comparison fails with readable names.
    static QJsonObject readJson(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // The ids come back in opening order. Numbering restarts at "Tab 1" on each call, so two calls
    // give tabs of the same title and only the ids tell them apart.
    std::vector<QUuid> openTabs(int count)
    {
        std::vector<QUuid> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(store->openSurface(SurfaceKind::browser, QStringLiteral("Tab %1").arg(i + 1), std::nullopt,
                                             project, false));
        return ids;
    }

    // Asks the store and not the bar, which makes it a check that a close or a reorder really
    // reached the data.
    std::vector<QUuid> tabOrder() const
    {
        std::vector<QUuid> ids;
        for (const SurfaceMeta &meta : store->tabSurfaces(project.id))
            ids.push_back(meta.id);
        return ids;
    }

    // Buttons are found by role, so the tests do not depend on their translated labels. The result
    // is null when no button has the role, and callers that click it directly rely on the box
    // having one.
    QPushButton *button(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == role)
                return qobject_cast<QPushButton *>(b);
        return nullptr;
    }
};

// The strip is measured once without a gutter, and each case then sets the gutter to strip minus
// the width it wants. The expected numbers therefore hold whatever part of the 1200 the bar keeps
// for its other buttons.
TEST_F(TabBarTest, TabsShareTheStripAndThoseThatDoNotFitAreHidden)
{
    openTabs(4);
    SurfaceTabBar bar(*store);
    // Wide enough for the case of 1000: a strip narrower than that would need a negative gutter.
    bar.resize(1200, 32);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // A strip still at 0 would make every gutter below wrong, so the first layout has to be
    // through before it is measured.
    ASSERT_TRUE(test::waitUntil([&] { return bar.available() > 0; }));
    const double strip = bar.available();   // no gutter yet
    // The gutter sets how much of the strip the tabs get.
    const struct {
        // Four tabs have three gaps of 2 between them, so at the minimum width of 96 they need 4 *
        // 96 + 3 * 2 = 390, which is 98 * 4 - 2. At 389 one has to go. At 1000 an equal share
        // would be (1000 - 6) / 4 = 248, which the limit of 220 cuts.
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
        bar.setTitlebarGutter(strip - c.available);
        EXPECT_EQ(bar.tabWidth(), c.width) << c.available;
        EXPECT_EQ(bar.hiddenTabs().size(), c.hidden) << c.available;
        EXPECT_EQ(bar.overflowButton()->isVisibleTo(&bar), c.hidden > 0) << c.available;
        // Each case starts from the whole strip again, so none passes on a width left over from
        // the one before.
        bar.setTitlebarGutter(0);
    }
    // A gutter 50 wider than the strip would leave -50 by plain subtraction; the bar has to stop
    // at 0.
    bar.setTitlebarGutter(strip + 50);
    EXPECT_EQ(bar.available(), 0) << "never negative";
}

// The pointer comparisons are the point here: a tab's widget must survive other tabs coming and
// going, since a rebuilt one would lose its hover, drag or open question.
TEST_F(TabBarTest, TabsAreKeptPerSurfaceAndALoneTabHasNoCloseButton)
{
    const auto ids = openTabs(1);
    SurfaceTabBar bar(*store);
    SurfaceTab *first = bar.tab(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->closeButtonShown()) << "the only tab is active but not closable";
    // The bar exists already and is not told of the new surface. The next line asserts without
    // waiting, so the store's change has to reach the bar within this call.
    const QUuid second = openTabs(1)[0];
    ASSERT_EQ(bar.tabs().size(), 2u);
    EXPECT_EQ(bar.tab(ids[0]), first);
    EXPECT_TRUE(bar.tab(second)->closeButtonShown()) << "the new tab is active";
    EXPECT_FALSE(first->closeButtonShown()) << "inactive and not hovered";
    store->closeSurface(second, project);
    EXPECT_EQ(bar.tabs(), (std::vector<SurfaceTab *>{first}));
}

// "Close tab" in a tab's own menu closes it once the menu, the tab's child, is gone.
TEST_F(TabBarTest, CloseTabFromTheTabsMenu)
{
    const auto ids = openTabs(2);
    SurfaceTabBar bar(*store);
    bar.resize(800, 32);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    SurfaceTab *tab = bar.tab(ids[1]);
    ASSERT_NE(tab, nullptr);
    // Queued before the event is sent, because a menu that runs its own event loop inside
    // sendEvent would keep the test from getting any further. The timer fires in that loop, when
    // the menu is the active popup.
    QTimer::singleShot(0, &bar, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // The last entry is taken to be "Close tab"; an entry added below it would change what
        // Return triggers here.
        menu->setActiveAction(menu->actions().last());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The event goes straight to the tab, with the same point in local and in global coordinates,
    // so no real pointer has to be moved.
    QContextMenuEvent event(QContextMenuEvent::Mouse, tab->rect().center(), tab->mapToGlobal(tab->rect().center()));
    QApplication::sendEvent(tab, &event);
    ASSERT_TRUE(test::waitUntil([&] { return bar.tabs().size() == 1; }));
    EXPECT_EQ(tabOrder(), std::vector<QUuid>{ids[0]});
}

// Calling setDragging takes the place of a real mouse drag. A tab then has two gates,
// acceptsDropText for the hover and dropText for the drop, and both must refuse foreign text, as a
// drop can carry other text than was expected.
TEST_F(TabBarTest, OnlyADropOfTheDraggedTabsMarkerReorders)
{
    const auto ids = openTabs(3);
    SurfaceTabBar bar(*store);
    SurfaceTab *first = bar.tab(ids[0]);
    const QString ours = surfaceDragPayload(ids[2]);

    // Foreign text, a project marker or a bare session id is not a reorder, even mid-drag.
    bar.setDragging(ids[2]);
    // The last entry is a genuine tab marker, but it names the second tab while the third is being
    // dragged. The form of the marker is not enough; it must also match the drag under way.
    const QString foreign[] = {"plain words", ids[2].toString(QUuid::WithoutBraces), projectDragPayload(ids[2]),
                               surfaceDragPayload(ids[1])};
    for (const QString &text : foreign) {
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

    // Dropping the third tab on the first puts it in front of it: 0, 1, 2 becomes 2, 0, 1.
    EXPECT_TRUE(first->dropText(ours));
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[2], ids[0], ids[1]}));
    EXPECT_FALSE(bar.dragging()) << "a successful drop ends the drag";
    // The reorder moves the widgets and does not make new ones.
    EXPECT_EQ(bar.tab(ids[0]), first);
}

// closeOthers returns while its question is still open, so the test can inspect and answer the
// box. A null pendingConfirmation after the call means the tabs were closed without asking.
TEST_F(TabBarTest, CloseOtherTabsAsksWhenLiveSessionsAreShown)
{
    const auto ids = openTabs(2);
    // A worktree-bound tab is never closed by "Close other tabs".
    store->openWorkspaceSurface(project.id, QStringLiteral("Isolated"),
                                AppStore::Worktree{projectFolder("wt"), QStringLiteral("feature")});
    // Opening a workspace surface makes it the active one, which is how its id is found here.
    const QUuid worktreeTab = store->activeSurface(project.id)->id;
    SurfaceTabBar bar(*store);

    // Without live sessions it closes the rest at once.
    bar.tab(ids[0])->closeOthers();
    EXPECT_EQ(bar.tab(ids[0])->pendingConfirmation(), nullptr);
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], worktreeTab}));

    SessionController *chat = liveSession();
    // If the worktree tab were still active, the chat would be bound to that worktree too,
    // closeOthers would spare it and no question would come.
    store->activateSurface(ids[0], project);   // a new tab takes the worktree of the active one
    const QUuid chatTab = store->openSurface(SurfaceKind::chat, "Chat", chat->id().toString(QUuid::WithoutBraces),
                                             project, false);
    SurfaceTab *keep = bar.tab(ids[0]);
    keep->closeOthers();
    QMessageBox *box = keep->pendingConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text() == "1 active session will be stopped.") << box->text().toStdString();
    // Return keeps the tabs, as Escape does.
    EXPECT_EQ(box->defaultButton(), button(box, QMessageBox::RejectRole));
    EXPECT_EQ(box->escapeButton(), button(box, QMessageBox::RejectRole));
    // The box has to be on screen before it can take the key.
    ASSERT_TRUE(test::waitUntil([&] { return box->isVisible(); }));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], worktreeTab, chatTab}));
    keep->closeOthers();
    // Every closeOthers call is followed by a new look at pendingConfirmation, since the box
    // answered before is no longer the one to click.
    button(keep->pendingConfirmation(), QMessageBox::RejectRole)->click();
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], worktreeTab, chatTab}));

    keep->closeOthers();
    button(keep->pendingConfirmation(), QMessageBox::DestructiveRole)->click();
    // The confirmed close takes the chat and its session but still spares the tab bound to a
    // worktree.
    EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], worktreeTab}));
}

// A run that holds work goes with its tab: "Close other tabs" asks first as its own tab would,
// naming it and what goes of it, and Return keeps it. A run that ended closes at once.
TEST_F(TabBarTest, CloseOtherTabsAsksBeforeStoppingARun)
{
    const auto ids = openTabs(1);
    // A run asks while it is planning, running or waiting at a gate. A finished one does not, and
    // a cancelled one does only when it could be resumed, which is why that phase is listed twice.
    const struct {
        RevozevRunPhase phase;
        bool asks;
        bool resumable = false;  // stopped, and Resume would bring it back
    } cases[] = {{RevozevRunPhase::planning, true},      {RevozevRunPhase::running, true},
                 {RevozevRunPhase::planGate, true},      {RevozevRunPhase::finalGate, true},
                 {RevozevRunPhase::done, false},         {RevozevRunPhase::cancelled, false},
                 {RevozevRunPhase::cancelled, true, true}};
    // One bar serves all cases. Both ways through the loop end with only the first tab left, so
    // every case starts from the same strip.
    SurfaceTabBar bar(*store);
    bar.setRevozev(&ownServices.revozev);
    for (const auto &c : cases) {
        SCOPED_TRACE(RevozevRunPhases::toRaw(c.phase).toStdString() + (c.resumable ? " resumable" : ""));
        const QUuid runTab = store->openRevozev(project.id);
        RevozevRunState run = test::revozevRunIn(c.phase);
        run.request = QStringLiteral("Add a login page");
        if (c.resumable) {
            // The phase is assigned again after adopt, so the case's own phase stands whatever
            // adopting a plan does to it. With a plan and an integration branch, the cancelled run
            // is one that has something to come back to.
            run.adopt(test::plan({test::block("a")}));
            run.phase = c.phase;
            run.integrationBranch = QStringLiteral("kavrit/revozev-add-a-login-page");
        }
        // The run is filed under its tab's id, which is how the bar finds what a tab would take
        // with it.
        ownServices.revozev.insertRun(runTab, run);
        SurfaceTab *keep = bar.tab(ids[0]);
        ASSERT_NE(keep, nullptr);
        keep->closeOthers();
        if (!c.asks) {
            EXPECT_EQ(tabOrder(), std::vector<QUuid>{ids[0]}) << "closed at once";
            continue;
        }
        QMessageBox *box = keep->pendingConfirmation();
        ASSERT_NE(box, nullptr) << "closed without a question";
        EXPECT_TRUE(box->text().contains(QStringLiteral("\u201cAdd a login page\u201d"))) << box->text().toStdString();
        // The text comes from the same function as the tab's own closing question, so both ways of
        // closing must describe the run alike.
        EXPECT_TRUE(box->text().contains(CloseSurfaceSheet::runText(c.phase, c.resumable))) << box->text().toStdString();
        EXPECT_EQ(box->defaultButton(), button(box, QMessageBox::RejectRole));
        ASSERT_TRUE(test::waitUntil([&] { return box->isVisible(); }));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(tabOrder(), (std::vector<QUuid>{ids[0], runTab}));
        keep->closeOthers();
        button(keep->pendingConfirmation(), QMessageBox::DestructiveRole)->click();
        EXPECT_EQ(tabOrder(), std::vector<QUuid>{ids[0]});
    }
}

// The layout menu's "Save current layout…" asks a name and stores the shape; "Delete a
// template" removes only the chosen one; both reach state.json.
TEST_F(TabBarTest, LayoutTemplatesAreSavedAndDeletedFromTheMenu)
{
    // The layout saved below is the one applied here: two columns, hence the two leaves expected
    // in the stored template.
    store->ensureTerminalSurface(project.id);
    store->applyLayout(PaneNode::twoColumns(), project.id);
    SurfaceTabBar bar(*store);
    bar.show();
    // Looks through one level of the menu only and compares the translated text. It returns null
    // when nothing matches, which the first block uses to show that there is no delete entry.
    const auto entry = [](QMenu *menu, const QString &text) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    const auto layouts = [&](QMenu *menu) { return entry(menu, L("workspace.template.help"))->menu(); };
    // Each save builds a fresh menu and deletes it before the dialog is used, so the dialog must
    // not be a child of the menu. The save is through once templateDialog is null again.
    const auto saveNamed = [&](const QString &name) {
        QMenu *menu = bar.newSurfaceMenu();
        QMenu *sub = layouts(menu);
        entry(sub, L("workspace.template.saveCurrent"))->trigger();
        delete menu;
        QDialog *dialog = bar.templateDialog();
        EXPECT_TRUE(dialog && dialog->isVisible());
        if (!dialog)
            return;
        dialog->findChild<QLineEdit *>()->setText(name);
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            if (b->text() == L("common.save"))
                b->click();
        EXPECT_TRUE(test::waitUntil([&] { return !bar.templateDialog(); }));
    };
    // The state is flushed first, because the names are read from the file and not from memory.
    const auto savedNames = [&] {
        store->flushState();
        QStringList names;
        for (const QJsonValue &t : readJson(statePath()).value(QLatin1String("templates")).toArray())
            names.append(t.toObject().value(QLatin1String("name")).toString());
        return names;
    };

    {   // no templates yet: the menu ends with the save entry, no list and no delete
        QMenu *menu = bar.newSurfaceMenu();
        QMenu *sub = layouts(menu);
        EXPECT_EQ(sub->actions().last()->text(), L("workspace.template.saveCurrent"));
        EXPECT_EQ(entry(sub, L("workspace.template.delete")), nullptr);
        delete menu;
    }
    saveNamed(QString());   // an empty name saves nothing
    EXPECT_TRUE(store->templates().empty());
    saveNamed(QStringLiteral("Agent + 2"));
    // Only the empty name is refused. Two blanks are stored untrimmed, and a repeated name makes a
    // second template, so these three saves give three entries.
    saveNamed(QStringLiteral("  "));
    saveNamed(QStringLiteral("Agent + 2"));
    ASSERT_EQ(store->templates().size(), 3u);
    EXPECT_EQ(savedNames(), (QStringList{QStringLiteral("Agent + 2"), QStringLiteral("  "), QStringLiteral("Agent + 2")}));
    EXPECT_EQ(store->templates()[0].node.leafIDs().size(), 2u);
    // A template keeps the shape of the panes but none of the sessions or files shown in them.
    EXPECT_TRUE(store->templates()[0].node.contentIDs().empty());

    // Deleting the first "Agent + 2" keeps its namesake.
    const QUuid kept = store->templates()[2].id;
    QMenu *menu = bar.newSurfaceMenu();
    QMenu *remove = entry(layouts(menu), L("workspace.template.delete"))->menu();
    // The delete menu lists the templates in stored order, so its first action belongs to index 0,
    // and the kept one moves from index 2 to 1. Its id is compared because the name would fit
    // either.
    ASSERT_EQ(remove->actions().size(), 3);
    remove->actions().first()->trigger();
    delete menu;
    EXPECT_EQ(savedNames(), (QStringList{QStringLiteral("  "), QStringLiteral("Agent + 2")}));
    EXPECT_EQ(store->templates()[1].id, kept);
}

// The orchestrator button's dot follows the project's runs; a double click on the empty strip
// runs the window's title-bar action.
TEST_F(TabBarTest, TheRunDotAndTheStripsDoubleClick)
{
    // The bar sits in a window of its own, since the double click acts on the window around it and
    // not on the bar.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *bar = new SurfaceTabBar(*store);
    column->addWidget(bar);
    window.resize(900, 200);
    bar->setRevozev(&ownServices.revozev);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(bar->showsRunDot());

    const QUuid surface = store->openRevozev(project.id);
    // The new tab becomes the active one, so the dot is checked for a run whose own tab is not in
    // front.
    store->openSurface(SurfaceKind::browser, QStringLiteral("Docs"), std::nullopt, project, false);
    // The dot stands for work under way: running and merging light it, while a gate that waits for
    // the user and a finished run do not. Each insertRun replaces the run of the same surface.
    for (const auto &[phase, dot] : {std::pair{RevozevRunPhase::running, true}, std::pair{RevozevRunPhase::planGate, false},
                                     std::pair{RevozevRunPhase::merging, true}, std::pair{RevozevRunPhase::done, false}}) {
        ownServices.revozev.insertRun(surface, test::revozevRunIn(phase));
        EXPECT_EQ(bar->showsRunDot(), dot) << RevozevRunPhases::toRaw(phase).toStdString();
    }

    // With the setting at "None" the double click must leave the window alone. The setting is
    // removed before the second click, which then shows the default.
    QSettings().setValue(QStringLiteral("AppleActionOnDoubleClick"), QStringLiteral("None"));
    emit bar->titlebarDoubleClicked();
    EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);
    QSettings().remove(QStringLiteral("AppleActionOnDoubleClick"));
    QWidget *empty = bar->findChild<QScrollArea *>()->viewport();
    // Two tabs take at most 2 * 220 + 2 = 442 of a window 900 wide, so a point 5 from the right
    // edge of the strip lies on empty ground.
    QTest::mouseDClick(empty, Qt::LeftButton, {}, QPoint(empty->width() - 5, 10));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}

// The chrome is see-through only while a compositing window manager runs: Xvfb has none; a
// window owning the compositor's selection makes one.
TEST_F(TabBarTest, TheChromeIsSeeThroughOnlyUnderACompositor)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server";
    EXPECT_FALSE(platform::compositingManagerRunning());
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    // The selection name ends in the screen number, taken from what follows the last dot if that
    // dot comes after the colon. ":99.1" gives 1, ":99" gives 0, and "my.host:0" also gives 0
    // because its dot belongs to the host name.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0);
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    ASSERT_TRUE(atom);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t owner = xcb_generate_id(connection);
    // An input-only window of 1 by 1 that is never mapped is enough, as it only has to own the
    // selection.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection, owner, atom->atom, XCB_CURRENT_TIME);
    // xcb collects requests in a buffer; without the flush the server might not know of the new
    // owner when the check runs.
    xcb_flush(connection);
    EXPECT_TRUE(platform::compositingManagerRunning());
    // The X server drops a selection when its owner window is destroyed, so this alone ends the
    // pretended compositor.
    xcb_destroy_window(connection, owner);
    xcb_flush(connection);
    EXPECT_FALSE(platform::compositingManagerRunning());
    free(atom);

    // The strip's ground takes the tier's chrome opacity only while translucent.
    WallpaperGuard &guard = WallpaperGuard::shared();
    SurfaceTabBar bar(*store);
    bar.resize(600, 32);
    bar.setWallpaper(&guard);
    const auto groundAlpha = [&] { return bar.groundColour().alpha(); };
    EXPECT_EQ(groundAlpha(), 255);
    EXPECT_EQ(guard.groundOpacity(), 1.0);
    guard.setTranslucent(true);
    // 0.84 * 255 is 214.2, while a colour read back as an integer cannot hold the fraction, hence
    // the tolerance of 1.
    EXPECT_NEAR(groundAlpha(), 0.84 * 255, 1.0);
    EXPECT_DOUBLE_EQ(guard.groundOpacity(), 0.62);
    QSettings().setValue(QStringLiteral("shell.terminal.opacity"), 0.7);
    // The guard does not look at the setting by itself in this test; a refresh follows each
    // change. The one after the removal matters as much, since the shared guard would otherwise
    // take 0.7 into later tests.
    guard.refreshManualOpacity();
    EXPECT_DOUBLE_EQ(guard.groundOpacity(), 0.7);
    QSettings().remove(QStringLiteral("shell.terminal.opacity"));
    guard.refreshManualOpacity();
    guard.setTranslucent(false);
    EXPECT_EQ(groundAlpha(), 255);
}

TEST_F(TabBarTest, ScreenshotOfTheRailAndTheTabBar)
{
    const Project second = store->addProject(projectFolder("second"));
    SessionController *working = liveSession();
    working->setStatus(SessionStatus::working());
    SessionController *waiting = liveSession();
    waiting->setStatus(SessionStatus::waiting());
    store->ensureTerminalSurface(project.id);
    // Three panes side by side, two with a session in different states and one empty. The shares
    // 0.34, 0.33 and 0.33 add up to 1.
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
    // The first project is selected last, so the bar shows its tabs and not the second project's
    // "Preview".
    store->select(project);
    emit store->surfacesChanged();

    QWidget window;
    window.resize(1000, 760);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *rail = new SidebarRail(*store);
    rail->setFixedWidth(260);
    row->addWidget(rail);
    auto *centre = new QWidget;
    // Without its own background fill a child widget would ignore the dark window colour set in
    // its palette.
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
    // The five are the terminal surface, the chat, notes.md, "Docs" and "Changes"; "Preview"
    // belongs to the other project.
    ASSERT_TRUE(test::waitUntil([&] { return bar->available() > 0 && bar->tabs().size() == 5; }));
    // Layout and paint events still pending would otherwise be missing from the picture.
    QCoreApplication::processEvents();

    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QImage image = window.grab().toImage();
    ASSERT_TRUE(image.save(dir + QStringLiteral("/rail-and-tabs.png")));
    EXPECT_EQ(rail->sections().size(), 2u);
}

} // namespace
} // namespace kavrit
