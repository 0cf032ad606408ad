#include "core/cost/CostReport.h"
#include "core/cost/TokenScan.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavrit;
using CostIndex::Index;
using CostIndex::IndexEntry;

namespace {

const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));

// $1 per million input tokens, so a million input tokens cost a dollar.
const PriceTable prices{{QStringLiteral("m"), ModelPricing{1, 2, std::nullopt, std::nullopt}},
                        {QStringLiteral("a|b"), ModelPricing{1, 2, std::nullopt, std::nullopt}},
                        {QStringLiteral("s"), ModelPricing{1, 2, std::nullopt, std::nullopt}}};

TokenUsage input(qint64 n) { return TokenUsage{n, 0, 0, 0}; }

IndexEntry entry(std::optional<QString> cwd, QMap<QString, TokenUsage> buckets, double mtime = 0,
                 const QString &kind = QStringLiteral("claude"))
{
    IndexEntry e;
    e.mtime = mtime;
    e.stats.kind = kind;
    e.stats.cwd = std::move(cwd);
    e.stats.buckets = std::move(buckets);
    return e;
}

QString key(qint64 day, const char *model = "m") { return QString::number(day) + u'|' + QString::fromLatin1(model); }

// Wednesday of a week in Berlin; the week began on Monday 2026-01-12 at 00:00 local time.
const QDateTime wednesday(QDate(2026, 1, 14), QTime(12, 0), berlin);
const qint64 W = TokenScan::dayNumber(double(QDateTime(QDate(2026, 1, 12), QTime(0, 0), berlin).toSecsSinceEpoch()), berlin);

} // namespace

TEST(CostPublication, WeekEdgesDecideWhereADayCounts)
{
    const struct {
        qint64 day;
        double week, previous;
    } cases[] = {
        {W - 8, 0, 0}, {W - 7, 0, 1}, {W - 1, 0, 1}, {W, 1, 0}, {W + 6, 1, 0}, {W + 7, 0, 0},
    };
    for (const auto &c : cases) {
        const Index index{{QStringLiteral("/t/a.jsonl"), entry(QStringLiteral("/w/app"), {{key(c.day), input(1'000'000)}})}};
        const CostReport r = CostReports::publish(index, prices, wednesday, berlin);
        EXPECT_DOUBLE_EQ(r.week.total(), c.week) << "day W" << c.day - W;
        EXPECT_DOUBLE_EQ(r.previousWeek.total(), c.previous) << "day W" << c.day - W;
        EXPECT_EQ(r.models.size(), c.week > 0 ? 1u : 0u);
    }
    EXPECT_EQ(CostReports::weekStart(wednesday, berlin), QDateTime(QDate(2026, 1, 12), QTime(0, 0), berlin));
}

TEST(CostPublication, HiddenFoldersBucketKeysAndMissingFolders)
{
    const Index index{
        // A hidden folder counts nowhere, this week or last.
        {QStringLiteral("/t/hidden.jsonl"),
         entry(QStringLiteral("/Users/me/.hidden/app"), {{key(W), input(5'000'000)}, {key(W - 1), input(1)}})},
        // Keys without a day or a model are skipped; a model may hold "|".
        {QStringLiteral("/t/keys.jsonl"),
         entry(QStringLiteral("/w/app"), {{QStringLiteral("abc|m"), input(7'000'000)},
                                          {QString::number(W) + u'|', input(7'000'000)},
                                          {QStringLiteral("m"), input(7'000'000)},
                                          {key(W, "a|b"), input(2'000'000)}})},
        // No folder: in the week, the models and the sessions, not the projects.
        {QStringLiteral("/t/rollout-1.jsonl"), entry(std::nullopt, {{key(W), input(1'000'000)}}, 5, QStringLiteral("codex"))},
    };
    const CostReport r = CostReports::publish(index, prices, wednesday, berlin);
    EXPECT_DOUBLE_EQ(r.week.total(), 3);
    EXPECT_DOUBLE_EQ(r.previousWeek.total(), 0);
    ASSERT_EQ(r.models.size(), 2u);
    EXPECT_EQ(r.models[0].key, QStringLiteral("a|b"));
    ASSERT_EQ(r.projects.size(), 1u);
    EXPECT_EQ(r.projects[0].key, QStringLiteral("/w/app"));
    EXPECT_EQ(r.projects[0].label, QStringLiteral("app"));
    ASSERT_EQ(r.sessions.size(), 2u);
    // The newest file first; without folder or title its own file name names it.
    EXPECT_EQ(r.sessions[0].key, QStringLiteral("/t/rollout-1.jsonl"));
    EXPECT_EQ(r.sessions[0].label, QStringLiteral("rollout-1.jsonl"));
    EXPECT_EQ(r.sessions[0].detail, QStringLiteral("rollout-1.jsonl"));
    EXPECT_EQ(r.sessions[0].kind, QStringLiteral("codex"));
}

TEST(CostPublication, OrderUnpricedModelsAndTheSessionCap)
{
    Index index;
    index.insert(QStringLiteral("/t/models.jsonl"),
                 entry(QStringLiteral("/w/app"), {{key(W, "zz-unpriced"), input(9'000'000)},
                                                  {key(W, "m"), input(1'000'000)},
                                                  {key(W, "a|b"), input(1'000'000)}}));
    for (int i = 0; i < 60; ++i)
        index.insert(QStringLiteral("/t/s%1.jsonl").arg(i, 2, 10, QLatin1Char('0')),
                     entry(QStringLiteral("/w/app"), {{key(W, "s"), input(1000 * (i % 2 + 1))}}, 100 + i / 2));
    const CostReport r = CostReports::publish(index, prices, wednesday, berlin);
    // Same cost and tokens: by name; the unpriced model after all that cost something.
    ASSERT_EQ(r.models.size(), 4u);
    EXPECT_EQ(r.models[0].key, QStringLiteral("a|b"));
    EXPECT_EQ(r.models[1].key, QStringLiteral("m"));
    EXPECT_EQ(r.models[3].key, QStringLiteral("zz-unpriced"));
    EXPECT_FALSE(r.models[3].priced);
    EXPECT_EQ(r.models[3].cost, 0);
    EXPECT_EQ(r.unpricedModels, QStringList{QStringLiteral("zz-unpriced")});
    // Its tokens count in the project's usage, not in its cost.
    EXPECT_EQ(r.projects[0].usage.input, 11'000'000 + 90'000);
    // 61 sessions: the 50 newest files stay; at equal times the dearer one comes first.
    ASSERT_EQ(r.sessions.size(), 50u);
    EXPECT_EQ(r.sessions[0].key, QStringLiteral("/t/s59.jsonl"));
    EXPECT_EQ(r.sessions[1].key, QStringLiteral("/t/s58.jsonl"));
    EXPECT_EQ(r.sessions[49].key, QStringLiteral("/t/s10.jsonl"));
}

TEST(CostPublication, TheProjectionWaitsForTheFirstHour)
{
    const Index index{{QStringLiteral("/t/a.jsonl"), entry(QStringLiteral("/w/app"), {{key(W), input(4'000'000)}})}};
    const QDate monday(2026, 1, 12);
    EXPECT_FALSE(CostReports::publish(index, prices, QDateTime(monday, QTime(0, 30), berlin), berlin).projectedMonthly);
    const auto at2 = CostReports::publish(index, prices, QDateTime(monday, QTime(2, 0), berlin), berlin).projectedMonthly;
    ASSERT_TRUE(at2);
    EXPECT_NEAR(*at2, 4.0 / 7200 * 2592000, 1e-9);
    EXPECT_NEAR(*at2, 1440.0, 1e-9);
}
