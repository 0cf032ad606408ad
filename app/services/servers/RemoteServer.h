#pragma once

#include "app/services/servers/RemoteClock.h"
#include "app/services/servers/RemotePairing.h"
#include "app/services/servers/RemoteTokenStore.h"
#include "core/net/ReadingSlots.h"
#include "core/remote/RemoteRecords.h"
#include "core/remote/RemoteResponse.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kavrit {

// How the workspace took a remote command.
enum class RemoteCommandOutcome { done, unknownSession, refused };

// The remote-control server a phone on the local network pairs with: plain HTTP/1.1, one
// request per connection. It knows nothing of the workspace: it asks the store through the
// three functions the store installs. It listens only while remote access is on, accepts
// peers on loopback, private and link-local addresses only, and every /api request must
// carry the pairing token, a Host of this machine with our port and no foreign Origin.
class RemoteServer : public RemotePairing {
    Q_OBJECT
public:
    struct Options {
        quint16 basePort = 8787;
        std::shared_ptr<RemoteClock> clock;             // event-loop timers when none
        std::shared_ptr<RemoteTokenStore> tokens;       // the Secret Service when none
    };
    explicit RemoteServer(QObject *parent = nullptr);
    explicit RemoteServer(Options options, QObject *parent = nullptr);
    ~RemoteServer() override;

    static constexpr int attempts = 5;
    static constexpr int maxClients = 12;
    // Connections that have not yet sent a whole head with the token, nor a whole request:
    // per peer, and in all, so that a stranger on the network cannot take the slots of
    // paired phones' polls. A newcomer is read first (a quick request needs no place), then
    // takes the place of its own peer's oldest, or when all are taken of the connection of
    // least worth (ReadingSlots): one stopped in the middle of a request before one that sent
    // nothing, none for a newcomer worth less; an address that keeps leaving connections
    // half-sent, or whose /24 does, holds one place, one that sent the token lately never
    // gives way to one that did not, and one that sent nothing and is younger than a second
    // gives way only to more worth.
    static constexpr int maxReadingPerPeer = 4;
    static constexpr int maxReading = 8;
    static constexpr int headDeadlineMs = 3000;
    static constexpr int requestDeadlineMs = 12000;
    static constexpr int pollDeadlineMs = 25000;
    static constexpr qsizetype maxRequestBytes = 81920;
    static constexpr qsizetype readChunk = 16384;

    std::function<RemoteSnapshot()> snapshotProvider;
    std::function<RemoteCommandOutcome(const RemoteCommand &)> commandHandler;
    std::function<std::optional<RemoteFeed>(const QString &sessionID, bool raw)> feedProvider;

    // The "remote.enabled" setting; off unless the user turned it on.
    static bool isEnabledSetting();

    // RemotePairing
    bool isEnabled() const override { return isEnabledSetting(); }
    void setEnabled(bool enabled) override;
    bool isRunning() const override { return m_running; }
    int port() const override { return m_port; }
    std::optional<QString> pairingURL() const override { return m_pairingURL; }
    std::optional<QString> lastError() const override { return m_lastError; }
    int connectedClients() const override { return int(m_clients.size()); }
    TokenState tokenState() const override { return m_tokenState; }
    void regenerateToken() override;

    // Turns remote control on: makes the token, listens on the first free port of
    // 8787-8791 and sets "remote.enabled". Nothing when already listening.
    void start();
    // Turns it off: closes every connection and the listener, clears "remote.enabled".
    void stop();
    // The change notice: answers the parked polls whose revision is out of date.
    void publishSnapshot();
    // After a wake from sleep: closes every connection, listens again when the listener died.
    void handleWake();

    QTcpServer *listener() const;
    QString token() const { return m_token; }
    int parkedClients() const { return int(m_parked.size()); }
    // The names a Host header may use for this machine: its addresses, "localhost", its
    // host name (and with ".local").
    static QStringList localNames();
    // Peers on loopback, private (10/8, 172.16/12, 192.168/16, fc00::/7) and link-local
    // (169.254/16, fe80::/10) addresses.
    static bool isLocalPeer(const QHostAddress &address);
    // Whose standing a connection counts toward: an IPv4 address (an IPv4-mapped one too) on
    // its own, an IPv6 one by its /64, within which a host picks new addresses at will.
    static QString peerKey(const QHostAddress &address);
    // Whose strikes a peer shares besides its own: an IPv4 address's /24, as an IPv6 /64 (its
    // own key) holds its addresses, so that churn spread over a network's addresses counts.
    static QString strikeGroup(const QString &peerKey);
    // The address of this machine a phone on the same network reaches: an IPv4 address of an
    // interface that is up, not loopback and not link-local, the physical ones first; else
    // the host name.
    static QString pairingHost();

private Q_SLOTS:
    void onPrepareForSleep(bool goingToSleep);

private:
    struct Client;
    void loadToken();
    void adoptToken(const QString &token, bool persist);
    void ensureToken();
    void listenFrom(int attempt);
    void stopListener();
    void refreshPairingURL();
    void observeWake();
    void acceptPending();
    // Reads what has come in on the connections holding a place, so that one whose head with
    // the token (or whole request) is in gets out of the way of an eviction.
    void readArrived();
    // Takes in what the kernel holds for the connection, without waiting.
    void readWaiting(Client &client);
    void read(const QUuid &id);
    void respond(Client &client);
    RemoteSnapshot currentSnapshot() const;
    void park(Client &client, qint64 since);
    void unpark(Client &client);
    void pollTimeout(const QUuid &id);
    void send(Client &client, const RemoteResponse &response);
    // `struck`: the peer's fault (put out, out of time, closed half-sent), which counts
    // against its standing when the connection had not yet shown a whole request.
    void drop(const QUuid &id, bool struck = true);
    void dropSerial(quint64 serial);
    void dropAll();
    QString pageHTML();
    void setError(std::optional<QString> error);

    Options m_options;
    QTcpServer *m_server = nullptr;
    bool m_running = false;
    int m_port;
    std::optional<QString> m_pairingURL;
    std::optional<QString> m_lastError;
    QString m_token;
    TokenState m_tokenState = TokenState::none;
    bool m_tokenAsked = false;   // the store was read (or a token made) in this run
    bool m_startWhenLoaded = false;
    bool m_observingWake = false;
    QHash<QUuid, std::shared_ptr<Client>> m_clients;
    QSet<QUuid> m_parked;
    ReadingSlots m_reading{maxReading, maxReadingPerPeer, &RemoteServer::strikeGroup};
    quint64 m_nextSerial = 0;
    std::optional<std::pair<QString, QString>> m_pageCache;   // language, html
};

} // namespace kavrit
