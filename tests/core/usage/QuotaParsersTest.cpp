/*
 * Feeds hand-written JSON to the two quota parsers and compares the windows, reset instants and
 * extra usage they return. ClaudeQuota::parse takes one response body, while
 * CodexQuota::parseRollout takes a list of log lines and settles on a single record. Both return
 * an optional, so the tests assert that a result exists before they look inside it. Missing or
 * unusable values are expected to come back as empty optionals, not as zeros.
 */
#include "core/usage/QuotaParsers.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace kavrit;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

} // namespace

TEST(ClaudeQuota, ReadsFixedAndModelWindowsWithExtraUsage)
{
    // Four windows come out of this body: the three fixed ones with a value and the scoped Sonnet
    // entry. The limit with an empty display name and the one of kind "daily" yield nothing.
    const QByteArray body = R"({
        "five_hour": {"utilization": 42.5, "resets_at": "2026-03-01T15:00:00.123456+02:00"},
        "seven_day": {"utilization": 130, "resets_at": "2026-03-05T10:00:00Z"},
        "seven_day_opus": {"utilization": 10, "resets_at": null},
        "seven_day_sonnet": null,
        "limits": [
            {"kind": "weekly_scoped", "percent": 5, "scope": {"model": {"display_name": "Opus"}}},
            {"kind": "weekly_scoped", "percent": 7, "resets_at": "2026-03-06T00:00:00Z",
             "scope": {"model": {"display_name": "Sonnet"}}},
            {"kind": "weekly_scoped", "percent": 8, "scope": {"model": {"display_name": ""}}},
            {"kind": "daily", "percent": 9, "scope": {"model": {"display_name": "Haiku"}}}
        ],
        "extra_usage": {"is_enabled": true, "used_credits": 1250, "monthly_limit": 5000, "currency": "EUR"},
        "other": 1
    })";
    const auto quota = ClaudeQuota::parse(body);
    ASSERT_TRUE(quota);
    // Stops the test on a wrong count, because the lines below index up to windows[3].
    ASSERT_EQ(quota->windows.size(), 4u);
    EXPECT_EQ(quota->windows[0].id(), "claude.session");
    EXPECT_EQ(quota->windows[0].percent, 42.5);
    EXPECT_EQ(quota->windows[0].resetsAt, utc(2026, 3, 1, 13, 0));   // fraction dropped, offset kept
    EXPECT_EQ(quota->windows[1].percent, 130);                        // not clamped
    EXPECT_EQ(quota->windows[1].resetsAt, utc(2026, 3, 5, 10, 0));
    EXPECT_EQ(quota->windows[2].id(), "claude.weeklyOpus");
    EXPECT_FALSE(quota->windows[2].resetsAt);
    // "Opus" is skipped beside the fixed Opus window; "Sonnet" stands in for the missing one.
    EXPECT_EQ(quota->windows[3].id(), "claude.weeklyModel.Sonnet");
    EXPECT_EQ(quota->windows[3].resetsAt, utc(2026, 3, 6, 0, 0));
    EXPECT_TRUE(quota->extraUsageEnabled);
    // Credits arrive in minor units, with two decimal places when the body names none: 1250
    // becomes 12.5 and the limit of 5000 becomes 50.
    EXPECT_EQ(quota->extraUsageUsed, 12.5);
    EXPECT_EQ(quota->extraUsageLimit, 50.0);
    EXPECT_EQ(quota->extraUsageCurrency, QStringLiteral("EUR"));
}

TEST(ClaudeQuota, EdgeBodies)
{
    struct Case {
        const char *name;
        QByteArray body;
        size_t windows;   // 0: no quota at all
    };
    // Extra usage alone does not make a quota. A null utilization drops just its own window, but
    // one malformed entry in "limits" discards the whole list: the valid Haiku entry after the 1
    // is not counted, which leaves the seven_day window.
    const Case cases[] = {
        {"not json", "five_hour", 0},
        {"array", "[]", 0},
        {"all null, extra usage alone", R"({"five_hour":null,"seven_day":null,"extra_usage":{"is_enabled":true}})", 0},
        {"null utilization", R"({"five_hour":{"utilization":null},"seven_day":{"utilization":3}})", 1},
        {"one limit not an object", R"({"seven_day":{"utilization":3},"limits":[1,
            {"kind":"weekly_scoped","percent":5,"scope":{"model":{"display_name":"Haiku"}}}]})", 1},
    };
    for (const Case &c : cases) {
        const auto quota = ClaudeQuota::parse(c.body);
        // An absent quota is counted as 0 windows, so one comparison covers both outcomes.
        EXPECT_EQ(quota ? quota->windows.size() : 0u, c.windows) << c.name;
    }
}

