/*
 * Serves the remote-control page, its snapshots, feeds and commands over plain HTTP to peers on
 * the local network. A start waits until the token has been read from its store, then takes the
 * first free port of a small range. Each accepted connection becomes a Client that passes through
 * read, respond and send and ends in drop, carrying one request. Event polls with nothing new are
 * parked until publishSnapshot or their deadline answers them. While a request is still arriving
 * without a proven token, m_reading decides who keeps a place when connections crowd in.
 */
#include "app/services/servers/RemoteServer.h"

#include "app/base/DataPaths.h"
#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/base/StoredBool.h"
#include "core/net/HttpRequest.h"
#include "core/remote/RemoteProtocol.h"
#include "core/remote/RemoteWebUI.h"

#include <QDBusConnection>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/ioctl.h>

namespace kavrit {

namespace {

const QString enabledKey = QStringLiteral("remote.enabled");
// Both old places are only read and emptied by loadToken; nothing here writes to them again.
const QString legacyTokenKey = QStringLiteral("remote.token");
const QString legacyTokenFile = QStringLiteral("remote-token");

} // namespace

// The returned timer is the only thing that keeps the action pending: letting go of the pointer
// deletes the timer, and the action then does not run.
std::unique_ptr<QObject> TimerClock::after(int ms, std::function<void()> action)
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, std::move(action));
    timer->start(ms);
    return timer;
}

// One accepted connection, from acceptPending to drop. Callbacks hold its id and look it up again,
// since the client may be gone by the time they run.
struct RemoteServer::Client {
    QUuid id = QUuid::createUuid();
    QPointer<QTcpSocket> socket;
    // The number m_reading knows this connection by; it grows by one with each accepted
    // connection, so it also gives their order.
    quint64 serial = 0;
    QHostAddress peer;
    QString peerKey;   // the address, IPv4-mapped ones as IPv4
    HttpRequestReader reader{RemoteServer::maxRequestBytes};
    // Runs until the head is complete, and being set also tells read() that the head has not been
    // looked at yet.
    std::unique_ptr<QObject> headDeadline;
    bool proven = false;   // its head came with the token
    // Set once the request is complete or an answer is sent; bytes that come later are read and
    // thrown away.
    bool routed = false;
    bool sent = false;
    // The revision a waiting poll already has. It is set exactly while the id is in m_parked,
    // which park and unpark keep in step.
    std::optional<qint64> parkedSince;
    // First the limit for the whole request, later the limit of a parked poll; the two never run
    // together.
    std::unique_ptr<QObject> deadline;
};

RemoteServer::RemoteServer(QObject *parent) : RemoteServer(Options{}, parent) {}

RemoteServer::RemoteServer(Options options, QObject *parent)
    : RemotePairing(parent), m_options(std::move(options)), m_port(m_options.basePort)
{
    // Options left empty get the real clock and keyring, so the rest of the class uses both
    // without testing for null.
    if (!m_options.clock)
        m_options.clock = std::make_shared<TimerClock>();
    if (!m_options.tokens)
        m_options.tokens = std::make_shared<KeychainTokenStore>();
    // The Secret Service is asked only once remote access is used, so that a run with it off
    // never touches the keyring; a token left in the clear by an earlier version moves now.
    QSettings settings;
    if (settings.contains(legacyTokenKey) || QFile::exists(DataPaths::dataFile(legacyTokenFile)))
        loadToken();
}

RemoteServer::~RemoteServer()
{
    // The sockets are cut off from this object before they are aborted, so that no disconnected
    // signal reaches a server that is being destroyed.
    for (const auto &client : std::as_const(m_clients)) {
        if (client->socket) {
            client->socket->disconnect(this);
            client->socket->abort();
        }
    }
}

bool RemoteServer::isEnabledSetting()
{
    return outwardSwitch(enabledKey);
}

void RemoteServer::setEnabled(bool enabled)
{
    if (enabled)
        start();
    else
        stop();
}

// ---- token --------------------------------------------------------------------------------

