#include "app/services/browser/LocalServerScanner.h"

#include "app/platform/ChildProcess.h"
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
#include <vector>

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
    platform::ChildProcess::prepare(process);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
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
// (socket inode → port, and in `owners` socket inode → user id, as parseProcNetTcp gives
// them), from the kernel's socket diagnostics: they list the listeners alone, where reading
// net/tcp walks every bucket of the connection table on each read. Nothing when the kernel
// does not answer.
std::optional<QHash<quint64, int>> kernelListeners(QHash<quint64, uint> &owners)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    QHash<quint64, int> listening;
    bool answered = true;
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof(message);
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message.request.sdiag_family = quint8(family);
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = 1u << TCP_LISTEN;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel)) < 0) {
            answered = false;
            break;
        }
        bool done = false;
        while (!done && answered) {
            alignas(nlmsghdr) char buffer[16384];
            const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                answered = false;
                break;
            }
            int left = int(received);
            for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left);
                 header = NLMSG_NEXT(header, left)) {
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
                if (port >= 1024 && socket->idiag_inode != 0
                    && isLocalAddress(socket->idiag_family, socket->id.idiag_src)) {
                    listening.insert(socket->idiag_inode, port);
                    owners.insert(socket->idiag_inode, socket->idiag_uid);
                }
            }
        }
        if (!answered)
            break;
    }
    ::close(fd);
    return answered ? std::optional(listening) : std::nullopt;
}

// A process directory of the last walk: its pid and the directory's inode, which a new
// process under a reused pid does not share.
struct ProcEntry {
    qint32 pid = 0;
    quint64 inode = 0;
};

std::vector<ProcEntry> processEntries(const QByteArray &root)
{
    std::vector<ProcEntry> entries;
    DIR *proc = ::opendir(root.constData());
    if (!proc)
        return entries;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid >= 1 && *end == '\0')
            entries.push_back({qint32(pid), quint64(entry->d_ino)});
    }
    ::closedir(proc);
    return entries;
}

// The listening sockets a process holds, with its name, command line and folder when it holds
// any: plain directory and link reads, a descriptor needs no stat. None when its descriptors
// cannot be read (another user's process).
ServerScan::ProcProcess readProcess(const QByteArray &root, qint32 pid, const QHash<quint64, int> &listening)
{
    ServerScan::ProcProcess process;
    process.pid = pid;
    const QByteArray base = root + '/' + QByteArray::number(pid);
    DIR *fds = ::opendir((base + "/fd").constData());
    if (!fds)
        return process;
    while (const dirent *fd = ::readdir(fds)) {
        char target[64];
        const ssize_t length = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof(target));
        if (length <= 8 || std::memcmp(target, "socket:[", 8) != 0)
            continue;
        const auto inode = ServerScan::socketInode(QString::fromLatin1(target, length));
        if (inode && listening.contains(*inode) && !process.socketInodes.contains(*inode))
            process.socketInodes.append(*inode);
    }
    ::closedir(fds);
    if (process.socketInodes.isEmpty())
        return process;
    const QString path = QFile::decodeName(base);
    process.name = QString::fromUtf8(readFile(path + QStringLiteral("/comm"))).trimmed();
    const QByteArray cmdline = readFile(path + QStringLiteral("/cmdline"));
    if (!cmdline.isEmpty())
        process.command = ServerScan::commandLineFromProc(cmdline);
    const QString cwd = QFile::symLinkTarget(path + QStringLiteral("/cwd"));
    if (!cwd.isEmpty())
        process.cwd = cwd;
    process.startTime = ServerScan::startTimeFromStat(readFile(path + QStringLiteral("/stat")));
    return process;
}

// The parent's pid from /proc/<pid>/stat; 0 when it is gone.
qint32 parentOf(const QByteArray &root, qint32 pid)
{
    const QByteArray stat = readFile(QFile::decodeName(root + '/' + QByteArray::number(pid) + "/stat"));
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? qint32(fields[1].toInt()) : 0;
}

