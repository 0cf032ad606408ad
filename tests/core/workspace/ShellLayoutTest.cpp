/*
 * Pins the numbers behind the window layout: how wide the rail and the panel may be, when they
 * fold away, and what a toggle does to them. The layout calls are checked as plain calculations
 * from widths and flags to a result, with values on both sides of their limits. Status levels and
 * the wallpaper tiers, which are picked from the brightness of colour samples, are checked the
 * same way.
 */
#include "core/workspace/ShellLayout.h"
#include "core/workspace/Wallpaper.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavrit;

TEST(ShellLayout, Zones)
{
    // The expected values are rail width, panel width, rail range, panel range and the middle. The
    // two widths and the middle add up to the window, as in 248 + 320 + 832 = 1400.
    struct Case {
        double window;
        bool railHidden, panelHidden;
        double storedRail, storedPanel;
        ShellZones expected;
    };
    // Where neither a minimum nor a maximum decides, a bound leaves 520 for the middle. At 1240
    // the panel may reach 1240 - 248 - 520 = 472 and the rail 1240 - 400 - 520 = 320. The last row
    // gives 1400 - 500 - 520 = 380, so the stored rail width counts there, not the 360 it is cut
    // down to.
    const Case cases[] = {
        {1400, false, false, 248, 320, {248, 320, {216, 360}, {272, 480}, 832}},
        {1200, false, false, 248, 400, {248, 320, {216, 360}, {272, 320}, 632}},   // capped below 1240
        {1240, false, false, 248, 400, {248, 400, {216, 320}, {272, 472}, 592}},
        {700, false, false, 248, 320, {216, 272, {216, 216}, {272, 272}, 212}},    // minimums win
        {1400, true, false, 248, 480, {0, 480, {216, 360}, {272, 480}, 920}},      // hidden rail counts 0
        {1000, false, true, 500, 320, {360, 0, {216, 360}, {272, 272}, 640}},      // hidden panel
        {1400, false, false, 500, 480, {360, 380, {216, 360}, {272, 380}, 660}},   // bound against 500
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShellLayout::zones(c.window, c.railHidden, c.panelHidden, c.storedRail, c.storedPanel), c.expected)
            << c.window << " " << c.storedRail << " " << c.storedPanel;
}

TEST(ShellLayout, ClampsAndBounds)
{
    EXPECT_EQ(ShellLayout::clampRail(100), 216);
    EXPECT_EQ(ShellLayout::clampRail(999), 360);
    EXPECT_EQ(ShellLayout::clampPanel(100), 272);
    EXPECT_EQ(ShellLayout::clampPanel(999), 480);
    // 600 - 272 leaves too little room for the middle, so the bound falls back to the rail's
    // minimum instead of going below it.
    EXPECT_EQ(ShellLayout::maxRail(600, 272), 216);
    EXPECT_EQ(ShellLayout::maxPanel(1300, 248), 480);
    EXPECT_EQ(ShellLayout::fit(10, {216, 300}), 216);
    EXPECT_EQ(ShellLayout::fit(400, {216, 300}), 300);
}

TEST(ShellLayout, CollapseWithHysteresis)
{
    // The flags are, in order, rail auto, panel auto, rail manual and panel manual. The same width
    // gives different answers depending on them: at 880 a folded rail stays folded and a shown one
    // stays shown. This gap keeps a zone from flickering while the window is resized around one
    // limit.
    const ShellCollapse folded{true, true, false, false};
    EXPECT_TRUE(ShellLayout::collapse(880, folded).railAuto);
    EXPECT_FALSE(ShellLayout::collapse(900, folded).railAuto);
    EXPECT_TRUE(ShellLayout::collapse(1119, folded).panelAuto);
    EXPECT_FALSE(ShellLayout::collapse(1120, folded).panelAuto);

    const ShellCollapse shown{false, false, true, false};
    const ShellCollapse at859 = ShellLayout::collapse(859, shown);
    EXPECT_TRUE(at859.railAuto);
    EXPECT_TRUE(at859.railManual);   // manual flags are kept
    EXPECT_FALSE(ShellLayout::collapse(880, shown).railAuto);
    EXPECT_TRUE(ShellLayout::collapse(1079, shown).panelAuto);
    EXPECT_TRUE(at859.railHidden());
}

