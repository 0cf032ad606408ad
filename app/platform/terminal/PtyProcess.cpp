#include "app/platform/terminal/PtyProcess.h"

#include "app/platform/ChildProcess.h"
#include "app/platform/DescriptorLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <thread>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <vector>

namespace kavrit::platform {

namespace {

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

void closeDescriptorsFrom(int first)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(first), ~0U, 0) == 0)
        return;
#endif
    struct rlimit limit {};
    rlim_t max = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        max = limit.rlim_cur;
    if (max > 65536)
        max = 65536;
    for (int fd = first; fd < int(max); ++fd)
        ::close(fd);
}

void signalGroup(pid_t group, int signal)
{
    if (group > 1)
        ::kill(-group, signal);
}

// Kills what a terminal runs at once: under the guard, the guard kills its whole tree (never
// SIGKILL for the guard itself, whose orphans would go to init); without it, the child's group.
void killTree(pid_t waited, pid_t leader, bool guarded)
{
    signalGroup(leader, SIGKILL);
    if (guarded) {
        ::kill(waited, SIGUSR1);
        return;
    }
    signalGroup(waited, SIGKILL);
    ::kill(waited, SIGKILL);
}

// What a terminal's first process tells the program, once, on a close-on-exec pipe: the errno of
// the folder it could not enter, or the session leader it started under the guard.
struct StartReport {
    int folderError = 0;
    pid_t leader = 0;
};

// Async-signal-safe decimal text of a pid, into `text` (at least 24 bytes).
void formatPid(pid_t pid, char *text)
{
    char digits[24];
    int n = 0;
    unsigned long value = pid > 0 ? (unsigned long)pid : 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < int(sizeof digits));
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
}

// Children whose view went away while they still ran: SIGKILL after the grace, and
// waitpid until they are gone, so none is left a zombie.
class ChildReaper : public QObject {
public:
    static ChildReaper *instance()
    {
        static QPointer<ChildReaper> reaper;
        if (!reaper && QCoreApplication::instance())
            reaper = new ChildReaper(QCoreApplication::instance());
        return reaper;
    }

    // `pid` is the process to wait for (the guard, or the child itself), `leader` the session
    // leader it runs.
    void adopt(pid_t pid, pid_t leader, bool guarded, int graceMilliseconds)
    {
        m_children.push_back({pid, leader, guarded, QDeadlineTimer(graceMilliseconds), false});
        if (!m_timer.isActive())
            m_timer.start();
    }

    ~ChildReaper() override
    {
        for (Child &child : m_children) {
            if (!child.killed)
                killTree(child.pid, child.leader, child.guarded);
            while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

private:
    struct Child {
        pid_t pid;
        pid_t leader;
        bool guarded;
        QDeadlineTimer killAt;
        bool killed;
    };

    explicit ChildReaper(QObject *parent) : QObject(parent)
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    void tick()
    {
        for (auto it = m_children.begin(); it != m_children.end();) {
            const pid_t r = ::waitpid(it->pid, nullptr, WNOHANG);
            if (r == it->pid || (r < 0 && errno == ECHILD)) {
                it = m_children.erase(it);
                continue;
            }
            if (!it->killed && it->killAt.hasExpired()) {
                killTree(it->pid, it->leader, it->guarded);
                it->killed = true;
            }
            ++it;
        }
        if (m_children.empty())
            m_timer.stop();
    }

    std::vector<Child> m_children;
    QTimer m_timer;
};

} // namespace

// Shared by the GUI thread and the reader thread.
struct PtyProcess::Reader {
    std::mutex mutex;
    std::condition_variable space; // pending has room again, or stop
    QByteArray pending;
    bool eof = false;
    bool stop = false;
    std::atomic<bool> notified{false};
    int wakeFd = -1;  // eventfd: ends the reader's poll
    int readyFd = -1; // eventfd: output waits for the GUI thread (a socket notifier watches it)
    std::thread thread;
};

namespace {

void signalEventFd(int fd)
{
    const quint64 one = 1;
    const ssize_t ignored = ::write(fd, &one, sizeof one);
    (void)ignored;
}

void clearEventFd(int fd)
{
    quint64 value;
    const ssize_t ignored = ::read(fd, &value, sizeof value);
    (void)ignored;
}

} // namespace

PtyProcess::PtyProcess(QObject *parent) : QObject(parent)
{
}

std::shared_ptr<PtyProcess::Reader> PtyProcess::makeReader()
{
    auto reader = std::make_shared<Reader>();
    reader->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader->readyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reader->wakeFd >= 0 && reader->readyFd >= 0)
        return reader;
    m_error = QStringLiteral("Cannot read the pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    for (int fd : {reader->wakeFd, reader->readyFd}) {
        if (fd >= 0)
            ::close(fd);
    }
    return nullptr;
}

