/*
 * Covers finding local development servers and deciding which one a project's browser should show.
 * Listeners are read either from lsof text or from the tables under /proc, and both routes end in
 * the same server record, identified by process id and port. Routing then keeps the servers whose
 * working folder lies in the project, prefers one, and re-aims an open page when its server moves
 * or stops. The parsers take text, so no real process is needed.
 */
#include "core/browser/BrowserRouting.h"
#include "core/browser/ServerScan.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

LocalServer server(qint32 pid, int port, const QString &cwd, std::optional<QString> command = std::nullopt,
                   const QString &name = QStringLiteral("node"))
{
    // The arguments are not in the order of the record's fields: the folder is required here and
    // comes before the command and name.
    return {pid, port, name, command, cwd};
}

} // namespace

TEST(ServerScanTest, ListenersFromLsofFieldOutput)
{
    // In lsof's field output p starts a process, c gives its command and n an address. Port 3000
    // is listed twice for process 100 but counts once. The LAN address, port 631 and the desktop
    // and system processes are dropped, as are the entry with an unreadable process id and the
    // addresses without a numeric port.
    const QString lsof = QStringLiteral(
        "n*:9999\n"                    // before any process: ignored
        "p100\ncnode\nn*:3000\nn[::1]:3000\nn127.0.0.1:5173\n"
        "n192.168.1.4:4000\nn127.0.0.1:631\n"
        "p200\ncspotify helper\nn*:4444\n"
        "p300\ncrapportd\nn*:5555\n"
        "p400\ncsystemd\nn*:5556\n"
        "pxyz\ncpython3\nn*:8000\n"
        "p500\nn*:8080\nn*:\nn*:abc\n");
    const QList<LocalServer> servers = ServerScan::parseListeners(lsof);
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers[0].id(), u"100:3000");
    EXPECT_EQ(servers[1].id(), u"100:5173");
    EXPECT_EQ(servers[2].id(), u"500:8080");
    EXPECT_EQ(servers[2].processName, u"python3");  // the name is not reset by a "p" line
    EXPECT_EQ(servers[0].url(), u"http://localhost:3000");

    const auto cwds = ServerScan::parseCwds(QStringLiteral("n/nowhere\np100\nfcwd\nn/a\nn/b\np7\nn/c\n"));
    // A path before any process line is ignored, and with two paths for one process the later one,
    // /b, wins.
    EXPECT_EQ(cwds, (QHash<qint32, QString>{{100, QStringLiteral("/b")}, {7, QStringLiteral("/c")}}));
    const auto commands = ServerScan::parseCommands(QStringLiteral("  100 node  vite --port 3000 \n42\nx y\n\t7\tbun dev\n"));
    // Outer blanks are trimmed and the first space ends the process id, so the double space inside
    // the command survives. A bare id such as 42 gives no entry.
    EXPECT_EQ(commands.value(100), u"node  vite --port 3000");
    EXPECT_FALSE(commands.contains(42));
    EXPECT_EQ(commands.size(), 1);  // a tab is not the separator
}

TEST(ServerScanTest, ListenersFromProc)
{
    // Ports are hexadecimal, 0BB8 being 3000 and 1435 being 5173, and IPv4 addresses have their
    // bytes reversed, 0100007F being 127.0.0.1. State 0A means listening, so the last row, a
    // connection in state 01, is left out. The LAN address in row 2 and port 631 in row 3 are
    // dropped too.
    const QString tcp = QStringLiteral(
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0\n"
        "   1: 0100007F:1435 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
        "   2: 0401A8C0:0FA0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 333 1 0\n"
        "   3: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 444 1 0\n"
        "   4: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 555 1 0\n");
    const QString tcp6 = QStringLiteral(
        "  sl  local_address remote_address st tx_queue rx_queue tr tm->when retrnsmt uid timeout inode\n"
        "   0: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A 0:0 00:0 0 1000 0 666 1 0\n");
    QHash<quint64, uint> owners;
    QHash<quint64, int> listening = ServerScan::parseProcNetTcp(tcp, &owners);
    listening.insert(ServerScan::parseProcNetTcp(tcp6));
    EXPECT_EQ(listening, (QHash<quint64, int>{{111, 3000}, {222, 5173}, {666, 8080}}));
    // Owners are collected just for the rows that were kept. The IPv6 call passed no table to
    // fill, so socket 666 is absent here.
    EXPECT_EQ(owners, (QHash<quint64, uint>{{111, 1000}, {222, 1000}}));
    EXPECT_EQ(ServerScan::socketInode(QStringLiteral("socket:[111]")), 111u);
    EXPECT_FALSE(ServerScan::socketInode(QStringLiteral("pipe:[111]")));
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. Those between arguments become spaces and the final one disappears.
    EXPECT_EQ(ServerScan::commandLineFromProc(QByteArray("node\0vite\0", 10)), u"node vite");

    // Sockets are joined to processes by inode: 111 and 222 belong to node, and 999 matches no
    // listener. cupsd owns a listening socket but is left out as a system service. The result is
    // ordered by port, not by the order of the inodes.
    const QList<ServerScan::ProcProcess> processes = {
        {10, QStringLiteral("node"), QStringLiteral("node vite"), QStringLiteral("/p"), {222, 111, 999}},
        {11, QStringLiteral("cupsd"), std::nullopt, std::nullopt, {666}},
    };
    const QList<LocalServer> servers = ServerScan::serversFromProc(listening, processes);
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].id(), u"10:3000");
    EXPECT_EQ(servers[1].cwd, u"/p");
}

