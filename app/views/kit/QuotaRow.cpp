/*
 * Paints the quota summary with a head drawn straight onto the row and one child gauge for each
 * window that is shown. New windows enter through setLiveWindows, which filters them through
 * QuotaRules and, if the result differs from the kept list, rebuilds the gauges from it. The open
 * state and the hover amount alter only the painting, so they ask for a repaint and leave the
 * gauges alone. Texts are looked up while painting, except a gauge's tooltip, which is stored and
 * therefore set again when the language changes.
 */
#include "app/views/kit/QuotaRow.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/usage/QuotaService.h"
#include "core/workspace/ShellLayout.h"

#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>


namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

namespace {

constexpr int headHeight = 36;  // the 24-point tile and the two text lines

} // namespace

QColor quotaColor(QuotaTint tint)
{
    // Neutral leaves the switch and shares the final return, so a value outside the listed cases
    // would also get the secondary text colour.
    switch (tint) {
    case QuotaTint::red: return red();
    case QuotaTint::amber: return amber();
    case QuotaTint::neutral: break;
    }
    return textSecondary();
}

// --- MiniGauge ----------------------------------------------------------------------------

MiniGauge::MiniGauge(const QuotaWindow &window, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
{
    // The 22 units of the size hint are what paintEvent fills: a text line of 16, a gap of 2 and
    // the bar of 4. Change them together.
    setFixedHeight(sizeHint().height());
    retranslate();
    connect(&L10n::shared(), &L10n::languageChanged, this, &MiniGauge::retranslate);
}

void MiniGauge::retranslate()
{
    // The tooltip carries the label in full, while the painted label may be elided.
    setToolTip(QuotaService::label(m_window) + QStringLiteral(" \u00b7 ") + QuotaRules::percentText(m_window.percent));
    update();
}

QColor MiniGauge::color() const
{
    // The tint is worked out from the present time at each call, so the same window can change
    // colour between two paints.
    return quotaColor(QuotaRules::tint(m_window, QDateTime::currentDateTimeUtc()));
}

void MiniGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color();
    const double lineHeight = 16;
    BrandIcon mark;
    mark.kind = m_window.provider == QuotaWindow::Provider::codex ? SessionKind::codex : SessionKind::claude;
    mark.size = 9;
    mark.paint(p, QRectF(0, (lineHeight - 9) / 2, 9, 9));
    const QString percent = QuotaRules::percentText(m_window.percent);
    p.setFont(monoFont());
    // The percent is measured first because it is never shortened; the label gets the rest. In a
    // gauge 180 wide with a percent 30 wide, the label starts at 13 and has 180 - 30 - 4 - 13 =
    // 133.
    const double percentWidth = QFontMetricsF(monoFont()).horizontalAdvance(percent);
    p.setPen(tint);
    p.drawText(QRectF(width() - percentWidth, 0, percentWidth, lineHeight), Qt::AlignRight | Qt::AlignVCenter, percent);
    p.setFont(captionFont());
    p.setPen(textSecondary());
    const double labelLeft = 9 + 4;
    // In a very narrow gauge the remainder is negative, so it is held at zero.
    const double labelWidth = std::max(0.0, width() - percentWidth - 4 - labelLeft);
    p.drawText(QRectF(labelLeft, 0, labelWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(captionFont()).elidedText(QuotaService::label(m_window), Qt::ElideRight, labelWidth));
    const QRectF bar(0, lineHeight + 2, width(), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(controlFill());
    p.drawRoundedRect(bar, 2, 2);
    // At least 3 units are filled, so a tiny share still shows: 1% of a bar 180 wide would be 1.8
    // and is drawn as 3, and zero is drawn as 3 too.
    const double filled = std::max(3.0, bar.width() * QuotaRules::gaugeFraction(m_window.percent));
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), filled, bar.height()), 2, 2);
}

// --- QuotaRow -----------------------------------------------------------------------------

