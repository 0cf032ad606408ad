/*
 * Checks that the shared WallpaperGuard signals a change of value, not each refresh. Both tests
 * count signals around repeated refresh calls: one for the wallpaper tier, one for the manual
 * opacity read from QSettings. The guard is a singleton, so each test disconnects its counter,
 * which refers to a local variable.
 */
#include "app/chrome/WallpaperGuard.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(WallpaperGuard, StartsAndStaysOnTheFallbackTier)
{
    WallpaperGuard &guard = WallpaperGuard::shared();
    EXPECT_EQ(&guard, &WallpaperGuard::shared());
    EXPECT_EQ(guard.tier(), Wallpaper::fallback);
    int published = 0;
    const auto c = QObject::connect(&guard, &WallpaperGuard::tierChanged, [&] { ++published; });
    guard.refresh();
    guard.refresh();
    EXPECT_EQ(guard.tier(), (WallpaperTier{0.84, 0.62}));
    EXPECT_EQ(published, 0);  // the same pair publishes nothing
    QObject::disconnect(c);
}

TEST(WallpaperGuard, MirrorsTheManualOpacityPublishingOnlyChanges)
{
    QSettings settings;
    const QString key = QStringLiteral("shell.terminal.opacity");
    // An opacity left in the settings by an earlier run would break the empty starting state, and
    // the counts below build on it.
    settings.remove(key);
    WallpaperGuard &guard = WallpaperGuard::shared();
    guard.refreshManualOpacity();
    EXPECT_FALSE(guard.manualOpacity());

    int published = 0;
    const auto c = QObject::connect(&guard, &WallpaperGuard::manualOpacityChanged, [&] { ++published; });
    settings.setValue(QStringLiteral("unrelated.key"), 1);
    guard.refreshManualOpacity();
    EXPECT_EQ(published, 0);

    settings.setValue(key, 0.7);
    guard.refreshManualOpacity();
    EXPECT_EQ(guard.manualOpacity(), 0.7);
    EXPECT_EQ(published, 1);
    guard.refreshManualOpacity();
    EXPECT_EQ(published, 1);

    // Text that is no number reads as no opacity, so going from 0.7 to empty is the second change.
    settings.setValue(key, QStringLiteral("opaque"));
    guard.refreshManualOpacity();
    EXPECT_FALSE(guard.manualOpacity());
    EXPECT_EQ(published, 2);

    // Setting 0.5 is the third change and removing the key the fourth.
    settings.setValue(key, 0.5);
    guard.refreshManualOpacity();
    settings.remove(key);
    guard.refreshManualOpacity();
    EXPECT_FALSE(guard.manualOpacity());
    EXPECT_EQ(published, 4);
    settings.remove(QStringLiteral("unrelated.key"));
    QObject::disconnect(c);
}
