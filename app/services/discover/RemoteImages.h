#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

class QNetworkAccessManager;

namespace kavrit {

// Small pictures of outside pages (repository owners' avatars, video stills), fetched once
// over http or https and kept in memory for the run. Views ask with image() and redraw on
// loaded(); a picture that fails stays missing and is not asked for again.
class RemoteImages : public QObject {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 20000;
    static constexpr qint64 maxBytes = 2 * 1024 * 1024;

    explicit RemoteImages(QNetworkAccessManager &network, QObject *parent = nullptr);

    // The picture when it has arrived; otherwise starts fetching it (once) and gives none.
    const QImage *image(const QString &address);

Q_SIGNALS:
    void loaded(const QString &address);

private:
    QNetworkAccessManager &m_network;
    QCache<QString, QImage> m_images;
    QSet<QString> m_asked;
};

} // namespace kavrit
