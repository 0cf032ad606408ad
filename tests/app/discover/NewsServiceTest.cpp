#include "app/discover/NewsService.h"

#include "tests/app/discover/FakeHttp.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

QJsonObject hit(const QString &id, const QString &title, int points, const QString &url = {})
{
    QJsonObject o{{"objectID", id}, {"title", title}, {"points", points}, {"num_comments", 4},
                  {"created_at_i", 1'797'000'000}};
    if (!url.isEmpty())
        o.insert("url", url);
    return o;
}

QByteArray feed(const QString &id, const QString &title, const QString &published)
{
    return QString("<feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\"><title>Channel</title>"
                   "<entry><yt:videoId>%1</yt:videoId><title>%2</title><published>%3</published></entry></feed>")
        .arg(id, title, published)
        .toUtf8();
}

class NewsServiceTest : public kavrit::test::TempHomeTest {
protected:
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
    const QJsonArray hits{hit("1", "A new LLM benchmark", 50, "https://www.example.com/a"),
                          hit("2", "Said the email", 80),   // "ai" only inside words
                          hit("3", "Agentic tools", 4),     // too few points
                          hit("1", "A new LLM benchmark", 50), hit("4", "AI and you", 9), hit("5", "Claude ships", 7),
                          hit("6", "GPT notes", 6), hit("7", "OpenAI paper", 5), QJsonObject{{"title", "no id"}}};
    server.reply("/api/v1/search", {200, QJsonDocument(QJsonObject{{"hits", hits}}).toJson()});
    server.reply("/feeds/videos.xml", {200, feed("v1", "Video one", "2026-12-14T10:00:00+00:00")});
    auto news = make();
    news->refresh();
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
    const FakeHttp::Request story = server.requests.last().path == "/api/v1/search" ? server.requests.last() : server.requests.first();
    EXPECT_EQ(story.item("tags"), "story");
    EXPECT_EQ(story.item("hitsPerPage"), "30");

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
    server.reply("/feeds/videos.xml", {0, {}, true});
    auto news = make();
    news->loadIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !news->loading(); }));
    EXPECT_EQ(news->error(), "Network unavailable. Couldn't load this category.");
    EXPECT_TRUE(news->isEmpty());
    EXPECT_FALSE(news->refreshedAt());
}
