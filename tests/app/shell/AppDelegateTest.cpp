#include "app/shell/AppDelegate.h"

#include "app/services/chrome/WindowConfigurator.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/chat/composer/PastedImages.h"
#include "app/platform/UnixSignals.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;
using Reply = AppDelegate::TerminateReply;

namespace {

class AppDelegateTest : public test::ShellFixture {};

} // namespace

TEST_F(AppDelegateTest, QuitsAtOnceWithoutStoreOrLiveSessions)
{
    AppDelegate bare;
    bare.setQuitForTesting([] {});
    EXPECT_EQ(bare.applicationShouldTerminate(), Reply::now);
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::now);
    // Sessions whose agent has ended, finished or crashed, do not hold the program.
    const Project project = addProject();
    SessionController *ended[] = {liveSession(project), liveSession(project)};
    for (SessionController *s : ended)
        s->transport()->stop();
    ASSERT_TRUE(waitUntil([&] { return ended[0]->hasExited() && ended[1]->hasExited(); }, 20000));
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::now);
    delegate->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(store->terminationStarted());
}

TEST_F(AppDelegateTest, AsksInTheVisibleWindowAndRefusesWhileAsking)
{
    liveSession(addProject());
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kavrit"));
    window.show();
    delegate->setQuitAlertForTesting([](int) {
        ADD_FAILURE() << "no alert while a window can show the confirmation";
        return false;
    });
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_TRUE(store->confirmingQuit());
    EXPECT_TRUE(store->quitReplyPending());
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::cancel);

    // Cancelling keeps everything; the next request asks again.
    store->answerQuitConfirmation(false);
    EXPECT_FALSE(store->confirmingQuit());
    EXPECT_FALSE(store->quitReplyPending());
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
}

TEST_F(AppDelegateTest, WithoutAWindowTheAlertCountsLiveSessions)
{
    const Project project = addProject();
    for (int i = 0; i < 3; ++i)
        liveSession(project);
    int asked = -1;
    delegate->setQuitAlertForTesting([&](int count) {
        asked = count;
        return false;
    });
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::cancel);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(store->confirmingQuit());
    EXPECT_FALSE(store->terminationStarted());

    delegate->setQuitAlertForTesting([](int) { return true; });
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_TRUE(store->terminationStarted());
    // The store drains and then answers; the delegate terminates on its answer.
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
}

TEST_F(AppDelegateTest, AConfirmedQuitIsNotAskedAgainWhileItStops)
{
    liveSession(addProject());
    int asked = 0;
    delegate->setQuitAlertForTesting([&](int) {
        ++asked;
        return true;
    });
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    // The sessions still count as live while they stop; a second Quit or SIGTERM in that
    // time neither asks again nor ends the drain early.
    delegate->requestQuit();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
}

// A quit that would lose what could not be saved asks even with nothing running, and goes
// at once when the saves got through in the meantime.
TEST_F(AppDelegateTest, AQuitThatWouldLoseUnsavedChangesAsksFirst)
{
    std::optional<Notice> unsaved = Notices::unsaved({env.path(QStringLiteral("data/state.json"))},
                                                     platform::WriteOutcome::failed(ENOSPC));
    delegate->setUnsavedCheck([&] { return unsaved; });
    int asked = -1;
    delegate->setQuitAlertForTesting([&](int live) {
        asked = live;
        return false;
    });
    delegate->requestQuit();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(store->terminationStarted());

    unsaved.reset();
    asked = -1;
    delegate->requestQuit();
    EXPECT_EQ(asked, -1);
    EXPECT_EQ(quits, 1);
}

// A run that plans holds the quit as a live session does, with nothing else running: the quit
// asks, and the store names the run and whether it revises a plan. At its gate the plan is
// kept and comes back: the quit goes at once.
TEST_F(AppDelegateTest, APlanningRunAsksBeforeTheQuit)
{
    RevozevService revozev;
    AppStore::Options options;
    options.stateFilePath = env.path(QStringLiteral("data/planning.json"));
    options.services.revozev = &revozev;
    AppStore planning(options);
    const QString folder = env.path(QStringLiteral("shop"));
    QDir().mkpath(folder);
    const Project project = planning.addProject(folder);
    const QUuid tab = planning.openRevozev(project.id);
    RevozevRunState run(QStringLiteral("Add a login page"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    revozev.insertRun(tab, run);
    delegate->store = &planning;
    int asked = -1;
    delegate->setQuitAlertForTesting([&](int live) {
        asked = live;
        return false;
    });
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::cancel);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(planning.planningRunsForQuit(),
              (std::vector<QuitPlanningRun>{{QStringLiteral("Add a login page"), project.name, false}}));

    run.plan = RevozevPlan{};
    revozev.insertRun(tab, run);
    EXPECT_EQ(planning.planningRunsForQuit(),
              (std::vector<QuitPlanningRun>{{QStringLiteral("Add a login page"), project.name, true}}));
    run.phase = RevozevRunPhase::planGate;
    revozev.insertRun(tab, run);
    asked = -1;
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::now);
    EXPECT_EQ(asked, -1);
    delegate->store = store.get();
}

