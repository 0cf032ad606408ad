/*
 * Turns a view's enter and leave events into a fade amount between 0 and 1. The event filter calls
 * set() or reset(); each change of the amount asks the view to repaint and emits amountChanged,
 * and the view reads amount() when it paints.
 */
#include "app/views/kit/HoverFade.h"

#include "app/services/chrome/Theme.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

namespace kavrit {

HoverFade::HoverFade(QWidget *view, int durationMs)
    : QObject(view)
    , m_view(view)
    , m_durationMs(durationMs > 0 ? durationMs : ThemePalette::hoverAnimationMs)
{
    view->installEventFilter(this);
}

// Defined here because the unique_ptr needs the complete QVariantAnimation to delete it.
HoverFade::~HoverFade() = default;

void HoverFade::set(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    const double target = on ? 1.0 : 0.0;
    if (m_animation)
        m_animation->stop();
    if (!m_view->isVisible()) {
        m_amount = target;
        m_view->update();
        emit amountChanged(m_amount);
        return;
    }
    if (!m_animation) {
        m_animation = std::make_unique<QVariantAnimation>();
        m_animation->setDuration(m_durationMs);
        m_animation->setEasingCurve(ThemePalette::easeOut());
        connect(m_animation.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_amount = value.toDouble();
            m_view->update();
            emit amountChanged(m_amount);
        });
    }
    // Starts from where the last fade got to, so turning back does not jump: leaving at 0.4 runs
    // from 0.4 to 0, over the full duration.
    m_animation->setStartValue(m_amount);
    m_animation->setEndValue(target);
    m_animation->start();
}

void HoverFade::reset()
{
    if (m_animation)
        m_animation->stop();
    // A Leave that comes after this finds the flag already off, and set() returns at once.
    m_on = false;
    m_amount = 0;
    m_view->update();
    emit amountChanged(m_amount);
}

bool HoverFade::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Enter: set(true); break;
        case QEvent::Leave: set(false); break;
        case QEvent::Hide: reset(); break;
        case QEvent::EnabledChange:
            if (!m_view->isEnabled())
                reset();
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

QColor fadeBetween(const QColor &from, const QColor &to, double amount)
{
    return ThemePalette::blend(from, to, amount);
}

} // namespace kavrit
