/*
 * Checks how intervals of agent activity become a weekly report: week bounds and day numbers in a
 * time zone, the totals and heatmap from build, concurrency, the persona read from a report, and
 * the streak of active days. Times are epoch seconds held as doubles, and day indexes count from
 * Monday as 0. The local helper turns wall-clock times into such seconds, and file wraps intervals
 * as input for build. Paris brings in the clock changes, while the cases on build's totals use
 * UTC, where each day has 24 hours.
 */
#include "core/shipped/ShippedWeek.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::ShippedWeek;

namespace {

const QTimeZone paris("Europe/Paris");

double local(int y, int mo, int d, int h = 0, int mi = 0, const QTimeZone &zone = paris)
{
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi), zone).toSecsSinceEpoch());
}

// One prompts value fills three neighbouring fields. The braces set fields by position, so
// reordering ShippedFileStats can shift the input without a compile error where types match.
ShippedFileStats file(const char *kind, std::vector<ShippedInterval> intervals, qint64 prompts = 0,
                      std::optional<QString> cwd = std::nullopt)
{
    return {QString::fromLatin1(kind), std::move(cwd), prompts, prompts, prompts, std::move(intervals), false, false, {}};
}

} // namespace

TEST(ShippedWeek, DaylightSavingWeeksInParis)
{
    ASSERT_TRUE(paris.isValid());
    // Monday 24 March 2025 holds the spring change (30 March), Monday 20 October the autumn one.
    const double spring = local(2025, 3, 24), autumn = local(2025, 10, 20), plain = local(2025, 6, 2);
    EXPECT_EQ(weekEnd(spring, paris) - spring, 167 * 3600);
    EXPECT_EQ(weekEnd(autumn, paris) - autumn, 169 * 3600);
    EXPECT_EQ(weekEnd(plain, paris) - plain, 168 * 3600);
    // The end is the next Monday's local midnight. Adding a fixed 168 hours would land at 01:00 on
    // 31 March.
    EXPECT_EQ(weekEnd(spring, paris), local(2025, 3, 31));

    // The hours after the change still land on their local hour and day.
    const ShippedReport r = build({file("claude", {{local(2025, 3, 30, 9, 50), local(2025, 3, 30, 10, 20)},
                                                   {local(2025, 3, 31, 0, 0) - 1800, local(2025, 3, 31, 0, 0) + 600}})},
                                  spring, paris);
    // 09:50 to 10:20 gives 600 s to hour 9 and 1200 s to hour 10. The second interval runs from
    // 23:30 to 00:10, so 1800 s count and 600 s fall into the next week.
    EXPECT_EQ(r.heatmap[6][9], 600);
    EXPECT_EQ(r.heatmap[6][10], 1200);
    EXPECT_EQ(r.heatmap[6][23], 1800);
    EXPECT_EQ(r.dailySeconds[6], 3600);
    EXPECT_EQ(r.agentSeconds, 3600);   // clipped at the week's end

    // Autumn: 02:00-03:00 happens twice on Sunday 26 October; both hours go to hour 2.
    const double firstTwo = local(2025, 10, 26, 0) + 2 * 3600;   // 02:00 CEST
    // Counting two hours from midnight picks the first 02:00 without asking Qt to resolve an
    // ambiguous local time.
    const ShippedReport a = build({file("codex", {{firstTwo, firstTwo + 7200}})}, autumn, paris);
    EXPECT_EQ(a.heatmap[6][2], 7200);
    EXPECT_EQ(a.dailySeconds[6], 7200);
}

TEST(ShippedWeek, IsoWeekStart)
{
    // Wednesday 2 April 2025, 10:00 in Paris: the week began Monday 31 March, after the change.
    const double now = local(2025, 4, 2, 10);
    EXPECT_EQ(isoWeekStart(now, paris), local(2025, 3, 31));
    // The offset steps in calendar weeks: 168 hours before 31 March 00:00 would be Sunday 23 March
    // 23:00.
    EXPECT_EQ(isoWeekStart(now, paris, -1), local(2025, 3, 24));
    EXPECT_EQ(isoWeekStart(local(2025, 3, 30, 23, 59), paris), local(2025, 3, 24));   // Sunday night
    EXPECT_EQ(isoWeekStart(local(2025, 1, 1, 12), paris), local(2024, 12, 30));
}