void PtyProcess::startReader(std::shared_ptr<Reader> reader)
{
    m_readyNotifier = new QSocketNotifier(reader->readyFd, QSocketNotifier::Read, this);
    connect(m_readyNotifier, &QSocketNotifier::activated, this, [this] { deliver(); });
    const int master = m_master;
    // The thread ends before the reader and the descriptor go (stopReader).
    reader->thread = std::thread([reader = reader.get(), master] {
        std::vector<char> buffer(static_cast<size_t>(kReadChunk));
        auto notify = [&] {
            if (!reader->notified.exchange(true))
                signalEventFd(reader->readyFd);
        };
        for (;;) {
            {
                std::unique_lock lock(reader->mutex);
                reader->space.wait(lock, [&] { return reader->stop || reader->pending.size() < kMaxPendingBytes; });
                if (reader->stop)
                    return;
            }
            pollfd fds[2] = {{master, POLLIN, 0}, {reader->wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents & POLLIN) {
                clearEventFd(reader->wakeFd);
                continue;
            }
            const ssize_t n = ::read(master, buffer.data(), buffer.size());
            if (n > 0) {
                {
                    std::lock_guard lock(reader->mutex);
                    reader->pending.append(buffer.data(), n);
                }
                notify();
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            break; // 0 or EIO: the last writer of the pty is gone
        }
        {
            std::lock_guard lock(reader->mutex);
            reader->eof = true;
        }
        notify();
    });
    m_reader = std::move(reader);
}

void PtyProcess::stopReader()
{
    if (!m_reader)
        return;
    {
        std::lock_guard lock(m_reader->mutex);
        m_reader->stop = true;
    }
    m_reader->space.notify_all();
    signalEventFd(m_reader->wakeFd);
    m_reader->thread.join();
    delete m_readyNotifier;
    m_readyNotifier = nullptr;
    ::close(m_reader->wakeFd);
    ::close(m_reader->readyFd);
    m_reader.reset();
    m_delivering.clear();
    m_delivered = 0;
}

void PtyProcess::signalHangup()
{
    const pid_t leader = awaitLeader();
    // The pty's foreground job may be a group of its own (a pipeline the shell started).
    if (m_master >= 0) {
        const pid_t foreground = ::tcgetpgrp(m_master);
        if (foreground != leader) {
            signalGroup(foreground, SIGHUP);
            signalGroup(foreground, SIGCONT);
        }
    }
    signalGroup(leader, SIGHUP);
    signalGroup(leader, SIGCONT);
}

void PtyProcess::readReport(int waitMilliseconds) const
{
    if (m_report < 0)
        return;
    StartReport report;
    ssize_t n;
    for (;;) {
        n = ::read(m_report, &report, sizeof report);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitMilliseconds > 0) {
            pollfd ready{m_report, POLLIN, 0};
            const int polled = ::poll(&ready, 1, std::exchange(waitMilliseconds, 0));
            if (polled > 0)
                continue;
        }
        break;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return; // not written yet
    if (n == ssize_t(sizeof report)) {
        if (report.folderError != 0)
            m_folderError = report.folderError;
        if (report.leader > 0)
            m_leader = report.leader;
    }
    ::close(m_report);
    m_report = -1;
}

pid_t PtyProcess::pid() const
{
    if (m_reaped)
        return 0;
    if (m_leader <= 0 && m_guarded)
        readReport(0);
    return m_leader;
}

pid_t PtyProcess::awaitLeader()
{
    if (m_reaped)
        return 0;
    // The first process writes it as soon as the child runs, a moment after the start; one that
    // is slow to (its folder on a stalled mount) is waited for once, briefly.
    if (m_leader <= 0 && m_guarded)
        readReport(std::exchange(m_leaderAwaited, true) ? 0 : kLeaderWaitMilliseconds);
    return m_leader;
}

PtyProcess::~PtyProcess()
{
    if (isRunning()) {
        if (!m_terminating)
            signalHangup();
        if (ChildReaper *reaper = ChildReaper::instance()) {
            reaper->adopt(m_pid, awaitLeader(), m_guarded, kKillGraceMilliseconds);
        } else {
            killTree(m_pid, awaitLeader(), m_guarded);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    stopReader();
    if (m_master >= 0)
        ::close(m_master);
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    if (m_report >= 0)
        ::close(m_report);
}

void PtyProcess::setFolderFallback(const QString &folder, const QByteArray &notice)
{
    m_fallbackFolder = folder;
    m_fallbackNotice = notice;
}

bool PtyProcess::start(const QString &executable, const QStringList &arguments, const QStringList &environment,
                       const QString &workingDirectory, int rows, int columns, int pixelWidth, int pixelHeight)
{
    if (m_started) {
        m_error = QStringLiteral("The process has already been started.");
        return false;
    }
    QString program = executable;
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty())
            program = found;
    }

    // Everything the child needs is built before fork: after it, only async-signal-safe
    // calls are allowed.
    const QByteArray exe = QFile::encodeName(program);
    std::vector<QByteArray> argStore;
    argStore.push_back(exe);
    for (const QString &a : arguments)
        argStore.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString &e : environment)
        envStore.push_back(e.toUtf8());
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDirectory);
    QByteArray execFailure = "kavrit: cannot run " + exe;
    if (::access(exe.constData(), X_OK) != 0)
        execFailure += QByteArray(": ") + std::strerror(errno);
    execFailure += "\r\n";
    // A child that cannot enter its folder would work on the files of another: unless it may
    // fall back, it tells the parent on this pipe and ends before anything runs.
    const QByteArray fallback = QFile::encodeName(m_fallbackFolder);
    const QByteArray notice = m_fallbackNotice;

    // The terminal's tree runs under the guard, as every other tree of the program does: the
    // first process becomes the child subreaper, starts the program as the leader of a session
    // of its own on the pty, and then runs the guard over it. What leaves the session (a
    // daemon, a setsid) still ends with the terminal and with the program.
    const QString &guard = ChildProcess::guardProgram();
    const bool guarded = !guard.isEmpty();
    std::vector<QByteArray> guardStore;
    guardStore.push_back(QFile::encodeName(guard));
    for (const QString &a : ChildProcess::guardArgumentsForStartedChild())
        guardStore.push_back(a.toUtf8());
    char leaderText[24] = {};
    std::vector<char *> guardArgv;
    for (QByteArray &a : guardStore)
        guardArgv.push_back(a.data());
    guardArgv.push_back(leaderText);
    guardArgv.push_back(nullptr);

    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(qBound(1, rows, 0xffff));
    size.ws_col = static_cast<unsigned short>(qBound(1, columns, 0xffff));
    size.ws_xpixel = static_cast<unsigned short>(qBound(0, pixelWidth, 0xffff));
    size.ws_ypixel = static_cast<unsigned short>(qBound(0, pixelHeight, 0xffff));

    const auto failed = [this](const char *what) {
        m_error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return failed("Cannot open a pseudo-terminal");
    // No other child the program starts meanwhile may hold the terminal open.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    int report[2] = {-1, -1};
    char slaveName[128] = {};
    const auto closeAll = qScopeGuard([&] {
        for (int fd : {master, slave, report[0], report[1]})
            if (fd >= 0)
                ::close(fd);
    });
    if (::ptsname_r(master, slaveName, sizeof slaveName) != 0)
        return failed("Cannot open a pseudo-terminal");
    if (::pipe2(report, O_CLOEXEC) != 0)
        return failed("Cannot start the process");
    struct termios mode {};
    if (::tcgetattr(slave, &mode) == 0) {
        mode.c_iflag |= IUTF8;
        ::tcsetattr(slave, TCSANOW, &mode);
    }

    // The leader opens the terminal by its name after setsid, so that it becomes the session's
    // controlling terminal; every signal is back to its default and none is blocked.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    const auto destroySpawn = qScopeGuard([&] {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    });
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slaveName, O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // What the guard takes with sigtimedwait, blocked from before it runs.
    sigset_t guardSignals;
    sigemptyset(&guardSignals);
    for (const int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&guardSignals, s);

    std::shared_ptr<Reader> reader = makeReader();
    if (!reader)
        return false;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(reader->wakeFd);
        ::close(reader->readyFd);
        return failed("Cannot start the process");
    }
    if (pid == 0) {
        // Unguarded, the child is hung up as its terminal would be when the program ends, a
        // crash included; the guard gets SIGTERM and ends the tree. The thread that forks is the
        // GUI thread, which lives as long as the program.
        ::prctl(PR_SET_PDEATHSIG, guarded ? SIGTERM : SIGHUP);
        if (::getppid() != parent)
            ::_exit(129);
        ::setsid();
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s)
            ::sigaction(s, &action, nullptr);
        ::sigprocmask(SIG_SETMASK, guarded ? &guardSignals : &none, nullptr);
        // The terminal on 0-2 and the report on 3, whatever numbers they had.
        const int terminal = ::fcntl(slave, F_DUPFD, 10);
        const int reportFd = ::fcntl(report[1], F_DUPFD, 10);
        if (!guarded)
            ::ioctl(terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(terminal, fd);
        ::dup2(reportFd, 3);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        closeDescriptorsFrom(4);
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
            const int error = errno;
            if (fallback.isEmpty()) {
                const StartReport refused{error, 0};
                const ssize_t ignored = ::write(3, &refused, sizeof refused);
                (void)ignored;
                ::_exit(127);
            }
            if (!notice.isEmpty()) {
                const ssize_t ignored = ::write(STDERR_FILENO, notice.constData(), size_t(notice.size()));
                (void)ignored;
            }
            // Never the program's own working folder.
            if (::chdir(fallback.constData()) != 0) {
                const int rooted = ::chdir("/");
                (void)rooted;
            }
        }
        restoreDescriptorLimitInChild();
        if (guarded) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
            pid_t leader = 0;
            if (::posix_spawn(&leader, exe.constData(), &actions, &attributes, argv.data(), envp.data()) != 0) {
                const ssize_t ignored = ::write(STDERR_FILENO, execFailure.constData(), size_t(execFailure.size()));
                (void)ignored;
                ::_exit(127);
            }
            const StartReport started{0, leader};
            const ssize_t written = ::write(3, &started, sizeof started);
            (void)written;
            formatPid(leader, leaderText);
            ::execve(guardArgv[0], guardArgv.data(), envp.data());
            // The guard went since the program looked: wait for the tree as it would, ending
            // as the leader did.
            int status = 0;
            for (;;) {
                int raw = 0;
                const pid_t reaped = ::waitpid(-1, &raw, 0);
                if (reaped == leader)
                    status = raw;
                if (reaped < 0 && errno != EINTR)
                    break;
            }
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        ::execve(exe.constData(), argv.data(), envp.data());
        const ssize_t ignored = ::write(STDERR_FILENO, execFailure.constData(), size_t(execFailure.size()));
        (void)ignored;
        ::_exit(127);
    }

    m_report = std::exchange(report[0], -1);
    ::fcntl(m_report, F_SETFL, ::fcntl(m_report, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_pid = pid;
    m_guarded = guarded;
    if (!guarded)
        m_leader = pid;
    m_master = std::exchange(master, -1);
    m_started = true;
    startReader(std::move(reader));
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyProcess::writePending);

    m_pidfd = openPidFd(pid);
    if (m_pidfd >= 0) {
        m_pidNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_pidNotifier, &QSocketNotifier::activated, this, &PtyProcess::onChildEvent);
    } else {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(50);
        connect(m_pollTimer, &QTimer::timeout, this, &PtyProcess::onChildEvent);
        m_pollTimer->start();
    }
    return true;
}

