#include "tests/app/browser/BridgeSupport.h"

#include "app/browser/LocalServerScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>

using namespace kavrit;
using namespace kavrit::test;

namespace {

bool findsOwnListener(const QList<LocalServer> &servers, quint16 port)
{
    return std::any_of(servers.begin(), servers.end(), [&](const LocalServer &s) {
        return s.pid == QCoreApplication::applicationPid() && s.port == port && s.cwd == QDir::currentPath()
               && s.command && s.command->contains(u"test_app_browser");
    });
}

} // namespace

TEST(ServerScannerTest, FindsThisProcessListeningOnLoopback)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(findsOwnListener(LocalServerScanner::scanProc(), listener.serverPort()));
    if (!QStandardPaths::findExecutable(QStringLiteral("lsof")).isEmpty()) {
        EXPECT_TRUE(findsOwnListener(LocalServerScanner::scanWithLsof(), listener.serverPort()));
    }

    LocalServerScanner scanner;
    int changes = 0;
    QObject::connect(&scanner, &LocalServerScanner::serversChanged, [&] { ++changes; });
    scanner.scanNow();
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_TRUE(findsOwnListener(scanner.servers(), listener.serverPort()));
    listener.close();
    scanner.scanNow();
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    EXPECT_FALSE(findsOwnListener(scanner.servers(), listener.serverPort()));
}
