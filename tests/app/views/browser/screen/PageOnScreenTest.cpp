// Pages on the screen: what the X server shows where a page stands. Run alone (RUN_ALONE):
// another test's window over this one's would change the pixels read back.
#include "app/services/browser/BrowserEngineView.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "app/views/window/MainWindow.h"
#include "tests/app/views/browser/BrowserWindowSupport.h"
#include "tests/support/Screenshots.h"

#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWindow>

namespace kavrit::test {
namespace {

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
