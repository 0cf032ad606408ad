#include "app/views/kit/FlowLayout.h"

#include <QWidget>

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

std::vector<QSizeF> FlowLayout::sizes() const
{
    std::vector<QSizeF> out;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            out.push_back(item->sizeHint());
    }
    return out;
}

QSize FlowLayout::sizeHint() const
{
    // Ideal size: everything on one row.
    const auto sizesNow = sizes();
    const auto one = arrange(sizesNow, std::numeric_limits<double>::max(), m_spacing);
    double width = 0;
    for (const QRectF &f : one.frames)
        width = std::max(width, f.right());
    return QSize(int(std::ceil(width)), int(std::ceil(one.size.height())));
}

QSize FlowLayout::minimumSize() const
{
    double width = 0;
    for (const QSizeF &s : sizes())
        width = std::max(width, s.width());
    return QSize(int(std::ceil(width)), heightForWidth(int(width)));
}

int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(arrange(sizes(), double(width), m_spacing).size.height()));
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const auto arrangement = arrange(sizes(), double(rect.width()), m_spacing);
    size_t i = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QRectF f = arrangement.frames[i++].translated(rect.topLeft());
        item->setGeometry(f.toAlignedRect());
    }
}

} // namespace kavrit
