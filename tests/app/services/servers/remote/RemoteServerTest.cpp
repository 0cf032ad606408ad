#include "app/services/servers/RemoteServer.h"
#include "core/remote/RemoteProtocol.h"
#include "tests/support/Wait.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kavrit::test {
namespace {

// Deadlines that pass, and strikes that fade, only when the test says so.
class ManualClock final : public RemoteClock {
public:
    qint64 nowMs() const override { return m_now; }
    std::unique_ptr<QObject> after(int ms, std::function<void()> action) override
    {
        const int id = m_next++;
        m_entries[id] = {m_now + ms, std::move(action)};
        auto handle = std::make_unique<QObject>();
        QObject::connect(handle.get(), &QObject::destroyed, [this, id] { m_entries.erase(id); });
        return handle;
    }
    void advance(int ms)
    {
        m_now += ms;
        std::vector<int> due;
        for (const auto &[id, entry] : m_entries)
            if (entry.due <= m_now)
                due.push_back(id);
        for (int id : due) {
            const auto it = m_entries.find(id);
            if (it == m_entries.end())
                continue;
            auto action = std::move(it->second.action);
            m_entries.erase(it);
            action();
        }
    }

private:
    struct Entry {
        qint64 due = 0;
        std::function<void()> action;
    };
    std::map<int, Entry> m_entries;
    qint64 m_now = 0;
    int m_next = 0;
};

// A token store that answers at once, with or without a Secret Service behind it.
class MemoryTokens final : public RemoteTokenStore {
public:
    bool available = true;
    std::optional<QString> stored;
    void read(std::function<void(std::optional<QString>, bool)> done) override
    {
        done(available ? stored : std::nullopt, available);
    }
    void write(const QString &token, std::function<void(bool)> done) override
    {
        if (available)
            stored = token;
        done(available);
    }
};

// One client connection over real loopback.
class Peer {
public:
    // `from`: the address the connection comes from (another loopback one plays another machine).
    explicit Peer(quint16 port, const QHostAddress &from = {})
    {
        if (!from.isNull())
            m_socket.bind(from);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { reply += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] {
            reply += m_socket.readAll();
            closed = true;
        });
        const bool v6 = from.protocol() == QAbstractSocket::IPv6Protocol;
        m_socket.connectToHost(v6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, port);
        waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState || closed; });
    }
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    void finishWriting() { ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR); }
    bool waitClosed() { return waitUntil([this] { return closed; }); }
    int status() const { return reply.mid(9, 3).toInt(); }
    QByteArray body() const { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : reply.left(reply.indexOf("\r\n\r\n")).split('\n'))
            if (line.startsWith(name + ": "))
                return line.mid(name.size() + 2).trimmed();
        return {};
    }

    QByteArray reply;
    bool closed = false;

private:
    QTcpSocket m_socket;
};

// A client connection on a plain socket from a loopback address of its own: connecting and
// writing need no turn of the event loop, so a burst of them waits in the listener's queue
// until the server next gets to it, as under load.
class RawPeer {
public:
    RawPeer(quint16 port, const QHostAddress &from, const QByteArray &bytes)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from.toIPv4Address());
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection whether or not the server has taken it yet.
        m_connected = ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
                      && ::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0
                      && (bytes.isEmpty() || write(bytes));
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool connected() const { return m_connected; }
    bool write(const QByteArray &bytes)
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Takes what has come and says whether the server closed its end.
    bool closed()
    {
        pollfd p{m_fd, POLLIN, 0};
        while (!m_closed && ::poll(&p, 1, 0) == 1) {
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                m_closed = true;
            else
                reply.append(buffer, n);
        }
        return m_closed;
    }
    int status() const { return reply.mid(9, 3).toInt(); }

    QByteArray reply;

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

class RemoteServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        // Five ports of our own, clear of the real 8787, below the range the system hands out to
        // outgoing connections, and free when the test begins (other tests run at once).
        for (int tries = 0; tries < 50; ++tries) {
            base = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(12000));
            std::vector<std::unique_ptr<QTcpServer>> probes;
            bool free = true;
            for (int i = 0; free && i < RemoteServer::attempts; ++i) {
                probes.push_back(std::make_unique<QTcpServer>());
                free = probes.back()->listen(QHostAddress::Any, quint16(base + i));
            }
            if (free)
                break;
        }
        makeServer();
    }
    void TearDown() override
    {
        server.reset();
        QSettings().clear();
    }
    void makeServer()
    {
        server = std::make_unique<RemoteServer>(RemoteServer::Options{base, clock, tokens});
        server->snapshotProvider = [this] { return snapshot; };
        server->commandHandler = [this](const RemoteCommand &command) {
            commands.push_back(command);
            return outcome;
        };
        server->feedProvider = [](const QString &session, bool raw) -> std::optional<RemoteFeed> {
            if (session != u"S1")
                return std::nullopt;
            return RemoteFeed{session, 1, {}, raw ? QStringList{"$ ls"} : QStringList{}};
        };
    }
    QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &extra = {},
                       const QByteArray &body = {}, std::optional<QString> token = std::nullopt)
    {
        const QByteArray host = "127.0.0.1:" + QByteArray::number(server->port());
        QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
        bytes += "Authorization: Bearer " + token.value_or(server->token()).toUtf8() + "\r\n" + extra;
        if (!body.isEmpty())
            bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return bytes + "\r\n" + body;
    }
    // One request, answered: the peer after the server closed.
    std::unique_ptr<Peer> ask(const QByteArray &bytes)
    {
        auto peer = std::make_unique<Peer>(quint16(server->port()));
        peer->write(bytes);
        EXPECT_TRUE(peer->waitClosed());
        return peer;
    }
    void startServer()
    {
        server->start();
        ASSERT_TRUE(server->isRunning()) << server->lastError().value_or(QString()).toStdString();
    }
    // A new server: nobody has standing.
    void restartServer()
    {
        churn.clear();
        churned = 0;
        server.reset();
        makeServer();
        startServer();
    }
    // Half-sent heads, one connection at a time from `from(n)` of the n-th, each seen to by the
    // server (taken, turned away, or the one it put out closed) before the clock moves on by
    // `stepMs`; `phone`, while open, holds one connection too. Those closed go from `churn`,
    // and any that got an answer is counted in `strangersAnswered`.
    bool churnFor(int count, const std::function<QHostAddress(int)> &from, int stepMs, RawPeer *phone = nullptr)
    {
        const quint16 port = quint16(server->port());
        const QByteArray half = "GET /api/snapshot HTTP/1.1\r\n";
        for (int i = 0; i < count; ++i, ++churned) {
            churn.push_back(std::make_unique<RawPeer>(port, from(churned), half));
            if (!churn.back()->connected())
                return false;
            const bool settled = waitUntil([&] {
                const auto open = std::count_if(churn.begin(), churn.end(), [](const auto &p) { return !p->closed(); });
                return int(open) + (phone && !phone->closed() ? 1 : 0) == server->connectedClients();
            });
            strangersAnswered += int(std::count_if(churn.begin(), churn.end(), [](const auto &p) { return !p->reply.isEmpty(); }));
            std::erase_if(churn, [](const auto &p) { return p->closed(); });
            if (!settled)
                return false;
            clock->advance(stepMs);
        }
        return true;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<MemoryTokens> tokens = std::make_shared<MemoryTokens>();
    quint16 base = 0;
    RemoteSnapshot snapshot{4, QDateTime::currentDateTimeUtc(), {}, {}};
    std::vector<RemoteCommand> commands;
    RemoteCommandOutcome outcome = RemoteCommandOutcome::done;
    std::unique_ptr<RemoteServer> server;
    std::vector<std::unique_ptr<RawPeer>> churn;
    int churned = 0;
    int strangersAnswered = 0;
};

