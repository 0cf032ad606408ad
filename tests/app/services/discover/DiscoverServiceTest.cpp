/*
 * Checks DiscoverService in two halves: repository searches against a loopback web server, and
 * clones run by the real git against a local bare repository. A search page is stored under a key
 * made from its filters, kept in memory and in a cache file that the next service loads. Requests
 * run asynchronously, so the tests wait for loadingKeys() to empty, or for a clone to leave its
 * cloning state, before they look at results. The server's request count shows whether a page was
 * fetched or reused.
 */
#include "app/services/discover/DiscoverService.h"

#include "tests/app/services/discover/FakeHttp.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

const QByteArray searchPath = "/search/repositories";

// Builds a complete search result. An object with only an id, as in the bad item further down, is
// dropped by the service.
QJsonObject item(qint64 id, const QString &fullName)
{
    return {{"id", double(id)},
            {"full_name", fullName},
            {"stargazers_count", 10},
            {"forks_count", 1},
            {"html_url", "https://github.com/" + fullName},
            {"topics", QJsonArray{}},
            {"created_at", "2026-12-01T10:00:00Z"}};
}

QByteArray answer(const QJsonArray &items) { return QJsonDocument(QJsonObject{{"items", items}}).toJson(); }

class DiscoverServiceTest : public kavrit::test::TempHomeTest {
protected:
    QString cacheFile() const { return env.dataDir() + "/discover-cache.json"; }
    std::unique_ptr<DiscoverService> make()
    {
        return std::make_unique<DiscoverService>(network, server.base(), cacheFile(), [this] { return now; });
    }
    // Runs one fetch of the default filters to its end.
    void refreshDefault(DiscoverService &service)
    {
        // Fetches whatever the age of a held page, unlike load(). The key counts as loading as
        // soon as refresh() returns, so the wait below cannot end before the request has begun.
        service.refresh(RepoCategory::trending, TimeRange::week, SortMode::stars, ModelFilter::all);
        ASSERT_TRUE(waitUntil([&] { return service.loadingKeys().isEmpty(); }));
    }

    QNetworkAccessManager network;
    FakeHttp server;
    // A fixed date makes the search text predictable: a week back from 15 December gives
    // pushed:>2026-12-08.
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
    // The key joins category, range, sort and model in the order refresh() takes them.
    const QString key = "trending|week|stars|all";
};

} // namespace

TEST_F(DiscoverServiceTest, FetchSendsTheSearchAndStoresTheAnswerInMemoryAndInTheCache)
{
    server.reply(searchPath, {200, answer({item(1, "acme/tool"), item(2, "beta/kit")})});
    auto service = make();
    service->refresh(RepoCategory::mcp, TimeRange::week, SortMode::active, ModelFilter::claude);
    EXPECT_TRUE(service->isLoading("mcp|week|active|claude"));
    ASSERT_TRUE(waitUntil([&] { return service->loadingKeys().isEmpty(); }));

    ASSERT_EQ(server.requests.size(), 1);
    const FakeHttp::Request &r = server.requests[0];
    EXPECT_EQ(r.query.left(2), "q=");
    // The topic comes from the category, the word claude from the model filter and the date from
    // the week range.
    EXPECT_EQ(r.item("q"), "topic:mcp claude in:name,description,readme pushed:>2026-12-08");
    EXPECT_EQ(r.item("sort"), "updated");
    EXPECT_EQ(r.item("order"), "desc");
    EXPECT_EQ(r.item("per_page"), "30");
    // Looks at the query as sent: the spaces of the search must travel percent-encoded, neither
    // raw nor as plus signs.
    EXPECT_FALSE(r.query.contains('+') || r.query.contains(' ')) << r.query.constData();
    EXPECT_EQ(r.headers.value("accept"), "application/vnd.github+json");
    EXPECT_FALSE(r.headers.contains("authorization"));

    const DiscoverPage *page = service->page("mcp|week|active|claude");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->repos.size(), 2);
    EXPECT_EQ(page->repos[1].fullName, "beta/kit");
    EXPECT_EQ(page->refreshedAt, now);
    EXPECT_FALSE(service->error());

    // A new run shows the pages of the last one at once.
    auto again = make();
    // The page is there straight after construction, with no request, so it can only come from the
    // cache file.
    ASSERT_TRUE(again->page("mcp|week|active|claude"));
    EXPECT_EQ(*again->page("mcp|week|active|claude"), *page);
}

