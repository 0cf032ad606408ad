#pragma once

#include "core/mcp/MCPCatalog.h"
#include "core/net/ReadingSlots.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kavrit {

class MuxChild;
struct HttpRequest;

// Lets several agent CLIs share one process of a stdio MCP server: each gets a loopback URL,
// speaks MCP's HTTP transport to it (one JSON-RPC message per POST, a plain JSON reply), and
// the multiplexer passes the traffic to one MuxChild per server. The same listener serves
// the tool-less stub at "/void". Every path starts with a secret made at each start, so
// only the agents handed a URL reach it; it binds 127.0.0.1 and refuses a foreign Host and
// any Origin, so a web page cannot reach it either. GUI thread only.
class MCPMultiplexer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxRequestBytes = 4194304;
    static constexpr int defaultReadTimeoutMs = 10000;
    // A connection must show the secret (a whole head with it) this soon, or it is closed.
    static constexpr int defaultProofTimeoutMs = 2000;
    // Connections open at once, and of them still to show the secret: a newcomer takes the
    // place of the oldest of those, so idle connections of anyone cannot shut the agents out.
    static constexpr int maxConnections = 256;
    static constexpr int maxUnproven = 64;

    // `home`: where user-scope servers without a cwd of their own run.
    explicit MCPMultiplexer(const QString &home, QObject *parent = nullptr);
    ~MCPMultiplexer() override;

    // Listens (at once, or already): false when no listener could be made.
    bool start();
    std::optional<quint16> port() const { return m_port; }
    bool isListening() const { return m_port.has_value(); }
    // The shared URL of a stdio server, registering its record; none for other transports
    // or when the listener cannot start.
    std::optional<QString> url(const MCPServer &server);
    // The stub's address; none when the listener cannot start.
    std::optional<QString> voidURL();
    // Ends every shared child (their waiting callers get "shared server exited") and closes
    // the listener. The next url() starts anew, with a new secret. The children are asked
    // together and given one second together, not one each.
    void stop();
    // The quit's first step: every child is asked to end, and nothing waits; stop() then only
    // collects what is left.
    void askChildrenToStop();
    static constexpr int stopGraceMs = 1000;

    // Letters and numbers kept, everything else "-", one for one.
    static QString slug(const QString &key);

    MuxChild *childForTesting(const MCPServer &server) const;
    int childCount() const { return int(m_children.size()); }
    void setReadTimeoutForTesting(int ms) { m_readTimeoutMs = ms; }
    void setProofTimeoutForTesting(int ms) { m_proofTimeoutMs = ms; }
    int openConnections() const { return int(m_open.size()); }

private:
    void accept();
    void answer(QTcpSocket *socket, const HttpRequest &request);
    bool proves(const HttpRequest &head) const;
    QString base() const;

    QString m_home;
    QTcpServer *m_listener = nullptr;
    std::optional<quint16> m_port;
    QByteArray m_secret;
    QHash<QString, MuxChild *> m_children;
    QHash<QString, QString> m_slugs;
    int m_readTimeoutMs = defaultReadTimeoutMs;
    int m_proofTimeoutMs = defaultProofTimeoutMs;
    QHash<quint64, QTcpSocket *> m_open;
    ReadingSlots m_unproven{maxUnproven, maxUnproven};
    quint64 m_nextConnection = 0;
    std::optional<QDeadlineTimer> m_stopAsked;   // the children's second, from the quit's start
};

} // namespace kavrit
