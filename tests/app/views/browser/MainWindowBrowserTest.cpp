#include "app/base/FirstFrame.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserEngine.h"
#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "app/views/window/panes/WorkspaceSurfaceView.h"
#include "app/store/integration/StoreBrowserWorkspace.h"
#include "app/store/AppStore.h"
#include "app/views/window/MainWindow.h"
#include "core/browser/BrowserAgent.h"
#include "tests/app/services/browser/BridgeSupport.h"
#include "tests/support/ChildRole.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWindow>

#include <cstdio>

namespace kavrit::test {
namespace {

class MainWindowBrowser : public StoreTest {
protected:
    // A store given the browser services as the program gives them, with a project selected.
    std::pair<AppStore *, Project> browserStore()
    {
        AppStore::Services services = ownServices.forStore();
        services.webStore = &webStore;
        services.browserBridge = &bridge;
        m_store = makeStore(false, services);
        const Project project = m_store->addProject(projectFolder(QStringLiteral("proj")));
        m_store->setSelectedProjectID(project.id);
        return {m_store.get(), project};
    }

    void TearDown() override
    {
        m_store.reset();
        StoreTest::TearDown();
    }

    // A child role on the GL integration given; this process keeps its own.
    void startWithGL(QProcess &child, const char *integration, const QString &role, const QStringList &arguments)
    {
        const ScopedEnv gl("QT_XCB_GL_INTEGRATION", integration);
        startChildRole(child, role, arguments);
    }

