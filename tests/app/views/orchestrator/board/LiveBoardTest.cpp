#include "tests/support/StoreFixture.h"

#include "app/services/chrome/Theme.h"
#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/PaneView.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/views/window/StoreRevozevBoardHost.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace kavrit::test {
namespace {

using Kind = RevozevBlockPhase::Kind;

class LiveBoardTest : public StoreFixture {};

// A new run of the surface starts with empty panes: the last run's preview browser closes and
// its dev server ends, and nothing else of the project goes with them.
TEST_F(LiveBoardTest, ClearingTheRunsTreeClosesItsBrowserAndEndsItsServer)
{
    const QUuid runID = store->openRevozev(project.id);
    SessionController *server = store->startWorkerSession(SessionKind::service, project, QStringLiteral("sleep 30"),
                                                          QStringLiteral("Dev server"), project.path, runID);
    ASSERT_TRUE(server);
    const QUuid serverID = server->id();
    const auto browser = store->openBrowserTab(runID, QStringLiteral("http://localhost:5173"), project.id);
    ASSERT_TRUE(browser);
    const QUuid elsewhere = store->openSurface(SurfaceKind::diff, QStringLiteral("Diff"), std::nullopt, project, false);
    ASSERT_EQ(store->surfaceTrees().value(runID).contentIDs().size(), 2u);

    StoreRevozevWorkspace workspace(*store);
    workspace.clearTree(runID, project);
    EXPECT_TRUE(store->surfaceTrees().value(runID, PaneNode::leaf(QUuid())).contentIDs().empty());
    EXPECT_FALSE(store->session(serverID));
    QList<QUuid> surfaces;
    for (const SurfaceMeta &meta : store->surfaces(project.id))
        surfaces.append(meta.id);
    EXPECT_FALSE(surfaces.contains(*browser));
    EXPECT_TRUE(surfaces.contains(elsewhere));
    EXPECT_TRUE(surfaces.contains(runID));
}

// While blocks run the board is the wave strip over the run's own panes, where the workers'
// terminals are the sessions' own views; a worker waiting for the user says so on its row,
// and a row opens the block's tab once.
TEST_F(LiveBoardTest, TheLiveBoardShowsTheWorkersTerminals)
{
    RevozevService &service = ownServices.revozev;
    const QUuid runID = store->openRevozev(project.id);
    RevozevRunState run(QStringLiteral("Add passkeys"), QStringLiteral("main"), QDateTime::currentDateTimeUtc().addSecs(-130));
    RevozevPlan p = plan({block("schema"), block("api", {"schema"}), block("ui", {"schema"}), block("docs")});
    p.feature = QStringLiteral("Passkeys");
    run.adopt(p);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = QStringLiteral("kavrit/revozev-passkeys");
    run.pauseAfterFlight = true;
    run.blocks[0].phase = RevozevBlockPhase::of(Kind::done);
    run.blocks[3].phase = RevozevBlockPhase::of(Kind::working);
    run.blocks[3].startedAt = run.startedAt;
    run.blocks[3].assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    run.blocks[1].phase = RevozevBlockPhase::of(Kind::working);
    run.blocks[2].phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
    service.insertRun(runID, run);
    // Two workers in terminals, as the service starts them: a fake agent CLI each.
    const QString agent = QStringLiteral("printf 'agent: reading the schema\\n'; sleep 30");
    SessionController *first = store->startWorkerSession(SessionKind::shell, project, agent, QStringLiteral("api"),
                                                         project.path, runID);
    SessionController *second = store->startWorkerSession(SessionKind::shell, project, agent, QStringLiteral("docs"),
                                                          project.path, runID);
    ASSERT_TRUE(first && second);

    StoreRevozevBoardHost host(*store, nullptr);
    QWidget window;
    window.resize(1600, 1000);
    window.setPalette(ThemePalette::windowPalette());
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new RevozevRunSurface(RevozevBoardContext{&service, &host, runID, project}, &window);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(view->liveBoard());
    EXPECT_FALSE(view->showsDetailColumn());
    EXPECT_EQ(view->liveBoard()->notices(), QStringList{QStringLiteral("pause")});
    RevozevWaveStrip *strip = view->liveBoard()->strip();
    ASSERT_EQ(strip->columnCount(), 2);
    EXPECT_EQ(strip->statusText(1), QStringLiteral("RUNNING"));
    EXPECT_EQ(strip->statusColor(1), ThemePalette::amber());
    EXPECT_EQ(strip->row(QStringLiteral("api"))->buttonSymbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(strip->row(QStringLiteral("ui"))->buttonSymbol(), QStringLiteral("arrow.clockwise"));
    EXPECT_EQ(strip->row(QStringLiteral("schema"))->buttonSymbol(), QString());

    auto *tree = qobject_cast<PaneTreeView *>(view->liveBoard()->paneTree());
    ASSERT_TRUE(tree);
    ASSERT_TRUE(waitUntil([&] { return tree->findChildren<PaneView *>().size() == 2; }));
    SessionTerminalView *terminal = first->terminalView();
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(tree->isAncestorOf(terminal));
    EXPECT_TRUE(waitUntil([&] { return terminal->matchSummary(QStringLiteral("agent: reading"), {}, 5).total >= 1; }));
    EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("revozev-live-board.png"))));

    // A refresh of the run keeps the same terminal widgets.
    run.blocks[1].lastAction = QStringLiteral("Edit src/api/routes.ts");
    service.insertRun(runID, run);
    view->refreshNow();
    EXPECT_EQ(first->terminalView(), terminal);
    EXPECT_TRUE(tree->isAncestorOf(terminal));

    const qsizetype tabs = store->surfaces(project.id).size();
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(strip->row(QStringLiteral("api")), Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(store->surfaces(project.id).size(), tabs + 1);
}

} // namespace
} // namespace kavrit::test
