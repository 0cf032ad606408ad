/*
 * Checks the adapters through which the browser, launcher and cost code see the store. Each test
 * builds one adapter over the fixture's store, acts on either side and checks that the other side
 * follows.
 */
#include "app/store/integration/StoreBrowserWorkspace.h"
#include "app/store/integration/StoreCostContext.h"
#include "app/store/integration/StoreLauncherContext.h"
#include "app/services/sessions/SessionController.h"
#include "tests/support/StoreFixture.h"

namespace kavrit::test {
namespace {

using StoreAdapters = StoreFixture;

TEST_F(StoreAdapters, BrowserWorkspaceListsTabsInOrderAndOpensTabsOnlyForKnownProjects)
{
    StoreBrowserWorkspace workspace(*store);
    const QUuid file = store->openSurface(SurfaceKind::file, "notes", std::nullopt, project, false);
    const auto browser = workspace.openBrowserTab(project.id);
    ASSERT_TRUE(browser.has_value());

    const QList<BrowserWorkspace::Surface> surfaces = workspace.surfaces(project.id);
    ASSERT_GE(surfaces.size(), 2);
    QList<QUuid> ids;
    for (const auto &s : surfaces)
        ids.append(s.id);
    // Compares positions instead of fixed indexes, since the project may hold other tabs as well.
    // The file was opened first, so it has to come first.
    EXPECT_LT(ids.indexOf(file), ids.indexOf(*browser));
    EXPECT_TRUE(surfaces.at(ids.indexOf(*browser)).browser);
    EXPECT_FALSE(surfaces.at(ids.indexOf(file)).browser);
    // Opening the browser tab also activates it.
    EXPECT_EQ(workspace.activeSurface(project.id), browser);

    // A fresh id that belongs to no project. Both open calls must refuse it, and the empty list
    // shows that they left no tab behind.
    const QUuid stranger = QUuid::createUuid();
    EXPECT_FALSE(workspace.hasProject(stranger));
    EXPECT_FALSE(workspace.openBrowserTab(stranger).has_value());
    EXPECT_FALSE(workspace.openAgentBrowserTab(stranger).has_value());
    EXPECT_TRUE(workspace.surfaces(stranger).isEmpty());
}

TEST_F(StoreAdapters, LauncherContextStartsSessionsAndAddsOnlyExistingFolders)
{
    StoreLauncherContext context(*store);
    ASSERT_EQ(context.projects().size(), 1u);
    EXPECT_EQ(context.currentProject()->id, project.id);

    EXPECT_FALSE(context.addProject(env.path(QStringLiteral("missing"))).has_value());
    const auto added = context.addProject(projectFolder(QStringLiteral("second")));
    ASSERT_TRUE(added.has_value());
    // Two projects, not three: the attempt with the missing folder added nothing.
    EXPECT_EQ(context.projects().size(), 2u);

    const qsizetype before = store->sessions().size();
    context.startSession(LaunchRequest{SessionKind::shell, project, QStringLiteral("sleep 30"), {}, std::nullopt});
    ASSERT_EQ(store->sessions().size(), before + 1);
    // The new session is found as the last in the store's list, because sessions are appended.
    EXPECT_EQ(store->sessions().last()->projectID(), project.id);
}

TEST_F(StoreAdapters, CostContextFollowsProjectsSessionsAndTheirTitles)
{
    StoreCostContext context(*store);
    // Records the signal through the interface, which is how a cost page would receive it.
    auto changes = record(static_cast<CostPageContext *>(&context), &CostPageContext::changed);
    EXPECT_EQ(context.projects(), store->projects());
    SessionController *first = liveSession();
    SessionController *second = liveSession();
    EXPECT_FALSE(changes->empty());
    // Drops the changes caused by starting the sessions, so that the count below belongs to the
    // rename alone.
    changes->clear();
    second->setUserTitle(QStringLiteral("Login fix"));
    EXPECT_EQ(changes->size(), 1u);
    const std::vector<LiveSessionTitle> live = context.liveSessions();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1].userTitle, QStringLiteral("Login fix"));
    // A session may have no telemetry yet, and its path must then be empty too.
    EXPECT_EQ(live[0].boundPath, first->telemetry() ? first->telemetry()->boundURL : std::nullopt);
}

} // namespace
} // namespace kavrit::test