void RemoteServer::loadToken()
{
    // The store is asked once per run. The flag is set before the read because the answer may come
    // inside the call, and start() tests it from there.
    if (m_tokenState != TokenState::none || m_tokenAsked)
        return;
    m_tokenAsked = true;
    m_tokenState = TokenState::loading;
    QPointer<RemoteServer> self(this);
    m_options.tokens->read([self](std::optional<QString> stored, bool available) {
        if (!self)
            return;
        // The earlier homes of the token, a setting and a file, are emptied whatever follows:
        // the secret is kept in the clear nowhere.
        QSettings settings;
        QString legacy = settings.value(legacyTokenKey).toString();
        settings.remove(legacyTokenKey);
        const QString file = DataPaths::dataFile(legacyTokenFile);
        if (!file.isEmpty() && QFile::exists(file)) {
            QFile f(file);
            if (legacy.isEmpty() && f.open(QIODevice::ReadOnly))
                legacy = QString::fromUtf8(f.readAll()).trimmed();
            f.close();
            QFile::remove(file);
        }
        // A stored token wins over an old one found in the clear. The old one is adopted only when
        // the store has none, and is written there if the store answered; otherwise it lasts the
        // run.
        if (stored) {
            self->m_token = *stored;
            self->m_tokenState = TokenState::stored;
        } else if (!legacy.isEmpty()) {
            self->adoptToken(legacy, available);
        } else {
            // No token exists at this point; ensureToken makes one at the first start, and the
            // state tells it whether to write it to the store.
            self->m_tokenState = available ? TokenState::none : TokenState::runOnly;
        }
        emit self->changed();
        if (self->m_startWhenLoaded) {
            // Cleared before start() runs, so one request to start is carried out once.
            self->m_startWhenLoaded = false;
            self->start();
        }
    });
}

// The token is valid from the first line on, before the write has ended. Until the store answers
// the state is loading, this time with a token present, which is how start() tells a pending write
// from a pending read.
void RemoteServer::adoptToken(const QString &token, bool persist)
{
    m_token = token;
    if (!persist) {
        m_tokenState = TokenState::runOnly;
        return;
    }
    m_tokenState = TokenState::loading;
    QPointer<RemoteServer> self(this);
    m_options.tokens->write(token, [self, token](bool stored) {
        // A newer token may have been adopted while this one was being written; the late answer
        // then says nothing about the current token and is dropped.
        if (!self || self->m_token != token)
            return;
        self->m_tokenState = stored ? TokenState::stored : TokenState::runOnly;
        emit self->changed();
    });
}

void RemoteServer::ensureToken()
{
    if (m_token.isEmpty())
        adoptToken(RemoteProtocol::pairingToken(), m_tokenState != TokenState::runOnly);
}

void RemoteServer::regenerateToken()
{
    // Marks the store as asked even if it never was, so that a later start does not read the old
    // token back over the new one.
    m_tokenAsked = true;
    adoptToken(RemoteProtocol::pairingToken(), m_tokenState != TokenState::runOnly);
    // Connections let in with the old token, parked polls among them, end here; a new request is
    // compared with the new token.
    dropAll();
    refreshPairingURL();
    emit changed();
}

// ---- listening ----------------------------------------------------------------------------

QTcpServer *RemoteServer::listener() const
{
    return m_server && m_server->isListening() ? m_server : nullptr;
}

void RemoteServer::start()
{
    if (m_server)
        return;
    // Loading with an empty token means the read is still out. Loading with a token means only the
    // write is, and the server can start meanwhile.
    if (!m_tokenAsked || (m_tokenState == TokenState::loading && m_token.isEmpty())) {
        // The Secret Service has not answered yet: start once it has.
        m_startWhenLoaded = true;
        QSettings().setValue(enabledKey, true);
        // Called after the flag above is set, because a store that answers at once runs its
        // callback in here and starts the server from it. If the read is already out this does
        // nothing, and that read's answer starts the server.
        loadToken();
        return;
    }
    ensureToken();
    setError(std::nullopt);
    observeWake();
    listenFrom(0);
    QSettings().setValue(enabledKey, true);
    recordFeatureUse(QStringLiteral("remote_start"));
    emit changed();
}

