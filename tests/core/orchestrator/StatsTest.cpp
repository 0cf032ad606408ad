/*
 * Checks how recorded runs add up under a "cli|tier" key, when a first-pass rate exists, and that
 * the JSON form restores equal stats or is refused when a key is missing.
 */
#include "core/orchestrator/RevozevStats.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(RevozevStats, RecordsSamplesPerCliAndTier)
{
    RevozevStats stats;
    stats.record(QStringLiteral("codex"), RevozevTier::quick, true, false, 0.5, 10);
    EXPECT_EQ(stats.samples.keys(), QStringList{QStringLiteral("codex|quick")});
    stats.record(QStringLiteral("codex"), RevozevTier::quick, false, false, 0.25, 5);
    // A failure is never a first pass.
    stats.record(QStringLiteral("codex"), RevozevTier::quick, true, true, 0.25, 1);
    // Three runs; only the first counts as a first pass, since the third also failed. The amounts
    // add up: 0.5 + 0.25 + 0.25 = 1.0 and 10 + 5 + 1 = 16.
    EXPECT_EQ(stats.samples.value(QStringLiteral("codex|quick")), (RevozevStats::Sample{3, 1, 1, 1.0, 16}));
    const auto rate = stats.firstPassRate(QStringLiteral("codex"), RevozevTier::quick);
    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(rate->rate, 1.0 / 3.0);
    EXPECT_EQ(rate->runs, 3);
    EXPECT_FALSE(stats.firstPassRate(QStringLiteral("codex"), RevozevTier::deep));
    EXPECT_FALSE(stats.firstPassRate(QStringLiteral("claude"), RevozevTier::quick));

    // An entry with zero runs gives no rate, just like a missing one, rather than dividing by
    // zero.
    stats.samples.insert(QStringLiteral("gemini|deep"), {});
    EXPECT_FALSE(stats.firstPassRate(QStringLiteral("gemini"), RevozevTier::deep));
}

TEST(RevozevStats, JsonRoundTripAndRequiredKeys)
{
    RevozevStats stats;
    stats.record(QStringLiteral("claude"), RevozevTier::deep, true, false, 1.25, 90.5);
    stats.record(QStringLiteral("gemini"), RevozevTier::standard, false, true, 0, 3);
    const QByteArray bytes = QJsonDocument(toJson(stats)).toJson(QJsonDocument::Compact);
    EXPECT_EQ(revozevStatsFromJson(QJsonDocument::fromJson(bytes).object()), stats);

    QJsonObject broken = toJson(stats);
    // Qt hands out nested objects as copies, so the changed sample has to be inserted back level
    // by level, or `broken` would still be complete.
    QJsonObject samples = broken.value(QStringLiteral("samples")).toObject();
    QJsonObject sample = samples.value(QStringLiteral("claude|deep")).toObject();
    sample.remove(QStringLiteral("seconds"));
    samples.insert(QStringLiteral("claude|deep"), sample);
    broken.insert(QStringLiteral("samples"), samples);
    QString error;
    EXPECT_FALSE(revozevStatsFromJson(broken, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("seconds"))) << error.toStdString();
    // The "samples" key itself is required, but it may hold an empty object.
    EXPECT_FALSE(revozevStatsFromJson(QJsonObject{}));
    EXPECT_EQ(revozevStatsFromJson(QJsonObject{{"samples", QJsonObject{}}}), RevozevStats{});
}
