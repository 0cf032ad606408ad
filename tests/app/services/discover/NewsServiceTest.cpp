/*
 * Drives NewsService against a FakeHttp server that answers both the story searches and the video
 * feed. The fixture hands the service a network manager, a cache path in the temporary home and a
 * clock that reads the member now, so a test moves time by assigning to it. A test sets the
 * replies, makes a service, starts it with refresh() or loadIfNeeded() and waits until loading()
 * is false before reading stories, videos or error. Two services made in one test share the cache
 * file, which is how the second begins with the first one's news.
 */
#include "app/services/discover/NewsService.h"

#include "tests/app/services/discover/FakeHttp.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimeZone>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

// One search hit as JSON. Without a url the key is left out rather than set to an empty string.
// The fixed time stamp is 11 December 2026, 14:40 UTC, some 93 hours before the fixture's clock,
// so tests that expect these stories rely on the time window being part of the query and not
// applied to the reply.
QJsonObject hit(const QString &id, const QString &title, int points, const QString &url = {})
{
    QJsonObject o{{"objectID", id}, {"title", title}, {"points", points}, {"num_comments", 4},
                  {"created_at_i", 1'797'000'000}};
    if (!url.isEmpty())
        o.insert("url", url);
    return o;
}

// A feed with one entry. The three-argument arg() fills its places in a single pass, so a % in an
// id or title is not taken for another place marker.
QByteArray feed(const QString &id, const QString &title, const QString &published)
{
    return QString("<feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\"><title>Channel</title>"
                   "<entry><yt:videoId>%1</yt:videoId><title>%2</title><published>%3</published></entry></feed>")
        .arg(id, title, published)
        .toUtf8();
}

class NewsServiceTest : public kavrit::test::TempHomeTest {
protected:
    // The clock lambda captures the fixture and reads now at each call, so changing now also moves
    // the time for a service made earlier.
    std::unique_ptr<NewsService> make()
    {
        return std::make_unique<NewsService>(network, server.base(), server.base(),
                                             QList<NewsService::Channel>{{"One", "c1"}}, env.dataDir() + "/news-cache.json",
                                             [this] { return now; });
    }
    // Services hold on to this manager and to the fixture's clock, so they must not outlive the
    // fixture; the tests keep them as locals.
    QNetworkAccessManager network;
    FakeHttp server;
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
};

} // namespace

TEST_F(NewsServiceTest, RefreshKeepsOnTopicStoriesAndTheVideosThenServesTheCacheForADay)
{
    // Every search term gets this same reply, so stories repeat across terms as well as inside the
    // list. Id 7 stays with 5 points and id 3 goes with 4, which puts the floor at five. Exactly
    // five stories are left, just enough not to widen the search.
    const QJsonArray hits{hit("1", "A new LLM benchmark", 50, "https://www.example.com/a"),
                          hit("2", "Said the email", 80),   // "ai" only inside words
                          hit("3", "Agentic tools", 4),     // too few points
                          hit("1", "A new LLM benchmark", 50), hit("4", "AI and you", 9), hit("5", "Claude ships", 7),
                          hit("6", "GPT notes", 6), hit("7", "OpenAI paper", 5)};
    server.reply("/api/v1/search", {200, QJsonDocument(QJsonObject{{"hits", hits}}).toJson()});
    server.reply("/feeds/videos.xml", {200, feed("dQw4w9WgXcQ", "Video one", "2026-12-14T10:00:00+00:00")});
    auto news = make();
    news->refresh();
    // Loading is already on when refresh() returns; otherwise the wait below could end before
    // anything was asked.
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
    // Searches and feed may arrive in any order. With a single feed request in the list, at most
    // one end of it is not a search, so the other end can be used.
    const FakeHttp::Request story = server.requests.last().path == "/api/v1/search" ? server.requests.last() : server.requests.first();
    EXPECT_EQ(story.item("tags"), "story");
    EXPECT_EQ(story.item("hitsPerPage"), "30");

    const qsizetype sent = server.requests.size();
    now = now.addSecs(3600);
    auto again = make();  // the cache shows the news at once and is fresh
    // Compared before any load call, so these stories can only come from the file the first
    // service wrote.
    EXPECT_EQ(again->stories(), news->stories());
    again->loadIfNeeded();
    EXPECT_FALSE(again->loading());
    EXPECT_EQ(server.requests.size(), sent);
}

// A round in which both sources fail still ends loading, and refreshedAt() stays empty, so it does
// not count as a refresh.
TEST_F(NewsServiceTest, NothingFetchedShowsTheErrorOnlyWhileNothingIsHeld)
{
    server.reply("/api/v1/search", {500, {}});
    server.reply("/feeds/videos.xml", {0, {}, true});
    auto news = make();
    news->loadIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !news->loading(); }));
    EXPECT_EQ(news->error(), "Network unavailable. Couldn't load this category.");
    EXPECT_TRUE(news->isEmpty());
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

    // The accepted form has eleven characters, "-" and "_" among them. Ten or twelve characters
    // fail, and so does an eleven-character id with "/" or "%".
    for (const auto &[id, valid] : std::vector<std::pair<QString, bool>>{
             {"dQw4w9WgXcQ", true}, {"a_b-C1234zZ", true}, {"dQw4w9WgXc", false}, {"dQw4w9WgXcQQ", false},
             {"dQw4w9WgX/Q", false}, {"dQw4w9WgX%Q", false}, {"", false}})
        EXPECT_EQ(NewsService::isVideoID(id), valid) << id.toStdString();
}