TEST_F(RemoteServerTest, ListensOnlyWhileOnAndFallsBackToTheNextPort)
{
    // Off by default: nothing listens until the user turns it on.
    EXPECT_FALSE(server->isEnabled());
    EXPECT_FALSE(server->listener());
    server->handleWake();
    EXPECT_FALSE(server->listener());

    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::Any, base));
    startServer();
    EXPECT_EQ(server->port(), base + 1);
    EXPECT_TRUE(server->isEnabled());
    ASSERT_TRUE(server->pairingURL());
    EXPECT_TRUE(server->pairingURL()->endsWith(QStringLiteral(":%1/#t=").arg(base + 1) + server->token()));
    EXPECT_EQ(server->tokenState(), RemotePairing::TokenState::stored);
    EXPECT_EQ(tokens->stored, server->token());
    server->start();   // a listener exists: nothing changes
    EXPECT_EQ(server->port(), base + 1);

    server->stop();
    EXPECT_FALSE(server->listener());
    EXPECT_FALSE(server->isEnabled());
    EXPECT_FALSE(server->pairingURL());

    std::vector<std::unique_ptr<QTcpServer>> all;
    for (int i = 1; i < RemoteServer::attempts; ++i) {
        all.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(all.back()->listen(QHostAddress::Any, quint16(base + i)));
    }
    server->start();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->lastError(), QStringLiteral("No free port between %1 and %2").arg(base).arg(base + 4));
    EXPECT_TRUE(server->isEnabled());
}

