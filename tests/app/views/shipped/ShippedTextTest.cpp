/*
 * Pins down the texts of the Shipped page in English and French: counts, changes, workdays,
 * parallelism, weekdays, week ranges and persona lines. The formatters read the language from the
 * shared L10n object, so each test selects one before it compares, and the fixture restores the
 * earlier preference. Dates are built in an explicit Paris zone, which keeps the results
 * independent of the machine's zone.
 */
#include "app/views/shipped/ShippedText.h"

#include "app/base/L10n.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

const QTimeZone paris("Europe/Paris");

double local(int y, int mo, int d, int h = 0)
{
    return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, 0), paris).toSecsSinceEpoch());
}

class ShippedTextTest : public ::testing::Test {
protected:
    // The preference is process-wide, so it is kept here and put back in TearDown() even when a
    // test fails halfway.
    void SetUp() override { m_before = L10n::shared().preference(); }
    void TearDown() override { L10n::shared().setPreference(m_before); }
    static void use(const char *language) { L10n::shared().setPreference(QString::fromLatin1(language)); }

private:
    QString m_before;
};

// Only the two times that parallelism is computed from are set; the rest of the report stays as
// constructed.
ShippedReport ratio(double agent, double wall)
{
    ShippedReport r(0);
    r.agentSeconds = agent;
    r.wallClockSeconds = wall;
    return r;
}

} // namespace

TEST_F(ShippedTextTest, CountsInEnglishAndFrench)
{
    // Counts below 10,000 are written out with separators, and so is -12,000. From 10,000 on they
    // become k, from a million on M. The unit is chosen before rounding, so 999,999 gives "1000 k"
    // and not "1 M". Halves go to the even digit: 12.5 gives 12, 13.5 gives 14, and 1.25 gives
    // 1.2.
    struct Case {
        qint64 count;
        const char *en;
        const char *fr;
    } cases[] = {
        {9999, "9,999", "9\u202F999"},
        {-12000, "-12,000", "-12\u202F000"},
        {10000, "10 k", "10 k"},
        {12345, "12 k", "12 k"},
        {12500, "12 k", "12 k"},   // ties to even
        {13500, "14 k", "14 k"},
        {999999, "1000 k", "1000 k"},
        {1234567, "1.2 M", "1,2 M"},
        {1250000, "1.2 M", "1,2 M"},
        {3000000, "3 M", "3 M"},
    };
    for (const char *language : {"en", "fr"}) {
        use(language);
        for (const Case &c : cases) {
            const QString want = QString::fromUtf8(language[0] == 'e' ? c.en : c.fr);
            EXPECT_EQ(formatCompactCount(c.count), want) << language << ' ' << c.count;
        }
    }
    // The French group separator is the locale's; accept either narrow or plain no-break space.
    use("fr");
    // Seven digits and two separators make nine characters; either kind of no-break space is a
    // single UTF-16 unit.
    EXPECT_EQ(formatCount(1234567).size(), 9);
}

TEST_F(ShippedTextTest, DeltaWorkdaysAndParallelism)
{
    use("en");
    // A change of 4% is too small to show, while 5% is shown. The flag is true for a rise: from
    // 100 to 1500 is 1400 more, so "1,400%" and true. A missing or zero value on either side
    // tested here gives no delta.
    EXPECT_FALSE(formatDelta(100, 104));
    EXPECT_EQ(formatDelta(100, 105), (ShippedDelta{QStringLiteral("5%"), true}));
    EXPECT_EQ(formatDelta(100, 50), (ShippedDelta{QStringLiteral("50%"), false}));
    EXPECT_EQ(formatDelta(100, 1500), (ShippedDelta{QStringLiteral("1,400%"), true}));
    EXPECT_FALSE(formatDelta(std::nullopt, 50));
    EXPECT_FALSE(formatDelta(0, 50));
    EXPECT_FALSE(formatDelta(100, 0));

    // A workday is 8 hours, or 28,800 seconds. 57,600 / 28,800 = 2 is the first value shown, and
    // one second less gives nothing. 100,800 gives 3.5 with its decimal, while 302,400 is 10.5 and
    // is rounded to a whole number.
    EXPECT_FALSE(formatWorkdays(57599));
    EXPECT_EQ(formatWorkdays(57600), QStringLiteral("2"));
    EXPECT_EQ(formatWorkdays(100800), QStringLiteral("3.5"));
    EXPECT_EQ(formatWorkdays(288000), QStringLiteral("10"));
    EXPECT_EQ(formatWorkdays(302400), QStringLiteral("10"));   // 10.5 ties to even
    EXPECT_EQ(formatWorkdays(331200), QStringLiteral("12"));   // 11.5 ties to even

    // A wall time of 600 seconds gives no figure, although the ratio would be about 167. With
    // enough wall time the ratio has to reach 1.2: 1190 / 1000 is left out. Unlike workdays, a
    // whole ratio keeps its decimal, as in "2.0".
    EXPECT_FALSE(formatParallelism(ratio(100000, 600)));
    EXPECT_FALSE(formatParallelism(ratio(1190, 1000)));
    EXPECT_EQ(formatParallelism(ratio(1200, 1000)), QStringLiteral("1.2"));
    EXPECT_EQ(formatParallelism(ratio(2000, 1000)), QStringLiteral("2.0"));

    use("fr");
    EXPECT_EQ(formatDelta(100, 105)->text, QStringLiteral("5\u202F%"));
    EXPECT_EQ(formatWorkdays(100800), QStringLiteral("3,5"));
    EXPECT_EQ(formatParallelism(ratio(2500, 1000)), QStringLiteral("2,5"));
}

