/*
 * Draws a week as 7 day rows of 24 hour cells, each tinted by the seconds it holds. cellRect
 * places the cells; sizeHint and the label rows repeat its step of cell size plus spacing, so they
 * must change together. New data or a new language only needs a repaint, as neither enters into
 * the size.
 */
#include "app/views/shipped/HeatmapGrid.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/shipped/ShippedText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

QFont dayFont() { return ThemePalette::font(9, QFont::DemiBold); }
QFont markFont() { return ThemePalette::font(8, QFont::Normal, ThemePalette::Design::monospaced); }

} // namespace

HeatmapGrid::HeatmapGrid(const Heatmap &heatmap, double cellWidth, double cellHeight, QWidget *parent)
    : QWidget(parent), m_heatmap(heatmap), m_cellWidth(cellWidth), m_cellHeight(cellHeight)
{
    // A layout gives the grid exactly its size hint, so the cells never stretch.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Day initials follow the interface language.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { update(); });
}

void HeatmapGrid::setHeatmap(const Heatmap &heatmap)
{
    if (heatmap == m_heatmap)
        return;
    m_heatmap = heatmap;
    update();
}

QColor HeatmapGrid::cellColor(double seconds)
{
    // Under half a minute counts as empty and gets a faint neutral tint.
    if (seconds < 30)
        return ThemePalette::white(0.045);
    // The opacity grows linearly up to an hour: 1800 seconds give 0.16 + 0.72 * 0.5 = 0.52, and
    // 3600 or more give 0.88.
    const double t = std::min(seconds / 3600, 1.0);
    return ThemePalette::withOpacity(ThemePalette::accent(), 0.16 + 0.72 * t);
}

double HeatmapGrid::markRowHeight() const
{
    return std::ceil(QFontMetricsF(markFont()).height());
}

QSize HeatmapGrid::sizeHint() const
{
    // The gap before the first cell is counted in the 24 steps, so the last cell ends exactly at
    // this width.
    const double width = labelWidth + 24 * (m_cellWidth + spacing);
    const double height = 7 * (m_cellHeight + spacing) + markRowHeight();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QRectF HeatmapGrid::cellRect(int day, int hour) const
{
    return {labelWidth + spacing + hour * (m_cellWidth + spacing), day * (m_cellHeight + spacing), m_cellWidth,
            m_cellHeight};
}

void HeatmapGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h) {
            QPainterPath cell;
            cell.addRoundedRect(cellRect(d, h), 2.5, 2.5);
            p.fillPath(cell, cellColor(m_heatmap[size_t(d)][size_t(h)]));
        }

    p.setFont(dayFont());
    // Text is drawn with the pen, which was switched off for the cells.
    p.setPen(ThemePalette::withOpacity(ThemePalette::textSecondary(), 0.7));
    for (int d = 0; d < 7; ++d) {
        const QRectF row(0, d * (m_cellHeight + spacing), labelWidth, m_cellHeight);
        p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, weekdaySymbol(d, WeekdaySymbols::veryShort));
    }

    p.setFont(markFont());
    p.setPen(ThemePalette::withOpacity(ThemePalette::textSecondary(), 0.6));
    const double top = 7 * (m_cellHeight + spacing);
    // Marks hours 0, 6, 12 and 18, each centred under its own column.
    for (int h = 0; h < 24; h += 6) {
        const QRectF cell = cellRect(0, h);
        p.drawText(QRectF(cell.left(), top, m_cellWidth, markRowHeight()), Qt::AlignCenter, QString::number(h));
    }
}

void HeatmapGrid::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace kavrit
