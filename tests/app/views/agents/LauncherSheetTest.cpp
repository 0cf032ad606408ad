/*
 * Runs the real launcher sheet in a shown window, with synthetic clicks and keys, over an
 * in-memory context and an agent store in a temporary folder. The tests check the card layout, the
 * focus and the closing of the sheet, then read the launches the context recorded. Screenshots are
 * saved along the way.
 */
#include "app/views/agents/LauncherKit.h"
#include "app/views/agents/LauncherSheet.h"
#include "app/views/agents/ProjectPicker.h"
#include "tests/app/views/agents/FakeLauncherContext.h"
#include "tests/support/ToolStates.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWindow>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Where screenshots go: $KAVRIT_SCREENSHOT_DIR when set, else the test's temporary folder.
QString screenshotPath(const TempHome &env, const QString &name)
{
    const QString dir = qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR", env.path(QStringLiteral("shots")));
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

void key(QWidget *target, int code, const QString &text = {})
{
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack.
    // They go straight to the target, whether or not it has the focus.
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void type(QWidget *target, const QString &text)
{
    // Qt's letter key codes are the uppercase characters, so 'n' is sent as the code of 'N' while
    // the text keeps the lowercase letter that gets typed.
    for (const QChar c : text)
        key(target, c.toUpper().unicode(), QString(c));
}

void waitExposed(QWidget &w)
{
    w.show();
    // windowHandle is null until the native window exists, so it is tested before isExposed.
    waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); });
    QCoreApplication::processEvents();
}

class LauncherSheetTest : public TempHomeTest {
protected:
    FakeLauncherContext context;
    CustomAgentStore agents{env.path(QStringLiteral("data/agents.json"))};

    void SetUp() override
    {
        context.projectList = {project("kavrit", QDir::homePath() + QStringLiteral("/src/kavrit")),
                               project("website", QStringLiteral("/srv/www/website"))};
        // Three ready CLIs plus shell and service make five cards; custom agents come after them.
        context.tools = readyTools({"claude", "codex", "gemini"});
    }
};

} // namespace

TEST_F(LauncherSheetTest, ShowsSevenCardsInFourRowsAndLaunchesWithReturn)
{
    agents.add(AgentSpec{QUuid::createUuid(), "Goose", "goose session", "bird", "6FB7D1"});
    // "nope" is not a colour, yet the agent must still get its card.
    agents.add(AgentSpec{QUuid::createUuid(), "Broken colour", "x", "cpu", "nope"});
    LauncherSheet sheet(context, agents);
    waitExposed(sheet);
    const auto cards = sheet.cards();
    ASSERT_EQ(cards.size(), 7);
    // Cards sit two to a row, so five built-in and two custom ones fill three rows and leave the
    // seventh alone in the left column.
    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_EQ(cards[2]->y(), cards[3]->y());
    EXPECT_EQ(cards[4]->y(), cards[5]->y());
    EXPECT_GT(cards[6]->y(), cards[5]->y());
    EXPECT_EQ(cards[6]->x(), cards[0]->x());
    EXPECT_TRUE(cards[0]->selected());
    ASSERT_TRUE(sheet.grab().save(screenshotPath(env, QStringLiteral("launcher.png"))));

    // Service: the command field appears with the focus; Launch waits for a command.
    cards[4]->click();
    EXPECT_TRUE(cards[4]->selected());
    ASSERT_TRUE(sheet.commandField()->isVisible());
    // Focus arrives through the event loop, so it is waited for rather than read at once.
    EXPECT_TRUE(waitUntil([&] { return sheet.commandField()->hasFocus(); }));
    EXPECT_FALSE(sheet.launchButton()->isEnabled());
    type(sheet.commandField(), QStringLiteral("npm run dev"));
    EXPECT_TRUE(sheet.launchButton()->isEnabled());
    key(sheet.commandField(), Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(context.started.size(), 1u);
    EXPECT_EQ(context.started[0].kind, SessionKind::service);
    EXPECT_EQ(context.started[0].command, QStringLiteral("npm run dev"));
    EXPECT_EQ(context.started[0].project, context.projectList[0]);
    EXPECT_FALSE(sheet.isVisible());
    // Closing after a launch must release the pending pane once, not once for the launch and again
    // for the close.
    EXPECT_EQ(context.pendingPaneCleared, 1);
}

TEST_F(LauncherSheetTest, AddAgentFormAndProjectPopup)
{
    LauncherSheet sheet(context, agents);
    waitExposed(sheet);
    sheet.state().beginAddingAgent();
    EXPECT_FALSE(sheet.commandField()->isVisible());
    ASSERT_TRUE(sheet.grab().save(screenshotPath(env, QStringLiteral("launcher-add-agent.png"))));
    // Adding a preset also selects it: the sixth card is the new one, and it is the last.
    sheet.state().addAgent(preset("Aider"));
    EXPECT_EQ(sheet.cards().size(), 6);
    EXPECT_TRUE(sheet.cards().last()->selected());

    ProjectPicker *picker = sheet.projectPicker();
    picker->activate();
    ASSERT_TRUE(picker->popupOpen());
    picker->choose(context.projectList[1].id);
    EXPECT_FALSE(picker->popupOpen());
    EXPECT_EQ(picker->currentProject(), context.projectList[1]);

    // Escape closes the whole sheet, form or not.
    sheet.state().beginAddingAgent();
    key(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(context.started.empty());
}

