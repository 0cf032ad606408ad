/*
 * Works out which files a process tree has open by reading /proc. openBelow() takes one snapshot
 * of parent and child pids, gathers the tree under the root from it, then resolves each process's
 * descriptor links and keeps the targets below the folder. Processes may come and go meanwhile, so
 * entries that cannot be read are skipped.
 */
#include "app/platform/ProcessFiles.h"

#include "core/servers/AgentListeners.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>

namespace kavrit::platform::ProcessFiles {

namespace {

// Every process's children, by its pid.
QMultiHash<qint64, qint64> children()
{
    QMultiHash<qint64, qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // /proc also holds folders that are not processes, such as "sys".
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        if (const auto process = AgentListeners::fromStat(stat.readAll()))
            found.insert(process->parent, pid);
    }
    return found;
}

QString linkTarget(const QByteArray &link)
{
    char target[4096];
    // readlink() adds no terminating zero, so the length must be passed on.
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

} // namespace

QStringList openBelow(qint64 root, const QString &folder)
{
    if (root <= 0)
        return {};
    if (!QFileInfo::exists(QStringLiteral("/proc/%1").arg(root)))
        return {};
    const QMultiHash<qint64, qint64> childrenOf = children();
    QList<qint64> tree{root};
    // The list grows while it is walked, which reaches grandchildren and deeper. The contains()
    // check keeps a pid from being added twice, so the loop ends even if the snapshot holds a
    // cycle.
    for (qsizetype next = 0; next < tree.size(); ++next)
        for (auto it = childrenOf.constFind(tree[next]); it != childrenOf.cend() && it.key() == tree[next]; ++it)
            if (!tree.contains(it.value()))
                tree.append(it.value());

    // With the slash, "/a/b" does not match "/a/bc/file".
    const QString prefix = QDir::cleanPath(folder) + u'/';
    QStringList open;
    for (const qint64 pid : std::as_const(tree)) {
        const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
        const QStringList entries = QDir(QString::fromLatin1(fds)).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            const QString target = linkTarget(fds + '/' + fd.toLatin1());
            if (target.startsWith(prefix) && !open.contains(target))
                open.append(target);
        }
    }
    return open;
}

} // namespace kavrit::platform::ProcessFiles
