/*
 * Serves pictures from a memory cache and downloads an address on its first request. The finished
 * handler decodes the bytes, caches the picture and then emits loaded(). The cache owns the
 * pictures, so a pointer from image() must not be kept: a later insert may evict it.
 */
#include "app/services/discover/RemoteImages.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace kavrit {

RemoteImages::RemoteImages(QNetworkAccessManager &network, QObject *parent) : QObject(parent), m_network(network)
{
    // About 400 avatars or 100 stills.
    m_images.setMaxCost(40 * 1024 * 1024);
}

const QImage *RemoteImages::image(const QString &address)
{
    if (const QImage *held = m_images.object(address))
        return held;
    if (m_asked.contains(address))
        return nullptr;
    // Noted before the address is checked, so a malformed one is not parsed again.
    m_asked.insert(address);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")))
        return nullptr;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = m_network.get(request);
    // abort() finishes the reply with an error, so an oversized picture ends in the error branch
    // below.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return;
        QImage picture;
        if (!picture.loadFromData(reply->readAll()))
            return;
        const qsizetype cost = picture.sizeInBytes();
        m_images.insert(address, new QImage(std::move(picture)), cost);
        emit loaded(address);
    });
    return nullptr;
}

} // namespace kavrit
