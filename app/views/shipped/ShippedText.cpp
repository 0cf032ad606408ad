/*
 * Formats counts, percentages, durations, weekdays and week ranges for display. Each call reads
 * the current interface language afresh and takes from it a QLocale and a row of patterns, so a
 * language switch shows at the next call. Fractional figures pass through one decimal routine that
 * rounds on digit text before the locale's separators are added. Functions returning an optional
 * leave it empty when the figure is too small or has no sound basis, and callers then drop the
 * phrase.
 */
#include "app/views/shipped/ShippedText.h"

#include "core/shipped/ShippedWeek.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kavrit {

namespace {

AppLanguage language() { return L10n::shared().language(); }
QLocale interfaceLocale() { return AppLanguages::locale(language()); }

// Integer and fraction digits of |value|, rounded ties to even at `digits` fraction digits.
std::pair<QByteArray, QByteArray> roundedDigits(double value, int digits)
{
    // 400 characters hold any finite double in fixed notation, whose longest forms run to a little
    // over 320. Without a precision argument, to_chars writes the shortest digits that read back
    // as the same value. So 2.675 is seen as an exact tie, although its binary value lies slightly
    // below.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    QByteArray text = ec == std::errc() ? QByteArray(buffer, end - buffer) : QByteArray("0");
    const qsizetype dot = text.indexOf('.');
    QByteArray whole = dot < 0 ? text : text.first(dot);
    QByteArray fraction = dot < 0 ? QByteArray() : text.sliced(dot + 1);
    if (fraction.size() > digits) {
        const QByteArray rest = fraction.sliced(digits);
        fraction.truncate(digits);
        // Joining both parts lets a carry cross the decimal point. With one digit, 9.96 gives "99"
        // and rest "6"; the carry turns it into "100", which is split again as "10" and "0".
        QByteArray kept = whole + fraction;
        // A leading 5 is a tie only if nothing but zeros follows. Ties go to the even digit: 0.25
        // gives 0.2 and 0.35 gives 0.4 at one digit.
        const bool beyondHalf = rest[0] > '5' || (rest[0] == '5' && rest.sliced(1).count('0') != rest.size() - 1);
        const bool half = rest[0] == '5' && !beyondHalf;
        const bool lastOdd = (kept.back() - '0') % 2 == 1;
        if (beyondHalf || (half && lastOdd)) {
            qsizetype i = kept.size() - 1;
            while (i >= 0 && kept[i] == '9')
                kept[i--] = '0';
            if (i < 0)
                kept.prepend('1');
            else
                ++kept[i];
        }
        whole = kept.first(kept.size() - digits);
        fraction = kept.last(digits);
    }
    return {whole, fraction};
}

// Patterns are UTF-8 and have to be read with QString::fromUtf8. The numbered places let each
// language put day, month and unit in its own order, while callers pass the arguments in one fixed
// order.
struct LanguageForms {
    const char *percent;          // %1 the number
    const char *weekdayHour;      // a QLocale date format
    const char *sameMonth;        // %1 first day, %2 last day, %3 month
    const char *otherMonth;       // %1 day, %2 month, %3 day, %4 month
    const char *hoursMinutes;     // %1 hours, %2 minutes
    const char *hours;
    const char *minutes;
};

// The seven languages' patterns, as their own conventions write them.
const LanguageForms &forms(AppLanguage l)
{
    static const LanguageForms en{"%1%", "dddd h AP", "%3 %1 – %2", "%2 %1 – %4 %3", "%1h %2m", "%1h", "%1m"};
    static const LanguageForms fr{"%1\u202F%", "dddd H 'h'", "%1–%2 %3", "%1 %2 – %3 %4", "%1 h %2 min", "%1 h", "%1 min"};
    static const LanguageForms es{"%1\u00A0%", "dddd, H", "%1–%2 %3", "%1 %2 – %3 %4", "%1 h %2 min", "%1 h", "%1 min"};
    static const LanguageForms pt{"%1%", "dddd, HH", "%1–%2 de %3", "%1 de %2 – %3 de %4", "%1 h %2 min", "%1 h", "%1 min"};
    static const LanguageForms zh{"%1%", "dddd H时", "%3%1日至%2日", "%2%1日至%4%3日", "%1小时%2分钟", "%1小时", "%1分钟"};
    static const LanguageForms ja{"%1%", "dddd H時", "%3%1日～%2日", "%2%1日～%4%3日", "%1時間%2分", "%1時間", "%1分"};
    static const LanguageForms de{"%1\u00A0%", "dddd, H 'Uhr'", "%1.–%2. %3", "%1. %2 – %3. %4", "%1 Std., %2 Min.", "%1 Std.", "%1 Min."};
    // There is no default case, so compilers that check enum switches can point out a language
    // added without patterns. The return after it covers values outside the enum.
    switch (l) {
    case AppLanguage::en: return en;
    case AppLanguage::fr: return fr;
    case AppLanguage::es: return es;
    case AppLanguage::pt: return pt;
    case AppLanguage::zhHans: return zh;
    case AppLanguage::ja: return ja;
    case AppLanguage::de: return de;
    }
    return en;
}

QString monthShort(const QLocale &locale, const QDate &date)
{
    // Chinese and Japanese write the month as a number with its sign.
    if (locale.language() == QLocale::Chinese || locale.language() == QLocale::Japanese)
        return QString::number(date.month()) + QStringLiteral("月");
    return locale.monthName(date.month(), QLocale::ShortFormat);
}

} // namespace

