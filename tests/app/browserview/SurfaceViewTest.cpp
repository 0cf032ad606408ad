/*
 * Takes one browser surface view through its states: empty, following a dev server, stopped when
 * that server goes away, then showing a typed address and taking a screenshot. A fake host stands
 * in for the application and records payloads, titles and lines for the agent. The page is loaded
 * by the real web engine, so those steps wait for a condition instead of reading the result at
 * once. Each step starts from the state the one before it left.
 */
#include "tests/app/browser/BridgeSupport.h"

#include "app/browser/BrowserEngineView.h"
#include "app/browser/BrowserLibraryService.h"
#include "app/browserview/BrowserSurfaceView.h"
#include "tests/support/TestEnvironment.h"

#include <QLineEdit>

using namespace kavrit;
using namespace kavrit::test;

namespace {

const bool engineEnvironment = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A value already in the environment takes precedence.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    return true;
}();

class FakeHost : public BrowserSurfaceHost {
public:
    QHash<QUuid, QString> payloads;
    QStringList titles;
    QList<LocalServer> found;
    QStringList sent;
    QString projectPath() const override { return QStringLiteral("/w/app"); }
    std::optional<QString> payload(const QUuid &s) const override
    {
        // Keeps a surface without a payload apart from one whose payload is empty; value() alone
        // would give an empty string for both.
        return payloads.contains(s) ? std::optional<QString>(payloads.value(s)) : std::nullopt;
    }
    void setPayload(const QUuid &s, const QString &p) override { payloads[s] = p; }
    void renameSurface(const QUuid &, const QString &t) override { titles << t; }
    QList<LocalServer> servers() const override { return found; }
    bool sendToAgent(const QString &line) override
    {
        sent << line;
        return true;
    }
};

} // namespace

TEST(SurfaceViewTest, OpensTypedAddressFollowsServersAndShowsThePage)
{
    (void)engineEnvironment;
    // Declared first and so destroyed last, after the library that works with its paths.
    TempHome home;
    BrowserEngineFactory factory;
    BrowserWebStore webs(&factory);
    BrowserBridge bridge(webs);
    BrowserLibraryService library(home.path(QStringLiteral("data")), home.home());
    FakeHost host;
    const QUuid surface = QUuid::createUuid();

    BrowserSurfaceView view(surface, host, webs, library, bridge);
    view.resize(900, 560);
    view.show();
    EXPECT_EQ(view.addressText(), u"https://");
    EXPECT_FALSE(view.target());

    // A dev server of the project starts: the surface opens it.
    host.found = {{7, 5173, QStringLiteral("node"), QStringLiteral("node vite"), QStringLiteral("/w/app")}};
    // The view asks the host for its servers, so the list has to be filled before this call. Port
    // 5173 becomes the address, and the title is "Vite" rather than the process name "node".
    view.serversChanged();
    EXPECT_EQ(host.payloads.value(surface), u"http://localhost:5173");
    EXPECT_EQ(host.titles, QStringList{"Vite"});
    host.found.clear();
    view.serversChanged();
    EXPECT_TRUE(view.isStopped());

    view.openAddress(QStringLiteral("   "));
    // Still the one title from the dev server: a blank address is ignored.
    EXPECT_EQ(host.titles.size(), 1);
    const QString page = QUrl::fromLocalFile(QStringLiteral(KAVRIT_FIXTURES_DIR "/browser/form.html")).toString();
    view.openAddress(page);
    EXPECT_FALSE(view.isStopped());
    // The web view may not exist yet, so it is checked before its title is read. The title can
    // arrive before loading ends, hence the second wait.
    ASSERT_TRUE(waitUntil([&] { return webs.existingWebView(surface) && webs.existingWebView(surface)->title() == u"Fixture form"; }));
    ASSERT_TRUE(waitUntil([&] { return !webs.existingWebView(surface)->isLoading(); }));

    view.takeScreenshot();
    ASSERT_TRUE(waitUntil([&] { return !host.sent.isEmpty(); }));
    // The line sent to the agent is itself an image path that QImage can load.
    EXPECT_TRUE(QImage(host.sent.first()).width() > 100);

    // The condition is never true, so this always waits the full 800 ms.
    waitUntil([] { return false; }, 800);  // let the page paint before the picture
    const QString out = qEnvironmentVariable("KAVRIT_SHOT_DIR");
    // The picture is written only when the variable names a folder; normal runs leave no file.
    if (!out.isEmpty())
        view.grab().save(out + QStringLiteral("/surface-view.png"));
}
