/*
 * Ends orchestrator runs in a real main window and checks that the window keeps working while
 * widgets, sessions and the run itself go away. The fixture joins a git repository, a store, the
 * service and the window, with a shell script standing in for claude in the workers' terminals. A
 * test inserts a run in a chosen phase, ends it by the header, the service or the closing of its
 * tab, and uses the settings and the composer right after each step. Waiting goes through
 * settles(), which also delivers deferred deletions, so a pointer kept past its object's end shows
 * up here.
 */
#include "tests/app/services/orchestrator/RevozevServiceFixture.h"
#include "tests/app/services/orchestrator/TerminalWorkers.h"

#include "app/base/LoginEnv.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/tools/ToolsManager.h"
#include "app/store/AppStore.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/views/orchestrator/RevozevComposer.h"
#include "app/views/orchestrator/RevozevModelPicker.h"
#include "app/views/orchestrator/RevozevView.h"
#include "app/views/orchestrator/board/RevozevConfirm.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/settings/SettingsView.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowServices.h"
#include "core/git/Worktree.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/FakeTools.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

namespace kavrit::test {
namespace {

using Action = RevozevBoard::HeaderAction;
// The repository's branch, the run's integrationBranch and the worktree paths in folder() must all
// be built from this one name.
const QString integration = QStringLiteral("kavrit/revozev-teardown");

// Waits as the program's own loop runs: what went with deleteLater goes meanwhile.
bool settles(const std::function<bool()> &condition, int limitMs = kWaitLimitMs)
{
    // The tests run no outer event loop, so deferred deletions are sent by hand; otherwise a
    // condition that waits for a widget or session to go could run into its limit.
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    }, limitMs);
}

// A run's end on the window: two terminal workers of a run in the project's orchestrator
// surface, the run stopped from its header and then replaced by a new one, each step followed
// at once by the surface's settings, its composer and the window's pages.
class RevozevTeardownTest : public RevozevServiceTest, protected TerminalWorkers {
protected:
    void SetUp() override
    {
        RevozevServiceTest::SetUp();
        // Cleared here and in TearDown(), so nothing the window stores passes from one test to
        // another.
        QSettings().clear();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        // The run is inserted with its integration branch already named, so the branch has to
        // exist by then.
        repo.git({QStringLiteral("branch"), integration});
        // The typed command line finds this "claude" first: it shows claude's empty input box,
        // takes one pasted prompt, then stays busy until it is ended.
        const QString terminalBin = env.path(QStringLiteral("terminal-bin"));
        // Echo and line editing are off, as in a full-screen program. "?2004h" asks the terminal
        // for bracketed paste, and the loop reads until a line holds "201~", the end of a paste.
        // The touch then leaves a marker beside the working folder: a worker in ".../a" makes
        // ".../a.turn", which the test waits for. exec puts sleep in the shell's place, so ending
        // that process leaves no child behind.
        putFirstOnPath(terminalBin, QByteArray("#!/bin/sh\n"
                                               "screens='" KAVRIT_FIXTURES_DIR "/screens'\n"
                                               "esc=$(printf '\\033')\n"
                                               "stty -echo -icanon\n"
                                               "printf '\\033[?2004h\\033[2J\\033[999;1H\\n'\n"
                                               "sed 's/$/\\r/' \"$screens/claude-input-empty.txt\"\n"
                                               "while IFS= read -r line; do case \"$line\" in *\"$esc[201~\"*) break;; esac; done\n"
                                               "touch \"$PWD.turn\"\n"
                                               "printf '\\033[2J\\033[999;1H\\n'; sed 's/$/\\r/' \"$screens/claude-busy-retrying.txt\"\n"
                                               "exec sleep 300\n"));

        RevozevService &s = service();
        // Short intervals let nudges and stall checks fall into the test's own time, so their
        // timers are active while the run ends.
        RevozevService::TerminalTimings timings;
        timings.nudges = {std::chrono::milliseconds(200), std::chrono::milliseconds(200), std::chrono::milliseconds(200)};
        timings.stallCheck = std::chrono::milliseconds(100);
        s.setTerminalTimings(timings);
        project = openStore(env.path(QStringLiteral("state.json")), repo.path(), &s);
        s.setWorkspace(workspace.get());
        store->setSelectedProjectID(project.id);
        // The project is selected and its surface open before the window is built, so the window
        // starts on the view that the tests look for.
        surfaceID = store->openRevozev(project.id);

        WindowServices services;
        services.revozev = &s;
        window = std::make_unique<MainWindow>(store.get(), services);
        fakeTools = std::make_unique<FakeTools>(env);
        tools = std::make_unique<ToolsManager>(fakeTools->options());
        window->setToolsManager(tools.get());
        window->resize(1500, 950);
        window->show();
        // Mouse clicks need the window on screen; the view is waited for after that, since the
        // helpers below dereference it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(settles([&] { return view() && view()->isVisible(); }));
    }
    void TearDown() override
    {
        // The order matters: the window was given plain pointers to the store, the service and the
        // tools manager, so it goes first. The manager goes before the fake tools its options came
        // from, and the service before the workers' sessions are closed.
        window.reset();
        tools.reset();
        fakeTools.reset();
        m_service.reset();
        closeWorkers();
        QSettings().clear();
    }

