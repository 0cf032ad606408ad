#include "core/workspace/PaneDividerDrag.h"
#include "core/workspace/PaneMetrics.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

TEST(PaneDividerDrag, MiscountedFractionsShowAsEqualSplit)
{
    EXPECT_EQ(PaneDividerDrag::currentFractions({0.3, 0.7}, 2), (std::vector<double>{0.3, 0.7}));
    EXPECT_EQ(PaneDividerDrag::currentFractions({1.0}, 4), (std::vector<double>(4, 0.25)));
    EXPECT_TRUE(PaneDividerDrag::currentFractions({0.5, 0.5}, 0).empty());
}

TEST(PaneDividerDrag, StepStopsAtTheMinimumShare)
{
    struct Case {
        const char *name;
        PaneAxis axis;
        double available;
        double delta;
        std::optional<double> first;   // none: the divider does not move
    };
    const Case cases[] = {
        // 1000 points side by side: neither pane goes below 400 points.
        {"wide, dragged far left", PaneAxis::horizontal, 1000, -900, 0.4},
        {"wide, dragged far right", PaneAxis::horizontal, 1000, 900, 0.6},
        {"wide, small step", PaneAxis::horizontal, 1000, 50, 0.55},
        // 700 available: a share of 0.571 each is more than the pair holds.
        {"too narrow to trade", PaneAxis::horizontal, 700, 100, std::nullopt},
        // 2000 stacked: the 0.12 share wins over the 140-point floor.
        {"tall stack, far up", PaneAxis::vertical, 2000, -5000, 0.12},
        {"no space", PaneAxis::horizontal, 0, 10, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto result = PaneDividerDrag::step({0.5, 0.5}, 0, c.delta, c.available, c.axis);
        ASSERT_EQ(result.has_value(), c.first.has_value()) << c.name;
        if (!result)
            continue;
        EXPECT_NEAR((*result)[0], *c.first, 1e-9) << c.name;
        EXPECT_NEAR((*result)[0] + (*result)[1], 1.0, 1e-9) << c.name;
    }
}

TEST(PaneDividerDrag, OnlyThePairTradesAndTheSizesHonourTheFloor)
{
    const std::vector<double> base{0.25, 0.25, 0.25, 0.25};
    // Travelling past the neighbouring divider leaves panes outside the pair untouched.
    const auto result = PaneDividerDrag::step(base, 1, 3000, 4000, PaneAxis::horizontal);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)[0], 0.25);
    EXPECT_EQ((*result)[3], 0.25);
    EXPECT_NEAR((*result)[2], 0.12, 1e-9);
    EXPECT_NEAR((*result)[1], 0.38, 1e-9);
    EXPECT_FALSE(PaneDividerDrag::step(base, 3, 10, 4000, PaneAxis::horizontal));

    // Too small for the floors: each pane still gets the whole part of the equal share.
    EXPECT_EQ(PaneMetrics::sizes({0.5, 0.5}, 499, PaneDividerDrag::floor(PaneAxis::horizontal)),
              (std::vector<double>{249, 250}));
}

} // namespace
