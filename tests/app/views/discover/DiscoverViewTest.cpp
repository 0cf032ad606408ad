/*
 * Tests the Discover page and its parts: repository cards, search, the skills and news tabs, text
 * formatting and links. The fixture writes cache files first, then builds the services over them
 * with a fake HTTP server as their endpoint, and shows the view in a window. Most checks then turn
 * on whether a page came from the cache or from a request, which the fake server's request list
 * and the services' loading state reveal. Command runs end in a recording context, so no installer
 * starts. The last tests need no fixture and check single helpers and one card.
 */
#include "app/views/discover/DiscoverView.h"

#include "app/services/chrome/Theme.h"
#include "app/services/discover/DiscoverService.h"
#include "app/services/discover/NewsService.h"
#include "app/views/discover/DiscoverCards.h"
#include "app/views/discover/DiscoverKit.h"
#include "app/views/discover/NewsViews.h"
#include "app/views/discover/SkillsTab.h"
#include "app/services/discover/DiscoverPageContext.h"
#include "app/services/discover/RemoteImages.h"
#include "app/services/habits/HabitService.h"
#include "app/services/tools/SkillsHubService.h"
#include "app/views/kit/ShellKit.h"
#include "tests/app/services/discover/FakeHttp.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QNetworkAccessManager>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kavrit;
using kavrit::test::screenshotPath;
using kavrit::test::waitUntil;

namespace {

// Converts to UTC before formatting, because the Z at the end is literal text and would otherwise
// label a local time as UTC.
QString stamp(const QDateTime &d) { return d.toUTC().toString("yyyy-MM-dd'T'HH:mm:ss'Z'"); }

// A fresh cache page of `count` repositories under a key.
QJsonObject page(int count, int firstID = 1)
{
    static const char *const languages[] = {"Rust", "TypeScript", "Python", "Go", "Swift", "C++"};
    QJsonArray repos;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        // Stars fall by 997 an entry, from 25340 to 18361 for the eighth, so the list is already
        // in star order. Odd entries were created three days ago and even ones forty, which is why
        // card 1 wears the new badge and card 0 does not.
        QJsonObject r{{"id", firstID + i},
                      {"full_name", QString("owner%1/project-%2").arg(i).arg(firstID + i)},
                      {"stargazers_count", 25340 - i * 997},
                      {"forks_count", 10},
                      {"html_url", QString("https://github.com/owner%1/project-%2").arg(i).arg(firstID + i)},
                      {"topics", QJsonArray{"ai-agents", "mcp", "llm"}},
                      {"created_at", stamp(now.addDays(i % 2 ? -3 : -40))},
                      {"pushed_at", stamp(now.addSecs(-3600 * (i + 1)))},
                      {"language", languages[i % 6]}};
        // The third entry goes without a description, so the page also holds a card that lacks
        // one.
        if (i != 2)
            r.insert("description", "An agent toolkit that plans, edits and tests code with any model, number " +
                                        QString::number(i));
        repos.append(r);
    }
    // Two minutes old counts as fresh: the tests expect such a page to be shown without a request.
    return {{"repos", repos}, {"refreshedAt", stamp(now.addSecs(-120))}};
}

