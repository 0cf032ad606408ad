#include "app/services/chrome/PopoverPlacement.h"
#include "tests/support/Wait.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;
using Side = PopoverPlacement::Side;
using Align = PopoverPlacement::Align;

namespace {

struct PlacementCase {
    const char *name;
    QRect anchor;
    QSize size;
    PopoverPlacement placement;
    QRect expected;
};

} // namespace

TEST(PopoverPlacement, FlipsToTheSideWithRoomAndShiftsIntoTheArea)
{
    const QRect area(0, 0, 1600, 1000);
    const PlacementCase cases[] = {
        {"fits below", {700, 100, 22, 22}, {340, 300}, {Side::below, Align::centre, 4}, {541, 126, 340, 300}},
        {"flips above near the bottom", {700, 960, 22, 22}, {340, 300}, {Side::below, Align::centre, 4},
         {541, 656, 340, 300}},
        {"above fits", {10, 600, 80, 22}, {200, 300}, {Side::above, Align::start, 4}, {10, 296, 200, 300}},
        {"flips below near the top", {10, 40, 80, 22}, {200, 300}, {Side::above, Align::start, 4},
         {10, 66, 200, 300}},
        // Neither side holds it: the roomier one, moved up until its bottom is on the screen.
        {"too tall for either side", {0, 300, 40, 20}, {100, 800}, {Side::below, Align::start, 0},
         {0, 200, 100, 800}},
        {"shifted in from the right edge", {1580, 100, 20, 20}, {300, 100}, {Side::below, Align::start, 0},
         {1300, 120, 300, 100}},
        {"shifted in from the left edge", {0, 100, 20, 20}, {300, 100}, {Side::below, Align::end, 0},
         {0, 120, 300, 100}},
        {"taller than the area keeps its top", {0, 500, 20, 20}, {100, 1200}, {Side::below, Align::start, 0},
         {0, 0, 100, 1200}},
        {"right of the anchor", {100, 500, 200, 30}, {220, 100}, {Side::right, Align::centre, 6},
         {306, 465, 220, 100}},
        {"right flips to the left at the edge", {1300, 950, 200, 30}, {220, 100}, {Side::right, Align::centre, 6},
         {1074, 900, 220, 100}},
    };
    for (const PlacementCase &c : cases) {
        const QRect placed = popoverGeometry(c.anchor, c.size, area, c.placement);
        EXPECT_EQ(placed, c.expected) << c.name;
    }
    // An area offset from the origin (a second screen, a panel at the top) counts from its edges.
    EXPECT_EQ(popoverGeometry({1700, 1930, 22, 22}, {340, 300}, QRect(1600, 32, 1280, 1920), {}),
              QRect(1600, 1626, 340, 300));
}

// A real popup window by an anchor near the bottom of the screen: it opens above, and when
// it grows while shown it is placed again rather than running off the bottom.
TEST(PopoverPlacement, APopupNearTheBottomStaysOnTheScreenAsItGrows)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(area.left() + 100, area.bottom() - 120, 300, 80);
    auto *anchor = new QWidget(&window);
    anchor->setGeometry(100, 40, 22, 22);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());

    QWidget popup(&window, Qt::Popup | Qt::FramelessWindowHint);
    popup.setMinimumSize(340, 200);
    popUpBy(&popup, anchor);
    ASSERT_TRUE(popup.isVisible());
    EXPECT_TRUE(area.contains(popup.frameGeometry())) << popup.frameGeometry().y();
    EXPECT_EQ(popup.frameGeometry().bottom(), anchorRect.top() - 4 - 1);

    popup.setMinimumSize(340, area.height() - 40);
    EXPECT_TRUE(waitUntil([&] { return area.contains(popup.frameGeometry()); })) << popup.frameGeometry().y();
    popup.close();

    // A menu placed from a point by the same rules opens above the anchor too.
    QMenu menu;
    for (int i = 0; i < 6; ++i)
        menu.addAction(QStringLiteral("Entry %1").arg(i));
    const QPoint at = popUpPoint(&menu, anchor, {Side::below, Align::start, 0});
    EXPECT_EQ(at.y() + menu.sizeHint().height(), anchorRect.top());
}
