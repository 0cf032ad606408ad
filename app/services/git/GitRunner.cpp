#include "app/services/git/GitRunner.h"

#include "app/platform/ChildProcess.h"
#include "app/platform/DescriptorLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

bool childExited(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ends the child's whole process group: SIGTERM, then SIGKILL to whatever is left after the
// grace period. The child is not reaped before, so the group id stays ours meanwhile.
void endGroup(pid_t pid)
{
    ::kill(-pid, SIGTERM);
    waitForExit(pid, kGraceMs);
    ::kill(-pid, SIGKILL);
}

qint64 earliest(qint64 a, qint64 b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

// Starts the program in a process group of its own, with the three descriptors as its
// standard streams, the signals it may have inherited as ignored back to their defaults and
// nothing blocked. Not posix_spawn: the child also asks the kernel to end it when the thread
// that started it ends (PR_SET_PDEATHSIG), so no child outlives the program, even one that
// crashed; every caller waits in that thread until its child has ended. A guard (`guarded`)
// gets SIGTERM, which it answers by ending its whole tree; a bare child SIGKILL. vfork keeps the
// start as cheap as posix_spawn's; the child calls only async-signal-safe functions, and every
// signal stays blocked in the parent's thread meanwhile. Answers 0 or the errno of the failure.
int spawnChild(const char *program, char *const argv[], char *const envp[], const char *folder, const int streams[3],
               bool guarded, pid_t *pid)
{
    const int parentDeath = guarded ? SIGTERM : SIGKILL;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    volatile int failure = 0;
    const pid_t child = ::vfork();
    if (child == 0) {
        if (::prctl(PR_SET_PDEATHSIG, parentDeath) != 0 || ::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        for (int target = 0; target < 3; ++target) {
            if (streams[target] == target)
                ::fcntl(target, F_SETFD, 0);
            else if (::dup2(streams[target], target) < 0) {
                failure = errno;
                ::_exit(127);
            }
        }
        if (folder[0] != '\0' && ::chdir(folder) != 0) {
            failure = errno;
            ::_exit(127);
        }
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        const int reset[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD};
        for (const int sig : reset)
            ::sigaction(sig, &fallback, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Before the program runs anything: what it forks first gets the limit too.
        platform::restoreDescriptorLimitInChild();
        ::execve(program, argv, envp);
        failure = errno;
        ::_exit(127);
    }
    const int forkError = child < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0)
        return forkError;
    if (failure != 0) {
        int raw = 0;
        while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
        }
        return failure;
    }
    *pid = child;
    return 0;
}

enum class Pumped { closed, exitedWithPipesHeld, deadline, stopped };

// Feeds the child its input and reads both pipes until they end, the deadline passes, the
// run is stopped, or (when the exit is watched) the child has exited and the drain bound
// has passed.
Pumped pump(const ChildRun::Spec &spec, pid_t pid, int pidfd, int outFd, int errFd, int &inFd,
            ChildRun::Result &result)
{
    int fds[2] = {outFd, errFd};
    QByteArray *buffers[2] = {&result.output, &result.errorOutput};
    const std::function<void(QByteArrayView)> *sinks[2] = {&spec.onOutput, &spec.onErrorOutput};
    const QByteArray input = spec.input.value_or(QByteArray());
    qsizetype written = 0;
    const QDeadlineTimer deadline = spec.timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                       : QDeadlineTimer(spec.timeoutMs);
    const bool ticks = spec.onTick && spec.tickMs > 0;
    QDeadlineTimer nextTick = ticks ? QDeadlineTimer(spec.tickMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    const bool watchExit = spec.drainAfterExitMs >= 0;
    bool exited = false;
    QDeadlineTimer drainEnd(QDeadlineTimer::Forever);
    const auto noteExit = [&] {
        exited = true;
        drainEnd = QDeadlineTimer(spec.drainAfterExitMs);
    };
    char chunk[65536];
    while (fds[0] >= 0 || fds[1] >= 0 || (watchExit && !exited)) {
        if (spec.cancel && spec.cancel->load())
            return Pumped::stopped;
        if (deadline.hasExpired())
            return Pumped::deadline;
        if (exited && drainEnd.hasExpired())
            return fds[0] >= 0 || fds[1] >= 0 ? Pumped::exitedWithPipesHeld : Pumped::closed;
        if (ticks && nextTick.hasExpired()) {
            if (spec.onTick())
                return Pumped::stopped;
            nextTick = QDeadlineTimer(spec.tickMs);
        }
        if (watchExit && !exited && pidfd < 0 && childExited(pid)) {
            noteExit();
            continue;
        }
        pollfd polls[4];
        int which[4];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] >= 0) {
                polls[count] = {fds[i], POLLIN, 0};
                which[count++] = i;
            }
        }
        if (inFd >= 0) {
            polls[count] = {inFd, POLLOUT, 0};
            which[count++] = 2;
        }
        if (watchExit && !exited && pidfd >= 0) {
            polls[count] = {pidfd, POLLIN, 0};
            which[count++] = 3;
        }
        qint64 wait = earliest(deadline.remainingTime(), ticks ? nextTick.remainingTime() : -1);
        if (exited)
            wait = earliest(wait, drainEnd.remainingTime());
        // A run that can be cancelled, or whose exit is watched without a process handle,
        // looks again a few times a second.
        if (spec.cancel || (watchExit && pidfd < 0))
            wait = earliest(wait, 100);
        const int ready = ::poll(polls, count, int(std::min<qint64>(wait, 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Pumped::deadline;
        }
        for (nfds_t k = 0; k < count && ready > 0; ++k) {
            const short events = polls[k].revents;
            if (events == 0)
                continue;
            const int i = which[k];
            if (i == 3) {
                noteExit();
            } else if (i == 2) {
                // A child that ends or closes its input before reading all of it is no
                // fault: the rest is dropped.
                if (!(events & POLLOUT)) {
                    closeFd(inFd);
                } else {
                    const ssize_t n = ::write(inFd, input.constData() + written,
                                              size_t(std::min<qsizetype>(input.size() - written, 65536)));
                    if (n > 0)
                        written += n;
                    if (written == input.size() || (n < 0 && errno != EINTR && errno != EAGAIN))
                        closeFd(inFd);
                }
            } else if (events & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(fds[i], chunk, sizeof chunk);
                if (n > 0) {
                    if (*sinks[i])
                        (*sinks[i])(QByteArrayView(chunk, n));
                    else
                        buffers[i]->append(chunk, n);
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    fds[i] = -1;
                }
            }
        }
    }
    return Pumped::closed;
}

QThreadPool &gitPool()
{
    // Never destroyed: a run still blocked at exit must not hold up the process.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(32);
        return p;
    }();
    return *pool;
}

} // namespace

