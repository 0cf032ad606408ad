/*
 * Drives real pages in the web engine through the bridge's HTTP routes and compares the answers
 * word for word. The fixture starts the bridge with one empty project and a small page server;
 * call sends a request for that project and waits in an event loop, which lets bridge, engine and
 * page server work on the same thread meanwhile. The steps inside a test build on each other,
 * because the page, its focus and its element references carry over from one call to the next. The
 * last test skips the bridge and looks at a view straight from the factory.
 */
#include "tests/app/services/browser/BridgeSupport.h"

#include "app/services/browser/BrowserEngine.h"
#include "app/services/browser/BrowserEngineView.h"
#include "core/browser/BrowserAgent.h"

#include <QColor>
#include <QSignalSpy>
#include <QFile>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Chromium refuses its sandbox to root and has no GPU under Xvfb.
const bool engineEnvironment = [] {
    // Runs while the program's statics are set up, before any test body, so the variables are in
    // place when a test first uses the engine. Chromium flags already set by the caller are kept,
    // but the sandbox variable is overwritten.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    return true;
}();

// Serves the fixture pages over loopback HTTP.
class FixtureServer : public QTcpServer {
public:
    FixtureServer()
    {
        // Port 0 lets the system pick a free port, which url reads back through serverPort.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray head = s->readAll();
                    // The second word of the request line is the path: "GET /form.html HTTP/1.1"
                    // gives "/form.html", whose slash joins it to the fixture folder.
                    const QByteArray path = head.split(' ').value(1);
                    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/browser") + QString::fromUtf8(path));
                    // A page that does not exist is still answered with 200 and the text
                    // "missing", so a wrong fixture name shows up as wrong content and not as a
                    // failed load.
                    const QByteArray body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes after the written bytes have gone out, so the reply is not cut short.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &page) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(page); }
};

class PageScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)engineEnvironment;
        bridge.setWorkspace(&workspace);
        ASSERT_TRUE(bridge.start());
        // Makes the project known to hasProject while it has no surfaces yet.
        workspace.projects[project] = {};
    }
    Reply call(const QString &path, const QByteArray &body = {}, const QString &method = QStringLiteral("POST"))
    {
        // The project travels in the p parameter and the token in a header. The limit of 70
        // seconds replaces sendRaw's default of 30, as a call may include a whole page load.
        return sendRaw(bridge.port(), request(method, path + QStringLiteral("?p=") + BrowserAgent::uuidText(project),
                                              bridge.token(), bridge.port(), body), true, 70000);
    }

    BrowserEngineFactory factory;
    // The order of these members matters: webs is built with the address of factory, and bridge
    // with webs, so each has to be declared after what it uses and is destroyed before it.
    BrowserWebStore webs{&factory};
    BrowserBridge bridge{webs};
    FakeWorkspace workspace;
    QUuid project = QUuid::createUuid();
    FixtureServer pages;
};

} // namespace

