#pragma once

#include "core/workspace/Wallpaper.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace kavrit {

// Keeps the see-through chrome readable over the desktop picture: publishes the opacity tier
// for the picture's brightness and mirrors the manual "shell.terminal.opacity" setting.
// There is no portable way to read the desktop picture on Linux, so every check ends in the
// fallback tier.
class WallpaperGuard : public QObject {
    Q_OBJECT
public:
    static WallpaperGuard &shared();

    WallpaperTier tier() const { return m_tier; }
    std::optional<double> manualOpacity() const { return m_manualOpacity; }

    // See-through chrome needs a compositing window manager; without one every opacity is 1.
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    // The opacity of the tab strip's and the rail's ground.
    double chromeOpacity() const { return m_translucent ? m_tier.chromeAlpha : 1.0; }
    // The opacity of the window's ground: the manual terminal opacity, else the tier's.
    double groundOpacity() const { return m_translucent ? m_manualOpacity.value_or(m_tier.groundAlpha) : 1.0; }

    // Points a view's guard at `guard`, repainting the view whenever an opacity changes.
    static void follow(QPointer<WallpaperGuard> &slot, WallpaperGuard *guard, QWidget *view);

    // Checks the desktop picture again; returns at once.
    void refresh();
    // Re-reads "shell.terminal.opacity"; publishes only a change.
    void refreshManualOpacity();

    // The colours of a picture file, from a thumbnail of at most 32 pixels on its longer side
    // (at most 1,024 samples, one per pixel); none when the file cannot be read.
    static std::vector<RGBSample> sampleWallpaper(const QString &path);
    // Applies the tier of a picture; the check a desktop with a readable picture would run.
    void refreshFrom(const QString &picturePath);

Q_SIGNALS:
    void tierChanged(kavrit::WallpaperTier tier);
    void manualOpacityChanged();
    // Either opacity above may have changed.
    void opacityChanged();

private:
    WallpaperGuard();
    void apply(WallpaperTier tier);
    static std::optional<double> storedOpacity();

    WallpaperTier m_tier = Wallpaper::fallback;
    bool m_translucent = false;
    std::optional<double> m_manualOpacity;
};

} // namespace kavrit
