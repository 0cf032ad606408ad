/*
 * Turns token counts into dollar amounts. parsePricing reads a JSON price catalogue into a table
 * by model id, pricing or PriceLookup matches a reported model name to one entry of it, and
 * breakdown multiplies the counts by that entry's per-million prices. Usage, prices and costs also
 * have JSON forms, whose readers give nothing at all when a required member is missing or of the
 * wrong type. Nothing here changes shared state, so the results depend only on the arguments and
 * the table looked in.
 */
#include "core/cost/AgentCost.h"

#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kavrit {

namespace {

// Saturates rather than wraps: sums of absurd counts must not overflow.
void addTo(qint64 &field, qint64 more)
{
    // On overflow the builtin has already stored the wrapped sum in the field, so it is
    // overwritten. An addition can only overflow towards the sign of the addend, which is why that
    // sign picks the limit: the maximum plus 1 stays at the maximum.
    if (__builtin_add_overflow(field, more, &field))
        field = more > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace

TokenUsage &TokenUsage::operator+=(const TokenUsage &other)
{
    addTo(input, other.input);
    addTo(output, other.output);
    addTo(cacheRead, other.cacheRead);
    addTo(cacheWrite, other.cacheWrite);
    return *this;
}

CostBreakdown &CostBreakdown::operator+=(const CostBreakdown &other)
{
    input += other.input;
    output += other.output;
    cacheRead += other.cacheRead;
    cacheWrite += other.cacheWrite;
    return *this;
}

namespace {

// A whole JSON number that fits a signed 64-bit count.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The bound lies just under 2^63 (about 9.223e18), which keeps the cast below defined. 1.5 is
    // refused; -3 passes, as the sign is not looked at.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.2e18)
        return std::nullopt;
    // Takes the integer as stored rather than by way of the double, which is exact only up to
    // 2^53: 9007199254740993 would otherwise come back one less.
    return value.toInteger(qint64(d));
}

std::optional<double> number(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// Four members under the names, all required.
template <typename T, typename Read>
std::optional<T> fourFields(const QJsonValue &value, const char *const (&names)[4], Read read)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto a = read(o.value(QLatin1String(names[0])));
    const auto b = read(o.value(QLatin1String(names[1])));
    const auto c = read(o.value(QLatin1String(names[2])));
    const auto d = read(o.value(QLatin1String(names[3])));
    // Tests presence, not value: a count of 0 passes, while one missing member drops the whole
    // result.
    if (!a || !b || !c || !d)
        return std::nullopt;
    // Filled by position, so the names must come in the order in which T declares its members;
    // another order would swap values without any error.
    return T{*a, *b, *c, *d};
}

// Used for reading both usage and cost, and must stay equal to the keys their toJson writes.
constexpr const char *fieldNames[4] = {"input", "output", "cacheRead", "cacheWrite"};

} // namespace

QJsonObject toJson(const TokenUsage &usage)
{
    return {{QLatin1String("input"), usage.input},
            {QLatin1String("output"), usage.output},
            {QLatin1String("cacheRead"), usage.cacheRead},
            {QLatin1String("cacheWrite"), usage.cacheWrite}};
}

// An unknown cache price is left out rather than written as 0: read back, absent makes breakdown
// charge the input price, whereas 0 would make the cache free.
QJsonObject toJson(const ModelPricing &pricing)
{
    QJsonObject o{{QLatin1String("inputPerMillion"), pricing.inputPerMillion},
                  {QLatin1String("outputPerMillion"), pricing.outputPerMillion}};
    if (pricing.cacheReadPerMillion)
        o.insert(QLatin1String("cacheReadPerMillion"), *pricing.cacheReadPerMillion);
    if (pricing.cacheWritePerMillion)
        o.insert(QLatin1String("cacheWritePerMillion"), *pricing.cacheWritePerMillion);
    return o;
}

QJsonObject toJson(const CostBreakdown &cost)
{
    return {{QLatin1String("input"), cost.input},
            {QLatin1String("output"), cost.output},
            {QLatin1String("cacheRead"), cost.cacheRead},
            {QLatin1String("cacheWrite"), cost.cacheWrite}};
}

std::optional<TokenUsage> tokenUsageFromJson(const QJsonValue &value)
{
    return fourFields<TokenUsage>(value, fieldNames, wholeNumber);
}

std::optional<CostBreakdown> costBreakdownFromJson(const QJsonValue &value)
{
    return fourFields<CostBreakdown>(value, fieldNames, number);
}

std::optional<ModelPricing> modelPricingFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto input = number(o.value(QLatin1String("inputPerMillion")));
    const auto output = number(o.value(QLatin1String("outputPerMillion")));
    if (!input || !output)
        return std::nullopt;
    ModelPricing out{*input, *output, std::nullopt, std::nullopt};
    // Optional: absent or null reads as absent, anything else must be a number.
    const auto optional = [&](const char *key, std::optional<double> &field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        // A wrong type, such as a price in quotes, leaves the field empty, and the false returned
        // then rejects the whole pricing.
        field = number(v);
        return field.has_value();
    };
    if (!optional("cacheReadPerMillion", out.cacheReadPerMillion)
        || !optional("cacheWritePerMillion", out.cacheWritePerMillion))
        return std::nullopt;
    return out;
}

