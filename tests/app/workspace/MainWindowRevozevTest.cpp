/*
 * Drives a real main window from the visible launch card to the settings page, over the fixture's
 * store and a fake set of tools. The window gets a pointer to the fixture's own revozev service,
 * so a run the test inserts there shows in both the view and the rail count. The steps depend on
 * each other: the click makes a surface active, and that surface's id is the key for the runs
 * inserted afterwards.
 */
#include <QMessageBox>

#include "app/rail/SidebarRail.h"
#include "app/revozevview/RevozevLaunchCard.h"
#include "app/revozevview/RevozevSettingsSection.h"
#include "app/revozevview/RevozevView.h"
#include "app/settings/SettingsView.h"
#include "app/tools/ToolsManager.h"
#include "app/workspace/MainWindow.h"
#include "app/workspace/WindowServices.h"
#include "tests/support/FakeTools.h"
#include "tests/support/StoreFixture.h"

#include <QTest>

namespace kavrit::test {
namespace {

class MainWindowRevozev : public StoreFixture {};

// The orchestrator reaches the window: the empty state's card opens the project's surface,
// which shows the orchestrator's view; the rail counts live runs; the settings page holds
// the orchestrator's section.
TEST_F(MainWindowRevozev, LaunchCardSurfaceRailAndSettings)
{
    // Locals are destroyed in reverse order, so the window goes first while the tools manager and
    // services it was given still exist.
    FakeTools fake(env);
    ToolsManager tools(fake.options());
    WindowServices services;
    services.revozev = &ownServices.revozev;
    MainWindow main(store.get(), services);
    main.setToolsManager(&tools);
    main.resize(1400, 900);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    RevozevLaunchCard *card = nullptr;
    // The window can hold several cards, some hidden; the loop keeps the last visible one, since a
    // click has to land on a shown widget.
    ASSERT_TRUE(waitUntil([&] {
        for (RevozevLaunchCard *c : main.findChildren<RevozevLaunchCard *>())
            if (c->isVisible())
                card = c;
        return card != nullptr;
    }));
    QTest::mouseClick(card, Qt::LeftButton);
    RevozevView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = main.findChild<RevozevView *>();
        return view && view->isVisible();
    }));
    const auto active = store->activeSurface(project.id);
    ASSERT_TRUE(active && active->kind == SurfaceKind::revozev);
    EXPECT_EQ(view->surfaceID(), active->id);

    RailActionRow *runs = main.rail()->actionRow(1);
    EXPECT_EQ(runs->count(), std::nullopt);
    ownServices.revozev.insertRun(active->id, revozevRunIn(RevozevRunPhase::running));
    EXPECT_EQ(runs->count(), std::optional(1));
    EXPECT_TRUE(view->showsRun());
    // The count goes from 1 to no value, so this insert under the same surface id replaces the
    // running run, and a run in finalGate is not counted.
    ownServices.revozev.insertRun(active->id, revozevRunIn(RevozevRunPhase::finalGate));
    EXPECT_EQ(runs->count(), std::nullopt);

    store->setShowSettings(true);
    ASSERT_TRUE(waitUntil([&] { return main.settingsPage() && main.settingsPage()->isVisible(); }));
    QWidget *section = main.settingsPage()->section(SettingsSection::orchestrator);
    ASSERT_TRUE(section);
    auto *content = section->findChild<RevozevSettingsSection *>();
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->commandsCard()->isHidden());
}

} // namespace
} // namespace kavrit::test