TEST_F(DiscoverServiceTest, LoadAndSearchReuseAPageForFifteenMinutes)
{
    server.reply(searchPath, {200, answer({item(1, "acme/tool")})});
    auto service = make();
    refreshDefault(*service);
    ASSERT_EQ(server.requests.size(), 1);

    struct Step {
        qint64 ageSeconds;
        int requestsAfter;
    };
    // 899 s: fresh; a stored date in the future: fresh; 900 s: stale.
    for (const Step step : {Step{899, 1}, Step{-3600, 1}, Step{900, 2}}) {
        // Each age counts from the same noon, to which the clock returns after every step. The
        // 900-second step comes last because it replaces the stored page.
        now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc()).addSecs(step.ageSeconds);
        service->load(RepoCategory::trending, TimeRange::week, SortMode::stars, ModelFilter::all);
        ASSERT_TRUE(waitUntil([&] { return service->loadingKeys().isEmpty(); }));
        EXPECT_EQ(server.requests.size(), step.requestsAfter) << step.ageSeconds;
        now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
    }

    // Two spellings of one search share a page; a single letter sends nothing.
    service->search(" a ");
    service->search("AI agents");
    ASSERT_TRUE(waitUntil([&] { return service->loadingKeys().isEmpty(); }));
    service->search("ai agents ");
    ASSERT_TRUE(waitUntil([&] { return service->loadingKeys().isEmpty(); }));
    // Two requests for the trending page, the first and the stale one, and a single one for all
    // three searches.
    ASSERT_EQ(server.requests.size(), 3);
    // The request keeps the case as typed, without outer spaces, while the key of the page is
    // lower case.
    EXPECT_EQ(server.requests.last().item("q"), "AI agents in:name,description");
    EXPECT_TRUE(service->page("search|ai agents"));
}

TEST_F(DiscoverServiceTest, OneRequestPerKeyWhileLoadingOthersRunBeside)
{
    // The last flag holds every answer until release(), which keeps the first key loading while
    // the other calls are made.
    server.reply(searchPath, {200, answer({item(1, "acme/tool")}), false, true});
    auto service = make();
    service->refresh(RepoCategory::trending, TimeRange::week, SortMode::stars, ModelFilter::all);
    // Once the first request has arrived, the next to arrive must belong to the agents key, since
    // the repeated trending call starts nothing.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    service->refresh(RepoCategory::trending, TimeRange::week, SortMode::stars, ModelFilter::all);
    service->refresh(RepoCategory::agents, TimeRange::week, SortMode::stars, ModelFilter::all);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2; }));
    EXPECT_EQ(service->loadingKeys(), (QSet<QString>{key, "agents|week|stars|all"}));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return service->loadingKeys().isEmpty(); }));
    // Counted again after the release: the repeated call was dropped, not queued for later.
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(service->page(key) && service->page("agents|week|stars|all"));
}

