/*
 * Runs a real BrowserBridge on a local port and talks to it over TCP, with a fake workspace and
 * fake pages behind it. A test sends raw HTTP bytes, the bridge checks them, picks a tab and
 * drives its page, and the test then compares the reply with what the page recorded. FakeFactory
 * makes that link, since it files the pages under their surface id. A page exists only once a
 * request has needed its tab, so tests that want the agent's page send /status first. The last
 * test leaves the fixture aside and checks how the port is chosen.
 */
#include "tests/app/services/browser/BridgeSupport.h"

#include "app/platform/UserRuntimeDir.h"
#include "core/browser/BrowserAgent.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSettings>
#include <QTimer>

#include <algorithm>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// A page whose script calls answer at once with what the test sets.
class FakePage : public BrowserWebView {
public:
    // Loads, back steps and scripts in the order the bridge asked for them; tests clear it to look
    // at one request alone.
    QStringList calls;
    // The answer to the next callAsync and to those after it, until a test replaces it. The first
    // field tells success, the second is the reply text and the last the error text.
    PageScriptResult next{true, QStringLiteral("done"), false, {}};
    QUrl current;
    // Null until a test sets it, which stands for a page without a picture.
    QImage picture;
    QString undrawn;   // why the page does not draw, when it does not

    void stopLoading() override {}
    void clearNavigationDelegate() override {}
    void loadHtml(const QString &, const QUrl &) override {}
    QUrl url() const override { return current; }
    QString title() const override { return QStringLiteral("Fake"); }
    void load(const QUrl &url) override
    {
        calls << QStringLiteral("load ") + url.toString();
        current = url;
        // The signal comes from the event loop, after load() has returned, as with a real page.
        // Hosts that start with "fail" report a failed load, so the URL alone chooses the outcome.
        QTimer::singleShot(0, this, [this, url] { emit loadFinished(!url.host().startsWith(u"fail"), url, title()); });
    }
    void back() override { calls << QStringLiteral("back"); }
    void evaluate(const QString &script, World, std::function<void(const QVariant &)> done) override
    {
        // An /eval script is kept whole because a test compares it to the last character; other
        // scripts are cut to 40 characters.
        calls << (script.startsWith(u"JSON.stringify") ? QStringLiteral("eval ") + script : script.left(40));
        // The probe for the page script is answered with true, as if it were already there. Other
        // scripts get a string that is itself JSON, quotes included.
        done(script == u"!!window.__kavrit" ? QVariant(true) : QVariant(QStringLiteral("\"x\"")));
    }
    void callAsync(const QString &body, const QJsonObject &args, std::function<void(const PageScriptResult &)> done) override
    {
        // QJsonObject keeps its keys sorted, so the recorded text does not depend on the order in
        // which the bridge filled in the arguments.
        calls << body + u' ' + QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
        done(next);
    }
    void snapshot(std::function<void(const QImage &, const QString &)> done) override { done(picture, undrawn); }
    void whenDrawn(std::function<void(const QString &)> done) override { done(undrawn); }
};

class FakeFactory : public BrowserWebViewFactory {
public:
    // Pages by surface id. The map does not own them: a pointer is good only while its page lives,
    // and making a page again for the same id replaces the entry.
    QHash<QUuid, FakePage *> made;
    BrowserWebView *make(const QUuid &id) override { return made[id] = new FakePage; }
};

class BridgeServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridge.setWorkspace(&workspace);
        ASSERT_TRUE(bridge.start());
        // An empty entry makes the project known to the workspace; a random project id is answered
        // with 404 instead.
        workspace.projects[project] = {};
    }
    Reply call(const QString &method, const QString &path, const QByteArray &body = {})
    {
        return sendRaw(bridge.port(), request(method, path, bridge.token(), bridge.port(), body));
    }
    // The query that targets the fixture's project. It starts with "?", so a path that already has
    // a query must swap that for "&".
    QString p() const { return QStringLiteral("?p=") + BrowserAgent::uuidText(project); }

    FakeFactory factory;
    // The store needs the factory and the bridge needs the store, so these members must stay
    // declared in this order.
    BrowserWebStore webs{&factory};
    BrowserBridge bridge{webs};
    FakeWorkspace workspace;
    QUuid project = QUuid::createUuid();
};

} // namespace