// The catalogue as the hub cached it: two publishers and a chart, each skill with its audit.
SkillsHubCache hubCache()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    SkillsHubCache cache;
    const auto skill = [](const QString &id, const QString &name, qint64 installs, std::optional<qint64> change) {
        HubSkill s;
        s.id = id;
        s.slug = name;
        s.name = name;
        s.source = "acme/skills";
        s.installs = installs;
        s.url = "https://skills.example/" + id;
        s.change = change;
        return s;
    };
    // The last value is the change in installs: a rise, a fall, zero and no figure at all. Zero
    // and std::nullopt are kept apart.
    const QList<HubSkill> chart{skill("s1", "frontend-design", 2'500'000, 12), skill("s2", "pdf-tools", 12'345, -3),
                                skill("s3", "test-writer", 9'999, 0), skill("s4", "release-notes", 999, std::nullopt)};
    cache.pages.insert("view|hot", {chart, now.addSecs(-60)});
    cache.publishers = {{"acme", 2'600'000, chart.mid(0, 2)}, {"tools-co", 15'000, chart.mid(2, 2)}};
    cache.publishersRefreshedAt = now.addSecs(-60);
    const AuditVerdict verdicts[] = {AuditVerdict::pass, AuditVerdict::warn, AuditVerdict::fail, AuditVerdict::none};
    // Pairs by position: s1 passes, s2 warns, s3 fails and s4 has no verdict. The skills test
    // relies on this for the warning on pdf-tools, the "Risky" text for test-writer and "Not
    // audited" for release-notes.
    for (int i = 0; i < 4; ++i)
        cache.audits.insert(chart[i].id, {verdicts[i], {}, now});
    return cache;
}

// Takes the place of the application's command runner and only keeps the arguments and title, so a
// test can check what would have run.
struct RecordingContext : DiscoverPageContext {
    void runInSetupProject(const QStringList &arguments, const QString &title) override { runs.append({arguments, title}); }
    QList<std::pair<QStringList, QString>> runs;
};

// Holds a complete Discover page over prepared caches. Members are destroyed in reverse order of
// declaration, so the window goes first and takes the view with it while the services and the
// context that the view refers to still exist. Keep the window declared after them.
class DiscoverViewTest : public kavrit::test::TempHomeTest {
protected:
    void SetUp() override
    {
        // Three keys have a page, and the llm one is empty but stamped. A stored empty page means
        // "no results", whereas a key that is absent, such as the month range, has to be fetched.
        QJsonObject cache{{"trending|week|stars|all", page(8)}, {"agents|week|stars|all", page(2, 100)},
                          {"llm|week|stars|all", QJsonObject{{"repos", QJsonArray{}}, {"refreshedAt", stamp(QDateTime::currentDateTimeUtc())}}}};
        ASSERT_TRUE(kavrit::test::writeFile(env.dataDir() + "/discover-cache.json", QJsonDocument(cache).toJson()));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QJsonArray videos, stories;
        // The number is padded to two digits, so the ids run from vid00xxxxxx to vid04xxxxxx and
        // keep the eleven characters of a YouTube id.
        for (int i = 0; i < 5; ++i)
            videos.append(QJsonObject{{"id", QString("vid%1xxxxxx").arg(i, 2, 10, QChar(0x30))},
                                      {"title", QString("Building agents that ship, part %1").arg(i + 1)},
                                      {"channel", i % 2 ? "Model Talk" : "Code Weekly"},
                                      {"publishedAt", stamp(now.addSecs(-7200 * (i + 1)))}});
        for (int i = 0; i < 4; ++i) {
            QJsonObject s{{"id", QString::number(4000 + i)},
                          {"title", QString("Show: an open LLM inference server, take %1").arg(i + 1)},
                          {"points", 420 - i * 90},
                          {"comments", 120 - i * 20},
                          {"createdAt", stamp(now.addSecs(-3600 * (i + 2)))}};
            // Story 4001 has no address of its own, so its tile has to link to the discussion page
            // on Hacker News instead.
            if (i != 1)
                s.insert("url", QString("https://www.example.com/post/%1").arg(i));
            stories.append(s);
        }
        ASSERT_TRUE(kavrit::test::writeFile(
            env.dataDir() + "/news-cache.json",
            QJsonDocument(QJsonObject{{"videos", videos}, {"stories", stories}, {"refreshedAt", stamp(now.addSecs(-600))}})
                .toJson()));
        ASSERT_TRUE(kavrit::test::writeFile(env.dataDir() + "/skillshub-cache.json", SkillsHub::encodeCache(hubCache())));
        // This folder is what makes the pdf-tools card read as installed; the other skills have
        // none.
        QDir().mkpath(env.home() + "/.claude/skills/pdf-tools");
        SkillsHubService::Options options;
        options.endpoint = QUrl(server.base().toString() + "/api/skills");
        options.cacheFile = env.dataDir() + "/skillshub-cache.json";
        hub = std::make_unique<SkillsHubService>(options);
        discover = std::make_unique<DiscoverService>(network, server.base(), env.dataDir() + "/discover-cache.json");
        news = std::make_unique<NewsService>(network, server.base(), server.base(), QList<NewsService::Channel>{},
                                             env.dataDir() + "/news-cache.json");
        window.setPalette(ThemePalette::windowPalette());
        window.setAutoFillBackground(true);
        window.resize(1180, 900);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; adding it to the layout hands it to the window, which deletes
        // it.
        view = new DiscoverView({*discover, *news, hub.get(), &habits, &context}, nullptr);
        layout->addWidget(view);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Sends real key presses to the input, one for each character, so the search sees the text
    // grow as it would under a user's hands.
    void type(const QString &text) { QTest::keyClicks(view->searchField()->input(), text); }
    // No service has a fetch going: each marks one before its request leaves, so a cached page
    // that sent nothing shows here at once.
    bool nothingFetching() const
    {
        return discover->loadingKeys().isEmpty() && hub->loadingKeys().isEmpty() && !news->loading();
    }

    QNetworkAccessManager network;
    FakeHttp server;
    std::unique_ptr<DiscoverService> discover;
    std::unique_ptr<NewsService> news;
    std::unique_ptr<SkillsHubService> hub;
    HabitService habits;
    RecordingContext context;
    QWidget window;
    DiscoverView *view = nullptr;
};

} // namespace

TEST_F(DiscoverViewTest, OpensOnTheCachedTrendingPageWithRanksAndTheNewsWithoutAsking)
{
    EXPECT_EQ(view->repoPageKey(), "trending|week|stars|all");
    EXPECT_EQ(view->resultState(), ResultState::items);
    const QList<RepoCard *> cards = view->repoCards();
    ASSERT_EQ(cards.size(), 8);
    EXPECT_EQ(cards[0]->rank(), 1);
    EXPECT_EQ(cards[2]->rank(), 3);
    // Only the first three carry a rank; from the fourth on the optional is empty.
    EXPECT_FALSE(cards[3]->rank());
    EXPECT_TRUE(cards[1]->showsNewBadge());
    EXPECT_FALSE(cards[0]->showsNewBadge());
    EXPECT_TRUE(view->tagline().startsWith("Updated"));
    ASSERT_EQ(view->teaser()->tiles().size(), 4);
    EXPECT_EQ(view->teaser()->tiles()[3]->url(), "https://news.ycombinator.com/item?id=4001");
    EXPECT_TRUE(nothingFetching());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(window.grab().save(screenshotPath("discover-ecosystem.png")));

    // No ranks outside trending by stars; an empty page says so.
    view->setCategory(RepoCategory::agents);
    // Both cards stand within the first three places, so the missing rank comes from the category
    // and not from the position.
    ASSERT_EQ(view->repoCards().size(), 2);
    EXPECT_FALSE(view->repoCards()[0]->rank());
    view->setCategory(RepoCategory::llm);
    EXPECT_EQ(view->resultState(), ResultState::noResults);
    EXPECT_TRUE(server.requests.isEmpty());

    view->setTab(DiscoverView::Tab::news);
    EXPECT_EQ(view->newsContent()->state(), NewsContent::State::content);
    EXPECT_EQ(view->newsContent()->videoCards().size(), 5);
    EXPECT_EQ(view->newsContent()->storyRows().size(), 4);
    EXPECT_TRUE(nothingFetching());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(window.grab().save(screenshotPath("discover-news.png")));
}

TEST_F(DiscoverViewTest, SearchWaitsForAQuietFieldAndDimsTheFilters)
{
    server.reply("/search/repositories", {200, QJsonDocument(QJsonObject{{"items", QJsonArray{}}}).toJson()});
    // Collects the query of each repository search in the order sent. Typed searches and filter
    // pages share this path, so the query text is what tells them apart.
    const auto searches = [&] {
        QStringList q;
        for (const FakeHttp::Request &r : server.requests)
            if (r.path == "/search/repositories")
                q.append(r.item("q"));
        return q;
    };
    // One letter starts no search; the second one does.
    type("a");
    EXPECT_FALSE(view->searchPending());
    EXPECT_FALSE(view->inSearchMode());
    type("g");
    EXPECT_TRUE(view->searchPending());
    EXPECT_EQ(view->repoPageKey(), "search|ag");
    // A search belongs to no category, so that chip is cleared, while the model filter keeps its
    // selection.
    EXPECT_FALSE(view->categoryChips()[0]->isSelected());
    EXPECT_TRUE(view->modelChips()[0]->isSelected());
    EXPECT_TRUE(view->filterRow(1)->isEnabled());
    // A key within the quiet period (here before the event loop runs again) restarts it:
    // only the three-letter search goes out.
    view->setSearchText("agE");
    // Waits for both the request and the end of loading, since the request is on record before its
    // answer has been taken in.
    ASSERT_TRUE(waitUntil([&] { return !searches().isEmpty() && discover->loadingKeys().isEmpty(); }));
    // The quiet period is over and no second search started.
    EXPECT_FALSE(view->searchPending());
    EXPECT_TRUE(nothingFetching());
    // The query keeps the typed capital, while the page key checked below is folded to
    // "search|age".
    EXPECT_EQ(searches(), QStringList{"agE in:name,description"});
    EXPECT_EQ(view->resultState(), ResultState::noResults);

    // Range, sort and model stay live in a search: a change reloads through the search, whose
    // page is fresh, and loads no page of the new filters.
    emit view->sortPills()->selected("active");
    emit view->rangePills()->selected("month");
    view->modelChips()[1]->clicked();
    EXPECT_EQ(view->repoPageKey(), "search|age");
    EXPECT_TRUE(view->modelChips()[1]->isSelected());
    EXPECT_TRUE(nothingFetching());
    EXPECT_EQ(searches().size(), 1);
    EXPECT_TRUE(window.grab().save(screenshotPath("discover-search.png")));
    // Puts the filters back to week, stars and the first model, so that the category chip at the
    // end lands on the cached agents|week|stars|all page.
    emit view->sortPills()->selected("stars");
    emit view->rangePills()->selected("week");
    view->modelChips()[0]->clicked();

    // The refresh control fetches the filter page, not the search.
    view->refreshButton()->clicked();
    ASSERT_TRUE(waitUntil([&] { return searches().size() == 2 && discover->loadingKeys().isEmpty(); }));
    // A filter query opens with a star threshold, which sets it apart from the typed "agE
    // in:name,description".
    EXPECT_EQ(searches()[1].left(9), "stars:>20");

    // A category chip leaves the search for that category.
    view->categoryChips()[1]->clicked();
    EXPECT_EQ(view->searchText(), "");
    EXPECT_EQ(view->category(), RepoCategory::agents);
    EXPECT_TRUE(view->categoryChips()[1]->isSelected());
    EXPECT_TRUE(view->filterRow(1)->isEnabled());
    EXPECT_EQ(view->resultState(), ResultState::items);
}

TEST_F(DiscoverViewTest, AKeyWithoutAPageShowsSkeletonsThenTheErrorAndItsRetry)
{
    server.reply("/search/repositories", {429, "{}", false, true});
    // No page is cached for the month, so the load starts at once; the refresh control stays off
    // while it runs.
    view->setRange(TimeRange::month);
    EXPECT_EQ(view->resultState(), ResultState::skeleton);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    // Lists the paths requested so far for the failure messages; the streamed text is only built
    // when a check fails.
    const auto sent = [&] {
        QStringList paths;
        for (const FakeHttp::Request &r : server.requests)
            paths.append(QString::fromLatin1(r.path));
        return paths.join(' ').toStdString();
    };
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; })) << sent();
    // Lets the held 429 answer go once the request is known to have arrived.
    server.release();
    ASSERT_TRUE(waitUntil([&] { return view->resultState() == ResultState::error; }))
        << sent() << " loading " << discover->loadingKeys().size();
    EXPECT_EQ(view->errorStrip()->message(), "GitHub rate limit reached. Wait a minute before retrying.");
    EXPECT_TRUE(window.grab().save(screenshotPath("discover-error.png")));

    // The error is one for the service: a key with a page still shows its page.
    view->setRange(TimeRange::week);
    EXPECT_EQ(view->resultState(), ResultState::items);
    view->setRange(TimeRange::month);
    // The new answer has to be in place before the retry is clicked, or the retry would meet the
    // 429 again.
    server.reply("/search/repositories", {200, QJsonDocument(QJsonObject{{"items", QJsonArray{}}}).toJson()});
    view->errorStrip()->retryButton()->clicked();
    ASSERT_TRUE(waitUntil([&] { return view->resultState() == ResultState::noResults; })) << sent();
    // Two in all, the first month load and the retry: returning to the month while the error stood
    // sent nothing.
    EXPECT_EQ(server.requests.size(), 2) << sent();
}

TEST_F(DiscoverViewTest, TheSkillsTabShowsPublishersChartsAndInstallsAfterConfirming)
{
    view->setTab(DiscoverView::Tab::skills);
    SkillsTab *skills = view->skillsTab();
    ASSERT_TRUE(skills);
    EXPECT_EQ(skills->content(), SkillsTab::Content::publishers);
    EXPECT_TRUE(skills->chip(SkillsHubView::verified)->isSelected());
    EXPECT_FALSE(skills->chip(SkillsHubView::habits)->badge());
    // Two publishers with two skills each give four cards, and in this layout they carry no rank.
    ASSERT_EQ(skills->cards().size(), 4);
    EXPECT_FALSE(skills->cards()[0]->rank());
    EXPECT_TRUE(view->tagline().startsWith("Updated"));
    EXPECT_TRUE(window.grab().save(screenshotPath("discover-skills.png")));

    // The same request typed three times in two sessions is a habit.
    const auto line = [](const char *prompt) {
        // The prompt is pasted into the JSON as it is, so it must not contain quotes or
        // backslashes.
        return QByteArray(R"({"type":"user","cwd":"/w/app","message":{"role":"user","content":")") + prompt + "\"}}\n";
    };
    // The three prompts differ in article and plural, yet are counted as one request, so the badge
    // ends at 1.
    ASSERT_TRUE(kavrit::test::writeFile(env.home() + "/.claude/projects/-w-app/one.jsonl",
                                        line("write the changelog entry") + line("write a changelog entry")));
    ASSERT_TRUE(kavrit::test::writeFile(env.home() + "/.claude/projects/-w-app/two.jsonl", line("write the changelog entries")));
    habits.refresh();
    // The scan goes on after refresh() returns, so the badge is read only once it has finished.
    ASSERT_TRUE(waitUntil([&] { return !habits.scanning(); }));
    EXPECT_EQ(skills->chip(SkillsHubView::habits)->badge(), 1);

    // A chart: ranks on the first three, audit and installed state from the hub.
    skills->chip(SkillsHubView::hot)->clicked();
    EXPECT_EQ(skills->content(), SkillsTab::Content::page);
    const QList<SkillHubCard *> chart = skills->cards();
    ASSERT_EQ(chart.size(), 4);
    EXPECT_EQ(chart[0]->rank(), 1);
    EXPECT_EQ(chart[2]->rank(), 3);
    EXPECT_FALSE(chart[3]->rank());
    EXPECT_EQ(chart[1]->verdict(), AuditVerdict::warn);
    EXPECT_TRUE(chart[1]->isInstalled());
    EXPECT_FALSE(chart[0]->isInstalled());
    EXPECT_EQ(chart[3]->auditHelp(), "Not audited");
    EXPECT_TRUE(nothingFetching());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(window.grab().save(screenshotPath("discover-skills-hot.png")));

    // Installing asks first, with the verdict, and runs the pinned installer only on yes.
    chart[2]->requestInstall();
    // requestInstall() returns while the question is still open, which lets the test read the box
    // and press its buttons.
    auto *box = qobject_cast<QMessageBox *>(chart[2]->confirmation());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains("Risky")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("acme/skills@test-writer"));
    box->buttons().last()->click();  // Cancel
    EXPECT_TRUE(context.runs.isEmpty());
    chart[2]->requestInstall();
    // The second request is answered in its own right, so the box is looked up again instead of
    // reusing the cancelled one.
    box = qobject_cast<QMessageBox *>(chart[2]->confirmation());
    ASSERT_TRUE(box);
    for (QAbstractButton *b : box->buttons())
        if (b->text() == "Install")
            b->click();
    ASSERT_EQ(context.runs.size(), 1);
    // Source and name are joined with an @ into one argument. The command is compared as a list,
    // so each part has to arrive as a separate argument.
    EXPECT_EQ(context.runs[0].first, QStringList({"npx", "-y", "skills@1.7.4", "add", "acme/skills@test-writer", "-g", "-y"}));
    EXPECT_EQ(context.runs[0].second, "Install test-writer");
}

