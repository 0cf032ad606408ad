#include "app/browser/LocalServerScanner.h"
#include "app/servers/ServerMonitor.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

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

// A real HTTP server that ignores SIGTERM, found by the real scan.
TEST(ServerMonitorTest, StopsAServerThatIgnoresSigtermWithSigkill)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess child;
    child.setProgram(python);
    child.setArguments({QStringLiteral("-c"),
                        QStringLiteral("import signal, http.server\n"
                                       "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                       "s = http.server.HTTPServer(('127.0.0.1', 0), http.server.BaseHTTPRequestHandler)\n"
                                       "print(s.server_port, flush=True)\n"
                                       "s.serve_forever()\n")});
    child.start();
    ASSERT_TRUE(waitUntil([&] { return child.canReadLine(); }));
    const int port = child.readLine().trimmed().toInt();
    const qint32 pid = qint32(child.processId());

    ServerMonitor::Options options;
    // Only our child: other listeners of this machine are no business of this test.
    options.scan = [pid] {
        QList<LocalServer> mine = LocalServerScanner::scan();
        mine.removeIf([pid](const LocalServer &s) { return s.pid != pid; });
        return mine;
    };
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

} // namespace
} // namespace kavrit::test
