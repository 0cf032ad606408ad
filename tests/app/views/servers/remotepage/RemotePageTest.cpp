// The phone's page in a real web engine, on the real server over loopback, with a fake
// workspace behind it. tests/phonebrowser drives the same page in a real Chromium.
#include "app/services/browser/BrowserEngineView.h"
#include "app/services/servers/RemoteServer.h"
#include "tests/support/RemoteWorkspace.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// Initialised before main, so both variables are set before the test makes its first web view: Qt
// WebEngine reads them when its engine starts, and a later change would come too late.
const bool engineEnvironment = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Flags already set in the environment win; these are only the default.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    return true;
}();

// What the page shows, read in its own world.
QVariant ask(BrowserWebView &view, const QString &script)
{
    // An optional, since a script may rightly answer null, as the token read at the end of the
    // test does; has_value still tells that an answer came.
    std::optional<QVariant> answer;
    view.evaluate(script, BrowserWebView::World::page, [&](const QVariant &v) { answer = v; });
    waitUntil([&] { return answer.has_value(); });
    // Without an answer the caller gets an invalid QVariant, which converts to 0, false or an
    // empty string.
    return answer.value_or(QVariant());
}

// One session from pairing to unpairing. Each step builds on the state the last one left, so the
// order matters: the command count goes from 1 to 2, and the restart needs the port of the first
// run.
TEST(RemotePageTest, PairsFollowsTheWorkspaceAndSendsCommands)
{
    (void)engineEnvironment;
    QSettings().clear();
    RemoteServer server(RemoteServer::Options{RemoteWorkspace::randomBasePort(), nullptr, std::make_shared<RunOnlyTokens>()});
    RemoteWorkspace workspace(server);
    const std::vector<RemoteCommand> &commands = workspace.commands;
    server.start();
    ASSERT_TRUE(server.isRunning());

    BrowserEngineFactory factory;
    std::unique_ptr<BrowserWebView> made(factory.make(QUuid::createUuid()));
    auto *view = static_cast<BrowserEngineView *>(made.get());
    QWidget window;
    window.resize(390, 844);
    view->widget()->setParent(&window);
    view->widget()->setGeometry(0, 0, 390, 844);
    view->showOnScreen();
    window.show();

    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // The token travels in the URL's fragment, which a browser keeps out of the HTTP request, so
    // the page's own script has to pick it up. The checks below see it gone from the address and
    // kept in localStorage.
    view->load(QUrl(origin + QStringLiteral("/#t=") + server.token()));
    ASSERT_TRUE(waitUntil([&] { return ask(*view, "document.querySelectorAll('.card').length").toInt() == 2; }))
        << ask(*view, "location.href + ' ' + document.body.innerHTML.slice(0, 600)").toString().toStdString();
    EXPECT_EQ(ask(*view, "location.hash").toString(), u"");
    EXPECT_EQ(ask(*view, "localStorage.getItem('kavrit.token')").toString(), server.token());
    // Attention first, in its project's group; the tabs and the limits pill show.
    EXPECT_EQ(ask(*view, "document.querySelector('.card .t1').textContent").toString(), u"Fix the login form");
    EXPECT_EQ(ask(*view, "document.getElementById('tb').hidden").toBool(), false);
    EXPECT_EQ(ask(*view, "document.getElementById('lp').textContent").toString(), u"Session (5 h) 77%");
    ASSERT_TRUE(waitUntil([&] { return ask(*view, "document.querySelectorAll('.tl').length").toInt() >= 1; }));

    // The click returns before the command has crossed HTTP to the workspace, hence the wait on
    // the command count.
    ask(*view, "document.querySelector('[data-a=approve]').click()");
    ASSERT_TRUE(waitUntil([&] { return commands.size() == 1; }));
    EXPECT_EQ(commands.back(), RemoteCommand::approve("S1"));
    // The card's buttons are disabled until the approval's answer is in.
    ASSERT_TRUE(waitUntil([&] {
        // The button is looked up afresh on each poll, and a missing one counts as not ready.
        return ask(*view, "(function(){var b=document.querySelector('[data-a=prompt][data-s=S1]');return !!b && !b.disabled})()").toBool();
    }));
    // Setting value from a script fires no input event, so one is sent by hand, bubbling as a
    // typed one would. The outer spaces must be gone from the command that arrives.
    ask(*view, "var i=document.querySelector('input[data-d=S1]');i.value='  and lint it ';"
               "i.dispatchEvent(new Event('input',{bubbles:true}));document.querySelector('[data-a=prompt][data-s=S1]').click()");
    ASSERT_TRUE(waitUntil([&] { return commands.size() == 2; }));
    EXPECT_EQ(commands.back(), RemoteCommand::prompt("S1", "and lint it"));

    std::optional<QImage> shot;
    view->snapshot([&](const QImage &image, const QString &) { shot = image; });
    ASSERT_TRUE(waitUntil([&] { return shot.has_value(); }));
    EXPECT_TRUE(shot->save(screenshotPath(QStringLiteral("remote-page-390x844.png"))));

    // The server gone: the banner; back: it goes; a new token: the page unpairs.
    const int port = server.port();
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !ask(*view, "document.getElementById('bn').hidden").toBool(); }));
    server.start();
    // The page goes on calling the origin it was loaded from, so it can recover only if the server
    // returns on the same port.
    ASSERT_EQ(server.port(), port);
    ASSERT_TRUE(waitUntil([&] { return ask(*view, "document.getElementById('bn').hidden").toBool(); }));
    server.regenerateToken();
    ASSERT_TRUE(waitUntil([&] { return !ask(*view, "document.getElementById('pair').hidden").toBool(); }));
    // getItem gives null for a key that is not there, so this tells a removed token from an
    // emptied one.
    EXPECT_TRUE(ask(*view, "localStorage.getItem('kavrit.token')").isNull());
    server.stop();
}

} // namespace
} // namespace kavrit::test
