/*
 * Checks the way from a price catalogue to a displayed amount. JSON text grouped by provider is
 * parsed into a table of prices per million tokens, a model name as an agent writes it is resolved
 * against such a table, and four token counts are multiplied by the prices found. The resulting
 * costs are projected to a month, formatted for a locale, or stored as JSON and read back. A
 * missing cache price is kept apart from zero, because its absence makes the input price apply.
 */
#include "core/cost/AgentCost.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavrit;

namespace {

QByteArray catalogue(const char *json)
{
    return QByteArray(json);
}

} // namespace

TEST(AgentCostCatalogue, ProviderOrderDecidesAndZeroPricesFallThrough)
{
    // "zeta" comes first in the text, "openai" wins; "aaa" sorts before "zeta"; a zero price
    // in "anthropic" lets "openai" price the model.
    const PriceTable table = AgentCost::parsePricing(catalogue(R"({
      "zeta":   {"models": {"gpt-x": {"cost": {"input": 9, "output": 9}},
                            "shared": {"cost": {"input": 7, "output": 7}}}},
      "openai": {"models": {"gpt-x": {"cost": {"input": 1.25, "output": 10, "cache_read": 0.125}},
                            "free": {"cost": {"input": 2, "output": 4}}}},
      "anthropic": {"models": {"free": {"cost": {"input": 0, "output": 0}}}},
      "aaa":    {"models": {"shared": {"cost": {"input": 3, "output": 3}}, "": {"cost": {"input": 1}}}},
      "bad":    {"models": []},
      "worse":  "text"
    })"));
    // Three names remain: gpt-x, free and shared. The empty model name is dropped, and providers
    // whose models or whole value have the wrong type add nothing without spoiling the others.
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value("gpt-x"), (ModelPricing{1.25, 10, 0.125, std::nullopt}));
    EXPECT_EQ(table.value("free"), (ModelPricing{2, 4, std::nullopt, std::nullopt}));
    EXPECT_EQ(table.value("shared").inputPerMillion, 3);
}

TEST(AgentCostCatalogue, CostObjectsReadFieldByField)
{
    const PriceTable table = AgentCost::parsePricing(catalogue(R"({"p": {"models": {
      "only-output": {"cost": {"output": 15}},
      "only-cache": {"cost": {"cache_read": 1}},
      "bad-cache": {"cost": {"input": 3, "output": 15, "cache_read": -1, "cache_write": "3.75"}},
      "negative": {"cost": {"input": -3, "output": 0}},
      "no-cost": {"limit": {"context": 1}}
    }}})"));
    // "only-cache" and "negative" have no positive input or output price and "no-cost" has no cost
    // object, so none of these three gets a row.
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.value("only-output"), (ModelPricing{0, 15, std::nullopt, std::nullopt}));
    // A negative or quoted cache price is dropped on its own, while the row keeps its 3 and 15.
    EXPECT_EQ(table.value("bad-cache"), (ModelPricing{3, 15, std::nullopt, std::nullopt}));
    // Cache reads of a model without a cache price go at the input price.
    EXPECT_DOUBLE_EQ(AgentCost::breakdown({0, 0, 1000000, 0}, table.value("bad-cache")).cacheRead, 3.0);

    // "[1,2]" and "42" are valid JSON but not objects; they and broken text alike give an empty
    // table.
    for (const char *junk : {"", "not json", "[1,2]", "42", "{}"})
        EXPECT_TRUE(AgentCost::parsePricing(junk).isEmpty()) << junk;
}

TEST(AgentCostLookup, NamesResolveAsAgentsWriteThem)
{
    PriceTable table;
    table.insert("claude-sonnet-4-5", {3, 15, 0.3, 3.75});
    table.insert("claude-sonnet-4", {2, 10, std::nullopt, std::nullopt});
    table.insert("GPT-5", {1.25, 10, std::nullopt, std::nullopt});
    // Keys that differ in case are separate rows. Their different prices let the expected number
    // show which row was matched.
    table.insert("gpt-5", {1.5, 11, std::nullopt, std::nullopt});
    table.insert("Gemini-2.5-Pro", {1.25, 10, std::nullopt, std::nullopt});
    table.insert("Claude-X", {4, 4, std::nullopt, std::nullopt});
    // 'C' sorts before 'c', so CLAUDE-X, which equals neither key once lower-cased, gets the row
    // priced 4.
    table.insert("claude-X", {5, 5, std::nullopt, std::nullopt});

    const struct {
        const char *name;
        std::optional<double> input;
    } cases[] = {
        {"claude-sonnet-4-5", 3},
        {"  Claude-Sonnet-4-5 \n", 3},
        {"claude-sonnet-4-5[1m]", 3},
        {"anthropic/claude-sonnet-4-5", 3},
        {"claude-sonnet-4-5-20250929", 3},   // a dated release: the longer key wins
        {"claude-sonnet-4-20250514", 2},
        {"claude-sonnet-4x", std::nullopt},  // continues a key with a letter
        {"claude-sonnet-45", std::nullopt},
        {"gpt-5", 1.5},                      // exact before any case
        {"GPT-5", 1.5},                      // names are lower-cased first
        {"CLAUDE-X", 4},                     // case pass: the smallest of equal forms
        {"gemini-2.5-pro", 1.25},            // case pass
        {"google/gemini-2.5-pro-preview", 1.25},
        {"vendor/", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"unknown", std::nullopt},
    };
    // Built once and reused for every name; its answers must equal those of the one-off pricing()
    // call on the same table.
    const AgentCost::PriceLookup lookup(table);
    for (const auto &c : cases) {
        const auto price = AgentCost::pricing(QString::fromUtf8(c.name), table);
        EXPECT_EQ(price ? std::optional<double>(price->inputPerMillion) : std::nullopt, c.input) << c.name;
        EXPECT_EQ(lookup(QString::fromUtf8(c.name)), price) << c.name;
    }
    EXPECT_FALSE(AgentCost::pricing(u"claude-sonnet-4-5", {}));
}

