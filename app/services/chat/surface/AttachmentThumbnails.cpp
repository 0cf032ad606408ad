#include "app/services/chat/surface/AttachmentThumbnails.h"

#include "app/platform/MediaEngine.h"
#include "core/chatsurface/ChatRules.h"

#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <cmath>
#include <memory>

namespace kavrit {
namespace {

// Reads the picture of a file off the GUI thread: the first page of a PDF (none without the
// media engine), else whatever QImageReader decodes. The file's type is decided, and the
// engine loaded, by the caller on the GUI thread.
QImage renderThumbnail(const QString &path, QSize pixels, bool pdf, MediaEngine *engine)
{
    QImage image;
    if (pdf) {
        if (engine)
            image = engine->renderFirstPdfPage(path, pixels);
    } else {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (!image.isNull())
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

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
    if (const QImage *hit = m_cache.object(key)) {
        m_order.removeOne(key);
        m_order.append(key);
        return *hit;
    }
    if (m_loads.contains(key))
        return std::nullopt;
    m_loads.insert(key, true);
    ++m_generations;
    const double s = std::max(1.0, scale);
    const QSize pixels(int(std::ceil(size.width() * s)), int(std::ceil(size.height() * s)));
    const qint64 cost = ChatRules::thumbnailCost(size.width(), size.height(), scale);
    const bool pdf = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).inherits(QStringLiteral("application/pdf"));
    const bool iconAllowed = (representations & ChatRules::iconRepresentation) != 0;
    MediaEngine *engine = pdf ? MediaEngine::shared() : nullptr;
    // The promise outlives the cache when the cache goes first: the worker still has it.
    auto promise = std::make_shared<QPromise<QImage>>();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, cost, path, pixels, iconAllowed] {
        const QImage image = watcher->future().resultCount() > 0 ? watcher->result() : QImage();
        watcher->deleteLater();
        finished(key, image.isNull() && iconAllowed ? typeIcon(path, pixels) : image, cost);
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, pixels, pdf, engine] {
        promise->addResult(renderThumbnail(path, pixels, pdf, engine));
        promise->finish();
    });
    return std::nullopt;
}

void AttachmentThumbnailCache::finished(const QString &key, const QImage &image, qint64 cost)
{
    m_loads.remove(key);
    if (!image.isNull()) {
        // QCache bounds the cost; the count is bounded here, least recently used first.
        while (m_order.size() >= ChatRules::thumbnailCacheCount)
            m_cache.remove(m_order.takeFirst());
        m_cache.insert(key, new QImage(image), cost);
        m_order.append(key);
        m_order.removeIf([this](const QString &k) { return !m_cache.contains(k); });
    }
    emit ready(key, image);
}

} // namespace kavrit