namespace ChildRun {

QStringList environmentWith(const QList<std::pair<QString, QString>> &overrides)
{
    QProcessEnvironment env = platform::ChildProcess::environment();
    for (const auto &[name, value] : overrides)
        env.insert(name, value);
    return env.toStringList();
}

Result run(const Spec &spec)
{
    Result result;
    // The child runs under the guard, so that what it starts ends with it, a daemon included;
    // not a program that cannot start, whose failure is told as before.
    const QString &guard = platform::ChildProcess::guardProgram();
    const QByteArray program = spec.program.toLocal8Bit();
    struct stat file {};
    const bool guarded = !guard.isEmpty() && ::stat(program.constData(), &file) == 0 && S_ISREG(file.st_mode)
                         && ::access(program.constData(), X_OK) == 0;
    std::vector<QByteArray> argStore;
    if (guarded) {
        argStore.push_back(guard.toLocal8Bit());
        for (const QString &arg : platform::ChildProcess::guardArguments(spec.program, spec.arguments))
            argStore.push_back(arg.toLocal8Bit());
    } else {
        argStore.push_back(program);
        for (const QString &arg : spec.arguments)
            argStore.push_back(arg.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString &entry : spec.environment)
        envStore.push_back(entry.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray folder = spec.workingDirectory.toLocal8Bit();

    if (spec.input) {
        // A child may end before it has read its input; writing the rest must then fail
        // with EPIPE rather than end this program.
        static const bool pipeSignalIgnored = [] {
            ::signal(SIGPIPE, SIG_IGN);
            return true;
        }();
        Q_UNUSED(pipeSignalIgnored);
    }

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    const bool piped = ::pipe2(outPipe, O_CLOEXEC) == 0 && ::pipe2(errPipe, O_CLOEXEC) == 0;
    if (spec.input) {
        if (::pipe2(inPipe, O_CLOEXEC) == 0)
            ::fcntl(inPipe[1], F_SETFL, ::fcntl(inPipe[1], F_GETFL) | O_NONBLOCK);
    } else {
        inPipe[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (!piped || inPipe[0] < 0) {
        result.startError = QString::fromLocal8Bit(::strerror(errno));
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                ::close(fd);
        return result;
    }

    pid_t pid = -1;
    const int streams[3] = {inPipe[0], outPipe[1], errPipe[1]};
    const int spawnError = spawnChild(argv[0], argv.data(), envp.data(), folder.constData(), streams, guarded, &pid);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    int inFd = inPipe[1];
    if (spawnError != 0) {
        result.startError = QString::fromLocal8Bit(::strerror(spawnError));
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        closeFd(inFd);
        return result;
    }
    if (spec.onStarted)
        spec.onStarted(qint64(pid));
    if (spec.input && spec.input->isEmpty())
        closeFd(inFd);

    int pidfd = -1;
#ifdef SYS_pidfd_open
    if (spec.drainAfterExitMs >= 0)
        pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
    int raw = 0;
    const Pumped pumped = pump(spec, pid, pidfd, outPipe[0], errPipe[0], inFd, result);
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    closeFd(outFd);
    closeFd(errFd);
    closeFd(inFd);
    closeFd(pidfd);
    switch (pumped) {
    case Pumped::closed:
        reap(pid, &raw);
        result.outcome = Result::Outcome::finished;
        result.status = decodeStatus(raw);
        return result;
    case Pumped::exitedWithPipesHeld:
        // The child has ended; what it left running in its group goes with it.
        endGroup(pid);
        reap(pid, &raw);
        result.outcome = Result::Outcome::finished;
        result.status = decodeStatus(raw);
        return result;
    case Pumped::deadline:
    case Pumped::stopped:
        break;
    }
    endGroup(pid);
    reap(pid, &raw);
    result.outcome = pumped == Pumped::stopped ? Result::Outcome::cancelled : Result::Outcome::timedOut;
    result.status = decodeStatus(raw);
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
    spec.program = QStringLiteral("/usr/bin/env");
    spec.arguments = QStringList{QStringLiteral("git")} + args;
    spec.workingDirectory = folder;
    spec.environment = environment;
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

bool drainPool(int milliseconds)
{
    gitPool().clear();
    return gitPool().waitForDone(milliseconds);
}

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
    result.timedOut = output.status == -1 && output.error == Git::timeoutMessage;
    if (output.status != -1) {
        result.output = output.text.toUtf8();
        result.errorOutput = output.error.toUtf8();
    }
    return result;
}

} // namespace GitRunner
} // namespace kavrit