TEST_F(PageScriptTest, AgentReadsAndDrivesARealPage)
{
    const Reply opened = call(QStringLiteral("/open"), "{\"url\":\"" + pages.url("form.html").toUtf8() + "\"}");
    ASSERT_EQ(opened.body(), QStringLiteral("loaded ") + pages.url(QStringLiteral("form.html")));

    // The page's own window.__kavrit cannot stand in for the isolated one.
    const QString outline = call(QStringLiteral("/snapshot")).body();
    EXPECT_NE(outline, u"spoofed");
    EXPECT_TRUE(outline.startsWith(QStringLiteral("url: ") + pages.url(QStringLiteral("form.html")) + QStringLiteral("\ntitle: Fixture form\n"))) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u"h1 \"Sign up\"")) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u" nav \"Main\":\n")) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u"textbox[text] \"Name\" (value=\"\")")) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u"checkbox \"Agree\" (checked)")) << outline.toStdString();
    // The select is named by its option texts run together, "Apple" and "Banana split", with no
    // space between them.
    EXPECT_TRUE(outline.contains(u"select \"AppleBanana split\" (value=\"Apple\", 2 options)")) << outline.toStdString();
    EXPECT_FALSE(outline.contains(u"Hidden"));
    // A group role is one target: the link inside it is not listed on its own.
    EXPECT_TRUE(outline.contains(u" group \"Inside group\"")) << outline.toStdString();
    EXPECT_FALSE(outline.contains(u"link \"Inside group\""));

    EXPECT_EQ(call(QStringLiteral("/fill"), "{\"selector\":\"#name\",\"value\":\"Ada\"}").body(), u"filled input \"Name\"");
    // Part of an option's text is enough: "split" finds "Banana split".
    EXPECT_EQ(call(QStringLiteral("/fill"), "{\"selector\":\"#pick\",\"value\":\"split\"}").body(),
              u"selected \"Banana split\" in select \"AppleBanana split\"");
    // The outline showed this box as checked; the value "yes" leaves it unchecked.
    EXPECT_EQ(call(QStringLiteral("/fill"), "{\"selector\":\"#ok\",\"value\":\"yes\"}").body(), u"input \"Agree\" now unchecked");
    // The text match ignores case, so "save" finds both "Save" buttons. The click is refused with
    // the candidates listed; it does not take the first one.
    const Reply twoSaves = call(QStringLiteral("/click"), "{\"text\":\"save\"}");
    EXPECT_EQ(twoSaves.status(), u"500 Internal Server Error");
    EXPECT_TRUE(twoSaves.body().startsWith(u"error: 2 elements match \"save\" (button \"Save\", button \"Save\")"));
    const Reply covered = call(QStringLiteral("/click"), "{\"selector\":\"#covered\"}");
    EXPECT_EQ(covered.body(), u"error: button \"Under\" is covered by div, close the overlay first or click that element");
    EXPECT_EQ(call(QStringLiteral("/click"), "{\"ref\":\"e99\"}").body(), u"error: unknown ref e99, take a fresh /snapshot");
    // Enter in the field sets off the page's own reply, "sent Ada", which the next check finds. It
    // needs the value filled in above.
    EXPECT_EQ(call(QStringLiteral("/press"), "{\"key\":\"Enter\",\"selector\":\"#name\"}").body(),
              u"pressed Enter (focus: input \"Name\")");
    EXPECT_TRUE(call(QStringLiteral("/text")).body().contains(u"sent Ada"));
    EXPECT_TRUE(call(QStringLiteral("/wait"), "{\"selector\":\".late\",\"timeoutMs\":5000}").body().contains(u"satisfied"));
    // The 50 ms asked for are raised to 100, and the message names the limit that was used.
    EXPECT_EQ(call(QStringLiteral("/wait"), "{\"selector\":\".never\",\"timeoutMs\":50}").body(),
              u"error: timeout after 100ms waiting for .never");
    EXPECT_EQ(call(QStringLiteral("/eval"), "{\"js\":\"1+2\"}").body(), u"3");
    EXPECT_EQ(call(QStringLiteral("/eval"), "{\"js\":\"undefined\"}").body(), u"null");
    // Results come back as JSON, so a script error arrives as a quoted string and the body starts
    // with a quotation mark.
    EXPECT_TRUE(call(QStringLiteral("/eval"), "{\"js\":\"(\"}").body().startsWith(u"\"JS error: "));
    EXPECT_TRUE(call(QStringLiteral("/console"), {}, QStringLiteral("GET")).body().contains(u"log: page says hi"));

    // A surface never shown on screen can still be photographed.
    const QString shot = call(QStringLiteral("/screenshot"), {}, QStringLiteral("GET")).body();
    // The body is the path of an image file. An error text in its place would load as a null
    // image, and the assertion then prints it.
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_GT(image.width(), 100);

    // Refusing a native click has a status of its own, 409, apart from the 500 of the ambiguous
    // click above.
    EXPECT_EQ(call(QStringLiteral("/click"), "{\"native\":true,\"selector\":\"#name\"}").status(), u"409 Conflict");
}

TEST_F(PageScriptTest, FailedLoadIsAnError)
{
    // A port bound without listening refuses every connection, and no other listener can take
    // it meanwhile (a closed server's port could be handed to another test).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero from the initialiser, so bind picks a free one and getsockname reads it
    // back into the same structure.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);
    // The descriptor must stay open until this call returns, as it is what holds the port.
    const Reply r = call(QStringLiteral("/open"), "{\"url\":\"http://127.0.0.1:" + QByteArray::number(port) + "/\"}");
    ::close(fd);
    EXPECT_EQ(r.status(), u"500 Internal Server Error") << r.raw.toStdString();
    EXPECT_TRUE(r.body().startsWith(u"error: the page failed to load: ")) << r.raw.toStdString();
}

