#include "app/services/mcp/MCPMultiplexer.h"
#include "app/services/mcp/MuxChild.h"
#include "tests/support/ChildRole.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QEventLoop>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

#include <memory>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// One raw HTTP exchange on its own connection: the status (0 when the server closed without
// an answer) and the body, once the server has closed.
class Exchange {
public:
    Exchange(quint16 port, const QByteArray &bytes)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_reply += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this] { m_closed = true; });
        if (!bytes.isEmpty())
            m_socket.write(bytes);
    }
    void write(const QByteArray &bytes) { m_socket.write(bytes); }
    bool done() const { return m_closed; }
    bool flushed() const { return m_socket.bytesToWrite() == 0; }
    bool wait() { return waitUntil([this] { return m_closed; }); }
    int status() const { return m_reply.startsWith("HTTP/1.1 ") ? m_reply.mid(9, 3).toInt() : 0; }
    QByteArray body() const { return m_reply.mid(m_reply.indexOf("\r\n\r\n") + 4); }
    QJsonObject json() const { return QJsonDocument::fromJson(body()).object(); }

private:
    QTcpSocket m_socket;
    QByteArray m_reply;
    bool m_closed = false;
};

QByteArray request(const QString &url, const QByteArray &body, const QByteArray &method = "POST",
                   const QByteArray &extraHeaders = {}, std::optional<QByteArray> host = std::nullopt)
{
    const QUrl parsed(url);
    const QByteArray hostHeader = host.value_or("127.0.0.1:" + QByteArray::number(parsed.port()));
    QByteArray target = parsed.path().toUtf8();
    if (parsed.hasQuery())
        target += '?' + parsed.query().toUtf8();
    return method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader
        + "\r\nContent-Type: application/json\r\n" + extraHeaders + "Content-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

QByteArray call(int id, const QString &tool)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                                     {"params", QJsonObject{{"name", tool}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray initialize(const QJsonValue &id, const QString &version = {})
{
    QJsonObject params;
    if (!version.isEmpty())
        params.insert("protocolVersion", version);
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", params}})
        .toJson(QJsonDocument::Compact);
}

// A shared server of two levels, as npx starting node is: a shell whose child listens and
// names its port, process and group in `log`.
MCPServer twoLevelServer(const QString &log, const QString &folder)
{
    MCPServer server = makeStdioServer(MCPCli::claude, "two", QStringLiteral(KAVRIT_FIXTURES_DIR "/mcp/two-level-server.sh"),
                                       {}, {folder});
    server.env = {{"FAKE_LOG", log}, {"FAKE_LISTENER", QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/listening/listener.py")}};
    return server;
}

// What the listening child wrote: its port, its process and its group.
struct Listener {
    int port = 0;
    qint64 pid = 0;
    qint64 group = 0;
};
std::optional<Listener> listenerIn(const QString &log)
{
    const QList<QByteArray> words = readFile(log).trimmed().split(' ');
    if (words.size() != 4)
        return std::nullopt;
    return Listener{words[1].toInt(), words[2].toLongLong(), words[3].toLongLong()};
}

} // namespace

// The program the test kills: one shared server started, then nothing but the event loop.
KAVRIT_CHILD_ROLE(muxOfAKilledProgram)
{
    MuxChild child(twoLevelServer(arguments.value(0), arguments.value(1)), QDir::homePath());
    child.handle(initialize(1), [](const QByteArray &) {});
    QEventLoop().exec();
    return 0;
}

namespace {

class MCPMultiplexerTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        log = env.path("server.log");
        project = env.path("project");
        QDir().mkpath(project);
        server = makeStdioServer(MCPCli::claude, "fake", QStringLiteral(KAVRIT_FIXTURES_DIR "/mcp/fake-mcp-server.sh"),
                                 {}, {project});
        server.env = {{"FAKE_LOG", log}, {"FAKE_TOKEN", "from-declaration"}};
    }

    QString url() { return *mux.url(server); }
    quint16 port() const { return *mux.port(); }
    int count(const QString &prefix) const
    {
        return int(QString::fromUtf8(readFile(log)).split('\n').filter(QRegularExpression("^" + prefix)).size());
    }

    QString log;
    QString project;
    MCPServer server;
    MCPMultiplexer mux{QDir::homePath()};
};

} // namespace

TEST_F(MCPMultiplexerTest, ClientsShareOneChildInitialisedOnce)
{
    const QString shared = url();
    EXPECT_EQ(*mux.url(server), shared);
    EXPECT_EQ(mux.childCount(), 1);
    EXPECT_FALSE(mux.url(MCPServer{MCPCli::claude, "web", {MCPServer::TransportKind::http, {}, {}, "https://x"}, {}, {}, {}}));

    // Three handshakes before the child has answered its own.
    Exchange first(port(), request(shared, initialize(1, "2024-11-05")));
    Exchange second(port(), request(shared, initialize("b")));
    Exchange third(port(), request(shared, initialize(3, "2025-03-26")));
    ASSERT_TRUE(first.wait() && second.wait() && third.wait());
    EXPECT_EQ(first.json()["result"].toObject()["protocolVersion"], "2024-11-05");
    EXPECT_EQ(second.json()["id"], "b");
    EXPECT_EQ(second.json()["result"].toObject()["protocolVersion"], "2025-06-18");
    EXPECT_EQ(third.json()["result"].toObject()["protocolVersion"], "2025-03-26");
    Exchange later(port(), request(shared, initialize(4)));
    Exchange initialized(port(), request(shared, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    ASSERT_TRUE(later.wait() && initialized.wait());
    EXPECT_EQ(later.json()["result"].toObject()["serverInfo"].toObject()["name"], "fake");
    EXPECT_EQ(initialized.status(), 202);
    EXPECT_EQ(initialized.body(), "");

    // Two agents both use id 1: each hears its own answer under its own id.
    Exchange a(port(), request(shared, call(1, "echo")));
    Exchange b(port(), request(shared, call(1, "echo")));
    ASSERT_TRUE(a.wait() && b.wait());
    EXPECT_EQ(a.json()["id"], 1);
    EXPECT_EQ(b.json()["id"], 1);
    EXPECT_NE(a.json()["result"].toObject()["seen"], b.json()["result"].toObject()["seen"]);
    EXPECT_EQ(a.json()["result"].toObject()["pid"], b.json()["result"].toObject()["pid"]);
    // The declaration's environment and the project's folder reach the child.
    EXPECT_EQ(a.json()["result"].toObject()["token"], "from-declaration");
    EXPECT_EQ(count("initialize 0"), 1);
    EXPECT_EQ(count("initialized"), 1);
    EXPECT_EQ(count("start .* " + QRegularExpression::escape(project) + "$"), 1);

    // The server's own request is refused at once instead of left to its client's time-out.
    Exchange asked(port(), request(shared, call(7, "ask")));
    ASSERT_TRUE(asked.wait());
    EXPECT_EQ(asked.json()["result"].toObject()["asked"], true);
    EXPECT_EQ(count(R"(answer \{"error":\{"code":-32601)"), 1);
}

TEST_F(MCPMultiplexerTest, ProjectsWithOneServerNameRunApart)
{
    MCPServer other = server;
    other.scope.projectPath = env.path("other");
    QDir().mkpath(*other.scope.projectPath);
    ASSERT_NE(*mux.url(other), url());
    EXPECT_EQ(mux.childCount(), 2);
    Exchange a(port(), request(url(), call(1, "echo")));
    Exchange b(port(), request(*mux.url(other), call(1, "echo")));
    ASSERT_TRUE(a.wait() && b.wait());
    EXPECT_NE(a.json()["result"].toObject()["pid"], b.json()["result"].toObject()["pid"]);
}

TEST_F(MCPMultiplexerTest, OnlyItsOwnAgentsGetThrough)
{
    const QString shared = url();
    const QString voidURL = *mux.voidURL();
    // The secret follows the port; no hex digit is a "z".
    QString wrongSecret = shared;
    wrongSecret[QString("http://127.0.0.1:%1/").arg(port()).size()] = 'z';
    const QString noSecret = "http://127.0.0.1:" + QString::number(port()) + "/s/" + MCPMultiplexer::slug(server.childKey(QDir::homePath()));
    const QByteArray tools = R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})";
    struct Case {
        const char *what;
        QByteArray bytes;
        int status;
    };
    const QString portText = QString::number(port());
    const Case cases[] = {
        {"void", request(voidURL, tools), 200},
        {"void notification", request(voidURL, R"({"method":"notifications/initialized"})"), 200},
        {"no secret", request(noSecret, tools), 403},
        {"wrong secret", request(wrongSecret, tools), 403},
        {"foreign host", request(voidURL, tools, "POST", {}, QByteArray("evil.example:" + portText.toUtf8())), 403},
        {"localhost", request(voidURL, tools, "POST", {}, QByteArray("localhost:" + portText.toUtf8())), 200},
        {"origin", request(voidURL, tools, "POST", "Origin: http://127.0.0.1\r\n"), 403},
        {"event stream", request(shared, {}, "GET"), 405},
        {"delete", request(shared, {}, "DELETE"), 200},
        {"query", request(shared + "?x=1", tools), 404},
        {"unknown slug", request(shared + "x", tools), 404},
    };
    for (const Case &c : cases) {
        Exchange exchange(port(), c.bytes);
        ASSERT_TRUE(exchange.wait()) << c.what;
        EXPECT_EQ(exchange.status(), c.status) << c.what;
    }
    Exchange voidReply(port(), request(voidURL, tools));
    ASSERT_TRUE(voidReply.wait());
    EXPECT_EQ(voidReply.json()["result"].toObject()["tools"].toArray().size(), 0);

    // A body past the limit, and a request that never completes, are dropped unanswered.
    Exchange huge(port(), request(voidURL, QByteArray(MCPMultiplexer::maxRequestBytes + 1, ' ')));
    mux.setReadTimeoutForTesting(200);
    Exchange slow(port(), {});
    slow.write("POST /");
    ASSERT_TRUE(huge.wait() && slow.wait());
    EXPECT_EQ(huge.status(), 0);
    EXPECT_EQ(slow.status(), 0);

    // A request whose body comes in pieces is answered once it is whole.
    Exchange pieces(port(), {});
    const QByteArray whole = request(voidURL, tools);
    pieces.write(whole.left(whole.size() - 5));
    ASSERT_TRUE(waitUntil([&] { return pieces.flushed(); }));
    pieces.write(whole.right(5));
    ASSERT_TRUE(pieces.wait());
    EXPECT_EQ(pieces.status(), 200);
}

// A page of another site whose name resolves to this machine (DNS rebinding) sends that name
// as its Host: only a Host naming this loopback listener is answered, so such a request never
// reaches a server, even with the secret in its path. The server's log shows each call that
// got through.
TEST_F(MCPMultiplexerTest, ARequestNamingAnotherHostNeverReachesAServer)
{
    const QString shared = url();
    const QByteArray own = QByteArray::number(port());
    const QByteArray other = QByteArray::number(port() == 65535 ? 1 : port() + 1);
    struct Case {
        std::optional<QByteArray> host;   // none: no Host line at all
        int status;
    };
    const Case cases[] = {
        {"evil.example:" + own, 403},   {"127.0.0.1:" + other, 403},
        {"localhost", 403},             {"127.0.0.2:" + own, 403},
        {"[::1]:" + own, 403},          {"127.0.0.1:" + own + ".evil.example", 403},
        {"", 403},                      {std::nullopt, 403},
        {"127.0.0.1:" + own, 200},      {"localhost:" + own, 200},
    };
    int through = 0;
    for (const Case &c : cases) {
        const std::string what = c.host ? c.host->toStdString() : "no Host";
        QByteArray bytes = request(shared, call(1, "echo"), "POST", {}, c.host.value_or("x"));
        if (!c.host)
            bytes.replace("Host: x\r\n", "");
        Exchange exchange(port(), bytes);
        ASSERT_TRUE(exchange.wait()) << what;
        EXPECT_EQ(exchange.status(), c.status) << what;
        through += c.status == 200 ? 1 : 0;
        EXPECT_EQ(count("call echo"), through) << what;
    }
}

// Another local user can open connections without the secret: they are dropped soon and give
// way to the agents', so they cannot use up the program's descriptors.
TEST_F(MCPMultiplexerTest, ConnectionsWithoutTheSecretGiveWayAndAreDropped)
{
    const QString voidURL = *mux.voidURL();
    const QByteArray tools = R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})";
    // An agent's request whose body is still to come keeps its place.
    const QByteArray whole = request(voidURL, tools);
    Exchange proven(port(), whole.left(whole.size() - 5));
    ASSERT_TRUE(waitUntil([&] { return mux.openConnections() == 1 && proven.flushed(); }));
    std::vector<std::unique_ptr<Exchange>> idle;
    for (int i = 0; i < MCPMultiplexer::maxUnproven; ++i)
        idle.push_back(std::make_unique<Exchange>(port(), "POST /"));
    ASSERT_TRUE(waitUntil([&] { return mux.openConnections() == MCPMultiplexer::maxUnproven + 1; }));
    Exchange agent(port(), request(voidURL, tools));
    ASSERT_TRUE(agent.wait());
    EXPECT_EQ(agent.status(), 200);
    EXPECT_TRUE(idle.front()->wait());
    EXPECT_EQ(idle.front()->status(), 0);
    EXPECT_FALSE(idle[1]->done());
    EXPECT_FALSE(proven.done());
    proven.write(whole.right(5));
    ASSERT_TRUE(proven.wait());
    EXPECT_EQ(proven.status(), 200);

    // Those that do not show the secret in time are closed unanswered.
    mux.setProofTimeoutForTesting(100);
    Exchange late(port(), "POST /");
    ASSERT_TRUE(late.wait());
    EXPECT_EQ(late.status(), 0);
    idle.clear();
    ASSERT_TRUE(waitUntil([&] { return mux.openConnections() == 0; }));
}