TEST(DiscoverText, CompactAndStarCounts)
{
    // Below ten thousand one decimal is kept and rounded, so 9999 becomes 10.0k. From 10000 on the
    // thousands are whole and cut off, so 12345 gives 12k and 999999 stays 999k instead of
    // reaching 1000k.
    const std::pair<qint64, const char *> compact[] = {{999, "999"},     {1000, "1.0k"},    {1234, "1.2k"}, {9999, "10.0k"},
                                                       {10000, "10k"},   {12345, "12k"},    {999999, "999k"},
                                                       {1000000, "1.0M"}, {2500000, "2.5M"}};
    for (const auto &[n, text] : compact)
        EXPECT_EQ(DiscoverText::compactCount(n), text) << n;
    // Star counts keep one rounded decimal and have no step for millions: 1060 gives 1.1k and
    // 1234567 gives 1234.6k.
    const std::pair<qint64, const char *> stars[] = {{999, "999"}, {1000, "1.0k"}, {1060, "1.1k"}, {1234567, "1234.6k"}};
    for (const auto &[n, text] : stars)
        EXPECT_EQ(DiscoverText::starCount(n), text) << n;
    // The lookup is case-sensitive, and a name it does not know gets the faint white.
    EXPECT_EQ(DiscoverText::languageColor("typescript"), ThemePalette::white(0.35));
    EXPECT_NE(DiscoverText::languageColor("TypeScript"), ThemePalette::white(0.35));
    EXPECT_EQ(DiscoverText::categoryLabel(RepoCategory::mcp), "MCP");
    // Addresses that are not web links are refused, and false reports it to the caller.
    EXPECT_FALSE(DiscoverText::openWebLink("file:///etc/passwd"));
    EXPECT_FALSE(DiscoverText::openWebLink("javascript:alert(1)"));
}

