#include "core/sessions/TerminalSearchBar.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

TEST(TerminalSearchBar, LabelAndSteps)
{
    const QString none = QStringLiteral("0 results");
    EXPECT_EQ(TerminalSearchBar::matchLabel({}, 0, 0, none), QString());
    EXPECT_EQ(TerminalSearchBar::matchLabel(QStringLiteral("err"), 0, 0, none), none);
    EXPECT_EQ(TerminalSearchBar::matchLabel(QStringLiteral("err"), 3, 17, none), QStringLiteral("3/17"));
    EXPECT_FALSE(TerminalSearchBar::canStep(QStringLiteral("err"), 0));
    EXPECT_FALSE(TerminalSearchBar::canStep({}, 5));
    EXPECT_TRUE(TerminalSearchBar::canStep(QStringLiteral("err"), 1000));
}
