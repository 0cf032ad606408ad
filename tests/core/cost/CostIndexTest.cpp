/*
 * Checks the index that keeps token usage per transcript file, and the report computed from it.
 * Each entry holds a file time, a size and usage buckets keyed by day and model; the index is
 * written to JSON and read back, and files that share messages are compared to decide which must
 * be read again. Publishing then takes the index, a price table, a moment and a time zone, picks
 * the buckets of the current and the previous week, and sums them by model, project and session.
 * The report tests share the fixed Wednesday, the day number W and the small price table declared
 * halfway down.
 */
#include "core/cost/CostIndex.h"
#include "core/cost/CostReport.h"
#include "core/cost/TokenScan.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::CostIndex;

TEST(CostIndexJson, EntriesRoundTripAndOptionalStateStaysAbsent)
{
    // The initialisers are positional, so a field added to the middle of FileUsage would shift
    // those after it.
    FileUsage full{QStringLiteral("gemini"), QStringLiteral("/home/me/app"), {}, QStringLiteral("abc"),
                   TokenUsage{1, 2, 3, 0}, QHash<QString, TokenUsage>{{QStringLiteral("g1"), {5, 6, 7, 0}}},
                   QStringLiteral("gemini-2.5-pro"), SessionHistory::TitleScan{std::nullopt, QStringLiteral("Fix it"), std::nullopt, 3}, {}, {}, {}};
    // The model part itself contains the separator, so the round trip also covers such a key.
    full.buckets.insert(QStringLiteral("20149|a|b"), {10, 20, 30, 40});
    Index index;
    // The fractional file time has to survive the text form exactly, since the decoded index is
    // compared for equality.
    index.insert(QStringLiteral("/h/.gemini/tmp/x/chats/session-1.jsonl"), {1740871800.123456, 4096, full});
    index.insert(QStringLiteral("/h/.codex/sessions/r.jsonl"), {1.5, 0, freshUsage(QStringLiteral("codex"))});
    FileUsage claude = freshUsage(QStringLiteral("claude"));
    // The last key is far above 2^53, where a JSON number read as a double loses digits. Keys are
    // therefore stored as strings of 16 hexadecimal digits.
    claude.messageKeys = QSet<quint64>{0, 1, 0xfedcba9876543210};
    // An empty set is not the same as no set; the round trip must keep the two apart.
    claude.sharedKeys = QSet<quint64>{};
    claude.startedAt = 1740871800.5;
    index.insert(QStringLiteral("/h/.claude/projects/-a/s.jsonl"), {2, 10, claude});
    EXPECT_EQ(decodeIndex(encodeIndex(index)), index);
    // A QSet has no fixed order, so this also requires the keys to be written in ascending order.
    EXPECT_TRUE(encodeIndex(index).contains(R"("messageKeys":["0000000000000000","0000000000000001","fedcba9876543210"])"));
    // An empty index is a valid result and differs from a failed decode, which yields no value.
    EXPECT_EQ(decodeIndex(encodeIndex({})), Index{});
    EXPECT_EQ(encodeIndex({}), QByteArray("{}"));

    const QByteArray bare = R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"kind":"claude","buckets":{}}}})";
    const auto read = decodeIndex(bare);
    ASSERT_TRUE(read);
    // Qt's value() returns a copy; binding the reference to its member keeps that whole copy alive
    // to the end of the test.
    const FileUsage &stats = read->value("/t.jsonl").stats;
    EXPECT_FALSE(stats.cwd || stats.lastMessageID || stats.codexTotal || stats.geminiCredited || stats.lastModel || stats.title
                 || stats.messageKeys || stats.sharedKeys || stats.startedAt);

    // One entry without a required key spoils the whole file.
    for (const char *bad : {R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"buckets":{}}}})",
                            R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"kind":"claude"}}})",
                            R"({"/t.jsonl":{"mtime":1,"stats":{"kind":"claude","buckets":{}}}})",
                            R"({"/t.jsonl":{"mtime":1,"size":-2,"stats":{"kind":"claude","buckets":{}}}})",
                            R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"kind":"claude","buckets":{"1|m":{"input":1}}}}})",
                            R"({"ok":{"mtime":1,"size":2,"stats":{"kind":"claude","buckets":{}}},"bad":{}})",
                            R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"kind":"claude","buckets":{},"messageKeys":["12"]}}})",
                            R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"kind":"claude","buckets":{},"sharedKeys":["000000000000000g"]}}})",
                            R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"kind":"claude","buckets":{},"messageKeys":"00"}}})",
                            R"({"/t.jsonl":{"mtime":1,"size":2,"stats":{"kind":"claude","buckets":{},"startedAt":"1"}}})",
                            "[]", "{\"truncated", ""})
        EXPECT_FALSE(decodeIndex(bad)) << bad;
}

