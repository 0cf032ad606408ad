#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <tuple>
#include <vector>

namespace kavrit::test {

// Records every emission of one signal with its arguments, and waits for the next one by
// running the event loop until it comes (or a generous timeout passes).
template <typename... Args>
class SignalLog {
public:
    template <typename Sender, typename Signal>
    SignalLog(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_context, [this](const Args &...args) {
            m_calls.emplace_back(args...);
            if (m_loop)
                m_loop->quit();
        });
    }

    bool wait(int timeoutMs = 10000)
    {
        const size_t before = m_calls.size();
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        m_loop = nullptr;
        return m_calls.size() > before;
    }

    size_t size() const { return m_calls.size(); }
    bool empty() const { return m_calls.empty(); }
    const std::tuple<Args...> &at(size_t i) const { return m_calls.at(i); }
    void clear() { m_calls.clear(); }

private:
    QObject m_context;
    std::vector<std::tuple<Args...>> m_calls;
    QEventLoop *m_loop = nullptr;
};

} // namespace kavrit::test