namespace ShippedText {

QString decimal(double value, int digits, bool exact, bool grouped, const QLocale &locale)
{
    auto [whole, fraction] = roundedDigits(value, digits);
    // Trimming happens after rounding, so 2.04 at one digit becomes 2.0 and then "2". In exact
    // mode the zero stays, and a whole 2 is padded to "2.0".
    if (!exact)
        while (!fraction.isEmpty() && fraction.back() == '0')
            fraction.chop(1);
    while (exact && fraction.size() < digits)
        fraction.append('0');
    // Tested on the rounded digits, so that -0.04 at one digit reads "0" and not "-0".
    const bool zero = whole.count('0') == whole.size() && fraction.count('0') == fraction.size();
    // Grouping goes through a 64-bit integer, so `grouped` is for values whose whole part fits
    // one.
    QString out = grouped ? locale.toString(whole.toLongLong()) : QString::fromLatin1(whole);
    if (!fraction.isEmpty())
        out += locale.decimalPoint() + QString::fromLatin1(fraction);
    if (value < 0 && !zero)
        out.prepend(locale.negativeSign());
    return out;
}

} // namespace ShippedText

QString formatCount(qint64 count)
{
    return interfaceLocale().toString(count);
}

QString formatCompactCount(qint64 count)
{
    const QLocale locale = interfaceLocale();
    if (count < 10000)
        return formatCount(count);
    // Ties to even show here: 12,500 reads "12 k" and 13,500 reads "14 k".
    if (count < 1000000)
        return ShippedText::decimal(static_cast<double>(count) / 1000.0, 0, false, false, locale) + QStringLiteral(" k");
    // At most one fraction digit, dropped when zero: 1,250,000 reads 1.2 M in English and
    // 2,000,000 reads "2 M".
    return ShippedText::decimal(static_cast<double>(count) / 1000000.0, 1, false, false, locale) + QStringLiteral(" M");
}

std::optional<ShippedDelta> formatDelta(std::optional<double> previous, double current)
{
    // A previous week of zero would be divided by below, and a current week of zero has nothing to
    // compare.
    if (!previous || *previous <= 0 || current <= 0)
        return std::nullopt;
    const double change = (current - *previous) / *previous;
    // The threshold applies to the unrounded change. From 8 hours to 10 the change is 0.25, shown
    // as 25 percent and up; a fall shows the same positive number, with only `up` telling the
    // direction.
    if (std::fabs(change) < 0.05)
        return std::nullopt;
    const QString number = ShippedText::decimal(std::fabs(change) * 100, 0, false, true, interfaceLocale());
    return ShippedDelta{QString::fromUtf8(forms(language()).percent).arg(number), change > 0};
}

std::optional<QString> formatWorkdays(double seconds)
{
    const double days = seconds / 28800;
    if (days < 2)
        return std::nullopt;
    // From ten days the fraction goes: 84 hours are 10.5 days and read "10", while 20 hours read
    // "2.5" in English.
    return ShippedText::decimal(days, days < 10 ? 1 : 0, false, false, interfaceLocale());
}

