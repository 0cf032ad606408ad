/*
 * Derives a weekly report's figures from its stored fields, and converts file and git statistics
 * to JSON and back. The report's methods only read, so each call recomputes its answer from the
 * current seconds and counts. The JSON readers are strict: a required value that is missing or
 * mistyped makes the whole record absent, not partly filled. False flags, an absent folder and an
 * empty pending list are left out on writing and come back as defaults, so writer and reader must
 * change together.
 */
#include "core/shipped/ShippedRecords.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kavrit {

// A plain sum is right only because the intervals are kept merged and apart; overlapping ones
// would be counted twice.
double ShippedFileStats::totalSeconds() const
{
    double total = 0;
    for (const ShippedInterval &i : intervals)
        total += i.length();
    return total;
}

ShippedGitStats ShippedGitStats::operator+(const ShippedGitStats &other) const
{
    // The values are positional and must follow the order in which the struct declares its fields.
    return {commits + other.commits, agentCommits + other.agentCommits, insertions + other.insertions,
            deletions + other.deletions};
}

qint64 ShippedReport::activeDaysInWeek() const
{
    // The limit is inclusive: a day of exactly 60 seconds is active.
    return std::count_if(dailySeconds.begin(), dailySeconds.end(), [](double s) { return s >= 60; });
}

bool ShippedReport::hasActivity() const
{
    // A single commit is enough, even in a week without agent time.
    return agentSeconds >= 60 || git.commits > 0;
}

double ShippedReport::savedSeconds() const
{
    // Sessions running side by side make agent time exceed wall-clock time: 7200 s of work within
    // 5400 s saves 1800 s. The clamp keeps the result from going negative.
    return std::max(0.0, agentSeconds - wallClockSeconds);
}

bool ShippedReport::savedTimeIsMeaningful() const
{
    // The first test also keeps the division away from a zero wall clock. 18000 s of work in 14400
    // s passes, with 3600 s saved and a ratio of 1.25; 36000 s in 32400 s saves as much but fails
    // at a ratio of about 1.11.
    return wallClockSeconds > 600 && savedSeconds() >= 3600 && agentSeconds / wallClockSeconds >= 1.2;
}

std::optional<qint64> ShippedReport::bestDay() const
{
    // The array always holds seven days, so there is an element to dereference.
    const auto top = std::max_element(dailySeconds.begin(), dailySeconds.end());
    const double m = *top;
    // Under half an hour no day stands out. Past this point at least one day is active, because
    // 1800 is above the 60-second limit.
    if (m < 1800)
        return std::nullopt;
    // The top day must reach one and a half times the average of the other active days. With 7200,
    // 3600 and 3600 s the others average 3600, which asks for 5400, so the first day wins; a top
    // of 4800 would give no best day.
    const double total = std::accumulate(dailySeconds.begin(), dailySeconds.end(), 0.0);
    const qint64 active = activeDaysInWeek();
    const qint64 index = top - dailySeconds.begin();   // max_element gives the first maximum
    // A lone active day wins outright, and returning here avoids dividing by zero below.
    if (active < 2)
        return index;
    // The others' average runs over the other active days; total also holds the idle days.
    if ((total - m) / static_cast<double>(active - 1) * 1.5 <= m)
        return index;
    return std::nullopt;
}

namespace ShippedPersonas {

const std::array<ShippedPersona, 7> &all()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<ShippedPersona, 7> list = {
        ShippedPersona::conductor, ShippedPersona::marathon, ShippedPersona::nightOwl, ShippedPersona::earlyBird,
        ShippedPersona::weekender, ShippedPersona::steady,   ShippedPersona::shipper};
    return list;
}

QString toRaw(ShippedPersona persona)
{
    // Without a default branch, a compiler can warn when a new persona has no name here. The empty
    // string after the switch covers values outside the enum.
    switch (persona) {
    case ShippedPersona::conductor: return QStringLiteral("conductor");
    case ShippedPersona::marathon: return QStringLiteral("marathon");
    case ShippedPersona::nightOwl: return QStringLiteral("nightOwl");
    case ShippedPersona::earlyBird: return QStringLiteral("earlyBird");
    case ShippedPersona::weekender: return QStringLiteral("weekender");
    case ShippedPersona::steady: return QStringLiteral("steady");
    case ShippedPersona::shipper: return QStringLiteral("shipper");
    }
    return {};
}

std::optional<ShippedPersona> fromRaw(const QString &raw)
{
    // Compares against toRaw so that the names are spelled in one place. A persona left out of
    // all() could be written but not read back.
    for (ShippedPersona p : all())
        if (toRaw(p) == raw)
            return p;
    return std::nullopt;
}

} // namespace ShippedPersonas

namespace {

std::optional<qint64> integerOf(const QJsonObject &object, QLatin1StringView key)
{
    // A missing key yields an undefined value, so missing and mistyped are refused alike.
    const QJsonValue v = object.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // The bounds are plus and minus 2^63. The lower one fits into 64 bits and the upper one does
    // not, hence the different comparisons. They must come before the cast, which is undefined for
    // a value out of range.
    const double d = v.toDouble();
    // A fraction or a number outside the 64-bit range is a mistyped value.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<qint64>(d);
}

} // namespace

