/*
 * Places items left to right in rows and wraps them at the right edge. The arithmetic sits in the
 * static arrange(), which knows only sizes; sizes() feeds it the items that are not empty, and
 * sizeHint(), heightForWidth() and setGeometry() each read the part of the result they need.
 * setGeometry() pairs frames with items by counting, so it has to skip the same empty items as
 * sizes() does.
 */
#include "app/views/kit/FlowLayout.h"

#include <QHash>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kavrit {

FlowLayout::FlowLayout(double spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing)
{
    const double available = width.value_or(600);
    Arrangement out;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const QSizeF &size : sizes) {
        // An item that opens a row is not wrapped, so one wider than the row gets no blank row
        // above it. With 100 available and spacing 8, widths 40, 50 and 30 put the second at 48
        // (ending at 98) and send the third to a new row, since 106 + 30 passes 100.
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        out.frames.emplace_back(QPointF(x, y), size);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    out.size = QSizeF(available, y + rowHeight);
    return out;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items[index] : nullptr; }

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

std::vector<QSizeF> FlowLayout::sizes(std::optional<double> row) const
{
    std::vector<QSizeF> out;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSizeF size = item->sizeHint();
        // Only a given row can narrow an item; sizeHint() passes none and so measures the full
        // hints. The height stays that of the hint.
        if (m_fit && row && size.width() > *row)
            size.setWidth(std::max(*row, double(item->minimumSize().width())));
        out.push_back(size);
    }
    return out;
}

QSize FlowLayout::sizeHint() const
{
    // Ideal size: everything on one row.
    const auto sizesNow = sizes();
    const auto one = arrange(sizesNow, std::numeric_limits<double>::max(), m_spacing);
    // The width in `one.size` is the huge width offered, so the real one is read from the frames.
    double width = 0;
    for (const QRectF &f : one.frames)
        width = std::max(width, f.right());
    return QSize(int(std::ceil(width)), int(std::ceil(one.size.height())));
}

QSize FlowLayout::minimumSize() const
{
    double width = 0;
    double tallest = 0;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty()) {
            width = std::max(width, double(m_fit ? item->minimumSize().width() : item->sizeHint().width()));
            tallest = std::max(tallest, double(item->sizeHint().height()));
        }
    // Fitting its rows, its height is what the width it gets asks (heightForWidth), at least a row.
    if (m_fit)
        return QSize(int(std::ceil(width)), int(std::ceil(tallest)));
    return QSize(int(std::ceil(width)), heightForWidth(int(width)));
}

int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(arrange(sizes(width), double(width), m_spacing).size.height()));
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    auto arrangement = arrange(sizes(rect.width()), double(rect.width()), m_spacing);
    if (m_fit) {
        // A lower item (a ghost button among bordered ones) stands in the middle of its row.
        QHash<double, double> rows;
        // Row heights are gathered before any frame moves, because the top of a frame is the key
        // of its row.
        for (const QRectF &f : arrangement.frames)
            rows[f.top()] = std::max(rows.value(f.top()), f.height());
        for (QRectF &f : arrangement.frames)
            f.translate(0, std::floor((rows.value(f.top()) - f.height()) / 2));
    }
    size_t i = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QRectF f = arrangement.frames[i++].translated(rect.topLeft());
        item->setGeometry(f.toAlignedRect());
    }
}

} // namespace kavrit
