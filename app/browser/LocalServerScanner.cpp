/*
 * Lists local TCP servers in blocking calls: the listening sockets are found first, then the
 * processes behind them. On the /proc path the two halves are joined by socket inode, with the
 * inode-to-port map coming from the kernel's diagnostics or, failing that, from the text tables.
 * The lsof path starts from pids and ports and adds folders and command lines by pid. The last
 * walk over process descriptors is kept in statics behind a mutex, since scans may run on
 * different threads.
 */
#include "app/browser/LocalServerScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrit {

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tool's standard output as UTF-8, bytes that are not decoded as replacement characters
// (a process name in another encoding must not hide every other listener); empty when the
// tool cannot start.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    // A tool still running after 15 seconds is killed when the process object goes out of scope;
    // what it printed until then is returned.
    process.waitForFinished(15000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool isLocalAddress(int family, const __be32 *address)
{
    if (family == AF_INET)
        return address[0] == 0 || (ntohl(address[0]) >> 24) == 127;
    const bool zeroHead = address[0] == 0 && address[1] == 0 && address[2] == 0;
    return zeroHead && (address[3] == 0 || address[3] == htonl(1));
}

// The TCP sockets listening on a wildcard or loopback address at a port of 1024 or above
// (socket inode → port), from the kernel's socket diagnostics: they list the listeners alone,
// where reading net/tcp walks every bucket of the connection table on each read. Nothing
// when the kernel does not answer.
std::optional<QHash<quint64, int>> kernelListeners()
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    QHash<quint64, int> listening;
    bool answered = true;
    // Each request covers one family. Both use the same socket, so the first answer must be read
    // to its end before the second request goes out.
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof(message);
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        // A dump comes back as a series of messages closed by NLMSG_DONE, possibly over several
        // reads, hence the receive loop below.
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message.request.sdiag_family = quint8(family);
        message.request.sdiag_protocol = IPPROTO_TCP;
        // The field is a bit mask indexed by state number: TCP_LISTEN is 10, so only bit 10 is
        // set.
        message.request.idiag_states = 1u << TCP_LISTEN;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel)) < 0) {
            answered = false;
            break;
        }
        bool done = false;
        while (!done && answered) {
            // Aligned because the headers are read in place through nlmsghdr pointers.
            alignas(nlmsghdr) char buffer[16384];
            const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                answered = false;
                break;
            }
            int left = int(received);
            for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
                // The break leaves only the walk over this buffer; the flag ends the receive loop.
                // The error case below works the same way through answered.
                if (header->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (header->nlmsg_type == NLMSG_ERROR) {
                    answered = false;
                    break;
                }
                const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
                const int port = ntohs(socket->id.idiag_sport);
                // The inode is what later ties a socket to a process, so a socket without one
                // cannot be used.
                if (port >= 1024 && socket->idiag_inode != 0 && isLocalAddress(socket->idiag_family, socket->id.idiag_src))
                    listening.insert(socket->idiag_inode, port);
            }
        }
        if (!answered)
            break;
    }
    ::close(fd);
    // All or nothing: if the IPv6 request fails, the IPv4 listeners already found are dropped too,
    // and the caller reads the tables for both families instead of reporting half.
    return answered ? std::optional(listening) : std::nullopt;
}

// The processes that hold the listening sockets, with their names, command lines and folders:
// a walk over every process's descriptors. While no new socket listens, the last walk stands.
QList<ServerScan::ProcProcess> socketHolders(const QString &procRoot, const QHash<quint64, int> &listening)
{
    static QMutex mutex;
    static QString lastRoot;
    static QSet<quint64> lastListening;
    static QList<ServerScan::ProcProcess> lastHolders;
    const QList<quint64> inodes = listening.keys();
    const QSet<quint64> key(inodes.begin(), inodes.end());
    {
        QMutexLocker lock(&mutex);
        // A hit needs every current inode to be in the last set. After a walk for {11, 12, 13}, a
        // scan seeing {11, 13} is answered from memory, while {11, 14} walks again.
        if (procRoot == lastRoot && lastListening.contains(key)) {
            // Listeners that closed need no walk: the holders of the others are known.
            if (key != lastListening) {
                QList<ServerScan::ProcProcess> holders;
                for (ServerScan::ProcProcess process : std::as_const(lastHolders)) {
                    // The loop variable is a copy, so the kept list stays intact meanwhile. A
                    // process holding 11 and 12 keeps 11 when 12 closes; one that held only 12 is
                    // left out.
                    process.socketInodes.removeIf([&key](quint64 inode) { return !key.contains(inode); });
                    if (!process.socketInodes.isEmpty())
                        holders.append(process);
                }
                // Storing the smaller set matters: an inode number that turns up again later
                // counts as new and forces a walk.
                lastListening = key;
                lastHolders = holders;
            }
            return lastHolders;
        }
    }
    // Plain directory reads and link reads: a descriptor needs no stat.
    QList<ServerScan::ProcProcess> processes;
    const QByteArray root = QFile::encodeName(procRoot);
    DIR *proc = ::opendir(root.constData());
    if (!proc)
        return processes;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only names that are numbers throughout: "self" parses as 0 and "12ab" leaves end
        // on the "a", so both are skipped.
        if (pid < 1 || *end != '\0')
            continue;
        const QByteArray base = root + '/' + entry->d_name;
        // Only processes of this user show their descriptors; the others are skipped.
        DIR *fds = ::opendir((base + "/fd").constData());
        if (!fds)
            continue;
        ServerScan::ProcProcess process;
        process.pid = qint32(pid);
        while (const dirent *fd = ::readdir(fds)) {
            char target[64];
            const ssize_t length = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof(target));
            // readlinkat returns -1 for entries that are not links, such as "." and "..", and adds
            // no terminator, so the length is checked here and passed on below. A longer target is
            // cut at 64 bytes, but a socket link fits whole.
            if (length <= 8 || std::memcmp(target, "socket:[", 8) != 0)
                continue;
            const auto inode = ServerScan::socketInode(QString::fromLatin1(target, length));
            if (inode && listening.contains(*inode))
                process.socketInodes.append(*inode);
        }
        ::closedir(fds);
        // Name, command line and folder are read only for processes that hold a listener, which
        // spares these reads for the rest.
        if (process.socketInodes.isEmpty())
            continue;
        const QString path = QFile::decodeName(base);
        process.name = QString::fromUtf8(readFile(path + QStringLiteral("/comm"))).trimmed();
        const QByteArray cmdline = readFile(path + QStringLiteral("/cmdline"));
        if (!cmdline.isEmpty())
            process.command = ServerScan::commandLineFromProc(cmdline);
        const QString cwd = QFile::symLinkTarget(path + QStringLiteral("/cwd"));
        if (!cwd.isEmpty())
            process.cwd = cwd;
        processes.append(process);
    }
    ::closedir(proc);
    // The mutex is not held during the walk, so overlapping scans may each walk, and the last to
    // finish sets the memory. Root, set and holders must change under one lock, or a hit could
    // pair one scan's inodes with another's processes.
    QMutexLocker lock(&mutex);
    lastRoot = procRoot;
    lastListening = key;
    lastHolders = processes;
    return processes;
}

} // namespace