// Tries the ports one after another: with a base of 8000 and 3 attempts it would try 8000, 8001
// and 8002. m_server is set only on success, so after a failure start() can be called again.
void RemoteServer::listenFrom(int attempt)
{
    for (int a = attempt; a < attempts; ++a) {
        const quint16 port = static_cast<quint16>(m_options.basePort + a);
        auto *server = new QTcpServer(this);
        // Limits the connections waiting in Qt's queue, apart from those that already have a
        // Client.
        server->setMaxPendingConnections(maxClients);
        if (!server->listen(QHostAddress::Any, port)) {
            delete server;
            continue;
        }
        m_server = server;
        connect(server, &QTcpServer::newConnection, this, &RemoteServer::acceptPending);
        m_port = port;
        m_running = true;
        setError(std::nullopt);
        refreshPairingURL();
        emit changed();
        return;
    }
    m_running = false;
    // The message names the first and last port of the range, hence the minus one.
    setError(L10n::format(L10n::shared().text(QStringLiteral("remote.error.noPort")),
                          {QString::number(m_options.basePort), QString::number(m_options.basePort + attempts - 1)}));
    emit changed();
}

void RemoteServer::stopListener()
{
    if (!m_server)
        return;
    m_server->disconnect(this);
    m_server->close();
    // Deleted later rather than now, since this can be reached from a slot of the server's own
    // signal. The null pointer lets start() make a new one at once.
    m_server->deleteLater();
    m_server = nullptr;
}

void RemoteServer::stop()
{
    // A start still waiting for the token is called off too, or the store's answer would switch
    // the server back on.
    m_startWhenLoaded = false;
    dropAll();
    stopListener();
    m_running = false;
    m_pairingURL.reset();
    QSettings().setValue(enabledKey, false);
    emit changed();
}

void RemoteServer::setError(std::optional<QString> error)
{
    m_lastError = std::move(error);
}

void RemoteServer::refreshPairingURL()
{
    if (m_running && !m_token.isEmpty())
        m_pairingURL = RemoteProtocol::pairingURL(pairingHost(), m_port, m_token);
    else
        m_pairingURL.reset();
}

void RemoteServer::observeWake()
{
    // Connected once for the object's life; a second connection would handle each wake twice.
    if (m_observingWake)
        return;
    m_observingWake = true;
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void RemoteServer::onPrepareForSleep(bool goingToSleep)
{
    // login1 sends this signal twice, with true before the sleep and false after the wake.
    if (!goingToSleep)
        handleWake();
}

void RemoteServer::handleWake()
{
    // Connections from before the sleep are given up without a strike. The listener is kept if it
    // still listens; otherwise the ports are tried again from the first, provided the setting is
    // on.
    dropAll();
    if (!isEnabledSetting() || listener())
        return;
    stopListener();
    listenFrom(0);
}

QString RemoteServer::pairingHost()
{
    std::optional<QString> other;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const bool physical = iface.type() == QNetworkInterface::Ethernet || iface.type() == QNetworkInterface::Wifi;
        const QString name = iface.name();
        // Container and virtual machine bridges can report themselves as Ethernet too, so the type
        // alone does not tell them from a real card.
        const bool virtualName = name.startsWith(QStringLiteral("docker")) || name.startsWith(QStringLiteral("br-"))
                                 || name.startsWith(QStringLiteral("veth")) || name.startsWith(QStringLiteral("virbr"));
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16))
                continue;
            if (physical && !virtualName)
                return ip.toString();
            if (!other)
                other = ip.toString();
        }
    }
    if (other)
        return *other;
    const QString host = QHostInfo::localHostName();
    if (host.isEmpty())
        return QStringLiteral("localhost");
    // A bare name gets the multicast DNS suffix: "desk" becomes "desk.local", while "desk.example"
    // stays as it is.
    return host.contains(u'.') ? host : host + QStringLiteral(".local");
}

// The names under which a request may address this machine. They are gathered anew for each
// request, because addresses change with the network.
QStringList RemoteServer::localNames()
{
    QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        QHostAddress plain = address;
        // The scope belongs to this machine's interface and not to the address: "fe80::1%eth0" is
        // listed as "fe80::1".
        plain.setScopeId(QString());
        names.append(plain.toString());
    }
    const QString host = QHostInfo::localHostName();
    if (!host.isEmpty()) {
        names.append(host);
        if (!host.contains(u'.'))
            names.append(host + QStringLiteral(".local"));
    }
    return names;
}