TEST_F(BridgeServerTest, TokenHostAndTargetAreCheckedFirst)
{
    const quint16 port = bridge.port();
    struct Case {
        QByteArray bytes;
        QString status;
        QString body;
    };
    // Same letters, other case: the token is compared case-sensitively.
    const QString wrongCase = bridge.token().toLower();
    // The rows go through the checks in turn. The right address with the wrong port is still a
    // foreign Host. A p that is no id counts as missing (400), while a well-formed id that nobody
    // knows gives 404.
    const Case cases[] = {
        {request("GET", "/help", QString(), port), "403 Forbidden", "bad token"},
        {request("GET", "/help", wrongCase, port), "403 Forbidden", "bad token"},
        {request("GET", "/help", bridge.token(), port, {}, "evil.example:" + QByteArray::number(port)), "403 Forbidden",
         "error: foreign Host header"},
        {request("GET", "/help", bridge.token(), port, {}, "127.0.0.1:1"), "403 Forbidden", "error: foreign Host header"},
        {request("GET", "/status", bridge.token(), port), "400 Bad Request",
         "error: missing target, append p=$KAVRIT_BROWSER_PROJECT (or s=<run>)"},
        {request("GET", "/status?p=nope", bridge.token(), port), "400 Bad Request",
         "error: missing target, append p=$KAVRIT_BROWSER_PROJECT (or s=<run>)"},
        {request("GET", "/status?s=" + BrowserAgent::uuidText(QUuid::createUuid()), bridge.token(), port), "404 Not Found",
         "error: unknown run"},
        {request("GET", "/status?p=" + BrowserAgent::uuidText(QUuid::createUuid()), bridge.token(), port), "404 Not Found",
         "error: unknown project or browser unavailable"},
    };
    for (const Case &c : cases) {
        const Reply r = sendRaw(port, c.bytes);
        EXPECT_EQ(r.status(), c.status) << c.bytes.left(60).toStdString();
        EXPECT_EQ(r.body(), c.body);
    }
    // localhost with the right port is accepted as a Host too, though the help text itself names
    // 127.0.0.1.
    const Reply help = sendRaw(port, request("GET", "/help", bridge.token(), port, {}, "localhost:" + QByteArray::number(port)));
    EXPECT_EQ(help.status(), u"200 OK");
    EXPECT_TRUE(help.body().contains(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/snapshot")));
    // The help must not give away the token, even to a caller who has sent it.
    EXPECT_FALSE(help.body().contains(bridge.token()));
    EXPECT_TRUE(help.raw.contains("Connection: close\r\n"));
    // Content-Length counts UTF-8 bytes, not QString characters; the two differ as soon as the
    // text holds a non-ASCII character.
    EXPECT_TRUE(help.raw.contains("Content-Length: " + QByteArray::number(help.body().toUtf8().size()) + "\r\n"));
}

TEST_F(BridgeServerTest, OversizedRequestsAre413AndSlowOnesDroppedWithoutReply)
{
    // The head alone tells the body would not fit: refused before it is sent.
    const QByteArray head = "POST /status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000\r\n\r\n";
    EXPECT_EQ(sendRaw(bridge.port(), head).status(), u"413 Payload Too Large");
    // No line end ever comes here, so the limit has to apply to the bytes read so far and not only
    // to an announced length.
    EXPECT_EQ(sendRaw(bridge.port(), "GET /" + QByteArray(BrowserBridge::maxRequestBytes + 1, 'x')).status(),
              u"413 Payload Too Large");
    // Half a request is closed at the deadline (the server closes it, not the wait).
    EXPECT_TRUE(sendRaw(bridge.port(), "GET /help HTTP/1.1\r\nHost: 127", true, 20000).closedWithoutReply());
}

// A request no further byte can mend is answered 400 and closed well before the deadline.
TEST_F(BridgeServerTest, MalformedRequestsAreRefusedAtOnce)
{
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(bridge.port()) + "\r\n";
    const QByteArray token = "X-Kavrit-Token: " + bridge.token().toUtf8() + "\r\n";
    // The foreign Host comes once after and once before the right one, so taking just the first or
    // just the last header would let one of them through. The last two leave the body's length in
    // doubt: two different lengths, or a length together with chunked encoding.
    const QByteArray cases[] = {
        "GET /help HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + token + "\r\n",
        "GET /help HTTP/1.1\r\nHost: evil.example\r\n" + host + token + "\r\n",
        "GET /help HTTP/1.1\r\n" + host + token + "no colon here\r\n\r\n",
        "G3T /help HTTP/1.1\r\n" + host + token + "\r\n",
        "POST /help HTTP/1.1\r\n" + host + token + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
        "POST /help HTTP/1.1\r\n" + host + token + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\nx",
    };
    // Half the deadline as the limit proves that the refusal itself closed the connection and not
    // the time-out.
    const int wellBeforeTheDeadline = BrowserBridge::requestDeadlineMs / 2;
    for (const QByteArray &bytes : cases) {
        const Reply r = sendRaw(bridge.port(), bytes, true, wellBeforeTheDeadline);
        EXPECT_TRUE(r.serverClosed) << bytes.toStdString();
        EXPECT_EQ(r.status(), u"400 Bad Request") << bytes.toStdString();
        EXPECT_EQ(r.body(), u"error: malformed request");
    }
}

TEST_F(BridgeServerTest, AgentTabIsMadeOnceAndRemadeAfterItCloses)
{
    // The first request that needs a tab opens one. Nothing has been loaded in it, hence the empty
    // url; loading is the string "false", not a JSON boolean.
    EXPECT_EQ(call("GET", "/status" + p()).body(), u"{\"loading\":\"false\",\"title\":\"Fake\",\"url\":\"\"}");
    call("GET", "/status" + p());
    EXPECT_EQ(workspace.agentTabsOpened, 1);
    const QUuid tab = workspace.projects[project].surfaces.first().id;
    EXPECT_TRUE(bridge.controlled().contains(tab));
    // Once the workspace no longer has the tab, the next request must notice and open a second one
    // rather than use the old id.
    workspace.close(project, tab);
    call("GET", "/status" + p());
    EXPECT_EQ(workspace.agentTabsOpened, 2);
}

TEST_F(BridgeServerTest, AdoptionAsksTheUserAndFollowsTheViewedTab)
{
    // Only the agent tab: nothing to adopt.
    call("GET", "/status" + p());
    EXPECT_EQ(call("POST", "/adopt" + p()).body(),
              u"error: the user has no browser tab in this project, keep using your agent tab");

    const QUuid terminal = workspace.add(project, false);
    const QUuid first = workspace.add(project);
    const QUuid shown = workspace.add(project);
    // The active surface is no browser tab, and the tree holds an unknown id besides the shown
    // tab. The question must be about shown, not about first, which was added earlier but is not
    // in view.
    workspace.projects[project].active = terminal;
    workspace.projects[project].tree = {QUuid::createUuid(), shown};

    // Nobody to ask: refused.
    EXPECT_EQ(call("POST", "/adopt" + p()).status(), u"409 Conflict");

    bool allow = false;
    QUuid asked;
    QObject::connect(&bridge, &BrowserBridge::adoptionRequested, &bridge,
                     [&](quint64 id, const QUuid &, const QUuid &surface) {
                         asked = surface;
                         // The answer is given from the event loop, after the signal has returned,
                         // as a user's would be. The id is copied because the slot's parameter is
                         // gone by then; allow is read only when the timer fires.
                         QTimer::singleShot(0, &bridge, [&, id] { bridge.answerAdoption(id, allow); });
                     });
    EXPECT_EQ(call("POST", "/adopt" + p()).status(), u"409 Conflict");
    EXPECT_EQ(asked, shown);
    EXPECT_TRUE(bridge.adoptedSurfaces().isEmpty());

    allow = true;
    EXPECT_EQ(call("POST", "/adopt" + p()).status(), u"200 OK");
    EXPECT_TRUE(bridge.adoptedSurfaces().contains(shown));
    call("POST", "/back" + p());
    // The list holds "back" and nothing else, so the command reached the adopted tab's page and no
    // other command did.
    EXPECT_EQ(factory.made.value(shown)->calls, QStringList{"back"});

    // The adopted tab closes: requests go to the agent tab again.
    workspace.close(project, shown);
    call("POST", "/back" + p());
    EXPECT_FALSE(bridge.adoptedSurfaces().contains(shown));
    // With no tree, the active tab is the one in view, so first is adopted; allow is still true
    // from above.
    workspace.projects[project].tree = {};
    workspace.projects[project].active = first;
    call("POST", "/adopt" + p());
    EXPECT_TRUE(bridge.adoptedSurfaces().contains(first));
    EXPECT_EQ(call("POST", "/release" + p()).body(), u"released, commands target your agent tab again");
    EXPECT_TRUE(bridge.adoptedSurfaces().isEmpty());

    const QUuid run = QUuid::createUuid();
    bridge.registerRun(run, project);
    // The same call with a run as target is an unknown route: adoption is open to project targets
    // only.
    EXPECT_EQ(call("POST", "/adopt?s=" + BrowserAgent::uuidText(run)).body(), u"error: unknown route (see /help)");
}

// /adopt calls that come while the user is being asked share that one question and its answer.
TEST_F(BridgeServerTest, RepeatedAdoptionsShareTheOpenQuestion)
{
    call("GET", "/status" + p());
    const QUuid mine = workspace.add(project);
    workspace.projects[project].active = mine;
    QList<quint64> asked;
    QObject::connect(&bridge, &BrowserBridge::adoptionRequested, &bridge,
                     [&](quint64 id, const QUuid &, const QUuid &) { asked << id; });
    std::vector<std::unique_ptr<QTcpSocket>> agents;
    // Sized before the slots are connected, since they write to their own element through a
    // reference to this vector.
    std::vector<QByteArray> replies(3);
    for (int i = 0; i < 3; ++i) {
        agents.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *socket = agents.back().get();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &replies, i] { replies[size_t(i)] += socket->readAll(); });
        socket->connectToHost(QHostAddress::LocalHost, bridge.port());
        ASSERT_TRUE(socket->waitForConnected(5000));
        socket->write(request("POST", "/adopt" + p(), bridge.token(), bridge.port()));
    }
    // The answer must wait until all three requests are pending; given earlier, it would leave the
    // later ones to ask again.
    ASSERT_TRUE(waitUntil([&] { return bridge.waitingAdoptions() == 3; }));
    bridge.answerAdoption(asked.first(), true);
    ASSERT_TRUE(waitUntil([&] {
        // The blank line after the headers shows that a client has got its reply's whole head,
        // status line included.
        return std::all_of(replies.begin(), replies.end(), [](const QByteArray &r) { return r.contains("\r\n\r\n"); });
    }));
    EXPECT_EQ(asked.size(), 1);
    for (const QByteArray &r : replies)
        EXPECT_TRUE(r.startsWith("HTTP/1.1 200 OK")) << r.toStdString();
    EXPECT_TRUE(bridge.adoptedSurfaces().contains(mine));
}