TEST_F(DiscoverServiceTest, FailuresSetTheirTextAndKeepAHeldPage)
{
    struct Case {
        const char *name;
        FakeHttp::Reply reply;
        bool withPage;
        std::optional<QString> error;
    };
    // A broken connection or an unreadable body is reported only when there is no page to show.
    // The 403 and 500 rows expect their text even with a page held.
    const Case cases[] = {
        {"transport, nothing held", {0, {}, true}, false, QString("Network unavailable. Couldn't load this category.")},
        {"transport, page held", {0, {}, true}, true, std::nullopt},
        {"403", {403, "{}"}, true, QString("GitHub rate limit reached. Wait a minute before retrying.")},
        {"429, nothing held", {429, "{}"}, false, QString("GitHub rate limit reached. Wait a minute before retrying.")},
        {"500", {500, "{}"}, true, QString("GitHub answered 500. Try again.")},
        {"not json, nothing held", {200, "<html>"}, false, QString("Network unavailable. Couldn't load this category.")},
        {"not json, page held", {200, "<html>"}, true, std::nullopt},
    };
    for (const Case &c : cases) {
        // Without this the next service would load the page an earlier case had cached, and the
        // cases with nothing held would not start empty.
        QFile::remove(cacheFile());
        auto service = make();
        if (c.withPage) {
            server.reply(searchPath, {200, answer({item(1, "acme/tool")})});
            refreshDefault(*service);
        }
        server.reply(searchPath, c.reply);
        refreshDefault(*service);
        EXPECT_EQ(service->error(), c.error) << c.name;
        EXPECT_EQ(service->page(key) != nullptr, c.withPage) << c.name;
        if (c.withPage) {
            EXPECT_EQ(service->page(key)->repos.size(), 1) << c.name;
        }
    }

    // A bad item drops only itself; the good ones are stored.
    auto service = make();
    // The last case left a page of one repository in the cache, so the size of 2 below can come
    // only from this answer.
    server.reply(searchPath, {200, answer({item(1, "acme/tool"), QJsonObject{{"id", 3}}, item(2, "beta/kit")})});
    refreshDefault(*service);
    ASSERT_TRUE(service->page(key));
    EXPECT_EQ(service->page(key)->repos.size(), 2);
    EXPECT_FALSE(service->error());
}

