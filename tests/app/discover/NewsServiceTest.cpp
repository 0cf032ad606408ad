/*
 * Runs NewsService against a local fake HTTP server, a temporary data folder and a clock the tests
 * set by hand. A test first scripts the replies for the story search and the video feed, then
 * builds a service, starts a load and waits for loading() to drop before it looks at the results.
 * Services built in one test share the same cache file, so a second one shows what the first one
 * stored. Counting the server's requests tells whether a service used that cache or went to the
 * network.
 */
#include "app/discover/NewsService.h"

#include "tests/app/discover/FakeHttp.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimeZone>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

// One story in the search answer's JSON shape. Without a url the key is left out altogether, not
// sent as an empty string.
QJsonObject hit(const QString &id, const QString &title, int points, const QString &url = {})
{
    QJsonObject o{{"objectID", id}, {"title", title}, {"points", points}, {"num_comments", 4},
                  {"created_at_i", 1'797'000'000}};
    if (!url.isEmpty())
        o.insert("url", url);
    return o;
}

// A feed with a single entry. The three-argument arg() fills the places in one pass, so a "%1"
// inside a title would not be replaced again.
QByteArray feed(const QString &id, const QString &title, const QString &published)
{
    return QString("<feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\"><title>Channel</title>"
                   "<entry><yt:videoId>%1</yt:videoId><title>%2</title><published>%3</published></entry></feed>")
        .arg(id, title, published)
        .toUtf8();
}

class NewsServiceTest : public kavrit::test::TempHomeTest {
protected:
    // Each call builds a fresh service on the same cache path, which is how the tests imitate a
    // restart. The clock lambda reads the fixture's now at every call, so moving now also moves
    // the time for services already built. It captures the fixture, so a service must not outlive
    // the test body.
    std::unique_ptr<NewsService> make()
    {
        return std::make_unique<NewsService>(network, server.base(), server.base(),
                                             QList<NewsService::Channel>{{"One", "c1"}}, env.dataDir() + "/news-cache.json",
                                             [this] { return now; });
    }
    QNetworkAccessManager network;
    FakeHttp server;
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
};

} // namespace

TEST_F(NewsServiceTest, RefreshKeepsOnTopicStoriesAndTheVideosThenServesTheCacheForADay)
{
    // Of these eight hits five stay: "2" has no matching word, "3" has 4 points where "7" passes
    // with 5, and the second "1" is a duplicate of the first.
    const QJsonArray hits{hit("1", "A new LLM benchmark", 50, "https://www.example.com/a"),
                          hit("2", "Said the email", 80),   // "ai" only inside words
                          hit("3", "Agentic tools", 4),     // too few points
                          hit("1", "A new LLM benchmark", 50), hit("4", "AI and you", 9), hit("5", "Claude ships", 7),
                          hit("6", "GPT notes", 6), hit("7", "OpenAI paper", 5)};
    server.reply("/api/v1/search", {200, QJsonDocument(QJsonObject{{"hits", hits}}).toJson()});
    server.reply("/feeds/videos.xml", {200, feed("dQw4w9WgXcQ", "Video one", "2026-12-14T10:00:00+00:00")});
    auto news = make();
    news->refresh();
    // The load is asynchronous: refresh() returns with loading() set, and the results arrive while
    // waitUntil runs.
    EXPECT_TRUE(news->loading());
    ASSERT_TRUE(waitUntil([&] { return !news->loading(); }));

    QStringList ids;
    for (const HNStory &s : news->stories())
        ids.append(s.id);
    EXPECT_EQ(ids, QStringList({"1", "4", "5", "6", "7"}));
    EXPECT_EQ(news->stories()[0].domain(), "example.com");
    ASSERT_EQ(news->videos().size(), 1);
    EXPECT_EQ(news->videos()[0].channel, "One");
    EXPECT_EQ(news->refreshedAt(), now);
    // Searches and the feed may reach the server in either order, so the search is looked for at
    // both ends of the request list.
    const FakeHttp::Request story = server.requests.last().path == "/api/v1/search" ? server.requests.last() : server.requests.first();
    EXPECT_EQ(story.item("tags"), "story");
    EXPECT_EQ(story.item("hitsPerPage"), "30");

    // The count is taken before the second service exists, so a request sent by its constructor
    // would show up as well.
    const qsizetype sent = server.requests.size();
    now = now.addSecs(3600);
    auto again = make();  // the cache shows the news at once and is fresh
    EXPECT_EQ(again->stories(), news->stories());
    again->loadIfNeeded();
    EXPECT_FALSE(again->loading());
    EXPECT_EQ(server.requests.size(), sent);
}

TEST_F(NewsServiceTest, NothingFetchedShowsTheErrorOnlyWhileNothingIsHeld)
{
    server.reply("/api/v1/search", {500, {}});
    // The feed fails without an HTTP answer while the search fails with status 500, so both kinds
    // of failure end in the one error message.
    server.reply("/feeds/videos.xml", {0, {}, true});
    auto news = make();
    news->loadIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !news->loading(); }));
    EXPECT_EQ(news->error(), "Network unavailable. Couldn't load this category.");
    EXPECT_TRUE(news->isEmpty());
    // A load that brought nothing does not count as a refresh, so no time is recorded.
    EXPECT_FALSE(news->refreshedAt());
}

