/*
 * Checks the sizing rules of the window's side zones against tables of inputs and expected widths,
 * without opening a window. The WindowZones functions are called without an object, so each table
 * row passes its whole situation as arguments. ZoneDrag does keep state: the first drag() takes
 * the base width and the bounds, later ones move a live width, and end() turns that into the
 * committed width. The order of calls therefore matters in the ZoneDrag tests.
 */
#include "app/views/window/WindowZones.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrit {
namespace {

TEST(WindowZones, StoredWidthsAreKeptWithinTheirLimits)
{
    struct Case {
        std::optional<double> stored;
        double rail;
        double panel;
    };
    // A missing, zero or negative width gives the default, 248 for the rail and 320 for the panel;
    // other values are clamped to 216..360 and 272..480. So 100 becomes 216 and 272, while 250.5
    // is kept for the rail and raised to 272 for the panel.
    const Case cases[] = {
        {std::nullopt, 248, 320}, {0, 248, 320},   {-40, 248, 320},  {500, 360, 480},
        {100, 216, 272},          {300, 300, 300}, {250.5, 250.5, 272},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WindowZones::railWidth(c.stored), c.rail) << c.stored.value_or(-1);
        EXPECT_EQ(WindowZones::panelWidth(c.stored), c.panel) << c.stored.value_or(-1);
    }
}

TEST(WindowZones, GutterToggleAndPaddingFollowTheRail)
{
    struct Case {
        bool railHidden;
        double rail;
        bool page;
        bool servers;
        double gutter;
        double toggle;
        double contentGutter;
        double topPadding;
    };
    // With the rail shown, the toggle sits 44 inside its trailing edge: 248 gives 204 and 300
    // gives 256. With it hidden, the toggle stays at 78 and the bars leave 118.
    const Case cases[] = {
        {true, 0, false, false, 118, 78, 118, 0},   // the workspace's tab bar leaves the room
        {true, 0, false, true, 118, 78, 0, 0},      // the servers strip leaves it instead
        {true, 0, true, true, 118, 78, 118, 14},    // a page has no strip above it
        {false, 248, false, false, 0, 204, 0, 0},
        {false, 300, true, false, 0, 256, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WindowZones::gutter(c.railHidden), c.gutter);
        EXPECT_EQ(WindowZones::sidebarToggleLeading(c.railHidden, c.rail), c.toggle);
        const WindowZones::TopBars bars = WindowZones::topBars(false, c.page, c.servers, c.railHidden, false);
        // The servers bar's gutter follows the rail alone, whether or not the strip is shown.
        EXPECT_EQ(bars.servers, c.gutter);
        EXPECT_EQ(bars.content, c.contentGutter);
        EXPECT_EQ(bars.noticesLeading, 0);
        EXPECT_EQ(WindowZones::contentTopPadding(c.page, c.railHidden), c.topPadding);
    }
}

// Notices on screen are the topmost bar: they keep clear of both floating toggles, and the
// bars below them need no room.
TEST(WindowZones, TheNoticesTakeTheTitleBarsRoomWhileTheyShow)
{
    struct Case {
        bool railHidden;
        bool panelHidden;
        bool page;
        bool servers;
        double leading;
        double trailing;
    };
    // Each side depends on its own zone: a hidden rail costs 118 at the leading edge, a hidden
    // panel 34 at the trailing one.
    const Case cases[] = {
        {true, true, false, true, 118, 34},
        {true, false, true, false, 118, 0},
        {false, true, false, false, 0, 34},
        {false, false, false, true, 0, 0},
    };
    for (const Case &c : cases) {
        const WindowZones::TopBars bars = WindowZones::topBars(true, c.page, c.servers, c.railHidden, c.panelHidden);
        EXPECT_EQ(bars.noticesLeading, c.leading);
        EXPECT_EQ(bars.noticesTrailing, c.trailing);
        EXPECT_EQ(bars.servers, 0);
        EXPECT_EQ(bars.content, 0);
    }
}

TEST(WindowZones, PagesWinInTheirOrderThenTheWorkspaceThenTheEmptyState)
{
    using C = WindowZones::Centre;
    struct Case {
        std::vector<OverlayPage> shown;
        bool selected;
        C centre;
    };
    // The order inside a list does not decide: cost is listed before config, yet config wins.
    // Palette, launcher and welcome do not count as pages, so the workspace stays.
    const Case cases[] = {
        {{OverlayPage::settings, OverlayPage::cost}, true, C::settings},
        {{OverlayPage::cost, OverlayPage::config}, false, C::config},
        {{OverlayPage::history, OverlayPage::discover}, true, C::discover},
        {{OverlayPage::mcp, OverlayPage::servers}, true, C::servers},
        {{OverlayPage::cost}, true, C::cost},
        {{OverlayPage::palette, OverlayPage::launcher, OverlayPage::welcome}, true, C::workspace},
        {{}, true, C::workspace},
        {{}, false, C::empty},
    };
    for (const Case &c : cases) {
        OverlaySet pages;
        for (OverlayPage page : c.shown)
            pages = pages.with(page, true);
        const C centre = WindowZones::centre(pages, c.selected);
        EXPECT_EQ(centre, c.centre) << int(c.centre);
        EXPECT_EQ(WindowZones::isPage(centre), c.centre != C::workspace && c.centre != C::empty);
    }
}

TEST(ZoneDrag, FollowsTheDragWithinTheBoundsTakenAtItsStart)
{
    ZoneDrag rail(ShellZone::rail, 248);
    // 248 + 30 = 278. The next step counts from 248 again: 248 + 80 = 328, cut to 300.
    rail.drag(30, 248, {216, 300});
    EXPECT_EQ(rail.effective(), 278);
    // Later movements keep the first base and bounds, whatever the layout says now.
    rail.drag(80, 278, {216, 400});
    EXPECT_EQ(rail.effective(), 300);
    rail.drag(-100, 300, {0, 1000});
    EXPECT_EQ(rail.effective(), 216);
    rail.drag(10, 216, {216, 300});
    EXPECT_EQ(rail.end(), 258);
    EXPECT_EQ(rail.committed(), 258);
    EXPECT_FALSE(rail.isDragging());
    EXPECT_FALSE(rail.live().has_value());

    // The stored width stays within the zone's limits even when the bounds allowed more.
    ZoneDrag panel(ShellZone::panel, 320);
    // 320 - 200 = 120 is within the bounds given here, so it shows live and stays committed, but
    // end() returns 272, the panel's minimum, as the width to store.
    panel.drag(-200, 320, {100, 480});
    EXPECT_EQ(panel.effective(), 120);
    EXPECT_EQ(panel.end(), 272);
    EXPECT_EQ(panel.committed(), 120);
}

TEST(ZoneDrag, AnEndWithoutALiveWidthStoresNothingAndResetGivesTheDefault)
{
    ZoneDrag rail(ShellZone::rail, 300);
    EXPECT_EQ(rail.end(), std::nullopt);
    EXPECT_EQ(rail.committed(), 300);
    EXPECT_EQ(rail.reset(), 248);
    EXPECT_EQ(rail.reset(), 248);   // written again even when already the default
    ZoneDrag panel(ShellZone::panel, 400);
    panel.drag(20, 400, {272, 480});
    EXPECT_EQ(panel.reset(), 320);
    EXPECT_TRUE(panel.isDragging());   // a running drag is left alone
    // 400 + 20, still counted from the drag's own base and not from the default just returned.
    EXPECT_EQ(panel.effective(), 420);
}

} // namespace
} // namespace kavrit
