/*
 * Runs the update check and the offer of release notes against a local endpoint that plays the
 * site. The fixture sets the running version to 1.4.2, against which feeds and the last seen
 * version are compared, and empties the settings around each test. A user's check starts with
 * checkForUpdates() and the work at launch with start(); results arrive later, so a test prepares
 * the endpoint's answer first and then waits for a signal or a state. What start() asks for
 * depends on the automatic switch and on lastSeenVersion, which is why both are set before it.
 */
#include "app/store/diagnostics/UpdaterService.h"

#include "tests/support/FakeEndpoint.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::FakeEndpoint;
using kavrit::test::waitUntil;

namespace {

class UpdaterServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
        // Ends the setup at once if the service reads its version from elsewhere, as the
        // comparisons below would then mean nothing.
        ASSERT_EQ(UpdaterService::currentVersion(), QStringLiteral("1.4.2"));
        QSettings().clear();
    }
    void TearDown() override { QSettings().clear(); }

    // A path that starts with a slash replaces the endpoint's own path and keeps its scheme, host
    // and port.
    QUrl feedUrl() const { return endpoint.url().resolved(QUrl(QStringLiteral("/updates/feed.json"))); }
    // Both texts are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
    void serveFeed(const QByteArray &version, const QByteArray &page = "https://kavrit.app/download/")
    {
        endpoint.answer(200, "{\"version\":\"" + version + "\",\"downloadUrl\":\"" + page + "\"}");
    }
    // One check as the user asks for it; its answer.
    UpdateCheck checkNow(UpdaterService &updater)
    {
        // The spy has to listen before the check starts, or an early answer would be missed.
        QSignalSpy spy(&updater, &UpdaterService::checked);
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheckForUpdates()); // one check at a time
        EXPECT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
        EXPECT_TRUE(updater.canCheckForUpdates());
        // A wait that timed out has already been recorded as a failure; the empty result just
        // avoids taking from an empty list. ASSERT_TRUE cannot be used here because the function
        // returns a value.
        return spy.isEmpty() ? UpdateCheck{} : spy.takeFirst().at(0).value<UpdateCheck>();
    }

    FakeEndpoint endpoint;
    QNetworkAccessManager network;
};

} // namespace

