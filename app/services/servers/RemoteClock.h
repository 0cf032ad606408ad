#pragma once

#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <memory>

namespace kavrit {

// The remote server's deadlines (12 s to finish a request, 25 s for a poll) and the time its
// peers' standing fades with. Deleting the handle cancels the action; tests drive a clock of
// their own.
class RemoteClock {
public:
    virtual ~RemoteClock() = default;
    virtual std::unique_ptr<QObject> after(int ms, std::function<void()> action) = 0;
    // Monotonic milliseconds.
    virtual qint64 nowMs() const { return QDeadlineTimer::current().deadline(); }
};

// Timers of the event loop.
class TimerClock final : public RemoteClock {
public:
    std::unique_ptr<QObject> after(int ms, std::function<void()> action) override;
};

} // namespace kavrit
