/*
 * Drives animated views from one shared timer. Calls to setWanted and the view's Show and Hide
 * events lead to sync, which puts the ticker on the clock or takes it off; the clock then calls
 * frame on the listed tickers whose view is on screen. m_ticking mirrors membership in the clock's
 * list, and the destructor uses it to leave.
 */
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
        // Never deleted, so a ticker destroyed late in the shutdown can still take itself off the
        // list.
        static FrameClock *clock = new FrameClock;
        return *clock;
    }

    void add(FrameTicker *ticker)
    {
        m_tickers.push_back(ticker);
        if (!m_timer.isActive())
            m_timer.start();
    }

    void remove(FrameTicker *ticker)
    {
        m_tickers.erase(std::remove(m_tickers.begin(), m_tickers.end(), ticker), m_tickers.end());
        if (m_tickers.empty())
            m_timer.stop();
    }

    bool running() const { return m_timer.isActive(); }

private:
    FrameClock()
    {
        m_timer.setTimerType(Qt::CoarseTimer);
        m_timer.setInterval(FrameTicker::frameMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (FrameTicker *ticker : m_tickers) {
                if (onScreen(ticker->view()))
                    ticker->frame();
            }
        });
    }

    static bool onScreen(QWidget *view)
    {
        // The handle is null until the window has a native one; the visible region alone decides
        // then.
        const QWindow *window = view->window()->windowHandle();
        // A minimised window, or one the server reports wholly covered, shows nothing.
        if (window && (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden
                       || !window->isExposed()))
            return false;
        return !view->visibleRegion().isEmpty();
    }

    QTimer m_timer;
    std::vector<FrameTicker *> m_tickers;
};

} // namespace

FrameTicker::FrameTicker(QWidget *view, std::function<void()> frame)
    : QObject(view)
    , m_view(view)
    , m_frame(std::move(frame))
{
    view->installEventFilter(this);
}

FrameTicker::~FrameTicker()
{
    if (m_ticking)
        FrameClock::shared().remove(this);
}

bool FrameTicker::clockRunning() { return FrameClock::shared().running(); }

void FrameTicker::frame()
{
    if (m_frame)
        m_frame();
    else
        m_view->update();
}

void FrameTicker::setWanted(bool wanted)
{
    m_wanted = wanted;
    sync();
}

void FrameTicker::sync()
{
    const bool tick = m_wanted && m_view->isVisible();
    // Keeps a ticker on the list at most once: a Show event while it already ticks adds nothing.
    if (tick == m_ticking)
        return;
    m_ticking = tick;
    if (tick)
        FrameClock::shared().add(this);
    else
        FrameClock::shared().remove(this);
}

bool FrameTicker::eventFilter(QObject *watched, QEvent *event)
{
    // A view hidden along with its parent gets these events too, so ticking follows its ancestors'
    // visibility as well. The event is passed on, not consumed.
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        sync();
    return QObject::eventFilter(watched, event);
}

} // namespace kavrit