TEST_F(RemoteServerTest, RefusesStrangersBeforeAnswering)
{
    startServer();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server->port());
    struct Case {
        const char *what;
        QByteArray bytes;
        int status;
    };
    const QList<Case> cases = {
        {"no token", "GET /api/snapshot HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 401},
        {"wrong token", request("GET", "/api/snapshot", {}, {}, QStringLiteral("x") + server->token()), 401},
        {"rebound host", "GET /api/snapshot HTTP/1.1\r\nHost: evil.example:" + QByteArray::number(server->port())
                             + "\r\nAuthorization: Bearer " + server->token().toUtf8() + "\r\n\r\n", 403},
        {"other port", "GET /api/snapshot HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAuthorization: Bearer "
                           + server->token().toUtf8() + "\r\n\r\n", 403},
        {"foreign origin", request("POST", "/api/command", "Origin: http://evil.example\r\n",
                                   R"({"action":"approve","session":"S1"})"), 403},
        {"malformed", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
        {"chunked", "POST /api/command HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"declared too long", "POST /api/command HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 90000\r\n\r\n", 413},
        {"too many bytes", "GET /" + QByteArray(RemoteServer::maxRequestBytes, 'a'), 413},
        {"the page needs no token", "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 200},
    };
    for (const Case &c : cases) {
        const auto peer = ask(c.bytes);
        EXPECT_EQ(peer->status(), c.status) << c.what;
        EXPECT_FALSE(peer->header("Content-Security-Policy").isEmpty()) << c.what;
    }
    EXPECT_TRUE(commands.empty());
    // Exactly the largest request parses.
    QByteArray biggest = "GET /api/snapshot HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer "
                         + server->token().toUtf8() + "\r\nX-Pad: ";
    biggest += QByteArray(RemoteServer::maxRequestBytes - biggest.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(biggest.size(), RemoteServer::maxRequestBytes);
    EXPECT_EQ(ask(biggest)->status(), 200);
}

TEST_F(RemoteServerTest, SlowOrHalfRequestsAreClosedWithoutAnswer)
{
    startServer();
    Peer silent(quint16(server->port()));
    Peer half(quint16(server->port()));
    half.write("GET /api/snapshot HTTP/1.1\r\n");
    ASSERT_TRUE(waitUntil([&] { return server->connectedClients() == 2; }));
    half.finishWriting();
    ASSERT_TRUE(half.waitClosed());
    EXPECT_TRUE(half.reply.isEmpty());
    EXPECT_FALSE(silent.closed);
    clock->advance(RemoteServer::requestDeadlineMs);
    ASSERT_TRUE(silent.waitClosed());
    EXPECT_TRUE(silent.reply.isEmpty());
    EXPECT_EQ(server->connectedClients(), 0);
}

TEST_F(RemoteServerTest, AnswersSnapshotsFeedsAndCommands)
{
    startServer();
    const auto snap = ask(request("GET", "/api/snapshot"));
    EXPECT_EQ(snap->status(), 200);
    EXPECT_EQ(snap->header("X-Kavrit-Revision"), "4");
    EXPECT_EQ(snap->body(), *encodeSnapshot(snapshot));

    EXPECT_EQ(ask(request("GET", "/api/feed?session=S1&raw=1"))->body(), *encodeFeed({"S1", 1, {}, {"$ ls"}}));
    EXPECT_EQ(ask(request("GET", "/api/feed?session=S2"))->status(), 404);

    const QByteArray approve = R"({"action":"approve","session":"S1"})";
    const auto ok = ask(request("POST", "/api/command", "Origin: http://127.0.0.1:" + QByteArray::number(server->port()) + "\r\n", approve));
    EXPECT_EQ(ok->status(), 200);
    EXPECT_EQ(ok->body(), "{\"ok\":true}");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.front(), RemoteCommand::approve("S1"));
    outcome = RemoteCommandOutcome::unknownSession;
    EXPECT_EQ(ask(request("POST", "/api/command", {}, approve))->status(), 404);
    outcome = RemoteCommandOutcome::refused;
    EXPECT_EQ(ask(request("POST", "/api/command", {}, approve))->status(), 400);

    // A snapshot JSON cannot carry is an error of ours, not of the request.
    RemoteSession broken;
    broken.id = QStringLiteral("S1");
    broken.contextPercent = std::numeric_limits<double>::infinity();
    snapshot.sessions.push_back(broken);
    EXPECT_EQ(ask(request("GET", "/api/snapshot"))->status(), 500);
}

TEST_F(RemoteServerTest, LongPollsWaitForANewRevision)
{
    startServer();
    const auto changed = ask(request("GET", "/api/events?since=3"));
    EXPECT_EQ(changed->status(), 200);
    EXPECT_EQ(changed->header("X-Kavrit-Revision"), "4");

    Peer waiting(quint16(server->port()));
    waiting.write(request("GET", "/api/events?since=4"));
    ASSERT_TRUE(waitUntil([&] { return server->parkedClients() == 1; }));
    server->publishSnapshot();   // the revision has not moved
    EXPECT_EQ(server->parkedClients(), 1);
    snapshot.revision = 5;
    server->publishSnapshot();
    ASSERT_TRUE(waiting.waitClosed());
    EXPECT_EQ(waiting.status(), 200);
    EXPECT_EQ(waiting.header("X-Kavrit-Revision"), "5");

    Peer idle(quint16(server->port()));
    idle.write(request("GET", "/api/events?since=5"));
    ASSERT_TRUE(waitUntil([&] { return server->parkedClients() == 1; }));
    clock->advance(RemoteServer::pollDeadlineMs - 1);
    EXPECT_FALSE(idle.closed);
    clock->advance(1);
    ASSERT_TRUE(idle.waitClosed());
    EXPECT_EQ(idle.status(), 204);
    EXPECT_EQ(idle.header("X-Kavrit-Revision"), "5");
}

TEST_F(RemoteServerTest, ConnectionsAreCappedAndStrangersCannotTakeThePollsSlots)
{
    startServer();
    std::vector<std::unique_ptr<Peer>> polls;
    for (int i = 0; i < RemoteServer::maxClients; ++i) {
        polls.push_back(std::make_unique<Peer>(quint16(server->port())));
        polls.back()->write(request("GET", "/api/events?since=4"));
        ASSERT_TRUE(waitUntil([&] { return server->parkedClients() == i + 1; }));
    }
    Peer thirteenth(quint16(server->port()));
    ASSERT_TRUE(thirteenth.waitClosed());
    EXPECT_TRUE(thirteenth.reply.isEmpty());
    polls.front().reset();
    ASSERT_TRUE(waitUntil([&] { return server->connectedClients() == RemoteServer::maxClients - 1; }));
    EXPECT_EQ(ask(request("GET", "/api/snapshot"))->status(), 200);

    // Regenerating the token closes the parked polls without an answer.
    const QString old = server->token();
    server->regenerateToken();
    EXPECT_NE(server->token(), old);
    EXPECT_TRUE(server->pairingURL()->endsWith(server->token()));
    for (size_t i = 1; i < polls.size(); ++i) {
        ASSERT_TRUE(polls[i]->waitClosed());
        EXPECT_TRUE(polls[i]->reply.isEmpty());
    }
    polls.clear();
}

// Half-sent requests from other machines cannot keep a phone from being answered: each peer
// gives way within its own share, all of them once every slot is taken, and a head that does
// not come in time is closed.
TEST_F(RemoteServerTest, HalfSentRequestsGiveWayAndNoPeerHoldsMoreThanItsShare)
{
    startServer();
    const quint16 port = quint16(server->port());
    const QHostAddress lan[] = {QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.3"))};
    std::vector<std::unique_ptr<Peer>> half[2];
    for (int i = 0; i < RemoteServer::maxReadingPerPeer; ++i) {
        for (int p = 0; p < 2; ++p) {
            half[p].push_back(std::make_unique<Peer>(port, lan[p]));
            half[p].back()->write("GET /api/snapshot HTTP/1.1\r\n");
        }
    }
    ASSERT_TRUE(waitUntil([&] { return server->connectedClients() == RemoteServer::maxReading; }));
    // One more from a peer at its share takes the place of that peer's oldest, once that is
    // past its grace.
    clock->advance(int(ReadingSlots::graceMs));
    Peer fifth(port, lan[0]);
    fifth.write("GET /api/snapshot HTTP/1.1\r\n");
    ASSERT_TRUE(half[0][0]->waitClosed());
    EXPECT_TRUE(half[0][0]->reply.isEmpty());
    EXPECT_FALSE(half[1][0]->closed);
    // The phone is answered: the peer holding the most gives way, of two holding as many the
    // one struck more (a connection of its went half-sent).
    EXPECT_EQ(ask(request("GET", "/api/snapshot"))->status(), 200);
    ASSERT_TRUE(half[0][1]->waitClosed());
    EXPECT_FALSE(half[1][0]->closed);

    // A command with the token whose body is still on its way is read to its end.
    Peer command(port);
    const QByteArray bytes = request("POST", "/api/command", {}, R"({"action":"approve","session":"S1"})");
    command.write(bytes.left(bytes.size() - 4));
    ASSERT_TRUE(waitUntil([&] { return server->connectedClients() == RemoteServer::maxReading; }));
    std::vector<std::unique_ptr<Peer>> more;
    for (int i = 0; i < RemoteServer::maxReading; ++i) {
        more.push_back(std::make_unique<Peer>(port, lan[i % 2]));
        more.back()->write("GET /api/snapshot HTTP/1.1\r\n");
    }
    ASSERT_TRUE(waitUntil([&] { return half[0][3]->closed && half[1][3]->closed; }));
    EXPECT_FALSE(command.closed);
    command.write(bytes.right(4));
    ASSERT_TRUE(command.waitClosed());
    EXPECT_EQ(command.status(), 200) << command.reply.toStdString();

    // Heads not whole in time are closed.
    clock->advance(RemoteServer::headDeadlineMs);
    for (const auto &peer : more) {
        ASSERT_TRUE(peer->waitClosed());
        EXPECT_TRUE(peer->reply.isEmpty());
    }
    EXPECT_EQ(server->connectedClients(), 0);
}

// Churn from eight addresses (half-sent requests opened one after another) cannot keep a phone
// from its answers: a phone that sent the token before keeps its place while its next request
// is on its way, and a new address (IPv6 here) still finds one, since each churning address
// is down to a single place.
TEST_F(RemoteServerTest, ChurnFromManyAddressesCannotKeepAPhoneFromItsAnswers)
{
    startServer();
    const quint16 port = quint16(server->port());
    EXPECT_EQ(ask(request("GET", "/api/snapshot"))->status(), 200);   // the paired phone
    std::vector<std::unique_ptr<Peer>> churn;
    const auto churnRound = [&](int perAddress, int othersHeld) {
        for (int i = 0; i < perAddress; ++i) {
            for (int a = 0; a < 8; ++a) {
                churn.push_back(std::make_unique<Peer>(port, QHostAddress(QStringLiteral("127.0.1.%1").arg(a + 2))));
                churn.back()->write("GET /api/snapshot HTTP/1.1\r\n");
            }
        }
        // Every connection the server put out has seen its close.
        return waitUntil([&] {
            const auto open = std::count_if(churn.begin(), churn.end(), [](const auto &p) { return !p->closed; });
            return int(open) + othersHeld == server->connectedClients();
        });
    };
    ASSERT_TRUE(churnRound(12, 0));
    Peer phone(port);
    Peer newcomer(port, QHostAddress(QStringLiteral("::1")));
    ASSERT_TRUE(churnRound(4, 2));
    EXPECT_FALSE(phone.closed);
    EXPECT_FALSE(newcomer.closed);
    phone.write(request("GET", "/api/snapshot"));
    newcomer.write(request("GET", "/api/snapshot"));
    ASSERT_TRUE(phone.waitClosed());
    EXPECT_EQ(phone.status(), 200);
    ASSERT_TRUE(newcomer.waitClosed());
    EXPECT_EQ(newcomer.status(), 200);
    EXPECT_LE(std::count_if(churn.begin(), churn.end(), [](const auto &p) { return !p->closed; }), 8);
}

// Churn below the churn mark cannot keep a phone from its first answer after a start, when
// its address has no standing yet: many addresses each churning too little to lose their
// share, or ever-new ones. A burst of churn comes before the server gets to read the phone:
// a head with the token that is in is read before anyone is put out. A phone slow to send
// outlasts churn from addresses with strikes against them (ever-new ones have none, so there
// nothing tells it apart before its head is in).
TEST_F(RemoteServerTest, ChurnBelowTheMarkCannotKeepAFreshPhoneFromItsAnswer)
{
    const auto sixtyFour = [](int n) { return QHostAddress(QStringLiteral("127.1.0.%1").arg(n % 64 + 1)); };
    struct Case {
        const char *what;
        int background;                          // connections before the phone's
        std::function<QHostAddress(int)> from;   // the address of the n-th churning connection
        bool slowPhone;                          // the phone's request comes after the burst
    };
    const QList<Case> cases = {
        {"64 addresses", 3 * 64, sixtyFour, false},
        {"ever-new addresses", 300,
         [](int n) { return QHostAddress(QStringLiteral("127.2.%1.%2").arg(n / 250).arg(n % 250 + 1)); }, false},
        {"64 addresses, a phone slow to send", 3 * 64, sixtyFour, true},
    };
    const QByteArray half = "GET /api/snapshot HTTP/1.1\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        makeServer();   // a start: nobody has standing
        startServer();
        const quint16 port = quint16(server->port());
        std::vector<std::unique_ptr<RawPeer>> churn;
        const auto settle = [&](RawPeer *also = nullptr) {
            // Every connection the server took or put out has been seen to; those it closed go.
            const bool settled = waitUntil([&] {
                const auto open = std::count_if(churn.begin(), churn.end(), [](const auto &p) { return !p->closed(); });
                return int(open) + (also && !also->closed() ? 1 : 0) == server->connectedClients();
            });
            std::erase_if(churn, [](const auto &p) { return p->closed(); });
            return settled;
        };
        int n = 0;
        for (; n < c.background; ++n) {
            churn.push_back(std::make_unique<RawPeer>(port, c.from(n), half));
            ASSERT_TRUE(churn.back()->connected());
            if (n % 16 == 15) {
                ASSERT_TRUE(settle());
            }
        }
        ASSERT_TRUE(settle());
        ASSERT_EQ(server->connectedClients(), RemoteServer::maxReading);

        RawPeer phone(port, QHostAddress(QStringLiteral("127.0.0.1")), c.slowPhone ? QByteArray() : request("GET", "/api/snapshot"));
        ASSERT_TRUE(phone.connected());
        if (c.slowPhone) {
            ASSERT_TRUE(settle(&phone));
        }
        for (int burst = 0; burst < 2 * RemoteServer::maxReading; ++burst, ++n)
            churn.push_back(std::make_unique<RawPeer>(port, c.from(n), half));
        if (c.slowPhone) {
            ASSERT_TRUE(settle(&phone));
            ASSERT_TRUE(phone.write(request("GET", "/api/snapshot")));
        }
        ASSERT_TRUE(waitUntil([&] { return phone.closed(); }));
        EXPECT_EQ(phone.status(), 200) << phone.reply.toStdString();
        ASSERT_TRUE(settle());
        EXPECT_LE(server->connectedClients(), RemoteServer::maxReading);
    }
}

// Slow churn, half-sent heads at 200 a second (5 ms of the server's clock apart), over the 254
// addresses of one /24 (each below the churn mark alone) or from a new address each time
// (across /24s): ten fresh phones, each connected before it sends its request, 40 churning
// connections later, all reach the page. A phone's connection younger than the grace gives way
// only to better standing, and the churn's strikes count for its /24. They used to be put out
// after eight newcomers of the same standing: none of the ten got an answer.
TEST_F(RemoteServerTest, FreshPhonesReachThePageUnderSlowChurnFromOneOrManyNetworks)
{
    struct Load {
        const char *what;
        std::function<QHostAddress(int)> from;   // the address of the n-th churning connection
    };
    const Load loads[] = {
        {"the 254 addresses of one /24", [](int n) { return QHostAddress(QStringLiteral("127.0.1.%1").arg(n % 254 + 1)); }},
        {"a new address each time",
         [](int n) { return QHostAddress(QStringLiteral("127.2.%1.%2").arg(n / 254).arg(n % 254 + 1)); }},
    };
    for (const Load &load : loads) {
        SCOPED_TRACE(load.what);
        restartServer();
        const quint16 port = quint16(server->port());
        const QByteArray page = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
        ASSERT_TRUE(churnFor(300, load.from, 5));
        ASSERT_EQ(server->connectedClients(), RemoteServer::maxReading);
        int answered = 0;
        for (int i = 0; i < 10; ++i) {
            RawPeer phone(port, QHostAddress(QStringLiteral("127.0.0.1")), {});
            ASSERT_TRUE(phone.connected());
            ASSERT_TRUE(churnFor(40, load.from, 5, &phone));
            if (!phone.closed() && phone.write(page)) {
                ASSERT_TRUE(waitUntil([&] { return phone.closed(); }));
            }
            answered += phone.status() == 200 ? 1 : 0;
            ASSERT_TRUE(churnFor(40, load.from, 5));
        }
        EXPECT_EQ(answered, 10);
        EXPECT_LE(server->connectedClients(), RemoteServer::maxReading);
    }
}

// Half-sent heads from 8 addresses of the phone's own /24 at 20 a second, or from a new /24
// each at 200 a second: a phone reaches the page whether its request comes with its connection
// or, as from a browser that opened the connection ahead, 1.5 s later (past the grace of a
// connection that sent nothing), and no stranger gets an answer. The late phone used to be put
// out for the strangers once its grace had passed, and the one at once to be refused while
// every place was younger than the grace.
TEST_F(RemoteServerTest, PhonesReachThePageUnderHalfSentHeadsWhetherTheyAskAtOnceOrLate)
{
    struct Load {
        const char *what;
        std::function<QHostAddress(int)> from;   // the address of the n-th churning connection
        int stepMs;                              // between two of them
        int firstMs;                             // before the first phone: the strikes of 8 addresses grow
    };
    const Load loads[] = {
        {"8 addresses of the phone's /24", [](int n) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + n % 8)); },
         50, 5000},
        {"a new /24 each time",
         [](int n) { return QHostAddress(QStringLiteral("127.%1.%2.1").arg(1 + n / 254).arg(n % 254 + 1)); }, 5, 1500},
    };
    for (const Load &load : loads) {
        for (const int lateMs : {0, 1500}) {
            SCOPED_TRACE(std::string(load.what) + (lateMs ? ", the request late" : ", the request at once"));
            restartServer();
            const quint16 port = quint16(server->port());
            const QByteArray page = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
            ASSERT_TRUE(churnFor(load.firstMs / load.stepMs, load.from, load.stepMs));
            int answered = 0;
            for (int i = 0; i < 3; ++i) {
                RawPeer phone(port, QHostAddress(QStringLiteral("127.0.0.1")), lateMs ? QByteArray() : page);
                ASSERT_TRUE(phone.connected());
                ASSERT_TRUE(churnFor(std::max(lateMs, 200) / load.stepMs, load.from, load.stepMs, &phone));
                if (lateMs && !phone.closed() && phone.write(page)) {
                    ASSERT_TRUE(waitUntil([&] { return phone.closed(); }));
                }
                answered += phone.status() == 200 ? 1 : 0;
            }
            EXPECT_EQ(answered, 3);
            EXPECT_EQ(strangersAnswered, 0);
        }
    }
}

