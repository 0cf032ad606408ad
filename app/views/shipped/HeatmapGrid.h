#pragma once

#include <QColor>
#include <QWidget>

#include <array>

namespace kavrit {

// The week's activity by day (rows, Monday first) and local hour (columns), lit in the
// accent on an absolute scale: seconds out of an hour, the same value the same in any week.
class HeatmapGrid : public QWidget {
    Q_OBJECT
public:
    using Heatmap = std::array<std::array<double, 24>, 7>;

    static constexpr double labelWidth = 16;
    static constexpr double spacing = 2.5;

    HeatmapGrid(const Heatmap &heatmap, double cellWidth, double cellHeight, QWidget *parent = nullptr);

    void setHeatmap(const Heatmap &heatmap);
    const Heatmap &heatmap() const { return m_heatmap; }
    QSize sizeHint() const override;

    // Idle under 30 s, then the accent from 0.16 to 0.88 opacity at an hour or more.
    static QColor cellColor(double seconds);
    // The cell of day d and hour h, in the widget's coordinates.
    QRectF cellRect(int day, int hour) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double markRowHeight() const;

    Heatmap m_heatmap;
    double m_cellWidth;
    double m_cellHeight;
};

} // namespace kavrit
