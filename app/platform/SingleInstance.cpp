#include "app/platform/SingleInstance.h"

#include "KavritVersion.h"
#include "app/platform/UserRuntimeDir.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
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

// An advisory lock on a file, held while the object lives. The kernel drops it with the
// descriptor, so a copy that dies holds nothing, and taking it writes nothing: a lock file
// written, synced and removed cost every start a disk flush.
class StartLock {
public:
    explicit StartLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
    }
    ~StartLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StartLock(const StartLock &) = delete;
    StartLock &operator=(const StartLock &) = delete;

    bool tryLock(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        const QDeadlineTimer deadline(timeoutMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent), m_name(name.isEmpty() ? defaultName() : name)
{
}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::defaultName()
{
    return QString::fromLatin1(kAppId) + QStringLiteral(".activate-existing");
}

QString SingleInstance::socketPath() const { return UserRuntimeDir::filePath(m_name); }

QString SingleInstance::abstractName() const
{
    // Per user, and per usual folder: copies started with another XDG_RUNTIME_DIR (tests,
    // benches) stay apart, as they do with the socket in the folder.
    const QByteArray where = QCryptographicHash::hash(QFile::encodeName(UserRuntimeDir::preferredPath()),
                                                      QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(16);
    return m_name + QStringLiteral(".%1.").arg(::getuid()) + QString::fromLatin1(where);
}

QString SingleInstance::serverName() const { return m_abstract ? abstractName() : socketPath(); }

SingleInstance::Role SingleInstance::start()
{
    if (m_role)
        return *m_role;
    if (UserRuntimeDir::isFallback()) {
        m_abstract = true;
        m_role = startAbstract();
        return *m_role;
    }
    const QString path = socketPath();
    if (path.isEmpty()) {
        m_role = Role::standalone;
        return *m_role;
    }
    // Two copies started together must not both decide to listen. Without the lock (none
    // could be had in time) the check runs all the same.
    StartLock lock(path + QStringLiteral(".lock"));
    lock.tryLock(kTimeoutMs);
    if (tryActivateRunning())
        m_role = Role::secondary;
    else
        m_role = listen() ? Role::primary : Role::standalone;
    return *m_role;
}

SingleInstance::Role SingleInstance::startAbstract()
{
    // The usual folder belongs to someone else and this run's own folder is one a later copy
    // cannot find, so the name lives in the abstract namespace of local sockets. Taking it
    // is atomic (two copies started together cannot both listen), the kernel drops it with
    // the copy, and both ends check the peer's uid: a name another user holds leaves this
    // copy on its own, never talking to theirs.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (tryActivateRunning())
            return Role::secondary;
        if (listen())
            return Role::primary;
        // Another copy took the name between the two steps: it answers next time.
        QThread::msleep(20);
    }
    qWarning("Cannot take the single-instance name %s: running without the check", qPrintable(abstractName()));
    return Role::standalone;
}

bool SingleInstance::tryActivateRunning()
{
    const QString path = serverName();
    if (!m_abstract && !QFileInfo::exists(path))
        return false;
    QLocalSocket socket;
    if (m_abstract)
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(path);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    const auto cred = peerCredentials(socket.socketDescriptor());
    if (!cred || cred->uid != ::getuid()) {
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
    const QString path = serverName();
    auto *server = new QLocalServer(this);
    server->setSocketOptions(m_abstract ? QLocalServer::AbstractNamespaceOption : QLocalServer::UserAccessOption);
    if (!server->listen(path) && m_abstract) {
        delete server;
        return false;
    }
    if (!server->isListening()) {
        // Nobody answered on it above, so what is there is left from a copy that died.
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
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
    if (!m_server)
        return;
    m_server->close();
    if (!m_abstract)
        QLocalServer::removeServer(socketPath());
    delete m_server;
    m_server = nullptr;
}

} // namespace kavrit::platform
