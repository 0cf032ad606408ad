/*
 * Checks the loopback server scanner twice: against real sockets opened by the test process, and
 * against a fake process tree written to a temporary directory. The second test plays an ordered
 * list of changes on one tree and scans after each, so what the scanner remembers between scans is
 * under test too. A server is reported only when a listening inode in the socket table meets a
 * descriptor link of some process, and the fake tree lets each half change alone. Results are
 * compared as sorted "pid:port" texts.
 */
#include "tests/app/services/browser/BridgeSupport.h"

#include "app/services/browser/LocalServerScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Matches on pid, port, working directory and command together, so some other server on the
// machine cannot satisfy the check. The command must contain the test binary's name, so renaming
// that target means changing this text too. The command may be absent and is tested before it is
// read.
bool findsOwnListener(const QList<LocalServer> &servers, quint16 port)
{
    return std::any_of(servers.begin(), servers.end(), [&](const LocalServer &s) {
        return s.pid == QCoreApplication::applicationPid() && s.port == port && s.cwd == QDir::currentPath()
               && s.command && s.command->contains(u"test_app_services_browser");
    });
}

} // namespace

TEST(ServerScannerTest, FindsThisProcessListeningOnLoopback)
{
    QTcpServer listener;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // serverPort() then tells which one it was.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(findsOwnListener(LocalServerScanner::scanProc(), listener.serverPort()));
    // The lsof route is checked only where the tool is installed; elsewhere this block is skipped
    // without failing.
    if (!QStandardPaths::findExecutable(QStringLiteral("lsof")).isEmpty()) {
        EXPECT_TRUE(findsOwnListener(LocalServerScanner::scanWithLsof(), listener.serverPort()));
    }

    EXPECT_TRUE(findsOwnListener(LocalServerScanner::scan(), listener.serverPort()));
    // A listener that comes after a scan is found by the next one, on IPv6 as well.
    QTcpServer later;
    // A host without IPv6 loopback makes the first call fail, and the listener then falls back to
    // any address.
    ASSERT_TRUE(later.listen(QHostAddress::LocalHostIPv6, 0) || later.listen(QHostAddress::Any, 0));
    const QList<LocalServer> both = LocalServerScanner::scan();
    EXPECT_TRUE(findsOwnListener(both, listener.serverPort()));
    EXPECT_TRUE(findsOwnListener(both, later.serverPort()));
    // One that closes is gone from the next scan, and the one left is still there.
    const quint16 closed = listener.serverPort();
    // The port is copied before this call because a closed QTcpServer reports port 0.
    listener.close();
    const QList<LocalServer> left = LocalServerScanner::scan();
    EXPECT_FALSE(findsOwnListener(left, closed));
    EXPECT_TRUE(findsOwnListener(left, later.serverPort()));
}

namespace {

// A /proc of its own: socket tables, and processes with descriptors that link to sockets.
class FakeProc {
public:
    QTemporaryDir dir;

    QString root() const { return dir.path(); }

    // Maps the inode to its port and rewrites the whole table, so listening again on the same
    // inode replaces the entry. The socket belongs to no process until hold() links a descriptor
    // to it.
    void listen(quint64 inode, int port, uint uid = ::geteuid()) { m_listeners[inode] = {port, uid}; writeTables(); }
    void stopListening(quint64 inode) { m_listeners.remove(inode); writeTables(); }

    // Writes what a scan reads about one process. It has to run before hold() for the same pid,
    // because it creates the fd folder the links go into.
    void start(qint32 pid, qint32 parent, const QString &name)
    {
        const QString base = root() + u'/' + QString::number(pid);
        QDir().mkpath(base + QStringLiteral("/fd"));
        write(base + QStringLiteral("/comm"), name.toUtf8() + '\n');
        // The length is given because the literal starts with a zero byte, where a plain
        // conversion would stop: one zero, six characters and one zero make 8. For "bun" the
        // arguments come back as "bun --port".
        write(base + QStringLiteral("/cmdline"), name.toUtf8() + QByteArray("\0--port\0", 8));
        // The parent is the fourth field, after the name in parentheses: start(20, 10, "vite")
        // gives "20 (vite) S 10 1 1 0".
        write(base + QStringLiteral("/stat"), QStringLiteral("%1 (%2) S %3 1 1 0").arg(pid).arg(name).arg(parent).toUtf8());
        QFile::link(root(), base + QStringLiteral("/cwd"));
        // A descriptor that is no socket, so the scan also meets links it has to pass over.
        QFile::link(QStringLiteral("/dev/null"), base + QStringLiteral("/fd/0"));
    }
    // The cwd entry is a link back to the root; it is removed as a link, so the rest of the tree
    // stays.
    void end(qint32 pid) { QDir(root() + u'/' + QString::number(pid)).removeRecursively(); }
    void hold(qint32 pid, int fd, quint64 inode)
    {
        // The link target is only a text such as "socket:[111]" and names no existing file, just
        // as in a real /proc.
        QFile::link(QStringLiteral("socket:[%1]").arg(inode), root() + QStringLiteral("/%1/fd/%2").arg(pid).arg(fd));
    }

private:
    struct Listener {
        int port;
        uint uid;
    };
    QMap<quint64, Listener> m_listeners;

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void writeTables()
    {
        QDir().mkpath(root() + QStringLiteral("/net"));
        // The table begins with a heading line, as the kernel's does; tcp6 gets nothing but a
        // heading, so the fake tree has no IPv6 listeners.
        QByteArray tcp = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        int slot = 0;
        for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it) {
            tcp += QStringLiteral("   %1: 0100007F:%2 00000000:0000 0A 00000000:00000000 00:00000000 00000000 %3 0 %4 1 0\n")
                       .arg(slot++)
                       .arg(it->port, 4, 16, QChar(u'0'))
                       .arg(it->uid)
                       .arg(it.key())
                       .toUpper()
                       .toLatin1();
        }
        write(root() + QStringLiteral("/net/tcp"), tcp);
        write(root() + QStringLiteral("/net/tcp6"), "  sl  local_address\n");
    }
};

