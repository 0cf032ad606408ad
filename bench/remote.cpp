// Speed of the remote control: reading a 1 KiB request, a 64 KiB body arriving in 16 KiB
// chunks, and a snapshot of 40 sessions round-tripped on loopback.
#include "app/services/servers/RemoteServer.h"
#include "core/net/HttpRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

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

} // namespace

int main(int argc, char **argv)
{
    // Settings and data go to a folder of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("KAVRIT_DATA_DIR", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
