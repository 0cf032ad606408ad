#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace kavrit::test {

// Counts the emissions of one signal; wait() runs the event loop until the next one arrives
// or the time-out passes.
class SignalCount {
public:
    template <typename Object, typename Signal>
    SignalCount(Object *object, Signal signal)
    {
        m_connection = QObject::connect(object, signal, object, [this](auto &&...args) {
            ++m_count;
            m_last = {QVariant::fromValue(args)...};
            if (m_loop.isRunning())
                m_loop.quit();
        });
    }
    ~SignalCount() { QObject::disconnect(m_connection); }

    int count() const { return m_count; }
    const QVariantList &last() const { return m_last; }
    bool wait(int timeoutMs = 10000)
    {
        const int before = m_count;
        QTimer::singleShot(timeoutMs, &m_loop, &QEventLoop::quit);
        m_loop.exec();
        return m_count > before;
    }

private:
    QMetaObject::Connection m_connection;
    QEventLoop m_loop;
    int m_count = 0;
    QVariantList m_last;
};

} // namespace kavrit::test
