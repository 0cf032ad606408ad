// Speed of the remote control: reading a 1 KiB request, a 64 KiB body arriving in 16 KiB
// chunks, a snapshot of 40 sessions round-tripped on loopback, and how often a phone reaches
// it while others leave connections with half a request head.
#include "app/platform/DescriptorLimit.h"
#include "app/services/servers/RemoteServer.h"
#include "core/net/HttpRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

QByteArray requestOf(qsizetype size)
{
    QByteArray head = "GET /api/events?since=41 HTTP/1.1\r\nHost: 192.168.1.20:8787\r\n"
                      "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15\r\n"
                      "Accept: */*\r\nAccept-Language: en-GB,en;q=0.9\r\nAccept-Encoding: gzip, deflate\r\n"
                      "Authorization: Bearer 0123456789abcdefghijklmnopqrstuvwxyzABCDEFG\r\nConnection: keep-alive\r\n"
                      "Cache-Control: no-cache\r\nPragma: no-cache\r\nReferer: http://192.168.1.20:8787/\r\n";
    // What a phone's browser sends, brought to the size with one long header.
    head += "X-Forwarded-Note: " + QByteArray(std::max<qsizetype>(0, size - head.size() - 22), 'v') + "\r\n";
    return head + "\r\n";
}

void BM_ParseRequest1KiB(benchmark::State &state)
{
    const QByteArray bytes = requestOf(1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(Http::readRequest(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ParseRequest1KiB);

void BM_Body64KiBIn16KiBChunks(benchmark::State &state)
{
    const QByteArray body(65536, 'b');
    const QByteArray head = "POST /api/command HTTP/1.1\r\nHost: 192.168.1.20:8787\r\nContent-Length: 65536\r\n\r\n";
    const QByteArray all = head + body;
    QList<QByteArray> chunks;   // as the socket hands them over
    for (qsizetype at = 0; at < all.size(); at += 16384)
        chunks.append(all.mid(at, 16384));
    for (auto _ : state) {
        HttpRequestReader reader(RemoteServer::maxRequestBytes);
        for (const QByteArray &chunk : chunks)
            reader.append(chunk);
        benchmark::DoNotOptimize(reader.request());
    }
}
BENCHMARK(BM_Body64KiBIn16KiBChunks);

class MemoryTokens final : public RemoteTokenStore {
public:
    void read(std::function<void(std::optional<QString>, bool)> done) override { done(std::nullopt, true); }
    void write(const QString &, std::function<void(bool)> done) override { done(true); }
};

RemoteSnapshot fortySessions()
{
    RemoteSnapshot snapshot{41, QDateTime::currentDateTimeUtc(), {}, {}};
    for (int i = 0; i < 40; ++i) {
        RemoteSession s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        s.title = QStringLiteral("Refactor the parser, step %1").arg(i);
        s.project = QStringLiteral("kavrit");
        s.projectID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        s.kind = RemoteSession::Kind::claude;
        s.status = i % 3 ? RemoteSession::Status::working : RemoteSession::Status::waiting;
        s.model = QStringLiteral("opus");
        s.effort = QStringLiteral("high");
        s.permissionMode = QStringLiteral("default");
        s.models = {"opus", "sonnet", "haiku"};
        s.efforts = {"low", "medium", "high"};
        s.permissionModes = {"default", "acceptEdits", "plan"};
        s.contextPercent = 42.5;
        s.lastActivity = QDateTime::currentDateTimeUtc();
        s.question = QStringLiteral("Bash: git status");
        snapshot.sessions.push_back(s);
    }
    snapshot.quotas = {{"claude.session", "Session (5 h)", 61, QDateTime::currentDateTimeUtc()}};
    return snapshot;
}

void BM_Snapshot40SessionsOnLoopback(benchmark::State &state)
{
    QSettings().setValue(QStringLiteral("remote.enabled"), false);
    RemoteServer server(RemoteServer::Options{47787, nullptr, std::make_shared<MemoryTokens>()});
    const RemoteSnapshot snapshot = fortySessions();
    server.snapshotProvider = [&] { return snapshot; };
    server.start();
    if (!server.isRunning()) {
        state.SkipWithError("no free port");
        return;
    }
    const QByteArray bytes = "GET /api/snapshot HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                             + "\r\nAuthorization: Bearer " + server.token().toUtf8() + "\r\n\r\n";
    for (auto _ : state) {
        QTcpSocket socket;
        QByteArray got;
        QEventLoop loop;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        socket.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
        socket.write(bytes);
        loop.exec();
        if (!got.startsWith("HTTP/1.1 200")) {
            state.SkipWithError("no snapshot");
            break;
        }
        benchmark::DoNotOptimize(got);
    }
    server.stop();
}
BENCHMARK(BM_Snapshot40SessionsOnLoopback)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// A blocking loopback connection from `from`: the kernel completes it whether or not the server
// has taken it yet, as a peer on the network sees it. -1 when it failed.
int connectFrom(quint32 from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// What the server sends before it closes, or until `limit` has passed.
QByteArray replyOf(int fd, Clock::duration limit)
{
    QByteArray reply;
    const auto until = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) != 1)
            return reply;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return reply;
        reply.append(buffer, n);
    }
}

constexpr quint32 loopback(int a, int b, int c) { return (127u << 24) | (quint32(a) << 16) | (quint32(b) << 8) | quint32(c); }

// Another local user's connections, each left with half a request head, at a steady rate on a
// thread of its own; each is closed once the server closed it, or after the server's head
// deadline has passed. Counts any byte the server sent to one of them.
class HalfSentFlood {
public:
    HalfSentFlood(quint16 port, int perSecond, std::function<quint32(int)> from)
        : m_thread([this, port, perSecond, from = std::move(from)] { run(port, perSecond, from); })
    {
    }
    ~HalfSentFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    int answered() const { return m_answered; }

private:
    void run(quint16 port, int perSecond, const std::function<quint32(int)> &from)
    {
        struct Open {
            int fd;
            Clock::time_point at;
        };
        std::vector<Open> open;
        const QByteArray half = "GET /api/snapshot HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
        const auto every = std::chrono::microseconds(1000000 / perSecond);
        auto next = Clock::now();
        auto reaped = next;
        for (int n = 0; !m_stop; ++n) {
            std::this_thread::sleep_until(next);
            next += every;
            if (const int fd = connectFrom(from(n), port); fd >= 0) {
                sendAll(fd, half);
                open.push_back({fd, Clock::now()});
            }
            if (Clock::now() - reaped < std::chrono::milliseconds(50))
                continue;
            // In one look at all of them, every 50 ms.
            reaped = Clock::now();
            std::vector<pollfd> looks;
            for (const Open &o : open)
                looks.push_back({o.fd, POLLIN, 0});
            ::poll(looks.data(), looks.size(), 0);
            const auto old = reaped - std::chrono::milliseconds(RemoteServer::headDeadlineMs + 1000);
            std::vector<Open> kept;
            for (size_t i = 0; i < open.size(); ++i) {
                const bool readable = looks[i].revents != 0;
                char buffer[512];
                if (readable && ::recv(open[i].fd, buffer, sizeof buffer, 0) > 0)
                    ++m_answered;
                if (!readable && open[i].at > old)
                    kept.push_back(open[i]);
                else
                    ::close(open[i].fd);
            }
            open = std::move(kept);
        }
        for (const Open &o : open)
            ::close(o.fd);
    }

    std::atomic<bool> m_stop = false;
    std::atomic<int> m_answered = 0;
    std::thread m_thread;
};

// A phone (127.0.0.1) asks for a snapshot with the token ten times, each on a new connection,
// while another local user floods the server with half-sent heads: from 8 fixed addresses of
// the phone's own /24 at 20 a second (range 0: 0), or from a new /24 for each at 200 a second
// (1). The phone sends its request at once (range 1: 0) or as a browser that opened its
// connection ahead does, 1.5 s after connecting (1500). The flood runs 5 s before the first
// phone. Counters: the phones answered, and the flood's connections that got any answer.
void BM_PhoneUnderHalfSentHeads(benchmark::State &state)
{
    const bool everNew = state.range(0) == 1;
    const auto wait = std::chrono::milliseconds(state.range(1));
    QSettings().setValue(QStringLiteral("remote.enabled"), false);
    for (auto _ : state) {
        // Clear of the real 8787, below the ports the kernel hands out to clients.
        RemoteServer server(RemoteServer::Options{28787, nullptr, std::make_shared<MemoryTokens>()});
        server.snapshotProvider = [] { return RemoteSnapshot{1, QDateTime::currentDateTimeUtc(), {}, {}}; };
        server.start();
        if (!server.isRunning()) {
            state.SkipWithError("no free port");
            return;
        }
        const quint16 port = quint16(server.port());
        const QByteArray request = "GET /api/snapshot HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                                   + "\r\nAuthorization: Bearer " + server.token().toUtf8() + "\r\n\r\n";
        std::atomic<int> answered = 0;
        QEventLoop loop;
        {
            HalfSentFlood flood(port, everNew ? 200 : 20, [everNew](int n) {
                // 127.0.0.2-9, or 127.A.B.1 with a new A.B each time (never the phone's /24).
                return everNew ? loopback(1 + n / 254 % 254, n % 254 + 1, 1) : loopback(0, 0, 2 + n % 8);
            });
            std::thread phone([&] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                for (int i = 0; i < 10; ++i) {
                    const int fd = connectFrom(loopback(0, 0, 1), port);
                    if (fd < 0)
                        continue;
                    std::this_thread::sleep_for(wait);
                    if (sendAll(fd, request) && replyOf(fd, std::chrono::seconds(5)).startsWith("HTTP/1.1 200"))
                        ++answered;
                    ::close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
            phone.join();
            state.counters["strangers_answered"] = flood.answered();
        }
        state.counters["phones_answered_of_10"] = answered.load();
        server.stop();
    }
}
BENCHMARK(BM_PhoneUnderHalfSentHeads)
    ->ArgNames({"everNew", "waitMs"})
    ->Args({0, 0})
    ->Args({0, 1500})
    ->Args({1, 0})
    ->Args({1, 1500})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Settings and data go to a folder of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("KAVRIT_DATA_DIR", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    // As the program does: the floods' connections count against it.
    platform::raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
