#pragma once

#include "tests/support/HttpHead.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <utility>

// A loopback web server for GET requests: records each request line and answers with the
// reply set for its path (the query aside); a reply may close the connection unanswered or
// be held until release().
class FakeHttp : public QObject {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool drop = false;  // close without an answer: a transport failure
        bool hold = false;
    };
    struct Request {
        QByteArray path;   // without the query
        QByteArray query;  // as sent, still encoded
        QHash<QByteArray, QByteArray> headers;  // lower-case names
        QString item(const QString &name) const
        {
            return QUrlQuery(QString::fromLatin1(query)).queryItemValue(name, QUrl::FullyDecoded);
        }
    };

    FakeHttp()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    void reply(const QByteArray &path, Reply r) { m_replies[path] = std::move(r); }
    // Answers every request from what it asks (its query too); none falls back to the replies
    // set by path.
    std::function<std::optional<Reply>(const Request &)> answerer;
    void release()
    {
        for (auto &[socket, reply] : std::exchange(m_held, {}))
            if (socket)
                answer(socket, reply);
    }

    QList<Request> requests;

private:
    void read(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        if (kavrit::test::isServerProbe(buffer)) {
            m_buffers.remove(s);
            answer(s, Reply{404, {}});
            return;
        }
        Request r;
        const kavrit::test::HttpHead head = kavrit::test::HttpHead::read(buffer, end);
        const qsizetype mark = head.target.indexOf('?');
        r.path = mark < 0 ? head.target : head.target.left(mark);
        r.query = mark < 0 ? QByteArray() : head.target.mid(mark + 1);
        r.headers = head.headers;
        m_buffers.remove(s);
        requests.append(r);
        const std::optional<Reply> answered = answerer ? answerer(r) : std::nullopt;
        const Reply reply = answered ? *answered : m_replies.value(r.path, Reply{404, {}});
        if (reply.hold)
            m_held.append({s, Reply{reply.status, reply.body, reply.drop, false}});
        else
            answer(s, reply);
    }

    static void answer(QTcpSocket *s, const Reply &reply)
    {
        if (!reply.drop)
            s->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                     " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                     "\r\nConnection: close\r\n\r\n" + reply.body);
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, Reply>> m_held;
};