TEST(ShellLayout, Toggle)
{
    const ShellCollapse userHidPanel{false, false, false, true};
    const ShellCollapse autoPanel{false, true, false, false};
    // At 1100 a panel hidden by hand comes back, but one folded automatically does not, because
    // that needs 1120. At 1000 there is no room for the panel, so the toggle leaves the flags as
    // they were.
    EXPECT_EQ(ShellLayout::toggle(ShellZone::panel, userHidPanel, 1100), ShellCollapse{});
    EXPECT_EQ(ShellLayout::toggle(ShellZone::panel, autoPanel, 1100), autoPanel);
    EXPECT_EQ(ShellLayout::toggle(ShellZone::panel, autoPanel, 1120), ShellCollapse{});
    EXPECT_EQ(ShellLayout::toggle(ShellZone::panel, userHidPanel, 1000), userHidPanel);

    const ShellCollapse panelFolded{false, true, false, true};
    // Hiding works at any width, even 300, and touches only the rail's manual flag. Toggling again
    // at 860 restores the earlier state exactly, panel flags included.
    const ShellCollapse hidRail = ShellLayout::toggle(ShellZone::rail, panelFolded, 300);
    EXPECT_EQ(hidRail, (ShellCollapse{false, true, true, true}));
    EXPECT_EQ(ShellLayout::toggle(ShellZone::rail, hidRail, 860), panelFolded);
    // One below the 900 at which an automatically folded rail unfolds, so the toggle changes
    // nothing and the manual flag stays set.
    EXPECT_EQ(ShellLayout::toggle(ShellZone::rail, {true, false, true, false}, 899), (ShellCollapse{true, false, true, false}));
}

TEST(ShellStatus, LevelsAndAggregate)
{
    using Level = ShellStatus::Level;
    EXPECT_EQ(ShellStatus::aggregate({}), std::nullopt);
    // The highest level wins, wherever it stands in the list.
    EXPECT_EQ(ShellStatus::aggregate({Level::done, Level::waiting, Level::working}), Level::waiting);
    EXPECT_EQ(ShellStatus::aggregate({Level::ready}), Level::ready);
    EXPECT_EQ(ShellStatus::aggregate({Level::failed, Level::waiting}), Level::failed);
    EXPECT_EQ(ShellStatus::fromRaw(3), Level::waiting);
    EXPECT_FALSE(ShellStatus::fromRaw(5));
    EXPECT_FALSE(ShellStatus::fromRaw(-1));
    EXPECT_LT(Level::done, Level::working);
}

TEST(Wallpaper, Tiers)
{
    EXPECT_EQ(Wallpaper::luminance({}), 0);
    // The vector type is spelled out because tier also takes a luminance as a number. No samples
    // count as luminance 0.
    EXPECT_EQ(Wallpaper::tier(std::vector<RGBSample>{}), (WallpaperTier{0.84, 0.62}));
    EXPECT_EQ(Wallpaper::tier(std::vector<RGBSample>{{0, 0, 0}}), Wallpaper::dark);
    EXPECT_EQ(Wallpaper::luminance({{1, 1, 1}}), 1);
    EXPECT_EQ(Wallpaper::tier(std::vector<RGBSample>{{1, 1, 1}}), Wallpaper::light);
    // Channels are limited to the range 0 to 1 first, so out-of-range samples cannot push the
    // result past either end.
    EXPECT_EQ(Wallpaper::luminance({{-3, -0.5, -1}}), 0);
    EXPECT_DOUBLE_EQ(Wallpaper::luminance({{7, 2, 1.5}}), 1);
    // Channels are converted from sRGB to linear light before weighing: mid grey gives ((0.5 +
    // 0.055) / 1.055)^2.4, about 0.214. That is medium, while an unconverted 0.5 would land in
    // light.
    EXPECT_NEAR(Wallpaper::luminance({{0.5, 0.5, 0.5}}), 0.214, 0.001);
    EXPECT_EQ(Wallpaper::tier(std::vector<RGBSample>{{0.5, 0.5, 0.5}}), Wallpaper::medium);
    EXPECT_NEAR(Wallpaper::luminance({{0, 0, 0}, {1, 1, 1}}), 0.5, 1e-12);
    // Both limits belong to the darker tier: 0.15 is still dark and 0.38 still medium.
    EXPECT_EQ(Wallpaper::tier(0.15), Wallpaper::dark);
    EXPECT_EQ(Wallpaper::tier(0.38), Wallpaper::medium);
    EXPECT_EQ(Wallpaper::tier(0.3800001), Wallpaper::light);
    // A channel that is not a number counts as 0; otherwise it would spread through the whole
    // average.
    EXPECT_EQ(Wallpaper::luminance({{std::nan(""), 0, 0}}), 0);
}
