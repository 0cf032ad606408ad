/*
 * Keeps a list of local listening processes that answer HTTP, and can end one of them on request.
 * A timer drives refresh(), which copies the monitor's state to a pool thread, where the listeners
 * are scanned, filtered and probed. The result returns through the application's event loop, so
 * the worker never writes the member state. The verified set and failure counts pass from one scan
 * to the next, which spares known ports another probe. stop() signals through a pidfd and scans
 * again afterwards.
 */
#include "app/services/servers/ServerMonitor.h"

#include "app/services/browser/LocalServerScanner.h"
#include "core/servers/AgentListeners.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QThreadPool>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace kavrit {

namespace {

// The descriptor keeps naming one process even after its id is given to another. The caller must
// close it; -1 means there is none, also where the headers lack the call.
int pidfdOpen(qint32 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool pidfdSignal(int fd, int signal)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
#else
    (void)fd;
    (void)signal;
    return false;
#endif
}

QByteArray readProcStat(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Five bytes are enough to decide, and they may come in several pieces, hence the loop. A peer
// that closes or stays silent leaves fewer bytes, which counts as no answer.
bool answersHttp(const QHostAddress &address, int port, QDeadlineTimer deadline)
{
    QTcpSocket socket;
    socket.connectToHost(address, static_cast<quint16>(port));
    if (!socket.waitForConnected(int(std::min<qint64>(800, deadline.remainingTime()))))
        return false;
    socket.write("GET / HTTP/1.0\r\nHost: localhost:" + QByteArray::number(port) + "\r\n\r\n");
    QByteArray got;
    while (got.size() < 5 && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        got += socket.readAll();
    }
    return got.startsWith("HTTP/");
}

QList<LocalServer> withoutOwn(QList<LocalServer> listeners, qint32 ownPid)
{
    listeners.removeIf([ownPid](const LocalServer &s) { return s.pid == ownPid; });
    return listeners;
}

std::optional<AgentListeners::Process> readProcess(qint32 pid)
{
    std::optional<AgentListeners::Process> process = AgentListeners::fromStat(readProcStat(pid));
    if (process) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            process->arguments = AgentListeners::argumentsFromCmdline(cmdline.readAll());
    }
    return process;
}

QList<LocalServer> withoutAgents(QList<LocalServer> listeners, const QHash<qint32, QString> &leaders)
{
    // With no leaders there is nothing to match, so no process is looked up in /proc.
    if (!leaders.isEmpty())
        listeners.removeIf([&](const LocalServer &s) { return AgentListeners::isAgentOwn(s.pid, leaders, readProcess); });
    return listeners;
}

} // namespace

ServerMonitor::ServerMonitor(QObject *parent) : ServerMonitor(Options{}, parent) {}

ServerMonitor::ServerMonitor(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    m_pool.setMaxThreadCount(1);
    if (!m_options.scan)
        m_options.scan = [] { return LocalServerScanner::scan(); };
    if (!m_options.probe)
        m_options.probe = &ServerMonitor::probe;
    if (m_options.ownPid == 0)
        m_options.ownPid = qint32(::getpid());
    m_timer.setInterval(m_options.intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ServerMonitor::refresh);
    if (m_options.followApplication) {
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    start();
                else
                    pause();
            });
        }
        // The first scan waits for the event loop, so start-up never shares its first
        // moments with a walk over every process.
        QTimer::singleShot(0, this, [this] { start(); });
    }
}

ServerMonitor::~ServerMonitor()
{
    // Set before the wait, so a running scan skips its remaining probes; the wait then lasts no
    // longer than the step already under way.
    m_cancelled->store(true);
    m_pool.waitForDone();
}

void ServerMonitor::start()
{
    // A repeated activation while the timer runs causes no extra scan.
    if (m_timer.isActive())
        return;
    refresh();
    m_timer.start();
}

void ServerMonitor::pause()
{
    // A scan already under way still finishes and publishes its result.
    m_timer.stop();
}

