// A tools/call through the MCP multiplexer to a shared child, on loopback: one client at a
// time, and eight at once. The child is this program in its server role, so the figure is
// the multiplexer's own cost (HTTP, routing, id remapping, pipes) and not a server's. With
// eight clients one iteration is the time until all eight have their answer.

#include "app/services/mcp/MCPMultiplexer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace kavrit;

namespace {

QString selfPath;

// Newline-delimited JSON-RPC: every request gets a result under its own id.
int serveMCP()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (!message.contains(QStringLiteral("id")) || message.contains(QStringLiteral("result")))
            continue;
        const QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                {QStringLiteral("id"), message.value(QStringLiteral("id"))},
                                {QStringLiteral("result"), QJsonObject{{QStringLiteral("content"), QStringLiteral("ok")}}}};
        std::cout << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
    }
    return 0;
}

struct Client {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray reply;
    bool done = false;
};

void post(Client &client, quint16 port, const QByteArray &path, const QByteArray &body)
{
    client.reply.clear();
    client.done = false;
    QTcpSocket *socket = client.socket.get();
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    QObject::connect(socket, &QTcpSocket::readyRead, [&client] { client.reply += client.socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, [&client] { client.done = true; });
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                  + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                  + body);
}

void runCalls(benchmark::State &state, int clients)
{
    QTemporaryDir home;
    MCPMultiplexer mux(home.path());
    const MCPServer server = makeStdioServer(MCPCli::claude, "bench", selfPath, {QStringLiteral("--serve-mcp")});
    const QUrl url(*mux.url(server));
    const quint16 port = quint16(url.port());
    const QByteArray path = url.path().toUtf8();
    const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{}}})";
    std::vector<Client> pool(clients);
    const auto roundTrip = [&] {
        for (Client &client : pool)
            post(client, port, path, call);
        for (Client &client : pool) {
            while (!client.done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    roundTrip();   // starts the child and its handshake
    for (auto _ : state)
        roundTrip();
    mux.stop();
}

void BM_ToolsCallOneClient(benchmark::State &state) { runCalls(state, 1); }
void BM_ToolsCallEightClients(benchmark::State &state) { runCalls(state, 8); }

BENCHMARK(BM_ToolsCallOneClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ToolsCallEightClients)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve-mcp") == 0)
        return serveMCP();
    QCoreApplication app(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