TEST_F(BridgeServerTest, ActionRoutesCheckBodiesAndCallThePageScript)
{
    call("GET", "/status" + p());
    FakePage *page = factory.made.value(workspace.projects[project].surfaces.first().id);
    struct Case {
        QString path;
        QByteArray body;
        QString status;
        QString reply;
        QString call;
    };
    // Wrong types are treated in different ways. A needed text is refused when missing or a
    // number, but a null value for /fill passes. Optional fields fall back quietly: a dy of "400"
    // is a string and becomes 0, and a timeoutMs of "9" is dropped. Only known fields reach the
    // page, so "other" disappears. /snapshot does not read its body, and route names are
    // case-sensitive.
    const Case cases[] = {
        {"/fill", "{\"ref\":\"e1\"}", "400 Bad Request", "error: need {\"value\":\u2026}", {}},
        {"/type", "{\"text\":3}", "400 Bad Request", "error: need {\"text\":\u2026}", {}},
        {"/press", "{}", "400 Bad Request", "error: need {\"key\":\u2026}", {}},
        {"/fill", "{\"ref\":2,\"value\":null,\"other\":1}", "200 OK", "done",
         "return window.__kavrit.fill(spec, value); {\"spec\":{\"ref\":2},\"value\":null}"},
        {"/click", "{\"text\":\"Go\",\"native\":\"true\"}", "200 OK", "done",
         "return window.__kavrit.click(spec); {\"spec\":{\"text\":\"Go\"}}"},
        {"/press", "{\"key\":\"Enter\",\"text\":\"Search\"}", "200 OK", "done",
         "return window.__kavrit.press(key, spec); {\"key\":\"Enter\",\"spec\":{\"text\":\"Search\"}}"},
        {"/scroll", "{\"dy\":\"400\"}", "200 OK", "done",
         "return window.__kavrit.scroll(null, dx, dy); {\"dx\":0,\"dy\":0}"},
        {"/wait", "{\"text\":\"Saved\",\"timeoutMs\":\"9\"}", "200 OK", "done",
         "return window.__kavrit.waitFor(opts); {\"opts\":{\"text\":\"Saved\"}}"},
        {"/snapshot?x=1", "not json", "200 OK", "done", "return window.__kavrit.snapshot(); {}"},
        {"/Snapshot", {}, "404 Not Found", "error: unknown route (see /help)", {}},
    };
    for (const Case &c : cases) {
        page->calls.clear();
        // For "/snapshot?x=1" this gives "/snapshot?x=1&p=<id>"; the other paths get "?p=<id>".
        const Reply r = call("POST", c.path + (c.path.contains(u'?') ? QStringLiteral("&") + p().mid(1) : p()), c.body);
        EXPECT_EQ(r.status(), c.status) << c.path.toStdString();
        EXPECT_EQ(r.body(), c.reply) << c.path.toStdString();
        if (!c.call.isEmpty()) {
            // Entry 0 is the probe for the page script, so the action itself is entry 1. value()
            // gives an empty string if the call never came, which fails the check without a crash.
            EXPECT_EQ(page->calls.value(1), c.call);
        }
    }
    // When the script reports failure, its error text goes to the agent after "error: " with
    // status 500.
    page->next = {false, {}, false, QStringLiteral("unknown ref e9, take a fresh /snapshot")};
    const Reply failed = call("POST", "/click" + p(), "{\"ref\":\"e9\"}");
    EXPECT_EQ(failed.status(), u"500 Internal Server Error");
    EXPECT_EQ(failed.body(), u"error: unknown ref e9, take a fresh /snapshot");
}

