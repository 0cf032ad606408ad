/*
 * Turns per-file activity intervals into one week's report and then judges that report. build
 * clips each file's intervals to the week, scales the file's counters by the share of its time
 * that falls inside, and pools the clipped pieces for the wall-clock and concurrency figures.
 * Instants are epoch seconds in UTC; a zone offset is added only to find a local day or hour.
 * persona also reads git.commits, which build does not set, so that has to be filled in between
 * the two.
 */
#include "core/shipped/ShippedWeek.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace kavrit::ShippedWeek {

namespace {

qint64 floorSeconds(double t) { return static_cast<qint64>(std::floor(t)); }

int offsetAt(const QTimeZone &zone, double t)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(floorSeconds(t), QTimeZone::utc()));
}

// The zone's offsets over one week, looked up by instant without asking the zone database
// for every hour of every piece.
class Offsets {
public:
    // Transitions are collected for a day beyond each end, so instants at the week's edges are
    // still answered from the list. m_first is the offset at the start of that wider range.
    Offsets(const QTimeZone &zone, double from, double to)
    {
        const QDateTime a = QDateTime::fromSecsSinceEpoch(floorSeconds(from) - 86400, QTimeZone::utc());
        const QDateTime b = QDateTime::fromSecsSinceEpoch(floorSeconds(to) + 86400, QTimeZone::utc());
        m_first = zone.offsetFromUtc(a);
        if (zone.hasTransitions())
            for (const QTimeZone::OffsetData &d : zone.transitions(a, b))
                m_changes.push_back({static_cast<double>(d.atUtc.toSecsSinceEpoch()), d.offsetFromUtc});
        m_zone = zone;
        m_from = static_cast<double>(a.toSecsSinceEpoch());
        m_to = static_cast<double>(b.toSecsSinceEpoch());
    }

    int at(double t) const
    {
        if (t < m_from || t >= m_to)
            return offsetAt(m_zone, t);
        // The last change not later than t wins, so the instant of a change already has the new
        // offset. Stopping early relies on m_changes being in time order.
        int offset = m_first;
        for (const auto &[when, value] : m_changes) {
            if (when > t)
                break;
            offset = value;
        }
        return offset;
    }

private:
    QTimeZone m_zone;
    double m_from = 0;
    double m_to = 0;
    int m_first = 0;
    std::vector<std::pair<double, int>> m_changes;
};

qint64 roundHalfAway(double v) { return static_cast<qint64>(std::llround(v)); }

// Sorted by start, pieces that overlap or touch merge into one: 0-100, 50-150 and 200-250 give 150
// + 50 = 200.
double unionLength(std::vector<ShippedInterval> pieces)
{
    if (pieces.empty())
        return 0;
    std::sort(pieces.begin(), pieces.end(),
              [](const ShippedInterval &a, const ShippedInterval &b) { return a.start < b.start; });
    double total = 0;
    ShippedInterval current = pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].start <= current.end) {
            current.end = std::max(current.end, pieces[i].end);
        } else {
            total += current.length();
            current = pieces[i];
        }
    }
    return total + current.length();
}

// Cuts a piece at local hour boundaries and books each part on its day and hour. base is the local
// day number of the week's start, so day counts from 0.
void distribute(ShippedReport &report, const ShippedInterval &piece, const Offsets &offsets, qint64 base)
{
    double t = piece.start;
    while (t < piece.end) {
        const int off = offsets.at(t);
        const double x = t + off;
        // The next full local hour, turned back into UTC. With an offset of 19800 and t = 1000, x
        // is 20800, its hour starts at 18000, and next is 18000 + 3600 - 19800 = 1800, so 800
        // seconds go to hour 5.
        const double next = std::floor(x / 3600) * 3600 + 3600 - off;
        const double stop = std::min(next, piece.end);
        const double amount = stop - t;
        const qint64 day = static_cast<qint64>(std::floor(x / 86400)) - base;
        const qint64 hour = static_cast<qint64>(std::fmod(x, 86400) / 3600);
        // A week that starts after local midnight reaches into an eighth calendar day; that part
        // gets no cell. The test also keeps the array indexes in range.
        if (day >= 0 && day <= 6 && hour >= 0 && hour <= 23) {
            report.heatmap[size_t(day)][size_t(hour)] += amount;
            report.dailySeconds[size_t(day)] += amount;
        }
        if (stop <= t)
            break;
        t = stop;
    }
}

} // namespace

double weekEnd(double weekStart, const QTimeZone &zone)
{
    const qint64 ms = std::llround(weekStart * 1000);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(ms, zone);
    const QDateTime end = start.addDays(7);
    if (!start.isValid() || !end.isValid())
        return weekStart + 604800;
    return static_cast<double>(end.toMSecsSinceEpoch()) / 1000.0;
}

double isoWeekStart(double now, const QTimeZone &zone, qint64 offset)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(floorSeconds(now), zone);
    const QDate monday = at.date().addDays(1 - at.date().dayOfWeek()).addDays(7 * offset);
    const QDateTime start(monday, QTime(0, 0), zone);
    if (!start.isValid())
        return now;
    return static_cast<double>(start.toSecsSinceEpoch());
}

qint64 dayNumber(double t, const QTimeZone &zone)
{
    return static_cast<qint64>(std::floor((t + offsetAt(zone, t)) / 86400));
}

