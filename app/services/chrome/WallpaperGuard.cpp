/*
 * Holds the opacity tier, the manual opacity and the translucency flag, and signals when one of
 * them changes. Both refresh paths end in apply, and each setter compares before it signals, so
 * repeating a value causes no repaint. Picture sampling runs on the thread pool and hands its tier
 * back to the application's thread.
 */
#include "app/services/chrome/WallpaperGuard.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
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
    // The object is never deleted, so its destructor does not run during static destruction, after
    // the application object has gone.
    static WallpaperGuard *instance = new WallpaperGuard();
    return *instance;
}

void WallpaperGuard::refresh()
{
    // No desktop picture to sample: the tier for no samples.
    apply(Wallpaper::tier(std::vector<RGBSample>{}));
}

std::vector<RGBSample> WallpaperGuard::sampleWallpaper(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // A size set before reading lets the reader deliver a small image directly. Scaling 4000 x 50
    // to fit 32 x 32 rounds the height down to 0, so each side is raised to at least 1.
    if (full.isValid() && (full.width() > 32 || full.height() > 32))
        reader.setScaledSize(full.scaled(32, 32, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches pictures whose size the reader could not tell before decoding them.
    if (image.width() > 32 || image.height() > 32)
        image = image.scaled(32, 32, Qt::KeepAspectRatio, Qt::FastTransformation);
    image = image.convertToFormat(QImage::Format_RGB32);
    std::vector<RGBSample> samples;
    samples.reserve(size_t(image.width() * image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            samples.push_back({qRed(px) / 255.0, qGreen(px) / 255.0, qBlue(px) / 255.0});
        }
    return samples;
}

void WallpaperGuard::refreshFrom(const QString &picturePath)
{
    // Sampled off the GUI thread; each check applies its own result as it finishes.
    QPointer<WallpaperGuard> guard(this);
    QThreadPool::globalInstance()->start([guard, picturePath] {
        const WallpaperTier tier = Wallpaper::tier(sampleWallpaper(picturePath));
        // Called from a pool thread, this is queued to the thread of qApp, so the member changes
        // and the signals go out there. The guard is tested at that point because it may have gone
        // in the meantime.
        QMetaObject::invokeMethod(qApp, [guard, tier] {
            if (guard)
                guard->apply(tier);
        });
    });
}

void WallpaperGuard::apply(WallpaperTier tier)
{
    if (tier == m_tier)
        return;
    m_tier = tier;
    Q_EMIT tierChanged(m_tier);
    Q_EMIT opacityChanged();
}

void WallpaperGuard::follow(QPointer<WallpaperGuard> &slot, WallpaperGuard *guard, QWidget *view)
{
    // Drops the old guard's connections to this view first. Without that, following the same guard
    // twice would connect the view twice, and a former guard would go on repainting it.
    if (slot)
        disconnect(slot, nullptr, view, nullptr);
    slot = guard;
    if (slot)
        connect(slot, &WallpaperGuard::opacityChanged, view, qOverload<>(&QWidget::update));
    // The new guard may already hold other opacities, and no signal announces that.
    view->update();
}

void WallpaperGuard::setTranslucent(bool translucent)
{
    if (m_translucent == translucent)
        return;
    m_translucent = translucent;
    Q_EMIT opacityChanged();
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
    // The optionals compare as a whole, so a setting that was added or removed counts as a change
    // as well.
    if (value == m_manualOpacity)
        return;
    m_manualOpacity = value;
    Q_EMIT manualOpacityChanged();
    Q_EMIT opacityChanged();
}

} // namespace kavrit