QList<LocalServer> LocalServerScanner::scan()
{
    return QFile::exists(QStringLiteral("/proc/net/tcp")) ? scanProc() : scanWithLsof();
}

QList<LocalServer> LocalServerScanner::scanProc(const QString &procRoot)
{
    std::optional<QHash<quint64, int>> listening;
    // The diagnostics describe the running kernel, so any other root is read from its own files
    // only.
    if (procRoot == u"/proc")
        listening = kernelListeners();
    if (!listening) {
        listening = ServerScan::parseProcNetTcp(QString::fromUtf8(readFile(procRoot + QStringLiteral("/net/tcp"))));
        listening->insert(ServerScan::parseProcNetTcp(QString::fromUtf8(readFile(procRoot + QStringLiteral("/net/tcp6")))));
    }
    // With no listener there is nothing to look for, so the descriptor walk is skipped and the
    // remembered holders stay as they are.
    if (listening->isEmpty())
        return {};
    return ServerScan::serversFromProc(*listening, socketHolders(procRoot, *listening));
}

QList<LocalServer> LocalServerScanner::scanWithLsof()
{
    const QString lsof = QStandardPaths::findExecutable(QStringLiteral("lsof"));
    if (lsof.isEmpty())
        return {};
    // -n and -P keep lsof from looking up host and port names, so ports come as numbers; -F prints
    // one field per line for the parser.
    QList<LocalServer> servers = ServerScan::parseListeners(
        run(lsof, {QStringLiteral("-nP"), QStringLiteral("-iTCP"), QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-Fpcn")}));
    if (servers.isEmpty())
        return servers;
    QList<qint32> pids;
    // A process listening on two ports gives two servers but is asked about once. Pid 812 on 3000
    // and 3001 plus pid 455 on 8080 become "455,812".
    for (const LocalServer &s : servers) {
        if (!pids.contains(s.pid))
            pids.append(s.pid);
    }
    std::sort(pids.begin(), pids.end());
    QStringList ids;
    for (qint32 pid : pids)
        ids << QString::number(pid);
    const QString list = ids.join(u',');
    // -a joins the conditions with "and"; without it lsof would list files matching either the
    // pids or the cwd descriptor.
    const auto cwds = ServerScan::parseCwds(run(lsof, {QStringLiteral("-a"), QStringLiteral("-p"), list, QStringLiteral("-d"),
                                                       QStringLiteral("cwd"), QStringLiteral("-Fpn")}));
    const QString ps = QStandardPaths::findExecutable(QStringLiteral("ps"));
    // The empty titles after "=" suppress the header line. Without ps the servers are still
    // returned, just with no command from here.
    const auto commands = ps.isEmpty() ? QHash<qint32, QString>()
                                       : ServerScan::parseCommands(run(ps, {QStringLiteral("-o"), QStringLiteral("pid="),
                                                                            QStringLiteral("-o"), QStringLiteral("command="),
                                                                            QStringLiteral("-p"), list}));
    // A process may end between the tool runs; its server then keeps what the first lsof run gave.
    for (LocalServer &s : servers) {
        if (commands.contains(s.pid))
            s.command = commands.value(s.pid);
        if (cwds.contains(s.pid))
            s.cwd = cwds.value(s.pid);
    }
    return servers;
}

} // namespace kavrit