bool RemoteServer::isLocalPeer(const QHostAddress &address)
{
    QHostAddress a = address;
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);   // also IPv4-mapped IPv6
    if (ok)
        a = QHostAddress(v4);
    if (a.isLoopback())
        return true;
    static const std::pair<QHostAddress, int> ranges[] = {
        {QHostAddress(QStringLiteral("10.0.0.0")), 8},     {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16}, {QHostAddress(QStringLiteral("169.254.0.0")), 16},
        {QHostAddress(QStringLiteral("fc00::")), 7},       {QHostAddress(QStringLiteral("fe80::")), 10},
    };
    for (const auto &[net, bits] : ranges)
        if (a.isInSubnet(net, bits))
            return true;
    return false;
}

QString RemoteServer::peerKey(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    // A host can use many addresses within its IPv6 network, so the last eight bytes are cleared
    // and they share one key: 2001:db8:1:2:a:b:c:d becomes "2001:db8:1:2::/64".
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

QString RemoteServer::strikeGroup(const QString &peerKey)
{
    if (peerKey.endsWith(QLatin1String("/64")))
        return peerKey;
    bool ok = false;
    const quint32 v4 = QHostAddress(peerKey).toIPv4Address(&ok);
    return ok ? QHostAddress(v4 & 0xffffff00u).toString() + QStringLiteral("/24") : peerKey;
}

// ---- connections --------------------------------------------------------------------------

void RemoteServer::readArrived()
{
    // The ids are collected first because reading can answer and drop clients, which changes
    // m_clients; each id is then looked up again.
    QList<QUuid> holding;
    for (const auto &client : std::as_const(m_clients))
        if (client->socket && m_reading.holds(client->serial))
            holding.append(client->id);
    for (const QUuid &id : holding) {
        const auto it = m_clients.constFind(id);
        if (it == m_clients.constEnd() || !(*it)->socket)
            continue;
        readWaiting(**it);
    }
}

void RemoteServer::readWaiting(Client &client)
{
    // Only what the kernel holds already: the wait returns at once, and its readyRead reads it
    // through read().
    int pending = 0;
    // A closed socket has no valid descriptor, so ioctl fails and nothing is waited for.
    if (client.socket && ::ioctl(int(client.socket->socketDescriptor()), FIONREAD, &pending) == 0 && pending > 0)
        client.socket->waitForReadyRead(0);
}

void RemoteServer::acceptPending()
{
    // m_server is tested on every turn, since the handlers run in the loop can stop the server and
    // clear it.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        const QHostAddress peer = socket->peerAddress();
        const QString peerKey = RemoteServer::peerKey(peer);
        const bool local = isLocalPeer(peer);
        const qint64 now = m_options.clock->nowMs();
        if (!m_running || m_token.isEmpty() || !local) {
            // A local peer turned away counts against its standing, as one put out does.
            if (m_running && local)
                m_reading.strike(peerKey, now);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_shared<Client>();
        client->socket = socket;
        client->peer = peer;
        client->peerKey = peerKey;
        client->serial = ++m_nextSerial;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Qt holds at most this much unread input per socket; the rest stays with the kernel until
        // read() takes a chunk.
        socket->setReadBufferSize(readChunk);
        const QUuid id = client->id;
        m_clients.insert(id, client);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] {
            // The peer closed: a request not complete by now never will be, a poll is over.
            drop(id);
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
            // A time-out comes only from the zero waits of readWaiting: nothing went wrong.
            if (error != QAbstractSocket::RemoteHostClosedError && error != QAbstractSocket::SocketTimeoutError)
                drop(id);
        });
        // Two limits run side by side: the head must be in by its own, the whole request by the
        // other. Each is cancelled as soon as its part is complete.
        client->deadline = m_options.clock->after(requestDeadlineMs, [this, id] { drop(id); });
        client->headDeadline = m_options.clock->after(headDeadlineMs, [this, id] { drop(id); });
        emit changed();
        // What came with the connection is read before it is given a place: a head with the
        // token, or a whole request, needs none, so a quick request gets through whoever else
        // is waiting.
        readWaiting(*client);
        read(id);
        // The reads above may already have dropped the client or answered it; then there is
        // nothing to find a place for.
        if (!m_clients.contains(id) || client->sent)
            continue;
        const bool needsPlace = !client->routed && !client->proven;
        // The newcomer is already in m_clients, so the limit is passed only when the count is
        // above it: with a limit of 8, the ninth connection makes it full.
        bool full = m_clients.size() > maxClients;
        if (!needsPlace && !full)
            continue;
        // Counts again at each call, because readArrived may have ended some connections between
        // the two.
        const auto admit = [&] {
            full = m_clients.size() > maxClients;
            return m_reading.admit(peerKey, now, full, client->reader.size() > 0);
        };
        ReadingSlots::Admission admission = admit();
        if (admission.victim || !admission.admitted) {
            // Someone would go for the newcomer: heads that are in are read first. Under churn
            // the accepts of a burst come before any of its connections is read, and a phone
            // whose request is in would go unread, as a stranger, before its first answer.
            readArrived();
            admission = admit();
        }
        if (!needsPlace && !full)
            continue;
        // Turned away when no place is given, or when the server is full and nobody can go
        // instead. The strike is counted here, so drop is told not to count another.
        if (!admission.admitted || (full && !admission.victim)) {
            m_reading.strike(peerKey, now);
            drop(id, false);
            continue;
        }
        if (admission.victim)
            dropSerial(*admission.victim);
        // Entered only after the victim has left. A newcomer whose token is proven or whose
        // request is complete never takes a place.
        if (needsPlace)
            m_reading.add(client->serial, peerKey, now, client->reader.size() > 0);
    }
}

