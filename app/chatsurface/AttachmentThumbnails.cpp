#include "app/chatsurface/AttachmentThumbnails.h"

#include "core/chatsurface/ChatRules.h"

#include <QImageReader>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

#include <cmath>

namespace kavrit {
namespace {

class ThumbnailJob : public QObject, public QRunnable {
    Q_OBJECT
public:
    ThumbnailJob(QString path, QSize pixels) : m_path(std::move(path)), m_pixels(pixels) { setAutoDelete(false); }
    void run() override
    {
        QImageReader reader(m_path);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (!image.isNull())
            image = image.scaled(m_pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        emit done(image);
        deleteLater();
    }

Q_SIGNALS:
    void done(const QImage &image);

private:
    QString m_path;
    QSize m_pixels;
};

} // namespace

AttachmentThumbnailCache::AttachmentThumbnailCache(QObject *parent) : QObject(parent)
{
    m_cache.setMaxCost(ChatRules::thumbnailCacheCost);
}

std::optional<QImage> AttachmentThumbnailCache::image(const QString &path, QSizeF size, double scale,
                                                      quint64 representations, QString *keyOut)
{
    const QString key = ChatRules::thumbnailKey(path, size.width(), size.height(), scale, representations);
    if (keyOut)
        *keyOut = key;
    if (const QImage *hit = m_cache.object(key))
        return *hit;
    if (m_loads.contains(key))
        return std::nullopt;
    m_loads.insert(key, true);
    ++m_generations;
    const double s = std::max(1.0, scale);
    const QSize pixels(int(std::ceil(size.width() * s)), int(std::ceil(size.height() * s)));
    const qint64 cost = ChatRules::thumbnailCost(size.width(), size.height(), scale);
    auto *job = new ThumbnailJob(path, pixels);
    connect(job, &ThumbnailJob::done, this, [this, key, cost](const QImage &image) { finished(key, image, cost); });
    QThreadPool::globalInstance()->start(job);
    return std::nullopt;
}

void AttachmentThumbnailCache::finished(const QString &key, const QImage &image, qint64 cost)
{
    m_loads.remove(key);
    if (!image.isNull()) {
        // The count limit: drop the oldest entries QCache would keep beyond 32.
        while (m_cache.count() >= ChatRules::thumbnailCacheCount && !m_cache.keys().isEmpty())
            m_cache.remove(m_cache.keys().first());
        m_cache.insert(key, new QImage(image), cost);
    }
    emit ready(key, image);
}

} // namespace kavrit

#include "AttachmentThumbnails.moc"
