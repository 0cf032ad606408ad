#include "app/views/shipped/HeatmapGrid.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "tests/support/Screenshots.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(HeatmapGrid, CellColoursOnTheAbsoluteScale)
{
    struct Case {
        double seconds;
        double opacity;
        bool lit;
    } cases[] = {{0, 0.045, false}, {29.9, 0.045, false}, {30, 0.166, true},
                 {1800, 0.52, true}, {3600, 0.88, true}, {7200, 0.88, true}};
    for (const Case &c : cases) {
        const QColor colour = HeatmapGrid::cellColor(c.seconds);
        EXPECT_NEAR(colour.alphaF(), c.opacity, 0.002) << c.seconds;
        const QColor base = c.lit ? ThemePalette::accent() : QColor(Qt::white);
        EXPECT_EQ(colour.rgb(), base.rgb()) << c.seconds;
    }
}

// Cells of 21 x 13 as the page shows them: 16 + 24 x 21 + 24 x 2.5 = 580 wide; a lit hour
// is drawn in its own column and row, the day initials and hour marks beside them.
TEST(HeatmapGrid, DrawsTheWeekAndItsLabels)
{
    L10n::shared().setPreference(QStringLiteral("en"));
    HeatmapGrid::Heatmap week{};
    for (int h = 9; h < 18; ++h)
        week[2][size_t(h)] = 400.0 * (h - 8);
    week[5][23] = 3600;
    week[0][6] = 29.9;
    QWidget host;
    HeatmapGrid &grid = *new HeatmapGrid(week, 21, 13, &host);
    EXPECT_EQ(grid.sizeHint().width(), 580);

    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, ThemePalette::raised());
    host.setPalette(palette);
    grid.move(12, 12);
    host.resize(grid.sizeHint() + QSize(24, 24));
    host.show();
    const QImage shot = host.grab().toImage();
    EXPECT_TRUE(shot.save(test::screenshotPath(QStringLiteral("shipped-heatmap.png"))));

    auto centre = [&](int d, int h) { return shot.pixelColor((grid.cellRect(d, h).center() + QPointF(12, 12)).toPoint()); };
    EXPECT_GT(centre(5, 23).green(), centre(2, 9).green());   // an hour outshines 400 s
    EXPECT_GT(centre(2, 9).green(), centre(0, 6).green());    // 400 s is lit, 29.9 s is idle
    EXPECT_EQ(centre(0, 6), centre(4, 4));                    // idle looks idle
}
