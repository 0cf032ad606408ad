/*
 * Checks how project colours, session kinds and session statuses turn into what the user sees.
 * Colours are compared with the theme palette or with exact RGB values. Status labels are compared
 * as English text, for which the shared language preference is switched and then restored.
 */
#include "app/chrome/Theme.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "core/shell/SessionModels.h"

#include <gtest/gtest.h>

using namespace kavrit;

TEST(Project, ColourIsItsRgbValue)
{
    Project p;
    // Index 13 gives palette entry 3, as wrapping round after ten would.
    p.colorIndex = 13;
    EXPECT_EQ(projectColor(p), ThemePalette::projectPalette()[3]);
    // The custom colour wins although colorIndex is still 13. In #ff8800 the green byte 88 is 136,
    // hence 136/255.
    p.customColorHex = QStringLiteral("#ff8800");
    EXPECT_EQ(projectColor(p), QColor::fromRgbF(1.0f, 136.0f / 255.0f, 0.0f));
}

TEST(SessionKind, AgentFlagsNamesAndTints)
{
    // A custom agent counts as an agent but not as a built-in one, so the two checks are not
    // interchangeable.
    EXPECT_TRUE(SessionKinds::isAgent(SessionKind::custom));
    EXPECT_FALSE(SessionKinds::isBuiltInAgent(SessionKind::custom));
    for (SessionKind k : {SessionKind::shell, SessionKind::service}) {
        EXPECT_FALSE(SessionKinds::isAgent(k));
        EXPECT_FALSE(SessionKinds::isBuiltInAgent(k));
    }
    for (SessionKind k : {SessionKind::claude, SessionKind::codex, SessionKind::gemini}) {
        EXPECT_TRUE(SessionKinds::isAgent(k));
        EXPECT_TRUE(SessionKinds::isBuiltInAgent(k));
    }
    EXPECT_EQ(SessionKinds::displayName(SessionKind::claude), QStringLiteral("Claude Code"));
    EXPECT_EQ(SessionKinds::tint(SessionKind::custom), ThemePalette::neutral());
    EXPECT_EQ(SessionKinds::tint(SessionKind::shell), QColor::fromRgbF(0.6f, 0.85f, 0.65f));
}

TEST(SessionStatus, LabelsAreLocalisedAndFailedCarriesItsCode)
{
    const QString before = L10n::shared().preference();
    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(statusLabel(SessionStatus::failed(127)), QStringLiteral("Crashed (127)"));
    // The code is shown with its sign.
    EXPECT_EQ(statusLabel(SessionStatus::failed(-9)), QStringLiteral("Crashed (-9)"));
    EXPECT_EQ(statusLabel(SessionStatus::waiting()), QStringLiteral("Waiting for you"));
    EXPECT_EQ(statusLabel(SessionStatus::idle()), QStringLiteral("Task finished"));
    EXPECT_EQ(SessionKinds::displayName(SessionKind::custom), QStringLiteral("Custom agent"));
    L10n::shared().setPreference(before);
}

