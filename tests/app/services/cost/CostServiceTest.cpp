/*
 * Runs CostService end to end against transcripts in a temporary home and a loopback price
 * catalogue, then checks what it publishes and what it leaves on disk. A test first writes its
 * transcripts and any saved prices, then builds a service with make() and refreshes it. Clock,
 * zone, data folder and catalogue address come from the fixture, so a second service over the same
 * folder behaves like the program's next run. The catalogue records its requests, which is how the
 * tests tell a download from a reuse of the saved table.
 */
#include "app/services/cost/CostService.h"

#include "tests/support/FakeEndpoint.h"
#include "tests/support/HeldLoginShell.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// The catalogue a loopback server hands out unless a test says otherwise.
const QByteArray catalogueBody = R"({"anthropic":{"models":{"claude-sonnet-4-5":{"cost":{"input":3,"output":15,"cache_read":0.3,"cache_write":3.75}}}},
    "openai":{"models":{"gpt-5-codex":{"cost":{"input":1.25,"output":10,"cache_read":0.125}}}}})";

QByteArray stamp(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODateWithMs).toUtf8();
}

class CostServiceTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        // Taken once and then held, so the stamps in the transcripts and the service's clock agree
        // and the spend counts towards the current week on whatever day the tests run.
        now = QDateTime::currentDateTimeUtc();
        dataDir = env.path(QStringLiteral("data"));
        catalogue.answer(200, catalogueBody);
    }
    std::unique_ptr<CostService> make()
    {
        CostService::Options options;
        options.dataDir = dataDir;
        options.catalogueBase = catalogue.url();
        // Reads the member at each call, so a change to now reaches a service already built; the
        // service must not outlive the fixture.
        options.clock = [this] { return now; };
        options.zone = [] { return QTimeZone::utc(); };
        return std::make_unique<CostService>(options);
    }
    static void refreshAndWait(CostService &service)
    {
        // The spy has to exist before refresh(), or an early signal would be missed. Waiting for
        // the signal and for the end of the refresh gives callers a settled service. A failed
        // assertion here ends only this helper, not the calling test.
        QSignalSpy done(&service, &CostService::changed);
        service.refresh();
        ASSERT_TRUE(waitUntil([&] { return !done.isEmpty() && !service.refreshing(); }));
    }
    void writeClaude(const QByteArray &extra = {})
    {
        // At the catalogue's prices per million tokens this line costs 3 for input (1,000,000 at
        // 3) and 1.5 for output (100,000 at 15), the figures the tests expect from week().
        const QByteArray line = R"({"type":"assistant","timestamp":")" + stamp(now)
            + R"(","message":{"id":"msg_A","model":"claude-sonnet-4-5","usage":{"input_tokens":1000000,"output_tokens":100000}},"cwd":"/home/me/app"})";
        ASSERT_TRUE(writeFile(env.home() + "/.claude/projects/-home-me-app/s.jsonl", line + '\n' + extra));
    }
    void savePricing(double hoursAgo)
    {
        PriceTable table;
        // Twice the catalogue's 3 and 15, so the input cost tells which table was used: 6 means
        // the saved one, 3 a download.
        table.insert(QStringLiteral("claude-sonnet-4-5"), {6, 30, std::nullopt, std::nullopt});
        // A negative age puts the table ahead of the clock: -5 gives now plus 18,000 seconds.
        ASSERT_TRUE(writeFile(dataDir + "/models-pricing.json",
                              CostIndex::encodePricing({table, now.addSecs(qint64(-hoursAgo * 3600))})));
    }

    QDateTime now;
    QString dataDir;
    FakeEndpoint catalogue;
};

} // namespace

TEST_F(CostServiceTest, RefreshPricesScansPublishesAndKeepsBothFiles)
{
    writeClaude();
    // Not the file indexFile() names. Building the service must be enough to delete it, so the
    // check comes before refresh().
    ASSERT_TRUE(writeFile(dataDir + "/cost-index.json", "{\"old\":1}"));
    auto service = make();
    EXPECT_FALSE(QFile::exists(dataDir + "/cost-index.json"));

    // Expects exactly two signals for the whole refresh, one when indexing starts and one when it
    // ends.
    QSignalSpy indexing(service.get(), &CostService::indexingChanged);
    service->refresh();
    service->refresh();   // a second call while one runs starts nothing
    EXPECT_TRUE(service->indexing());
    ASSERT_TRUE(waitUntil([&] { return service->hasPublished() && !service->refreshing(); }));
    EXPECT_EQ(catalogue.requests.size(), 1);
    EXPECT_TRUE(catalogue.requests.first().startsWith("GET /api.json "));
    EXPECT_EQ(indexing.size(), 2);
    EXPECT_FALSE(service->indexing());
    EXPECT_FALSE(service->pricingMissing());

    EXPECT_EQ(service->week(), (CostBreakdown{3, 1.5, 0, 0}));
    ASSERT_EQ(service->projects().size(), 1u);
    // The label is the last folder of the transcript's cwd, /home/me/app.
    EXPECT_EQ(service->projects()[0].label, QStringLiteral("app"));
    EXPECT_EQ(service->models()[0].key, QStringLiteral("claude-sonnet-4-5"));
    EXPECT_TRUE(service->unpricedModels().isEmpty());

    // Both files are there for the next run, which reads the index and downloads nothing.
    const auto index = CostIndex::decodeIndex(readFile(service->indexFile()));
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, service->index());
    const auto pricing = CostIndex::decodePricing(readFile(service->pricingFile()));
    ASSERT_TRUE(pricing);
    // The whole catalogue is saved, not just the one model the transcript used.
    EXPECT_EQ(pricing->table.size(), 2);

    // The new service is built before the assignment destroys the old one, so what it reads must
    // already be on disk by now.
    service = make();
    refreshAndWait(*service);
    EXPECT_EQ(catalogue.requests.size(), 1);
    EXPECT_EQ(service->week(), (CostBreakdown{3, 1.5, 0, 0}));
}