    BrowserEngineFactory factory;
    BrowserWebStore webStore{&factory};
    BrowserBridge bridge{webStore};

private:
    std::unique_ptr<AppStore> m_store;
};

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

// A shown page reaches the screen, and the main window stays a raster window (a web view
// inside it would turn every later flush of it into a GL composition of the whole window).
TEST_F(MainWindowBrowser, AShownPageReachesTheScreenAndTheWindowStaysRaster)
{
    const auto [store, project] = browserStore();
    MainWindow window(store);
    window.resize(1000, 700);
    window.show();
    const QUuid tab = store->openSurface(SurfaceKind::browser, QStringLiteral("One"),
                                         QStringLiteral("data:text/html,%3Cbody%20style='background:%23c81e1e'%3E"),
                                         project, false);
    ASSERT_TRUE(waitUntil([&] {
        BrowserWebView *view = webStore.existingWebView(tab);
        return view && view->url().scheme() == u"data" && !view->isLoading();
    }, 30000));
    auto *page = qobject_cast<BrowserEngineView *>(webStore.existingWebView(tab));
    ASSERT_TRUE(page && page->widget());
    const QPoint centre = page->widget()->mapToGlobal(page->widget()->rect().center());
    const auto shown = [&] {
        const QImage screen = window.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
        return !screen.isNull() && screen.pixelColor(0, 0) == QColor(0xc8, 0x1e, 0x1e);
    };
    EXPECT_TRUE(waitUntil(shown)) << "the page is not on the screen";
    EXPECT_EQ(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
}

// A browser tab opened while another tab's page is on the screen shows its own page, as the
// first did.
TEST_F(MainWindowBrowser, ABrowserTabOpenedLaterReachesTheScreenToo)
{
    const auto [store, project] = browserStore();
    MainWindow window(store);
    window.resize(1000, 700);
    window.show();
    const auto onScreen = [&](const QUuid &tab, const QColor &colour) {
        const auto loaded = [&] {
            BrowserWebView *view = webStore.existingWebView(tab);
            return view && view->url().scheme() == u"data" && !view->isLoading();
        };
        if (!waitUntil(loaded, 30000))
            return false;
        auto *page = qobject_cast<BrowserEngineView *>(webStore.existingWebView(tab));
        if (!page || !page->widget())
            return false;
        return waitUntil([&] {
            const QPoint centre = page->widget()->mapToGlobal(page->widget()->rect().center());
            const QImage screen = window.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
            return !screen.isNull() && screen.pixelColor(0, 0) == colour;
        });
    };
    const auto page = [](const char *colour) {
        return QStringLiteral("data:text/html,%3Cbody%20style='background:%23") + QLatin1String(colour)
               + QStringLiteral("'%3E");
    };
    const QUuid one = store->openSurface(SurfaceKind::browser, QStringLiteral("One"), page("c81e1e"), project, false);
    ASSERT_TRUE(onScreen(one, QColor(0xc8, 0x1e, 0x1e))) << "the first page is not on the screen";
    const QUuid two = store->openSurface(SurfaceKind::browser, QStringLiteral("Two"), page("1e64c8"), project, false);
    EXPECT_TRUE(onScreen(two, QColor(0x1e, 0x64, 0xc8))) << "the later page is not on the screen";
    // A page with no background of its own reads as on any browser: on white.
    const QUuid three = store->openSurface(SurfaceKind::browser, QStringLiteral("Three"),
                                           QStringLiteral("data:text/html,%3Cp%3Ethree%3C/p%3E"), project, false);
    EXPECT_TRUE(onScreen(three, Qt::white)) << "the page without a background of its own is not on white";
    store->activateSurface(one, project);
    EXPECT_TRUE(onScreen(one, QColor(0xc8, 0x1e, 0x1e))) << "the first page did not come back";
}

// The program's browser pieces as it wires them, over the state file given.
struct BrowserProgram {
    static AppStore::Options options(const QString &stateFile, TestServices &own, BrowserWebStore &webStore, BrowserBridge &bridge)
    {
        AppStore::Options options;
        options.stateFilePath = stateFile;
        options.services = own.forStore();
        options.services.webStore = &webStore;
        options.services.browserBridge = &bridge;
        return options;
    }

    explicit BrowserProgram(const QString &stateFile)
        : store(options(stateFile, own, webStore, bridge))
        , workspace(store)
    {
        bridge.setWorkspace(&workspace);
    }

    // An agent's request over the bridge, for the browser of `project`.
    Reply agent(const char *method, const QString &route, const Project &project, const QByteArray &body = {})
    {
        return sendRaw(bridge.port(), request(QString::fromLatin1(method), route + QStringLiteral("?p=") + BrowserAgent::uuidText(project.id),
                                              bridge.token(), bridge.port(), body), true, 60000);
    }

    // Says what went wrong; the role's status counts them.
    void fault(const QString &what)
    {
        std::fprintf(stderr, "%s\n", qPrintable(what));
        ++faults;
    }

    int status() const { return faults == 0 ? 0 : 6; }

    TestServices own;
    BrowserEngineFactory factory;
    BrowserWebStore webStore{&factory};
    BrowserBridge bridge{webStore};
    AppStore store;
    StoreBrowserWorkspace workspace;
    int faults = 0;
};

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

// Serves "/<rrggbb>": a page of that colour with a heading.
class ColourPages : public QTcpServer {
public:
    ColourPages()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray colour = s->readAll().split(' ').value(1).mid(1);
                    const QByteArray body = "<html><body style='background:#" + colour + "'><h1>" + colour + "</h1></body></html>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
                             + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QByteArray url(const char *colour) const
    {
        return "http://127.0.0.1:" + QByteArray::number(serverPort()) + '/' + colour;
    }
};

// The program's browser pieces with an agent driving them (argument 1: the state file, 2 and
// 3: two project folders): pages an agent opens draw, on screen and off it, and its
// screenshots show them. Says what went wrong and exits non-zero when something did.
KAVRIT_CHILD_ROLE(agentPhotographsItsPages)
{
    BrowserProgram program(arguments.value(0));
    BrowserWebStore &webStore = program.webStore;
    BrowserBridge &bridge = program.bridge;
    AppStore &store = program.store;
    StoreBrowserWorkspace &workspace = program.workspace;
    const Project shown = store.addProject(arguments.value(1));
    const Project behind = store.addProject(arguments.value(2));
    store.setSelectedProjectID(shown.id);
    MainWindow window(&store);
    window.resize(1000, 700);
    window.show();
    if (!bridge.start())
        return 3;
    ColourPages pages;
    const auto fault = [&](const QString &what) { program.fault(what); };
    const auto agent = [&](const char *method, const QString &route, const Project &project, const QByteArray &body = {}) {
        return program.agent(method, route, project, body);
    };
    const auto agentTab = [&](const Project &project) {
        for (const BrowserWorkspace::Surface &s : workspace.surfaces(project.id))
            if (s.browser)
                return qobject_cast<BrowserEngineView *>(webStore.existingWebView(s.id));
        return static_cast<BrowserEngineView *>(nullptr);
    };
    const auto onScreen = [&](BrowserEngineView *tab, const QColor &colour) {
        return tab && tab->widget() && waitUntil([&] {
            const QPoint centre = tab->widget()->mapToGlobal(tab->widget()->rect().center());
            const QImage screen = window.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
            return !screen.isNull() && screen.pixelColor(0, 0) == colour;
        });
    };
    // Opens the page of that colour and photographs it; the photograph shows the page.
    const auto openAndPhotograph = [&](const Project &project, const char *colour) {
        const QByteArray url = pages.url(colour);
        const Reply opened = agent("POST", QStringLiteral("/open"), project, "{\"url\":\"" + url + "\"}");
        if (opened.body() != QStringLiteral("loaded ") + QString::fromLatin1(url))
            return fault(QStringLiteral("open %1: %2 %3").arg(QLatin1String(colour), opened.status(), opened.body()));
        const Reply shot = agent("GET", QStringLiteral("/screenshot"), project);
        const QImage image(shot.body());
        const QColor centre = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        if (centre != QColor(QLatin1Char('#') + QLatin1String(colour)))
            fault(QStringLiteral("screenshot of %1: %2 %3, centre %4").arg(QLatin1String(colour), shot.status(), shot.body(), centre.name()));
        else if (image.width() < 600 || image.height() < 400)   // a pane's size, not a stray widget's
            fault(QStringLiteral("screenshot of %1 is %2x%3").arg(QLatin1String(colour)).arg(image.width()).arg(image.height()));
        QFile::remove(shot.body());
    };

    // The agent's tab, made under an overlay, stays behind it; once the overlay goes it is
    // on screen beside the selected project's terminal.
    store.setShowWelcome(true);
    openAndPhotograph(shown, "c81e1e");
    auto *pane = window.findChild<BrowserSurfaceView *>();
    if (!pane || !pane->isCovered())
        fault(QStringLiteral("the agent's tab made under an overlay stands in front of it"));
    store.setShowWelcome(false);
    if (!onScreen(agentTab(shown), QColor(0xc8, 0x1e, 0x1e)))
        fault(QStringLiteral("the agent's page is not on the screen"));
    openAndPhotograph(shown, "1e64c8");
    // The agent of a project not shown: its tab is never on screen.
    openAndPhotograph(behind, "1ec864");
    // Under an overlay, then on screen again once it goes.
    store.setShowWelcome(true);
    openAndPhotograph(shown, "c8c81e");
    store.setShowWelcome(false);
    if (!onScreen(agentTab(shown), QColor(0xc8, 0xc8, 0x1e)))
        fault(QStringLiteral("the agent's page did not come back on the screen after the overlay"));
    const QRect frame = window.frameGeometry();
    window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(screenshotPath(QStringLiteral("agent-browser-gl-") + qEnvironmentVariable("QT_XCB_GL_INTEGRATION") + QStringLiteral(".png")));
    return program.status();
}

// The program's browser pieces (arguments as above, one project): the agent opens its tab
// while the window shows a chat tab of the project, so the page loads and draws off screen;
// the user then shows the terminal tab, whose pane holds the agent's tab. The page is on the
// screen there and its screenshot shows it, each of three times with a fresh agent tab.
KAVRIT_CHILD_ROLE(agentTabShownAfterItLoaded)
{
    BrowserProgram program(arguments.value(0));
    BrowserWebStore &webStore = program.webStore;
    BrowserBridge &bridge = program.bridge;
    AppStore &store = program.store;
    StoreBrowserWorkspace &workspace = program.workspace;
    const Project project = store.addProject(arguments.value(1));
    store.setSelectedProjectID(project.id);
    // A shell in the terminal tab: the agent's tab goes beside it, in a pane of its own.
    store.startSession(SessionKind::shell, project, std::nullopt, QStringLiteral("Shell"));
    const QUuid chat = store.openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
    MainWindow window(&store);
    window.resize(1000, 700);
    window.show();
    if (!bridge.start())
        return 3;
    ColourPages pages;
    const auto fault = [&](const QString &what) { program.fault(what); };
    const auto agent = [&](const char *method, const QString &route, const QByteArray &body = {}) {
        return program.agent(method, route, project, body);
    };
    for (const char *colour : {"c81e1e", "1e64c8", "1ec864"}) {
        store.activateSurface(chat, project);
        const QByteArray url = pages.url(colour);
        const Reply opened = agent("POST", QStringLiteral("/open"), "{\"url\":\"" + url + "\"}");
        if (opened.body() != QStringLiteral("loaded ") + QString::fromLatin1(url)) {
            fault(QStringLiteral("open %1: %2 %3").arg(QLatin1String(colour), opened.status(), opened.body()));
            continue;
        }
        std::optional<QUuid> tabID;
        for (const BrowserWorkspace::Surface &s : workspace.surfaces(project.id))
            if (s.browser)
                tabID = s.id;
        const auto terminal = store.terminalSurface(project.id);
        if (!tabID || !terminal) {
            fault(QStringLiteral("no agent tab beside the terminal"));
            continue;
        }
        store.activateSurface(terminal->id, project);
        auto *tab = qobject_cast<BrowserEngineView *>(webStore.existingWebView(*tabID));
        const QColor expected(QLatin1Char('#') + QLatin1String(colour));
        const bool drawn = tab && waitUntil([&] {
            QWidget *view = tab->widget();
            if (!view || !view->isVisible() || view->size().isEmpty())
                return false;
            const QPoint centre = view->mapToGlobal(view->rect().center());
            const QImage screen = window.screen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
            return !screen.isNull() && screen.pixelColor(0, 0) == expected;
        });
        if (!drawn) {
            QWidget *view = tab ? tab->widget() : nullptr;
            QWidget *host = view ? view->window() : nullptr;
            QWindow *handle = host ? host->windowHandle() : nullptr;
            fault(QStringLiteral("the agent's page %1 is not on the screen (view %2x%3 parked %4, host %5x%6 visible %7, "
                                 "window %8x%9 exposed %10 visible %11)")
                      .arg(QLatin1String(colour))
                      .arg(view ? view->width() : -1)
                      .arg(view ? view->height() : -1)
                      .arg(tab && tab->isParked())
                      .arg(host ? host->width() : -1)
                      .arg(host ? host->height() : -1)
                      .arg(host && host->isVisible())
                      .arg(handle ? handle->width() : -1)
                      .arg(handle ? handle->height() : -1)
                      .arg(handle && handle->isExposed())
                      .arg(handle && handle->isVisible()));
        }
        const Reply shot = agent("GET", QStringLiteral("/screenshot"));
        const QImage image(shot.body());
        const QColor centre = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        if (centre != expected)
            fault(QStringLiteral("screenshot of %1: %2 %3, centre %4").arg(QLatin1String(colour), shot.status(), shot.body(), centre.name()));
        QFile::remove(shot.body());
        const QRect frame = window.frameGeometry();
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(screenshotPath(QStringLiteral("agent-tab-shown-later-") + QLatin1String(colour) + u'-'
                                 + qEnvironmentVariable("QT_XCB_GL_INTEGRATION") + QStringLiteral(".png")));
        store.closeSurface(*tabID, project);
    }
    return program.status();
}

// An agent's tab opened while another tab shows, then shown in its pane, draws there and its
// screenshot shows it, with GL and without.
TEST_F(MainWindowBrowser, AnAgentsTabShownAfterItLoadedDrawsAndAnswersScreenshots)
{
    for (const char *integration : {"none", "xcb_glx"}) {
        SCOPED_TRACE(integration);
        QFile::remove(statePath());
        QProcess child;
        startWithGL(child, integration, QStringLiteral("agentTabShownAfterItLoaded"), {statePath(), projectFolder(QStringLiteral("shown"))});
        ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 180000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
}

// An agent's pages draw and its screenshots show them, with GL and without (Xvfb with
// software GL, and a display without GL where the views draw in software), whether its tab
// is on the screen, behind another project or under an overlay.
TEST_F(MainWindowBrowser, AnAgentsPagesDrawAndItsScreenshotsShowThem)
{
    for (const char *integration : {"xcb_glx", "none"}) {
        SCOPED_TRACE(integration);
        QFile::remove(statePath());
        QProcess child;
        startWithGL(child, integration, QStringLiteral("agentPhotographsItsPages"),
                    {statePath(), projectFolder(QStringLiteral("shown")), projectFolder(QStringLiteral("behind"))});
        ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
    }
}

} // namespace
} // namespace kavrit::test
