/*
 * Serves canned HTTP replies on the loopback interface from the event loop of the thread it lives
 * in. Bytes gather per socket until the blank line ending the head, then the request is recorded,
 * the current reply written and the connection closed. Call answer() before the client sends.
 */
#pragma once

#include "tests/support/HttpHead.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kavrit::test {

// A loopback HTTP server that answers every request with the reply set last and keeps the
// requests it got.
class FakeEndpoint : public QObject {
public:
    FakeEndpoint()
    {
        // With no port given the system picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    m_buffer[socket] += socket->readAll();
                    if (!m_buffer[socket].contains("\r\n\r\n"))
                        return;
                    // take() also drops the entry, so no key outlives its socket.
                    const QByteArray request = m_buffer.take(socket);
                    if (!isServerProbe(request))
                        requests.append(request);
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    void answer(int status, const QByteArray &body, const QByteArray &headers = {})
    {
        // Each extra header must end in \r\n, because the blank line follows directly. A body of
        // {} gives Content-Length: 2.
        reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    }

    QByteArray reply;
    QList<QByteArray> requests;

private:
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

} // namespace kavrit::test
