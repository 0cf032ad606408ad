/*
 * Checks when work handed to FirstFrame::after runs: at once while nothing is armed, otherwise
 * after a window's first paint or, if no frame comes, after the fallback given to arm. The waiting
 * state is reached through static calls and so is shared by the tests: the first needs it unarmed,
 * and the two that arm it check that it has ended.
 */
#include "app/base/FirstFrame.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/Wait.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace kavrit;

namespace {

// Notes whether the watched widget has had a paint event.
class PaintSeen : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // False lets the event go on to the window, so watching does not stop the paint.
        return false;
    }
};

} // namespace

TEST(FirstFrame, UnarmedWorkRunsAtOnce)
{
    ASSERT_FALSE(FirstFrame::isWaiting());
    QObject context;
    bool ran = false;
    FirstFrame::after(&context, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(FirstFrame, WorkWaitsForTheWindowsFirstPaintAndThenRunsInOrder)
{
    // The fallback is large so that the paint, not the timer, releases the work.
    FirstFrame::arm(600000);
    MainWindow window;
    PaintSeen seen;
    window.installEventFilter(&seen);
    std::vector<int> order;
    bool paintedFirst = false;
    FirstFrame::after(&window, [&] {
        paintedFirst = seen.painted;
        order.push_back(1);
    });
    auto gone = std::make_unique<QObject>();
    FirstFrame::after(gone.get(), [&] { order.push_back(2); });
    FirstFrame::after(&window, [&] { order.push_back(3); });
    gone.reset();   // its work is dropped

    window.show();
    EXPECT_TRUE(order.empty()) << "showing alone releases nothing";
    ASSERT_TRUE(test::waitUntil([&] { return !order.empty(); }));
    EXPECT_TRUE(paintedFirst);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_FALSE(FirstFrame::isWaiting());

    // From then on work runs at once.
    bool now = false;
    FirstFrame::after(&window, [&] { now = true; });
    EXPECT_TRUE(now);
}

TEST(FirstFrame, WithoutAFrameTheWorkRunsAfterTheFallback)
{
    FirstFrame::arm(20);
    QObject context;
    bool ran = false;
    FirstFrame::after(&context, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(test::waitUntil([&] { return ran; }));
    EXPECT_FALSE(FirstFrame::isWaiting());
}
