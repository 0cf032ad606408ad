/*
 * Pins the default title of eight surface kinds against fixed English text, with the shared L10n
 * preference switched to "en" for the length of the test.
 */
#include "app/chrome/SurfaceTitles.h"
#include "app/base/L10n.h"

#include <gtest/gtest.h>

using namespace kavrit;

TEST(SurfaceTitles, EveryKindHasItsLocalisedDefault)
{
    // L10n::shared() outlives this test, so the earlier preference goes back at the end; otherwise
    // later tests in the process would run in English.
    const QString before = L10n::shared().preference();
    L10n::shared().setPreference(QStringLiteral("en"));
    EXPECT_EQ(defaultTitle(SurfaceKind::terminal), QStringLiteral("Workspace"));
    EXPECT_EQ(defaultTitle(SurfaceKind::chat), QStringLiteral("Chat"));
    EXPECT_EQ(defaultTitle(SurfaceKind::browser), QStringLiteral("Browser"));
    EXPECT_EQ(defaultTitle(SurfaceKind::diff), QStringLiteral("Changes"));
    EXPECT_EQ(defaultTitle(SurfaceKind::file), QStringLiteral("Files"));
    EXPECT_EQ(defaultTitle(SurfaceKind::revozev), QStringLiteral("Revozev"));
    EXPECT_EQ(defaultTitle(SurfaceKind::revozevTask), QStringLiteral("Revozev task"));
    EXPECT_EQ(defaultTitle(SurfaceKind::plan), QStringLiteral("Plan"));
    L10n::shared().setPreference(before);
}
