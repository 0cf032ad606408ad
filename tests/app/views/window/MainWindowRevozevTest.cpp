/*
 * Walks one window through the orchestrator in a single chain of steps that share state. The click
 * on the launch card opens a surface, and its id is the key under which the later runs are
 * inserted, so no step can be moved ahead of that click. Most effects are polled with waitUntil,
 * because views appear and scroll only as events are handled.
 */
#include <QMessageBox>

#include "app/views/window/rail/SidebarRail.h"
#include "app/views/orchestrator/RevozevLaunchCard.h"
#include "app/views/orchestrator/RevozevSettingsSection.h"
#include "app/views/orchestrator/RevozevThinkingPane.h"
#include "app/views/orchestrator/RevozevView.h"
#include "app/views/settings/SettingsView.h"
#include "app/services/tools/ToolsManager.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowServices.h"
#include "tests/support/FakeTools.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace kavrit::test {
namespace {

class MainWindowRevozev : public StoreFixture {};

// The orchestrator reaches the window: the empty state's card opens the project's surface,
// which shows the orchestrator's view; the rail counts live runs; the settings page holds
// the orchestrator's section.
TEST_F(MainWindowRevozev, LaunchCardSurfaceRailAndSettings)
{
    FakeTools fake(env);
    ToolsManager tools(fake.options());
    WindowServices services;
    // The window gets the fixture's own service, so the runs inserted through ownServices below
    // reach its view and its rail.
    services.revozev = &ownServices.revozev;
    MainWindow main(store.get(), services);
    main.setToolsManager(&tools);
    main.resize(1400, 900);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    RevozevLaunchCard *card = nullptr;
    // Searches all the cards on each poll and keeps a visible one, since a hidden card could not
    // take the click.
    ASSERT_TRUE(waitUntil([&] {
        for (RevozevLaunchCard *c : main.findChildren<RevozevLaunchCard *>())
            if (c->isVisible())
                card = c;
        return card != nullptr;
    }));
    QTest::mouseClick(card, Qt::LeftButton);
    RevozevView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up afresh on each poll, as the view need not exist right after the click.
        view = main.findChild<RevozevView *>();
        return view && view->isVisible();
    }));
    const auto active = store->activeSurface(project.id);
    ASSERT_TRUE(active && active->kind == SurfaceKind::revozev);
    EXPECT_EQ(view->surfaceID(), active->id);
    QApplication::processEvents();
    ASSERT_TRUE(main.grab().save(screenshotPath(QStringLiteral("revozev-window.png"))));

    RailActionRow *runs = main.rail()->actionRow(1);
    // No live run gives an empty optional, not a zero. Planning and running then each give 1, and
    // the final gate gives an empty optional again.
    EXPECT_EQ(runs->count(), std::nullopt);
    // A planning run shows the planner's progress on the run's own view.
    ownServices.revozev.insertRun(active->id, revozevRunIn(RevozevRunPhase::planning));
    EXPECT_EQ(runs->count(), std::optional(1));
    ASSERT_TRUE(waitUntil([&] {
        return view->runWidget() && view->runWidget()->findChild<RevozevThinkingPane *>();
    }));
    // Waits until the run's widget carries no graphics effect, so that the screenshot does not
    // catch it half drawn.
    ASSERT_TRUE(waitUntil([&] { return !view->runWidget()->graphicsEffect(); }));
    ASSERT_TRUE(main.grab().save(screenshotPath(QStringLiteral("revozev-window-planning.png"))));
    // Inserted under the same surface id, this run takes the place of the planning one: the count
    // stays 1 and does not rise to 2.
    ownServices.revozev.insertRun(active->id, revozevRunIn(RevozevRunPhase::running));
    EXPECT_EQ(runs->count(), std::optional(1));
    EXPECT_TRUE(view->showsRun());
    ownServices.revozev.insertRun(active->id, revozevRunIn(RevozevRunPhase::finalGate));
    EXPECT_EQ(runs->count(), std::nullopt);

    // The surface's settings button opens the page at the orchestrator's own section.
    auto *settings = view->findChild<QWidget *>(QStringLiteral("revozevSettingsButton"));
    ASSERT_TRUE(settings);
    QTest::mouseClick(settings, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main.settingsPage() && main.settingsPage()->isVisible(); }));
    QWidget *section = main.settingsPage()->section(SettingsSection::orchestrator);
    ASSERT_TRUE(section);
    QWidget *viewport = main.settingsPage()->scrollArea()->viewport();
    // The section's top is measured in viewport coordinates, so it changes as the page scrolls.
    // From 0 to 39 passes; -5 would mean the page went past the heading, and 300 that it has not
    // arrived.
    ASSERT_TRUE(waitUntil([&] {
        const int top = section->mapTo(viewport, QPoint(0, 0)).y();
        return top >= 0 && top < 40;
    })) << section->mapTo(viewport, QPoint(0, 0)).y();
    // Proves that the page really scrolled, since a section lying at the very top would meet the
    // check above without moving.
    EXPECT_GT(main.settingsPage()->scrollArea()->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(main.grab().save(screenshotPath(QStringLiteral("revozev-settings-section.png"))));
    auto *content = section->findChild<RevozevSettingsSection *>();
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->commandsCard()->isHidden());
}

} // namespace
} // namespace kavrit::test