TEST_F(PageScriptTest, OutlineRulesAndReferences)
{
    ASSERT_TRUE(call(QStringLiteral("/open"), "{\"url\":\"" + pages.url("edges.html").toUtf8() + "\"}").body().startsWith(u"loaded "));
    // This wait is meant to run out: its text search does not find the button inside the iframe,
    // although the snapshot below lists it.
    ASSERT_TRUE(call(QStringLiteral("/wait"), "{\"text\":\"In frame\",\"timeoutMs\":100}").body().contains(u"timeout"));
    const QString outline = call(QStringLiteral("/snapshot")).body();
    const auto has = [&](QStringView line) { return outline.contains(line); };
    EXPECT_TRUE(has(u"button \"Thin\"")) << outline.toStdString();              // 0 wide, 20 high: visible
    // The element is listed once, under navigation, and not a second time as a link.
    EXPECT_TRUE(has(u"navigation \"Hidden by role\"")) << outline.toStdString();
    EXPECT_FALSE(has(u"link \"Hidden by role\""));
    // A container's line ends in a colon and its children follow, indented by two spaces, so this
    // proves that the dialog has a listed child.
    EXPECT_TRUE(has(u" dialog \"Confirm\":\n  [e")) << outline.toStdString();
    EXPECT_TRUE(has(u"alert \"Saved!\"")) << outline.toStdString();
    EXPECT_TRUE(has(u"\n  [e") && has(u" main \"Deep\":\n  ")) << outline.toStdString();
    EXPECT_TRUE(has(u"iframe \"inner\":\n  [e")) << outline.toStdString();
    EXPECT_TRUE(has(u"button \"In frame\"")) << outline.toStdString();
    EXPECT_TRUE(has(u"button \"Shadow button\"")) << outline.toStdString();

    // References by number with or without the e; 0 and numbers past the table are unknown.
    const QString thinRef = outline.section(QStringLiteral("] button \"Thin\""), 0, 0).section(u'[', -1);
    EXPECT_EQ(call(QStringLiteral("/hover"), "{\"ref\":\"" + thinRef.toUtf8() + "\"}").body(), u"hovering button \"Thin\"");
    // mid(1) drops the e and no quotes are added, so the reference goes out as a plain JSON
    // number.
    EXPECT_EQ(call(QStringLiteral("/hover"), "{\"ref\":" + thinRef.mid(1).toUtf8() + "}").body(), u"hovering button \"Thin\"");
    EXPECT_EQ(call(QStringLiteral("/hover"), "{\"ref\":\"e0\"}").body(), u"error: unknown ref e0, take a fresh /snapshot");
    EXPECT_EQ(call(QStringLiteral("/click"), "{}").body(),
              u"error: target needed: {\"ref\":\"e12\"} or {\"selector\":\"css\"} or {\"text\":\"label\"}");

    // A removed element is stale; a second load of the script keeps the table.
    const QString goneRef = outline.section(QStringLiteral("] button \"Go away\""), 0, 0).section(u'[', -1);
    // The reference was read before the removal, so it still has its entry in the table, and the
    // answer is "stale" and not "unknown".
    call(QStringLiteral("/eval"), "{\"js\":\"document.getElementById('gone').remove()\"}");
    EXPECT_EQ(call(QStringLiteral("/click"), "{\"ref\":\"" + goneRef.toUtf8() + "\"}").body(),
              QStringLiteral("error: stale ref %1 (element left the page), take a fresh /snapshot").arg(goneRef));

    // Keys: a cancelled keydown types nothing; Tab and shift+Tab move through the fields.
    call(QStringLiteral("/fill"), "{\"selector\":\"#a1\",\"value\":\"\"}");
    // The page cancels the keydown of x but not that of y. The field was emptied just before, so a
    // value of "y" alone shows that x typed nothing.
    call(QStringLiteral("/press"), "{\"key\":\"x\",\"selector\":\"#a1\"}");
    call(QStringLiteral("/press"), "{\"key\":\"y\",\"selector\":\"#a1\"}");
    EXPECT_EQ(call(QStringLiteral("/eval"), "{\"js\":\"document.getElementById('a1').value\"}").body(), u"\"y\"");
    // No target is given, so the text goes to the focused field, still #a1 from the presses above,
    // and its value grows from "y" to "yz".
    EXPECT_EQ(call(QStringLiteral("/type"), "{\"text\":\"z\"}").body(), u"typed into input \"yz\"");
    EXPECT_TRUE(call(QStringLiteral("/press"), "{\"key\":\"Tab\"}").body().startsWith(u"pressed Tab (focus: input"));
    EXPECT_EQ(call(QStringLiteral("/eval"), "{\"js\":\"document.activeElement.id\"}").body(), u"\"a2\"");
    call(QStringLiteral("/press"), "{\"key\":\"shift+Tab\"}");
    EXPECT_EQ(call(QStringLiteral("/eval"), "{\"js\":\"document.activeElement.id\"}").body(), u"\"a1\"");

    // Waits: satisfied at once, absent at once with gone, nothing asked.
    EXPECT_EQ(call(QStringLiteral("/wait"), "{\"text\":\"saved!\"}").body(), u"already satisfied");
    // Holds at once because the script above already removed #gone.
    EXPECT_EQ(call(QStringLiteral("/wait"), "{\"selector\":\"#gone\",\"gone\":true}").body(), u"already satisfied");
    EXPECT_EQ(call(QStringLiteral("/wait"), "{}").body(), u"error: wait needs {\"selector\":\u2026} or {\"text\":\u2026}");
    // A distance of 0 is accepted and reports the current position.
    EXPECT_EQ(call(QStringLiteral("/scroll"), "{\"dy\":0}").body(), u"scrolled to y=0");
}

// The pane's ground shows until the first page is in; a page without a background of its
// own then reads dark on white.
TEST_F(PageScriptTest, TheWebViewShowsThePanesGroundUntilThePageIsIn)
{
    std::unique_ptr<BrowserWebView> made(factory.make(QUuid::createUuid()));
    // Gives null if the factory made some other kind of view, and the assertion stops the test
    // before the pointer is used.
    auto *view = qobject_cast<BrowserEngineView *>(made.get());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->page()->backgroundColor(), BrowserEngineView::groundColour());
    EXPECT_EQ(view->page()->backgroundColor().alpha(), 255);
    // The spy is attached before the load starts, so the signal cannot be missed.
    QSignalSpy finished(view, &BrowserWebView::loadFinished);
    view->loadHtml(QStringLiteral("<p>plain</p>"), QUrl());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(view->page()->backgroundColor(), QColor(Qt::white));
}