TEST_F(MCPMultiplexerTest, FailuresReachTheWaitingCallers)
{
    const QString shared = url();
    mux.childForTesting(server)->setTimeoutForTesting(300);
    Exchange timeout(port(), request(shared, call(5, "sleep")));
    ASSERT_TRUE(timeout.wait());
    EXPECT_EQ(timeout.json()["error"].toObject()["message"], "shared server timeout");
    EXPECT_EQ(timeout.json()["id"], 5);

    // The child dies with two requests waiting; the next request starts a new one.
    mux.childForTesting(server)->setTimeoutForTesting(MuxChild::defaultTimeoutMs);
    Exchange waiting(port(), request(shared, call(6, "sleep")));
    ASSERT_TRUE(waitUntil([&] { return count("start") == 1 && mux.childForTesting(server)->isRunning(); }));
    const qint64 firstPid = mux.childForTesting(server)->processId();
    Exchange die(port(), request(shared, call(7, "die")));
    ASSERT_TRUE(waiting.wait() && die.wait());
    EXPECT_EQ(waiting.json()["error"].toObject()["code"], -32000);
    EXPECT_EQ(waiting.json()["error"].toObject()["message"], "shared server exited");
    EXPECT_EQ(die.json()["id"], 7);
    Exchange again(port(), request(shared, call(8, "echo")));
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(again.json()["id"], 8);
    EXPECT_NE(again.json()["result"].toObject()["pid"].toInteger(), firstPid);
    EXPECT_EQ(count("initialize 0"), 2);

    // Quitting answers what waits and closes the door.
    Exchange pending(port(), request(shared, call(9, "sleep")));
    ASSERT_TRUE(waitUntil([&] { return count("call sleep") == 3; }));
    const quint16 oldPort = port();
    mux.stop();
    ASSERT_TRUE(pending.wait());
    EXPECT_EQ(pending.json()["error"].toObject()["message"], "shared server exited");
    EXPECT_FALSE(mux.isListening());
    Exchange refused(oldPort, request(shared, call(10, "echo")));
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.status(), 0);
}