TEST_F(NewsServiceTest, NewsFromFarAheadOfTheClockIsStaleAndACorruptCacheIsKeptAside)
{
    const QString cache = env.dataDir() + "/news-cache.json";
    // Replaces the whole cache file. Qt::ISODate writes whole seconds, which loses nothing here
    // because the clock stands at exactly noon, so the one-second boundary below survives the
    // round trip.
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
    // News dated ahead of the clock would otherwise hold off a refresh until the clock caught up.
    // With now at 15 December 12:00, 86'399 seconds gives 16 December 11:59:59 and still counts as
    // fresh; one second more is stale.
    for (const Case &c : {Case{3600, false}, Case{86'399, false}, Case{86'400, true}, Case{40LL * 86'400, true}}) {
        writeCache(now.addSecs(c.aheadSeconds));
        auto news = make();
        // The held video is shown in the stale cases too: age decides whether to ask, not whether
        // to show.
        ASSERT_EQ(news->videos().size(), 1);
        // Requests pile up over the cases, so each case compares with its own starting count.
        const qsizetype before = server.requests.size();
        news->loadIfNeeded();
        EXPECT_EQ(news->loading(), c.asks) << c.aheadSeconds;
        ASSERT_TRUE(waitUntil([&] { return !news->loading(); }));
        EXPECT_EQ(server.requests.size() > before, c.asks) << c.aheadSeconds;
    }

    {
        // The inner block destroys f, and so writes the broken JSON out, before make() reads the
        // file.
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"videos\": [");
    }
    auto news = make();
    EXPECT_TRUE(news->isEmpty());
    // The unreadable file is moved and not copied: it exists under the new name, and the cache's
    // own path is free again.
    ASSERT_FALSE(news->cacheKeptAs().isEmpty());
    EXPECT_TRUE(QFile::exists(news->cacheKeptAs()));
    EXPECT_FALSE(QFile::exists(cache));
}

// The videos: newest first, at most 3 of a channel and 12 in all.
TEST_F(NewsServiceTest, VideosKeepThreeAChannelAndTwelveInAll)
{
    // The id is the channel and the age in minutes, so B30 is channel B half an hour ago and the
    // expected lists can be read as ages.
    const auto video = [&](const QString &channel, int minutesAgo) {
        return AIVideo{channel + QString::number(minutesAgo), QStringLiteral("t"), channel, now.addSecs(-60 * minutesAgo)};
    };
    const auto ids = [](const QList<AIVideo> &videos) {
        QStringList out;
        for (const AIVideo &v : videos)
            out << v.id;
        return out;
    };
    // A's videos go in oldest first, so the result cannot simply follow the input. B30 is older
    // than all of them and still gets in, because A stops at three.
    QList<AIVideo> oneLoudChannel;
    for (int i = 20; i >= 1; --i)
        oneLoudChannel << video("A", i);
    oneLoudChannel << video("B", 30);
    QList<AIVideo> sixChannels;   // five each, the channels taking turns
    // Round k puts the channels at 10k to 10k + 5 minutes; k = 1 gives A10, B11 up to F15. Three a
    // channel would leave eighteen, so here the total of twelve makes the cut.
    for (int k = 0; k < 5; ++k)
        for (const char *c : {"A", "B", "C", "D", "E", "F"})
            sixChannels << video(QLatin1String(c), 10 * k + (*c - 'A'));
    // A4 and A5 fall to the channel limit before the total is counted. That leaves A's three, five
    // at 11 to 15 minutes and four at 21 to 24; F25 would be the thirteenth.
    QList<AIVideo> oneAhead = {video("A", 1), video("A", 2), video("A", 3), video("A", 4), video("A", 5)};
    for (const char *c : {"B", "C", "D", "E", "F"})
        oneAhead << video(QLatin1String(c), 10 + (*c - 'A')) << video(QLatin1String(c), 20 + (*c - 'A'));
    const struct {
        const char *name;
        QList<AIVideo> all;
        QStringList shown;
    } cases[] = {
        {"a loud channel", oneLoudChannel, {"A1", "A2", "A3", "B30"}},
        {"six channels", sixChannels, {"A0", "B1", "C2", "D3", "E4", "F5", "A10", "B11", "C12", "D13", "E14", "F15"}},
        {"one channel ahead", oneAhead, {"A1", "A2", "A3", "B11", "C12", "D13", "E14", "F15", "B21", "C22", "D23", "E24"}},
        {"none", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(NewsService::pickVideos(c.all)), c.shown) << c.name;
}

// The stories: the day's, unless it gives fewer than five; then the last 72 hours', when they
// give more than the day.
TEST_F(NewsServiceTest, FewerThanFiveStoriesInADayWidenTheSearchToThreeDays)
{
    server.reply("/feeds/videos.xml", {200, feed("dQw4w9WgXcQ", "Video", "2026-12-14T10:00:00Z")});
    // Ids carry the window's prefix, d1 or w1, to show which answer was used. The titles contain
    // "AI" as a word and the points start at 11, so no story is filtered out.
    const auto stories = [](const char *prefix, int count) {
        QJsonArray hits;
        for (int i = 1; i <= count; ++i)
            hits.append(hit(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i), QStringLiteral("AI note %1").arg(i), 10 + i));
        return QJsonDocument(QJsonObject{{"hits", hits}}).toJson();
    };
    // Six terms make 6 searches for the day alone and 12 with the wide window. 4 and 9 takes the
    // wide answer; 4 and 4 stays with the day, as the wide one gives no more; 5 does not ask
    // again.
    const struct {
        int day, wide;
        QString shownPrefix;
        int searches;   // one per term and window
    } cases[] = {{4, 9, "w", 12}, {4, 4, "d", 12}, {5, 9, "d", 6}, {0, 3, "w", 12}};
    for (const auto &c : cases) {
        const QString where = QStringLiteral("day %1, three days %2").arg(c.day).arg(c.wide);
        server.requests.clear();
        server.answerer = [&](const FakeHttp::Request &r) -> std::optional<FakeHttp::Reply> {
            if (r.path != "/api/v1/search")
                return std::nullopt;
            // The window is worked out from the lower bound in the filter: 86,400 seconds before
            // now gives 24 hours and the day's answer, any other bound the wide one. The clock
            // stands still, so the division is exact.
            const qint64 since = r.item("numericFilters").section(u'>', 1).toLongLong();
            const qint64 hours = (now.toSecsSinceEpoch() - since) / 3600;
            return FakeHttp::Reply{200, hours == 24 ? stories("d", c.day) : stories("w", c.wide)};
        };
        // Without this, make() would start with the previous case's news.
        QFile::remove(env.dataDir() + "/news-cache.json");
        auto news = make();
        news->refresh();
        ASSERT_TRUE(waitUntil([&] { return !news->loading(); })) << where.toStdString();
        const int expected = c.shownPrefix == "w" ? c.wide : c.day;
        ASSERT_EQ(news->stories().size(), expected) << where.toStdString();
        for (const HNStory &s : news->stories())
            EXPECT_TRUE(s.id.startsWith(c.shownPrefix)) << where.toStdString() << ": " << s.id.toStdString();
        const auto searches = std::count_if(server.requests.begin(), server.requests.end(),
                                            [](const FakeHttp::Request &r) { return r.path == "/api/v1/search"; });
        EXPECT_EQ(searches, c.searches) << where.toStdString();
    }
}
