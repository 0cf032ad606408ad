// kavrit-guard GRACE_MS PROGRAM [ARGUMENT...]
// kavrit-guard GRACE_MS --child PID
//
// Runs PROGRAM as its child and stays its parent's last word on everything it starts: as the
// child subreaper, every process of the tree whose parent ends comes to the guard instead of
// init, one that left for a session of its own (setsid, a daemon's double fork) included. When
// the child ends, when the guard is asked to end (SIGTERM, SIGINT, SIGHUP; the kernel's SIGTERM
// when the program that started it dies) the whole tree gets SIGTERM, then SIGKILL once GRACE_MS
// have passed; SIGUSR1 kills it at once. The guard exits when nothing of the tree is left, as the
// child did (its code, or the signal that ended it).
//
// With --child, the child is PID, already started by the process that then ran the guard (a
// terminal's first process starts the shell as a session leader of its own and becomes the
// guard): it must have made itself the child subreaper before it started PID, and blocked the
// signals the guard takes, so none is lost before the guard waits for them.
//
// Nothing but the C library: it starts before every child of the program, and its own output
// would be the child's.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

struct Entry {
    pid_t pid;
    pid_t parent;
    unsigned long long started; // clock ticks after boot: with the pid, one process for good
};

// The parent and start time of a process, from /proc/<pid>/stat.
bool readStat(pid_t pid, pid_t *parent, unsigned long long *started)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // The name may hold spaces and parentheses: the fields start after the last ')'.
    const char *at = std::strrchr(text, ')');
    if (!at)
        return false;
    // From field 3 on: state, parent, ..., start time is field 22.
    int field = 2;
    long long parentId = -1;
    for (const char *p = at + 1; *p; ++p) {
        if (*p != ' ')
            continue;
        ++field;
        if (field == 4)
            parentId = std::strtoll(p + 1, nullptr, 10);
        if (field == 22) {
            *parent = pid_t(parentId);
            *started = std::strtoull(p + 1, nullptr, 10);
            return parentId >= 0;
        }
    }
    return false;
}

// Every process below this one, found through the parents /proc names.
std::vector<Entry> tree()
{
    std::vector<Entry> all;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            Entry e{};
            if (pid <= 0 || *end != '\0' || !readStat(pid_t(pid), &e.parent, &e.started))
                continue;
            e.pid = pid_t(pid);
            all.push_back(e);
        }
        ::closedir(proc);
    }
    // Breadth first from the guard: found[i] is below the guard or below an earlier one.
    std::vector<Entry> found;
    const pid_t self = ::getpid();
    for (size_t next = 0;; ++next) {
        const pid_t above = next == 0 ? self : found[next - 1].pid;
        for (Entry &e : all)
            if (e.pid > 0 && e.parent == above) {
                found.push_back(e);
                e.pid = 0;
            }
        if (next == found.size())
            return found;
    }
}

// Our own children stay ours until we reap them; any other pid may have been freed and taken
// since the scan: it is signalled only while it names the process the scan saw.
void signalTree(int signal)
{
    const pid_t self = ::getpid();
    for (const Entry &e : tree()) {
        if (e.parent == self) {
            ::kill(e.pid, signal);
            continue;
        }
#ifdef SYS_pidfd_open
        const int handle = int(::syscall(SYS_pidfd_open, e.pid, 0));
        if (handle >= 0) {
            pid_t parent = 0;
            unsigned long long started = 0;
            if (readStat(e.pid, &parent, &started) && started == e.started)
                ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
            ::close(handle);
            continue;
        }
        // Gone since the scan; any other refusal (an old kernel, a filter) falls back to kill.
        if (errno == ESRCH)
            continue;
#endif
        pid_t parent = 0;
        unsigned long long started = 0;
        if (readStat(e.pid, &parent, &started) && started == e.started)
            ::kill(e.pid, signal);
    }
}

long long nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Ends as the child ended: with its code, or by its signal (without a core of our own).
[[noreturn]] void exitAs(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

int main(int argc, char **argv)
{
    const bool started = argc == 4 && std::strcmp(argv[2], "--child") == 0;
    if (argc < 3 || (std::strcmp(argv[2], "--child") == 0 && !started)) {
        std::fprintf(stderr, "usage: kavrit-guard GRACE_MS PROGRAM [ARGUMENT...]\n"
                             "       kavrit-guard GRACE_MS --child PID\n");
        return 127;
    }
    const long long graceMs = std::strtoll(argv[1], nullptr, 10);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    // The signals the guard waits for are blocked and taken with sigtimedwait; the child gets
    // the mask and dispositions the guard was started with.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&handled, s);
    sigset_t given;
    ::sigprocmask(SIG_BLOCK, &handled, &given);
    // An ignored SIGCHLD would reap the tree before the guard could wait for it.
    struct sigaction childAction {};
    childAction.sa_handler = SIG_DFL;
    struct sigaction givenChildAction {};
    ::sigaction(SIGCHLD, &childAction, &givenChildAction);

    const pid_t child = started ? pid_t(std::strtol(argv[3], nullptr, 10)) : ::fork();
    if (child == 0 && !started) {
        // Should the guard itself be killed, the child at least hears of it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::sigaction(SIGCHLD, &givenChildAction, nullptr);
        ::sigprocmask(SIG_SETMASK, &given, nullptr);
        ::execv(argv[2], argv + 2);
        std::fprintf(stderr, "kavrit-guard: cannot run %s: %s\n", argv[2], std::strerror(errno));
        ::_exit(127);
    }
    if (child < 0 || (started && child <= 1)) {
        std::fprintf(stderr, "kavrit-guard: cannot start %s: %s\n", argv[2], std::strerror(errno));
        return 127;
    }
    // The streams belong to the child: they close when the tree lets go of them.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        ::close(null);
    }

    int status = 0;
    bool childEnded = false;
    bool ending = false;
    bool killing = false;
    long long deadline = 0;
    const auto beginEnd = [&] {
        if (ending)
            return;
        ending = true;
        deadline = nowMs() + graceMs;
        signalTree(SIGTERM);
        // A stopped process would keep the SIGTERM pending.
        signalTree(SIGCONT);
    };
    for (;;) {
        for (;;) {
            int raw = 0;
            const pid_t reaped = ::waitpid(-1, &raw, WNOHANG);
            if (reaped == child) {
                status = raw;
                childEnded = true;
            }
            if (reaped > 0)
                continue;
            if (reaped < 0 && errno == EINTR)
                continue;
            // Nothing left below the guard: the child and all it started are gone.
            if (reaped < 0 && errno == ECHILD && childEnded)
                exitAs(status);
            // A child given that was never ours: there is nothing to wait for.
            if (reaped < 0 && errno == ECHILD)
                ::_exit(127);
            break;
        }
        if (childEnded)
            beginEnd();
        if (ending && !killing && nowMs() >= deadline)
            killing = true;
        if (killing)
            signalTree(SIGKILL);

        timespec wait{};
        const timespec *limit = nullptr;
        if (killing) {
            wait.tv_nsec = 50 * 1000000L;
            limit = &wait;
        } else if (ending) {
            const long long left = deadline > nowMs() ? deadline - nowMs() : 0;
            wait.tv_sec = time_t(left / 1000);
            wait.tv_nsec = long(left % 1000) * 1000000L;
            limit = &wait;
        }
        siginfo_t info{};
        const int signal = limit ? ::sigtimedwait(&handled, &info, limit) : ::sigwaitinfo(&handled, &info);
        if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
            beginEnd();
        } else if (signal == SIGUSR1) {
            ending = true;
            killing = true;
        }
    }
}
