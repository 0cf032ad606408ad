// Speed of the browser API: a /status round trip on loopback, and the outline of a
// 5,000-element page in a real web view.
#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserWebStore.h"
#include "core/browser/BrowserAgent.h"
#include "core/net/HttpRequest.h"

#include <QApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// A workspace held in memory: it knows one project and gains a surface only when an agent tab is
// opened.
class Workspace : public BrowserWorkspace {
public:
    QUuid project = QUuid::createUuid();
    QList<Surface> list;
    bool hasProject(const QUuid &p) const override { return p == project; }
    QList<Surface> surfaces(const QUuid &) const override { return list; }
    std::optional<QUuid> activeSurface(const QUuid &) const override { return std::nullopt; }
    QList<QUuid> activeTreeContent(const QUuid &) const override { return {}; }
    std::optional<QUuid> openBrowserTab(const QUuid &) override { return std::nullopt; }
    // The new surface stays in `list`, where the outline benchmark looks up the id of its web
    // view.
    std::optional<QUuid> openAgentBrowserTab(const QUuid &) override
    {
        list.append({QUuid::createUuid(), true});
        return list.last().id;
    }
};

// The reply has no length check: it counts as complete when the server closes the connection,
// which ends the nested loop.
QByteArray roundTrip(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    QByteArray got;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // A reply that never ends is cut off after 70 seconds, and what has arrived is returned,
    // perhaps nothing. The timer is bound to `loop`, so it cannot fire after an earlier return.
    QTimer::singleShot(70000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The socket is still connecting; Qt buffers the bytes and sends them once it is connected.
    socket.write(bytes);
    loop.exec();
    return got;
}

// The order of the members matters: `webs` takes the address of `factory`, and `bridge` takes
// `webs`.
struct Fixture {
    BrowserEngineFactory factory;
    BrowserWebStore webs{&factory};
    BrowserBridge bridge{webs};
    Workspace workspace;
    Fixture()
    {
        bridge.setWorkspace(&workspace);
        bridge.start();
    }
    // Needs a started bridge, since the port and token come from it.
    QByteArray request(const QString &method, const QString &route, const QByteArray &body = {})
    {
        return method.toUtf8() + ' ' + route.toUtf8() + "?p=" + BrowserAgent::uuidText(workspace.project).toUtf8()
               + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(bridge.port()) + "\r\nX-Kavrit-Token: "
               + bridge.token().toUtf8() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
};

Fixture &fixture()
{
    // Built on first use, when main has already made the QApplication, and never deleted, so no
    // web view is torn down after the application has gone.
    static Fixture *f = new Fixture;
    return *f;
}

// Each iteration opens a connection of its own, so connecting and closing are part of the time.
void BM_StatusRoundTrip(benchmark::State &state)
{
    Fixture &f = fixture();
    const QByteArray bytes = f.request(QStringLiteral("GET"), QStringLiteral("/status"));
    for (auto _ : state)
        benchmark::DoNotOptimize(roundTrip(f.bridge.port(), bytes));
}
BENCHMARK(BM_StatusRoundTrip)->Unit(benchmark::kMillisecond);

void BM_OutlineOf5000Elements(benchmark::State &state)
{
    Fixture &f = fixture();
    QString html = QStringLiteral("<html><body><main>");
    // Each item adds four elements (div, h3, a, button), so 1,250 items make 5,000.
    for (int i = 0; i < 1250; ++i)
        html += QStringLiteral("<div><h3>Item %1</h3><a href='#%1'>link %1</a><button>b%1</button></div>").arg(i);
    html += QStringLiteral("</main></body></html>");
    // Sent for its side effect: `list.first()` below needs a tab that is already open.
    roundTrip(f.bridge.port(), f.request(QStringLiteral("GET"), QStringLiteral("/status")));
    BrowserWebView *view = f.webs.existingWebView(f.workspace.list.first().id);
    QEventLoop loaded;
    QObject::connect(view, &BrowserWebView::loadFinished, &loaded, &QEventLoop::quit);
    view->loadHtml(html, QUrl(QStringLiteral("http://bench.invalid/")));
    loaded.exec();
    for (auto _ : state) {
        const QByteArray reply = roundTrip(f.bridge.port(), f.request(QStringLiteral("POST"), QStringLiteral("/snapshot")));
        // A refusal or an empty outline is quick too: only the page's outline, filled to the
        // script's 600-line cap, counts.
        if (!reply.startsWith("HTTP/1.1 200") || !reply.contains("url: http://bench.invalid/")
            || !reply.contains("h3 \"Item 0\"") || reply.count('\n') < 600) {
            state.SkipWithError(("the outline is not the page's: " + reply.left(200)).constData());
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_OutlineOf5000Elements)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt WebEngine reads this when it starts, so it is set before any view can exist.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