QuotaRow::QuotaRow(QWidget *parent)
    : Pressable(parent)
    , m_gauges(new QVBoxLayout())
    , m_hover(new HoverFade(this))
{
    setAttribute(Qt::WA_Hover);
    connect(this, &Pressable::clicked, this, &QuotaRow::toggled);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(ShellSpace::s, ShellSpace::s, ShellSpace::s, ShellSpace::s);
    stack->setSpacing(ShellSpace::s);
    // The head is painted by paintEvent and is no widget, so the layout must leave its height free
    // or the gauges would lie over it.
    stack->addSpacing(headHeight);
    m_gauges->setContentsMargins(ShellSpace::xxxl, 0, ShellSpace::xxs, 0);
    m_gauges->setSpacing(ShellSpace::xs);
    stack->addLayout(m_gauges);
    connect(&L10n::shared(), &L10n::languageChanged, this, qOverload<>(&QWidget::update));
}

void QuotaRow::setLiveWindows(const std::vector<QuotaWindow> &liveWindows)
{
    const std::vector<QuotaWindow> shown = QuotaRules::shownWindows(liveWindows);
    // The comparison is made after the filter, so a change among windows that are not shown costs
    // no rebuild.
    if (shown == m_shown)
        return;
    m_shown = shown;
    rebuildGauges();
    update();
}

void QuotaRow::setPageOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    update();
}

std::vector<QuotaWindow> QuotaRow::shownWindows() const { return m_shown; }

QString QuotaRow::hintText() const { return L(m_shown.empty() ? "sidebar.quotaSub" : "sidebar.quotaOpen"); }

void QuotaRow::rebuildGauges()
{
    // takeAt hands over the item, which does not own its widget, so both are deleted. The gauge
    // goes at once, so this must not run from inside a gauge's own event handler.
    while (QLayoutItem *item = m_gauges->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QuotaWindow &window : m_shown)
        m_gauges->addWidget(new MiniGauge(window, this));
    updateGeometry();
}

void QuotaRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The open fill takes precedence over hover; a closed row fades from fully transparent to the
    // hover colour.
    const QColor fill = m_open ? controlActive() : fadeBetween(white(0), rowHover(), m_hover->amount());
    p.setPen(m_open ? QPen(withOpacity(accent(), 0.4), 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, ShellRadius::panel, ShellRadius::panel);

    // The tile is centred in the head: its top is 6 + (36 - 24) / 2 = 12 and its right edge 30, so
    // the text starts at 38.
    const QRectF tile(6, 6 + (headHeight - 24) / 2.0, 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(m_open ? withOpacity(accent(), 0.16) : controlFill());
    p.drawRoundedRect(tile, ShellRadius::row, ShellRadius::row);
    Glyphs::paint(p, tile, QStringLiteral("speedometer"), m_open ? accent() : textSecondary(), symbolPixels(12));

    const double textLeft = tile.right() + 8;
    const QFontMetricsF headline(headlineFont());
    const QFontMetricsF caption(captionFont());
    // Both lines are centred as one block with 2 between them. Heights of 17 and 14 give a top of
    // 6 + (36 - 33) / 2 = 7.5.
    const double textTop = 6 + (headHeight - headline.height() - 2 - caption.height()) / 2.0;
    p.setFont(headlineFont());
    p.setPen(textPrimary());
    p.drawText(QRectF(textLeft, textTop, width() - textLeft - 6, headline.height()), Qt::AlignLeft | Qt::AlignVCenter,
               L("sidebar.quota"));
    p.setFont(captionFont());
    p.setPen(textSecondary());
    const double hintWidth = width() - textLeft - 6;
    p.drawText(QRectF(textLeft, textTop + headline.height() + 2, hintWidth, caption.height()),
               Qt::AlignLeft | Qt::AlignVCenter, caption.elidedText(hintText(), Qt::ElideRight, hintWidth));
}

void QuotaRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        update();
    Pressable::changeEvent(event);
}

} // namespace kavrit
