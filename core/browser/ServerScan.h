#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// A process listening on a local TCP port.
struct LocalServer {
    qint32 pid = 0;
    int port = 0;
    QString processName;
    std::optional<QString> command;
    std::optional<QString> cwd;
    // When the holder started (clock ticks since boot), as the /proc scan read it: a process
    // under the same id later is not this one. None from lsof.
    std::optional<quint64> startTime = std::nullopt;

    QString id() const { return QString::number(pid) + u':' + QString::number(port); }
    QString url() const { return QStringLiteral("http://localhost:") + QString::number(port); }
    bool operator==(const LocalServer &) const = default;
};

// Turns the outputs of lsof and ps, or the kernel's /proc tables, into local servers.
namespace ServerScan {

// lsof -nP -iTCP -sTCP:LISTEN -Fpcn: listeners on wildcard and loopback addresses, ports
// 1024 and up, one per process and port, daemons left out, sorted by port.
QList<LocalServer> parseListeners(const QString &text);
// lsof -a -p <ids> -d cwd -Fpn: process id -> working directory.
QHash<qint32, QString> parseCwds(const QString &text);
// ps -o pid= -o command= -p <ids>: process id -> command line.
QHash<qint32, QString> parseCommands(const QString &text);

bool isIgnoredProcess(const QString &processName);
bool isBackgroundTool(const std::optional<QString> &command);
// The longest project path that is the folder or one of its ancestors; none otherwise.
std::optional<QString> matchProject(const std::optional<QString> &cwd, const QStringList &projectPaths);
// The framework label of a server, from its command line, else its process name.
QString framework(const std::optional<QString> &command, const QString &processName);

// /proc/net/tcp and /proc/net/tcp6: socket inode -> port of the sockets in the LISTEN
// state on a wildcard or loopback address, ports 1024 and up; with `owners`, also socket
// inode -> the user id that owns each of them.
QHash<quint64, int> parseProcNetTcp(const QString &text, QHash<quint64, uint> *owners = nullptr);
// The inode of a /proc/<pid>/fd link target such as "socket:[12345]".
std::optional<quint64> socketInode(const QString &linkTarget);
// /proc/<pid>/cmdline (NUL-separated arguments) as one command line.
QString commandLineFromProc(const QByteArray &cmdline);

// Servers from a /proc walk: per process its name, command line, working directory and
// the inodes of its open sockets, matched against the listening sockets.
struct ProcProcess {
    qint32 pid = 0;
    QString name;
    std::optional<QString> command;
    std::optional<QString> cwd;
    QList<quint64> socketInodes;
    std::optional<quint64> startTime = std::nullopt;
};
// The start time (field 22) of a /proc/<pid>/stat line; none when it does not read.
std::optional<quint64> startTimeFromStat(const QByteArray &stat);
QList<LocalServer> serversFromProc(const QHash<quint64, int> &listening, const QList<ProcProcess> &processes);

} // namespace ServerScan
} // namespace kavrit