TEST(RepoCardAvatar, TheOwnersPictureReplacesThePlaceholderOnceItArrives)
{
    kavrit::test::TempHome home;
    // One solid colour survives scaling unchanged, so a single pixel is enough to recognise the
    // picture. It is encoded in memory and needs no file.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    FakeHttp pictures;
    pictures.reply("/acme.png", {200, png});
    QNetworkAccessManager network;
    RemoteImages images(network);
    DiscoverService discover(network, QUrl("http://127.0.0.1:9"), home.dataDir() + "/discover-cache.json");
    TrendingRepo repo;
    repo.id = 1;
    repo.fullName = "acme/tool";
    repo.url = "https://github.com/acme/tool";
    repo.createdAt = QDateTime::currentDateTimeUtc().addDays(-30);
    repo.owner = TrendingRepo::Owner{"acme", pictures.base().toString() + "/acme.png"};
    RepoCard card(discover, repo, std::nullopt, &images);
    card.resize(400, card.sizeHint().height());
    // The point (26, 30) follows from the card's layout and has to move with it if the avatar's
    // place or size changes.
    const QPoint avatarCentre(13 + 13, 13 + 17);
    // The event loop has not run since the card was made, so no answer can have arrived and the
    // placeholder must be showing.
    EXPECT_NE(card.grab().toImage().pixelColor(avatarCentre), QColor(Qt::red));
    // The image stays null until the download has been taken in.
    ASSERT_TRUE(waitUntil([&] { return images.image(repo.owner->avatarURL) != nullptr; }));
    EXPECT_EQ(card.grab().toImage().pixelColor(avatarCentre), QColor(Qt::red));
}

TEST(NewsLinks, AVideoIDIsEncodedBeforeItJoinsAnAddress)
{
    AIVideo video{"dQw4w9WgXcQ", "T", "C", QDateTime::currentDateTimeUtc()};
    EXPECT_EQ(NewsLinks::watchPage(video), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(NewsLinks::thumbnail(video), "https://i.ytimg.com/vi/dQw4w9WgXcQ/mqdefault.jpg");
    // Whatever a damaged cache held cannot add a query item or climb a path.
    video.id = "x&list=1/../y";
    // The & becomes %26, = becomes %3D and / becomes %2F, so the whole id stays one query value or
    // one path segment. The dots can remain, because without a bare slash they no longer form a
    // step up.
    EXPECT_EQ(NewsLinks::watchPage(video), "https://www.youtube.com/watch?v=x%26list%3D1%2F..%2Fy");
    EXPECT_EQ(NewsLinks::thumbnail(video), "https://i.ytimg.com/vi/x%26list%3D1%2F..%2Fy/mqdefault.jpg");
}
