/*
 * Serves attachment previews from a cache and makes missing ones on the global thread pool. A miss
 * returns nothing and starts a job; the job's signal brings the picture back to the cache's
 * thread, where it is stored and announced through ready. The cache key ties the request, the
 * running load and the announcement together.
 */
#include "app/chatsurface/AttachmentThumbnails.h"

#include "core/chatsurface/ChatRules.h"

#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

#include <cmath>

namespace kavrit {
namespace {

// A QObject for the signal that carries the result across threads, and a QRunnable so that the
// pool can run it.
class ThumbnailJob : public QObject, public QRunnable {
    Q_OBJECT
public:
    // The file's type is decided by the caller on the GUI thread: the job only reads pixels.
    ThumbnailJob(QString path, QSize pixels, bool pdf) : m_path(std::move(path)), m_pixels(pixels), m_pdf(pdf)
    {
        // The pool must not delete the job when run returns: as a QObject it is deleted through
        // deleteLater in the thread it belongs to.
        setAutoDelete(false);
    }
    void run() override
    {
        QImage image = m_pdf ? firstPage() : picture();
        if (!image.isNull())
            image = image.scaled(m_pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Emitted for a null image as well, so that the cache can clear its loading mark and fall
        // back to an icon.
        emit done(image);
        deleteLater();
    }

Q_SIGNALS:
    void done(const QImage &image);

private:
    QImage picture() const
    {
        QImageReader reader(m_path);
        reader.setAutoTransform(true);
        return reader.read();
    }
    QImage firstPage() const
    {
        QPdfDocument document;
        if (document.load(m_path) != QPdfDocument::Error::None || document.pageCount() < 1)
            return {};
        const QSizeF page = document.pagePointSize(0);
        if (page.isEmpty())
            return {};
        // The page is fitted into the pixel box before rendering: 612 x 792 points in a 100 x 100
        // box give 77 x 100 pixels.
        return document.render(0, page.scaled(QSizeF(m_pixels), Qt::KeepAspectRatio).toSize());
    }

    QString m_path;
    QSize m_pixels;
    bool m_pdf;
};

// The desktop's icon of the file's type, for files that have no picture of their own.
QImage typeIcon(const QString &path, QSize pixels)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    return icon.isNull() ? QImage() : icon.pixmap(pixels).toImage();
}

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
    // A load for this key is already running, and its ready signal will serve this caller too.
    if (m_loads.contains(key))
        return std::nullopt;
    m_loads.insert(key, true);
    ++m_generations;
    const double s = std::max(1.0, scale);
    // Rounded up so that a fractional scale does not lose an edge: 33 points at 1.5 give 49.5,
    // hence 50 pixels.
    const QSize pixels(int(std::ceil(size.width() * s)), int(std::ceil(size.height() * s)));
    const qint64 cost = ChatRules::thumbnailCost(size.width(), size.height(), scale);
    const bool pdf = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).inherits(QStringLiteral("application/pdf"));
    auto *job = new ThumbnailJob(path, pixels, pdf);
    const bool iconAllowed = (representations & ChatRules::iconRepresentation) != 0;
    // With the cache as context object the lambda runs in the cache's thread, where typeIcon may
    // use pixmaps, and it is not called once the cache is gone.
    connect(job, &ThumbnailJob::done, this, [this, key, cost, path, pixels, iconAllowed](const QImage &image) {
        finished(key, image.isNull() && iconAllowed ? typeIcon(path, pixels) : image, cost);
    });
    QThreadPool::globalInstance()->start(job);
    return std::nullopt;
}

void AttachmentThumbnailCache::finished(const QString &key, const QImage &image, qint64 cost)
{
    // Cleared for failures too; a failed picture is not cached, so the next request for it loads
    // again.
    m_loads.remove(key);
    if (!image.isNull()) {
        // The count limit: drop the oldest entries QCache would keep beyond 32.
        while (m_cache.count() >= ChatRules::thumbnailCacheCount && !m_cache.keys().isEmpty())
            m_cache.remove(m_cache.keys().first());
        m_cache.insert(key, new QImage(image), cost);
    }
    // Sends the image passed in, not the cached one, because QCache deletes an object at once when
    // its cost exceeds the maximum.
    emit ready(key, image);
}

} // namespace kavrit

#include "AttachmentThumbnails.moc"
