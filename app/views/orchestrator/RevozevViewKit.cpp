/*
 * Supplies the small parts the orchestrator screens are put together from: labels, a caption font,
 * a fade, a symbol and a rounded card. Labels and animations belong to the widget passed in, and
 * the two widget classes repaint from stored colours when a setter changes them.
 */
#include "app/views/orchestrator/RevozevViewKit.h"

#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QPainterPath>

#include <cmath>

namespace kavrit::RevozevViewKit {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    setTextColour(l, color);
    // Text is shown literally, so characters that look like markup are not interpreted.
    l->setTextFormat(Qt::PlainText);
    if (wrap) {
        l->setWordWrap(true);
        // The hint's height is a floor, so wrapped lines are not squeezed away.
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    return l;
}

QFont tracked(QFont font, double spacing)
{
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QVariantAnimation *fadeIn(QWidget *widget, int durationMs)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    // Clear before the effect is installed, so the widget does not flash opaque for a frame.
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto *fade = new QVariantAnimation(widget);
    fade->setDuration(durationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(ThemePalette::easeOut());
    QObject::connect(fade, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant &value) { effect->setOpacity(value.toDouble()); });
    QPointer<QWidget> target(widget);
    // Runs only when the fade reaches its end; whoever stops it early must remove the effect.
    QObject::connect(fade, &QVariantAnimation::finished, widget, [target] {
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    // The animation is gone once stopped, so callers should hold the result in a QPointer.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    return fade;
}

Glyph::Glyph(QString symbol, double points, QColor color, QWidget *parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_points(points), m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Glyph::setColor(const QColor &color)
{
    if (m_color != color) {
        m_color = color;
        update();
    }
}

QSize Glyph::sizeHint() const
{
    // 13 points give ceil(18.85) = 19 pixels a side.
    const int side = int(std::ceil(m_points * 1.45));
    return {side, side};
}

void Glyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    platform::SymbolGlyphs::paint(p, QRectF(rect()), m_symbol, m_color, symbolPixels(m_points));
}

Card::Card(QColor fill, QColor border, double radius, QWidget *parent, double borderWidth)
    : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)), m_radius(radius), m_borderWidth(borderWidth)
{
}

void Card::setColors(const QColor &fill, const QColor &border, double borderWidth)
{
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    update();
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the border lies on each side of the path, so this inset keeps it inside the widget.
    const double inset = m_borderWidth / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // For a capsule 24 high with a border of 1, r is 23 high and the radius 11.5.
    const double radius = m_radius < 0 ? r.height() / 2 : m_radius;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, m_fill);
    if (m_border.alpha() > 0 && m_borderWidth > 0)
        p.strokePath(shape, QPen(m_border, m_borderWidth));
}

} // namespace kavrit::RevozevViewKit
