/*
 * Draws the tray icon from shapes whose sizes are shares of the side, so one routine serves every
 * pixel size. Seven hexagons stand in rows of two, three and two inside a disc, either cut out of
 * it or painted within its outline. The badge is drawn last and covers what lies beneath it.
 */
#include "app/services/chrome/TrayMark.h"

#include "app/services/chrome/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavrit {
namespace {

QPainterPath hexagon(const QPointF &centre, double radius)
{
    QPainterPath path;
    for (int i = 0; i < 6; ++i) {
        // Starting at 30 degrees puts one corner straight up and one straight down, so neighbours
        // in a row face each other with flat sides.
        const double a = M_PI / 6 + i * M_PI / 3;
        const QPointF p(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

namespace TrayMark {

QPixmap draw(int side, bool filled, std::optional<int> count)
{
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(222, 226, 232);
    const double s = side;
    const QRectF disc(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    const double r = s * 0.1;
    const QPointF c = disc.center();
    const QPointF cells[] = {c + QPointF(-r * 0.9, -r * 1.55), c + QPointF(r * 0.9, -r * 1.55),
                             c + QPointF(-r * 1.8, 0),         c,
                             c + QPointF(r * 1.8, 0),          c + QPointF(-r * 0.9, r * 1.55),
                             c + QPointF(r * 0.9, r * 1.55)};
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(disc);
        // Clear mode erases pixels to transparent whatever colour is given. Source-over must be
        // back before the badge is drawn, or the badge would erase too.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const QPointF &cell : cells)
            p.fillPath(hexagon(cell, r * 0.78), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // The outline never gets thinner than one pixel: at side 10 the share would be 0.7.
        p.setPen(QPen(ink, std::max(1.0, s * 0.07)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc);
        for (const QPointF &cell : cells)
            p.fillPath(hexagon(cell, r * 0.62), ink);
    }
    // Only an absent count leaves the badge out; a count of 0 draws a 0.
    if (count) {
        // The number sits on a badge in the lower right, as a tray icon has no text beside it.
        const QString text = *count > 99 ? QStringLiteral("99+") : QString::number(*count);
        const QRectF badge(s * 0.42, s * 0.42, s * 0.58, s * 0.58);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemePalette::accent());
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        QFont f = p.font();
        // At side 22 the badge is 12.76 high, giving 9 pixels for one character and 7 for more.
        f.setPixelSize(std::max(6, int(badge.height() * (text.size() > 1 ? 0.55 : 0.75))));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    return pm;
}


} // namespace TrayMark
} // namespace kavrit