TEST(ClaudeQuota, ResetTimesAndCreditPlaces)
{
    // A reset time needs the "T" separator and a zone. The offset is subtracted to reach UTC:
    // 15:00 at -01:30 is 16:30, with the half second dropped.
    EXPECT_EQ(QuotaTimes::resetTime("2026-03-01T15:00:00Z"), utc(2026, 3, 1, 15, 0));
    EXPECT_EQ(QuotaTimes::resetTime("2026-03-01T15:00:00.5-01:30"), utc(2026, 3, 1, 16, 30));
    EXPECT_FALSE(QuotaTimes::resetTime("2026-03-01T15:00:00.123"));   // no zone
    EXPECT_FALSE(QuotaTimes::resetTime("2026-03-01 15:00:00Z"));

    // With decimal_places 0 the credits are already whole units, so 7 stays 7.0 instead of
    // becoming 0.07. The limit is absent from the body and stays empty.
    const auto places0 = ClaudeQuota::parse(
        R"({"five_hour":{"utilization":1},"extra_usage":{"is_enabled":true,"decimal_places":0,"used_credits":7}})");
    ASSERT_TRUE(places0);
    EXPECT_EQ(places0->extraUsageUsed, 7.0);
    EXPECT_FALSE(places0->extraUsageLimit);
    // Once extra usage is disabled, the amount and currency are left empty although the body
    // supplies both.
    const auto disabled = ClaudeQuota::parse(
        R"({"five_hour":{"utilization":1},"extra_usage":{"is_enabled":false,"used_credits":7,"currency":"USD"}})");
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(disabled->extraUsageEnabled);
    EXPECT_FALSE(disabled->extraUsageUsed);
    EXPECT_FALSE(disabled->extraUsageCurrency);
}

TEST(CodexQuota, NewestUsableRecordWins)
{
    // The 11:00 record is the newest but has no usable percentage, so the one from 10:00 is
    // expected. The last two lines must be passed over without spoiling the result.
    const QStringList lines = {
        R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"event_msg","payload":{"type":"token_count",)"
        R"("rate_limits":{"primary":{"used_percent":1,"window_minutes":300},"secondary":{"used_percent":2}}}})",
        R"({"timestamp":"2026-03-01T10:00:00.250Z","type":"event_msg","payload":{"type":"token_count",)"
        R"("rate_limits":{"plan_type":"plus","primary":{"used_percent":12.5,"window_minutes":1440,"resets_at":1772370000},)"
        R"("secondary":{"used_percent":40,"window_minutes":1441}}}})",
        R"({"timestamp":"2026-03-01T11:00:00.000Z","payload":{"rate_limits":{"primary":{"used_percent":null},"secondary":{}}}})",
        R"({"payload":{"note":"rate_limits mentioned without quotes"}})",
        "not json",
    };
    const auto quota = CodexQuota::parseRollout(lines);
    ASSERT_TRUE(quota);
    ASSERT_EQ(quota->windows.size(), 2u);
    EXPECT_EQ(quota->windows[0].id(), "codex.session");   // 1,440 minutes is still a session
    EXPECT_EQ(quota->windows[0].percent, 12.5);
    EXPECT_EQ(quota->windows[0].resetsAt, QDateTime::fromSecsSinceEpoch(1772370000, QTimeZone::utc()));
    // The length decides the kind, with the border just above a day: 1,440 minutes is a session,
    // 1,441 is weekly.
    EXPECT_EQ(quota->windows[1].id(), "codex.weekly");
    EXPECT_FALSE(quota->windows[1].resetsAt);
    EXPECT_EQ(quota->planType, QStringLiteral("plus"));
    EXPECT_EQ(quota->capturedAt, utc(2026, 3, 1, 10, 0).addMSecs(250));

    EXPECT_FALSE(CodexQuota::parseRollout({}));
    // A timestamp without a fraction leaves capturedAt empty, yet the record still counts. A
    // length of 0 minutes gives a weekly window even in the "primary" slot.
    const auto plainStamp = CodexQuota::parseRollout(
        {R"({"timestamp":"2026-03-01T10:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":3,"window_minutes":0}}}})"});
    ASSERT_TRUE(plainStamp);
    EXPECT_FALSE(plainStamp->capturedAt);
    EXPECT_EQ(plainStamp->windows[0].kind, QuotaWindow::Kind::weekly);
}
