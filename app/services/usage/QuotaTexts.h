#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::QuotaTexts {

// Formatting of the quota page, in the given (interface language's) locale; Qt has no list,
// unit or relative-time formats, so these come from ICU.

// "Claude Code and Codex"; the items joined with ", " when the locale gives nothing.
QString listText(const QStringList &items, const QLocale &locale);
// An amount of money in the currency (the locale's when none): no decimals when whole,
// else two.
QString moneyText(double amount, const std::optional<QString> &currency, const QLocale &locale);
// "5 min. ago", from `now`.
QString relativeText(const QDateTime &date, const QDateTime &now, const QLocale &locale);
// The time to a reset, at least a minute, in two abbreviated units at most: days and hours
// from a day on, else hours and minutes ("2d 5h", "4h 10m").
QString durationText(const QDateTime &resetsAt, const QDateTime &now, const QLocale &locale);
// The reset's clock time in the locale's clock, with the weekday when it is a day or more
// away; in the local time zone.
QString resetTimeText(const QDateTime &resetsAt, const QDateTime &now, const QLocale &locale);

} // namespace kavrit::QuotaTexts
