/*
 * Adds up the index's token buckets for this week and the one before, then prices the sums by
 * model, folder and transcript. publish makes one pass over the index to gather tokens and only
 * then turns them into money, with one PriceMemo shared by all the breakdowns so that they agree
 * on each model's price. Bucket days and the week's start must be numbered in the same time zone,
 * or tokens land in the wrong week. usageCost prices a single transcript by the same lookup but
 * without regard to the day.
 */
#include "core/cost/CostReport.h"

#include "core/cost/TokenScan.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace kavrit::CostReports {

using CostIndex::Index;

namespace {

// The last piece of a path, trailing slashes aside; the path itself when there is none.
QString lastComponent(const QString &path)
{
    // For "/home/a/work//" the end moves back to behind "work" and the result is "work"; "/" has
    // nothing left and is returned as it is.
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == u'/')
        --end;
    if (end == 0)
        return path;
    const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
    return path.mid(start, end - start);
}

// Each distinct model priced once per publication; a name without a price is remembered too.
class PriceMemo {
public:
    // The lookup keeps a reference to the table, so the table must outlive this object.
    explicit PriceMemo(const PriceTable &table) : m_lookup(table) {}
    // The reference returned points into the hash, and a later call that adds a model may move its
    // entries. Use it before asking for another model.
    const std::optional<ModelPricing> &operator()(const QString &model)
    {
        auto it = m_memo.find(model);
        if (it == m_memo.end())
            it = m_memo.insert(model, m_lookup(model));
        return *it;
    }

private:
    AgentCost::PriceLookup m_lookup;
    QHash<QString, std::optional<ModelPricing>> m_memo;
};

using ModelTotals = QMap<QString, TokenUsage>;

CostBreakdown weekCost(const ModelTotals &totals, PriceMemo &price)
{
    // A model without a price adds nothing, so the sum can be lower than the real spend.
    CostBreakdown sum;
    for (auto it = totals.begin(); it != totals.end(); ++it)
        if (const auto &pricing = price(it.key()))
            sum += AgentCost::breakdown(it.value(), *pricing);
    return sum;
}

// Tokens of all models; cost of the priced ones.
std::pair<TokenUsage, double> summed(const ModelTotals &totals, PriceMemo &price)
{
    TokenUsage usage;
    double cost = 0;
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        usage += it.value();
        if (const auto &pricing = price(it.key()))
            cost += AgentCost::cost(it.value(), *pricing);
    }
    return {usage, cost};
}

} // namespace

QDateTime weekStart(const QDateTime &now, const QTimeZone &zone, int offset)
{
    const QDate today = now.toTimeZone(zone).date();
    if (!today.isValid())
        return now;
    // Qt counts Monday as 1 and Sunday as 7: a Wednesday goes back 1 - 3 = -2 days. An offset of
    // -1 then gives the Monday before.
    const QDate monday = today.addDays(1 - today.dayOfWeek()).addDays(qint64(offset) * 7);
    const QDateTime start = QDateTime(monday, QTime(0, 0), zone);
    // Where a clock change skips midnight the time built above may be invalid; startOfDay gives
    // the first moment that day has.
    return start.isValid() ? start : monday.startOfDay(zone);
}

bool slicePrecedes(const CostSlice &a, const CostSlice &b)
{
    if (a.cost != b.cost)
        return a.cost > b.cost;
    if (a.usage.total() != b.usage.total())
        return a.usage.total() > b.usage.total();
    // Keys are unique within a list, so this last step leaves no ties and the order is the same on
    // each run.
    return a.key < b.key;
}