void RemoteServer::read(const QUuid &id)
{
    const auto it = m_clients.constFind(id);
    if (it == m_clients.constEnd())
        return;
    // This copy keeps the client alive to the end of the function, as an answer sent below may
    // remove it from m_clients.
    std::shared_ptr<Client> client = *it;
    if (!client->socket)
        return;
    if (client->routed) {
        client->socket->readAll();   // one request per connection
        return;
    }
    while (client->socket && client->socket->bytesAvailable() > 0 && !client->routed) {
        const QByteArray chunk = client->socket->read(readChunk);
        const HttpRequestReader::State state = client->reader.append(chunk);
        // The head is examined once, with the first chunk that completes it; the reset deadline
        // keeps later chunks of the body from doing it again.
        if (const HttpRequest *head = client->reader.head(); head && client->headDeadline) {
            client->headDeadline.reset();
            // A request with the token is read to its end, whoever else is waiting.
            const auto token = Http::bearerToken(head->headers);
            // The comparison takes the same time wherever the two tokens differ, so its duration
            // does not tell how much of a guess was right.
            if (token && RemoteProtocol::constantTimeEquals(*token, m_token)) {
                client->proven = true;
                m_reading.release(client->serial);
                m_reading.noteProven(client->peerKey, m_options.clock->nowMs());
            }
        }
        switch (state) {
        case HttpRequestReader::State::reading:
            // Part of a request, and no token yet: among the first to give way.
            if (!client->proven)
                m_reading.notePartial(client->serial);
            continue;
        case HttpRequestReader::State::tooLarge:
            send(*client, RemoteResponse::failure(413, QStringLiteral("payload_too_large")));
            return;
        case HttpRequestReader::State::malformed:
            // No more bytes can mend it: answered at once rather than at the deadline.
            send(*client, RemoteResponse::failure(400, QStringLiteral("bad_request")));
            return;
        case HttpRequestReader::State::complete:
            // Set before the answer is worked out, so that further input is ignored. The request's
            // deadline goes too, as a poll gets one of its own in park.
            client->routed = true;
            client->deadline.reset();
            m_reading.release(client->serial);
            respond(*client);
            return;
        }
    }
}