TEST_F(ShippedTextTest, DaysWeeksAndDurations)
{
    use("en");
    QStringList initials;
    // Day 0 is Monday and day 6 is Sunday.
    for (int d = 0; d < 7; ++d)
        initials << weekdaySymbol(d, WeekdaySymbols::veryShort);
    EXPECT_EQ(initials.join(u' '), QStringLiteral("M T W T F S S"));
    EXPECT_EQ(weekdayName(0), QStringLiteral("Monday"));
    EXPECT_EQ(weekdayName(6), QStringLiteral("Sunday"));
    EXPECT_EQ(formatWeekdayHour(local(2025, 6, 4, 15), paris), QStringLiteral("Wednesday 3 PM"));
    EXPECT_EQ(formatWeekRange(local(2025, 6, 2), paris), QStringLiteral("Jun 2 – 8"));
    // The second month is named only when the week crosses into it.
    EXPECT_EQ(formatWeekRange(local(2025, 3, 31), paris), QStringLiteral("Mar 31 – Apr 6"));
    EXPECT_EQ(weekLabel(0), QStringLiteral("This week"));
    EXPECT_EQ(weekLabel(-1), QStringLiteral("Last week"));
    // Two weeks back from Wednesday 18 June: the week of Monday 2 June.
    EXPECT_EQ(weekLabel(-2, local(2025, 6, 18, 12), paris), QStringLiteral("Jun 2 – 8"));

    ShippedReport r(0);
    // A day without work and one of 45 seconds both read "1m", the least that is shown. Above
    // that, minutes are cut off and not rounded: 3599 seconds is "59m".
    EXPECT_EQ(personaDescription(ShippedPersona::marathon, r), QStringLiteral("1m of agent work in a single day."));
    r.dailySeconds[3] = 45;
    EXPECT_EQ(personaDescription(ShippedPersona::marathon, r), QStringLiteral("1m of agent work in a single day."));
    r.dailySeconds[3] = 19800;
    EXPECT_EQ(personaDescription(ShippedPersona::marathon, r), QStringLiteral("5h 30m of agent work in a single day."));
    r.dailySeconds[3] = 3599;
    EXPECT_EQ(personaDescription(ShippedPersona::marathon, r), QStringLiteral("59m of agent work in a single day."));
    r.maxConcurrency = 4;
    EXPECT_EQ(personaDescription(ShippedPersona::conductor, r),
              QStringLiteral("Up to 4 agents working at once. You don't type faster: you direct."));
    EXPECT_EQ(personaDescription(ShippedPersona::steady, r), QStringLiteral("Active six days out of seven."));

    use("fr");
    EXPECT_EQ(weekdayName(0), QStringLiteral("lundi"));
    EXPECT_EQ(formatWeekdayHour(local(2025, 6, 4, 15), paris), QStringLiteral("mercredi 15 h"));
    EXPECT_EQ(formatWeekRange(local(2025, 6, 2), paris), QStringLiteral("2–8 juin"));
    EXPECT_EQ(formatShortDuration(19800), QStringLiteral("5 h 30 min"));
    EXPECT_EQ(weekLabel(0), L("shipped.week.this"));
    // The check before would also hold if the lookup fell back to English; this one rules that
    // out.
    EXPECT_NE(weekLabel(0), QStringLiteral("This week"));
}
