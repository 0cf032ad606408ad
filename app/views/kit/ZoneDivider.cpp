/*
 * Draws a one-pixel line between two zones and turns mouse input on a wider, invisible widget over
 * it into drag and reset signals. That hit widget is normally a sibling in the same parent, so the
 * divider has to move, show, hide and delete it by hand. Its events arrive through eventFilter(),
 * which sets the hover and drag state; two fades carry that state into the line's colour. The
 * divider resizes nothing itself.
 */
#include "app/views/kit/ZoneDivider.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kavrit {

using namespace ThemePalette;

ZoneDivider::ZoneDivider(bool reversed, QWidget *parent)
    : QWidget(parent)
    , m_reversed(reversed)
    , m_hit(new QWidget(parent ? parent : this))
    , m_hoverFade(new HoverFade(this))
    , m_dragFade(new HoverFade(this))
{
    // Both fades follow the flags below, not the pointer over the 1-point line.
    removeEventFilter(m_hoverFade);
    removeEventFilter(m_dragFade);
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_hit->setAttribute(Qt::WA_NoSystemBackground);
    m_hit->setAttribute(Qt::WA_Hover);
    m_hit->setCursor(Qt::SplitHCursor);
    m_hit->setToolTip(L("shell.divider.help"));
    m_hit->installEventFilter(this);
    connect(&L10n::shared(), &L10n::languageChanged, m_hit, [this] { m_hit->setToolTip(L("shell.divider.help")); });
    if (m_hit->parentWidget() != this)
        m_hit->show();
}

// The parent may have destroyed the hit area first while deleting its children, hence the null
// test.
ZoneDivider::~ZoneDivider()
{
    // The hit area lives beside the divider in its parent; it goes with the divider.
    if (m_hit && m_hit->parentWidget() != this)
        delete m_hit.data();
}

// The drag colour is laid over the result of the hover blend, so it prevails while both are on.
QColor ZoneDivider::lineColor() const
{
    const QColor resting = fadeBetween(divider(), hairline(), m_hoverFade->amount());
    return fadeBetween(resting, withOpacity(gold(), 0.75), m_dragFade->amount());
}

void ZoneDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillTranslucent(p, rect(), lineColor());
}

void ZoneDivider::placeHitArea()
{
    // Without a parent the hit area is a child, clipped to the divider, so it can only cover the
    // line itself.
    if (m_hit->parentWidget() == this) {
        m_hit->setGeometry(rect());
        return;
    }
    const QRect line = geometry();
    m_hit->setGeometry(line.center().x() - hitWidth / 2, line.top(), hitWidth, line.height());
    m_hit->setVisible(isVisible());
    // Keeps the neighbouring zones from covering the part that reaches over them.
    m_hit->raise();
}

bool ZoneDivider::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        placeHitArea();
        break;
    case QEvent::Hide:
        // A sibling does not disappear with the divider. Hovering is reset too, so the line is not
        // still lit when shown again.
        if (m_hit->parentWidget() != this)
            m_hit->hide();
        setHovering(false);
        break;
    default: break;
    }
    return QWidget::event(event);
}

void ZoneDivider::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_hoverFade->set(hovering);
}

bool ZoneDivider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_hit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter: setHovering(true); break;
    case QEvent::Leave: setHovering(false); break;
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            m_pressed = true;
            // Global, because the hit area moves along with the line during a drag and local
            // positions would shift with it.
            m_pressGlobal = e->globalPosition();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed)
            break;
        const QPointF delta = e->globalPosition() - m_pressGlobal;
        // Movement under one pixel is not yet a drag: (0.6, 0.6) is 0.85 away and waits, (0.8,
        // 0.8) is 1.13 away and starts it. Once started, smaller distances are reported too.
        if (!m_dragging && std::hypot(delta.x(), delta.y()) < 1.0)
            return true;
        if (!m_dragging) {
            m_dragging = true;
            m_dragFade->set(true);
        }
        // Sends the whole distance since the press, not the last step. From 100 to 130 and back to
        // 125 gives 30, then 25, or -30 and -25 when reversed. A receiver must add it to the size
        // at the press.
        Q_EMIT dragged(m_reversed ? -delta.x() : delta.x());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        // A plain click never started a drag and so ends without a signal.
        if (m_dragging) {
            m_dragging = false;
            m_dragFade->set(false);
            Q_EMIT dragEnded();
        }
        return true;
    }
    // Does not set m_pressed, so moving the mouse after the second press starts no drag.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            Q_EMIT resetRequested();
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavrit
