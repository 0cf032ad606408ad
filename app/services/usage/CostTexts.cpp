#include "app/services/usage/CostTexts.h"

#include "app/services/usage/IcuText.h"

#include <unicode/numfmt.h>

#include <cmath>
#include <memory>

namespace kavrit {

namespace {

// The locale's decimal number with grouping and at most `fraction` fraction digits.
QString decimal(double value, int fraction, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(IcuText::locale(locale), status));
    if (U_FAILURE(status) || !f)
        return locale.toString(value, 'f', fraction);
    f->setGroupingUsed(true);
    f->setMinimumFractionDigits(0);
    f->setMaximumFractionDigits(fraction);
    icu::UnicodeString out;
    f->format(value, out);
    return IcuText::fromIcu(out);
}

} // namespace

QString formatCompactCount(qint64 count, const QLocale &locale)
{
    if (count < 10'000)
        return decimal(double(count), 0, locale);
    if (count < 1'000'000)
        return decimal(double(count) / 1'000.0, 0, locale) + QStringLiteral(" k");
    return decimal(double(count) / 1'000'000.0, 1, locale) + QStringLiteral(" M");
}

std::optional<DeltaText> formatDelta(double current, std::optional<double> previous, const QLocale &locale)
{
    if (!previous || !(current > 0) || !(*previous > 0))
        return std::nullopt;
    const double change = (current - *previous) / *previous;
    if (!(std::fabs(change) >= 0.05))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createPercentInstance(IcuText::locale(locale), status));
    QString text;
    if (!U_FAILURE(status) && f) {
        f->setMaximumFractionDigits(0);
        icu::UnicodeString out;
        f->format(std::fabs(change), out);
        text = IcuText::fromIcu(out);
    }
    return DeltaText{text, change > 0};
}

} // namespace kavrit
