/*
 * Gathers run results per CLI and tier, derives the first-pass rate from them, and carries the
 * samples to and from JSON. record and firstPassRate meet through key, so both have to build it
 * the same way. The JSON form uses these keys as member names, which means that renaming a tier's
 * raw text would cut earlier samples off from new ones.
 */
#include "core/orchestrator/RevozevStats.h"

#include "core/orchestrator/RevozevJson.h"

namespace kavrit {

QString RevozevStats::key(const QString &cli, RevozevTier tier)
{
    return cli + u'|' + RevozevTiers::toRaw(tier);
}

void RevozevStats::record(const QString &cli, RevozevTier tier, bool firstPass, bool failed, double costUSD,
                          double seconds)
{
    // The first run of a pair creates its sample here, with all counts at zero.
    Sample &sample = samples[key(cli, tier)];
    ++sample.runs;
    // Failure is tested first, so a run lands in one count at most; one that passed after a fix
    // cycle raises `runs` alone. After a first pass, a fixed run and a failure the sample holds
    // runs 3, firstPass 1, failures 1.
    if (failed)
        ++sample.failures;
    else if (firstPass)
        ++sample.firstPass;
    // Failed runs add their cost and time too.
    sample.costUSD += costUSD;
    sample.seconds += seconds;
}

std::optional<RevozevStats::Rate> RevozevStats::firstPassRate(const QString &cli, RevozevTier tier) const
{
    const auto it = samples.constFind(key(cli, tier));
    // A sample loaded from JSON may hold zero runs, which would make the division below 0 by 0.
    if (it == samples.cend() || it->runs < 1)
        return std::nullopt;
    // With 3 first passes in 4 runs the rate is 0.75, and the 4 goes along to show how much it
    // rests on.
    return Rate{double(it->firstPass) / double(it->runs), it->runs};
}

QJsonObject toJson(const RevozevStats &stats)
{
    QJsonObject samples;
    for (auto it = stats.samples.cbegin(); it != stats.samples.cend(); ++it) {
        samples.insert(it.key(), QJsonObject{{QStringLiteral("runs"), it->runs},
                                             {QStringLiteral("firstPass"), it->firstPass},
                                             {QStringLiteral("failures"), it->failures},
                                             {QStringLiteral("costUSD"), it->costUSD},
                                             {QStringLiteral("seconds"), it->seconds}});
    }
    return QJsonObject{{QStringLiteral("samples"), samples}};
}

std::optional<RevozevStats> revozevStatsFromJson(const QJsonObject &object, QString *error)
{
    using namespace RevozevJson;
    QJsonObject samples;
    if (!requireObject(object, QStringLiteral("samples"), samples, error, QString()))
        return std::nullopt;
    RevozevStats stats;
    for (auto it = samples.constBegin(); it != samples.constEnd(); ++it) {
        const QString where = QStringLiteral("samples.") + it.key();
        if (!it->isObject()) {
            fail(error, where, QStringLiteral("not an object"));
            return std::nullopt;
        }
        const QJsonObject entry = it->toObject();
        RevozevStats::Sample sample;
        // A null counts as missing, and this check comes before any value is read.
        for (const char *name : {"runs", "firstPass", "failures", "costUSD", "seconds"}) {
            if (entry.value(QLatin1String(name)).isUndefined() || entry.value(QLatin1String(name)).isNull()) {
                fail(error, where, QStringLiteral("missing key \"%1\"").arg(QLatin1String(name)));
                return std::nullopt;
            }
        }
        if (!optionalInteger(entry, QStringLiteral("runs"), sample.runs, error, where)
            || !optionalInteger(entry, QStringLiteral("firstPass"), sample.firstPass, error, where)
            || !optionalInteger(entry, QStringLiteral("failures"), sample.failures, error, where)
            || !optionalDouble(entry, QStringLiteral("costUSD"), sample.costUSD, error, where)
            || !optionalDouble(entry, QStringLiteral("seconds"), sample.seconds, error, where))
            return std::nullopt;
        stats.samples.insert(it.key(), sample);
    }
    // Reached only when every entry was read: one bad entry rejects the whole object, not just
    // itself.
    return stats;
}

} // namespace kavrit