// The quit asks every shared server to end at once, beside the sessions, and its last step
// collects them: those that outstay their input and SIGTERM are killed then, after one wait
// for all rather than one each.
TEST_F(MCPMultiplexerTest, QuitAsksEveryChildAtOnceAndEndsThoseThatStay)
{
    server.env.insert("FAKE_STAYS", "1");
    std::vector<std::unique_ptr<Exchange>> calls;
    std::vector<MCPServer> servers;
    for (int i = 0; i < 3; ++i) {
        MCPServer each = server;
        each.scope.projectPath = env.path(QStringLiteral("project-%1").arg(i));
        QDir().mkpath(*each.scope.projectPath);
        calls.push_back(std::make_unique<Exchange>(port(), request(*mux.url(each), call(1, "echo"))));
        servers.push_back(each);
    }
    for (const auto &c : calls)
        ASSERT_TRUE(c->wait());
    std::vector<pid_t> pids;
    for (const MCPServer &each : servers)
        pids.push_back(pid_t(mux.childForTesting(each)->processId()));
    mux.askChildrenToStop();
    ASSERT_TRUE(waitUntil([&] { return count("term") == 3; }));   // all three asked, none waited for
    for (pid_t pid : pids)
        EXPECT_EQ(::kill(pid, 0), 0);
    mux.stop();
    for (pid_t pid : pids)
        EXPECT_NE(::kill(pid, 0), 0) << pid;
}

