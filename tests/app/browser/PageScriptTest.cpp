/*
 * Drives a real web engine page through the HTTP interface of the browser bridge, sending requests
 * with a token and project id and comparing the replies. A small local server supplies the fixture
 * pages, while a fake workspace holds the project that the requests name. The long test works on
 * one page from start to end, so its order matters: text filled in early is what a later key press
 * sends. Failures are part of what is checked, both in the reply text and in the status.
 */
#include "tests/app/browser/BridgeSupport.h"

#include "app/browser/BrowserEngineView.h"
#include "core/browser/BrowserAgent.h"

#include <QFile>
#include <QTcpServer>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Chromium refuses its sandbox to root and has no GPU under Xvfb.
const bool engineEnvironment = [] {
    // Set during static initialisation, since Chromium reads these variables when it starts,
    // before which no test has run.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Flags already given from outside are kept.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    return true;
}();

// Serves the fixture pages over loopback HTTP.
class FixtureServer : public QTcpServer {
public:
    FixtureServer()
    {
        // Port 0 lets the system pick a free port, which url() reads back, so parallel runs do not
        // collide.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray head = s->readAll();
                    // The second word of the request line: "GET /form.html HTTP/1.1" gives
                    // "/form.html". value(1) gives an empty array when there is no second word.
                    const QByteArray path = head.split(' ').value(1);
                    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/browser") + QString::fromUtf8(path));
                    // An unknown path still gets status 200, with "missing" as its body, so a
                    // wrong fixture name shows up in the page content and not as a failed load.
                    const QByteArray body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending bytes have been written, so the reply is not
                    // cut short.
                    s->disconnectFromHost();
                });
                // The server owns its sockets; without this they would pile up until it is
                // destroyed.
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
        // Registers the id that call() puts into each request.
        workspace.projects[project] = {};
    }
    // Appends the project as the query, so the path passed in must not have a query of its own.
    Reply call(const QString &path, const QByteArray &body = {}, const QString &method = QStringLiteral("POST"))
    {
        return sendRaw(bridge.port(), request(method, path + QStringLiteral("?p=") + BrowserAgent::uuidText(project),
                                              bridge.token(), bridge.port(), body), true, 70000);
    }

    // The store takes the factory and the bridge takes the store, so this declaration order builds
    // each before its user and destroys it after.
    BrowserEngineFactory factory;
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
    // The remaining steps need the loaded page, so a failure here ends the test.
    ASSERT_EQ(opened.body(), QStringLiteral("loaded ") + pages.url(QStringLiteral("form.html")));

    // The page's own window.__kavrit cannot stand in for the isolated one.
    const QString outline = call(QStringLiteral("/snapshot")).body();
    EXPECT_NE(outline, u"spoofed");
    EXPECT_TRUE(outline.startsWith(QStringLiteral("url: ") + pages.url(QStringLiteral("form.html")) + QStringLiteral("\ntitle: Fixture form\n"))) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u"h1 \"Sign up\"")) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u" nav \"Main\":\n")) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u"textbox[text] \"Name\" (value=\"\")")) << outline.toStdString();
    EXPECT_TRUE(outline.contains(u"checkbox \"Agree\" (checked)")) << outline.toStdString();
    // The name of the select is the text of its two options run together, "Apple" and "Banana
    // split".
    EXPECT_TRUE(outline.contains(u"select \"AppleBanana split\" (value=\"Apple\", 2 options)")) << outline.toStdString();
    EXPECT_FALSE(outline.contains(u"Hidden"));
    // A group role is one target: the link inside it is not listed on its own.
    EXPECT_TRUE(outline.contains(u" group \"Inside group\"")) << outline.toStdString();
    EXPECT_FALSE(outline.contains(u"link \"Inside group\""));

    EXPECT_EQ(call(QStringLiteral("/fill"), "{\"selector\":\"#name\",\"value\":\"Ada\"}").body(), u"filled input \"Name\"");
    EXPECT_EQ(call(QStringLiteral("/fill"), "{\"selector\":\"#pick\",\"value\":\"split\"}").body(),
              u"selected \"Banana split\" in select \"AppleBanana split\"");
    EXPECT_EQ(call(QStringLiteral("/fill"), "{\"selector\":\"#ok\",\"value\":\"yes\"}").body(), u"input \"Agree\" now unchecked");
    // Text is matched without regard to case. Two hits are an error that lists the candidates,
    // rather than a click on the first.
    const Reply twoSaves = call(QStringLiteral("/click"), "{\"text\":\"save\"}");
    EXPECT_EQ(twoSaves.status(), u"500 Internal Server Error");
    EXPECT_TRUE(twoSaves.body().startsWith(u"error: 2 elements match \"save\" (button \"Save\", button \"Save\")"));
    const Reply covered = call(QStringLiteral("/click"), "{\"selector\":\"#covered\"}");
    EXPECT_EQ(covered.body(), u"error: button \"Under\" is covered by div, close the overlay first or click that element");
    EXPECT_EQ(call(QStringLiteral("/click"), "{\"ref\":\"e99\"}").body(), u"error: unknown ref e99, take a fresh /snapshot");
    // The page answers Enter with "sent Ada", which the /text call below looks for. That value
    // comes from the earlier /fill of #name.
    EXPECT_EQ(call(QStringLiteral("/press"), "{\"key\":\"Enter\",\"selector\":\"#name\"}").body(),
              u"pressed Enter (focus: input \"Name\")");
    EXPECT_TRUE(call(QStringLiteral("/text")).body().contains(u"sent Ada"));
    EXPECT_TRUE(call(QStringLiteral("/wait"), "{\"selector\":\".late\",\"timeoutMs\":5000}").body().contains(u"satisfied"));
    // The requested 50 ms is raised to 100, as the message shows.
    EXPECT_EQ(call(QStringLiteral("/wait"), "{\"selector\":\".never\",\"timeoutMs\":50}").body(),
              u"error: timeout after 100ms waiting for .never");
    EXPECT_EQ(call(QStringLiteral("/eval"), "{\"js\":\"1+2\"}").body(), u"3");
    // JSON has no undefined, so it comes back as null.
    EXPECT_EQ(call(QStringLiteral("/eval"), "{\"js\":\"undefined\"}").body(), u"null");
    // A script error arrives as the result, a quoted JSON string, not as a reply starting with
    // "error: ".
    EXPECT_TRUE(call(QStringLiteral("/eval"), "{\"js\":\"(\"}").body().startsWith(u"\"JS error: "));
    EXPECT_TRUE(call(QStringLiteral("/console"), {}, QStringLiteral("GET")).body().contains(u"log: page says hi"));

    // A surface never shown on screen can still be photographed.
    const QString shot = call(QStringLiteral("/screenshot"), {}, QStringLiteral("GET")).body();
    // The reply body is the path of the saved image, which QImage loads from disk.
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_GT(image.width(), 100);

    // A native click is refused with a conflict status, unlike the 500 of the ambiguous click
    // above.
    EXPECT_EQ(call(QStringLiteral("/click"), "{\"native\":true,\"selector\":\"#name\"}").status(), u"409 Conflict");
}

TEST_F(PageScriptTest, FailedLoadIsAnError)
{
    // Listens just long enough to be given a port, then releases it, so that the load meets a
    // refused connection.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const Reply r = call(QStringLiteral("/open"), "{\"url\":\"http://127.0.0.1:" + QByteArray::number(port) + "/\"}");
    EXPECT_EQ(r.status(), u"500 Internal Server Error");
    EXPECT_TRUE(r.body().startsWith(u"error: the page failed to load: "));
}