void PtyProcess::deliver(bool everything)
{
    // A nested event loop in the sink delivers nothing: the outer call goes on in order.
    if (!m_reader || m_inDeliver)
        return;
    QPointer<PtyProcess> guard(this);
    m_inDeliver = true;
    const auto done = qScopeGuard([&] {
        if (guard)
            m_inDeliver = false;
    });
    QElapsedTimer timer;
    timer.start();
    clearEventFd(m_reader->readyFd);
    bool taken = false;
    for (;;) {
        if (m_delivered >= m_delivering.size()) {
            // `everything` is what has been read by now: a job that keeps writing to a
            // pty held open after the child ended cannot keep this loop going.
            if (everything && taken)
                return;
            taken = true;
            bool eof = false;
            m_delivering.clear();
            m_delivered = 0;
            {
                std::lock_guard lock(m_reader->mutex);
                m_reader->notified = false;
                m_delivering.swap(m_reader->pending);
                eof = m_reader->eof;
            }
            m_reader->space.notify_one();
            if (m_delivering.isEmpty()) {
                if (eof)
                    onHangup();
                return;
            }
        }
        const qsizetype n = qMin(kReadChunk, m_delivering.size() - m_delivered);
        const QByteArray chunk = m_delivering; // the sink may run an event loop that delivers
        m_delivered += n;
        if (m_sink)
            m_sink(QByteArrayView(chunk.constData() + m_delivered - n, n));
        if (!guard || !m_reader)
            return;
        // Leave the rest for the next turn of the event loop: input and painting come first.
        if (!everything && timer.elapsed() >= kBatchMilliseconds) {
            signalEventFd(m_reader->readyFd); // called again on the next turn
            return;
        }
    }
}