// Sweeps over starts (+1) and ends (-1) in time order; the highest running sum is the answer.
// 0-100, 50-150 and 100-200 give 2, first reached at 50.
Concurrency concurrency(const std::vector<ShippedInterval> &intervals)
{
    std::vector<std::pair<double, int>> events;
    events.reserve(intervals.size() * 2);
    for (const ShippedInterval &i : intervals) {
        if (i.length() < 60)
            continue;
        events.push_back({i.start, +1});
        events.push_back({i.end, -1});
    }
    // At equal times an end comes before a start: touching intervals do not overlap.
    std::sort(events.begin(), events.end());
    Concurrency best;
    qint64 running = 0;
    double peak = 0;
    for (const auto &[when, step] : events) {
        running += step;
        if (running > best.count) {
            best.count = running;
            peak = when;
        }
    }
    if (best.count >= 2)
        best.at = peak;
    return best;
}

qint64 maxConcurrency(const std::vector<ShippedInterval> &intervals)
{
    return concurrency(intervals).count;
}

ShippedReport build(const std::vector<ShippedFileStats> &files, double weekStart, const QTimeZone &zone)
{
    ShippedReport report(weekStart);
    const double ws = weekStart;
    const double we = weekEnd(weekStart, zone);
    const Offsets offsets(zone, ws, we);
    const qint64 base = static_cast<qint64>(std::floor((ws + offsets.at(ws)) / 86400));
    std::vector<ShippedInterval> all;
    QHash<QString, ShippedProjectSlice> projects;
    std::vector<ShippedInterval> kept;
    for (const ShippedFileStats &file : files) {
        kept.clear();
        for (const ShippedInterval &i : file.intervals) {
            const ShippedInterval piece{std::max(i.start, ws), std::min(i.end, we)};
            // Equality keeps a zero-length piece, so a file with a single instant in the week
            // still counts as a session.
            if (piece.start <= piece.end)
                kept.push_back(piece);
        }
        if (kept.empty())
            continue;
        double secs = 0;
        for (const ShippedInterval &p : kept)
            secs += p.length();
        ++report.sessions;
        report.agentSeconds += secs;
        report.secondsByKind[file.kind] += secs;
        all.insert(all.end(), kept.begin(), kept.end());
        const double total = file.totalSeconds();
        // The counters carry no times, so they are prorated: 1800 of 7200 seconds is a share of
        // 0.25, and 10 prompts become 2.5, rounded to 3. A file whose intervals have no length
        // counts in full.
        const double share = total > 0 ? secs / total : 1.0;
        report.prompts += roundHalfAway(share * static_cast<double>(file.prompts));
        report.toolCalls += roundHalfAway(share * static_cast<double>(file.toolCalls));
        report.outputTokens += roundHalfAway(share * static_cast<double>(file.outputTokens));
        if (file.cwd) {
            ShippedProjectSlice &slice = projects[*file.cwd];
            slice.cwd = *file.cwd;
            slice.seconds += secs;
            slice.kinds.insert(file.kind);
        }
        for (const ShippedInterval &p : kept)
            distribute(report, p, offsets, base);
    }
    report.wallClockSeconds = unionLength(all);
    const Concurrency c = concurrency(all);
    report.maxConcurrency = c.count;
    report.peakConcurrencyAt = c.at;
    for (const ShippedInterval &p : all)
        report.longestSessionSeconds = std::max(report.longestSessionSeconds, p.length());
    for (const ShippedProjectSlice &slice : projects)
        report.projects.push_back(slice);
    std::sort(report.projects.begin(), report.projects.end(),
              [](const ShippedProjectSlice &a, const ShippedProjectSlice &b) { return a.seconds > b.seconds; });
    return report;
}

// The first rule that fits wins, so their order is the ranking. The opening test also ensures that
// agentSeconds is above 0 for the divisions below.
std::optional<ShippedPersona> persona(const ShippedReport &r)
{
    if (!(r.agentSeconds >= 60 || (r.agentSeconds > 0 && r.git.commits >= 1)))
        return std::nullopt;
    std::array<double, 24> hours{};
    for (const auto &row : r.heatmap)
        for (size_t h = 0; h < 24; ++h)
            hours[h] += row[h];
    if (r.maxConcurrency >= 3)
        return ShippedPersona::conductor;
    if (std::any_of(r.dailySeconds.begin(), r.dailySeconds.end(), [](double s) { return s >= 21600; }))
        return ShippedPersona::marathon;
    // Hour 5 belongs to both night and early, and night is tested first. Activity spread evenly
    // over the day gives 8/24 = 0.33, just below the limit.
    const double night = hours[22] + hours[23] + hours[0] + hours[1] + hours[2] + hours[3] + hours[4] + hours[5];
    if (night / r.agentSeconds >= 0.35)
        return ShippedPersona::nightOwl;
    const double early = hours[5] + hours[6] + hours[7] + hours[8];
    if (early / r.agentSeconds >= 0.35)
        return ShippedPersona::earlyBird;
    // Days 5 and 6 are counted from weekStart, so they are Saturday and Sunday only when the week
    // starts on a Monday.
    if ((r.dailySeconds[5] + r.dailySeconds[6]) / r.agentSeconds >= 0.4)
        return ShippedPersona::weekender;
    if (r.activeDaysInWeek() >= 6)
        return ShippedPersona::steady;
    return ShippedPersona::shipper;
}

qint64 streak(const QSet<qint64> &activeDays, qint64 today)
{
    if (activeDays.isEmpty())
        return 0;
    // With days 10, 11 and 12 active, today = 13 starts at 12 and gives 3; today = 14 starts at 13
    // and gives 0.
    qint64 day = activeDays.contains(today) ? today : today - 1;
    qint64 count = 0;
    while (activeDays.contains(day)) {
        ++count;
        --day;
    }
    return count;
}

} // namespace kavrit::ShippedWeek