TEST(AgentCostArithmetic, BreakdownPerClassAndTotalOrder)
{
    const ModelPricing sonnet{3, 15, 0.3, 3.75};
    // The counts are input, output, cache read and cache write. Each part is count times price
    // over a million: 10,000 cache reads at 0.3 give 0.003 and 3,000 cache writes at 3.75 give
    // 0.01125.
    const CostBreakdown cost = AgentCost::breakdown({1000, 2000, 10000, 3000}, sonnet);
    EXPECT_DOUBLE_EQ(cost.input, 0.003);
    EXPECT_DOUBLE_EQ(cost.output, 0.03);
    EXPECT_DOUBLE_EQ(cost.cacheRead, 0.003);
    EXPECT_DOUBLE_EQ(cost.cacheWrite, 0.01125);
    // Compared exactly. Floating-point addition depends on grouping, so adding the four parts in
    // another order could change the last digit and fail here.
    EXPECT_EQ(AgentCost::cost({1000, 2000, 10000, 3000}, sonnet), ((0.003 + 0.03) + 0.003) + 0.01125);
    // Negative or zero counts and non-positive prices cost nothing.
    EXPECT_EQ(AgentCost::breakdown({0, -5, 0, 0}, sonnet), CostBreakdown::zero());
    EXPECT_EQ(AgentCost::breakdown({100, 100, 0, 0}, {0, -1, std::nullopt, std::nullopt}), CostBreakdown::zero());
    // A missing cache-write price falls back to the input price.
    EXPECT_DOUBLE_EQ(AgentCost::breakdown({0, 0, 0, 1000000}, {2, 8, std::nullopt, std::nullopt}).cacheWrite, 2.0);
    EXPECT_EQ((CostBreakdown{1, 2, 3, 4} + CostBreakdown{1, 1, 1, 1}), (CostBreakdown{2, 3, 4, 5}));
}

TEST(AgentCostArithmetic, MonthlyProjection)
{
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1740000000, Qt::UTC);
    // 10 in 86,400 seconds is 10 a day, and a month counts as 30 days, hence 300.
    EXPECT_DOUBLE_EQ(*AgentCost::projectedMonthly(10, since, since.addSecs(86400)), 300.0);
    EXPECT_TRUE(AgentCost::projectedMonthly(1, since, since.addSecs(3600)).has_value());
    // The minimum span is one hour inclusive: 3,600 seconds give a projection, one second less
    // gives none.
    EXPECT_FALSE(AgentCost::projectedMonthly(1, since, since.addSecs(3599)));
    EXPECT_FALSE(AgentCost::projectedMonthly(-1, since, since.addSecs(86400)));
    EXPECT_FALSE(AgentCost::projectedMonthly(std::nan(""), since, since.addSecs(86400)));
    EXPECT_FALSE(AgentCost::projectedMonthly(1, since.addSecs(86400), since));
}

TEST(AgentCostFormat, CentsAndBelow)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // A positive amount under a cent is shown as less than a cent, so it does not look free. NaN
    // and infinity print as zero.
    const struct {
        double amount;
        // Held by reference, so both locales have to be declared before the table.
        const QLocale &locale;
        const char *text;
    } cases[] = {
        {0, en, "$0.00"},
        {0.004, en, "<$0.01"},
        {0.01, en, "$0.01"},
        {1234.5, en, "$1,234.50"},
        {std::nan(""), en, "$0.00"},
        {std::numeric_limits<double>::infinity(), en, "$0.00"},
        {-2.5, en, "($2.50)"},   // the locale's own negative form
        {1234.5, de, "1.234,50\u00a0$"},
        {0.001, de, "<0,01\u00a0$"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentCost::format(c.amount, c.locale), QString::fromUtf8(c.text)) << c.amount;
}

TEST(AgentCostJson, ValuesRoundTripAndRequiredKeysHold)
{
    const ModelPricing partial{3, 15, 0.3, std::nullopt};
    const QJsonObject stored = toJson(partial);
    // The missing price is left out rather than written as 0, so it is still missing after
    // reading.
    EXPECT_FALSE(stored.contains("cacheWritePerMillion"));
    EXPECT_EQ(modelPricingFromJson(stored), partial);
    EXPECT_EQ(tokenUsageFromJson(toJson(TokenUsage{1, 2, 3, 4})), (TokenUsage{1, 2, 3, 4}));
    EXPECT_EQ(costBreakdownFromJson(toJson(CostBreakdown{0.5, 1, 2, 3})), (CostBreakdown{0.5, 1, 2, 3}));

    const auto object = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    EXPECT_FALSE(tokenUsageFromJson(object(R"({"input":1,"output":2,"cacheRead":3})")));
    EXPECT_FALSE(tokenUsageFromJson(object(R"({"input":1.5,"output":2,"cacheRead":3,"cacheWrite":4})")));
    EXPECT_FALSE(tokenUsageFromJson(object(R"({"input":"1","output":2,"cacheRead":3,"cacheWrite":4})")));
    EXPECT_FALSE(modelPricingFromJson(object(R"({"inputPerMillion":3})")));
    // A cache price may be absent, but once present it must be a number: "x" rejects the whole
    // object, whereas the catalogue parser drops just the bad field.
    EXPECT_FALSE(modelPricingFromJson(object(R"({"inputPerMillion":3,"outputPerMillion":1,"cacheReadPerMillion":"x"})")));
}
