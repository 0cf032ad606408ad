/*
 * Runs a child process until it ends, its deadline passes or it is cancelled, and builds the git
 * calls on that. ChildRun::run spawns the child in its own process group, drain collects both
 * outputs, and the child is then reaped, after signals to its group if drain gave up. Git::runSync
 * adds git's environment and turns the outcome into a status and text, with -1 for a run that gave
 * no exit status. GitRunner::run repacks that as bytes and a time-out flag. Both block the calling
 * thread; Git::run hands the work on instead.
 */
#include "app/git/GitRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace kavrit {
namespace {

constexpr int kGraceMs = 2000;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Exit code 3 gives 3; a child ended by SIGKILL gives the bare signal number, 9.
int decodeStatus(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return WTERMSIG(raw);
    return -1;
}

// Waits up to ms for the child to end without reaping it, so its process group id stays
// taken while the rest of the group is signalled.
void waitForExit(pid_t pid, int ms)
{
    QDeadlineTimer deadline(ms);
#ifdef SYS_pidfd_open
    // A pidfd turns readable when the process ends, so one poll covers the whole wait. Where the
    // call fails, the loop below looks every 10 ms instead.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (::poll(&p, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        return;
    }
#endif
    while (!deadline.hasExpired()) {
        // While the child still runs, WNOHANG succeeds with si_pid 0, so only a match with pid
        // means it ended; WNOWAIT leaves it unreaped.
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno != EINTR)
            return;
        if (info.si_pid == pid)
            return;
        ::poll(nullptr, 0, 10);
    }
}

void reap(pid_t pid, int *rawStatus)
{
    while (::waitpid(pid, rawStatus, 0) < 0 && errno == EINTR) {
    }
}

// Drains both pipes until both end or the deadline passes. Answers whether both ended.
bool drain(int outFd, int errFd, QByteArray &out, QByteArray &err, const QDeadlineTimer &deadline,
           const std::atomic<bool> *cancel)
{
    // Both pipes are read side by side, since a child blocked on a full error pipe would never
    // finish its output. A slot turns -1 when its pipe ends; the descriptors stay the caller's to
    // close.
    int fds[2] = {outFd, errFd};
    QByteArray *buffers[2] = {&out, &err};
    char chunk[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polls[2];
        nfds_t count = 0;
        int which[2];
        // Only open pipes are polled, so positions shift: once the output has ended, polls[0] is
        // the error pipe and which[0] is 1, which sends its bytes to buffers[1].
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0) {
                polls[count] = {fds[i], POLLIN, 0};
                which[count++] = i;
            }
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0 || (cancel && cancel->load()))
            return false;
        // A run that can be cancelled looks at its flag a few times a second.
        const qint64 slice = cancel ? 100 : (1 << 30);
        // With a cancel flag, 30000 ms left gives a wait of 100 and 40 ms left gives 40. A
        // negative remaining time means a deadline that never passes.
        const qint64 wait = remaining < 0 ? slice : std::min(remaining, slice);
        const int ready = ::poll(polls, count, int(wait));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (ready == 0) {
            if (cancel)
                continue;
            return false;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int i = which[k];
            // A hang-up can arrive with bytes still in the pipe, so the end is taken from a read
            // of 0, not from the event. EINTR and EAGAIN keep the slot for the next pass.
            const ssize_t n = ::read(fds[i], chunk, sizeof chunk);
            if (n > 0)
                buffers[i]->append(chunk, n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                fds[i] = -1;
        }
    }
    return true;
}

QThreadPool &gitPool()
{
    // Never destroyed: a run still blocked at exit must not hold up the process.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // A run spends its time blocked in poll, so this bounds simultaneous runs: a 33rd waits
        // for a free thread.
        p->setMaxThreadCount(32);
        return p;
    }();
    return *pool;
}

} // namespace

namespace ChildRun {

QStringList environmentWith(const QList<std::pair<QString, QString>> &overrides)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : overrides)
        env.insert(name, value);
    return env.toStringList();
}