TEST(ServerScanTest, FrameworkLabelsAndProjectMatching)
{
    struct Case {
        std::optional<QString> command;
        QString name;
        QString label;
    };
    // The command is looked at before the process name, and more specific tools win: puma beats
    // the bun that runs it, and vitest is not mistaken for vite. An unknown name is its own label.
    const Case cases[] = {
        {QStringLiteral("node /x/node_modules/.bin/vite"), QStringLiteral("node"), QStringLiteral("Vite")},
        {std::nullopt, QStringLiteral("node"), QStringLiteral("Node.js")},
        {std::nullopt, QStringLiteral("MyServer"), QStringLiteral("MyServer")},
        {QStringLiteral("bun run dev"), QStringLiteral("bun"), QStringLiteral("Bun")},
        {QStringLiteral("bun puma"), QStringLiteral("bun"), QStringLiteral("Rails")},
        {QStringLiteral("php -S localhost:8000"), QStringLiteral("php"), QStringLiteral("PHP")},
        {QStringLiteral("vitest --ui"), QStringLiteral("node"), QStringLiteral("Vitest")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServerScan::framework(c.command, c.name), c.label) << c.label.toStdString();

    const QStringList paths = {QStringLiteral("/w/app"), QStringLiteral("/w/app/web")};
    // The deepest matching project wins, and a match must end at a path separator, so /w/apple is
    // not inside /w/app.
    EXPECT_EQ(ServerScan::matchProject(QStringLiteral("/w/app/web/src"), paths), u"/w/app/web");
    EXPECT_EQ(ServerScan::matchProject(QStringLiteral("/w/app/api"), paths), u"/w/app");
    EXPECT_FALSE(ServerScan::matchProject(QStringLiteral("/w/apple"), paths));
    EXPECT_FALSE(ServerScan::matchProject(std::nullopt, paths));
    EXPECT_TRUE(ServerScan::isBackgroundTool(QStringLiteral("node /home/u/.claude/plugins/x")));
    EXPECT_FALSE(ServerScan::isBackgroundTool(std::nullopt));
}

TEST(BrowserRoutingTest, CandidatesPreferredAndRetargeting)
{
    const QStringList paths = BrowserRouting::projectPaths(QStringLiteral("/w/app"));
    // Worktrees live beside the project in a folder of their own, so that path has to be searched
    // as well.
    EXPECT_EQ(paths.last(), u"/w/.kavrit-worktrees/app");
    // Three of these must not qualify: the neighbour /w/apple, the background tool claude-mem, and
    // the server whose folder is unknown. The rest come back in port order.
    const QList<LocalServer> servers = {
        server(1, 5173, QStringLiteral("/w/app"), QStringLiteral("node vite")),
        server(2, 3000, QStringLiteral("/w/.kavrit-worktrees/app/feature")),
        server(3, 8080, QStringLiteral("/w/app/sub")),
        server(4, 4000, QStringLiteral("/w/apple")),
        server(5, 4001, QStringLiteral("/w/app"), QStringLiteral("node claude-mem worker")),
        {6, 4002, QStringLiteral("node"), std::nullopt, std::nullopt},
    };
    const QList<LocalServer> found = BrowserRouting::candidates(servers, paths);
    QStringList ports;
    for (const LocalServer &s : found)
        ports << QString::number(s.port);
    EXPECT_EQ(ports, (QStringList{"3000", "5173", "8080"}));
    EXPECT_EQ(BrowserRouting::preferred(servers, paths)->url, u"http://localhost:3000");
    EXPECT_FALSE(BrowserRouting::preferred({}, paths));

    using Kind = BrowserRetarget::Kind;
    const BrowserTarget vite{QStringLiteral("http://localhost:5173"), 1, 5173, QStringLiteral("Vite")};
    EXPECT_EQ(BrowserRouting::retarget(vite, servers, paths).kind, Kind::unchanged);
    // The same process on a new port.
    auto moved = BrowserRouting::retarget(vite, {server(1, 5174, QStringLiteral("/w/app"), QStringLiteral("node vite"))}, paths);
    // The process id still matches, so the page follows from 5173 to 5174 and keeps its label.
    EXPECT_EQ(moved.kind, Kind::follow);
    EXPECT_EQ(moved.target, (BrowserTarget{QStringLiteral("http://localhost:5174"), 1, 5174, QStringLiteral("Vite")}));
    // A new process of the same kind among others.
    const QList<LocalServer> restarted = {server(9, 5175, QStringLiteral("/w/app"), QStringLiteral("vite")),
                                          server(8, 3001, QStringLiteral("/w/app"), QStringLiteral("python x"))};
    // The old process is gone, so the label decides: process 9 runs Vite and is chosen, although
    // the other server has the lower port.
    EXPECT_EQ(BrowserRouting::retarget(vite, restarted, paths).target.pid, 9);
    const QList<LocalServer> others = {server(8, 3001, QStringLiteral("/w/app"), QStringLiteral("python x")),
                                       server(7, 3002, QStringLiteral("/w/app"), QStringLiteral("ruby x"))};
    // Two servers of other kinds give no clear successor, so the page counts as stopped. A single
    // remaining server is followed whatever its kind.
    EXPECT_EQ(BrowserRouting::retarget(vite, others, paths).kind, Kind::serverStopped);
    EXPECT_EQ(BrowserRouting::retarget(vite, {others.first()}, paths).kind, Kind::follow);
    EXPECT_EQ(BrowserRouting::retarget(vite, {}, paths).kind, Kind::serverStopped);
    const BrowserTarget typed{QStringLiteral("https://example.com"), std::nullopt, std::nullopt, QStringLiteral("example.com")};
    // An address with no process or port attached is not tied to a local server, so an empty scan
    // leaves it alone.
    EXPECT_EQ(BrowserRouting::retarget(typed, {}, paths).kind, Kind::unchanged);
}
