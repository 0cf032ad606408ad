#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace kavrit::test {

// How long a test waits at most for the event it needs. A limit, not a pace: a passing test
// waits only as long as its event takes, so the limit is generous for a loaded machine
// running every test at once under the sanitizers.
inline constexpr int kWaitLimitMs = 30000;

// The one way tests wait: runs the event loop until the condition holds or the limit is
// reached; the condition's last value.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = kWaitLimitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; a child process or another
        // thread is given a moment before the condition is asked again.
        QThread::msleep(2);
    }
    return true;
}

} // namespace kavrit::test
