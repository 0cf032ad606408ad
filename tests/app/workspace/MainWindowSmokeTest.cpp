/*
 * Builds a main window without a store and checks its title, that it has a workspace, and that the
 * action named actionQuit has the shortcut Ctrl+Q.
 */
#include "app/workspace/MainWindow.h"

#include <QAction>
#include <QMenuBar>

#include <gtest/gtest.h>

TEST(MainWindowSmoke, BuildsWithTitleWorkspaceAndQuit)
{
    kavrit::MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kavrit"));
    ASSERT_NE(window.workspace(), nullptr);
    auto *quit = window.findChild<QAction *>(QStringLiteral("actionQuit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}
