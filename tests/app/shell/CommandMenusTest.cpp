/*
 * Checks the menu bar that CommandMenus builds against the store and delegate of the shared shell
 * fixture. Each test starts with a newly built bar, looks actions up by their object-style names
 * and reads their title, shortcut and enabled state, or triggers them and reads the effect back
 * from the store. State flows both ways: a triggered action changes the store, and a change in
 * projects, selection, window width or language has to show in the same actions. The last test
 * compares the keys bound here with those that openShortcuts() lists.
 */
#include "app/shell/CommandMenus.h"

#include "app/base/L10n.h"
#include "app/views/window/panes/PaneShortcuts.h"
#include "tests/app/shell/ShellFixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

class CommandMenusTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the menus are built from the store and delegate it provides.
        ShellFixture::SetUp();
        bar = std::make_unique<QMenuBar>();
        menus = std::make_unique<CommandMenus>(bar.get(), store.get(), delegate.get());
    }
    void TearDown() override
    {
        // Teardown runs in reverse: the menus were given plain pointers to the bar, store and
        // delegate, so they go before all three.
        menus.reset();
        bar.reset();
        ShellFixture::TearDown();
    }

    // A missing name is reported but does not stop the test, and null is still returned. Loops
    // that should carry on past a missing action have to check the pointer themselves.
    QAction *item(const char *name)
    {
        QAction *a = menus->action(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }

    std::unique_ptr<QMenuBar> bar;
    std::unique_ptr<CommandMenus> menus;
};

// The expected title for a translation key. Qt reads a single & in an action's text as a mnemonic
// marker, so a literal one is doubled: "A & B" is expected as "A && B".
QString text(const char *key)
{
    QString t = L(key);
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TEST_F(CommandMenusTest, EveryItemHasItsTitleAndLinuxShortcut)
{
    struct Case {
        const char *name;
        const char *key;
        const char *shortcut;
    };
    // Titles are those of the starting state: rail and panel are showing, so their items offer to
    // hide them, and with no split the close item speaks of a tab.
    const Case cases[] = {
        {"action.settings", "menu.settings", "Ctrl+Shift+,"},
        {"action.checkUpdates", "menu.checkUpdates", ""},
        {"action.tour", "menu.tour", ""},
        {"action.quit", "menubar.quit", "Ctrl+Q"},
        {"action.newSession", "common.newSession", "Ctrl+Shift+N"},
        {"action.newWorkspace", "workspace.new.menu", "Ctrl+Alt+Shift+N"},
        {"action.terminal", "shell.tab.terminal", "Ctrl+Shift+T"},
        {"action.chat", "shell.tab.chat", "Ctrl+Alt+Shift+T"},
        {"action.browser", "shell.tab.browser", "Ctrl+Alt+Shift+B"},
        {"action.revozev", "menu.revozev", "Ctrl+Alt+Shift+M"},
        {"action.goToSession", "menu.goToSession", "Ctrl+Shift+K"},
        {"action.findInTerminal", "search.menu", "Ctrl+Shift+F"},
        {"action.close", "shell.tab.close", "Ctrl+Shift+W"},
        {"action.toggleRail", "shell.rail.hide", "Ctrl+Shift+B"},
        {"action.togglePanel", "shell.panel.hide", "Ctrl+Alt+B"},
        {"action.zoomIn", "menu.zoomIn", "Ctrl+Shift++"},
        {"action.zoomOut", "menu.zoomOut", "Ctrl+Shift+-"},
        {"action.zoomReset", "menu.zoomReset", "Alt+0"},
        {"action.layout.single", "menu.layout.single", "Ctrl+Alt+1"},
        {"action.layout.twoColumns", "menu.layout.twoColumns", "Ctrl+Alt+2"},
        {"action.layout.twoRows", "menu.layout.twoRows", "Ctrl+Alt+3"},
        {"action.layout.onePlusTwo", "menu.layout.onePlusTwo", "Ctrl+Alt+4"},
        {"action.layout.grid", "menu.layout.grid", "Ctrl+Alt+5"},
        {"action.pane.previous", "shell.pane.previous", "Ctrl+Alt+PgUp"},
        {"action.pane.next", "shell.pane.next", "Ctrl+Alt+PgDown"},
        {"action.findInFiles", "shell.files.searchMenu", "Ctrl+Shift+P"},
        {"action.tab.previous", "shell.tab.previous", "Ctrl+Shift+Left"},
        {"action.tab.next", "shell.tab.next", "Ctrl+Shift+Right"},
    };
    for (const Case &c : cases) {
        QAction *a = item(c.name);
        EXPECT_NE(a, nullptr) << c.name;
        // Skips only this row, so one missing action neither crashes the test nor hides mismatches
        // in the rows after it.
        if (!a)
            continue;
        EXPECT_EQ(a->text(), text(c.key)) << c.name;
        // shortcut() gives only the first of an action's shortcuts; further ones need shortcuts(),
        // as for quit below.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut))) << c.name;
    }
    // Ctrl+Q and Ctrl+Shift+Q both quit, a focused terminal's too.
    ASSERT_NE(item("action.quit"), nullptr);
    EXPECT_TRUE(item("action.quit")->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Shift+Q"))));
    // Every shortcut is used once.
    QHash<QKeySequence, QString> seen;
    for (QMenu *menu : menus->menus()) {
        // findChildren searches recursively, so actions owned by nested submenus are covered too.
        // An action with two shortcuts enters both, and a clash with either one fails.
        for (QAction *a : menu->findChildren<QAction *>()) {
            for (const QKeySequence &k : a->shortcuts()) {
                EXPECT_FALSE(seen.contains(k)) << k.toString().toStdString() << " used twice";
                seen.insert(k, a->objectName());
            }
        }
    }
    // Three menus, the last one titled "Terminal View".
    ASSERT_EQ(menus->menus().size(), 3);
    EXPECT_EQ(menus->menus().at(2)->title(), text("menu.terminalView"));
}

TEST_F(CommandMenusTest, SurfacesSubmenuSelectsTabsOneToNine)
{
    // The number appears in name, title and key alike: for 3 it is action.surface.3 on Alt+3. The
    // items are enabled even though no project has been added.
    for (int n = 1; n <= 9; ++n) {
        QAction *a = menus->action(QStringLiteral("action.surface.%1").arg(n));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), L10n::format(L("shell.tab.select"), {n}));
        EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Alt+%1").arg(n)));
        EXPECT_TRUE(a->isEnabled());
    }
}

