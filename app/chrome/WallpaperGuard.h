#pragma once

#include "core/workspace/Wallpaper.h"

#include <QObject>

#include <optional>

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

    // Checks the desktop picture again; returns at once.
    void refresh();
    // Re-reads "shell.terminal.opacity"; publishes only a change.
    void refreshManualOpacity();

Q_SIGNALS:
    void tierChanged(kavrit::WallpaperTier tier);
    void manualOpacityChanged();

private:
    WallpaperGuard();
    void apply(WallpaperTier tier);
    static std::optional<double> storedOpacity();

    WallpaperTier m_tier = Wallpaper::fallback;
    std::optional<double> m_manualOpacity;
};

} // namespace kavrit
