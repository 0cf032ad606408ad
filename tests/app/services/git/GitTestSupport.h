#pragma once

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kavrit::test {

// Waits for a process (not necessarily our child) to end, through a pidfd; true when it has.
inline bool waitForProcessEnd(pid_t pid, int limitMs = 10000)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return ::kill(pid, 0) != 0; // already gone
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, limitMs);
    ::close(fd);
    return ready == 1;
}


} // namespace kavrit::test
