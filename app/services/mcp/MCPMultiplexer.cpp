/*
 * Serves HTTP on the loopback address and passes each POST body to the child that runs the named
 * stdio server, so callers with the same child key share one child. url() starts the listener when
 * needed, records the slug and creates the child; the address it returns carries a random secret
 * as its first path segment. accept() bounds the connections and checks that secret as soon as the
 * head is in, then answer() routes the complete request. At quit, askChildrenToStop() may come
 * first to start the grace period, and stop() waits out what remains of it.
 */
#include "app/services/mcp/MCPMultiplexer.h"

#include "app/services/mcp/MuxChild.h"
#include "core/mcp/MCPInjection.h"
#include "core/net/HttpRequest.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace kavrit {

namespace {

// Any status without its own case goes out as 405.
QByteArray statusLine(int status)
{
    switch (status) {
    case 200: return "200 OK";
    case 202: return "202 Accepted";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    default: return "405 Method Not Allowed";
    }
}

void reply(QTcpSocket *socket, int status, const QByteArray &body = {})
{
    // A child may answer long after the request, when the client has already hung up.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray bytes = "HTTP/1.1 " + statusLine(status) + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(bytes);
    // Qt sends the buffered bytes before it closes, so the reply is not cut short. Each connection
    // carries one request.
    socket->disconnectFromHost();
}

// Compares without stopping at the first mismatch, so the time taken does not tell how many
// leading characters were right. For equal lengths, one differing pair such as 0x61 and 0x63
// leaves 0x02 in `difference`, and later equal pairs cannot clear it.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

} // namespace

MCPMultiplexer::MCPMultiplexer(const QString &home, QObject *parent) : QObject(parent), m_home(home)
{
}

MCPMultiplexer::~MCPMultiplexer()
{
    // The sockets, our children, go after our members.
    for (QTcpSocket *socket : std::as_const(m_open))
        socket->disconnect(this);
    qDeleteAll(m_children);
}

// Makes a key fit one path segment: "npx a/b" becomes "npx-a-b". The key cannot be read back from
// the result, which is why url() stores the pair in m_slugs.
QString MCPMultiplexer::slug(const QString &key)
{
    QString result = key;
    for (QChar &c : result) {
        if (!c.isLetterOrNumber())
            c = u'-';
    }
    return result;
}

bool MCPMultiplexer::start()
{
    if (m_listener && m_port)
        return true;
    // Port 0 lets the system pick a free one. The members are set after listen() succeeds, so a
    // failed start leaves nothing behind and the next call tries again.
    auto *listener = new QTcpServer(this);
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        delete listener;
        return false;
    }
    QByteArray secret(32, Qt::Uninitialized);
    // The generator fills 32-bit words, so the length must stay a multiple of 4: 32 bytes are 8
    // words, and 64 characters once in hex, which need no escaping in a URL.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(secret.data()),
                                         reinterpret_cast<quint32 *>(secret.data() + secret.size()));
    m_secret = secret.toHex();
    m_listener = listener;
    m_port = listener->serverPort();
    connect(listener, &QTcpServer::newConnection, this, &MCPMultiplexer::accept);
    return true;
}

// Dereferences m_port, so call it after start() has returned true.
QString MCPMultiplexer::base() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(*m_port) + u'/' + QString::fromLatin1(m_secret);
}

// Gives nothing for a server that is not stdio, or when the listener cannot start. Repeated calls
// for one key return the same address and keep the existing child, until stop() ends the listener.
std::optional<QString> MCPMultiplexer::url(const MCPServer &server)
{
    if (!server.isStdio() || !start())
        return std::nullopt;
    const QString key = server.childKey(m_home);
    const QString name = slug(key);
    m_slugs.insert(name, key);
    if (!m_children.contains(key))
        m_children.insert(key, new MuxChild(server, m_home, this));
    return base() + QStringLiteral("/s/") + name;
}

std::optional<QString> MCPMultiplexer::voidURL()
{
    if (!start())
        return std::nullopt;
    return base() + QStringLiteral("/void");
}

MuxChild *MCPMultiplexer::childForTesting(const MCPServer &server) const
{
    return m_children.value(server.childKey(m_home));
}

void MCPMultiplexer::askChildrenToStop()
{
    // The first call fixes the deadline; a later one does not extend it.
    if (!m_stopAsked)
        m_stopAsked = QDeadlineTimer(stopGraceMs);
    for (MuxChild *child : std::as_const(m_children))
        child->askToStop();
}

void MCPMultiplexer::stop()
{
    // Emptied first, so a lookup from here on finds no child that is about to be deleted.
    const auto children = std::exchange(m_children, {});
    // All at once, then one deadline for all: a server that ignores SIGTERM costs the quit a
    // second, not a second more for each one.
    // The second counts from when they were first asked (the quit's start).
    const QDeadlineTimer deadline = std::exchange(m_stopAsked, std::nullopt).value_or(QDeadlineTimer(stopGraceMs));
    for (MuxChild *child : children)
        child->askToStop();
    for (MuxChild *child : children)
        child->waitForEnd(deadline);
    for (MuxChild *child : children) {
        child->stop(0);
        delete child;
    }
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    // With port and secret gone, proves() refuses everything, and a later start() picks new ones;
    // addresses handed out before no longer match.
    m_port.reset();
    m_secret.clear();
}

