#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <set>
#include <vector>

namespace kavrit::test {

// A session bus of the test's own: a dbus-daemon child that lives as long as this object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool ok() const { return !m_address.isEmpty(); }
    // A new connection to the bus under its own name.
    QDBusConnection connect(const QString &name) const;

private:
    QProcess m_daemon;
    QString m_address;
    mutable QStringList m_names;
};

// The desktop's notification service, reduced to recording what it is asked and to sending
// the signals a user's click or reply makes.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint id = 0;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;   // key, title, key, title ...
        QVariantMap hints;

        QStringList actionKeys() const;
    };

    FakeNotificationService(const QDBusConnection &bus, const QStringList &capabilities);
    ~FakeNotificationService() override;

    std::vector<Call> calls;
    std::vector<uint> closed;
    // The ids given and not closed since.
    std::set<uint> open() const;

    void invoke(uint id, const QString &action);
    void reply(uint id, const QString &text);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesID, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_next = 0;
};

} // namespace kavrit::test
