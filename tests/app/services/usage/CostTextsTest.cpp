/*
 * Checks with tables of cases how counts and week-over-week changes become short text in a given
 * locale.
 */
#include "app/services/usage/CostTexts.h"

#include <gtest/gtest.h>

using namespace kavrit;

TEST(CostTexts, CompactCountsByMagnitude)
{
    const QLocale en(QStringLiteral("en_US"));
    // The cases sit on both sides of each switch: 9,999 is still written in full and 10,000
    // becomes 10 k. Above a million there is no larger unit, so 1.234 billion reads 1,234 M.
    const struct {
        qint64 count;
        const char *text;
    } cases[] = {
        {0, "0"}, {9'876, "9,876"}, {9'999, "9,999"}, {10'000, "10 k"}, {125'400, "125 k"},
        {1'000'000, "1 M"}, {2'500'000, "2.5 M"}, {2'540'000, "2.5 M"}, {1'234'000'000, "1,234 M"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatCompactCount(c.count, en), QString::fromLatin1(c.text)) << c.count;
    // The interface language's separators, not the system's.
    EXPECT_EQ(formatCompactCount(2'500'000, QLocale(QStringLiteral("de_DE"))), QStringLiteral("2,5 M"));
}

TEST(CostTexts, WeekOverWeekChange)
{
    const QLocale en(QStringLiteral("en_US"));
    // The text holds the rounded size of the change without a sign, and the flag says whether it
    // went up: 123.4 against 100 gives 23% and true.
    const struct {
        double current;
        std::optional<double> previous;
        std::optional<DeltaText> delta;
    } cases[] = {
        {104.9, 100, std::nullopt},               // below 5 %
        {105, 100, DeltaText{QStringLiteral("5%"), true}},
        {80, 100, DeltaText{QStringLiteral("20%"), false}},
        {123.4, 100, DeltaText{QStringLiteral("23%"), true}},
        {50, 0, std::nullopt},                    // nothing last week
        {0, 100, std::nullopt},                   // nothing this week
        {50, std::nullopt, std::nullopt},
        {std::nan(""), 100, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDelta(c.current, c.previous, en), c.delta) << c.current;
    const std::optional<DeltaText> fr = formatDelta(80, 100, QLocale(QStringLiteral("fr_FR")));
    ASSERT_TRUE(fr);
    // Four characters are "20", one separator and the percent sign. Which kind of space the locale
    // puts there is left open.
    EXPECT_TRUE(fr->text.startsWith(QStringLiteral("20")) && fr->text.endsWith(u'%') && fr->text.size() == 4);
}
