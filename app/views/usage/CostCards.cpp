/*
 * Draws three small widgets for cost figures: a titled card, a chip with a value and its label,
 * and a pill for a change. Card and chip let a layout place their child widgets and paint just a
 * rounded panel behind them through frame(). The pill has no children: sizeHint() and paintEvent()
 * walk through the same fonts and gaps, so a change to one must be made in the other.
 */
#include "app/views/usage/CostCards.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/usage/UsagePainting.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace kavrit {

namespace P = ThemePalette;

namespace {

const auto text = UsagePainting::label;

void frame(QWidget *widget, double radius, const QColor &fill, const QColor &stroke)
{
    QPainter p(widget);
    UsagePainting::roundedPanel(p, QRectF(widget->rect()), radius, fill, stroke);
}

QFont pillFont() { return P::font(11.5, QFont::DemiBold, P::Design::monospaced); }
QFont captionFont() { return P::font(10.5); }

} // namespace

CostCard::CostCard(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent), m_title(text(title, P::font(14, QFont::DemiBold), P::textPrimary(), this)), m_content(content)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(m_title);
    // The content is optional; without it the card shows its title alone. Adding it to the layout
    // makes the card its parent.
    if (m_content)
        column->addWidget(m_content);
}

QString CostCard::title() const { return m_title->text(); }

void CostCard::paintEvent(QPaintEvent *)
{
    frame(this, 12, P::white(0.055), P::white(0.07));
}

CostChip::CostChip(const QString &value, const QString &label, QWidget *parent)
    : QWidget(parent),
      m_value(text(value, P::font(13, QFont::Bold, P::Design::monospaced), P::textPrimary(), this)),
      m_label(text(label, P::font(10.5), P::textSecondary(), this))
{
    // Keeps the chip at the size of its two labels instead of letting a row stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_label->setWordWrap(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(1);
    column->addWidget(m_value);
    column->addWidget(m_label);
}

QString CostChip::value() const { return m_value->text(); }
QString CostChip::label() const { return m_label->text(); }

void CostChip::paintEvent(QPaintEvent *)
{
    frame(this, 9, P::white(0.04), P::white(0.07));
}

CostDeltaPill::CostDeltaPill(const QString &text, bool up, QWidget *parent) : QWidget(parent), m_text(text), m_up(up)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The caption is looked up when needed and not stored, so a new language calls for both a new
    // size and a repaint.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QString CostDeltaPill::arrowSymbol() const
{
    return m_up ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right");
}

// For costs, up is the unwelcome direction, so it gets amber and a fall gets green.
QColor CostDeltaPill::tint() const { return m_up ? P::amber() : P::green(); }

QString CostDeltaPill::caption() const { return L("cost.delta.caption"); }

QSize CostDeltaPill::sizeHint() const
{
    const double arrow = symbolPixels(8.5);
    const QFontMetricsF figure(pillFont());
    const QFontMetricsF small(captionFont());
    // Padding, arrow, gap, figure, gap, caption, padding: an arrow of 11, a figure of 30 and a
    // caption of 60 give 8 + 11 + 3 + 30 + 3 + 60 + 8 = 123.
    const double w = 8 + arrow + 3 + figure.horizontalAdvance(m_text) + 3 + small.horizontalAdvance(caption()) + 8;
    const double h = 3 + std::max({arrow, figure.height(), small.height()}) + 3;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void CostDeltaPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(capsule, P::withOpacity(tint(), 0.12));
    const double arrow = symbolPixels(8.5);
    double x = 8;
    platform::SymbolGlyphs::paint(p, QRectF(x, (height() - arrow) / 2, arrow, arrow), arrowSymbol(), tint(), arrow);
    x += arrow + 3;
    p.setFont(pillFont());
    p.setPen(tint());
    const double figure = QFontMetricsF(pillFont()).horizontalAdvance(m_text);
    // The extra pixel is slack against rounding in the text's width. The step to the caption
    // leaves it out, so the gap of 3 agrees with sizeHint().
    p.drawText(QRectF(x, 0, figure + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    x += figure + 3;
    p.setFont(captionFont());
    p.setPen(P::withOpacity(tint(), 0.75));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, caption());
}

} // namespace kavrit
