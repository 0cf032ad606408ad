#include "app/services/usage/QuotaTexts.h"

#include "app/services/usage/IcuText.h"

#include <unicode/curramt.h>
#include <unicode/dtptngen.h>
#include <unicode/listformatter.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QTimeZone>

#include <cmath>
#include <memory>
#include <vector>

namespace kavrit::QuotaTexts {

namespace {

using IcuText::fromIcu;
using IcuText::toIcu;
icu::Locale icuLocale(const QLocale &locale) { return IcuText::locale(locale); }

} // namespace

QString listText(const QStringList &items, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icuLocale(locale), status));
    if (U_SUCCESS(status) && formatter) {
        std::vector<icu::UnicodeString> parts;
        for (const QString &item : items)
            parts.push_back(toIcu(item));
        icu::UnicodeString out;
        formatter->format(parts.data(), int32_t(parts.size()), out, status);
        if (U_SUCCESS(status) && !out.isEmpty())
            return fromIcu(out);
    }
    return items.join(QStringLiteral(", "));
}

QString moneyText(double amount, const std::optional<QString> &currency, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createCurrencyInstance(icuLocale(locale), status));
    if (U_SUCCESS(status) && formatter && std::isfinite(amount)) {
        if (currency && currency->size() == 3)
            formatter->setCurrency(toIcu(currency->toUpper()).getTerminatedBuffer(), status);
        const int digits = std::trunc(amount) == amount ? 0 : 2;
        formatter->setMinimumFractionDigits(digits);
        formatter->setMaximumFractionDigits(digits);
        icu::UnicodeString out;
        formatter->format(amount, out);
        if (U_SUCCESS(status) && !out.isEmpty())
            return fromIcu(out);
    }
    return QString::number(amount);
}

QString relativeText(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return {};
    const double seconds = double(now.msecsTo(date)) / 1000.0;
    const double size = std::abs(seconds);
    double value = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (size >= 7 * 86'400) {
        value = seconds / (7 * 86'400);
        unit = UDAT_REL_UNIT_WEEK;
    } else if (size >= 86'400) {
        value = seconds / 86'400;
        unit = UDAT_REL_UNIT_DAY;
    } else if (size >= 3600) {
        value = seconds / 3600;
        unit = UDAT_REL_UNIT_HOUR;
    } else if (size >= 60) {
        value = seconds / 60;
        unit = UDAT_REL_UNIT_MINUTE;
    }
    icu::UnicodeString out;
    formatter.formatNumeric(std::trunc(value), unit, out, status);
    return U_SUCCESS(status) ? fromIcu(out) : QString();
}

QString durationText(const QDateTime &resetsAt, const QDateTime &now, const QLocale &locale)
{
    const qint64 seconds = std::max<qint64>(60, now.secsTo(resetsAt));
    std::vector<std::pair<qint64, icu::MeasureUnit *>> parts;
    UErrorCode status = U_ZERO_ERROR;
    if (seconds >= 86'400) {
        parts = {{seconds / 86'400, icu::MeasureUnit::createDay(status)},
                 {seconds % 86'400 / 3600, icu::MeasureUnit::createHour(status)}};
    } else {
        parts = {{seconds / 3600, icu::MeasureUnit::createHour(status)},
                 {seconds % 3600 / 60, icu::MeasureUnit::createMinute(status)}};
    }
    // Zero units are left out; a whole number of the larger unit reads as that alone.
    std::vector<icu::Measure> measures;
    for (auto &[count, unit] : parts) {
        if (count > 0 && unit)
            measures.emplace_back(icu::Formattable(int64_t(count)), unit, status);
        else
            delete unit;
    }
    if (U_FAILURE(status) || measures.empty())
        return {};
    icu::MeasureFormat formatter(icuLocale(locale), UMEASFMT_WIDTH_NARROW, status);
    icu::UnicodeString out;
    icu::FieldPosition position;
    formatter.formatMeasures(measures.data(), int32_t(measures.size()), out, position, status);
    return U_SUCCESS(status) ? fromIcu(out) : QString();
}

QString resetTimeText(const QDateTime &resetsAt, const QDateTime &now, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator)
        return {};
    const bool far = now.secsTo(resetsAt) >= 86'400;
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString(far ? "EEE jm" : "jm"), status);
    icu::SimpleDateFormat formatter(pattern, where, status);
    if (U_FAILURE(status))
        return {};
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    icu::UnicodeString out;
    formatter.format(UDate(resetsAt.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

} // namespace kavrit::QuotaTexts
