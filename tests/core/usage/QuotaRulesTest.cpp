/*
 * Pins down how quota windows are turned into what the user sees: a rounded label, a tint, a short
 * list, a headline and a gauge fraction. Windows are built by a small helper and judged against
 * one fixed instant, so the results do not depend on the clock. A window whose reset time has
 * passed loses its warning colour and cannot supply the headline.
 */
#include "core/usage/QuotaRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kavrit;

namespace {

const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// By default a session window without a reset time, which counts as live at any instant.
QuotaWindow window(double percent, std::optional<QDateTime> resetsAt = std::nullopt,
                   QuotaWindow::Kind kind = QuotaWindow::Kind::session)
{
    QuotaWindow w;
    w.kind = kind;
    w.percent = percent;
    w.resetsAt = resetsAt;
    return w;
}

} // namespace

TEST(QuotaRules, LabelAndTintFollowThePercent)
{
    struct Case {
        double percent;
        std::optional<QDateTime> resetsAt;
        const char *label;
        QuotaTint tint;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Amber starts at 75 and red at 90, so 89.6 is labelled 90% but stays amber. NaN and 1e300
    // have no printable number and get a dash; 1e300 is still red, while NaN stays neutral.
    const Case cases[] = {
        {0, std::nullopt, "0%", QuotaTint::neutral},
        {74.4, std::nullopt, "74%", QuotaTint::neutral},
        {74.5, std::nullopt, "75%", QuotaTint::neutral},  // the colour reads the unrounded value
        {74.99, std::nullopt, "75%", QuotaTint::neutral},
        {75, std::nullopt, "75%", QuotaTint::amber},
        {87.49, std::nullopt, "87%", QuotaTint::amber},
        {89.6, std::nullopt, "90%", QuotaTint::amber},
        {90, std::nullopt, "90%", QuotaTint::red},
        {120, std::nullopt, "120%", QuotaTint::red},
        {100, now.addSecs(-1), "100%", QuotaTint::neutral},  // already reset
        {100, now, "100%", QuotaTint::red},                  // resetting this instant is live
        {95, now.addSecs(3600), "95%", QuotaTint::red},
        {nan, std::nullopt, "\u2013%", QuotaTint::neutral},
        {1e300, std::nullopt, "\u2013%", QuotaTint::red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        const QuotaWindow w = window(c.percent, c.resetsAt);
        EXPECT_EQ(QuotaRules::percentText(w.percent), QString::fromUtf8(c.label));
        EXPECT_EQ(QuotaRules::tint(w, now), c.tint);
    }
}

TEST(QuotaRules, ShownWindowsAndHeadline)
{
    std::vector<QuotaWindow> five;
    for (double p : {90.0, 70.0, 50.0, 30.0, 10.0})
        five.push_back(window(p));
    // Five windows are cut to the first three in their given order, 90, 70 and 50; three or fewer
    // pass unchanged.
    const auto shown = QuotaRules::shownWindows(five);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].percent, 90);
    EXPECT_EQ(shown[2].percent, 50);
    const std::vector<QuotaWindow> three(five.begin(), five.begin() + 3);
    EXPECT_EQ(QuotaRules::shownWindows(three), three);
    EXPECT_TRUE(QuotaRules::shownWindows({}).empty());

    EXPECT_FALSE(QuotaRules::headline({}, now));
    // The reset window is skipped; of two equal highest values the first wins.
    std::vector<QuotaWindow> mixed = {window(99, now.addSecs(-60)), window(87.5, std::nullopt, QuotaWindow::Kind::weekly),
                                      window(87.5, std::nullopt, QuotaWindow::Kind::weeklyOpus), window(20)};
    const auto top = QuotaRules::topLiveWindow(mixed, now);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, QuotaWindow::Kind::weekly);
    // 87.5 rounds up to 88% and lies between 75 and 90, hence amber. The extra parentheses keep
    // the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(QuotaRules::headline(mixed, now), (QuotaRules::QuotaHeadline{QStringLiteral("88%"), QuotaTint::amber}));
    // With nothing but an expired window there is no headline, just as for an empty list.
    EXPECT_FALSE(QuotaRules::headline({window(99, now.addSecs(-60))}, now));
}

TEST(QuotaRules, GaugeFractionStaysInsideTheBar)
{
    // The percentage is divided by 100 and held between 0 and 1; NaN gives an empty bar.
    EXPECT_EQ(QuotaRules::gaugeFraction(-5), 0);
    EXPECT_EQ(QuotaRules::gaugeFraction(50), 0.5);
    EXPECT_EQ(QuotaRules::gaugeFraction(250), 1);
    EXPECT_EQ(QuotaRules::gaugeFraction(std::numeric_limits<double>::quiet_NaN()), 0);
}