TEST_F(NewsServiceTest, VideoIDsOfAnotherFormAndPagesWithAMalformedHitGiveNothing)
{
    // One hit without its id makes the whole answer of that term unreadable.
    const QJsonArray hits{hit("1", "A new LLM benchmark", 50), QJsonObject{{"title", "no id"}, {"points", 90}}};
    server.reply("/api/v1/search", {200, QJsonDocument(QJsonObject{{"hits", hits}}).toJson()});
    const QByteArray feeds = feed("dQw4w9WgXcQ", "Kept", "2026-12-14T10:00:00Z") +
                             feed("../x?y=1&z", "Wrong form", "2026-12-14T11:00:00Z") +
                             feed("short", "Too short", "2026-12-14T12:00:00Z");
    server.reply("/feeds/videos.xml", {200, "<all>" + feeds + "</all>"});
    auto news = make();
    news->refresh();
    ASSERT_TRUE(waitUntil([&] { return !news->loading(); }));
    ASSERT_EQ(news->videos().size(), 1);
    EXPECT_EQ(news->videos()[0].title, "Kept");
    EXPECT_TRUE(news->stories().isEmpty());

    // A valid ID has exactly 11 characters; "-" and "_" are allowed, "/" and "%" are not. The
    // wrong ones have 10, 12 or no characters, or the right length with a forbidden character.
    for (const auto &[id, valid] : std::vector<std::pair<QString, bool>>{
             {"dQw4w9WgXcQ", true}, {"a_b-C1234zZ", true}, {"dQw4w9WgXc", false}, {"dQw4w9WgXcQQ", false},
             {"dQw4w9WgX/Q", false}, {"dQw4w9WgX%Q", false}, {"", false}})
        EXPECT_EQ(NewsService::isVideoID(id), valid) << id.toStdString();
}

TEST_F(NewsServiceTest, NewsFromFarAheadOfTheClockIsStaleAndACorruptCacheIsKeptAside)
{
    const QString cache = env.dataDir() + "/news-cache.json";
    // Writes a cache holding one video and no stories, so only the refresh time differs between
    // the cases.
    const auto writeCache = [&](const QDateTime &refreshed) {
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{
                                  {"videos", QJsonArray{QJsonObject{{"id", "dQw4w9WgXcQ"}, {"title", "Held"},
                                                                    {"channel", "One"},
                                                                    {"publishedAt", "2026-12-14T10:00:00Z"}}}},
                                  {"stories", QJsonArray{}},
                                  {"refreshedAt", refreshed.toString(Qt::ISODate)}})
                    .toJson(QJsonDocument::Compact));
    };
    server.reply("/api/v1/search", {500, {}});
    server.reply("/feeds/videos.xml", {500, {}});
    struct Case {
        qint64 aheadSeconds;
        bool asks;
    };
    // The limit is one day ahead of the clock: 86,399 seconds still counts as fresh, 86,400 is
    // stale and asks again. Without such a limit, a time 40 days ahead would keep the old news
    // until the clock caught up.
    for (const Case &c : {Case{3600, false}, Case{86'399, false}, Case{86'400, true}, Case{40LL * 86'400, true}}) {
        writeCache(now.addSecs(c.aheadSeconds));
        auto news = make();
        // The cached video shows before any load, even when the cache's time is stale.
        ASSERT_EQ(news->videos().size(), 1);
        const qsizetype before = server.requests.size();
        news->loadIfNeeded();
        EXPECT_EQ(news->loading(), c.asks) << c.aheadSeconds;
        ASSERT_TRUE(waitUntil([&] { return !news->loading(); }));
        EXPECT_EQ(server.requests.size() > before, c.asks) << c.aheadSeconds;
    }

    {
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // JSON cut off in the middle, as an interrupted write would leave it.
        f.write("{\"videos\": [");
    }
    auto news = make();
    EXPECT_TRUE(news->isEmpty());
    // Building the service is enough to move the unreadable file: it exists under the name in
    // cacheKeptAs() and no longer at the cache path.
    ASSERT_FALSE(news->cacheKeptAs().isEmpty());
    EXPECT_TRUE(QFile::exists(news->cacheKeptAs()));
    EXPECT_FALSE(QFile::exists(cache));
}