TEST_F(CostServiceTest, SavedPricesLastADayAndAFailedDownloadKeepsThem)
{
    writeClaude();
    savePricing(23);
    auto service = make();
    refreshAndWait(*service);
    EXPECT_TRUE(catalogue.requests.isEmpty());
    EXPECT_EQ(service->week().input, 6);

    // A table set ahead of the clock (the clock went back) is not yet due either.
    savePricing(-5);
    service = make();
    refreshAndWait(*service);
    EXPECT_TRUE(catalogue.requests.isEmpty());

    savePricing(25);
    // A server error with a usable body, an empty 304, and a 200 whose JSON is an array instead of
    // an object must all leave the saved prices in use.
    for (const auto &[status, body] : {std::pair{500, catalogueBody}, {304, QByteArray()}, {200, QByteArray("[1]")}}) {
        catalogue.answer(status, body);
        service = make();
        refreshAndWait(*service);
        EXPECT_EQ(service->week().input, 6) << status;
        EXPECT_FALSE(service->pricingMissing());
    }
    // One request per round: a failed download must not renew the saved table's age, or the later
    // rounds would ask for nothing.
    EXPECT_EQ(catalogue.requests.size(), 3);

    catalogue.answer(200, catalogueBody);
    service = make();
    refreshAndWait(*service);
    EXPECT_EQ(service->week().input, 3);
}

TEST_F(CostServiceTest, NoPricesAnywhereLeavesEverythingUnpriced)
{
    writeClaude();
    catalogue.answer(500, {});
    auto service = make();
    QSignalSpy missing(service.get(), &CostService::pricingMissingChanged);
    refreshAndWait(*service);
    EXPECT_TRUE(service->pricingMissing());
    EXPECT_EQ(missing.size(), 1);
    // The transcript is still scanned without prices: its cost is zero and its model is listed as
    // unpriced.
    EXPECT_EQ(service->week(), CostBreakdown::zero());
    EXPECT_EQ(service->unpricedModels(), QStringList{"claude-sonnet-4-5"});
    EXPECT_FALSE(QFile::exists(service->pricingFile()));
}

TEST_F(CostServiceTest, CorruptFilesAreKeptAsideAndRebuilt)
{
    writeClaude();
    // Valid JSON of the wrong shape, while the price file below is cut off in the middle; both
    // must count as corrupt.
    ASSERT_TRUE(writeFile(dataDir + "/cost-index-v2.json", "{\"/x\":{\"mtime\":1}}"));
    ASSERT_TRUE(writeFile(dataDir + "/models-pricing.json", "{\"table\":"));
    auto service = make();
    QSignalSpy kept(service.get(), &CostService::fileKeptAside);
    refreshAndWait(*service);
    ASSERT_EQ(kept.size(), 2);
    QStringList originals;
    for (const QList<QVariant> &args : kept) {
        originals << args.at(0).toString();
        EXPECT_TRUE(args.at(1).toString().contains(".corrupt-"));
        EXPECT_TRUE(QFile::exists(args.at(1).toString()));
    }
    // The order in which the two files are reported is left open, so the paths are sorted before
    // the comparison.
    originals.sort();
    EXPECT_EQ(originals, (QStringList{service->indexFile(), service->pricingFile()}));
    // Rebuilt from the transcripts and a fresh download.
    EXPECT_EQ(service->week().input, 3);
    EXPECT_TRUE(CostIndex::decodeIndex(readFile(service->indexFile())));
}

TEST_F(CostServiceTest, NoTranscriptsWriteAnEmptyIndex)
{
    auto service = make();
    refreshAndWait(*service);
    // Finding nothing still writes the index, as an empty object.
    EXPECT_EQ(readFile(service->indexFile()), QByteArray("{}"));
    EXPECT_TRUE(service->sessions().empty());
}

