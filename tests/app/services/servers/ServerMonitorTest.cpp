#include "app/services/browser/LocalServerScanner.h"
#include "app/services/servers/ServerMonitor.h"
#include "core/sessions/SessionLaunch.h"
#include "core/sessions/TerminalOutput.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace kavrit::test {
namespace {

LocalServer listener(qint32 pid, int port)
{
    return LocalServer{pid, port, QStringLiteral("node"), std::nullopt, std::nullopt};
}

TEST(ServerMonitorTest, ProbesEachListenerAtMostThreeTimesAndTrustsOneThatAnswered)
{
    QList<int> probed;
    const ServerMonitor::Probe probe = [&](int port) {
        probed.append(port);
        return port == 3000;
    };
    const QList<LocalServer> found{listener(1, 3000), listener(2, 4000)};
    ServerMonitor::Step step = ServerMonitor::step(found, {}, {}, probe);
    EXPECT_EQ(step.servers, (QList<LocalServer>{listener(1, 3000)}));
    for (int scan = 0; scan < 4; ++scan)
        step = ServerMonitor::step(found, step.verified, step.failures, probe);
    // 3000 once, 4000 three times in all.
    EXPECT_EQ(probed, (QList<int>{3000, 4000, 4000, 4000}));
    EXPECT_EQ(step.failures.value(QStringLiteral("2:4000")), 3);
    // Gone and back: a fresh start with three probes again.
    step = ServerMonitor::step({listener(1, 3000)}, step.verified, step.failures, probe);
    EXPECT_TRUE(step.failures.isEmpty());
    probed.clear();
    ServerMonitor::step(found, step.verified, step.failures, probe);
    EXPECT_EQ(probed, (QList<int>{4000}));
    EXPECT_TRUE(ServerMonitor::step({}, step.verified, step.failures, probe).verified.isEmpty());
}

// A real HTTP server in a child python; its port is on the child's first line.
bool startPythonServer(QProcess &child, const QString &python, bool ignoreSigterm)
{
    child.setProgram(python);
    child.setArguments({QStringLiteral("-c"),
                        QStringLiteral("import signal, http.server\n")
                            + (ignoreSigterm ? QStringLiteral("signal.signal(signal.SIGTERM, signal.SIG_IGN)\n") : QString())
                            + QStringLiteral("s = http.server.HTTPServer(('127.0.0.1', 0), http.server.BaseHTTPRequestHandler)\n"
                                             "print(s.server_port, flush=True)\n"
                                             "s.serve_forever()\n")});
    child.start();
    return waitUntil([&] { return child.canReadLine(); });
}

// Only these processes: other listeners of this machine are no business of the tests.
ServerMonitor::Scan scanOf(QSet<qint32> pids)
{
    return [pids] {
        QList<LocalServer> mine = LocalServerScanner::scan();
        mine.removeIf([&](const LocalServer &s) { return !pids.contains(s.pid); });
        return mine;
    };
}

// The program's own listeners answer HTTP too, but they are not dev servers: one stopped
// from the servers page would end the program.
TEST(ServerMonitorTest, LeavesOutTheProgramsOwnListeners)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTcpServer own;
    ASSERT_TRUE(own.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&own, &QTcpServer::newConnection, &own, [&own] {
        while (QTcpSocket *peer = own.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                peer->write("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
                peer->disconnectFromHost();
            });
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    QProcess child;
    ASSERT_TRUE(startPythonServer(child, python, false));
    const int port = child.readLine().trimmed().toInt();
    const qint32 self = qint32(::getpid());

    ServerMonitor::Options options;
    options.scan = scanOf({self, qint32(child.processId())});
    options.followApplication = false;
    // Seen from another process, the program's listener would pass for a dev server.
    ServerMonitor::Options elsewhere = options;
    elsewhere.ownPid = 1;
    ServerMonitor outside(elsewhere);
    outside.refresh();
    ASSERT_TRUE(waitUntil([&] { return outside.servers().size() == 2; }));

    ServerMonitor monitor(options);
    monitor.refresh();
    ASSERT_TRUE(waitUntil([&] { return !monitor.servers().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !monitor.isScanning(); }));
    ASSERT_EQ(monitor.servers().size(), 1);
    EXPECT_EQ(monitor.servers().front().port, port);

    // Nor does a row naming the program stop it.
    monitor.stop(LocalServer{self, int(own.serverPort()), QStringLiteral("kavrit"), std::nullopt, std::nullopt});
    EXPECT_EQ(monitor.servers().size(), 1);
    child.kill();
    child.waitForFinished();
}

// A real HTTP server that ignores SIGTERM, found by the real scan.
TEST(ServerMonitorTest, StopsAServerThatIgnoresSigtermWithSigkill)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess child;
    ASSERT_TRUE(startPythonServer(child, python, true));
    const int port = child.readLine().trimmed().toInt();
    const qint32 pid = qint32(child.processId());

    ServerMonitor::Options options;
    options.scan = scanOf({pid});
    options.followApplication = false;
    options.killAfterMs = 300;
    ServerMonitor monitor(options);
    monitor.refresh();
    ASSERT_TRUE(waitUntil([&] { return !monitor.servers().isEmpty(); }));
    const LocalServer server = monitor.servers().front();
    EXPECT_EQ(server.port, port);
    EXPECT_TRUE(server.command && server.command->contains(u"http.server"));
    EXPECT_TRUE(ServerMonitor::probe(port));   // a 501 is an answer too

    // A row of an earlier process the id once named signals nothing, SIGKILL included.
    ASSERT_TRUE(server.startTime);
    LocalServer earlier = server;
    earlier.startTime = *server.startTime - 1;
    monitor.stop(earlier);
    EXPECT_TRUE(monitor.servers().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !monitor.servers().isEmpty(); }));   // the next scan finds it again
    EXPECT_EQ(child.state(), QProcess::Running);

    monitor.stop(server);
    EXPECT_TRUE(monitor.servers().isEmpty());   // at once, before the process has ended
    EXPECT_EQ(child.state(), QProcess::Running);
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(waitUntil([&] { return !monitor.isScanning(); }));
    EXPECT_TRUE(monitor.servers().isEmpty());
    EXPECT_FALSE(ServerMonitor::probe(port));
}

