/*
 * Connects the settings cards to the notifier, the session bus and the remote-control server.
 * Readings are taken fresh at each call, and a missing notifier or server gives default answers
 * and ignored requests instead of a crash.
 */
#include "app/store/integration/SettingsContexts.h"

#include "app/base/L10n.h"
#include "app/services/notifications/Notifier.h"
#include "app/services/servers/RemotePairing.h"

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
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The order matters: the bus interface is null without a connection, so it is tested before
    // use. A failed query yields false and counts as not granted.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(notificationService).value();
}

void DesktopNotificationSettings::sendTestNotification()
{
    if (m_notifier)
        m_notifier->sendTest();
}

ServerPairingContext::ServerPairingContext(RemotePairing *pairing, QObject *parent)
    : RemotePairingContext(parent), m_pairing(pairing)
{
    if (m_pairing)
        connect(m_pairing, &RemotePairing::changed, this, &RemotePairingContext::changed);
}

RemotePairingContext::State ServerPairingContext::state() const
{
    State s;
    if (!m_pairing)
        return s;
    s.running = m_pairing->isRunning();
    // The port is reported only while the server runs; otherwise it is 0, whatever the server
    // would answer.
    s.port = s.running ? m_pairing->port() : 0;
    s.pairingURL = m_pairing->pairingURL();
    s.lastError = m_pairing->lastError();
    s.tokenRunOnly = m_pairing->tokenState() == RemotePairing::TokenState::runOnly;
    return s;
}

void ServerPairingContext::setEnabled(bool enabled)
{
    // Asking for the state already in force does nothing, so a switch that repeats its value does
    // not reach the server.
    if (!m_pairing || enabled == m_pairing->isEnabled())
        return;
    m_pairing->setEnabled(enabled);
}

bool ServerPairingContext::canRegenerateToken() const { return m_pairing && m_pairing->isRunning(); }

void ServerPairingContext::regenerateToken()
{
    if (m_pairing)
        m_pairing->regenerateToken();
}

} // namespace kavrit