namespace AgentCost {

namespace {

// Present only as a finite, non-negative JSON number.
std::optional<double> price(const QJsonObject &cost, const char *key)
{
    const QJsonValue v = cost.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < 0)
        return std::nullopt;
    return d;
}

// The order decides whose price counts when several providers list the same model, because
// parsePricing keeps the first usable one.
QStringList providerOrder(const QJsonObject &root)
{
    static const char *const preferred[] = {"anthropic", "openai", "google", "google-vertex", "amazon-bedrock", "azure"};
    QStringList order;
    for (const char *name : preferred)
        if (root.contains(QLatin1String(name)))
            order << QLatin1String(name);
    QStringList rest;
    for (auto it = root.begin(); it != root.end(); ++it)
        if (!order.contains(it.key()))
            rest << it.key();
    // Code-point order: QString's operator< compares UTF-16 units, which differs only above
    // the basic plane; catalogue ids are ASCII.
    std::sort(rest.begin(), rest.end());
    return order + rest;
}

// "Model-A [big]" is lowered, cut at the bracket to "model-a " and stripped to "model-a". The
// second strip is needed because the cut can leave a space behind. A name that starts with a
// bracket ends up empty, for which find gives nothing.
QString normalised(QStringView model)
{
    QString name = model.trimmed().toString().toLower();
    const qsizetype bracket = name.indexOf(u'[');
    if (bracket >= 0)
        name.truncate(bracket);
    qsizetype start = 0, end = name.size();
    while (start < end && (name.at(start) == u' ' || name.at(start) == u'\t'))
        ++start;
    while (end > start && (name.at(end - 1) == u' ' || name.at(end - 1) == u'\t'))
        --end;
    return name.mid(start, end - start);
}

// The full name comes first, then the part after the last slash: "x/y/model-a" gives itself and
// "model-a", but not "y/model-a". A trailing slash adds no second candidate.
QStringList candidates(const QString &name)
{
    QStringList out{name};
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0 && slash + 1 < name.size())
        out << name.mid(slash + 1);
    return out;
}

// Maps each lower-cased id to the id as the table spells it, so that find can get back to the
// entry.
QMap<QString, QString> lowerIndex(const PriceTable &table)
{
    QMap<QString, QString> lower;
    for (auto it = table.keyBegin(); it != table.keyEnd(); ++it) {   // ascending: smallest wins
        const QString form = it->toLower();
        if (!lower.contains(form))
            lower.insert(form, *it);
    }
    return lower;
}

// Goes from the strictest match to the loosest: exact, then ignoring case, then by prefix. Both
// candidates go through one pass before the next begins, so an exact hit on the short name beats a
// prefix hit on the full one.
std::optional<ModelPricing> find(QStringView model, const PriceTable &table, const QMap<QString, QString> &lower)
{
    const QString name = normalised(model);
    if (name.isEmpty() || table.isEmpty())
        return std::nullopt;
    const QStringList names = candidates(name);
    for (const QString &candidate : names)
        if (const auto it = table.constFind(candidate); it != table.cend())
            return *it;
    for (const QString &candidate : names)
        if (const auto it = lower.constFind(candidate); it != lower.cend())
            return table.value(*it);
    for (const QString &candidate : names) {
        const QString *best = nullptr;
        for (auto it = lower.begin(); it != lower.end(); ++it) {
            const QString &form = it.key();
            // The longest id that ends at a hyphen of the name wins: "model-a-mini-2" takes
            // "model-a-mini" over "model-a", and "model-ab" matches neither. The size test must
            // come first, as it keeps the at() in range.
            if (form.size() < candidate.size() && candidate.startsWith(form) && candidate.at(form.size()) == u'-'
                && (!best || form.size() > lower.find(*best).key().size()))
                best = &it.key();
        }
        if (best)
            return table.value(lower.value(*best));
    }
    return std::nullopt;
}

