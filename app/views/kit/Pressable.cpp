/*
 * Turns left-button events into clicks: a press inside hits() sets m_pressed, the next left
 * release clears it, and clicked fires only if that release is inside too.
 */
#include "app/views/kit/Pressable.h"

#include <QEvent>
#include <QMouseEvent>

namespace kavrit {

Pressable::Pressable(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

bool Pressable::hits(const QPointF &point) const { return QRectF(rect()).contains(point); }

void Pressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position()))
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void Pressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    if (hits(event->position()))
        Q_EMIT clicked();
}

void Pressable::changeEvent(QEvent *event)
{
    // A disabled widget gets no mouse release, so a press under way is dropped here; otherwise
    // m_pressed would stay set.
    if (event->type() == QEvent::EnabledChange && m_pressed) {
        m_pressed = false;
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace kavrit
