/*
 * The handler runs in signal context, where little is allowed, so it only writes the signal number
 * as one byte to a socket pair. A notifier on the other end wakes the event loop, and readPending
 * emits the number from there. The pair is global because a handler receives no object, so it must
 * exist before the handlers are installed and outlive them.
 */
#include "app/platform/UnixSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace kavrit::platform {
namespace {

int g_pipe[2] = {-1, -1};

// A closing terminal or session hangs up as a log-out's SIGTERM does: the same quit.
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Those whose handler is ours: a program started with its hang-ups ignored (nohup) keeps them so.
bool g_handled[NSIG] = {};

void onSignal(int sig)
{
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A failing write changes errno, which the interrupted code may be about to test.
    const int saved = errno;
    [[maybe_unused]] auto n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

UnixSignals::UnixSignals(QObject *parent) : QObject(parent)
{
    // Without the pair no handler is installed, so the signals keep the dispositions they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignals::readPending);

    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : quitSignals) {
        struct sigaction given = {};
        if (signal == SIGHUP && ::sigaction(signal, nullptr, &given) == 0 && given.sa_handler == SIG_IGN)
            continue;
        g_handled[signal] = ::sigaction(signal, &sa, nullptr) == 0;
    }
}

UnixSignals::~UnixSignals()
{
    // Handlers go first: onSignal must not write to a closed or reused descriptor.
    for (const int signal : quitSignals)
        if (std::exchange(g_handled[signal], false))
            ::signal(signal, SIG_DFL);
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

UnixSignals *UnixSignals::install()
{
    static UnixSignals *instance = new UnixSignals(QCoreApplication::instance());
    return instance;
}

void UnixSignals::readPending()
{
    unsigned char byte = 0;
    // One wake-up may cover several bytes: SIGTERM then SIGINT emits 15, then 2. The non-blocking
    // read fails once the socket is empty, which ends the loop.
    while (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}

} // namespace kavrit::platform