TEST_F(RemoteServerTest, PeersAreCountedByAddressAndIPv6OnesByTheir64)
{
    const auto key = [](const char *address) { return RemoteServer::peerKey(QHostAddress(QString::fromLatin1(address))); };
    // Strikes count for an IPv4 address's /24 too; an IPv6 peer is its /64 already.
    const auto group = [&](const char *address) { return RemoteServer::strikeGroup(key(address)); };
    EXPECT_EQ(group("192.168.1.20"), u"192.168.1.0/24");
    EXPECT_EQ(group("::ffff:192.168.1.200"), u"192.168.1.0/24");
    EXPECT_NE(group("192.168.1.20"), group("192.168.2.20"));
    EXPECT_EQ(group("fd12:3456:789a:1::1"), key("fd12:3456:789a:1::1"));
    EXPECT_EQ(key("192.168.1.20"), u"192.168.1.20");
    EXPECT_EQ(key("::ffff:192.168.1.20"), u"192.168.1.20");
    EXPECT_NE(key("192.168.1.20"), key("192.168.1.21"));
    EXPECT_EQ(key("fd12:3456:789a:1::1"), key("fd12:3456:789a:1:ffff:eeee:dddd:cccc"));
    EXPECT_NE(key("fd12:3456:789a:1::1"), key("fd12:3456:789a:2::1"));
    EXPECT_EQ(key("fe80::1%1"), key("fe80::abcd"));
}

