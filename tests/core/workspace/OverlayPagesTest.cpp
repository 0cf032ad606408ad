/*
 * Fills a set with the overlay pages and checks that closing the overlays removes exactly those
 * that isOverlay names.
 */
#include "core/workspace/OverlayPages.h"

#include <gtest/gtest.h>

namespace kavrit {
namespace {

TEST(OverlaySet, ClosingTheOverlaysKeepsTheSheetsAndTheLauncher)
{
    OverlaySet pages;
    // Relies on quitConfirmation being the last enumerator and the values running from 0 without
    // gaps. with() returns a new set, so its result has to be assigned.
    for (int p = 0; p <= int(OverlayPage::quitConfirmation); ++p)
        pages = pages.with(OverlayPage(p), true);
    EXPECT_TRUE(pages.anyOverlay());

    const OverlaySet closed = pages.withoutOverlays();
    EXPECT_FALSE(closed.anyOverlay());
    int kept = 0;
    for (int p = 0; p <= int(OverlayPage::quitConfirmation); ++p) {
        const auto page = OverlayPage(p);
        EXPECT_EQ(closed.contains(page), !OverlayPages::isOverlay(page)) << p;
        kept += closed.contains(page);
    }
    EXPECT_EQ(kept, 4);   // launcher, palette, tour, quit confirmation

    EXPECT_FALSE(pages.with(OverlayPage::cost, false).contains(OverlayPage::cost));
    EXPECT_TRUE(pages.with(OverlayPage::cost, false).contains(OverlayPage::history));
    EXPECT_EQ(OverlaySet().with(OverlayPage::mcp, true).with(OverlayPage::mcp, false), OverlaySet());
}

} // namespace
} // namespace kavrit