TEST_F(AppDelegateTest, WillTerminatePreparesTheStoreOnce)
{
    delegate->applicationWillTerminate();
    EXPECT_TRUE(store->terminationStarted());
    delegate->applicationWillTerminate();
}

TEST_F(AppDelegateTest, ReopenAndActivationBringTheMainWindowBack)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kavrit"));
    WindowConfigurator::mainWindow() = nullptr;
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    WindowConfigurator::mainWindow() = &window;
    window.hide();
    EXPECT_FALSE(delegate->applicationShouldHandleReopen());
    EXPECT_TRUE(window.isVisible());
    window.showMinimized();
    delegate->activateFromSecondaryInstance();
    EXPECT_FALSE(window.isMinimized());
    WindowConfigurator::mainWindow() = nullptr;
}

// The install offer is a dialog with its own event loop, shown before the main loop runs:
// a SIGTERM there used to be swallowed, and the program never ended.
TEST_F(AppDelegateTest, ASigtermWhileADialogIsOpenBeforeTheWindowQuits)
{
    QObject::connect(platform::UnixSignals::install(), &platform::UnixSignals::terminationRequested,
                     delegate.get(), [this] { delegate->quitWithoutAsking(); });
    bool dismissed = false;
    delegate->setInstallGuard([&] {
        QDialog offer;
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        dismissed = offer.exec() == QDialog::Rejected;
        return false;
    });
    EXPECT_FALSE(delegate->finishLaunching());
    EXPECT_TRUE(dismissed);
    EXPECT_TRUE(delegate->isTerminating());
    EXPECT_EQ(quits, 1);
}

// SIGTERM and SIGINT quit without asking, a confirmation on screen included, through the
// drain of a confirmed quit: the state is saved and the sessions are stopped first.
TEST_F(AppDelegateTest, ASignalQuitsWithoutAskingThroughTheDrain)
{
    SessionController *session = liveSession(addProject());
    session->setStatus(SessionStatus::working());
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kavrit"));
    window.show();
    delegate->setQuitAlertForTesting([](int) {
        ADD_FAILURE() << "a signal never asks";
        return false;
    });
    QObject::connect(platform::UnixSignals::install(), &platform::UnixSignals::terminationRequested,
                     delegate.get(), [this] { delegate->quitWithoutAsking(); });
    // The user's Quit put the confirmation on screen; the signal does not wait for it.
    delegate->requestQuit();
    ASSERT_TRUE(store->confirmingQuit());
    ::raise(SIGINT);
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_FALSE(store->confirmingQuit());
    EXPECT_TRUE(store->terminationStarted());
    EXPECT_TRUE(session->isTerminated());
    EXPECT_TRUE(QFileInfo::exists(env.path(QStringLiteral("data/state.json"))));
}

// The listening copy clears the images pasted in an earlier run; a second copy leaves them.
// A window that will not close (the web page's, held in a container, cannot close as a
// window of its own) kept a quit that first closed every window from ending the loop.
TEST_F(AppDelegateTest, ADecidedQuitEndsTheLoopThoughAWindowRefusesToClose)
{
    class Stubborn : public QWidget {
    protected:
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    } window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    AppDelegate own;  // the real quit, no hook
    QTimer::singleShot(0, &own, &AppDelegate::requestQuit);
    // Bounds a failure only: the quit ends the loop long before.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST_F(AppDelegateTest, TheFirstCopyClearsImagesPastedInAnEarlierRun)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    const auto earlier = PastedImageStore().save(png, QUuid::createUuid());
    ASSERT_TRUE(earlier);
    AppDelegate first;
    ASSERT_TRUE(first.applicationDidFinishLaunching());
    EXPECT_FALSE(QFile::exists(*earlier));

    const auto current = PastedImageStore().save(png, QUuid::createUuid());
    ASSERT_TRUE(current);
    AppDelegate second;
    EXPECT_FALSE(second.applicationDidFinishLaunching());
    EXPECT_TRUE(QFile::exists(*current));
}
