#pragma once

#include "core/servers/RemoteModels.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QTcpServer;

namespace kavrit {

// The remote-control server another device on the network pairs with. It knows nothing of the
// workspace: it asks the store through the three closures the store installs.
class RemoteServer : public QObject {
    Q_OBJECT
public:
    explicit RemoteServer(QObject *parent = nullptr);

    static constexpr quint16 basePort = 8787;
    static constexpr int attempts = 5;

    std::function<RemoteSnapshot()> snapshotProvider;
    std::function<void(const RemoteCommand &)> commandHandler;
    std::function<std::optional<RemoteFeed>(const QString &sessionID, bool raw)> feedProvider;

    // The listener while listening, else none.
    QTcpServer *listener() const;
    const std::optional<QString> &lastError() const { return m_lastError; }

    // Makes the pairing token when there is none. It is kept in a file only this user can
    // read ("remote-token" in the data folder), not in the settings.
    void ensureToken();
    QString token() const;
    // Once per run: after the system wakes from sleep, listens again when the listener died.
    void observeWake();
    // The "remote.enabled" setting. Turning it on makes the token and listens; off stops.
    static bool isEnabled();
    void setEnabled(bool enabled);
    // Listens on port 8787 + attempt; on failure tries the next port, five ports in all.
    // Never while remote control is off.
    void start(int attempt = 0);
    void stop();

    // A client waits for the next snapshot (the long-polled event stream).
    void waitForEvents(std::function<void(const RemoteSnapshot &)> reply);
    int waitingClients() const { return static_cast<int>(m_waiting.size()); }
    // While listening, answers every waiting client with a fresh snapshot.
    void publishSnapshot();

Q_SIGNALS:
    void listeningChanged();
    void lastErrorChanged();

private Q_SLOTS:
    void handleWake(bool goingToSleep);

private:
    void acceptPending();

    QTcpServer *m_server = nullptr;
    std::optional<QString> m_lastError;
    std::vector<std::function<void(const RemoteSnapshot &)>> m_waiting;
    bool m_observingWake = false;
    int m_lastAttempt = 0;
};

} // namespace kavrit