TEST_F(UpdaterServiceTest, TheFeedTellsNewerFromCurrentAndMalformedFromNothing)
{
    // The address is plain HTTP and goes straight to the service; releaseFeedUrl(), which insists
    // on HTTPS, is not involved.
    UpdaterService updater(network, feedUrl());
    ASSERT_TRUE(updater.canCheckForUpdates());
    using O = UpdateCheck::Outcome;
    // Versions compare number by number: 1.10.0 is newer than 1.4.2 because 10 > 4, though as text
    // it would sort before it. A trailing .0 makes no difference. The last two cases offer version
    // 9.0 and still fail, one for its page's scheme and one for the status.
    const struct {
        const char *name;
        int status;
        QByteArray body;
        O expected;
    } cases[] = {
        {"newer", 200, R"({"version":"1.10.0","downloadUrl":"https://kavrit.app/download/1.10.0"})", O::newer},
        {"same", 200, R"({"version":"1.4.2","downloadUrl":"https://kavrit.app/download/"})", O::current},
        {"same, shorter", 200, R"({"version":"1.4.2.0","downloadUrl":"https://kavrit.app/download/"})", O::current},
        {"older", 200, R"({"version":"1.4.1","downloadUrl":"https://kavrit.app/download/"})", O::current},
        {"not JSON", 200, "<rss/>", O::failed},
        {"no version", 200, R"({"downloadUrl":"https://kavrit.app/download/"})", O::failed},
        {"version not numbers", 200, R"({"version":"2.0-beta","downloadUrl":"https://kavrit.app/download/"})", O::failed},
        {"page not HTTPS", 200, R"({"version":"9.0","downloadUrl":"file:///usr/bin/xterm"})", O::failed},
        {"server error", 500, R"({"version":"9.0","downloadUrl":"https://kavrit.app/download/"})", O::failed},
    };
    // One updater serves all the cases, so a failed check must also leave it ready for the next.
    for (const auto &c : cases) {
        endpoint.answer(c.status, c.body);
        const UpdateCheck result = checkNow(updater);
        EXPECT_EQ(result.outcome, c.expected) << c.name;
        EXPECT_TRUE(result.userInitiated) << c.name;
    }
    EXPECT_TRUE(endpoint.requests.last().startsWith("GET /updates/feed.json "));

    serveFeed("1.10.0", "https://kavrit.app/download/1.10.0");
    const UpdateCheck newer = checkNow(updater);
    EXPECT_EQ(newer.release, (ReleaseInfo{"1.10.0", QUrl("https://kavrit.app/download/1.10.0")}));
}

TEST_F(UpdaterServiceTest, WithoutAFeedNothingIsAsked)
{
    UpdaterService updater(network, releaseFeedUrl(QString()));
    EXPECT_FALSE(updater.hasFeed());
    // An older version seen last would normally lead to a question about release notes, so the
    // silence below covers that request too.
    QSettings().setValue(QStringLiteral("lastSeenVersion"), QStringLiteral("1.0"));
    updater.start();
    updater.checkForUpdates();
    // Gives queued work a chance to run before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_TRUE(endpoint.requests.isEmpty());
    EXPECT_FALSE(updater.whatsNew());

    // In turn: nothing configured, not HTTPS, no host, and no scheme.
    for (const char *configured : {"", "http://kavrit.app/feed.json", "https:///feed.json", "kavrit.app/feed.json"})
        EXPECT_FALSE(releaseFeedUrl(QString::fromLatin1(configured)).isValid()) << configured;
    EXPECT_TRUE(releaseFeedUrl(QStringLiteral("https://kavrit.app/updates/feed.json")).isValid());
}

TEST_F(UpdaterServiceTest, TheAutomaticSwitchGovernsTheLaunchCheckAndSetsBothSwitches)
{
    {
        UpdaterService updater(network, feedUrl());
        EXPECT_TRUE(updater.automaticChecks()); // on until the user turns it off
        updater.setAutomaticChecks(false);
        // One call writes both switches, so downloads cannot stay on after checks are turned off.
        EXPECT_EQ(QSettings().value("updates.automaticChecks"), QVariant(false));
        EXPECT_EQ(QSettings().value("updates.automaticDownloads"), QVariant(false));
        updater.start();
        QCoreApplication::processEvents();
        // The settings hold no last seen version, so no question about notes is due either and the
        // endpoint must stay untouched.
        EXPECT_TRUE(endpoint.requests.isEmpty());
    }
    UpdaterService updater(network, feedUrl());
    updater.setAutomaticChecks(true);
    EXPECT_EQ(QSettings().value("updates.automaticDownloads"), QVariant(true));
    serveFeed("2.0");
    QSignalSpy spy(&updater, &UpdaterService::checked);
    updater.start();
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty(); }));
    const auto result = spy.takeFirst().at(0).value<UpdateCheck>();
    EXPECT_EQ(result.outcome, UpdateCheck::Outcome::newer);
    // Tells a check made at launch from one the user asked for, which checkNow() sees as true.
    EXPECT_FALSE(result.userInitiated);
}

TEST_F(UpdaterServiceTest, TheNotesOfANewVersionAreOfferedOnce)
{
    // Turns the automatic check off so that a question about notes is the only request start() can
    // cause. The count taken beforehand is the index that request will have.
    const auto launch = [&](UpdaterService &updater) {
        updater.setAutomaticChecks(false);
        const qsizetype before = endpoint.requests.size();
        updater.start();
        return before;
    };
    {
        // A fresh installation: remembered, nothing asked.
        UpdaterService updater(network, feedUrl());
        launch(updater);
        EXPECT_EQ(QSettings().value("lastSeenVersion").toString(), QStringLiteral("1.4.2"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(endpoint.requests.isEmpty());
    }
    {
        // After an upgrade with notes on the site: offered, and remembered only once seen.
        QSettings().setValue("lastSeenVersion", QStringLiteral("1.3.0"));
        // Any 200 will do: the request is a HEAD, which asks whether the page exists and not what
        // it says.
        endpoint.answer(200, {});
        UpdaterService updater(network, feedUrl());
        QSignalSpy offered(&updater, &UpdaterService::whatsNewChanged);
        const qsizetype before = launch(updater);
        ASSERT_TRUE(waitUntil([&] { return updater.whatsNew().has_value(); }));
        EXPECT_TRUE(endpoint.requests.at(before).startsWith("HEAD /updates/releases/1.4.2/index.html "));
        // The notes are found relative to the feed, in a folder named after the running version.
        EXPECT_EQ(updater.whatsNew()->url, feedUrl().resolved(QUrl("releases/1.4.2/index.html")));
        // Still the old version while the offer stands, so notes that were never opened are
        // offered again at the next launch.
        EXPECT_EQ(QSettings().value("lastSeenVersion").toString(), QStringLiteral("1.3.0"));
        updater.markWhatsNewSeen();
        EXPECT_FALSE(updater.whatsNew());
        EXPECT_EQ(QSettings().value("lastSeenVersion").toString(), QStringLiteral("1.4.2"));
    }
    {
        // No page for the version: handled at once, nothing shown.
        QSettings().setValue("lastSeenVersion", QStringLiteral("1.3.0"));
        endpoint.answer(404, {});
        UpdaterService updater(network, feedUrl());
        launch(updater);
        // Nothing is offered in this case, so the stored version is the visible sign that the
        // answer was handled.
        ASSERT_TRUE(waitUntil([&] { return QSettings().value("lastSeenVersion").toString() == "1.4.2"; }));
        EXPECT_FALSE(updater.whatsNew());
    }
    {
        // The site unreachable: unchanged, asked again next time.
        QSettings().setValue("lastSeenVersion", QStringLiteral("1.3.0"));
        // A manager of its own, so that its finished signal can only come from this one attempt.
        QNetworkAccessManager offline;
        UpdaterService updater(offline, QUrl("http://127.0.0.1:9/updates/feed.json"));
        QSignalSpy done(&offline, &QNetworkAccessManager::finished);
        updater.setAutomaticChecks(false);
        updater.start();
        // The request has to have ended before the setting is read; otherwise an unchanged version
        // would prove only that nothing had happened yet.
        ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }));
        EXPECT_EQ(QSettings().value("lastSeenVersion").toString(), QStringLiteral("1.3.0"));
        EXPECT_FALSE(updater.whatsNew());
    }
}
