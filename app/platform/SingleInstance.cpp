#include "app/platform/SingleInstance.h"

#include "KavritVersion.h"
#include "app/platform/OwnFolders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrit::platform {
namespace {

constexpr int kTimeoutMs = 1500;
const QByteArray kActivate = QByteArrayLiteral("activate\n");

// The credentials of the process at the other end of a connected local socket.
std::optional<struct ucred> peerCredentials(qintptr descriptor)
{
    struct ucred cred = {};
    socklen_t len = sizeof(cred);
    if (descriptor < 0
        || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred;
}

bool sameUser(qintptr descriptor)
{
    const auto cred = peerCredentials(descriptor);
    return cred && cred->uid == ::getuid();
}

// The links `named` goes through to its folder, the first of another user's; none when all are
// the user's or it is no link.
std::optional<SingleInstance::ForeignFolder> checkLinks(const QString &named)
{
    using Foreign = SingleInstance::ForeignFolder;
    QString path = named;
    for (int hop = 0; hop < 40 && !path.isEmpty(); ++hop) {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return std::nullopt;
        if (st.st_uid != ::getuid())
            return Foreign{Foreign::Why::othersLink, uint(st.st_uid), 0, path};
        char target[PATH_MAX];
        const ssize_t n = ::readlink(name.constData(), target, sizeof target - 1);
        if (n <= 0)
            return std::nullopt;
        const QString next = QFile::decodeName(QByteArray(target, n));
        path = QDir::cleanPath(QFileInfo(path).dir().absoluteFilePath(next));
    }
    return std::nullopt;
}

// Why the folder (and the entries in it) are not the user's alone; none when they are, or when
// it is not there.
std::optional<SingleInstance::ForeignFolder> checkFolder(const QString &folder)
{
    using Foreign = SingleInstance::ForeignFolder;
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return std::nullopt;
    if (st.st_uid != ::getuid())
        return Foreign{Foreign::Why::otherOwner, uint(st.st_uid), uint(st.st_gid), {}};
    if ((st.st_mode & S_IWOTH) != 0)
        return Foreign{Foreign::Why::openToAll, uint(st.st_uid), uint(st.st_gid), {}};
    if ((st.st_mode & S_IWGRP) != 0)
        return Foreign{Foreign::Why::openToGroup, uint(st.st_uid), uint(st.st_gid), {}};
    const QString entry = OwnFolders::othersEntry(folder);
    if (!entry.isEmpty()) {
        struct stat own {};
        const uint owner = ::lstat(QFile::encodeName(entry).constData(), &own) == 0 ? uint(own.st_uid) : 0;
        return Foreign{Foreign::Why::othersEntry, owner, 0, entry};
    }
    return std::nullopt;
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, const QString &name, QObject *parent)
    : QObject(parent), m_folder(folder), m_name(name.isEmpty() ? defaultName() : name)
{
}

SingleInstance::~SingleInstance()
{
    release();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString SingleInstance::defaultName()
{
    return QString::fromLatin1(kAppId) + QStringLiteral(".activate-existing");
}

QString SingleInstance::socketPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QLatin1Char('/') + m_name;
}

QString SingleInstance::lockPath() const { return m_folder.isEmpty() ? QString() : socketPath() + QStringLiteral(".lock"); }

QString SingleInstance::address() const
{
    const QString path = socketPath();
    if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return path;
    // Too long for a socket address: the same socket through this process's handle on the
    // folder, as every copy names it.
    return QStringLiteral("/proc/self/fd/%1/").arg(m_folderFd) + m_name;
}

SingleInstance::Role SingleInstance::start()
{
    if (m_role)
        return *m_role;
    if (m_folder.isEmpty()) {
        qWarning("No data folder to hold: running without the single-instance check");
        m_role = Role::standalone;
        return *m_role;
    }
    // Before anything is made in it.
    m_foreignFolder = m_namedAs.isEmpty() ? std::nullopt : checkLinks(m_namedAs);
    if (!m_foreignFolder)
        m_foreignFolder = checkFolder(m_folder);
    if (m_foreignFolder) {
        qWarning("The data folder %s is not this user's own: not using it", qPrintable(m_folder));
        m_role = Role::foreign;
        return *m_role;
    }
    m_folderFd = ::open(QFile::encodeName(m_folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0 || m_folderFd < 0) {
        qWarning("Cannot open %s (%s): running without the single-instance check", qPrintable(lockPath()),
                 std::strerror(errno));
        m_role = Role::standalone;
        return *m_role;
    }
    const auto letGo = [this] {
        ::close(m_lockFd);
        m_lockFd = -1;
    };
    // Two copies started together: one takes the lock, the other finds it listening. A copy
    // that just took the lock may need a moment to listen.
    const QDeadlineTimer deadline(kTimeoutMs);
    for (;;) {
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
            // The data is this copy's. What answers at the socket now is a copy of an earlier
            // version (it takes no lock), a leftover or another user's.
            if (tryActivateRunning()) {
                letGo();
                m_role = Role::secondary;
            } else {
                if (!listen())
                    qWarning("Cannot listen on %s: a later copy cannot reach this one and will stop",
                             qPrintable(socketPath()));
                m_role = Role::primary;
            }
            return *m_role;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system that keeps no locks: the socket alone decides.
            qWarning("Cannot lock %s (%s): only the socket keeps a second copy off", qPrintable(lockPath()),
                     std::strerror(errno));
            letGo();
            m_role = tryActivateRunning() ? Role::secondary : listen() ? Role::primary : Role::standalone;
            return *m_role;
        }
        if (tryActivateRunning()) {
            letGo();
            m_role = Role::secondary;
            return *m_role;
        }
        if (deadline.hasExpired()) {
            letGo();
            m_role = Role::blocked;
            return *m_role;
        }
        QThread::msleep(20);
    }
}

bool SingleInstance::tryActivateRunning()
{
    const QString where = address();
    QLocalSocket socket;
    socket.connectToServer(where);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    const auto cred = peerCredentials(socket.socketDescriptor());
    if (!cred || cred->uid != ::getuid()) {
        if (cred)
            qWarning("Another user (uid %u) answers at %s: not talking to it", uint(cred->uid), qPrintable(socketPath()));
        socket.abort();
        return false;
    }
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(kTimeoutMs))
        return false;
    socket.disconnectFromServer();
    Peer peer;
    peer.pid = cred->pid;
    peer.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(cred->pid)).symLinkTarget();
    m_other = peer;
    return true;
}

bool SingleInstance::listen()
{
    const QString where = address();
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(where)) {
        // Nobody answered on it above: left by a copy that died.
        QLocalServer::removeServer(where);
        if (!server->listen(where)) {
            delete server;
            return false;
        }
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server = server;
    return true;
}

void SingleInstance::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!sameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        auto readLine = [this, guard] {
            if (!guard)
                return;
            while (guard->canReadLine()) {
                if (guard->readLine(64) == kActivate)
                    Q_EMIT activationRequested();
            }
            // A peer that talks too much is not one of ours.
            if (guard->bytesAvailable() > 64)
                guard->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readLine);
        readLine();
    }
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(address());
        delete m_server;
        m_server = nullptr;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

} // namespace kavrit::platform
