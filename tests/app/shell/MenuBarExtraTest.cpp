/*
 * Checks the menu bar menu from its text helpers up to its actions. The plain tests call the
 * static title and label functions directly, while the fixture tests build a MenuBarContent over
 * the fixture's store and delegate and read back its QMenu. Triggering an action there must show
 * up in shared state: the store's selection, attention count and launcher flag, or the delegate's
 * quit alert.
 */
#include "app/shell/MenuBarExtra.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

// Flattens the menu to strings so that one comparison covers both order and content; a separator
// becomes "---".
QStringList entries(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

class MenuBarExtraTest : public test::ShellFixture {};

} // namespace

TEST(MenuBarEntryTitle, JoinsMarkTitleProjectAndStatus)
{
    EXPECT_EQ(MenuBarContent::entryTitle(true, QStringLiteral("Fix login"), QStringLiteral("api"),
                                         QStringLiteral("Waiting for you")),
              QStringLiteral("● Fix login · api · Waiting for you"));
    // A missing project leaves its slot empty but keeps both dots, hence the two spaces between
    // them.
    EXPECT_EQ(MenuBarContent::entryTitle(false, QStringLiteral("Fix login"), std::nullopt, QStringLiteral("Ready")),
              QStringLiteral("Fix login ·  · Ready"));
}

TEST(MenuBarLabel, HollowWithoutAttentionFilledWithTheCount)
{
    EXPECT_EQ(MenuBarExtra::label(0), (MenuBarExtra::Label{QStringLiteral("circle.hexagongrid.circle"), std::nullopt}));
    EXPECT_EQ(MenuBarExtra::label(2), (MenuBarExtra::Label{QStringLiteral("circle.hexagongrid.circle.fill"), 2}));
    // The two icons differ, and a count changes the drawing.
    const QImage hollow = MenuBarExtra::labelIcon(0).pixmap(32).toImage();
    const QImage two = MenuBarExtra::labelIcon(2).pixmap(32).toImage();
    const QImage three = MenuBarExtra::labelIcon(3).pixmap(32).toImage();
    EXPECT_FALSE(hollow.isNull());
    EXPECT_NE(hollow, two);
    // Both counts use the filled icon, so a difference here can only come from the number.
    EXPECT_NE(two, three);
}

TEST_F(MenuBarExtraTest, WithoutSessionsShowsTheInactiveEntryThenNewSessionAndQuit)
{
    MenuBarContent content(store.get(), delegate.get());
    EXPECT_EQ(entries(content.menu()),
              QStringList({L("menubar.noSession"), QStringLiteral("---"), L("common.newSession"), L("menubar.quit")}));
    EXPECT_FALSE(content.menu()->actions().first()->isEnabled());
}

TEST_F(MenuBarExtraTest, ListsSessionsInStoreOrderAndJumpsToThem)
{
    MenuBarContent content(store.get(), delegate.get());
    const Project api = addProject(QStringLiteral("api"));
    SessionController *first = liveSession(api);
    first->setUserTitle(QStringLiteral("Fix login & signup"));
    SessionController *second = liveSession(api);
    second->setUserTitle(QStringLiteral("Docs"));
    second->setStatus(SessionStatus::failed(1));
    second->setNeedsAttention(true);
    // The content was built before the sessions existed, so the menu is rebuilt once titles,
    // status and attention are set. The actions are fetched only after that.
    content.rebuild();

    const QList<QAction *> actions = content.menu()->actions();
    // Two sessions, a separator, New Session and Quit make 5. This must be an ASSERT because the
    // lines below index into the list.
    ASSERT_EQ(actions.size(), 5);
    // Qt reads a single "&" in an action's text as a mnemonic marker, so the title's "&" has to
    // arrive doubled.
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Fix login && signup · api · ") + statusLabel(SessionStatus::ready()));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("● Docs · api · ") + statusLabel(SessionStatus::failed(1)));
    EXPECT_TRUE(actions[1]->text().endsWith(QStringLiteral(" 1)"))) << "a failure shows its exit code";
    EXPECT_EQ(store->attentionCount(), 1);

    actions[1]->trigger();
    EXPECT_EQ(store->selectedSessionID(), second->id());
    EXPECT_FALSE(second->needsAttention());
    EXPECT_EQ(store->attentionCount(), 0);

    // Looked up by object name, which depends on neither position nor language.
    QAction *newSession = content.menu()->findChild<QAction *>(QStringLiteral("tray.newSession"));
    ASSERT_NE(newSession, nullptr);
    newSession->trigger();
    EXPECT_TRUE(store->showLauncher());
}

TEST_F(MenuBarExtraTest, QuitGoesThroughTheQuitDecision)
{
    int alerts = 0;
    delegate->setQuitAlertForTesting([&](int count) {
        ++alerts;
        EXPECT_EQ(count, 1);
        // False declines the quit.
        return false;
    });
    liveSession(addProject());
    MenuBarContent content(store.get(), delegate.get());
    content.menu()->findChild<QAction *>(QStringLiteral("tray.quit"))->trigger();
    // Polls because the alert need not have run by the time trigger() returns.
    EXPECT_TRUE(waitUntil([&] { return alerts == 1; }));
}
