/*
 * Drives the tour by calls, keys and clicks, first on its own and finally inside the main window.
 * A move changes the step and direction and puts a new page in place, with a slide when the tour
 * is on screen; tests that look at the drawn result therefore wait until the animation ends. Pages
 * can be replaced by a move, a language change or a new notification status, so children are
 * looked up again from tour.page() after each. The end of the tour reaches its owner through the
 * callback given at construction, which the tests count.
 */
#include "app/views/onboarding/TourParts.h"
#include "app/views/onboarding/WelcomeTour.h"
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/views/settings/ToolStatusRow.h"
#include "app/store/AppStore.h"
#include "app/services/tools/ToolsManager.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/FakeTools.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

class WelcomeTourTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Titles and button texts are compared with English literals, and the preference is shared
        // across tests.
        L10n::shared().setPreference(QStringLiteral("en"));
    }
};

// Gives every page a comparable name: the title for a feature page, the object name for the
// others, such as "tourWelcome", and an empty string when there is no page.
QString titleOf(const WelcomeTour &tour)
{
    if (auto *step = qobject_cast<TourStep *>(tour.page()))
        return step->title();
    return tour.page() ? tour.page()->objectName() : QString();
}

// Moves that go nowhere change nothing, not even the direction; the others set it.
TEST_F(WelcomeTourTest, GoToMovesOnlyToAnotherValidStep)
{
    int finished = 0;
    WelcomeTour tour(nullptr, [&] { ++finished; });
    // The rows run on one tour, each starting where the last one ended. From 10, going to 4 turns
    // the direction backward; going to 4 again leaves it so. From 23, the target 24 is out of
    // range, and both step and direction stay.
    const struct {
        int target;
        int step;
        bool forward;
    } moves[] = {
        {-1, 0, true}, {0, 0, true},  {24, 0, true}, {10, 10, true}, {4, 4, false},
        {4, 4, false}, {5, 5, true},  {23, 23, true}, {24, 23, true}, {0, 0, false},
    };
    for (const auto &move : moves) {
        tour.go(move.target);
        EXPECT_EQ(tour.step(), move.step) << "go to " << move.target;
        EXPECT_EQ(tour.forward(), move.forward) << "go to " << move.target;
    }
    EXPECT_EQ(finished, 0) << "no move ends the tour";
    // Valid indexes run from 0 to 23, so the numbers just outside each end yield no page.
    EXPECT_EQ(tour.stepContent(-1), nullptr);
    EXPECT_EQ(tour.stepContent(24), nullptr);
}

// Esc skips except on the last page, Return moves on and ends there, arrows stay in range.
TEST_F(WelcomeTourTest, KeysMoveSkipAndEnd)
{
    int finished = 0;
    WelcomeTour tour(nullptr, [&] { ++finished; });
    tour.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tour));
    QTest::keyClick(&tour, Qt::Key_Left);
    EXPECT_EQ(tour.step(), 0);
    EXPECT_FALSE(tour.backButton()->isVisible()) << "no Back on the first page";
    // From step 0, Right leads to 1 and Return to 2, so both keys advance by one.
    QTest::keyClick(&tour, Qt::Key_Right);
    QTest::keyClick(&tour, Qt::Key_Return);
    EXPECT_EQ(tour.step(), 2);
    QTest::keyClick(&tour, Qt::Key_Left);
    EXPECT_EQ(tour.step(), 1);
    EXPECT_FALSE(tour.forward());
    QTest::keyClick(&tour, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(tour.step(), 1) << "a modified arrow is not the tour's";

    // A dot jumps straight there.
    QTest::mouseClick(tour.dots(), Qt::LeftButton, {}, tour.dotCentre(10));
    // The click lands on the centre the tour reports for that dot, and skips the steps between.
    EXPECT_EQ(tour.step(), 10);
    EXPECT_TRUE(tour.forward());
    QTest::mouseClick(tour.dots(), Qt::LeftButton, {}, tour.dotCentre(23));
    EXPECT_EQ(tour.step(), 23);
    EXPECT_FALSE(tour.skipButton()->isVisible());
    EXPECT_EQ(tour.nextButton()->text(), QStringLiteral("Start using Kavrit"));
    // On the last page Escape must not count as skipping, and Right has nowhere to go; the counter
    // is still 0 before Return.
    QTest::keyClick(&tour, Qt::Key_Escape);
    QTest::keyClick(&tour, Qt::Key_Right);
    EXPECT_EQ(tour.step(), 23);
    EXPECT_EQ(finished, 0) << "no Skip on the last page";
    // The second Return comes after the end, and must not run the callback again.
    QTest::keyClick(&tour, Qt::Key_Return);
    QTest::keyClick(&tour, Qt::Key_Return);
    EXPECT_EQ(finished, 1) << "the tour ends once";

    // This second tour raises the same counter, so a skip from its first page takes it from 1 to
    // 2.
    WelcomeTour skipped(nullptr, [&] { ++finished; });
    skipped.show();
    QTest::keyClick(&skipped, Qt::Key_Escape);
    EXPECT_EQ(finished, 2);
}