// Which file counts a message several hold: the older first line, then the path sorting first.
TEST(CostIndexShares, TheOlderFileCountsASharedMessage)
{
    // File time and size are the same for all entries, so the start time, the key sets and the
    // path decide the outcome.
    const auto entry = [](std::optional<double> startedAt, QSet<quint64> counted, std::optional<QSet<quint64>> shared = {}) {
        FileUsage usage = freshUsage(QStringLiteral("claude"));
        usage.messageKeys = std::move(counted);
        usage.sharedKeys = std::move(shared);
        usage.startedAt = startedAt;
        return IndexEntry{1, 1, usage};
    };
    using Shares = QHash<QString, QSet<quint64>>;
    // The expected map names the files to read again, each with the keys to leave out. With /b
    // from 100 holding 1 and 2, and /a from 200 holding 1, 2 and 3, /a is read again without 1 and
    // 2. An empty set means reading again with nothing left out, while an absent path means no
    // reading at all.
    const struct {
        const char *name;
        Index index;
        Shares expected;
    } cases[] = {
        {"the later file leaves the shared keys, whatever its path",
         {{"/b", entry(100, {1, 2})}, {"/a", entry(200, {1, 2, 3})}}, {{"/a", {1, 2}}}},
        {"a tie goes to the path sorting first", {{"/b", entry(100, {1})}, {"/a", entry(100, {1})}}, {{"/b", {1}}}},
        {"a file with no time comes last", {{"/a", entry(std::nullopt, {1})}, {"/b", entry(100, {1})}}, {{"/a", {1}}}},
        {"shares already right: nothing to read", {{"/b", entry(100, {1})}, {"/a", entry(200, {}, QSet<quint64>{1})}}, {}},
        {"the older file is gone: the later one counts its keys again", {{"/a", entry(200, {3}, QSet<quint64>{1, 2})}},
         {{"/a", {}}}},
        {"no keys in common", {{"/a", entry(100, {1})}, {"/b", entry(100, {2})}, {"/c", entry(100, {})}}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sharesToRescan(c.index), c.expected) << c.name;
}

TEST(CostIndexJson, PricingCacheKeepsItsTimeSince2001)
{
    PriceTable table;
    table.insert(QStringLiteral("claude-sonnet-4-5"), {3, 15, 0.3, 3.75});
    table.insert(QStringLiteral("gpt-5"), {1.25, 10, 0.125, std::nullopt});
    const CachedPricing cached{table, QDateTime::fromSecsSinceEpoch(1740871800, Qt::UTC)};
    const QByteArray bytes = encodePricing(cached);
    // 978307200 is the Unix time of 2001-01-01 UTC, so the stored number is 762564600.
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object().value("fetchedAt").toDouble(), 1740871800.0 - 978307200.0);
    EXPECT_EQ(decodePricing(bytes), cached);
    // Without the fetch time the cache is rejected, and so it is below when a single row lacks its
    // output price.
    EXPECT_FALSE(decodePricing(R"({"table":{}})"));
    EXPECT_FALSE(decodePricing(R"({"table":{"m":{"inputPerMillion":1}},"fetchedAt":0})"));
}