void MCPMultiplexer::accept()
{
    const QString peer = QStringLiteral("loopback");
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        const bool full = m_open.size() >= maxConnections;
        // The condition covers both limits: a victim is sought when all places are taken or when
        // too many connections have yet to show the secret. Every client counts as the same peer,
        // as all come from loopback.
        if (const auto victim = full || m_unproven.size() >= maxUnproven ? m_unproven.victim(peer, true) : std::nullopt) {
            QTcpSocket *old = m_open.take(*victim);
            m_unproven.release(*victim);
            if (old)
                old->abort();
        } else if (full) {
            // All places are held and no unproven connection can give way, so the newcomer is
            // dropped; proven ones are never evicted.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = ++m_nextConnection;
        m_open.insert(id, socket);
        m_unproven.add(id, peer);
        // Qt makes the listener the parent of its sockets; without this, they would be deleted
        // with it in stop().
        socket->setParent(this);
        // Ids are not reused, so this is harmless for a victim already removed above.
        connect(socket, &QObject::destroyed, this, [this, id] {
            m_open.remove(id);
            m_unproven.release(id);
        });
        auto reader = std::make_shared<HttpRequestReader>(maxRequestBytes);
        auto refused = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request must arrive whole in time; waiting for the server's answer is not bounded here.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        deadline->start(m_readTimeoutMs);
        auto *proof = new QTimer(socket);
        proof->setSingleShot(true);
        connect(proof, &QTimer::timeout, socket, [socket] { socket->abort(); });
        proof->start(m_proofTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader, refused, deadline, proof, id] {
            // After a refusal or a complete request, further bytes are drained and ignored.
            if (*refused || reader->state() != HttpRequestReader::State::reading) {
                socket->readAll();
                return;
            }
            const HttpRequestReader::State state = reader->append(socket->readAll());
            if (state == HttpRequestReader::State::reading || state == HttpRequestReader::State::complete) {
                // The running timer doubles as the mark that the secret is still unchecked, so the
                // check happens once, on the first read that completes the head.
                if (const HttpRequest *head = reader->head(); head && proof->isActive()) {
                    proof->stop();
                    if (!proves(*head)) {
                        // Refused before its body: the body cannot change the answer.
                        deadline->stop();
                        *refused = true;
                        reply(socket, 403);
                        return;
                    }
                    m_unproven.release(id);
                }
            }
            switch (state) {
            case HttpRequestReader::State::reading: return;
            case HttpRequestReader::State::complete:
                deadline->stop();
                answer(socket, *reader->request());
                return;
            default: socket->abort(); return;
            }
        });
    }
}

// Takes the text between the first two slashes: in "/abc/void", `end` is 4 and "abc" is compared.
// "/abc" has no second slash and fails. The empty check matters while stopped: "//void" would
// otherwise match an empty secret.
bool MCPMultiplexer::proves(const HttpRequest &head) const
{
    const qsizetype end = head.path.indexOf(u'/', 1);
    return !m_secret.isEmpty() && head.path.startsWith(u'/') && end > 0
        && sameSecret(head.path.mid(1, end - 1).toLatin1(), m_secret);
}

void MCPMultiplexer::answer(QTcpSocket *socket, const HttpRequest &request)
{
    const QString port = QString::number(m_port.value_or(0));
    const QString host = request.headers.value("host");
    // Browsers add Origin to cross-site POSTs, and a foreign name that resolves to loopback shows
    // up in Host; either gets 403 even with the right secret.
    const bool ownHost = host == QStringLiteral("127.0.0.1:") + port || host == QStringLiteral("localhost:") + port;
    if (!ownHost || request.headers.contains("origin")) {
        reply(socket, 403);
        return;
    }
    // Checked again because stop() may have cleared the secret since the head arrived.
    if (!proves(request)) {
        reply(socket, 403);
        return;
    }
    const qsizetype end = request.path.indexOf(u'/', 1);
    if (request.method != QLatin1String("POST")) {
        // DELETE, with which an MCP client ends its session, is acknowledged and changes nothing
        // here; the child is shared and keeps running.
        reply(socket, request.method == QLatin1String("DELETE") ? 200 : 405);
        return;
    }
    // For "/abc/s/my-server", `rest` is "/s/my-server" and the slug starts at index 3.
    const QString rest = request.path.mid(end);
    if (rest == QLatin1String("/void")) {
        reply(socket, 200, MCPVoidEndpoint::reply(request.body));
        return;
    }
    MuxChild *child = nullptr;
    if (rest.startsWith(QLatin1String("/s/"))) {
        const auto key = m_slugs.constFind(rest.mid(3));
        if (key != m_slugs.constEnd())
            child = m_children.value(*key);
    }
    if (!child) {
        reply(socket, 404);
        return;
    }
    // The answer may come after the socket is deleted; the guarded pointer is then null and the
    // bytes are dropped. Empty bytes mean there is nothing to return, hence 202.
    QPointer<QTcpSocket> target(socket);
    child->handle(request.body, [target](const QByteArray &bytes) {
        if (target)
            reply(target, bytes.isEmpty() ? 202 : 200, bytes);
    });
}

} // namespace kavrit
