#pragma once

#include "app/views/shipped/SharePopover.h"

#include <QWidget>

namespace kavrit {

class HeatmapGrid;

// Agent time against wall-clock time as two bars, in the first person on the cards ("My
// agents") and in the second on the page ("Your agents").
class ShippedCompareBar : public QWidget {
    Q_OBJECT
public:
    ShippedCompareBar(const ShippedReport &report, double barWidth, double barHeight, double labelSize,
                      double labelWidth, bool firstPerson, QWidget *parent = nullptr);
    // Wall-clock over agent time, at most 1; 0 without agent time.
    static double fillFraction(const ShippedReport &report);
    QSize sizeHint() const override;
    // Draws the bars with their top left at `origin`.
    void paintAt(QPainter &p, const QPointF &origin) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShippedReport m_report;
    double m_barWidth, m_barHeight, m_labelSize, m_labelWidth;
    bool m_firstPerson;
};

// The shareable cards, drawn at their fixed export size from a story: landscape 1200 x 630,
// portrait 1080 x 1350. No state, no controls.
class ShippedCardView : public QWidget {
    Q_OBJECT
public:
    ShippedCardView(const ShippedStory &story, ShippedCardFormat format, QWidget *parent = nullptr);
    ShippedCardFormat format() const { return m_format; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintLandscape(QPainter &p);
    void paintPortrait(QPainter &p);

    ShippedStory m_story;
    ShippedCardFormat m_format;
    HeatmapGrid *m_heatmap;
};

} // namespace kavrit