Result run(const Spec &spec)
{
    Result result;
    std::vector<QByteArray> argStore;
    argStore.push_back(spec.program.toLocal8Bit());
    for (const QString &arg : spec.arguments)
        argStore.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // This becomes the child's whole environment: an empty list leaves it without variables, not
    // with those of this process.
    std::vector<QByteArray> envStore;
    for (const QString &entry : spec.environment)
        envStore.push_back(entry.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray folder = spec.workingDirectory.toLocal8Bit();

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of children spawned by other threads, where a
    // stray write end would hold the pipe open. The dup2 actions below give this child copies at
    // 0, 1 and 2 without that flag.
    const int nullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullIn < 0 || ::pipe2(outPipe, O_CLOEXEC) < 0 || ::pipe2(errPipe, O_CLOEXEC) < 0) {
        for (int fd : {nullIn, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                ::close(fd);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nullIn, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a time-out can end everything it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Blocked and ignored signals stay so across exec. The empty mask and the default actions keep
    // the child from inheriting them, so the SIGTERM sent on a time-out is not masked from the
    // start.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    // The write ends closed below must go in this process too, or the pipes would never reach
    // their end and drain would run into its deadline.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(nullIn);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawnError != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }

    int raw = 0;
    const QDeadlineTimer deadline(std::max(spec.timeoutMs, 0));
    const bool ended = drain(outPipe[0], errPipe[0], result.output, result.errorOutput, deadline, spec.cancel);
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    // Closed before any signal goes out, so a child stuck writing to a full pipe is released by
    // the broken pipe.
    closeFd(outFd);
    closeFd(errFd);
    if (ended) {
        reap(pid, &raw);
        result.outcome = Result::Outcome::finished;
        result.status = decodeStatus(raw);
        return result;
    }
    ::kill(-pid, SIGTERM);
    waitForExit(pid, kGraceMs);
    // Whatever still runs in the group goes now; the unreaped child keeps the group id ours.
    ::kill(-pid, SIGKILL);
    reap(pid, &raw);
    result.outcome = spec.cancel && spec.cancel->load() ? Result::Outcome::cancelled : Result::Outcome::timedOut;
    result.output.clear();
    result.errorOutput.clear();
    return result;
}

} // namespace ChildRun

namespace Git {

Output runSync(const QStringList &args, const QString &folder, double timeoutSeconds)
{
    const QStringList environment = ChildRun::environmentWith({
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
        {QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0")},
        {QStringLiteral("GIT_EDITOR"), QStringLiteral("true")},
    });
    ChildRun::Spec spec;
    // env looks git up on the PATH, which posix_spawn itself does not do. A missing git therefore
    // shows as env's exit status 127, not as a failed start.
    spec.program = QStringLiteral("/usr/bin/env");
    spec.arguments = QStringList{QStringLiteral("git")} + args;
    spec.workingDirectory = folder;
    spec.environment = environment;
    // 1.5 seconds gives 1500. Negative values become 0, which times out at once, and the upper
    // bound keeps the result within an int.
    spec.timeoutMs = int(std::clamp(timeoutSeconds * 1000.0, 0.0, 2.0e9));
    const ChildRun::Result run = ChildRun::run(spec);
    switch (run.outcome) {
    case ChildRun::Result::Outcome::cannotStart:
        return {-1, QString(), cannotStartMessage};
    case ChildRun::Result::Outcome::timedOut:
    case ChildRun::Result::Outcome::cancelled:
        return {-1, QString(), timeoutMessage};
    case ChildRun::Result::Outcome::finished:
        break;
    }
    return {run.status, QString::fromUtf8(run.output), QString::fromUtf8(run.errorOutput)};
}

void startInPool(std::function<void()> work) { gitPool().start(std::move(work)); }

QFuture<Output> run(const QStringList &args, const QString &folder, double timeoutSeconds)
{
    return inPool([args, folder, timeoutSeconds] { return runSync(args, folder, timeoutSeconds); });
}

} // namespace Git

namespace GitRunner {

Result run(const QStringList &args, const QString &workingDirectory, int timeoutMs)
{
    const Git::Output output = Git::runSync(args, workingDirectory, timeoutMs / 1000.0);
    Result result;
    result.exitCode = output.status;
    // Exit codes and signal numbers are not negative, so -1 marks a run without a status; the
    // message then tells a time-out from a failed start.
    result.timedOut = output.status == -1 && output.error == Git::timeoutMessage;
    if (output.status != -1) {
        result.output = output.text.toUtf8();
        result.errorOutput = output.error.toUtf8();
    }
    return result;
}

} // namespace GitRunner
} // namespace kavrit
