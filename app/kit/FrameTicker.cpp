#include "app/kit/FrameTicker.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace kavrit {

namespace {

// The one timer of all ticking views.
class FrameClock : public QObject {
public:
    static FrameClock &shared()
    {
        static FrameClock *clock = new FrameClock;
        return *clock;
    }

    void add(QWidget *view)
    {
        m_views.push_back(view);
        if (!m_timer.isActive())
            m_timer.start();
    }

    void remove(QWidget *view)
    {
        m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
        if (m_views.empty())
            m_timer.stop();
    }

    bool running() const { return m_timer.isActive(); }

private:
    FrameClock()
    {
        m_timer.setTimerType(Qt::CoarseTimer);
        m_timer.setInterval(FrameTicker::frameMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *view : m_views) {
                if (onScreen(view))
                    view->update();
            }
        });
    }

    static bool onScreen(QWidget *view)
    {
        const QWindow *window = view->window()->windowHandle();
        // A minimised window, or one the server reports wholly covered, shows nothing.
        if (window && (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden
                       || !window->isExposed()))
            return false;
        return !view->visibleRegion().isEmpty();
    }

    QTimer m_timer;
    std::vector<QWidget *> m_views;
};

} // namespace

FrameTicker::FrameTicker(QWidget *view)
    : QObject(view)
    , m_view(view)
{
    view->installEventFilter(this);
}

FrameTicker::~FrameTicker()
{
    if (m_ticking)
        FrameClock::shared().remove(m_view);
}

bool FrameTicker::clockRunning() { return FrameClock::shared().running(); }

void FrameTicker::setWanted(bool wanted)
{
    m_wanted = wanted;
    sync();
}

void FrameTicker::sync()
{
    const bool tick = m_wanted && m_view->isVisible();
    if (tick == m_ticking)
        return;
    m_ticking = tick;
    if (tick)
        FrameClock::shared().add(m_view);
    else
        FrameClock::shared().remove(m_view);
}

bool FrameTicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        sync();
    return QObject::eventFilter(watched, event);
}

} // namespace kavrit