TEST_F(RemoteServerTest, PeersOutsideTheLocalNetworkAreRefused)
{
    for (const char *ok : {"127.0.0.1", "::1", "10.1.2.3", "172.31.0.1", "192.168.0.9", "169.254.3.3", "fe80::1",
                           "fd12::1", "::ffff:192.168.1.2"})
        EXPECT_TRUE(RemoteServer::isLocalPeer(QHostAddress(QString::fromLatin1(ok)))) << ok;
    for (const char *far : {"8.8.8.8", "172.32.0.1", "100.64.0.1", "2001:db8::1", "::ffff:8.8.8.8"})
        EXPECT_FALSE(RemoteServer::isLocalPeer(QHostAddress(QString::fromLatin1(far)))) << far;
}

TEST_F(RemoteServerTest, TheTokenMovesOutOfTheSettingsAndLastsTheRunWithoutASecretService)
{
    server.reset();
    QSettings().setValue(QStringLiteral("remote.token"), QStringLiteral("legacy-token"));
    makeServer();
    EXPECT_EQ(server->token(), u"legacy-token");
    EXPECT_EQ(tokens->stored, QStringLiteral("legacy-token"));
    EXPECT_EQ(server->tokenState(), RemotePairing::TokenState::stored);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("remote.token")));

    // A later run asks the store only once remote access is used, and finds it there.
    server.reset();
    makeServer();
    EXPECT_EQ(server->tokenState(), RemotePairing::TokenState::none);
    EXPECT_TRUE(server->token().isEmpty());
    startServer();
    EXPECT_EQ(server->token(), u"legacy-token");
    server->stop();

    server.reset();
    tokens->available = false;
    QSettings().setValue(QStringLiteral("remote.token"), QStringLiteral("old"));
    makeServer();
    EXPECT_EQ(server->tokenState(), RemotePairing::TokenState::runOnly);
    EXPECT_EQ(server->token(), u"old");
    EXPECT_FALSE(QSettings().contains(QStringLiteral("remote.token")));
    server->regenerateToken();
    EXPECT_EQ(server->tokenState(), RemotePairing::TokenState::runOnly);
    EXPECT_NE(server->token(), u"old");
}

} // namespace
} // namespace kavrit::test
