/*
 * Pins down the arithmetic that turns a pane tree into lengths, drop targets and keyboard
 * neighbours. Shares become whole lengths under a floor, a leaf's size follows from applying that
 * at each split above it, and the smallest size that can still be halved decides both the split
 * axis and which edge zones exist. Tables of inputs are compared exactly, so a change in rounding
 * or in who takes the remainder shows up here. The last test sends a template through JSON text
 * and back.
 */
#include "core/workspace/PaneDropZone.h"
#include "core/workspace/PaneMetrics.h"
#include "core/workspace/PaneNavigation.h"
#include "core/workspace/PaneNode.h"
#include "core/workspace/PaneTemplate.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;

// The floor in force is the smaller of the requested floor and an equal share. With 600 for three
// panes, 400 drops to 200: the raw lengths 60, 60 and 480 need two raises of 140, and 480 - 280
// leaves 200.
TEST(PaneMetrics, SizesShareOutWithMinimum)
{
    struct Case {
        std::vector<double> fractions;
        double available;
        double floor;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{0.5, 0.5}, 901, 400, {450, 451}},            // the last pane takes the remainder
        {{0.9, 0.1}, 500, 400, {250, 250}},            // minimum is half of 500
        {{0.1, 0.1, 0.8}, 600, 400, {200, 200, 200}},  // two raises taken from the third pane
        {{0.2, 0.2}, 1000, 400, {400, 600}},
        {{0.5, 0.5}, 0, 400, {0, 0}},
        {{1.0}, 777, 400, {777}},
        {{}, 500, 400, {}},
        {{0.7, 0.7}, 100, 10, {70, 30}},               // shares above 1: the last pane gives way
        {{0.0, 0.0, 1.0}, 300, 400, {100, 100, 100}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaneMetrics::sizes(c.fractions, c.available, c.floor), c.expected)
            << c.available << " over " << c.fractions.size();
}

TEST(PaneMetrics, SizesCanExceedAvailableWhenDonorsRunOut)
{
    // Shares above 1 push the first pane past the whole length; the raises come out of it,
    // but the lengths still add up to more than 100.
    const auto lengths = PaneMetrics::sizes({2.0, 0.0, 0.0}, 100, 30);
    // The first pane starts at 2.0 * 100 = 200 and the others at 0. Two raises of 30 bring it to
    // 140, so the lengths total 200.
    EXPECT_EQ(lengths, (std::vector<double>{140, 30, 30}));
}

// Sizes sit on the boundary: one point goes to the divider, so 801 wide gives two halves of 400
// and 281 high gives two of 140. One point less in both directions and no axis is left.
TEST(PaneMetrics, SplitAxisFitting)
{
    EXPECT_EQ(PaneMetrics::splitAxis(QSizeF(801, 100)), PaneAxis::horizontal);
    EXPECT_EQ(PaneMetrics::splitAxis(QSizeF(800, 281)), PaneAxis::vertical);
    EXPECT_EQ(PaneMetrics::splitAxis(QSizeF(800, 280)), std::nullopt);
}

TEST(PaneNode, SizeOfLeaf)
{
    const PaneNode columns = PaneNode::twoColumns();
    const auto right = columns.leafIDs()[1];
    EXPECT_EQ(columns.size(right, QSizeF(1001, 600)), QSizeF(500, 600));
    EXPECT_FALSE(columns.size(QUuid::createUuid(), QSizeF(1001, 600)));

    const PaneNode grid = PaneNode::grid();
    // Leaves come row by row, so index 3 is the bottom right pane.
    const auto leaves = grid.leafIDs();
    // 601 high: 600 after the divider, each row 300; the second column takes the remainder.
    EXPECT_EQ(grid.size(leaves[3], QSizeF(1002, 601)), QSizeF(501, 300));
    // Narrow area: lengths never go negative.
    EXPECT_EQ(columns.size(right, QSizeF(0, 10)), QSizeF(0, 10));
}