TEST_F(BridgeServerTest, ControlRoutesOpenEvalConsoleAndScreenshot)
{
    call("GET", "/status" + p());
    const QUuid tab = workspace.projects[project].surfaces.first().id;
    FakePage *page = factory.made.value(tab);

    EXPECT_EQ(call("POST", "/open" + p(), "{\"url\":\"file:///etc/passwd\"}").status(), u"400 Bad Request");
    // The method is part of the route: /open exists for POST, not for GET.
    EXPECT_EQ(call("GET", "/open" + p()).body(), u"error: unknown route (see /help)");
    emit page->consoleMessage(QStringLiteral("log: before"));
    // QUrl turns the scheme to lower case, so the reply shows the URL as parsed and not as sent.
    EXPECT_EQ(call("POST", "/open" + p(), "{\"url\":\"HTTP://ok.example/\"}").body(), u"loaded http://ok.example/");
    const Reply failed = call("POST", "/open" + p(), "{\"url\":\"http://fail.example/\"}");
    EXPECT_EQ(failed.status(), u"500 Internal Server Error");
    EXPECT_EQ(failed.body(), u"error: the page failed to load: http://fail.example/");
    // A page that loads but never draws is not reported loaded.
    page->undrawn = QStringLiteral("it did not");
    const Reply blind = call("POST", "/open" + p(), "{\"url\":\"http://ok.example/blank\"}");
    EXPECT_EQ(blind.status(), u"500 Internal Server Error");
    EXPECT_EQ(blind.body(), u"error: the page loaded but did not draw: it did not (http://ok.example/blank)");
    EXPECT_EQ(call("GET", "/screenshot" + p()).body(), u"error: no screenshot: it did not");
    page->undrawn.clear();

    // The message sent before the first /open is gone: opening a page starts with an empty
    // console.
    EXPECT_EQ(call("GET", "/console" + p()).body(), u"(console empty)");
    // Of 250 messages the bridge keeps the last 200, each cut to 500 characters. /console returns
    // the last 60, numbers 190 to 249, so the first line is 190.
    for (int i = 0; i < 250; ++i)
        emit page->consoleMessage(QStringLiteral("log: %1 ").arg(i) + QString(600, u'x'));
    EXPECT_EQ(bridge.console(tab).size(), 200);
    EXPECT_EQ(bridge.console(tab).first().size(), 500);
    const QStringList tail = call("GET", "/console" + p()).body().split(u'\n');
    EXPECT_EQ(tail.size(), 60);
    EXPECT_TRUE(tail.first().startsWith(u"log: 190 "));

    page->calls.clear();
    EXPECT_EQ(call("POST", "/eval" + p(), "{\"js\":\"a\\\"b\\\\c\\n\"}").body(), u"\"x\"");
    // The code is decoded from the JSON body and escaped again as a string literal inside eval, so
    // quotes, backslashes and line breaks cannot end the literal early. The catch turns an
    // exception into text.
    EXPECT_EQ(page->calls.value(0), u"eval JSON.stringify((() => { try { return eval(\"a\\\"b\\\\c\\n\") } catch (e) "
                                     u"{ return 'JS error: ' + e } })())");
    EXPECT_EQ(call("POST", "/eval" + p(), "{}").body(), u"need {\"js\":\"...\"}");

    EXPECT_EQ(call("GET", "/screenshot" + p()).body(), u"error: no screenshot: the page has no picture");
    page->picture = QImage(4, 4, QImage::Format_RGB32);
    page->picture.fill(Qt::red);
    const QString first = call("GET", "/screenshot" + p()).body();
    const QString second = call("GET", "/screenshot" + p()).body();
    // Two shots of an unchanged page must have different paths, or the second would overwrite a
    // file the agent may still be reading.
    EXPECT_NE(first, second);
    const QFileInfo info(first);
    EXPECT_TRUE(info.isFile());
    // Neither the file nor its folder may be open to other users, as a screenshot can show private
    // content.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(QFileInfo(info.path()).permissions() & (QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
    EXPECT_TRUE(QImage(first).size() == QSize(4, 4));

    // A runtime folder that is a link elsewhere is not written through: the shot goes to the
    // run's own private folder instead.
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    // The link takes the name of the folder that the bridge would use below the runtime folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.filePath(QStringLiteral("kavrit"))));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const Reply moved = call("GET", "/screenshot" + p());
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(moved.status(), u"200 OK");
    EXPECT_TRUE(QFileInfo(moved.body()).isFile()) << moved.body().toStdString();
    EXPECT_FALSE(moved.body().startsWith(elsewhere.path()));
    // Checks the link's target itself: a reply with another path would not prove that nothing was
    // written there.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    platform::UserRuntimeDir::removeFallback();
}

