/*
 * Checks the guard that holds the wallpaper tier and an optional manual terminal opacity, and that
 * signals a change of either. All tests work on the one shared guard, so state carries over
 * between them: the opacity test removes its keys, and the brightness test ends by bringing the
 * tier back to the fallback.
 */
#include "app/services/chrome/WallpaperGuard.h"

#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(WallpaperGuard, StartsAndStaysOnTheFallbackTier)
{
    WallpaperGuard &guard = WallpaperGuard::shared();
    EXPECT_EQ(&guard, &WallpaperGuard::shared());
    EXPECT_EQ(guard.tier(), Wallpaper::fallback);
    int published = 0;
    // The lambda counts into a local variable while the guard outlives the test, so the connection
    // must be cut before returning.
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
    settings.remove(key);
    WallpaperGuard &guard = WallpaperGuard::shared();
    // Read once before connecting, so that a value left in the guard cannot add to the count.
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

    // Text that is no number counts as no opacity, so going from 0.7 to none is the second change.
    settings.setValue(key, QStringLiteral("opaque"));
    guard.refreshManualOpacity();
    EXPECT_FALSE(guard.manualOpacity());
    EXPECT_EQ(published, 2);

    settings.setValue(key, 0.5);
    guard.refreshManualOpacity();
    settings.remove(key);
    guard.refreshManualOpacity();
    EXPECT_FALSE(guard.manualOpacity());
    // Setting 0.5 was the third change and removing the key the fourth.
    EXPECT_EQ(published, 4);
    settings.remove(QStringLiteral("unrelated.key"));
    QObject::disconnect(c);
}

TEST(WallpaperGuard, PictureBrightnessPicksTheTier)
{
    QTemporaryDir dir;
    struct Case {
        QColor colour;
        WallpaperTier tier;
    };
    const Case cases[] = {
        {Qt::black, Wallpaper::dark},
        {Qt::white, Wallpaper::light},
        {QColor(128, 128, 128), Wallpaper::medium},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour.name().toStdString());
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(c.colour);
        // Named after the colour without its #, so black is saved as 000000.png, which refreshFrom
        // reads below.
        const QString path = dir.filePath(c.colour.name().mid(1) + QStringLiteral(".png"));
        ASSERT_TRUE(picture.save(path));
        const auto samples = WallpaperGuard::sampleWallpaper(path);
        // 400 x 300 scaled to 32 wide is 24 high, which makes 768 samples.
        EXPECT_EQ(samples.size(), 32u * 24u) << "a thumbnail of at most 32 pixels a side";
        EXPECT_EQ(Wallpaper::tier(samples), c.tier);
    }
    EXPECT_TRUE(WallpaperGuard::sampleWallpaper(dir.filePath(QStringLiteral("missing.png"))).empty());

    WallpaperGuard &guard = WallpaperGuard::shared();
    QSignalSpy published(&guard, &WallpaperGuard::tierChanged);
    guard.refreshFrom(dir.filePath(QStringLiteral("000000.png")));
    // wait() sees only signals sent after it starts, so the tier has to arrive through the event
    // loop, not during refreshFrom.
    ASSERT_TRUE(published.wait(10000));
    EXPECT_EQ(guard.tier(), Wallpaper::dark);
    guard.refresh();  // no desktop picture to read here: back to the fallback
    EXPECT_EQ(guard.tier(), Wallpaper::fallback);
}