TEST(ShippedWeek, DayNumbers)
{
    const QTimeZone utc = QTimeZone::utc();
    EXPECT_EQ(dayNumber(0, utc), 0);
    // Days round down, not towards zero, or the second before the epoch would share day 0.
    EXPECT_EQ(dayNumber(-1, utc), -1);
    EXPECT_EQ(dayNumber(local(2025, 3, 30, 23, 59), paris) + 1, dayNumber(local(2025, 3, 31, 0, 1), paris));
    // This moment is 23:30 UTC on 31 December 1969, yet the local date decides.
    EXPECT_EQ(dayNumber(local(1970, 1, 1, 0, 30), paris), 0);
}

TEST(ShippedWeek, BuildAttributesFilesToTheWeek)
{
    const QTimeZone utc = QTimeZone::utc();
    const double ws = local(2025, 6, 2, 0, 0, utc), we = weekEnd(ws, utc);
    const double t = ws + 86400 * 2 + 9 * 3600 + 50 * 60;   // Wednesday 09:50

    EXPECT_EQ(build({}, ws, utc), ShippedReport(ws));
    // Intervals wholly outside leave no trace, not even a session or the 4 prompts.
    EXPECT_EQ(build({file("claude", {{ws - 500, ws - 1}, {we + 1, we + 9}}, 4)}, ws, utc), ShippedReport(ws));

    // An interval that ends exactly at the week's start still counts as a session and enters its
    // kind with 0 s; its share of the prompts is 0 of 100 seconds.
    const ShippedReport edge = build({file("claude", {{ws - 100, ws}}, 10)}, ws, utc);
    EXPECT_EQ(edge.sessions, 1);
    EXPECT_EQ(edge.secondsByKind, (QMap<QString, double>{{QStringLiteral("claude"), 0.0}}));
    EXPECT_EQ(edge.prompts, 0);

    // An interval without length has no share to compute, so its prompts count whole.
    const ShippedReport point = build({file("codex", {{t, t}}, 7)}, ws, utc);
    EXPECT_EQ(point.sessions, 1);
    EXPECT_EQ(point.prompts, 7);

    // 250 of 1000 seconds inside the week: 2.5 prompts round away from zero.
    const ShippedReport half = build({file("claude", {{ws - 750, ws + 250}}, 10)}, ws, utc);
    EXPECT_EQ(half.prompts, 3);

    const ShippedReport two = build({file("claude", {{t, t + 600}}, 0, QStringLiteral("/p")),
                                     file("codex", {{t + 300, t + 900}}, 0, QStringLiteral("/p")),
                                     file("codex", {{t + 3600, t + 3659}}, 0, QStringLiteral("/q"))},
                                    ws, utc);
    // Agent time adds overlaps twice (600 + 600 + 59); wall-clock time merges t to t + 900 into
    // one stretch.
    EXPECT_EQ(two.agentSeconds, 1200 + 59);
    EXPECT_EQ(two.wallClockSeconds, 900 + 59);
    EXPECT_EQ(two.maxConcurrency, 2);
    EXPECT_EQ(two.peakConcurrencyAt, t + 300);
    EXPECT_EQ(two.longestSessionSeconds, 600);
    // From 09:50 claude fills 600 s of hour 9 and codex joins for 300 s; hour 10 gets codex's
    // other 300 s and the 59 s from 10:50.
    EXPECT_EQ(two.heatmap[2][9], 600 + 300);
    EXPECT_EQ(two.heatmap[2][10], 300 + 59);
    ASSERT_EQ(two.projects.size(), 2u);
    EXPECT_EQ(two.projects[0], (ShippedProjectSlice{QStringLiteral("/p"), 1200, {QStringLiteral("claude"), QStringLiteral("codex")}}));
    EXPECT_EQ(two.projects[1].cwd, QStringLiteral("/q"));

    // An end and a start at the same second do not overlap, and without overlap there is no peak
    // time.
    const ShippedReport touching = build({file("claude", {{t, t + 600}}), file("codex", {{t + 600, t + 900}})}, ws, utc);
    EXPECT_EQ(touching.maxConcurrency, 1);
    EXPECT_FALSE(touching.peakConcurrencyAt);
    EXPECT_EQ(touching.wallClockSeconds, 900);

    // A piece over midnight splits between the two days.
    const double mid = ws + 3 * 86400;
    const ShippedReport night = build({file("claude", {{mid - 1800, mid + 1800}})}, ws, utc);
    EXPECT_EQ(night.dailySeconds[2], 1800);
    EXPECT_EQ(night.dailySeconds[3], 1800);
}

