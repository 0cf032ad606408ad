/*
 * Gives a test a session bus of its own and a recording notification service on it. PrivateBus
 * starts a dbus-daemon and reads the address it prints, which every later connect() uses.
 * FakeNotificationService takes the well-known name on such a connection, so Notify and
 * CloseNotification calls from the code under test land in its lists. invoke() and reply() go the
 * other way and send the signals a desktop would. A service has to be destroyed before its bus,
 * because its destructor still uses the connection.
 */
#include "tests/app/services/notifications/FakeNotificationService.h"

#include <QDBusConnectionInterface>
#include <QTemporaryDir>

namespace kavrit::test {

PrivateBus::PrivateBus()
{
    // One folder serves every bus of the process and outlives them; the object's address in the
    // file name keeps buses that exist together on separate sockets.
    static QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("bus-%1").arg(quintptr(this)));
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                    QStringLiteral("--address=unix:path=") + socket});
    // Leaving here keeps the address empty, which is what makes ok() false.
    if (!m_daemon.waitForStarted(10000))
        return;
    // Data may arrive before the whole line does, so this reads on until a newline is there or
    // nothing comes for ten seconds.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a process-wide table, so they stay there until dropped by
    // name.
    for (const QString &name : std::as_const(m_names))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    m_daemon.waitForFinished(10000);
}

QDBusConnection PrivateBus::connect(const QString &name) const
{
    m_names << name;
    return QDBusConnection::connectToBus(m_address, name);
}

QStringList FakeNotificationService::Call::actionKeys() const
{
    QStringList keys;
    // A key without a title is left out: of five entries, only 0 and 2 count as keys.
    for (int i = 0; i + 1 < actions.size(); i += 2)
        keys << actions[i];
    return keys;
}

FakeNotificationService::FakeNotificationService(const QDBusConnection &bus, const QStringList &capabilities)
    : m_bus(bus), m_capabilities(capabilities)
{
    // The object comes before the name, so whoever sees the name appear can call it at once.
    m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
    m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationService::~FakeNotificationService()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

std::set<uint> FakeNotificationService::open() const
{
    std::set<uint> ids;
    for (const Call &call : calls)
        ids.insert(call.id);
    // Order is not looked at: an id closed once stays out even if a later Notify reuses it.
    for (uint id : closed)
        ids.erase(id);
    return ids;
}

QStringList FakeNotificationService::GetCapabilities() { return m_capabilities; }

uint FakeNotificationService::Notify(const QString &, uint replacesID, const QString &, const QString &summary,
                                     const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // Zero means nothing to replace, so fresh ids start at 1: Notify with 0 gives 1, with 1 gives
    // 1 again, then with 0 gives 2.
    const uint id = replacesID ? replacesID : ++m_next;
    calls.push_back({id, replacesID, summary, body, actions, hints});
    return id;
}

void FakeNotificationService::CloseNotification(uint id)
{
    closed.push_back(id);
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationClosed"));
    // In the notification specification, reason 3 means closed by a CloseNotification call.
    signal << id << uint(3);
    m_bus.send(signal);
}

// Qt sends the non-const reference parameters back as further output values after the returned
// one, so the caller gets four strings.
QString FakeNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

// The id is not checked against the recorded calls, so a test can also send one that was never
// given out.
void FakeNotificationService::invoke(uint id, const QString &action)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << action;
    m_bus.send(signal);
}

void FakeNotificationService::reply(uint id, const QString &text)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationReplied"));
    signal << id << text;
    m_bus.send(signal);
}

} // namespace kavrit::test