TEST(CostIndexJson, BucketKeys)
{
    EXPECT_EQ(bucketKey(20149, u"claude-sonnet-4-5"), QStringLiteral("20149|claude-sonnet-4-5"));
    // The key splits at the first "|", and both sides must be non-empty. QString::toLongLong would
    // accept a leading space or plus sign, so the last two rows need a stricter check of the day.
    const struct {
        const char *key;
        std::optional<qint64> day;
        const char *model;
    } cases[] = {
        {"20149|a|b", 20149, "a|b"}, {"20149|unknown", 20149, "unknown"}, {"abc|model", {}, ""},
        {"20149|", {}, ""},          {"|model", {}, ""},                  {"20149", {}, ""},
        {" 20149|m", {}, ""},        {"+20149|m", {}, ""},
    };
    for (const auto &c : cases) {
        const auto bucket = parseBucketKey(QString::fromUtf8(c.key));
        EXPECT_EQ(bucket ? std::optional<qint64>(bucket->day) : std::nullopt, c.day) << c.key;
        if (bucket) {
            EXPECT_EQ(bucket->model, QString::fromUtf8(c.model));
        }
    }
}

namespace {

const QTimeZone utc = QTimeZone::utc();
// Wednesday 2025-03-05 12:00 UTC; the week began on Monday 3 March, day 20150.
const QDateTime wednesday = QDateTime(QDate(2025, 3, 5), QTime(12, 0), utc);
// Days are counted from 1970-01-01, so this week is W to W + 6 and the previous one W - 7 to W -
// 1.
constexpr qint64 W = 20150;

// Sessions are listed newest file first, so an entry left at the default time of 0 goes behind
// those with a later one.
IndexEntry entry(const char *kind, std::optional<QString> cwd, std::initializer_list<std::pair<QString, TokenUsage>> buckets,
                 double mtime = 0)
{
    FileUsage usage = freshUsage(QString::fromUtf8(kind), cwd);
    for (const auto &[key, tokens] : buckets)
        usage.buckets.insert(key, tokens);
    return {mtime, 1, usage};
}

QString day(qint64 d, const char *model)
{
    return bucketKey(d, QString::fromUtf8(model));
}

// "gpt" has no cache-write price, and models such as "mystery" have no row at all, which makes
// them unpriced.
PriceTable prices()
{
    PriceTable table;
    table.insert(QStringLiteral("sonnet"), {3, 15, 0.3, 3.75});
    table.insert(QStringLiteral("gpt"), {1, 10, 0.1, std::nullopt});
    return table;
}

} // namespace