TEST(ShippedWeek, Concurrency)
{
    EXPECT_EQ(concurrency({}), (Concurrency{0, std::nullopt}));
    EXPECT_EQ(concurrency({{0, 3600}, {100, 159}}), (Concurrency{1, std::nullopt}));   // 59 s does not count
    // Exactly 60 s is long enough to count, and the peak is dated from 120, when the third
    // interval opens.
    EXPECT_EQ(concurrency({{0, 3600}, {100, 160}, {120, 500}}), (Concurrency{3, 120.0}));
    EXPECT_EQ(maxConcurrency({{0, 60}, {60, 120}}), 1);
}

TEST(ShippedWeek, Personas)
{
    auto report = [](double seconds, qint64 commits) {
        ShippedReport r(0);
        r.agentSeconds = seconds;
        r.git.commits = commits;
        return r;
    };
    // Puts all the time into one hour and one day, so a case can aim at a single persona rule.
    auto spread = [](ShippedReport r, int hour, int day) {
        r.heatmap[size_t(day)][size_t(hour)] = r.agentSeconds;
        r.dailySeconds[size_t(day)] = r.agentSeconds;
        return r;
    };
    EXPECT_FALSE(persona(report(30, 0)));
    EXPECT_EQ(persona(spread(report(30, 1), 14, 0)), ShippedPersona::shipper);
    EXPECT_FALSE(persona(report(0, 5)));

    ShippedReport c = spread(report(25200, 0), 14, 1);
    EXPECT_EQ(persona(c), ShippedPersona::marathon);
    // Three agents at once outrank the seven hours that made this report a marathon.
    c.maxConcurrency = 3;
    EXPECT_EQ(persona(c), ShippedPersona::conductor);
    EXPECT_EQ(persona(spread(report(21600, 0), 14, 1)), ShippedPersona::marathon);
    EXPECT_EQ(persona(spread(report(3600, 0), 5, 1)), ShippedPersona::nightOwl);
    EXPECT_EQ(persona(spread(report(3600, 0), 7, 1)), ShippedPersona::earlyBird);

    ShippedReport mix = spread(report(1000, 0), 14, 0);
    mix.heatmap[0][14] = 650;
    mix.heatmap[0][23] = 350;   // exactly 0.35 of the time at night
    EXPECT_EQ(persona(mix), ShippedPersona::nightOwl);

    ShippedReport weekend = spread(report(1000, 0), 14, 0);
    // Saturday holds 400 of 1000 seconds, enough for weekender.
    weekend.dailySeconds = {600, 0, 0, 0, 0, 400, 0};
    EXPECT_EQ(persona(weekend), ShippedPersona::weekender);

    ShippedReport steady = spread(report(6000, 0), 14, 0);
    steady.dailySeconds = {1000, 1000, 1000, 1000, 1000, 1000, 0};
    EXPECT_EQ(persona(steady), ShippedPersona::steady);
    // The total stays 6000 s, but five active days are too few for steady, which six reached.
    steady.dailySeconds = {1200, 1200, 1200, 1200, 1200, 0, 0};
    EXPECT_EQ(persona(steady), ShippedPersona::shipper);
}

TEST(ShippedWeek, Streak)
{
    // A streak may end today or yesterday, so a day not yet worked does not break it; the first
    // gap stops the count.
    const qint64 today = 20000;
    struct Case {
        QSet<qint64> days;
        qint64 want;
    } cases[] = {
        {{today}, 1},
        {{today - 1, today - 2}, 2},
        {{today, today - 2}, 1},
        {{today - 2}, 0},
        {{}, 0},
        {{today, today - 1, today - 2, today - 4}, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(streak(c.days, today), c.want);
}
