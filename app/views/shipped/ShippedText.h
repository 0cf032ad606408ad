#pragma once

#include "app/base/L10n.h"
#include "core/shipped/ShippedRecords.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// The weekly statistics' figures as the user reads them, in the interface language at the
// moment of the call. Numbers come from QLocale; rounding to the shown digits is done here,
// ties to even, on the number's shortest decimal form, so 10.5 shows 10 whatever the locale
// code does; percents, weekday hours, week ranges and short durations follow a table of the
// seven languages.
namespace kavrit {

struct ShippedDelta {
    QString text;
    bool up = false;
    bool operator==(const ShippedDelta &) const = default;
};

enum class WeekdaySymbols { full, veryShort };

QString formatCount(qint64 count);
// Below 10,000 as formatCount; thousands with no fraction and " k"; millions with at most
// one fraction digit and " M"; neither grouped.
QString formatCompactCount(qint64 count);
// The week-over-week change as a percent; absent without both weeks or under 5 %.
std::optional<ShippedDelta> formatDelta(std::optional<double> previous, double current);
// Eight-hour work days, from two up.
std::optional<QString> formatWorkdays(double seconds);
// Agent time over wall-clock time with one fraction digit, from 1.2 up.
std::optional<QString> formatParallelism(const ShippedReport &report);
// Day index 0 is Monday.
QString weekdaySymbol(int day, WeekdaySymbols symbols);
QString weekdayName(int day);
QString formatWeekdayHour(double t, const QTimeZone &zone = QTimeZone::systemTimeZone());
QString formatWeekRange(double weekStart, const QTimeZone &zone = QTimeZone::systemTimeZone());
// "This week", "Last week", else the range of the week `offset` weeks from this one.
QString weekLabel(qint64 offset, double now = static_cast<double>(QDateTime::currentSecsSinceEpoch()),
                  const QTimeZone &zone = QTimeZone::systemTimeZone());
// Hours and minutes, minutes alone under an hour, in the abbreviated unit style.
QString formatShortDuration(double seconds);
QString personaDescription(ShippedPersona persona, const ShippedReport &report);

namespace ShippedText {
// A number with at most (or, when `exact`, exactly) `digits` fraction digits, rounded ties
// to even on its shortest decimal form, grouped or not, in the locale.
QString decimal(double value, int digits, bool exact, bool grouped, const QLocale &locale);
} // namespace ShippedText

} // namespace kavrit