// Any local user can open connections and send nothing: they give way to the agents' requests.
TEST_F(BridgeServerTest, HalfSentConnectionsGiveWayToRequestsWithTheToken)
{
    // Only the newcomers close them here, however slowly the test runs.
    bridge.setDeadlinesForTesting(BrowserBridge::requestDeadlineMs, BrowserBridge::requestDeadlineMs);
    const auto connected = [this] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, bridge.port());
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    };
    // A request with the token whose body is still to come keeps its place.
    const auto proven = connected();
    const QByteArray whole = request("POST", "/help", bridge.token(), bridge.port(), "0123456789");
    // Holds back just the ten bytes of the body, so the head with the token has arrived in full.
    proven->write(whole.left(whole.size() - 10));
    // Waiting here makes this the oldest connection, the first to go if age alone decided.
    ASSERT_TRUE(waitUntil([&] { return bridge.openConnections() == 1; }));
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Starts at 1 because the connection above takes one place; together they fill the bridge
    // exactly to its limit.
    for (int i = 1; i < BrowserBridge::maxConnections; ++i) {
        idle.push_back(connected());
        idle.back()->write("GET /help HTTP/1.1\r\n");
    }
    ASSERT_TRUE(waitUntil([&] { return bridge.openConnections() == BrowserBridge::maxConnections; }));
    EXPECT_EQ(sendRaw(bridge.port(), request("GET", "/help", bridge.token(), bridge.port()), true, 5000).status(),
              u"200 OK");
    // One newcomer costs one place: the oldest connection without a token is closed, the next
    // oldest stays open, and the older one with the token is passed over.
    EXPECT_TRUE(waitUntil([&] { return idle[0]->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(idle[1]->state(), QAbstractSocket::ConnectedState);
    ASSERT_EQ(proven->state(), QAbstractSocket::ConnectedState);
    QByteArray answer;
    QObject::connect(proven.get(), &QTcpSocket::readyRead, [&] { answer += proven->readAll(); });
    // The kept connection must still work: with its last ten bytes the request is complete and
    // gets its answer.
    proven->write(whole.right(10));
    ASSERT_TRUE(waitUntil([&] { return answer.contains("\r\n\r\n"); }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK"));

    // A head that does not come in time is closed, and one without the token is refused
    // before its body.
    bridge.setDeadlinesForTesting(100, BrowserBridge::requestDeadlineMs);
    EXPECT_TRUE(sendRaw(bridge.port(), "GET /help HTTP/1.1\r\nHost: 127", true, 10000).closedWithoutReply());
    const QByteArray noToken = request("POST", "/help", QStringLiteral("wrong"), bridge.port(), "0123456789");
    // The body is never sent, so the 403 can only come from the head.
    EXPECT_EQ(sendRaw(bridge.port(), noToken.left(noToken.size() - 10), true, 10000).status(), u"403 Forbidden");
}

TEST_F(BridgeServerTest, EnvironmentAndWorkerPromptOnlyWhileListening)
{
    const QStringList env = bridge.sessionEnvironment(project);
    ASSERT_EQ(env.size(), 3);
    EXPECT_EQ(env[0], QStringLiteral("KAVRIT_BROWSER_URL=http://127.0.0.1:") + QString::number(bridge.port()));
    EXPECT_EQ(env[1], QStringLiteral("KAVRIT_BROWSER_TOKEN=") + bridge.token());
    EXPECT_EQ(env[2], QStringLiteral("KAVRIT_BROWSER_PROJECT=") + BrowserAgent::uuidText(project));
    const QUuid run = QUuid::createUuid();
    // A run must be registered before there is any help text for it.
    EXPECT_FALSE(bridge.agentHelp(run));
    bridge.registerRun(run, project);
    ASSERT_TRUE(bridge.agentHelp(run));
    EXPECT_FALSE(bridge.agentHelp(run)->contains(bridge.token()));
    bridge.stop();
    // After stop() the address and token lead nowhere, so new sessions must not be given them, and
    // even a registered run gets no help.
    EXPECT_TRUE(bridge.sessionEnvironment(project).isEmpty());
    EXPECT_FALSE(bridge.agentHelp(run));
}

TEST(BridgePortTest, SavedPortOutsideTheDynamicRangeIsReplaced)
{
    QSettings settings;
    BrowserWebStore webs;
    // One value lies below the range; the other does not fit in 16 bits and would wrap to 4464 if
    // it were simply narrowed.
    for (int saved : {80, 70000}) {
        BrowserBridge bridge(webs);
        settings.setValue(QString::fromLatin1(BrowserBridge::portKey), saved);
        ASSERT_TRUE(bridge.start());
        EXPECT_GE(bridge.port(), 49152);
        // The chosen port is saved over the bad one, so the next start finds a usable value.
        EXPECT_EQ(settings.value(QString::fromLatin1(BrowserBridge::portKey)).toInt(), bridge.port());
    }
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    // A matching beginning is not enough: different lengths make the texts unequal.
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}