    // Looked up on every call and not kept, because closing the tab destroys the view; the result
    // is then null.
    RevozevView *view() const
    {
        for (RevozevView *v : window->findChildren<RevozevView *>())
            if (v->surfaceID() == surfaceID)
                return v;
        return nullptr;
    }
    // Null while the surface shows no run, so callers check it within their wait.
    RevozevRunHeader *header() const
    {
        auto *surface = view() ? qobject_cast<RevozevRunSurface *>(view()->runWidget()) : nullptr;
        return surface ? surface->header() : nullptr;
    }
    QString folder(const QString &blockID) const
    {
        return Worktree::worktreePath(repo.path(), RevozevService::blockBranch(integration, blockID));
    }
    // The header's action, then the action of the sheet it asks with.
    void confirmFromHeader(Action action)
    {
        // After a change of phase the header may need some turns of the event loop before the
        // action is there, enabled and visible. A failed ASSERT leaves this helper, not the test
        // that called it.
        ASSERT_TRUE(settles([&] {
            return header() && header()->isActionEnabled(action) && header()->actionWidget(action)->isVisible();
        }));
        QTest::mouseClick(header()->actionWidget(action), Qt::LeftButton);
        RevozevConfirmSheet *sheet = nullptr;
        // The search is repeated until the sheet is visible, and the last one found is the one
        // clicked below.
        ASSERT_TRUE(settles([&] {
            sheet = window->findChild<RevozevConfirmSheet *>();
            return sheet && sheet->isVisible();
        }));
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("revozevConfirmAction")), Qt::LeftButton);
    }
    // At once: the surface's settings icon, back to the surface, a word in the composer.
    void settingsAndComposer()
    {
        QTest::mouseClick(view()->settingsButton(), Qt::LeftButton);
        ASSERT_TRUE(settles([&] { return window->settingsPage() && window->settingsPage()->isVisible(); }));
        // The planner's model picker opens and closes.
        if (auto *chip = window->settingsPage()->findChild<RevozevModelPickerChip *>()) {
            chip->click();
            RevozevModelPickerPopover *picker = nullptr;
            EXPECT_TRUE(settles([&] { return (picker = chip->findChild<RevozevModelPickerPopover *>()) != nullptr; }));
            if (picker)
                picker->close();
        }
        // Leaves the settings page, so that the surface's view becomes visible again.
        store->hideOverlays();
        ASSERT_TRUE(settles([&] { return view()->isVisible(); }));
        // While the surface shows a run the composer may be hidden, and typing is then skipped.
        // Once the run is replaced, the same helper covers the editor too.
        if (view()->composer()->isVisible()) {
            QTest::mouseClick(view()->composer()->editor()->viewport(), Qt::LeftButton);
            QTest::keyClicks(view()->composer()->editor(), QStringLiteral("Add"));
        }
        QApplication::processEvents();
    }

    GitRepo repo;
    std::unique_ptr<FakeTools> fakeTools;
    std::unique_ptr<ToolsManager> tools;
    std::unique_ptr<MainWindow> window;
    Project project;
    QUuid surfaceID;
};

// How the run with two working terminal workers ends.
enum class End { stop, abandonAtFinalGate, blockStop, closedTab };

// A class of its own for the parameter, so the plain test at the end can use the base fixture
// without one.
class RevozevTeardownEnds : public RevozevTeardownTest, public ::testing::WithParamInterface<End> {};

