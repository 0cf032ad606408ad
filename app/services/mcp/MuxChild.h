#pragma once

#include "core/mcp/MCPCatalog.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QProcess;

namespace kavrit {

// One shared stdio MCP server: a single child process that it initialises once, whose
// clients' requests it forwards under ids of its own and whose replies it gives back to each
// caller under the caller's id. The child starts on the first message and again after it
// ended. GUI thread only.
class MuxChild : public QObject {
    Q_OBJECT
public:
    // Called once per client message: reply bytes, or empty for "no reply body".
    using Respond = std::function<void(const QByteArray &)>;

    static constexpr int defaultTimeoutMs = 300000;

    // `home`: the folder a user-scope server without its own cwd runs in.
    MuxChild(const MCPServer &server, const QString &home, QObject *parent = nullptr);
    ~MuxChild() override;

    const MCPServer &server() const { return m_server; }
    void handle(const QByteArray &body, Respond respond);
    // Answers every waiting request with "shared server exited".
    void failAll();
    // Ends the child (SIGTERM, then SIGKILL if it lingers past `graceMs`) and fails what waits.
    void stop(int graceMs = 1000);
    // Asks the child to end (its input closed, SIGTERM) without waiting: a later stop() waits
    // only for what is left.
    void askToStop();
    // Waits until the child has ended or `deadline` passed; true when it has ended.
    bool waitForEnd(const QDeadlineTimer &deadline);

    bool isRunning() const;
    qint64 processId() const;
    void setTimeoutForTesting(int ms) { m_timeoutMs = ms; }

private:
    struct Pending {
        QJsonValue original;
        Respond respond;
    };
    struct AwaitingInit {
        std::optional<QJsonValue> clientVersion;
        QJsonValue id;
        Respond respond;
    };

    void spawn();
    void send(const QJsonObject &message);
    void ingest(const QByteArray &chunk);
    void route(const QJsonObject &message);
    QByteArray initializeReply(const QJsonValue &id, const std::optional<QJsonValue> &clientVersion) const;
    void expire(qint64 childID);
    void childExited(QProcess *process);

    MCPServer m_server;
    QString m_home;
    QPointer<QProcess> m_process;
    QByteArray m_stdoutBuffer;
    qint64 m_nextID = 1;
    QHash<qint64, Pending> m_pending;
    std::optional<QJsonObject> m_childInitResult;
    std::vector<AwaitingInit> m_awaitingInit;
    int m_timeoutMs = defaultTimeoutMs;
    bool m_stopAsked = false;   // askToStop() has been sent
};

} // namespace kavrit