// A shared server that started a child of its own ends whole, child and port included: at the
// quit, and when the program is killed. The parent-death signal and the quit's SIGTERM reach the
// first process alone.
TEST_F(MCPMultiplexerTest, ATwoLevelServerEndsWholeAtTheQuitAndWhenTheProgramIsKilled)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the program killed" : "the quit");
        const QString twoLog = env.path(killed ? QStringLiteral("killed.log") : QStringLiteral("quit.log"));
        QProcess program;
        MCPMultiplexer quitting{QDir::homePath()};
        if (killed) {
            startChildRole(program, QStringLiteral("muxOfAKilledProgram"), {twoLog, project});
        } else {
            const MCPServer two = twoLevelServer(twoLog, project);
            ASSERT_TRUE(quitting.url(two));
            quitting.childForTesting(two)->handle(initialize(1), [](const QByteArray &) {});
        }
        ASSERT_TRUE(waitUntil([&] { return listenerIn(twoLog).has_value(); })) << readFile(twoLog).constData();
        const Listener child = *listenerIn(twoLog);
        EXPECT_FALSE(portFree(child.port));
        if (killed) {
            ::kill(pid_t(program.processId()), SIGKILL);
            ASSERT_TRUE(program.waitForFinished(10000));
        } else {
            quitting.askChildrenToStop();
            quitting.stop();
        }
        EXPECT_TRUE(waitUntil([&] { return groupEnded(child.group) && portFree(child.port); }, 10000));
        if (!processEnded(child.pid))
            ::kill(pid_t(child.pid), SIGKILL);
    }
}
