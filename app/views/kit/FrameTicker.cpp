/*
 * Drives animating views from one shared timer. A FrameTicker puts itself on the FrameClock while
 * it is wanted and its view is visible; the first to join starts the timer and an application-wide
 * event filter, the last to leave stops both. On each timeout the clock passes over tickers that
 * are off screen and calls frame() on the others. The filter bumps an arrangement number when
 * widgets may have moved, and inView() works out the visible region again only when that number
 * has changed.
 */
#include "app/views/kit/FrameTicker.h"

#include <QCoreApplication>
#include <QEvent>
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

    void add(FrameTicker *ticker)
    {
        m_tickers.push_back(ticker);
        if (!m_timer.isActive()) {
            // Nothing was watched while the clock stood: what frames kept is stale.
            ++m_arrangement;
            QCoreApplication::instance()->installEventFilter(this);
            m_timer.start();
        }
    }

    void remove(FrameTicker *ticker)
    {
        m_tickers.erase(std::remove(m_tickers.begin(), m_tickers.end(), ticker), m_tickers.end());
        if (m_tickers.empty()) {
            m_timer.stop();
            QCoreApplication::instance()->removeEventFilter(this);
        }
    }

    bool running() const { return m_timer.isActive(); }
    quint64 arrangement() const { return m_arrangement; }

private:
    FrameClock()
    {
        m_timer.setTimerType(Qt::CoarseTimer);
        m_timer.setInterval(FrameTicker::frameMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (FrameTicker *ticker : m_tickers) {
                if (onScreen(ticker))
                    ticker->frame();
            }
        });
    }

    static bool onScreen(FrameTicker *ticker)
    {
        // windowHandle() is null until the window has a native one; the decision then rests on
        // inView().
        const QWindow *window = ticker->view()->window()->windowHandle();
        // A minimised window, or one the server reports wholly covered, shows nothing.
        if (window && (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden
                       || !window->isExposed()))
            return false;
        return ticker->inView();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            if (watched->isWidgetType())
                ++m_arrangement;
            break;
        default:
            break;
        }
        // The filter sits on the application and sees the events of other objects, so it must only
        // watch: returning true would swallow them.
        return false;
    }

    QTimer m_timer;
    std::vector<FrameTicker *> m_tickers;
    quint64 m_arrangement = 0;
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
    // The ticker is a child of its view and can be deleted while the view is being destroyed, so
    // it leaves the clock directly, without asking the view anything as sync() would.
    if (m_ticking)
        FrameClock::shared().remove(this);
}

bool FrameTicker::clockRunning() { return FrameClock::shared().running(); }

quint64 FrameTicker::arrangement() { return FrameClock::shared().arrangement(); }

bool FrameTicker::inView()
{
    const quint64 now = arrangement();
    if (m_inViewAt != now) {
        m_inView = !m_view->visibleRegion().isEmpty();
        m_inViewAt = now;
    }
    return m_inView;
}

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
    // isVisible() stays true for a minimised window, so its ticker keeps its place on the clock
    // and onScreen() skips the frame.
    const bool tick = m_wanted && m_view->isVisible();
    // Returning when nothing changes keeps a ticker from being on the clock twice.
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
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        sync();
    return QObject::eventFilter(watched, event);
}

} // namespace kavrit
