#include "app/chrome/WallpaperGuard.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace kavrit {

WallpaperGuard::WallpaperGuard()
    : m_manualOpacity(storedOpacity())
{
    // A change of the screen configuration is when the picture behind the window may change.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::primaryScreenChanged, this, &WallpaperGuard::refresh);
        connect(app, &QGuiApplication::screenAdded, this, &WallpaperGuard::refresh);
        connect(app, &QGuiApplication::screenRemoved, this, &WallpaperGuard::refresh);
    }
}

WallpaperGuard &WallpaperGuard::shared()
{
    static WallpaperGuard *instance = new WallpaperGuard();
    return *instance;
}

void WallpaperGuard::refresh()
{
    // No desktop picture to sample: the tier for no samples.
    apply(Wallpaper::tier(std::vector<RGBSample>{}));
}

void WallpaperGuard::apply(WallpaperTier tier)
{
    if (tier == m_tier)
        return;
    m_tier = tier;
    Q_EMIT tierChanged(m_tier);
}

std::optional<double> WallpaperGuard::storedOpacity()
{
    const QVariant value = QSettings().value(QStringLiteral("shell.terminal.opacity"));
    if (!value.isValid())
        return std::nullopt;
    // QSettings hands numbers back as text from its file; a value that does not read as a
    // number counts as none.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

void WallpaperGuard::refreshManualOpacity()
{
    const std::optional<double> value = storedOpacity();
    if (value == m_manualOpacity)
        return;
    m_manualOpacity = value;
    Q_EMIT manualOpacityChanged();
}

} // namespace kavrit
