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

    EXPECT_TRUE(findsOwnListener(LocalServerScanner::scan(), listener.serverPort()));
    // A listener that comes after a scan is found by the next one, on IPv6 as well.
    QTcpServer later;
    ASSERT_TRUE(later.listen(QHostAddress::LocalHostIPv6, 0) || later.listen(QHostAddress::Any, 0));
    const QList<LocalServer> both = LocalServerScanner::scan();
    EXPECT_TRUE(findsOwnListener(both, listener.serverPort()));
    EXPECT_TRUE(findsOwnListener(both, later.serverPort()));
    // One that closes is gone from the next scan, and the one left is still there.
    const quint16 closed = listener.serverPort();
    listener.close();
    const QList<LocalServer> left = LocalServerScanner::scan();
    EXPECT_FALSE(findsOwnListener(left, closed));
    EXPECT_TRUE(findsOwnListener(left, later.serverPort()));
}
