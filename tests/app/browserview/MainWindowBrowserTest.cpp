#include "app/browser/BrowserBridge.h"
#include "app/browser/BrowserEngineView.h"
#include "app/browser/BrowserWebStore.h"
#include "app/browserview/BrowserSurfaceView.h"
#include "app/panes/WorkspaceSurfaceView.h"
#include "app/store/AppStore.h"
#include "app/workspace/MainWindow.h"
#include "tests/support/StoreFixture.h"

#include <QCoreApplication>

namespace kavrit::test {
namespace {

using MainWindowBrowser = StoreTest;

// A browser tab of the selected project shows its surface view in the workspace, and
// switching to another browser tab shows that tab's view.
TEST_F(MainWindowBrowser, BrowserTabsShowTheirSurfaceView)
{
    BrowserEngineFactory factory;
    BrowserWebStore webStore(&factory);
    BrowserBridge bridge(webStore);
    AppStore::Services services = ownServices.forStore();
    services.webStore = &webStore;
    services.browserBridge = &bridge;
    auto store = makeStore(false, services);
    const Project project = store->addProject(projectFolder(QStringLiteral("proj")));
    store->setSelectedProjectID(project.id);
    MainWindow window(store.get());
    window.resize(1000, 700);
    window.show();
    const QUuid first = store->openSurface(SurfaceKind::browser, QStringLiteral("Browser"), std::nullopt, project, false);
    QCoreApplication::processEvents();
    auto *view = window.surfaceView()->findChild<BrowserSurfaceView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->surfaceID(), first);

    const QUuid second = store->openSurface(SurfaceKind::browser, QStringLiteral("Docs"), std::nullopt, project, false);
    QCoreApplication::processEvents();
    // The view shown is the second tab's (the first one's may still await its deletion).
    BrowserSurfaceView *shown = nullptr;
    for (BrowserSurfaceView *candidate : window.surfaceView()->findChildren<BrowserSurfaceView *>())
        if (candidate->isVisible())
            shown = candidate;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->surfaceID(), second);
}

} // namespace
} // namespace kavrit::test
