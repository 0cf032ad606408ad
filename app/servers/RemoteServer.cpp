/*
 * Opens a TCP listener on the first free port of a short range while the remote setting is on, and
 * keeps the pairing token in its own file. Turning it on saves the setting, makes the token,
 * subscribes to wake events and listens, in that order. Replies queue up separately and are
 * answered together by the next published snapshot.
 */
#include "app/servers/RemoteServer.h"

#include "app/platform/PosixFile.h"
#include "app/base/DataPaths.h"
#include "app/base/L10n.h"

#include <QDBusConnection>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit {
namespace {

const char *const tokenFile = "remote-token";

QString tokenPath()
{
    return DataPaths::dataFile(QString::fromLatin1(tokenFile));
}

} // namespace

RemoteServer::RemoteServer(QObject *parent) : QObject(parent) {}

QTcpServer *RemoteServer::listener() const
{
    return m_server && m_server->isListening() ? m_server : nullptr;
}

QString RemoteServer::token() const
{
    const QString path = tokenPath();
    if (path.isEmpty())
        return {};
    // O_NOFOLLOW makes the open fail when the token file itself is a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; before that it must
    // be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

void RemoteServer::ensureToken()
{
    if (!token().isEmpty())
        return;
    const QString path = tokenPath();
    if (path.isEmpty())
        return;
    QByteArray random(24, '\0');
    QRandomGenerator::system()->generate(random.begin(), random.end());
    // 24 bytes are a multiple of three, so they encode to exactly 32 characters.
    const QByteArray text = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The 0600 mode applies only to a file created here. One that already exists keeps its mode,
    // so fchmod sets it before the token is written.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    platform::writeAllAndClose(fd, text);
}

void RemoteServer::observeWake()
{
    // A second connect would make each wake call the slot twice.
    if (m_observingWake)
        return;
    m_observingWake = true;
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(handleWake(bool)));
}

void RemoteServer::handleWake(bool goingToSleep)
{
    // logind sends true before sleep and false after waking. After a stop() the listener is closed
    // too, but start() checks the setting and stays off.
    if (!goingToSleep && m_server && !m_server->isListening())
        start(0);
}

bool RemoteServer::isEnabled()
{
    return QSettings().value(QStringLiteral("remote.enabled"), false).toBool();
}

void RemoteServer::setEnabled(bool enabled)
{
    // Saved first because start() reads the setting back and returns while it is off.
    QSettings().setValue(QStringLiteral("remote.enabled"), enabled);
    if (!enabled) {
        stop();
        return;
    }
    ensureToken();
    observeWake();
    start(0);
}

void RemoteServer::start(int attempt)
{
    // The listener is open on every interface: only while the user has remote control on.
    if (!isEnabled())
        return;
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &RemoteServer::acceptPending);
    }
    if (m_server->isListening())
        return;
    // The default tries 8787 to 8791; an attempt of 2 tries 8789, 8790 and 8791, and 5 or more
    // goes straight to the error.
    for (int a = attempt; a < attempts; ++a) {
        if (m_server->listen(QHostAddress::Any, static_cast<quint16>(basePort + a))) {
            m_lastAttempt = a;
            if (m_lastError) {
                m_lastError.reset();
                emit lastErrorChanged();
            }
            emit listeningChanged();
            return;
        }
    }
    m_lastError = L10n::shared().text(QStringLiteral("remote.error.noPort"));
    emit lastErrorChanged();
}

void RemoteServer::stop()
{
    if (m_server && m_server->isListening()) {
        m_server->close();
        emit listeningChanged();
    }
}

void RemoteServer::acceptPending()
{
    // No route is served yet: a connection is closed without an answer.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->abort();
        socket->deleteLater();
    }
}

void RemoteServer::waitForEvents(std::function<void(const RemoteSnapshot &)> reply)
{
    if (reply)
        m_waiting.push_back(std::move(reply));
}

void RemoteServer::publishSnapshot()
{
    // When any of these is missing, the queued replies stay for a later call.
    if (!listener() || m_waiting.empty() || !snapshotProvider)
        return;
    const RemoteSnapshot snapshot = snapshotProvider();
    // The queue is emptied before the replies run, so a client that waits again from inside its
    // reply joins the next round instead of changing the vector being looped over.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto &reply : waiting)
        reply(snapshot);
}

} // namespace kavrit
