/*
 * Runs the real main window over the fixture's store and sends it key events, then watches the
 * store, the menu actions or the painted pixels for the result. The keys come from the Shortcuts
 * table and not from literals, so the tests follow a change of the table; the key names in the
 * failure messages are plain text and do not. Effects are polled with waitUntil where they may
 * arrive after the key event.
 */
#include "app/base/Shortcuts.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/window/panes/PaneShortcuts.h"
#include "app/views/window/panes/PaneView.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/shell/CommandMenus.h"
#include "app/views/window/MainWindow.h"
#include "core/workspace/PaneNode.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace kavrit::test {
namespace {

// The main window with its menus, a terminal in the left pane and an empty right pane.
class ShortcutKeysWindow : public StoreFixture {
protected:
    // The order matters: the base makes the store, the session and the two-column layout are put
    // into it, and the window is then built over that state. The closing waits are needed because
    // the tests set focus and grab pixels, which takes an active window with its panes on screen.
    void SetUp() override
    {
        StoreFixture::SetUp();
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        terminal = terminalSession();
        ASSERT_NE(terminal, nullptr);
        store->applyLayout(PaneNode::twoColumns(), project.id);
        window = std::make_unique<MainWindow>(store.get());
        menus = std::make_unique<CommandMenus>(window->menuBar(), store.get(), nullptr);
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(kavrit::test::waitForActive(window.get()));
        ASSERT_TRUE(waitUntil([&] { return terminal->terminalView()->isVisible() && emptyPane(); }));
    }

    // The menus were built on the window's menu bar and both were given the store's raw pointer,
    // so they go first, then the window, and the base's own teardown comes last.
    void TearDown() override
    {
        menus.reset();
        window.reset();
        StoreFixture::TearDown();
    }

    // A pane counts as empty when it has shortcut rows and is visible. Null means there is none
    // yet, which SetUp relies on while it polls.
    PaneView *emptyPane() const
    {
        for (PaneView *pane : window->surfaceView()->findChildren<PaneView *>())
            if (!pane->shortcutRows().empty() && pane->isVisible())
                return pane;
        return nullptr;
    }

    // Presses the action's key where the focus is, as a user would.
    void press(const char *action)
    {
        // Just the first combination of the action's key is sent. An action with several keys
        // needs its own loop, as the Quit test has.
        const QKeyCombination c = Shortcuts::key(QString::fromLatin1(action))[0];
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, c.key(), c.keyboardModifiers());
    }

    // Gives nullopt both when the project has no active surface and when that surface has no
    // focused pane recorded, so callers can compare two results directly.
    std::optional<QUuid> focusedPane() const
    {
        const auto active = store->activeSurface(project.id);
        if (!active || !store->focusedPanes().contains(active->id))
            return std::nullopt;
        return store->focusedPanes().value(active->id);
    }

    int surfacesOf(SurfaceKind kind) const
    {
        const auto all = store->surfaces(project.id);
        return int(std::count_if(all.begin(), all.end(), [kind](const SurfaceMeta &m) { return m.kind == kind; }));
    }

    SessionController *terminal = nullptr;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<CommandMenus> menus;
};

} // namespace

// Each key moved off a desktop's shortcut does its action in the window, the first ones
// pressed in a focused terminal.
TEST_F(ShortcutKeysWindow, EachRemappedKeyDoesItsAction)
{
    terminal->terminalView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return terminal->terminalView()->hasFocus(); }));

    // The pane tests look for a change from the value read before the key, not for a particular
    // pane.
    const auto before = focusedPane();
    press("action.pane.next");
    ASSERT_TRUE(waitUntil([&] { return focusedPane() != before; })) << "Ctrl+Alt+PgDown";
    const auto next = focusedPane();
    press("action.pane.previous");
    ASSERT_TRUE(waitUntil([&] { return focusedPane() != next; })) << "Ctrl+Alt+PgUp";

    // The pane keys moved the focus, so the terminal gets it back to show that the next key works
    // from there too.
    terminal->terminalView()->setFocus();
    ASSERT_TRUE(store->canTogglePanel());
    const bool panelHidden = store->shellCollapse().panelHidden();
    press("action.togglePanel");
    EXPECT_TRUE(waitUntil([&] { return store->shellCollapse().panelHidden() != panelHidden; })) << "Ctrl+Alt+B";

    terminal->terminalView()->setFocus();
    press("action.newWorkspace");
    EXPECT_TRUE(waitUntil([&] { return store->workspaceRequest().has_value(); })) << "Ctrl+Alt+Shift+N";
    store->setWorkspaceRequest(std::nullopt);

    // No focus is set from here on: press looks up the focused widget each time, so these keys go
    // wherever the previous action left it.
    press("action.chat");
    EXPECT_TRUE(waitUntil([&] { return surfacesOf(SurfaceKind::chat) == 1; })) << "Ctrl+Alt+Shift+T";
    press("action.browser");
    EXPECT_TRUE(waitUntil([&] { return surfacesOf(SurfaceKind::browser) == 1; })) << "Ctrl+Alt+Shift+B";
    press("action.revozev");
    EXPECT_TRUE(waitUntil([&] { return store->isRevozevActive(); })) << "Ctrl+Alt+Shift+M";
}