// The processes that hold the listening sockets, with their names, command lines and folders.
// The walk over every process's descriptors is the costly part, so it is kept: while no new
// socket of the user's listens, the last walk stands (another user's processes show no
// descriptors, so their sockets could not be matched anyway; for root, every socket counts).
// A new socket is looked for first in the processes that started since the last walk, the
// last walk's holders and the parents of the processes found holding it (a socket made before
// a fork is held by both); only a socket none of them holds sends the walk over every process.
QList<ServerScan::ProcProcess> socketHolders(const QString &procRoot, const QHash<quint64, int> &listening,
                                            const QSet<quint64> &mine)
{
    using ServerScan::ProcProcess;
    static QMutex mutex;
    static QString lastRoot;
    static QSet<quint64> lastListening;
    static QList<ProcProcess> lastHolders;
    static QHash<qint32, quint64> lastProcesses;
    QMutexLocker lock(&mutex);
    const QList<quint64> inodes = listening.keys();
    const QSet<quint64> key(inodes.begin(), inodes.end());
    const bool known = procRoot == lastRoot;
    QSet<quint64> fresh = mine;
    fresh.subtract(lastListening);
    if (known && fresh.isEmpty()) {
        // Listeners that closed need no walk: the holders of the others are known.
        if (key != lastListening) {
            QList<ProcProcess> holders;
            for (ProcProcess process : std::as_const(lastHolders)) {
                process.socketInodes.removeIf([&key](quint64 inode) { return !key.contains(inode); });
                if (!process.socketInodes.isEmpty())
                    holders.append(process);
            }
            lastHolders = holders;
            lastListening = key;
        }
        return lastHolders;
    }

    const QByteArray root = QFile::encodeName(procRoot);
    const std::vector<ProcEntry> entries = processEntries(root);
    QHash<qint32, quint64> processes;
    for (const ProcEntry &entry : entries)
        processes.insert(entry.pid, entry.inode);
    QHash<qint32, ProcProcess> read;
    const auto readOnce = [&](qint32 pid) -> const ProcProcess & {
        auto it = read.find(pid);
        if (it == read.end())
            it = read.insert(pid, readProcess(root, pid, listening));
        return *it;
    };
    bool found = false;
    if (known) {
        for (const ProcEntry &entry : entries) {
            if (lastProcesses.value(entry.pid) != entry.inode)
                readOnce(entry.pid);
        }
        for (const ProcProcess &holder : std::as_const(lastHolders)) {
            if (processes.contains(holder.pid))
                readOnce(holder.pid);
        }
        QSet<quint64> unfound = fresh;
        const QList<qint32> firstRead = read.keys();
        for (const qint32 pid : firstRead) {
            const QList<quint64> held = read.value(pid).socketInodes;
            if (std::none_of(held.begin(), held.end(), [&fresh](quint64 inode) { return fresh.contains(inode); }))
                continue;
            for (const quint64 inode : held)
                unfound.remove(inode);
            QSet<qint32> seen{pid};
            for (qint32 parent = parentOf(root, pid); parent >= 1 && processes.contains(parent) && !seen.contains(parent);
                 parent = parentOf(root, parent)) {
                seen.insert(parent);
                readOnce(parent);
            }
        }
        found = unfound.isEmpty();
    }
    if (!found) {
        for (const ProcEntry &entry : entries)
            readOnce(entry.pid);
    }
    // In the order of the process folders, as a walk over all of them lists them.
    QList<ProcProcess> holders;
    for (const ProcEntry &entry : entries) {
        // The last walk's holders still there were read again; a process left unread held
        // none of the listeners then, and holds none of the new ones.
        const auto it = read.constFind(entry.pid);
        if (it != read.constEnd() && !it->socketInodes.isEmpty())
            holders.append(*it);
    }
    lastRoot = procRoot;
    lastListening = key;
    lastHolders = holders;
    lastProcesses = processes;
    return lastHolders;
}

} // namespace

QList<LocalServer> LocalServerScanner::scan()
{
    return QFile::exists(QStringLiteral("/proc/net/tcp")) ? scanProc() : scanWithLsof();
}

QList<LocalServer> LocalServerScanner::scanProc(const QString &procRoot)
{
    QHash<quint64, uint> owners;
    QHash<quint64, int> listening;
    if (const auto fromKernel = procRoot == u"/proc" ? kernelListeners(owners) : std::nullopt) {
        listening = *fromKernel;
    } else {
        owners.clear();
        listening = ServerScan::parseProcNetTcp(QString::fromUtf8(readFile(procRoot + QStringLiteral("/net/tcp"))), &owners);
        listening.insert(ServerScan::parseProcNetTcp(QString::fromUtf8(readFile(procRoot + QStringLiteral("/net/tcp6"))), &owners));
    }
    if (listening.isEmpty())
        return {};
    // The user's own sockets; every socket for root, whose walk reads every process.
    const uid_t self = ::geteuid();
    QSet<quint64> mine;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        if (self == 0 || it.value() == self)
            mine.insert(it.key());
    }
    return ServerScan::serversFromProc(listening, socketHolders(procRoot, listening, mine));
}

QList<LocalServer> LocalServerScanner::scanWithLsof()
{
    const QString lsof = QStandardPaths::findExecutable(QStringLiteral("lsof"));
    if (lsof.isEmpty())
        return {};
    QList<LocalServer> servers = ServerScan::parseListeners(
        run(lsof, {QStringLiteral("-nP"), QStringLiteral("-iTCP"), QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-Fpcn")}));
    if (servers.isEmpty())
        return servers;
    QList<qint32> pids;
    for (const LocalServer &s : servers) {
        if (!pids.contains(s.pid))
            pids.append(s.pid);
    }
    std::sort(pids.begin(), pids.end());
    QStringList ids;
    for (qint32 pid : pids)
        ids << QString::number(pid);
    const QString list = ids.join(u',');
    const auto cwds = ServerScan::parseCwds(run(lsof, {QStringLiteral("-a"), QStringLiteral("-p"), list, QStringLiteral("-d"),
                                                       QStringLiteral("cwd"), QStringLiteral("-Fpn")}));
    const QString ps = QStandardPaths::findExecutable(QStringLiteral("ps"));
    const auto commands = ps.isEmpty() ? QHash<qint32, QString>()
                                       : ServerScan::parseCommands(run(ps, {QStringLiteral("-o"), QStringLiteral("pid="),
                                                                            QStringLiteral("-o"), QStringLiteral("command="),
                                                                            QStringLiteral("-p"), list}));
    for (LocalServer &s : servers) {
        if (commands.contains(s.pid))
            s.command = commands.value(s.pid);
        if (cwds.contains(s.pid))
            s.cwd = cwds.value(s.pid);
    }
    return servers;
}

} // namespace kavrit
