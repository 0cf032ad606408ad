/*
 * Gives a widget its pressed look through an event filter and a graphics effect. Mouse, hide and
 * enable events lead to setPressed, which moves one progress value between 0 and 1, animated or at
 * once; draw takes both the shrink and the highlight from that value.
 */
#include "app/views/chat/composer/ChatPressButtonStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace kavrit {

ChatPressButtonStyle *ChatPressButtonStyle::apply(QWidget *widget, bool reduceMotion)
{
    auto *style = new ChatPressButtonStyle(widget, reduceMotion);
    // The widget takes ownership and deletes any effect it had, so a styled widget cannot carry
    // another graphics effect.
    widget->setGraphicsEffect(style);
    return style;
}

ChatPressButtonStyle::ChatPressButtonStyle(QWidget *widget, bool reduceMotion)
    : QGraphicsEffect(widget), m_widget(widget), m_reduceMotion(reduceMotion)
{
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    widget->installEventFilter(this);
}

double ChatPressButtonStyle::scale() const
{
    // Halfway through, at progress 0.5, the scale is 1 - 0.015 * 0.5 = 0.9925.
    return m_reduceMotion ? 1.0 : 1.0 - (1.0 - pressedScale) * m_progress;
}

void ChatPressButtonStyle::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    const double target = pressed ? 1.0 : 0.0;
    m_animation.stop();
    if (m_reduceMotion || !m_widget->isVisible()) {
        m_progress = target;
        update();
        return;
    }
    // Starts from the present progress: a release at 0.4 runs back from 0.4 without first jumping
    // to 1.
    m_animation.setStartValue(m_progress);
    m_animation.setEndValue(target);
    m_animation.start();
}

bool ChatPressButtonStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_widget->isEnabled())
                setPressed(true);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                setPressed(false);
            break;
        // A widget hidden or disabled while held may see no release, so these end the press as
        // well.
        case QEvent::Hide:
        case QEvent::EnabledChange:
            setPressed(false);
            break;
        default: break;
        }
    }
    return QGraphicsEffect::eventFilter(watched, event);
}

void ChatPressButtonStyle::draw(QPainter *painter)
{
    // At rest the source is drawn directly, without the detour through a pixmap.
    if (m_progress <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF box(offset, pixmap.deviceIndependentSize());
    painter->save();
    const double s = scale();
    // Moves the centre to the origin, scales, and moves back, so the shrink is even on all sides.
    painter->translate(box.center());
    painter->scale(s, s);
    painter->translate(-box.center());
    painter->fillRect(box, QColor::fromRgbF(1, 1, 1, float(highlightOpacity())));
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace kavrit