void PtyProcess::write(QByteArrayView bytes)
{
    if (m_master < 0 || bytes.isEmpty())
        return;
    if (!m_writeQueue.isEmpty()) {
        m_writeQueue.append(bytes.data(), bytes.size());
        return;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return; // EIO: the child is gone; its end arrives through the read side
    }
    if (done < bytes.size()) {
        m_writeQueue.append(bytes.data() + done, bytes.size() - done);
        m_writeNotifier->setEnabled(true);
    }
}

void PtyProcess::writePending()
{
    while (m_master >= 0 && !m_writeQueue.isEmpty()) {
        const ssize_t n = ::write(m_master, m_writeQueue.constData(), size_t(m_writeQueue.size()));
        if (n > 0) {
            m_writeQueue.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        m_writeQueue.clear();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void PtyProcess::setWindowSize(int rows, int columns, int pixelWidth, int pixelHeight)
{
    if (m_master < 0)
        return;
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(qBound(1, rows, 0xffff));
    size.ws_col = static_cast<unsigned short>(qBound(1, columns, 0xffff));
    size.ws_xpixel = static_cast<unsigned short>(qBound(0, pixelWidth, 0xffff));
    size.ws_ypixel = static_cast<unsigned short>(qBound(0, pixelHeight, 0xffff));
    ::ioctl(m_master, TIOCSWINSZ, &size);
}

void PtyProcess::terminate()
{
    if (!isRunning()) {
        closeMaster();
        maybeFinish();
        return;
    }
    if (!m_terminating) {
        m_terminating = true;
        signalHangup();
        m_killTimer = new QTimer(this);
        m_killTimer->setSingleShot(true);
        connect(m_killTimer, &QTimer::timeout, this, [this] {
            if (!m_reaped)
                killTree(m_pid, awaitLeader(), m_guarded);
        });
        m_killTimer->start(kKillGraceMilliseconds);
    }
    closeMaster();
}

void PtyProcess::hangUp()
{
    if (!isRunning()) {
        closeMaster();
        maybeFinish();
        return;
    }
    signalHangup();
    // The pty closes a moment later (or when the child is reaped, whichever comes first): a
    // shell that reads the end of its terminal before it has taken the signal leaves as on
    // "exit", without hanging up its jobs.
    if (!m_hangupTimer) {
        m_hangupTimer = new QTimer(this);
        m_hangupTimer->setSingleShot(true);
        connect(m_hangupTimer, &QTimer::timeout, this, [this] {
            closeMaster();
            maybeFinish();
        });
        m_hangupTimer->start(kHangupGraceMilliseconds);
    }
}

void PtyProcess::onHangup()
{
    closeMaster();
    if (!m_reaped)
        reap();
    maybeFinish();
}

void PtyProcess::onChildEvent()
{
    if (!reap())
        return;
    if (m_master >= 0) {
        // Output the child wrote just before it ended may still be on its way through
        // the tty layer: the reader gets it until the pty hangs up, or for a moment when
        // a background job keeps it open.
        if (!m_drainTimer) {
            m_drainTimer = new QTimer(this);
            m_drainTimer->setSingleShot(true);
            connect(m_drainTimer, &QTimer::timeout, this, [this] {
                QPointer<PtyProcess> guard(this);
                deliver(true);
                if (!guard)
                    return;
                closeMaster();
                maybeFinish();
            });
            m_drainTimer->start(kDrainGraceMilliseconds);
        }
        return;
    }
    maybeFinish();
}

bool PtyProcess::reap()
{
    if (m_reaped)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    if (r == m_pid) {
        if (WIFEXITED(status))
            m_exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            m_exitCode = 128 + WTERMSIG(status);
        else
            return false;
    } else {
        m_exitCode.reset(); // reaped elsewhere: the code is lost
    }
    readReport(0);
    m_reaped = true;
    if (m_pidNotifier) {
        m_pidNotifier->setEnabled(false);
        m_pidNotifier->deleteLater();
        m_pidNotifier = nullptr;
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
        m_pidfd = -1;
    }
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_killTimer)
        m_killTimer->stop();
    return true;
}

void PtyProcess::closeMaster()
{
    if (m_master < 0)
        return;
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->deleteLater();
    }
    m_writeNotifier = nullptr;
    stopReader();
    ::close(m_master);
    m_master = -1;
    m_writeQueue.clear();
    if (m_drainTimer)
        m_drainTimer->stop();
    if (m_hangupTimer)
        m_hangupTimer->stop();
    // Without a pidfd the poll timer runs until the reaping.
}

void PtyProcess::maybeFinish()
{
    if (m_finished || !m_reaped || m_master >= 0)
        return;
    m_finished = true;
    Q_EMIT finished(m_exitCode);
}

} // namespace kavrit::platform
