#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// Token counts, model prices and what the one costs at the other. Pure: no file, no
// connection, no state; callable from any thread.
namespace kavrit {

// Token counts of one unit of agent work.
struct TokenUsage {
    qint64 input = 0;
    qint64 output = 0;
    qint64 cacheRead = 0;
    qint64 cacheWrite = 0;

    qint64 total() const { return input + output + cacheRead + cacheWrite; }
    bool isZero() const { return input == 0 && output == 0 && cacheRead == 0 && cacheWrite == 0; }
    TokenUsage &operator+=(const TokenUsage &other);
    friend TokenUsage operator+(TokenUsage a, const TokenUsage &b) { return a += b; }
    bool operator==(const TokenUsage &) const = default;
};

// US dollars per million tokens. A missing cache price falls back to the input price.
struct ModelPricing {
    double inputPerMillion = 0;
    double outputPerMillion = 0;
    std::optional<double> cacheReadPerMillion;
    std::optional<double> cacheWritePerMillion;

    bool operator==(const ModelPricing &) const = default;
};

// A cost in US dollars split by token class.
struct CostBreakdown {
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite = 0;

    static CostBreakdown zero() { return {}; }
    // Added in this order, always, so sums agree wherever they are made.
    double total() const { return ((input + output) + cacheRead) + cacheWrite; }
    CostBreakdown &operator+=(const CostBreakdown &other);
    friend CostBreakdown operator+(CostBreakdown a, const CostBreakdown &b) { return a += b; }
    bool operator==(const CostBreakdown &) const = default;
};

// Catalogue model id (case kept) to its prices.
using PriceTable = QMap<QString, ModelPricing>;

QJsonObject toJson(const TokenUsage &usage);
QJsonObject toJson(const ModelPricing &pricing);
QJsonObject toJson(const CostBreakdown &cost);
// None when a required key is missing or holds the wrong kind of number.
std::optional<TokenUsage> tokenUsageFromJson(const QJsonValue &value);
std::optional<ModelPricing> modelPricingFromJson(const QJsonValue &value);
std::optional<CostBreakdown> costBreakdownFromJson(const QJsonValue &value);

namespace AgentCost {

inline constexpr double minimumProjectionWindow = 3600.0;
inline constexpr double projectionSpan = 2592000.0;   // 30 days

// The public model catalogue (provider -> "models" -> id -> "cost") as a price table; empty
// when nothing in it is usable.
PriceTable parsePricing(const QByteArray &catalogue);

// The price of a model as an agent spells it: exact key, then any case, then the longest key
// the name continues after a "-" (a dated release of a catalogue model).
std::optional<ModelPricing> pricing(QStringView model, const PriceTable &table);

// The same lookup with the table's lower-case index built once, for callers that look up
// many names in one table.
class PriceLookup {
public:
    explicit PriceLookup(const PriceTable &table);
    std::optional<ModelPricing> operator()(QStringView model) const;

private:
    const PriceTable &m_table;
    QMap<QString, QString> m_lower;   // lower-case form -> the smallest key with it
};

CostBreakdown breakdown(const TokenUsage &usage, const ModelPricing &pricing);
double cost(const TokenUsage &usage, const ModelPricing &pricing);

// The spend so far stretched to 30 days; none within the first hour or for a bad amount.
std::optional<double> projectedMonthly(double spentSoFar, const QDateTime &since, const QDateTime &now);

// US dollars with two fraction digits in the locale's currency style; a positive amount
// below a cent shows as "<" and a cent.
QString format(double amount, const QLocale &locale);

} // namespace AgentCost
} // namespace kavrit