void ServerMonitor::refresh()
{
    // One scan at a time: a second would start from the same old state, and its result would
    // overwrite the first's.
    if (m_scanning)
        return;
    m_scanning = true;
    QPointer<ServerMonitor> self(this);
    const Scan scan = m_options.scan;
    const std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
    const Probe given = m_options.probe;
    const Probe probe = [given, cancelled](int port) { return !cancelled->load() && given(port); };
    const QSet<QString> verified = m_verified;
    const QHash<QString, int> failures = m_failures;
    const qint32 own = m_options.ownPid;
    // Asked for here, on the caller's thread; the worker gets only the resulting map.
    const QHash<qint32, QString> agents = m_options.agentLeaders ? m_options.agentLeaders() : QHash<qint32, QString>();
    m_pool.start([self, scan, probe, verified, failures, cancelled, own, agents] {
        if (cancelled->load())
            return;
        // Filtering comes before step(), so the program's own ports and the agents' are never
        // probed.
        Step result = step(withoutAgents(withoutOwn(scan(), own), agents), verified, failures, probe);
        if (cancelled->load())
            return;
        // Posted to the application object because the monitor may be gone by the time the call
        // runs; self is tested there, not on the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result)] {
                if (!self)
                    return;
                self->m_scanning = false;
                self->m_verified = result.verified;
                self->m_failures = result.failures;
                if (result.servers != self->m_servers) {
                    self->m_servers = result.servers;
                    emit self->serversChanged();
                }
            },
            Qt::QueuedConnection);
    });
}

// Builds the next state from the present listeners alone, so an id that vanished is forgotten and
// starts again at zero failures if it returns. A verified id is listed without a probe. An id with
// one failure that fails again is stored with 2; once its count reaches maxProbes it is carried
// along unchanged and no longer probed.
ServerMonitor::Step ServerMonitor::step(const QList<LocalServer> &listeners, const QSet<QString> &verified,
                                        const QHash<QString, int> &failures, const Probe &probe)
{
    Step out;
    for (const LocalServer &listener : listeners) {
        const QString id = listener.id();
        if (verified.contains(id)) {
            out.verified.insert(id);
            out.servers.append(listener);
            continue;
        }
        const int failed = failures.value(id, 0);
        if (failed >= maxProbes) {
            out.failures.insert(id, failed);
            continue;
        }
        if (probe(listener.port)) {
            out.verified.insert(id);
            out.servers.append(listener);
        } else {
            out.failures.insert(id, failed + 1);
        }
    }
    return out;
}

bool ServerMonitor::probe(int port)
{
    // A fixed end point shared by both tries: if the IPv4 connection uses up its 800 ms, about 400
    // ms remain for IPv6.
    const QDeadlineTimer deadline(1200);
    // A server bound only to the IPv6 loopback answers there.
    return answersHttp(QHostAddress::LocalHost, port, deadline) || answersHttp(QHostAddress::LocalHostIPv6, port, deadline);
}

void ServerMonitor::stop(const LocalServer &server)
{
    if (server.pid == m_options.ownPid)
        return;   // never the program itself, whatever a caller hands in
    // Opened before the start time is read: if the id changes hands in between, the times differ
    // and the descriptor is dropped.
    int fd = pidfdOpen(server.pid);
    // The pidfd names whatever process has the id now; it is the row's only if it started
    // when the row's did (an id freed since the scan may have been given again).
    if (fd >= 0 && server.startTime
        && ServerScan::startTimeFromStat(readProcStat(server.pid)) != server.startTime) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0)
        pidfdSignal(fd, SIGTERM);
    // If the port is still listening at the next scan, it has to answer a probe again to be
    // listed.
    m_verified.remove(server.id());
    const qsizetype before = m_servers.size();
    // Takes the row away at once; other ports of the same process stay until a scan finds them
    // closed.
    m_servers.removeIf([&](const LocalServer &s) { return s.pid == server.pid && s.port == server.port; });
    if (m_servers.size() != before)
        emit serversChanged();
    QPointer<ServerMonitor> self(this);
    QTimer::singleShot(m_options.rescanAfterStopMs, this, [self] {
        if (self)
            self->refresh();
    });
    if (fd < 0)
        return;   // gone already (or no pidfd here): nothing is signalled by a bare id
    // Tied to the application, not the monitor, so the kill and the close still happen when the
    // monitor is destroyed first.
    QTimer::singleShot(m_options.killAfterMs, QCoreApplication::instance(), [self, fd] {
        // Signal 0 delivers nothing and only tests whether the process can still be signalled.
        if (pidfdSignal(fd, 0))
            pidfdSignal(fd, SIGKILL);
        ::close(fd);
        if (self)
            self->refresh();
    });
}

} // namespace kavrit