// 250000 tokens at 3 per million cost 3 * 250000 / 1000000 = 0.75. Zero or negative counts and
// prices cost nothing, so no class can lower a total.
double classCost(qint64 tokens, double perMillion)
{
    return tokens >= 1 && perMillion > 0 ? perMillion * double(tokens) / 1000000.0 : 0.0;
}

} // namespace

PriceTable parsePricing(const QByteArray &catalogue)
{
    const QJsonDocument document = QJsonDocument::fromJson(catalogue);
    if (!document.isObject())
        return {};
    const QJsonObject root = document.object();
    PriceTable table;
    for (const QString &provider : providerOrder(root)) {
        const QJsonValue value = root.value(provider);
        if (!value.isObject() || !value.toObject().value(QLatin1String("models")).isObject())
            continue;
        const QJsonObject models = value.toObject().value(QLatin1String("models")).toObject();
        for (auto it = models.begin(); it != models.end(); ++it) {
            // An id already in the table belongs to an earlier provider and is kept.
            if (it.key().isEmpty() || table.contains(it.key()) || !it.value().isObject())
                continue;
            const QJsonValue costValue = it.value().toObject().value(QLatin1String("cost"));
            if (!costValue.isObject())
                continue;
            const QJsonObject cost = costValue.toObject();
            const auto input = price(cost, "input");
            const auto output = price(cost, "output");
            // A model priced at nothing may take its price from a later provider.
            if (!(input && *input > 0) && !(output && *output > 0))
                continue;
            // One positive price is enough to get here, and the other then counts as 0 if absent.
            // Cache prices stay absent, so that breakdown can tell unknown from free.
            table.insert(it.key(), ModelPricing{input.value_or(0), output.value_or(0), price(cost, "cache_read"),
                                                price(cost, "cache_write")});
        }
    }
    return table;
}

// Builds the lower-case index anew on each call; for many lookups in one table, PriceLookup builds
// it once.
std::optional<ModelPricing> pricing(QStringView model, const PriceTable &table)
{
    return find(model, table, lowerIndex(table));
}

PriceLookup::PriceLookup(const PriceTable &table) : m_table(table), m_lower(lowerIndex(table)) {}

std::optional<ModelPricing> PriceLookup::operator()(QStringView model) const
{
    return find(model, m_table, m_lower);
}

// Cache tokens without a price of their own are charged as input: at an input price of 3, a
// million cache reads cost 3, but 0 if the cache price is given as 0.
CostBreakdown breakdown(const TokenUsage &usage, const ModelPricing &pricing)
{
    return {classCost(usage.input, pricing.inputPerMillion), classCost(usage.output, pricing.outputPerMillion),
            classCost(usage.cacheRead, pricing.cacheReadPerMillion.value_or(pricing.inputPerMillion)),
            classCost(usage.cacheWrite, pricing.cacheWritePerMillion.value_or(pricing.inputPerMillion))};
}

double cost(const TokenUsage &usage, const ModelPricing &pricing)
{
    return breakdown(usage, pricing).total();
}

std::optional<double> projectedMonthly(double spentSoFar, const QDateTime &since, const QDateTime &now)
{
    if (!since.isValid() || !now.isValid())
        return std::nullopt;
    // In seconds, so the minimum window and the projection span must be seconds too.
    const double elapsed = double(since.msecsTo(now)) / 1000.0;
    if (!std::isfinite(spentSoFar) || spentSoFar < 0 || !(elapsed >= minimumProjectionWindow))
        return std::nullopt;
    return spentSoFar / elapsed * projectionSpan;
}

QString format(double amount, const QLocale &locale)
{
    double shown = std::isfinite(amount) ? amount : 0.0;
    // Two decimals would show 0.004 as zero, so it is raised to 0.01 and marked with "<". An exact
    // 0 gets no mark, and neither does a negative amount.
    const bool belowCent = shown > 0 && shown < 0.01;
    if (belowCent)
        shown = 0.01;
    // The dollar sign placed and spaced as the locale writes currency, grouping always on.
    QLocale grouped = locale;
    // Set on a copy, since the caller's locale may carry an option that omits the group
    // separators.
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    QString text = grouped.toCurrencyString(shown, QStringLiteral("$"), 2);
    if (text.isEmpty())
        text = QString::asprintf("%.2f", shown);
    return belowCent ? u'<' + text : text;
}

} // namespace AgentCost
} // namespace kavrit