// Moves faster than the slides settle on the last page, shown and at rest, whatever came
// between: a second move before the first slide began, a language change in a slide.
TEST_F(WelcomeTourTest, RapidMovesSettleOnTheLastPage)
{
    WelcomeTour tour(nullptr, {});
    tour.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tour));
    // No events are processed between the two calls, so the second move arrives before the first
    // slide has had a chance to run.
    tour.go(1);
    tour.go(2);
    EXPECT_TRUE(tour.isAnimating());
    ASSERT_TRUE(waitUntil([&] { return !tour.isAnimating(); }));
    EXPECT_EQ(tour.step(), 2);
    ASSERT_NE(tour.page(), nullptr);
    EXPECT_TRUE(tour.page()->isVisible());

    tour.go(7);
    L10n::shared().setPreference(QStringLiteral("fr"));
    // The language change came in the middle of the slide to step 7. The page is rebuilt at once,
    // visible and at rest.
    EXPECT_FALSE(tour.isAnimating()) << "a rebuild in place does not slide";
    EXPECT_TRUE(tour.page()->isVisible());
    // Lets anything still queued from the interrupted slide run, to show that it does not start
    // the animation again.
    QApplication::processEvents();
    EXPECT_FALSE(tour.isAnimating());
    EXPECT_EQ(qobject_cast<TourStep *>(tour.page())->title(), L("tour.shipped.title"));
    L10n::shared().setPreference(QStringLiteral("en"));
}

// A page built again after a language change speaks the new language; the pictures keep
// their fixed marks.
TEST_F(WelcomeTourTest, PagesFollowTheInterfaceLanguage)
{
    WelcomeTour tour(nullptr, {});
    // The tour is not shown in this test; moves and language changes still build their pages at
    // once, so no waiting is needed.
    tour.go(1);
    EXPECT_EQ(titleOf(tour), QStringLiteral("Projects first"));
    L10n::shared().setPreference(QStringLiteral("fr"));
    EXPECT_EQ(titleOf(tour), QStringLiteral("Les projets d’abord"));
    EXPECT_EQ(tour.nextButton()->text(), L("tour.next"));
    tour.go(5);
    // Steps 5 and 2 each hold two pictures side by side in one page, so both are looked for by
    // type.
    ASSERT_NE(tour.page()->findChild<PaletteMock *>(), nullptr);
    ASSERT_NE(tour.page()->findChild<MenuBarMock *>(), nullptr);
    tour.go(2);
    EXPECT_NE(tour.page()->findChild<LayoutMock *>(), nullptr);
    EXPECT_NE(tour.page()->findChild<DropSplitMock *>(), nullptr);
    L10n::shared().setPreference(QStringLiteral("en"));
}

