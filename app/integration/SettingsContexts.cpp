/*
 * Connects the settings pages to the desktop's notification service and to the remote server. Both
 * contexts accept a null collaborator: a test notification or a switch then does nothing, and the
 * pairing state keeps its defaults. The pairing context stores no state of its own; it reads the
 * server on each call and forwards the server's signals as changed.
 */
#include "app/integration/SettingsContexts.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/confirm/Notifier.h"
#include "app/servers/RemoteServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTcpServer>
#include <QUuid>

namespace kavrit {
namespace {
const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DesktopNotificationSettings::DesktopNotificationSettings(Notifier *notifier, QObject *parent)
    : NotificationSettingsContext(parent), m_notifier(notifier)
{
}

bool DesktopNotificationSettings::permissionGranted() const
{
    // Granted means that some process owns the notification name on the session bus right now; a
    // failed query yields false.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(notificationService).value();
}

void DesktopNotificationSettings::sendTestNotification()
{
    if (m_notifier)
        m_notifier->sendTest();
}

ServerPairingContext::ServerPairingContext(RemoteServer *server, QObject *parent)
    : RemotePairingContext(parent), m_server(server)
{
    if (m_server) {
        connect(m_server, &RemoteServer::listeningChanged, this, &RemotePairingContext::changed);
        connect(m_server, &RemoteServer::lastErrorChanged, this, &RemotePairingContext::changed);
    }
}

RemotePairingContext::State ServerPairingContext::state() const
{
    State s;
    if (!m_server)
        return s;
    s.running = m_server->listener() != nullptr;
    s.port = s.running ? m_server->listener()->serverPort() : 0;
    s.lastError = m_server->lastError();
    return s;
}

void ServerPairingContext::setEnabled(bool enabled)
{
    if (!m_server)
        return;
    if (!enabled) {
        m_server->setEnabled(false);
        return;
    }
    // A server that already listens is left alone, so a repeated enable does not count as another
    // use.
    if (m_server->listener())
        return;
    m_server->setEnabled(true);
    recordFeatureUse(QStringLiteral("remote_start"));
}

} // namespace kavrit
