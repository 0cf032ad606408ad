#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace kavrit {

// A flag that stays on for a moment after each raise ("Copied", "Up to date"); a raise while
// it is on starts the moment again. `changed` runs at each turn on and off. A member of its
// owner, whose life bounds the timer's.
class MomentFlag {
public:
    MomentFlag(QObject *owner, int ms, std::function<void()> changed)
        : m_timer(new QTimer(owner)), m_changed(std::move(changed))
    {
        m_timer->setSingleShot(true);
        m_timer->setInterval(ms);
        QObject::connect(m_timer, &QTimer::timeout, owner, [this] {
            m_on = false;
            m_changed();
        });
    }

    bool on() const { return m_on; }
    void raise()
    {
        m_on = true;
        m_timer->start();
        m_changed();
    }
    void clear()
    {
        m_timer->stop();
        m_on = false;
    }

private:
    QTimer *m_timer;
    std::function<void()> m_changed;
    bool m_on = false;
};

} // namespace kavrit