void RemoteServer::respond(Client &client)
{
    // Called only for a complete request, so the reader has one to give. The routing yields either
    // a finished response, sent as it is, or a typed request that is carried out below.
    const HttpRequest &request = *client.reader.request();
    const QString host = request.headers.value("host");
    RemoteProtocol::PeerHeaders peer;
    peer.hostOk = RemoteProtocol::hostMatches(host, m_port, localNames());
    peer.originOk = RemoteProtocol::originMatches(request.headers.find("origin"), host);
    const RemoteResponse routed =
        RemoteProtocol::route(request.method, request.path,
                              request.body.isEmpty() ? std::nullopt : std::optional<QByteArray>(request.body),
                              Http::bearerToken(request.headers), m_token, peer);
    if (!routed.request) {
        send(client, routed);
        return;
    }
    const auto &what = routed.request->value;
    if (const auto *command = std::get_if<RemoteCommand>(&what)) {
        // Without a handler each command is answered as one for an unknown session, with 404.
        const RemoteCommandOutcome outcome =
            commandHandler ? commandHandler(*command) : RemoteCommandOutcome::unknownSession;
        if (outcome == RemoteCommandOutcome::unknownSession)
            send(client, RemoteResponse::failure(404, QStringLiteral("not_found")));
        else if (outcome == RemoteCommandOutcome::refused)
            send(client, RemoteResponse::failure(400, QStringLiteral("bad_request")));
        else
            send(client, RemoteResponse::json("{\"ok\":true}"));
    } else if (const auto *events = std::get_if<RemoteRequest::Events>(&what)) {
        const RemoteSnapshot snapshot = currentSnapshot();
        // A poll that has revision 41 while the current one is 42 is answered at once; one that
        // has 42 is parked. A snapshot that cannot be encoded parks the poll as well.
        const auto bytes = events->since == snapshot.revision ? std::nullopt : encodeSnapshot(snapshot);
        if (bytes)
            send(client, RemoteResponse::json(*bytes, 200, snapshot.revision));
        else
            park(client, events->since);
    } else if (const auto *feed = std::get_if<RemoteRequest::Feed>(&what)) {
        const auto found = feedProvider ? feedProvider(feed->session, feed->raw) : std::nullopt;
        const auto bytes = found ? encodeFeed(*found) : std::nullopt;
        if (bytes)
            send(client, RemoteResponse::json(*bytes));
        else
            send(client, RemoteResponse::failure(404, QStringLiteral("not_found")));
    } else if (std::holds_alternative<RemoteRequest::Page>(what)) {
        send(client, RemoteResponse::page(pageHTML()));
    } else {
        const RemoteSnapshot snapshot = currentSnapshot();
        if (const auto bytes = encodeSnapshot(snapshot))
            send(client, RemoteResponse::json(*bytes, 200, snapshot.revision));
        else
            send(client, RemoteResponse::failure(500, QStringLiteral("internal_error")));
    }
}

RemoteSnapshot RemoteServer::currentSnapshot() const
{
    if (snapshotProvider)
        return snapshotProvider();
    // Before a provider is set, clients see an empty state at revision 0.
    return RemoteSnapshot{0, QDateTime::currentDateTimeUtc(), {}, {}};
}

void RemoteServer::park(Client &client, qint64 since)
{
    client.parkedSince = since;
    m_parked.insert(client.id);
    const QUuid id = client.id;
    client.deadline = m_options.clock->after(pollDeadlineMs, [this, id] { pollTimeout(id); });
}

void RemoteServer::unpark(Client &client)
{
    client.parkedSince.reset();
    m_parked.remove(client.id);
    client.deadline.reset();
}

void RemoteServer::pollTimeout(const QUuid &id)
{
    const auto it = m_clients.constFind(id);
    if (it == m_clients.constEnd() || !(*it)->parkedSince)
        return;
    std::shared_ptr<Client> client = *it;
    const qint64 since = *client->parkedSince;
    // Unparked before the answer, so that the poll cannot be answered a second time by
    // publishSnapshot.
    unpark(*client);
    const RemoteSnapshot snapshot = currentSnapshot();
    // Normally nothing has changed and the poll ends with an empty answer that carries the
    // revision; a change not yet published is delivered here.
    const auto bytes = since == snapshot.revision ? std::nullopt : encodeSnapshot(snapshot);
    send(*client, bytes ? RemoteResponse::json(*bytes, 200, snapshot.revision) : RemoteResponse::noContent(snapshot.revision));
}

