#include "app/kit/FrameTicker.h"

#include <QEvent>
#include <QWidget>

namespace kavrit {

namespace {
constexpr int frameMs = 34;  // at most 30 redraws a second
}

FrameTicker::FrameTicker(QWidget *view)
    : QObject(view)
    , m_view(view)
{
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, m_view, qOverload<>(&QWidget::update));
    view->installEventFilter(this);
}

void FrameTicker::setWanted(bool wanted)
{
    m_wanted = wanted;
    sync();
}

void FrameTicker::sync()
{
    if (m_wanted && m_view->isVisible())
        m_timer.start();
    else
        m_timer.stop();
}

bool FrameTicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        sync();
    return QObject::eventFilter(watched, event);
}

} // namespace kavrit