TEST_P(RevozevTeardownEnds, EndingAndReplacingARunWithTerminalWorkersLeavesTheWindowWhole)
{
    RevozevService &s = *m_service;
    // The run is put together in its running phase, so no planner has to work first. Every block
    // gets claude before the tick, so the workers started are the script from SetUp().
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("a"), block("b")}));
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = integration;
    run.plannerAssignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    for (RevozevBlockState &block : run.blocks)
        block.assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    // Moves the blocks on to where the tick can start them; it has to follow adopt(), which brings
    // the blocks in.
    run.promoteReady();
    s.insertRun(surfaceID, run);
    // Starts both workers. The wait has a longer limit than usual, as two worktrees, two terminals
    // and two pasted prompts lie between this call and the markers.
    s.tick(project, surfaceID);
    // Both workers took their prompt and work in the run's panes.
    ASSERT_TRUE(settles([&] {
        return QFile::exists(folder(QStringLiteral("a")) + QStringLiteral(".turn"))
            && QFile::exists(folder(QStringLiteral("b")) + QStringLiteral(".turn"));
    }, 60000));
    // QPointers turn null when a session is destroyed, which lets workersGone() watch for the end
    // without keeping the sessions alive.
    QList<QPointer<SessionController>> workers;
    for (const char *id : {"a", "b"}) {
        const auto worker = s.workerSession(QString::fromLatin1(id), surfaceID);
        ASSERT_TRUE(worker);
        workers.append(store->session(*worker));
    }
    const auto workersGone = [&] {
        return std::all_of(workers.cbegin(), workers.cend(), [](const auto &worker) { return worker.isNull(); });
    };

    switch (GetParam()) {
    case End::stop: confirmFromHeader(Action::stop); break;
    case End::abandonAtFinalGate: {
        // A run that did not converge waits at its final gate, its workers' sessions kept.
        RevozevRunState gate = *s.run(surfaceID);
        // Changes a copy of the run and inserts it again under the same surface. One block failed
        // and one done make the mixed outcome, while both terminals are in fact still running.
        gate.phase = RevozevRunPhase::finalGate;
        gate.blocks[0].phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
        gate.blocks[1].phase = RevozevBlockPhase::of(RevozevBlockPhase::Kind::done);
        s.insertRun(surfaceID, gate);
        confirmFromHeader(Action::abandon);
        break;
    }
    case End::blockStop:
        // Stops one worker and leaves the other at work, so the stop of the run that follows meets
        // a block already stopped.
        s.stop(QStringLiteral("a"), surfaceID);
        settingsAndComposer();
        confirmFromHeader(Action::stop);
        break;
    // No header and no question here: the surface is closed under a run that is still going.
    case End::closedTab: store->closeSurface(surfaceID, project); break;
    }
    if (GetParam() == End::closedTab) {
        // With the tab its run and view are gone too, so this case must return early: the steps
        // after it dereference view().
        ASSERT_TRUE(settles([&] { return !s.run(surfaceID) && workersGone() && !view(); }));
        QTest::mouseClick(window.get(), Qt::LeftButton);
        // The condition is never true, so this just runs the event loop for 1.5 s and its result
        // is ignored. Late timers and replies of the workers get their chance to arrive.
        settles([] { return false; }, 1500);
        return;
    }
    settingsAndComposer();
    // Stopping and abandoning both end in the cancelled phase. The run itself stays with the
    // surface until a new one replaces it.
    ASSERT_TRUE(settles([&] { return s.run(surfaceID) && s.run(surfaceID)->phase == RevozevRunPhase::cancelled; }));
    EXPECT_TRUE(settles(workersGone));
    settingsAndComposer();

    confirmFromHeader(Action::newRun);
    settingsAndComposer();
    // A new run drops the old state completely, and the surface goes back from the run to the
    // composer.
    ASSERT_TRUE(settles([&] { return !s.run(surfaceID) && !view()->showsRun(); }));
    settingsAndComposer();
    EXPECT_TRUE(view()->composer()->isVisible());
    // What a late reply or timer of the gone run would touch comes now.
    settles([] { return false; }, 1500);
    settingsAndComposer();
}

INSTANTIATE_TEST_SUITE_P(Ends, RevozevTeardownEnds,
                         ::testing::Values(End::stop, End::abandonAtFinalGate, End::blockStop, End::closedTab));

// Discarding a plan at its gate (asked, then the sheet's button) takes the run's view the
// header sits in; the window goes on.
TEST_F(RevozevTeardownTest, DiscardingAPlanFromTheHeaderLeavesTheWindowWhole)
{
    // The plan waits at its gate and no tick follows, so no worker starts and this test is about
    // the widgets alone.
    RevozevService &s = *m_service;
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("a"), block("b")}));
    run.phase = RevozevRunPhase::planGate;
    s.insertRun(surfaceID, run);
    confirmFromHeader(Action::discard);
    // Unlike a stopped run, a discarded plan leaves no cancelled run behind: the service has none
    // for the surface any more.
    ASSERT_TRUE(settles([&] { return !s.run(surfaceID) && !view()->showsRun(); }));
    settingsAndComposer();
    // Half a second of event loop for whatever the removed view still had queued; the result is
    // ignored on purpose.
    settles([] { return false; }, 500);
}

} // namespace
} // namespace kavrit::test