void RemoteServer::publishSnapshot()
{
    if (!m_running || m_parked.isEmpty())
        return;
    // Taken and encoded once for all waiting polls, and not at all when none waits.
    const RemoteSnapshot snapshot = currentSnapshot();
    const auto bytes = encodeSnapshot(snapshot);
    if (!bytes)
        return;
    const RemoteResponse response = RemoteResponse::json(*bytes, 200, snapshot.revision);
    // A copy, because unpark and send remove ids from m_parked during the loop.
    const QSet<QUuid> parked = m_parked;
    for (const QUuid &id : parked) {
        const auto it = m_clients.constFind(id);
        // A poll that already has this revision goes on waiting: at revision 43, one since 42 is
        // answered and one since 43 is not.
        if (it == m_clients.constEnd() || !(*it)->parkedSince || *(*it)->parkedSince == snapshot.revision)
            continue;
        std::shared_ptr<Client> client = *it;
        unpark(*client);
        send(*client, response);
    }
}

void RemoteServer::send(Client &client, const RemoteResponse &response)
{
    if (client.sent)
        return;
    // Marked as routed for early failures too, so that read() discards whatever else the peer
    // sends.
    client.routed = true;
    client.sent = true;
    client.deadline.reset();
    client.headDeadline.reset();
    m_reading.release(client.serial);
    if (!client.socket)
        return drop(client.id);
    const QUuid id = client.id;
    QTcpSocket *socket = client.socket;
    socket->write(response.httpBytes());
    // The connection is closed only once Qt's write buffer is empty; a large answer goes out over
    // several of these signals.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id, socket] {
        if (socket->bytesToWrite() == 0)
            drop(id);
    });
    if (socket->bytesToWrite() == 0)
        drop(id);
}

// The single way out for a connection. An id that is already gone is ignored, so a deadline and a
// socket signal may both ask for it.
void RemoteServer::drop(const QUuid &id, bool struck)
{
    const auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    // Keeps the client alive after the erase; the id passed in may itself be a member of it.
    std::shared_ptr<Client> client = *it;
    m_clients.erase(it);
    m_parked.remove(id);
    // The strike is for connections that failed to deliver; a complete or answered request has
    // already released its serial.
    if (struck)
        m_reading.fail(client->serial, m_options.clock->nowMs());
    else
        m_reading.release(client->serial);
    client->deadline.reset();
    client->headDeadline.reset();
    if (client->socket) {
        QTcpSocket *socket = client->socket;
        // Done before closing, so that the disconnected signal does not lead back here.
        socket->disconnect(this);
        if (client->sent && socket->state() == QAbstractSocket::ConnectedState)
            socket->disconnectFromHost();   // lets what was written go out before the close
        else
            socket->abort();
        socket->deleteLater();
    }
    emit changed();
}

void RemoteServer::dropSerial(quint64 serial)
{
    // Returns straight after the drop, which has changed the container this loop walks through.
    for (const auto &client : std::as_const(m_clients))
        if (client->serial == serial)
            return drop(client->id);
}

void RemoteServer::dropAll()
{
    // Stopping, a new token or a wake: nobody's fault.
    const QList<QUuid> ids = m_clients.keys();
    for (const QUuid &id : ids)
        drop(id, false);
}

// The page is built again only when the interface language differs from that of the cached one.
QString RemoteServer::pageHTML()
{
    const QString language = AppLanguages::toRaw(L10n::shared().language());
    if (m_pageCache && m_pageCache->first == language)
        return m_pageCache->second;
    QHash<QString, QString> texts;
    for (const RemoteWebUI::Localizable &each : RemoteWebUI::localizable()) {
        const QString key = QString::fromLatin1(each.key);
        texts.insert(key, L10n::shared().text(key));
    }
    m_pageCache = std::make_pair(language, RemoteWebUI::localized(texts));
    return m_pageCache->second;
}

} // namespace kavrit