QJsonObject toJson(const ShippedFileStats &stats)
{
    QJsonObject o;
    o.insert(QLatin1String("kind"), stats.kind);
    if (stats.cwd)
        o.insert(QLatin1String("cwd"), *stats.cwd);
    o.insert(QLatin1String("prompts"), stats.prompts);
    o.insert(QLatin1String("toolCalls"), stats.toolCalls);
    o.insert(QLatin1String("outputTokens"), stats.outputTokens);
    QJsonArray intervals;
    for (const ShippedInterval &i : stats.intervals)
        intervals.append(QJsonArray{i.start, i.end});
    o.insert(QLatin1String("intervals"), intervals);
    if (stats.orchestrated)
        o.insert(QLatin1String("orchestrated"), true);
    // This flag and the pending moments let a later scan go on in the middle of a turn.
    if (stats.turnAnswered)
        o.insert(QLatin1String("turnAnswered"), true);
    if (!stats.pendingMoments.empty()) {
        QJsonArray pending;
        for (double t : stats.pendingMoments)
            pending.append(t);
        o.insert(QLatin1String("pending"), pending);
    }
    return o;
}

std::optional<ShippedFileStats> shippedFileStatsFromJson(const QJsonObject &object)
{
    ShippedFileStats s;
    const QJsonValue kind = object.value(QLatin1String("kind"));
    if (!kind.isString())
        return std::nullopt;
    s.kind = kind.toString();
    const QJsonValue cwd = object.value(QLatin1String("cwd"));
    // An undefined or null folder means none was seen; any other type rejects the record.
    if (cwd.isString())
        s.cwd = cwd.toString();
    else if (!cwd.isUndefined() && !cwd.isNull())
        return std::nullopt;
    const auto prompts = integerOf(object, QLatin1String("prompts"));
    const auto tools = integerOf(object, QLatin1String("toolCalls"));
    const auto tokens = integerOf(object, QLatin1String("outputTokens"));
    if (!prompts || !tools || !tokens)
        return std::nullopt;
    s.prompts = *prompts;
    s.toolCalls = *tools;
    s.outputTokens = *tokens;
    const QJsonValue intervals = object.value(QLatin1String("intervals"));
    if (!intervals.isArray())
        return std::nullopt;
    const QJsonArray list = intervals.toArray();
    s.intervals.reserve(static_cast<size_t>(list.size()));
    for (const QJsonValue &item : list) {
        // A value that is no array converts to an empty one, so the conversion can safely come
        // before the type test.
        const QJsonArray pair = item.toArray();
        if (!item.isArray() || pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
            return std::nullopt;
        const ShippedInterval i{pair.at(0).toDouble(), pair.at(1).toDouble()};
        // Equal ends are accepted, since a single moment is stored as an interval of zero length.
        if (i.start > i.end)
            return std::nullopt;
        s.intervals.push_back(i);
    }
    const QJsonValue orchestrated = object.value(QLatin1String("orchestrated"));
    const QJsonValue answered = object.value(QLatin1String("turnAnswered"));
    // Unlike the folder, a flag that is present but null is refused.
    if ((!orchestrated.isUndefined() && !orchestrated.isBool()) || (!answered.isUndefined() && !answered.isBool()))
        return std::nullopt;
    s.orchestrated = orchestrated.toBool();
    s.turnAnswered = answered.toBool();
    const QJsonValue pending = object.value(QLatin1String("pending"));
    if (!pending.isUndefined() && !pending.isArray())
        return std::nullopt;
    // When the key is absent this is an empty array and the loop does not run.
    for (const QJsonValue &t : pending.toArray()) {
        if (!t.isDouble())
            return std::nullopt;
        s.pendingMoments.push_back(t.toDouble());
    }
    return s;
}

QJsonObject toJson(const ShippedGitStats &stats)
{
    QJsonObject o;
    o.insert(QLatin1String("commits"), stats.commits);
    o.insert(QLatin1String("agentCommits"), stats.agentCommits);
    o.insert(QLatin1String("insertions"), stats.insertions);
    o.insert(QLatin1String("deletions"), stats.deletions);
    return o;
}

std::optional<ShippedGitStats> shippedGitStatsFromJson(const QJsonObject &object)
{
    const auto commits = integerOf(object, QLatin1String("commits"));
    const auto agent = integerOf(object, QLatin1String("agentCommits"));
    const auto ins = integerOf(object, QLatin1String("insertions"));
    const auto del = integerOf(object, QLatin1String("deletions"));
    // All four counts are required; none of them falls back to zero.
    if (!commits || !agent || !ins || !del)
        return std::nullopt;
    return ShippedGitStats{*commits, *agent, *ins, *del};
}

} // namespace kavrit
