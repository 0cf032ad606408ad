#include "app/base/FirstFrame.h"
#include "app/services/browser/BrowserEngine.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/views/window/MainWindow.h"
#include "tests/app/views/browser/BrowserWindowSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QWindow>

namespace kavrit::test {
namespace {

// A browser tab of the selected project shows its surface view in the workspace, and
// switching to another browser tab shows that tab's view.
TEST_F(MainWindowBrowser, BrowserTabsShowTheirSurfaceView)
{
    const auto [store, project] = browserStore();
    MainWindow window(store);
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

bool engineLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The window starts without the web engine (and its GL context); the first browser tab
// loads it.
TEST_F(MainWindowBrowser, TheWebEngineLoadsWithTheFirstBrowserTab)
{
    const auto [store, project] = browserStore();
    MainWindow window(store);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed(); }));
    EXPECT_FALSE(BrowserEngine::isLoaded());
    EXPECT_FALSE(engineLibraryMapped());

    const QUuid tab = store->openSurface(SurfaceKind::browser, QStringLiteral("One"),
                                         QStringLiteral("data:text/html,%3Cp%3Eone%3C/p%3E"), project, false);
    ASSERT_TRUE(waitUntil([&] { return webStore.existingWebView(tab) != nullptr; }));
    EXPECT_TRUE(BrowserEngine::isLoaded());
    EXPECT_TRUE(engineLibraryMapped());
}

// A page shown when the window first comes up starts the engine only once that frame is
// painted: the engine and its GL context take longer to start than the whole window.
TEST_F(MainWindowBrowser, APageInTheFirstFrameStartsTheEngineJustAfterIt)
{
    const auto [store, project] = browserStore();
    const QUuid tab = store->openSurface(SurfaceKind::browser, QStringLiteral("One"),
                                         QStringLiteral("data:text/html,%3Cp%3Eone%3C/p%3E"), project, false);
    FirstFrame::arm(600000);
    MainWindow window(store);
    window.show();
    EXPECT_FALSE(BrowserEngine::isLoaded());
    ASSERT_TRUE(waitUntil([&] { return webStore.existingWebView(tab) != nullptr; }));
    EXPECT_FALSE(FirstFrame::isWaiting());
    EXPECT_TRUE(BrowserEngine::isLoaded());
}

// The X server's word on a native window: mapped (viewable) or not.
bool isMapped(const QWindow *window)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    info.waitForFinished(10000);
    return info.readAllStandardOutput().contains("Map State: IsViewable");
}

// The titles of this process's top-level windows that the X server shows.
std::string mappedTopLevels()
{
    QStringList mapped;
    for (const QWindow *window : QGuiApplication::allWindows()) {
        if (!window->parent() && window->handle() && isMapped(window))
            mapped << window->title();
    }
    return mapped.join(u'|').toStdString();
}

// A browser tab put behind another keeps its page alive in the parking host, which never
// reaches the screen, and its page is told it is hidden.
TEST_F(MainWindowBrowser, AHiddenBrowserTabMapsNoWindowAndIsPaused)
{
    const auto [store, project] = browserStore();
    MainWindow window(store);
    window.resize(1000, 700);
    window.show();
    const auto loaded = [&](const QUuid &surface) {
        BrowserWebView *view = webStore.existingWebView(surface);
        return view && view->url().scheme() == u"data" && !view->isLoading();
    };
    const QUuid first = store->openSurface(SurfaceKind::browser, QStringLiteral("One"),
                                           QStringLiteral("data:text/html,%3Cp%3Eone%3C/p%3E"), project, false);
    ASSERT_TRUE(waitUntil([&] { return loaded(first); }, 30000));
    const QUuid second = store->openSurface(SurfaceKind::browser, QStringLiteral("Two"),
                                            QStringLiteral("data:text/html,%3Cp%3Etwo%3C/p%3E"), project, false);
    ASSERT_TRUE(waitUntil([&] { return loaded(second); }, 30000));

    auto *hidden = qobject_cast<BrowserEngineView *>(webStore.existingWebView(first));
    auto *shown = qobject_cast<BrowserEngineView *>(webStore.existingWebView(second));
    ASSERT_TRUE(hidden && shown);
    EXPECT_TRUE(hidden->isParked());
    EXPECT_FALSE(hidden->page()->isPageVisible());
    EXPECT_FALSE(shown->isParked());
    EXPECT_TRUE(shown->page()->isPageVisible());
    // The event loop has flushed every request of the parking and of the engine by the
    // time the server reports the main window mapped.
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed() && isMapped(window.windowHandle()); }));
    EXPECT_EQ(mappedTopLevels(), window.windowTitle().toStdString());

    // An agent's picture of the hidden tab shows it for a moment and hides it again,
    // still off screen.
    bool pictured = false;
    hidden->snapshot([&](const QImage &image, const QString &) { pictured = !image.isNull(); });
    ASSERT_TRUE(waitUntil([&] { return pictured; }, 10000));
    EXPECT_FALSE(hidden->page()->isPageVisible());
    EXPECT_EQ(mappedTopLevels(), window.windowTitle().toStdString());
}

// The program as it runs on a display without GL (argument 1: the state file, 2: a project
// folder): the window comes up with the project's browser tab, and an agent asks for the
// project's browser. Says "shown" and 0 when the page is in and it got there alive.
KAVRIT_CHILD_ROLE(agentBrowserWithoutGL)
{
    BrowserProgram program(arguments.value(0));
    BrowserWebStore &webStore = program.webStore;
    BrowserBridge &bridge = program.bridge;
    AppStore &store = program.store;
    const Project project = store.addProject(arguments.value(1));
    store.setSelectedProjectID(project.id);
    MainWindow window(&store);
    window.resize(1000, 700);
    window.show();
    const QUuid tab = store.openSurface(SurfaceKind::browser, QStringLiteral("One"),
                                        QStringLiteral("data:text/html,%3Cp%3Eone%3C/p%3E"), project, false);
    if (!bridge.start())
        return 3;
    QTcpSocket agent;
    QByteArray reply;
    QObject::connect(&agent, &QTcpSocket::readyRead, [&] { reply += agent.readAll(); });
    agent.connectToHost(QHostAddress::LocalHost, bridge.port());
    agent.write("GET /status?p=" + BrowserAgent::uuidText(project.id).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:"
                + QByteArray::number(bridge.port()) + "\r\nX-Kavrit-Token: " + bridge.token().toUtf8() + "\r\n\r\n");
    if (!waitUntil([&] { return agent.state() == QAbstractSocket::UnconnectedState; }) || !reply.startsWith("HTTP/1.1 200")) {
        std::fprintf(stderr, "the agent was answered: %s\n", reply.constData());
        return 4;
    }
    const auto loaded = [&] {
        BrowserWebView *view = webStore.existingWebView(tab);
        return view && view->url().scheme() == u"data" && !view->isLoading();
    };
    if (!waitUntil(loaded) || !waitUntil([&] { return window.windowHandle()->isExposed(); }))
        return 5;
    window.repaint();
    QCoreApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

// Without a GL context (a remote X display, a VM without GL) the web views draw in software:
// a page is shown, the agent is answered and the program stays up.
TEST_F(MainWindowBrowser, AnAgentsRequestOnADisplayWithoutGLKeepsTheProgramUp)
{
    QProcess child;
    startWithGL(child, "none", QStringLiteral("agentBrowserWithoutGL"), {statePath(), projectFolder(QStringLiteral("proj"))});
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAllStandardOutput().trimmed(), "shown");
}

} // namespace
} // namespace kavrit::test