// The real sessions of a store, each running in a terminal: what listens in them, by who.
class SessionServersTest : public StoreFixture {
protected:
    SessionController *start(SessionKind kind, const std::optional<QString> &command,
                             const std::optional<AgentSpec> &preset = std::nullopt)
    {
        SessionController *session = store->startSession(kind, project, command, {}, std::nullopt, preset);
        EXPECT_TRUE(session);
        return session;
    }
    // The listeners' ports by who listens, from the lines they wrote.
    QHash<QString, int> listeners() const
    {
        QHash<QString, int> ports;
        for (const QByteArray &line : readFile(report).split('\n'))
            if (const QList<QByteArray> words = line.split(' '); words.size() == 4)
                ports.insert(QString::fromUtf8(words[0]), words[1].toInt());
        return ports;
    }
    // The listeners in the sessions of this store only: the machine's others are not the test's.
    ServerMonitor::Scan scanOfSessions()
    {
        return [this] {
            QSet<qint64> leaders;
            for (SessionController *s : store->sessions())
                if (const auto leader = s->childProcessGroup())
                    leaders.insert(*leader);
            QList<LocalServer> mine = LocalServerScanner::scan();
            mine.removeIf([&](const LocalServer &server) {
                const auto session = sessions::processSession(readFile(QStringLiteral("/proc/%1/stat").arg(server.pid)));
                return !session || !leaders.contains(*session);
            });
            return mine;
        };
    }

    QString report = env.path(QStringLiteral("listeners"));
};

// A port the agent CLI holds, itself or through its own second binary (codex's native binary
// under node), in a built-in agent's session or one the user added, is the session's: the monitor does not offer it as a dev server, so neither the
// strip, the rail nor the servers page shows it or can stop it. What the agent's tool and a
// shell start stay dev servers.
TEST_F(SessionServersTest, AnAgentsOwnPortIsNoDevServer)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString cli = sessions::SessionLaunch::shellQuote(QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/listening/codex"));
    const QString quotedReport = sessions::SessionLaunch::shellQuote(report);
    start(SessionKind::codex, cli + QStringLiteral(" listen ") + quotedReport);
    // An agent the user added, whose preset names the command.
    start(SessionKind::custom, std::nullopt,
          AgentSpec{QUuid::createUuid(), QStringLiteral("Wrapped"), cli + QStringLiteral(" wrap ") + quotedReport,
                    QStringLiteral("cpu"), QStringLiteral("808080")});
    start(SessionKind::codex, cli + QStringLiteral(" tool ") + quotedReport);
    SessionController *shell = start(SessionKind::shell, std::nullopt);
    shell->sendInput(sessions::SessionLaunch::shellQuote(QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/listening/listener.py"))
                     + QStringLiteral(" shell ") + quotedReport + QStringLiteral("\r"));
    ASSERT_TRUE(waitUntil([&] { return listeners().size() == 4; })) << readFile(report).constData();
    const QHash<QString, int> ports = listeners();

    ServerMonitor::Options options;
    options.scan = scanOfSessions();
    options.followApplication = false;
    options.agentLeaders = [this] { return store->agentSessionLeaders(); };
    ServerMonitor monitor(options);
    QSet<int> listed;
    const auto listedNow = [&] {
        listed.clear();
        for (const LocalServer &server : monitor.servers())
            listed.insert(server.port);
        return listed;
    };
    // Scan after scan until both dev servers answered their probes.
    ASSERT_TRUE(waitUntil([&] {
        if (monitor.isScanning())
            return false;
        if (listedNow().size() >= 2)
            return true;
        monitor.refresh();
        return false;
    }));
    EXPECT_EQ(listed, (QSet<int>{ports.value(QStringLiteral("tool")), ports.value(QStringLiteral("shell"))}))
        << "the CLI's own at " << ports.value(QStringLiteral("cli")) << ", its second binary's at "
        << ports.value(QStringLiteral("binary"));
}

} // namespace
} // namespace kavrit::test
