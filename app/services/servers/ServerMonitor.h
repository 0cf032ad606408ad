#pragma once

#include "core/browser/ServerScan.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

#include <functional>

namespace kavrit {

// The dev servers running on this machine: every 5 s while the application is active it
// lists the listening sockets (the browser's local-server scan), sends each listener it has
// not yet heard answer one HTTP request (at most three times), and publishes those that
// answered. One instance for the run, owned by the application; views read `servers`.
class ServerMonitor : public QObject {
    Q_OBJECT
public:
    // Listeners with their command lines and folders, blocking; and whether a port answers
    // HTTP, blocking for at most 1.2 s.
    using Scan = std::function<QList<LocalServer>()>;
    using Probe = std::function<bool(int port)>;
    struct Options {
        Scan scan;                      // the browser's local-server scan when none
        Probe probe;                    // probe() when none
        bool followApplication = true;  // scan only while the application is active
        // The program's own listeners (browser bridge, remote control, MCP multiplexer) are
        // no dev servers: stopping one would end the program. 0 is this process.
        qint32 ownPid = 0;
        // The agent sessions' terminal children, each the leader of a session of its own, with
        // the name of the CLI each runs, asked on the GUI thread before each scan: what the CLI
        // holds is its session's, no dev server, and stopping it would end the session
        // (AgentListeners). None: no agents.
        std::function<QHash<qint32, QString>()> agentLeaders;
        int intervalMs = 5000;
        int rescanAfterStopMs = 800;
        int killAfterMs = 2500;
    };
    explicit ServerMonitor(QObject *parent = nullptr);
    explicit ServerMonitor(Options options, QObject *parent = nullptr);
    ~ServerMonitor() override;

    static constexpr int maxProbes = 3;

    const QList<LocalServer> &servers() const { return m_servers; }
    bool isScanning() const { return m_scanning; }

    // SIGTERM now and SIGKILL 2.5 s later if it still runs, both through a pidfd so that
    // a process id reused meanwhile is never hit; the pidfd is taken only when its process
    // started when the row's holder did. The server leaves the list at once.
    void stop(const LocalServer &server);
    // One scan now, unless one runs.
    void refresh();

    // Whether the port answers HTTP at all (any status): on 127.0.0.1, else on [::1].
    static bool probe(int port);

    // One scan's bookkeeping over the listeners found: a listener that answered once is kept
    // without asking again; one that failed three probes is no longer asked while it listens.
    struct Step {
        QList<LocalServer> servers;
        QSet<QString> verified;
        QHash<QString, int> failures;
    };
    static Step step(const QList<LocalServer> &listeners, const QSet<QString> &verified,
                     const QHash<QString, int> &failures, const Probe &probe);

Q_SIGNALS:
    void serversChanged();

private:
    void start();
    void pause();

    Options m_options;
    QList<LocalServer> m_servers;
    QSet<QString> m_verified;
    QHash<QString, int> m_failures;
    QTimer m_timer;
    bool m_scanning = false;
    // Scans run on a thread of the monitor's own, never on the shared pool that start-up
    // work waits on; a scan still probing when the monitor goes stops at its next listener.
    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};

} // namespace kavrit