TEST(CostReportPublish, WeekEdgesHiddenFoldersAndUnpricedModels)
{
    Index index;
    // This week gets 1M input at 3 and 1M output at 15, last week 2M input at 3. The two malformed
    // keys at the end would add 27 each if they were not skipped.
    index.insert("/c/a.jsonl", entry("claude", QStringLiteral("/home/me/app"),
                                     {{day(W, "sonnet"), {1000000, 0, 0, 0}},
                                      {day(W + 6, "sonnet"), {0, 1000000, 0, 0}},
                                      {day(W + 7, "sonnet"), {5000000, 0, 0, 0}},      // next week: nowhere
                                      {day(W - 1, "sonnet"), {2000000, 0, 0, 0}},      // last week only
                                      {day(W - 8, "sonnet"), {9000000, 0, 0, 0}},      // before: nowhere
                                      {day(W, "mystery"), {500, 0, 0, 0}},
                                      {QStringLiteral("abc|sonnet"), {9000000, 0, 0, 0}},
                                      {QStringLiteral("20150|"), {9000000, 0, 0, 0}}},
                                     20));
    index.insert("/x/r.jsonl", entry("codex", std::nullopt, {{day(W + 1, "gpt"), {0, 0, 1000000, 0}}}, 30));
    // A path component starting with a dot hides the folder; otherwise this entry would add 27 to
    // the week.
    index.insert("/c/h.jsonl", entry("claude", QStringLiteral("/home/me/.hidden/app"), {{day(W, "sonnet"), {9000000, 0, 0, 0}}}));
    index.insert("/c/bar.jsonl", entry("claude", QStringLiteral("/home/me/app"), {{day(W, "a|b"), {7, 0, 0, 0}}}, 10));

    const CostReport report = CostReports::publish(index, prices(), wednesday, utc);
    // The 0.1 comes from the Codex entry, 1M cache reads at 0.1. The sum of 18.1 is also the basis
    // of the projection at the end.
    EXPECT_EQ(report.week, (CostBreakdown{3, 15, 0.1, 0}));
    EXPECT_EQ(report.previousWeek, (CostBreakdown{6, 0, 0, 0}));

    ASSERT_EQ(report.models.size(), 4u);
    EXPECT_EQ(report.models[0].key, QStringLiteral("sonnet"));
    EXPECT_EQ(report.models[1].key, QStringLiteral("gpt"));
    // Unpriced models come after every priced one that cost anything, more tokens first.
    EXPECT_EQ(report.models[2], (CostSlice{"mystery", "mystery", {500, 0, 0, 0}, std::nullopt, 0, false, std::nullopt}));
    EXPECT_EQ(report.models[3].key, QStringLiteral("a|b"));
    EXPECT_EQ(report.unpricedModels, (QStringList{"mystery", "a|b"}));

    // The Codex transcript has no folder: in the week and the sessions, not the projects.
    ASSERT_EQ(report.projects.size(), 1u);
    // The input is 1,000,000 + 500 + 7, as unpriced tokens still count in the usage. One priced
    // model is enough to mark the whole slice as priced.
    EXPECT_EQ(report.projects[0], (CostSlice{"/home/me/app", "app", {1000507, 1000000, 0, 0}, std::nullopt, 18, true, std::nullopt}));

    ASSERT_EQ(report.sessions.size(), 3u);
    // With neither title nor folder, the file name serves as both label and detail.
    EXPECT_EQ(report.sessions[0], (CostSlice{"/x/r.jsonl", "r.jsonl", {0, 0, 1000000, 0}, QStringLiteral("r.jsonl"), 0.1, true,
                                             QStringLiteral("codex")}));
    EXPECT_EQ(report.sessions[1].key, QStringLiteral("/c/a.jsonl"));
    EXPECT_EQ(report.sessions[1].label, QStringLiteral("app"));
    EXPECT_EQ(report.sessions[2].key, QStringLiteral("/c/bar.jsonl"));

    // Wednesday 12:00 is 2.5 days into the week.
    EXPECT_DOUBLE_EQ(*report.projectedMonthly, 18.1 / (2.5 * 86400) * 2592000);
}

