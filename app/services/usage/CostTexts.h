#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// Number texts of the cost page, in the interface language's locale.
namespace kavrit {

// A token count: whole with grouping below 10,000 ("9,876"), thousands below a million
// ("125 k"), else millions with at most one fraction digit ("2.5 M").
QString formatCompactCount(qint64 count, const QLocale &locale);

struct DeltaText {
    QString text;   // the size of the change as a percentage, no sign
    bool up = false;
    bool operator==(const DeltaText &) const = default;
};

// The week-over-week change: none unless both amounts are above 0 and the relative change is
// at least 5 % either way.
std::optional<DeltaText> formatDelta(double current, std::optional<double> previous, const QLocale &locale);

} // namespace kavrit
