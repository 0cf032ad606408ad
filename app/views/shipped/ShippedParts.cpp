/*
 * Draws three small widgets for weekly figures: a value over its caption, a coloured change with
 * an arrow, and a tinted symbol beside a title and text. The first two paint their own text, so
 * their size hints and paint code share the same fonts and paddings and have to change together.
 * The third leaves its text to child labels in a layout and paints only the background and symbol.
 */
#include "app/views/shipped/ShippedParts.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace kavrit {

namespace P = ThemePalette;

namespace {

QFont chipValue() { return P::font(16, QFont::Bold, P::Design::monospaced); }
QFont chipLabel() { return P::font(10.5); }

// The half-pixel inset centres the one-pixel outline on pixels, so it stays crisp and inside the
// widget. An invalid `stroke`, such as a default QColor, means fill only.
void rounded(QPainter &p, const QRectF &r, double radius, const QColor &fill, const QColor &stroke)
{
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    if (stroke.isValid()) {
        p.setPen(QPen(stroke, 1));
        p.drawPath(path);
    }
}

} // namespace

StatChip::StatChip(const QString &value, const QString &label, QWidget *parent)
    : QWidget(parent), m_value(value), m_label(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatChip::sizeHint() const
{
    // 22 is the 11-pixel inset on both sides and 14 the 7-pixel inset above and below, the same
    // offsets paintEvent uses.
    const QFontMetricsF v(chipValue()), l(chipLabel());
    const double w = std::max(v.horizontalAdvance(m_value), l.horizontalAdvance(m_label)) + 22;
    return {int(std::ceil(w)), int(std::ceil(v.height() + l.height() + 14))};
}

void StatChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    rounded(p, QRectF(rect()), 9, P::white(0.04), P::white(0.07));
    const QFontMetricsF v(chipValue());
    p.setFont(chipValue());
    p.setPen(P::textPrimary());
    p.drawText(QRectF(11, 7, width() - 22, v.height()), Qt::AlignLeft | Qt::AlignVCenter, m_value);
    p.setFont(chipLabel());
    p.setPen(P::textSecondary());
    p.drawText(QRectF(11, 7 + v.height(), width() - 22, height() - 14 - v.height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

DeltaPill::DeltaPill(const QString &text, bool up, QWidget *parent) : QWidget(parent), m_text(text), m_up(up)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor DeltaPill::tint() const { return m_up ? P::green() : P::textSecondary(); }

QSize DeltaPill::sizeHint() const
{
    const QFontMetricsF t(P::font(11.5, QFont::DemiBold, P::Design::monospaced)), c(P::font(10.5));
    // The terms run left to right as painted: padding 8, arrow 10, gap 4, text, gap 4, caption,
    // padding 8. The text therefore starts at 22, where paintEvent's `x` stands after the arrow.
    const double w = 8 + 10 + 4 + t.horizontalAdvance(m_text) + 4 + c.horizontalAdvance(L("shipped.delta.caption")) + 8;
    return {int(std::ceil(w)), int(std::ceil(t.height() + 6))};
}

void DeltaPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = tint();
    rounded(p, QRectF(rect()), height() / 2.0, P::withOpacity(c, 0.10), QColor());
    double x = 8;
    platform::SymbolGlyphs::paint(p, QRectF(x, 0, 10, height()), arrowSymbol(), c, symbolPixels(8.5));
    x += 14;
    const QFont text = P::font(11.5, QFont::DemiBold, P::Design::monospaced);
    p.setFont(text);
    p.setPen(c);
    // The rectangle runs past the right edge, which is harmless with left alignment: only its
    // start places the text, and sizeHint has reserved the room.
    p.drawText(QRectF(x, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    x += QFontMetricsF(text).horizontalAdvance(m_text) + 4;
    p.setFont(P::font(10.5));
    p.drawText(QRectF(x, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, L("shipped.delta.caption"));
}

IdentityCard::IdentityCard(const QString &icon, const QColor &tint, const QString &title, const QString &text,
                           QWidget *parent)
    : QWidget(parent), m_icon(icon), m_tint(tint), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    // The left margin of 56 keeps the labels clear of the symbol, which paintEvent draws there: 14
    // to the edge, 32 for the square, 10 of gap.
    row->setContentsMargins(14 + 32 + 10, 14, 14, 14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *t = new QLabel(title);
    t->setFont(P::font(13.5, QFont::Bold));
    setTextColour(t, P::textPrimary());
    auto *d = new QLabel(text);
    d->setFont(P::font(11.5));
    d->setWordWrap(true);
    setTextColour(d, P::textSecondary());
    texts->addWidget(t);
    texts->addWidget(d);
    row->addLayout(texts, 1);
    // Room for the 32-pixel square with 14 above and below, even when the texts are shorter.
    setMinimumHeight(32 + 28);
}

void IdentityCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    rounded(p, QRectF(rect()), 12, P::white(0.055), P::withOpacity(m_tint, 0.2));
    // Centred vertically, so the square follows the card when wrapped text makes it taller: at
    // height 80 its top is at 24.
    const QRectF square(14, (height() - 32) / 2.0, 32, 32);
    rounded(p, square, 9, P::withOpacity(m_tint, 0.13), QColor());
    platform::SymbolGlyphs::paint(p, square, m_icon, m_tint, symbolPixels(16));
}

} // namespace kavrit
