#include "app/browser/LocalServerScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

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
    process.waitForFinished(15000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QList<LocalServer> LocalServerScanner::scan()
{
    return QFile::exists(QStringLiteral("/proc/net/tcp")) ? scanProc() : scanWithLsof();
}

QList<LocalServer> LocalServerScanner::scanProc(const QString &procRoot)
{
    QHash<quint64, int> listening = ServerScan::parseProcNetTcp(QString::fromUtf8(readFile(procRoot + QStringLiteral("/net/tcp"))));
    listening.insert(ServerScan::parseProcNetTcp(QString::fromUtf8(readFile(procRoot + QStringLiteral("/net/tcp6")))));
    if (listening.isEmpty())
        return {};
    QList<ServerScan::ProcProcess> processes;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok || pid < 1)
            continue;
        const QString base = procRoot + u'/' + entry;
        ServerScan::ProcProcess process;
        process.pid = pid;
        // Only processes of this user show their descriptors; the others are skipped.
        const QDir fds(base + QStringLiteral("/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (const auto inode = ServerScan::socketInode(QFile::symLinkTarget(fds.filePath(fd)).section(u'/', -1)))
                process.socketInodes.append(*inode);
        }
        if (process.socketInodes.isEmpty())
            continue;
        process.name = QString::fromUtf8(readFile(base + QStringLiteral("/comm"))).trimmed();
        const QByteArray cmdline = readFile(base + QStringLiteral("/cmdline"));
        if (!cmdline.isEmpty())
            process.command = ServerScan::commandLineFromProc(cmdline);
        const QString cwd = QFile::symLinkTarget(base + QStringLiteral("/cwd"));
        if (!cwd.isEmpty())
            process.cwd = cwd;
        processes.append(process);
    }
    return ServerScan::serversFromProc(listening, processes);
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
