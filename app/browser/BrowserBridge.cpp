/*
 * Keeps a loopback server on a port that is remembered between runs: start() tries the saved port,
 * then a newly drawn one, and each connection is closed on arrival.
 */
#include "app/browser/BrowserBridge.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpSocket>

namespace kavrit {

BrowserBridge &BrowserBridge::shared()
{
    static BrowserBridge *instance = new BrowserBridge;  // lives for the whole process
    return *instance;
}

BrowserBridge::BrowserBridge()
{
    // Requests are not served yet: close what arrives so a client is not left hanging.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    });
}

bool BrowserBridge::start()
{
    if (m_server.isListening())
        return true;
    QSettings settings;
    const QString key = QString::fromLatin1(portKey);
    bool ok = false;
    const int saved = settings.value(key).toInt(&ok);
    if (ok && saved > 0 && saved <= 65535
        && m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(saved)))
        return true;
    // The upper bound is exclusive: 65535 is the highest port drawn. It replaces the saved one
    // before listen(), so the next start() tries it first.
    const auto drawn = static_cast<quint16>(QRandomGenerator::global()->bounded(49152, 65536));
    settings.setValue(key, drawn);
    return m_server.listen(QHostAddress::LocalHost, drawn);
}

void BrowserBridge::stop()
{
    m_server.close();
}

} // namespace kavrit