TEST_F(CommandMenusTest, ProjectAndSessionCommandsFollowTheSelection)
{
    // With no project yet, commands fall into two groups: these are disabled, while those in the
    // next loop stay enabled and must cope with having nothing to act on.
    for (const char *name : {"action.newWorkspace", "action.terminal", "action.chat", "action.browser",
                             "action.findInTerminal", "action.checkUpdates"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    for (const char *name : {"action.revozev", "action.layout.grid", "action.pane.next", "action.tab.next",
                             "action.close", "action.toggleRail", "action.zoomIn", "action.surface.1"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    // Without a selection the project commands do nothing.
    item("action.revozev")->trigger();
    // trigger() does nothing on a disabled action, but this one is enabled, so its handler really
    // runs without a project.
    item("action.layout.grid")->trigger();
    item("action.zoomIn")->trigger();
    EXPECT_TRUE(store->projects().isEmpty());

    const Project project = addProject();
    for (const char *name : {"action.newWorkspace", "action.terminal", "action.chat", "action.browser"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    // A project alone is not enough for terminal search; it becomes available once a session is
    // selected.
    EXPECT_FALSE(item("action.findInTerminal")->isEnabled());
    SessionController *session = liveSession(project);
    store->select(session);
    EXPECT_TRUE(item("action.findInTerminal")->isEnabled());
}

TEST_F(CommandMenusTest, ActionsCallTheStore)
{
    const Project project = addProject();
    item("action.goToSession")->trigger();
    EXPECT_TRUE(store->showPalette());
    item("action.goToSession")->trigger();
    EXPECT_FALSE(store->showPalette());

    item("action.settings")->trigger();
    EXPECT_TRUE(store->showSettings());
    item("action.newSession")->trigger();
    EXPECT_TRUE(store->showLauncher());

    // Counted beforehand, so the check does not depend on how many tabs a new project starts with.
    const auto tabsBefore = store->tabSurfaces(project.id).size();
    item("action.chat")->trigger();
    EXPECT_EQ(store->tabSurfaces(project.id).size(), tabsBefore + 1);
    EXPECT_EQ(store->activeSurface(project.id)->kind, SurfaceKind::chat);

    // Two panes: the close item closes a pane.
    EXPECT_EQ(item("action.close")->text(), text("shell.tab.close"));
    // Splitting the active tab into two leaves also retitles the close item, without the menus
    // being rebuilt.
    item("action.layout.twoColumns")->trigger();
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 2u);
    EXPECT_EQ(item("action.close")->text(), text("menu.closePane"));
    // The settings page is still open: the first close only hides it.
    item("action.close")->trigger();
    EXPECT_FALSE(store->showSettings());
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 2u);
    // With settings out of the way, the same item now reaches the panes and takes the tree from
    // two leaves to one.
    item("action.close")->trigger();
    EXPECT_EQ(store->activeTree(project.id).leafIDs().size(), 1u);
}

TEST_F(CommandMenusTest, ZoomChangesOnlyTheSelectedSessionWithinItsLimits)
{
    const Project project = addProject();
    SessionController *session = liveSession(project);
    store->select(session);
    // Starts at the upper limit, so zooming in must leave 28 as it is; 9 is the matching lower
    // limit below.
    session->setFontSize(28);
    item("action.zoomIn")->trigger();
    EXPECT_DOUBLE_EQ(session->fontSize(), 28);
    session->setFontSize(9);
    item("action.zoomOut")->trigger();
    EXPECT_DOUBLE_EQ(session->fontSize(), 9);
    // Reset goes straight to 11 from any size rather than by a step: 27 becomes 11.
    session->setFontSize(27);
    item("action.zoomReset")->trigger();
    EXPECT_DOUBLE_EQ(session->fontSize(), 11);
}

TEST_F(CommandMenusTest, ToggleTitlesFollowTheCollapse)
{
    item("action.toggleRail")->trigger();
    EXPECT_TRUE(store->shellCollapse().railManual);
    EXPECT_EQ(item("action.toggleRail")->text(), text("shell.rail.show"));
    item("action.toggleRail")->trigger();
    EXPECT_EQ(item("action.toggleRail")->text(), text("shell.rail.hide"));

    // Wide enough for the panel to show, so the toggle hides it and the title turns to "show".
    store->updateWindowWidth(1440);
    item("action.togglePanel")->trigger();
    EXPECT_EQ(item("action.togglePanel")->text(), text("shell.panel.show"));
    // Too narrow to show the panel again: "Show panel" is disabled.
    store->updateWindowWidth(900);
    EXPECT_FALSE(item("action.togglePanel")->isEnabled());
}

TEST_F(CommandMenusTest, ALanguageChangeRetitlesEveryItemInPlace)
{
    // The pointers are kept to prove that a language change updates the existing actions and menus
    // instead of replacing them.
    QAction *before = item("action.settings");
    const QList<QMenu *> menusBefore = menus->menus();
    L10n::shared().setPreference(QStringLiteral("fr"));
    QAction *after = item("action.settings");
    EXPECT_EQ(before, after);
    EXPECT_EQ(menus->menus(), menusBefore);
    EXPECT_EQ(menusBefore[1]->title(), QStringLiteral("&Fichier"));
    EXPECT_EQ(after->text(), text("menu.settings"));
    // Numbered titles are formatted from a pattern, so they must be formatted anew, not just
    // looked up again.
    EXPECT_EQ(menus->action(QStringLiteral("action.surface.2"))->text(), L10n::format(L("shell.tab.select"), {2}));
    // The language is shared by the whole process. Going back to English checks the return trip
    // and keeps French from leaking into later tests.
    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(item("action.settings")->text(), QStringLiteral("Settings…"));
}

TEST_F(CommandMenusTest, EmptyPanesShowTheKeysTheFileMenuBinds)
{
    // Pairs are matched by position, so their order has to follow that of openShortcuts().
    const std::pair<const char *, const char *> actions[] = {
        {"terminal", "action.terminal"}, {"bubble.left", "action.chat"}, {"globe", "action.browser"}};
    const std::vector<OpenShortcut> shortcuts = openShortcuts();
    // Stops here on a different count, as the loop indexes both lists with the same i.
    ASSERT_EQ(shortcuts.size(), std::size(actions));
    for (size_t i = 0; i < shortcuts.size(); ++i) {
        EXPECT_EQ(shortcuts[i].symbol, QString::fromLatin1(actions[i].first));
        const QStringList keys = shortcuts[i].keys;
        // The separate key labels must join into Qt's own spelling: Ctrl, Shift and T give
        // "Ctrl+Shift+T", the terminal action's shortcut.
        EXPECT_EQ(keys.join(QLatin1Char('+')), item(actions[i].second)->shortcut().toString())
            << actions[i].second;
    }
}