TEST(PaneDropZone, Resolve)
{
    struct Case {
        QSizeF pane;
        QPointF point;
        PaneDropZone expected;
    };
    // Where two zones overlap, the distance to each edge is compared relative to that zone's
    // depth. At (20, 20) the ratios are 20 / 160 and 20 / 120, so the smaller one, leading, wins.
    const Case cases[] = {
        {{1000, 600}, {10, 300}, PaneDropZone::leading},
        {{1000, 600}, {990, 300}, PaneDropZone::trailing},
        {{1000, 600}, {500, 10}, PaneDropZone::top},
        {{1000, 600}, {500, 590}, PaneDropZone::bottom},
        {{1000, 600}, {500, 300}, PaneDropZone::center},
        {{1000, 600}, {20, 20}, PaneDropZone::leading},      // 0.125 beats 0.167
        {{1000, 600}, {-30, 300}, PaneDropZone::leading},    // outside, overshooting left
        {{1000, 600}, {500, 700}, PaneDropZone::bottom},
        {{700, 600}, {5, 10}, PaneDropZone::top},            // too narrow for side zones
        {{700, 600}, {695, 300}, PaneDropZone::center},
        {{1000, 250}, {500, 5}, PaneDropZone::center},       // too low for top and bottom
        {{1000, 250}, {5, 5}, PaneDropZone::leading},
        {{0, 600}, {0, 0}, PaneDropZone::center},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PaneDropZones::resolve(c.point, c.pane), c.expected)
            << c.pane.width() << "x" << c.pane.height() << " at " << c.point.x() << "," << c.point.y();
}

TEST(PaneDropZone, AxisBeforeAndPreview)
{
    const QSizeF pane(800, 400);
    EXPECT_EQ(PaneDropZones::axis(PaneDropZone::center), std::nullopt);
    EXPECT_EQ(PaneDropZones::axis(PaneDropZone::trailing), PaneAxis::horizontal);
    EXPECT_EQ(PaneDropZones::axis(PaneDropZone::top), PaneAxis::vertical);
    EXPECT_TRUE(PaneDropZones::insertsBefore(PaneDropZone::leading));
    EXPECT_TRUE(PaneDropZones::insertsBefore(PaneDropZone::top));
    EXPECT_FALSE(PaneDropZones::insertsBefore(PaneDropZone::bottom));
    EXPECT_EQ(PaneDropZones::previewRect(PaneDropZone::center, pane), QRectF(0, 0, 800, 400));
    EXPECT_EQ(PaneDropZones::previewRect(PaneDropZone::trailing, pane), QRectF(400, 0, 400, 400));
    EXPECT_EQ(PaneDropZones::previewRect(PaneDropZone::bottom, pane), QRectF(0, 200, 800, 200));
}

TEST(PaneNavigation, NeighbourIndexWraps)
{
    // A count of zero must not reach the modulo.
    EXPECT_EQ(PaneNavigation::neighbourIndex(0, 0, 1), 0);
    EXPECT_EQ(PaneNavigation::neighbourIndex(0, 3, -1), 2);
    EXPECT_EQ(PaneNavigation::neighbourIndex(2, 3, 1), 0);
    // 1 - 6 = -5, which wraps to 3 among four panes; a plain C++ remainder would give -1.
    EXPECT_EQ(PaneNavigation::neighbourIndex(1, 4, -6), 3);
    // The sum of index and step does not fit an int, so it has to be formed in a wider type; the
    // expected result is 2.
    EXPECT_EQ(PaneNavigation::neighbourIndex(std::numeric_limits<int>::max(), 7, std::numeric_limits<int>::max()),
              static_cast<int>((2LL * std::numeric_limits<int>::max()) % 7));
}

TEST(PaneTemplate, JsonRequiresAllKeys)
{
    const PaneTemplate saved{QUuid::createUuid(), QStringLiteral("Review"), PaneNode::onePlusTwo().templateCopy()};
    const QJsonObject json = toJson(saved);
    EXPECT_EQ(paneTemplateFromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object()), saved);
    // Each pass starts from the full object, so exactly one key is absent at a time.
    for (const char *key : {"id", "name", "node"}) {
        QJsonObject partial = json;
        partial.remove(QLatin1String(key));
        EXPECT_FALSE(paneTemplateFromJson(partial)) << key;
    }
}