std::optional<QString> formatParallelism(const ShippedReport &report)
{
    // Ten minutes or less of wall-clock time is too short a base for a ratio, and the test also
    // keeps zero out of the division.
    if (report.wallClockSeconds <= 600)
        return std::nullopt;
    const double ratio = report.agentSeconds / report.wallClockSeconds;
    if (ratio < 1.2)
        return std::nullopt;
    return ShippedText::decimal(ratio, 1, true, false, interfaceLocale());
}

QString weekdaySymbol(int day, WeekdaySymbols symbols)
{
    // Qt numbers Monday 1 to Sunday 7, as the report's days run.
    const int qtDay = ((day % 7) + 7) % 7 + 1;
    return interfaceLocale().dayName(qtDay, symbols == WeekdaySymbols::full ? QLocale::LongFormat : QLocale::NarrowFormat);
}

QString weekdayName(int day)
{
    return weekdaySymbol(day, WeekdaySymbols::full);
}

QString formatWeekdayHour(double t, const QTimeZone &zone)
{
    // The pattern shows only the hour, so minutes are cut and not rounded: 15:40 counts as hour
    // 15.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(t)), zone);
    return interfaceLocale().toString(at, QString::fromUtf8(forms(language()).weekdayHour));
}

QString formatWeekRange(double weekStart, const QTimeZone &zone)
{
    const QLocale locale = interfaceLocale();
    const LanguageForms &f = forms(language());
    const QDate a = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(weekStart)), zone).date();
    // 561600 seconds are six and a half days. From midnight on Monday that lands around noon on
    // Sunday, so a clock change of an hour cannot push the end onto a neighbouring date.
    const QDate b = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(weekStart + 561600)), zone).date();
    if (a.month() == b.month())
        return QString::fromUtf8(f.sameMonth).arg(a.day()).arg(b.day()).arg(monthShort(locale, a));
    return QString::fromUtf8(f.otherMonth).arg(a.day()).arg(monthShort(locale, a)).arg(b.day()).arg(monthShort(locale, b));
}

// `offset` counts weeks from the one holding `now`, negative for the past. Only the dated form
// uses `now` and `zone`.
QString weekLabel(qint64 offset, double now, const QTimeZone &zone)
{
    if (offset == 0)
        return L("shipped.week.this");
    if (offset == -1)
        return L("shipped.week.last");
    return formatWeekRange(ShippedWeek::isoWeekStart(now, zone, offset), zone);
}

QString formatShortDuration(double seconds)
{
    const LanguageForms &f = forms(language());
    // Negative input counts as zero and leftover seconds are dropped: 3599 reads 59 minutes and
    // 5430 reads 1 hour 30. Under a minute this gives 0 minutes, so callers that must not show
    // that raise the value to 60 first.
    const qint64 total = static_cast<qint64>(std::max(0.0, seconds));
    const qint64 minutes = total / 60;
    if (total < 3600)
        return QString::fromUtf8(f.minutes).arg(minutes);
    const qint64 h = minutes / 60, m = minutes % 60;
    if (m == 0)
        return QString::fromUtf8(f.hours).arg(h);
    return QString::fromUtf8(f.hoursMinutes).arg(h).arg(m);
}

QString personaDescription(ShippedPersona persona, const ShippedReport &report)
{
    switch (persona) {
    case ShippedPersona::conductor:
        return L10n::format(L("shipped.persona.conductor.desc"), {QVariant::fromValue(report.maxConcurrency)});
    case ShippedPersona::marathon: {
        // The iterator is dereferenced at once, so `dailySeconds` must hold at least one entry.
        const double longest = *std::max_element(report.dailySeconds.begin(), report.dailySeconds.end());
        return L10n::format(L("shipped.persona.marathon.desc"), {formatShortDuration(std::max(longest, 60.0))});
    }
    default:
        // The key is built from the persona's raw name, so a new persona needs a string under that
        // name, or its own case if the text takes a figure.
        return L10n::shared().text(QStringLiteral("shipped.persona.") + ShippedPersonas::toRaw(persona)
                                   + QStringLiteral(".desc"));
    }
}

} // namespace kavrit