CostReport publish(const Index &index, const PriceTable &pricing, const QDateTime &now, const QTimeZone &zone)
{
    const QDateTime start = weekStart(now, zone);
    // With w = 20143 this week is days 20143 to 20149 and last week 20136 to 20142. Buckets
    // outside both, future days included, count nowhere.
    const qint64 w = TokenScan::dayNumber(double(start.toSecsSinceEpoch()), zone);

    ModelTotals week, previous;
    QMap<QString, ModelTotals> byFolder;
    QHash<QString, ModelTotals> byFile;
    QHash<QString, QString> folderOf;
    for (auto it = index.begin(); it != index.end(); ++it) {
        const CostIndex::FileUsage &stats = it->stats;
        if (stats.cwd && stats.cwd->contains(QLatin1String("/.")))
            continue;   // a hidden folder's sessions are tooling, not work
        for (auto b = stats.buckets.begin(); b != stats.buckets.end(); ++b) {
            const auto bucket = CostIndex::parseBucketKey(b.key());
            if (!bucket)
                continue;
            if (bucket->day >= w && bucket->day <= w + 6) {
                week[bucket->model] += b.value();
                byFile[it.key()][bucket->model] += b.value();
                // A transcript without a folder still counts in the week, the models and the
                // sessions, but in no project.
                if (stats.cwd) {
                    folderOf.insert(it.key(), *stats.cwd);
                    byFolder[*stats.cwd][bucket->model] += b.value();
                }
            } else if (bucket->day >= w - 7 && bucket->day <= w - 1) {
                previous[bucket->model] += b.value();
            }
        }
    }

    PriceMemo price(pricing);
    CostReport report;
    report.week = weekCost(week, price);
    report.previousWeek = weekCost(previous, price);

    for (auto it = week.begin(); it != week.end(); ++it) {
        const auto &model = price(it.key());
        // The label repeats the key. An unpriced model keeps its row and tokens at a cost of 0,
        // and the flag tells it from a model that is free.
        report.models.push_back({it.key(), it.key(), it.value(), std::nullopt,
                                 model ? AgentCost::breakdown(it.value(), *model).total() : 0.0, model.has_value(),
                                 std::nullopt});
    }
    std::sort(report.models.begin(), report.models.end(), slicePrecedes);
    // Runs after the sort, so the names follow the rows: unpriced models all cost 0 and come with
    // the most tokens first.
    for (const CostSlice &slice : report.models)
        if (!slice.priced)
            report.unpricedModels << slice.key;

    for (auto it = byFolder.begin(); it != byFolder.end(); ++it) {
        const auto [usage, cost] = summed(it.value(), price);
        const QString name = lastComponent(it.key());
        // The flag is true even if some of the folder's models have no price; the cost then covers
        // only the priced ones.
        report.projects.push_back({it.key(), name.isEmpty() ? it.key() : name, usage, std::nullopt, cost, true,
                                   std::nullopt});
    }
    std::sort(report.projects.begin(), report.projects.end(), slicePrecedes);

    for (auto it = byFile.begin(); it != byFile.end(); ++it) {
        const CostIndex::FileUsage &stats = index.value(it.key()).stats;
        // Without a folder the transcript's own path stands in, so its file name becomes the label
        // when there is no title.
        const QString base = folderOf.value(it.key(), it.key());
        QString folder = lastComponent(base);
        if (folder.isEmpty())
            folder = base;
        const auto title = stats.title ? stats.title->resolved() : std::nullopt;
        const auto [usage, cost] = summed(it.value(), price);
        report.sessions.push_back({it.key(), title.value_or(folder), usage, folder, cost, true, stats.kind});
    }
    // Sessions go by last write, not by cost; slicePrecedes only settles equal times.
    std::sort(report.sessions.begin(), report.sessions.end(), [&](const CostSlice &a, const CostSlice &b) {
        const double ma = index.value(a.key).mtime, mb = index.value(b.key).mtime;
        if (ma != mb)
            return ma > mb;
        return slicePrecedes(a, b);
    });
    // Cut only after sorting, so the oldest rows go. The totals above were made from all
    // transcripts and do not change.
    if (qsizetype(report.sessions.size()) > sessionLimit)
        report.sessions.resize(size_t(sessionLimit));

    const CostBreakdown &spent = report.week;
    report.projectedMonthly =
        AgentCost::projectedMonthly(spent.input + spent.output + spent.cacheRead + spent.cacheWrite, start, now);
    return report;
}

std::pair<double, bool> usageCost(const CostIndex::FileUsage &usage, const PriceTable &pricing)
{
    PriceMemo price(pricing);
    double cost = 0;
    // Tells a cost of 0 for lack of prices from a real 0, as with a priced model whose tokens are
    // free.
    bool priced = false;
    for (auto it = usage.buckets.begin(); it != usage.buckets.end(); ++it) {
        const auto bucket = CostIndex::parseBucketKey(it.key());
        if (!bucket)
            continue;
        if (const auto &model = price(bucket->model)) {
            cost += AgentCost::cost(it.value(), *model);
            priced = true;
        }
    }
    return {cost, priced};
}

} // namespace kavrit::CostReports