// Notification permission follows the bus: granted while a service owns the name, else Allow,
// which looks again and says when it found none.
TEST_F(WelcomeTourTest, ThePermissionPageFollowsTheNotificationService)
{
    // The probe captures this variable by reference, so changing it later acts like a service
    // appearing on the bus.
    bool service = false;
    WelcomeTour tour(nullptr, {});
    tour.go(23);
    // Before a probe is set there is no answer to show. Setting one asks immediately, and a
    // negative first answer means not determined rather than unavailable.
    EXPECT_EQ(tour.notificationStatus(), WelcomeTour::NotificationStatus::unknown);
    EXPECT_NE(tour.page()->findChild<QWidget *>(QStringLiteral("tourNotificationControl")), nullptr);
    tour.setNotificationProbe([&] { return service; });
    EXPECT_EQ(tour.notificationStatus(), WelcomeTour::NotificationStatus::notDetermined);
    auto *allow = tour.page()->findChild<QPushButton *>(QStringLiteral("tourNotificationControl"));
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->text(), QStringLiteral("Allow"));
    EXPECT_EQ(tour.page()->findChild<QLabel *>(QStringLiteral("tourNotificationHint")), nullptr);
    // With no service to ask, Allow says so under the card and stays to be pressed again.
    allow->click();
    // The result of pressing Allow may arrive later, so the status is awaited.
    ASSERT_TRUE(waitUntil([&] { return tour.notificationStatus() == WelcomeTour::NotificationStatus::unavailable; }));
    auto *hint = tour.page()->findChild<QLabel *>(QStringLiteral("tourNotificationHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), L("tour.perms.noService"));
    tour.refreshNotificationStatus();   // the application becomes active again
    // Looking again without a service keeps the failed result; it does not fall back to not
    // determined.
    EXPECT_EQ(tour.notificationStatus(), WelcomeTour::NotificationStatus::unavailable);
    // The button is fetched again because the status change may have rebuilt the page and left the
    // earlier pointer stale.
    allow = tour.page()->findChild<QPushButton *>(QStringLiteral("tourNotificationControl"));
    ASSERT_NE(allow, nullptr);
    service = true;
    allow->click();
    ASSERT_TRUE(waitUntil([&] { return tour.notificationStatus() == WelcomeTour::NotificationStatus::granted; }));
    bool enabled = false;
    for (QLabel *label : tour.page()->findChildren<QLabel *>()) {
        enabled = enabled || label->text() == QStringLiteral("Enabled");
        // Checked on each label of the page, whatever the outcome of the search for "Enabled".
        EXPECT_FALSE(label->text().contains(QStringLiteral("entirely")))
            << "no claim that all stays on this computer beside the network features";
    }
    EXPECT_TRUE(enabled);
}

// The whole tour in the window a user sees, at 1280 x 800: the pages in their order, each
// drawn once the transition has settled.
TEST_F(WelcomeTourTest, WalksAllTwentyFourStepsInTheWindow)
{
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    // Leaves npm out of the simulated tools, which the warning on the tools page near the end
    // relies on.
    fake.setNpm(false);
    // The window is given bare pointers to this manager and to the store. Both are declared before
    // it, so they are destroyed after it.
    ToolsManager tools(fake.options());
    auto store = makeStore(false, ownServices.forStore());
    MainWindow window(store.get());
    window.setToolsManager(&tools);
    window.setNotificationProbe([] { return true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(1280, 800);
    // The window system may apply a resize later, and the screenshots need the final size.
    ASSERT_TRUE(waitUntil([&] { return window.size() == QSize(1280, 800); }));
    // Tool detection finishes before the tour opens, so its tools page has results to show.
    ASSERT_TRUE(FakeTools::probe(tools));
    store->setShowWelcome(true);
    ASSERT_NE(window.tourOverlay(), nullptr);
    auto *tour = qobject_cast<WelcomeTour *>(window.tourOverlay()->card());
    ASSERT_NE(tour, nullptr);
    // The keys go where the window sends them: the tour holds the window's focus.
    ASSERT_TRUE(waitUntil([&] { return window.focusWidget() == tour; }));

    // The first and last two entries are object names, as titleOf returns them for pages without a
    // title.
    const QStringList titles = {
        QStringLiteral("tourWelcome"), QStringLiteral("Projects first"), QStringLiteral("Split your workspace"),
        QStringLiteral("One workspace, one branch"), QStringLiteral("Every file, visible in one click"),
        QStringLiteral("Stay in flow"), QStringLiteral("Stay on the pulse"), QStringLiteral("Your week, ready to share"),
        QStringLiteral("Every session leaves a trail"), QStringLiteral("Your quotas, at a glance"),
        QStringLiteral("Your local servers, one click away"), QStringLiteral("Your MCP servers, without the waste"),
        QStringLiteral("Read the diff without leaving"), QStringLiteral("Revozev conducts"),
        QStringLiteral("The browser, in your agents' hands"), QStringLiteral("Blocked at 2am, done by morning"),
        QStringLiteral("Your computer in your pocket"), QStringLiteral("Chat without the black box"),
        QStringLiteral("A whole team, in plain sight"), QStringLiteral("Say what you expect, not just what you want"),
        QStringLiteral("A queued prompt only waits if you want it to"),
        QStringLiteral("What you ask for often becomes a skill"), QStringLiteral("tourTools"),
        QStringLiteral("tourPermissions"),
    };
    ASSERT_EQ(titles.size(), WelcomeTour::stepCount);
    for (int step = 0; step < WelcomeTour::stepCount; ++step) {
        ASSERT_EQ(tour->step(), step);
        EXPECT_EQ(titleOf(*tour), titles[step]) << "step " << step;
        // Two things must be over before the grab: the slide between pages, and the graphics
        // effect on the overlay.
        ASSERT_TRUE(waitUntil([&] { return !tour->isAnimating() && !window.tourOverlay()->graphicsEffect(); }));
        EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("tour-step-%1.png").arg(step, 2, 10, QChar(u'0')))));
        // No Return on the last step, since it would end the tour while the checks below still use
        // it.
        if (step < WelcomeTour::stepCount - 1)
            QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    }
    EXPECT_EQ(tour->page()->findChildren<ToolStatusRow *>().size(), 0) << "the rows stand on the tools page";
    // Back one page to the tools, where the rows belong, then forward to the last page, because
    // only there does Return end the tour.
    tour->go(22);
    EXPECT_EQ(tour->page()->findChildren<ToolStatusRow *>().size(), 3);
    auto *warning = tour->page()->findChild<QWidget *>(QStringLiteral("tourNpmWarning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisibleTo(tour->page())) << "npm was not found";
    tour->go(23);

    // Start using Kavrit: the tour is seen and goes.
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(store->showWelcome());
    EXPECT_EQ(QSettings().value(QStringLiteral("welcomeTourSeen")).toInt(), 31);
    // The overlay is gone at this point, so the tour pointer taken from its card must not be used
    // any more.
    EXPECT_EQ(window.tourOverlay(), nullptr);
}

} // namespace
} // namespace kavrit::test
