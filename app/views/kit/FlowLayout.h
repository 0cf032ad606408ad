#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace kavrit {

// A layout that puts its items side by side at their ideal size and wraps onto a new row
// when the next one would pass the right edge. One spacing serves both directions.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(double spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    struct Arrangement {
        std::vector<QRectF> frames;
        QSizeF size;
    };
    // Frames of items of the given sizes in a width (none: 600), top-left at the origin. The
    // size is the width offered by the height used.
    static Arrangement arrange(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing);
    // An item wider than the whole row takes the row, down to its minimum width, instead of
    // passing the edge (an eliding button); the layout's minimum is then the widest minimum,
    // and an item lower than its row stands in its middle.
    void setItemsFitTheRow(bool fit) { m_fit = fit; invalidate(); }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    std::vector<QSizeF> sizes(std::optional<double> row = std::nullopt) const;

    QList<QLayoutItem *> m_items;
    double m_spacing;
    bool m_fit = false;
};

} // namespace kavrit