// Both keys of Quit quit from a focused terminal.
TEST_F(ShortcutKeysWindow, QuitFromAFocusedTerminal)
{
    QSignalSpy quit(menus->action(QStringLiteral("action.quit")), &QAction::triggered);
    for (const QKeySequence &key : Shortcuts::keys(QStringLiteral("action.quit"))) {
        terminal->terminalView()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return terminal->terminalView()->hasFocus(); }));
        // Counted afresh for each key, so each must trigger the action itself: the first takes the
        // count from 0 to 1, a second from 1 to 2.
        const qsizetype before = quit.count();
        QTest::keyClick(terminal->terminalView(), key[0].key(), key[0].keyboardModifiers());
        EXPECT_EQ(quit.count(), before + 1) << key.toString().toStdString();
    }
}

// The empty pane's keycaps, as painted, are the ones of the table: each keycap of the
// screenshot matches a keycap drawn alone from the table's label on the same ground.
TEST_F(ShortcutKeysWindow, AnEmptyPanesKeycapsAreTheTables)
{
    PaneView *pane = emptyPane();
    ASSERT_NE(pane, nullptr);
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        shot = window->grab().toImage();
        return !shot.isNull();
    }));
    shot.save(screenshotPath(QStringLiteral("empty-pane-keycaps.png")));
    const qreal dpr = shot.devicePixelRatio();

    const std::vector<OpenShortcut> opens = openShortcuts();
    // Rows and table entries are paired by index below, so unequal sizes must stop the test here.
    ASSERT_EQ(pane->shortcutRows().size(), opens.size());
    for (size_t i = 0; i < opens.size(); ++i) {
        ShortcutRow *row = pane->shortcutRows()[i];
        ASSERT_TRUE(row->isVisible()) << opens[i].action.toStdString();
        QList<Keycap *> caps = row->findChildren<Keycap *>();
        // findChildren follows the object tree, not the screen, so the caps are sorted left to
        // right to line up with the expected labels.
        std::sort(caps.begin(), caps.end(), [](Keycap *a, Keycap *b) { return a->x() < b->x(); });
        const QStringList expected = Shortcuts::keycaps(opens[i].action);
        ASSERT_EQ(caps.size(), expected.size()) << opens[i].action.toStdString();
        for (int k = 0; k < caps.size(); ++k) {
            EXPECT_EQ(caps[k]->label(), expected[k]);
            // Widget geometry is in logical pixels and the screenshot in device pixels. At a ratio
            // of 2, a 20 by 18 cap at (100, 50) is cut out as 40 by 36 at (200, 100).
            const QRect area(caps[k]->mapTo(window.get(), QPoint(0, 0)) * dpr, caps[k]->size() * dpr);
            const QImage painted = shot.copy(area).convertToFormat(QImage::Format_RGB32);
            QImage drawn(painted.size(), QImage::Format_RGB32);
            drawn.setDevicePixelRatio(dpr);
            drawn.fill(painted.pixel(0, 0)); // outside the rounded corner: the ground
            Keycap model(expected[k]);
            model.resize(caps[k]->size());
            // DrawChildren without DrawWindowBackground keeps the filled ground visible around the
            // cap's rounded corners.
            model.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            int differing = 0;
            for (int y = 0; y < painted.height(); ++y)
                for (int x = 0; x < painted.width(); ++x) {
                    const QRgb a = painted.pixel(x, y), b = drawn.pixel(x, y);
                    // A pixel differs when its worst channel is more than 24 apart; exactly 24
                    // still passes, which absorbs small differences in edge smoothing.
                    if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))}) > 24)
                        ++differing;
                }
            // At most one pixel in fifty may differ, rounded down: 40 by 36 is 1440 pixels, so 28
            // are allowed.
            EXPECT_LE(differing, painted.width() * painted.height() / 50)
                << opens[i].action.toStdString() << " keycap " << expected[k].toStdString();
        }
    }
}

} // namespace kavrit::test
