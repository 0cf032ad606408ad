/*
 * Creates styled labels and paints rounded panels, leaving the painter's state as it was found.
 */
#include "app/services/usage/UsagePainting.h"

#include "app/services/chrome/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace kavrit::UsagePainting {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    style(l, font, color);
    return l;
}

void style(QLabel *label, const QFont &font, const QColor &color)
{
    label->setFont(font);
    setTextColour(label, color);
}

void roundedPanel(QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &stroke)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a point, so that an outline one point wide, centred on the path, stays inside
    // `rect` and is not cut at the widget's edge.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, fill);
    if (stroke.isValid()) {
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace kavrit::UsagePainting