// Sorted as text, so the order in which a scan finds servers does not matter. The expected strings
// have to be written in that order.
QString ids(const QList<LocalServer> &servers)
{
    QStringList out;
    for (const LocalServer &s : servers)
        out << s.id();
    out.sort();
    return out.join(QStringLiteral(", "));
}

} // namespace

// Each scan after the first reads only the processes that can hold a new listener (those
// started since, the last holders, the parents of a new holder), and falls back to every
// process when none of them holds it: what it finds is what a walk over all would find.
TEST(ServerScannerTest, LaterScansFindWhatAWalkOverEveryProcessFinds)
{
    FakeProc proc;
    ASSERT_TRUE(proc.dir.isValid());
    proc.start(1, 0, QStringLiteral("init"));
    proc.start(10, 1, QStringLiteral("node"));
    proc.start(30, 1, QStringLiteral("python3"));
    proc.start(40, 1, QStringLiteral("ruby"));
    proc.listen(111, 3000);
    proc.hold(10, 3, 111);

    struct Step {
        const char *what;
        std::function<void()> change;
        const char *servers;
    };
    // The steps build on each other: each starts from the tree and the scanner memory the previous
    // one left, so they cannot be reordered or run alone.
    const Step steps[] = {
        {"the first scan walks every process", [] {}, "10:3000"},
        {"a new process's listener",
         [&] {
             proc.start(20, 10, QStringLiteral("vite"));
             proc.listen(222, 5173);
             proc.hold(20, 3, 222);
         },
         "10:3000, 20:5173"},
        {"a second listener of a process that holds one",
         [&] {
             proc.listen(333, 4000);
             proc.hold(10, 4, 333);
         },
         "10:3000, 10:4000, 20:5173"},
        {"a listener of a process that held none",
         [&] {
             // Process 30 is neither new, nor a last holder, nor the parent of a new holder, so
             // this step needs the fallback to every process.
             proc.listen(444, 8000);
             proc.hold(30, 3, 444);
         },
         "10:3000, 10:4000, 20:5173, 30:8000"},
        {"a listener made before a fork, held by the old parent and the new child",
         [&] {
             // Reading the new child 41 is enough to find inode 555, so a scan that stopped there
             // would miss that its parent 40 holds the same socket.
             proc.listen(555, 9000);
             proc.hold(40, 3, 555);
             proc.start(41, 40, QStringLiteral("ruby"));
             proc.hold(41, 3, 555);
         },
         "10:3000, 10:4000, 20:5173, 30:8000, 40:9000, 41:9000"},
        {"a pid that ended and came back as another process",
         [&] {
             // The pid stays 20 while everything behind it changes; details remembered from "vite"
             // must not be reported for "bun".
             proc.end(20);
             proc.stopListening(222);
             proc.start(20, 1, QStringLiteral("bun"));
             proc.listen(666, 6000);
             proc.hold(20, 5, 666);
         },
         "10:3000, 10:4000, 20:6000, 30:8000, 40:9000, 41:9000"},
        {"a listener that closed",
         [&] { proc.stopListening(111); },
         "10:4000, 20:6000, 30:8000, 40:9000, 41:9000"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const QList<LocalServer> servers = LocalServerScanner::scanProc(proc.root());
        EXPECT_EQ(ids(servers), QString::fromLatin1(step.servers));
        const auto bun = std::find_if(servers.begin(), servers.end(), [](const LocalServer &s) { return s.pid == 20; });
        // Port 6000 limits these checks to the steps after the pid was reused; before that, 20 is
        // still "vite" on 5173.
        if (bun != servers.end() && bun->port == 6000) {
            EXPECT_EQ(bun->processName, u"bun");
            EXPECT_EQ(bun->command, u"bun --port");
            EXPECT_EQ(bun->cwd, proc.root());
        }
    }
}
