/*
 * Answers HTTP requests on a loopback port with replies a test has set beforehand. Bytes gather
 * per socket until the head and the announced body are complete; the request is then recorded and
 * either answered or held. A path with no reply set gets a 404. It all runs on the test's own
 * event loop, so a test has to let events through before it looks at requests.
 */
#pragma once

#include "tests/support/HttpHead.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A loopback stand-in for the OpenRouter API: records each request and answers with the
// reply set for its path.
class FakeOpenRouter : public QObject {
public:
    struct Request {
        QByteArray method, path;
        QHash<QByteArray, QByteArray> headers;   // lower-case names
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hold = false;   // keep the request unanswered until release()
    };

    // No port is given, so the system picks a free one; base() can name it only after listen().
    FakeOpenRouter()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // A reply stays in force for later requests on the same path until another replaces it.
    void reply(const QByteArray &path, Reply r) { m_replies[path] = std::move(r); }
    // Wraps the text as choices[0].message.content, where a chat completion carries its answer.
    void chatReply(const QString &content, int status = 200)
    {
        const QJsonObject msg{{"content", content}};
        reply("/api/v1/chat/completions",
              {status, QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", msg}}}}}).toJson()});
    }
    void release()
    {
        for (QTcpSocket *s : std::exchange(m_held, {}))
            if (s)
                answer(s, m_replies.value(requests.back().path));
    }

    QList<Request> requests;

private:
    void read(QTcpSocket *s)
    {
        // A request may arrive in pieces, so what has come so far is kept between calls.
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        if (kavrit::test::isServerProbe(buffer)) {
            m_buffers.remove(s);
            s->disconnectFromHost();
            return;
        }
        Request r;
        const kavrit::test::HttpHead head = kavrit::test::HttpHead::read(buffer, end);
        r.method = head.method;
        r.path = head.target;
        r.headers = head.headers;
        // A missing header reads as an empty value and so as 0: a GET is complete with its head.
        const qsizetype length = r.headers.value("content-length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With end at 100 and a length of 20, 124 bytes are
        // needed; until then the buffer stays and the next readyRead tries again.
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        m_buffers.remove(s);
        requests.append(r);
        const Reply reply = m_replies.value(r.path, Reply{404, {}});
        if (reply.hold)
            m_held.append(s);
        else
            answer(s, reply);
    }

    static void answer(QTcpSocket *s, const Reply &reply)
    {
        s->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
        // Qt sends what is still waiting to be written before it closes the connection.
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Guarded pointers, because a client may give up and its socket be deleted while the request
    // is held.
    QList<QPointer<QTcpSocket>> m_held;
};
