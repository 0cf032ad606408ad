#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// Thumbnails of attached files behind a shared cache (32 images, 48 MiB counted as four bytes
// per device pixel). Each distinct request is generated once while it stays cached; requests
// for a key whose thumbnail is being made share that one generation.
class AttachmentThumbnailCache : public QObject {
    Q_OBJECT
public:
    explicit AttachmentThumbnailCache(QObject *parent = nullptr);

    // The cached image, else none and a generation (or the one already running) whose result
    // arrives through `ready`. Returns the request's key through `key` when given.
    std::optional<QImage> image(const QString &path, QSizeF size, double scale, quint64 representations,
                                QString *key = nullptr);
    bool loading(const QString &key) const { return m_loads.contains(key); }
    bool cached(const QString &key) const { return m_cache.contains(key); }
    int generations() const { return m_generations; }
    int count() const { return int(m_cache.count()); }

Q_SIGNALS:
    // A finished generation; a null image when the file gave none (nothing is cached then).
    void ready(const QString &key, const QImage &image);

private:
    void finished(const QString &key, const QImage &image, qint64 cost);

    QCache<QString, QImage> m_cache;
    QStringList m_order;   // cached keys, least recently used first
    QHash<QString, bool> m_loads;
    int m_generations = 0;
};

} // namespace kavrit
