/*
 * Lets a test talk to the bridge over a real socket, with projects and surfaces that live in
 * memory. The test builds the bytes with request, sends them to the bridge's port with sendRaw and
 * takes the answer apart through Reply. FakeWorkspace sits behind the bridge: test and bridge
 * share its project map, so a tab opened through its methods is there for the test to look at.
 */
#pragma once

#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserWebStore.h"
#include "tests/support/Wait.h"

#include <QJsonDocument>
#include <QEventLoop>
#include <QTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kavrit::test {

// Projects with their surfaces, as the store would report them.
class FakeWorkspace : public BrowserWorkspace {
public:
    struct ProjectState {
        QList<Surface> surfaces;
        std::optional<QUuid> active;
        QList<QUuid> tree;
    };
    QHash<QUuid, ProjectState> projects;
    int agentTabsOpened = 0;
    // Good for one tab: add takes it and resets it, so the tab after that gets a random id again.
    std::optional<QUuid> nextTab;  // the id the next opened tab gets

    bool hasProject(const QUuid &p) const override { return projects.contains(p); }
    QList<Surface> surfaces(const QUuid &p) const override { return projects.value(p).surfaces; }
    std::optional<QUuid> activeSurface(const QUuid &p) const override { return projects.value(p).active; }
    QList<QUuid> activeTreeContent(const QUuid &p) const override { return projects.value(p).tree; }
    std::optional<QUuid> openBrowserTab(const QUuid &p) override { return add(p); }
    std::optional<QUuid> openAgentBrowserTab(const QUuid &p) override
    {
        ++agentTabsOpened;
        return add(p);
    }
    QUuid add(const QUuid &p, bool browser = true)
    {
        const QUuid id = nextTab.value_or(QUuid::createUuid());
        nextTab.reset();
        // operator[] inserts a missing project, so hasProject turns true for it. The getters above
        // use value, which returns an empty state and inserts nothing.
        projects[p].surfaces.append({id, browser});
        return id;
    }
    void close(const QUuid &p, const QUuid &surface)
    {
        projects[p].surfaces.removeIf([&](const Surface &s) { return s.id == surface; });
    }
};

struct Reply {
    QByteArray raw;
    bool serverClosed = false;   // the server ended the connection (not the wait running out)
    bool closedWithoutReply() const { return serverClosed && raw.isEmpty(); }
    // Drops the nine characters of "HTTP/1.1 ", so "HTTP/1.1 409 Conflict" gives "409 Conflict".
    QString status() const { return QString::fromUtf8(raw.left(raw.indexOf("\r\n"))).mid(9); }
    QString body() const { return QString::fromUtf8(raw.mid(raw.indexOf("\r\n\r\n") + 4)); }
};

// Sends raw bytes over a real loopback connection and waits until the server closes it.
inline Reply sendRaw(quint16 port, const QByteArray &bytes, bool finishWriting = true, int waitMs = 30000)
{
    QTcpSocket socket;
    Reply reply;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply.raw += socket.readAll(); });
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        reply.serverClosed = true;
        loop.quit();
    });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        // Refused or reset before it was up: the server would not keep it.
        reply.serverClosed = true;
        return reply;
    }
    socket.write(bytes);
    (void)finishWriting;
    // A disconnect seen before this point called quit on a loop that was not running, which does
    // nothing; entering the loop now would last until the timer fires.
    if (socket.state() == QAbstractSocket::ConnectedState)
        loop.exec();
    else
        reply.serverClosed = true;
    reply.raw += socket.readAll();
    return reply;
}

inline QByteArray request(const QString &method, const QString &path, const QString &token, quint16 port,
                          const QByteArray &body = {}, const QByteArray &host = {})
{
    QByteArray out = method.toUtf8() + ' ' + path.toUtf8() + " HTTP/1.1\r\n";
    out += "Host: " + (host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host) + "\r\n";
    // A null token leaves the header out, while an empty but non-null one sends the header with no
    // value.
    if (!token.isNull())
        out += "x-KAVRIT-token: " + token.toUtf8() + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return out;
}


} // namespace kavrit::test