TEST_F(DiscoverServiceTest, AnUnreadableCacheIsKeptAsideAndTheServiceStartsEmpty)
{
    // Written before make(), because the cache is read during construction. The bytes must survive
    // unchanged in the file kept aside.
    ASSERT_TRUE(kavrit::test::writeFile(cacheFile(), "{ not json"));
    auto service = make();
    EXPECT_TRUE(service->pages().isEmpty());
    const QStringList aside = QDir(env.dataDir()).entryList({"discover-cache.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(service->cacheKeptAs(), env.dataDir() + "/" + aside[0]);
    EXPECT_EQ(kavrit::test::readFile(env.dataDir() + "/" + aside[0]), "{ not json");
}

namespace {

// A bare repository at <root>/remotes/<owner>/<name>, reached as https://github.com/<owner>/<name>
// through a git config that maps the address to the folder.
class CloneTest : public kavrit::test::TempHomeTest {
protected:
    void SetUp() override
    {
        QDir().mkpath(env.path("remotes/acme"));
        QProcess git;
        git.start("git", {"clone", "-q", "--bare", source.path(), env.path("remotes/acme/tool")});
        ASSERT_TRUE(git.waitForFinished());
        ASSERT_EQ(git.exitCode(), 0);
        ASSERT_TRUE(kavrit::test::writeFile(
            env.path("gitconfig"),
            "[url \"file://" + env.path("remotes/").toUtf8() + "\"]\n\tinsteadOf = https://github.com/\n"));
    }
    // The address follows from the full name unless one is given, so a test can pair a good name
    // with a bad address or the reverse.
    TrendingRepo repo(qint64 id, const QString &fullName, const QString &url = {})
    {
        TrendingRepo r;
        r.id = id;
        r.fullName = fullName;
        r.url = url.isEmpty() ? "https://github.com/" + fullName : url;
        return r;
    }

    kavrit::test::GitRepo source;
    QNetworkAccessManager network;
    QString devFolder() const { return env.home() + "/dev"; }
};

} // namespace

TEST_F(CloneTest, ClonesOnceIntoDevAndAnnouncesTheFolder)
{
    // Must stay in place while clones run, since the git processes started by the service read the
    // address mapping through it.
    kavrit::test::ScopedEnv global("GIT_CONFIG_GLOBAL", env.path("gitconfig").toUtf8());
    DiscoverService service(network, QUrl("http://127.0.0.1:1"), env.dataDir() + "/discover-cache.json");
    QSignalSpy cloned(&service, &DiscoverService::cloned);
    const TrendingRepo tool = repo(1, "acme/tool");
    service.clone(tool);
    service.clone(tool);  // while cloning: ignored
    // Read with no event loop in between: clone() sets the state before it returns, which is also
    // how the second call can be ignored.
    ASSERT_EQ(service.cloneState(1)->kind, CloneState::Kind::cloning);
    ASSERT_TRUE(waitUntil([&] { return service.cloneState(1)->kind != CloneState::Kind::cloning; }));
    EXPECT_EQ(*service.cloneState(1), (CloneState{CloneState::Kind::done, devFolder() + "/tool", CloneState::Failure::none}));
    EXPECT_TRUE(QFile::exists(devFolder() + "/tool/.git"));
    ASSERT_EQ(cloned.size(), 1);
    EXPECT_EQ(cloned[0][0].toString(), devFolder() + "/tool");

    // Done is final; another owner's repository of the same name finds the folder taken.
    service.clone(tool);
    EXPECT_EQ(service.cloneState(1)->kind, CloneState::Kind::done);
    service.clone(repo(2, "other/tool"));
    // No remote exists for other/tool, yet the failure is folderExists and not git, and it is
    // there without waiting: the folder is checked before git starts.
    EXPECT_EQ(*service.cloneState(2), (CloneState{CloneState::Kind::failed, {}, CloneState::Failure::folderExists}));
    EXPECT_EQ(cloned.size(), 1);
}

TEST_F(CloneTest, RefusesUnsafeNamesAndAddressesAndRetriesAfterAFailure)
{
    kavrit::test::ScopedEnv global("GIT_CONFIG_GLOBAL", env.path("gitconfig").toUtf8());
    DiscoverService service(network, QUrl("http://127.0.0.1:1"), env.dataDir() + "/discover-cache.json");
    // Ids 10 and 11 are refused for their names; 11 has a good address, so nothing else can refuse
    // it. The others have a good name with a wrong scheme, a host that merely begins with
    // github.com, text git could take for an option, or plain http.
    const TrendingRepo refused[] = {
        repo(10, "acme/.."),
        repo(11, "acme/-c core.x=y", "https://github.com/acme/tool"),
        repo(12, "acme/tool", "file:///etc"),
        repo(13, "acme/tool", "https://github.com.evil.example/acme/tool"),
        repo(14, "acme/tool", "--upload-pack=touch /tmp/x"),
        repo(15, "acme/tool", "http://github.com/acme/tool"),
    };
    for (const TrendingRepo &r : refused) {
        service.clone(r);
        // The refusal is already set when clone() returns, and the dev folder is not even created
        // for it.
        EXPECT_EQ(*service.cloneState(r.id), (CloneState{CloneState::Kind::failed, {}, CloneState::Failure::badAddress}))
            << r.url.toStdString() << " " << r.fullName.toStdString();
    }
    EXPECT_FALSE(QFile::exists(devFolder()));

    // git fails for a repository that does not exist; the same card may try again.
    const TrendingRepo missing = repo(20, "acme/missing");
    service.clone(missing);
    ASSERT_TRUE(waitUntil([&] { return service.cloneState(20)->kind != CloneState::Kind::cloning; }));
    EXPECT_EQ(service.cloneState(20)->failure, CloneState::Failure::git);
    // A folder left behind would make the second try fail with folderExists instead of reaching
    // git.
    EXPECT_FALSE(QFile::exists(devFolder() + "/missing"));
    service.clone(missing);
    // A failed clone may start over, whereas a finished one stays done.
    EXPECT_EQ(service.cloneState(20)->kind, CloneState::Kind::cloning);
    // Lets the second git process end before the service and the git config setting go away.
    ASSERT_TRUE(waitUntil([&] { return service.cloneState(20)->kind != CloneState::Kind::cloning; }));
}