TEST_F(CostServiceTest, OneTranscriptCostsAllItsDaysAndStoresNothing)
{
    // Outside the folders a refresh scans, so it can be reached only by its path. Its 2020 date
    // lies far outside the current week, yet its 1,000,000 input tokens must cost 1.25.
    const QString hidden = env.home() + "/.hidden-work/s.jsonl";
    const QByteArray old = R"({"type":"assistant","timestamp":"2020-01-01T00:00:00Z","message":{"model":"gpt-5-codex","usage":{"input_tokens":1000000}}})";
    ASSERT_TRUE(writeFile(hidden, old + '\n'));
    // The second line holds a byte that is not valid UTF-8. The whole file then counts as
    // unpriced, although its first line alone would cost 1.25.
    ASSERT_TRUE(writeFile(env.home() + "/bad.jsonl", old + "\n{\"x\":\"\xff\"}\n"));
    auto service = make();

    const auto costOf = [&](const QString &path, const QString &kind) {
        std::optional<std::pair<double, bool>> result;
        QObject context;
        // The callback writes to locals of this lambda, so the answer is awaited before returning.
        // On a timeout the cost is -1, which matches no expected value.
        service->transcriptCost(path, kind, &context, [&](double cost, bool priced) { result = {cost, priced}; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::pair{-1.0, false});
    };
    EXPECT_EQ(costOf(hidden, "claude"), std::make_pair(1.25, true));
    EXPECT_EQ(catalogue.requests.size(), 1);   // priced on demand
    EXPECT_EQ(costOf(env.home() + "/bad.jsonl", "claude"), std::make_pair(0.0, false));
    EXPECT_EQ(costOf(env.home() + "/missing.jsonl", "claude"), std::make_pair(0.0, false));
    // Read by the Codex scanner: no total_token_usage, nothing counted.
    EXPECT_EQ(costOf(hidden, "shell"), std::make_pair(0.0, false));
    EXPECT_TRUE(service->index().isEmpty());
    EXPECT_FALSE(QFile::exists(service->indexFile()));
}

// What the CLIs spent is read where the login profile puts their folders, which the program's
// own environment does not say: the figures published before the profile was read are made
// again once it is, from what each CLI keeps there and not from the folders it used before.
TEST_F(CostServiceTest, CountsWhereTheLoginProfilePutsTheClisFolders)
{
    const QString claudeDir = env.path(QStringLiteral("elsewhere/claude"));
    const QString codexDir = env.path(QStringLiteral("elsewhere/codex"));
    const QByteArray claude = R"({"type":"assistant","timestamp":")" + stamp(now)
        + R"(","message":{"id":"msg_A","model":"claude-sonnet-4-5","usage":{"input_tokens":1000000,"output_tokens":100000}},"cwd":"/home/me/app"})" "\n";
    const QByteArray codex = R"({"timestamp":")" + stamp(now) + R"(","type":"session_meta","payload":{"cwd":"/home/me/api"}})" "\n"
        + R"({"timestamp":")" + stamp(now) + R"(","type":"turn_context","payload":{"model":"gpt-5-codex"}})" "\n"
        + R"({"timestamp":")" + stamp(now)
        + R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1000000,"output_tokens":100000}}}})" "\n";
    const QString day = now.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
    const std::vector<PlacedTranscript> cases = {
        {"claude in CLAUDE_CONFIG_DIR", claudeDir + "/projects/-home-me-app/a.jsonl", claude, true},
        {"codex in CODEX_HOME", codexDir + "/sessions/" + day + "/rollout-a.jsonl", codex, true},
        {"claude's folder before", env.home() + "/.claude/projects/-home-me-app/b.jsonl", claude, false},
        {"codex's folder before", env.home() + "/.codex/sessions/" + day + "/rollout-b.jsonl", codex, false},
    };
    for (const PlacedTranscript &c : cases)
        ASSERT_TRUE(writeFile(c.path, c.lines)) << c.name;
    const auto [before, after] = foundBeforeAndAfter(cases);
    // Set up before the service is built, and silent until answer(), which leaves time to check
    // the figures made without the profile.
    HeldLoginShell login(env.path(QStringLiteral("login")),
                         {QStringLiteral("CLAUDE_CONFIG_DIR=") + claudeDir, QStringLiteral("CODEX_HOME=") + codexDir});
    auto service = make();
    const auto counted = [&] {
        QSet<QString> paths;
        for (const CostSlice &session : service->sessions())
            paths.insert(session.key);
        return paths;
    };
    refreshAndWait(*service);
    EXPECT_EQ(counted(), before);
    login.answer();
    // No refresh() follows the answer: the service has to count again by itself.
    EXPECT_TRUE(waitUntil([&] { return counted() == after; })) << QStringList(counted().values()).join(u' ').toStdString();
    // The index must also drop the transcripts of the former folders, not just hide them from
    // sessions().
    EXPECT_EQ(QSet<QString>(service->index().keyBegin(), service->index().keyEnd()), after);
}
