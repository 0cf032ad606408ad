#pragma once

#include "core/shipped/ShippedRecords.h"

#include <QSet>
#include <QTimeZone>

#include <optional>
#include <vector>

// The week's report from every file summary, and the small judgements on it. Weeks and days
// are local to a time zone, so a week holding a daylight-saving change lasts 167 or 169 hours.
namespace kavrit::ShippedWeek {

struct Concurrency {
    qint64 count = 0;
    std::optional<double> at;   // the first instant the count was reached; absent below 2
    bool operator==(const Concurrency &) const = default;
};

ShippedReport build(const std::vector<ShippedFileStats> &files, double weekStart, const QTimeZone &zone);
// Seven calendar days after weekStart in the zone, same wall-clock time.
double weekEnd(double weekStart, const QTimeZone &zone);
// Monday 00:00 in the zone of the ISO week holding `now`, moved by `offset` weeks (0 this
// week, -1 last week) in calendar days, so the hours of a daylight-saving week stay local.
double isoWeekStart(double now, const QTimeZone &zone, qint64 offset = 0);
// Intervals shorter than a minute do not count.
Concurrency concurrency(const std::vector<ShippedInterval> &intervals);
qint64 maxConcurrency(const std::vector<ShippedInterval> &intervals);
// The local day's number, day 0 the local 1970-01-01.
qint64 dayNumber(double t, const QTimeZone &zone);

std::optional<ShippedPersona> persona(const ShippedReport &report);
// Consecutive active days ending today, or yesterday while today has nothing yet.
qint64 streak(const QSet<qint64> &activeDays, qint64 today);

} // namespace kavrit::ShippedWeek
