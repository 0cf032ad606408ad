#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kavrit {

class Notifier;
class RemotePairing;

// What the notification settings need of the notifier: whether the desktop takes
// notifications at all, and the test notification.
class NotificationSettingsContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Granted while a notification server owns org.freedesktop.Notifications on the bus.
    virtual bool permissionGranted() const = 0;
    virtual void sendTestNotification() = 0;
};

// The freedesktop notification server on the session bus.
class DesktopNotificationSettings : public NotificationSettingsContext {
    Q_OBJECT
public:
    explicit DesktopNotificationSettings(Notifier *notifier, QObject *parent = nullptr);
    bool permissionGranted() const override;
    // Through the notifier, as every notification of the program goes.
    void sendTestNotification() override;

private:
    QPointer<Notifier> m_notifier;
};

// What the remote-access card needs of the remote-control server.
class RemotePairingContext : public QObject {
    Q_OBJECT
public:
    struct State {
        bool running = false;
        int port = 0;
        std::optional<QString> pairingURL;
        std::optional<QString> lastError;
        bool tokenRunOnly = false;   // no Secret Service keeps the token: it lasts this run
        bool operator==(const State &) const = default;
    };
    using QObject::QObject;
    virtual State state() const = 0;
    // On: makes the token when there is none and listens; off: stops.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool canRegenerateToken() const = 0;
    virtual void regenerateToken() = 0;

Q_SIGNALS:
    void changed();
};

// Over the program's remote-control server; with none, remote access stays off.
class ServerPairingContext : public RemotePairingContext {
    Q_OBJECT
public:
    explicit ServerPairingContext(RemotePairing *pairing, QObject *parent = nullptr);
    State state() const override;
    void setEnabled(bool enabled) override;
    bool canRegenerateToken() const override;
    void regenerateToken() override;

private:
    QPointer<RemotePairing> m_pairing;
};

} // namespace kavrit