TEST(CostReportPublish, OrderLimitTitlesAndProjectionEdges)
{
    Index index;
    // File times run from 0 to 59. With the two files at time 100 added below there are 62
    // sessions; the cap of 50 keeps those two and s59 down to s12.
    for (int i = 0; i < 60; ++i)
        index.insert(QStringLiteral("/c/s%1.jsonl").arg(i),
                     entry("claude", QStringLiteral("/p/ab12"), {{day(W, "sonnet"), {1, 0, 0, 0}}}, double(i)));
    // Same cost and tokens: by name. Same file time: by cost.
    index.insert("/c/late-b.jsonl", entry("gemini", QStringLiteral("/p/ab12"), {{day(W, "zz"), {5, 0, 0, 0}}}, 100));
    // Inserted second yet expected first in the report, so the order of insertion does not settle
    // a tie.
    index.insert("/c/late-a.jsonl", entry("gemini", QStringLiteral("/p/ab12"), {{day(W, "yy"), {5, 0, 0, 0}}}, 100));
    // The insert above has to come first, because operator[] would create an empty entry for an
    // unknown path.
    index["/c/late-a.jsonl"].stats.title = SessionHistory::TitleScan{QStringLiteral("Refactor the parser"), {}, {}, 0};

    const CostReport report = CostReports::publish(index, prices(), wednesday, utc);
    ASSERT_EQ(report.sessions.size(), 50u);
    EXPECT_EQ(report.sessions[0].key, QStringLiteral("/c/late-a.jsonl"));
    EXPECT_EQ(report.sessions[0].label, QStringLiteral("Refactor the parser"));
    // A title takes over the label and moves the folder name to the detail; the next session has
    // no title and keeps the folder name as its label.
    EXPECT_EQ(report.sessions[0].detail, QStringLiteral("ab12"));
    EXPECT_EQ(report.sessions[1].label, QStringLiteral("ab12"));
    EXPECT_EQ(report.sessions[2].key, QStringLiteral("/c/s59.jsonl"));
    EXPECT_EQ(report.sessions[49].key, QStringLiteral("/c/s12.jsonl"));
    EXPECT_EQ(report.models[1].key, QStringLiteral("yy"));
    EXPECT_EQ(report.models[2].key, QStringLiteral("zz"));

    // Monday 00:30: too early for a projection; 02:00 with $4: 4 / 7,200 s over 30 days.
    Index four;
    four.insert("/c/f.jsonl", entry("claude", {}, {{day(W, "sonnet"), {0, 0, 0, 1066667}}}));
    // This replaces the whole bucket map, so the bucket given on insertion no longer counts. 4M
    // input tokens at 1 per million make exactly 4.
    four["/c/f.jsonl"].stats.buckets = {{day(W, "gpt"), {4000000, 0, 0, 0}}};
    const QDate monday(2025, 3, 3);
    EXPECT_FALSE(CostReports::publish(four, prices(), QDateTime(monday, QTime(0, 30), utc), utc).projectedMonthly);
    EXPECT_DOUBLE_EQ(*CostReports::publish(four, prices(), QDateTime(monday, QTime(2, 0), utc), utc).projectedMonthly, 1440.0);

    // The week follows the zone: Sunday 23:00 UTC is already Monday in Tokyo.
    const QTimeZone tokyo("Asia/Tokyo");
    const QDateTime sundayNight(QDate(2025, 3, 9), QTime(23, 0), utc);
    // In Tokyo it is already 08:00 on 10 March, so the week starts that day. The same instant
    // taken in UTC still belongs to the week of 3 March.
    EXPECT_EQ(CostReports::weekStart(sundayNight, tokyo), QDateTime(QDate(2025, 3, 10), QTime(0, 0), tokyo));
    EXPECT_EQ(CostReports::weekStart(sundayNight, utc), QDateTime(monday, QTime(0, 0), utc));
    // The last argument shifts by whole weeks; -1 gives the Monday before.
    EXPECT_EQ(CostReports::weekStart(sundayNight, utc, -1), QDateTime(QDate(2025, 2, 24), QTime(0, 0), utc));
}

TEST(CostReportPublish, OneTranscriptCostsEveryDay)
{
    // The hidden folder and the bucket of day 1000 are deliberate: the cost of one transcript
    // ignores both the folder rule and the week limits.
    FileUsage usage = freshUsage(QStringLiteral("claude"), QStringLiteral("/home/me/.hidden"));
    usage.buckets.insert(day(1000, "sonnet"), {1000000, 0, 0, 0});
    usage.buckets.insert(day(W, "gpt"), {1000000, 0, 0, 0});
    usage.buckets.insert(day(W, "mystery"), {1000000, 0, 0, 0});
    // 1M sonnet input costs 3 and 1M gpt input costs 1; "mystery" adds nothing. The flag is true
    // once some model has a price, and false with the empty table below.
    EXPECT_EQ(CostReports::usageCost(usage, prices()), std::make_pair(4.0, true));
    EXPECT_EQ(CostReports::usageCost(usage, {}), std::make_pair(0.0, false));
}
