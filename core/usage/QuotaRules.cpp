/*
 * Decides how quota windows are shown: how many, which one leads, and the text, colour and bar
 * length of a percent. headline() chains the others, choosing the top live window and then wording
 * and tinting it with the same `now`, so both steps judge the reset time alike. The functions keep
 * no state.
 */
#include "core/usage/QuotaRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrit::QuotaRules {

std::vector<QuotaWindow> shownWindows(const std::vector<QuotaWindow> &liveWindows)
{
    if (liveWindows.size() <= maxShownWindows)
        return liveWindows;
    return {liveWindows.begin(), liveWindows.begin() + qsizetype(maxShownWindows)};
}

std::optional<QuotaWindow> topLiveWindow(const std::vector<QuotaWindow> &windows, const QDateTime &now)
{
    std::optional<QuotaWindow> best;
    for (const QuotaWindow &window : windows) {
        if (window.resetsAt && *window.resetsAt < now)
            continue;
        // The strict comparison keeps the first of equals.
        if (!best || window.percent > best->percent)
            best = window;
    }
    return best;
}

QString percentText(double percent)
{
    const double rounded = std::round(percent);
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound itself, -2^63, fits in a qint64, so it is not refused.
    if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit)
        return QStringLiteral("\u2013%");
    return QString::number(qint64(rounded)) + QLatin1Char('%');
}

QuotaTint tint(const QuotaWindow &window, const QDateTime &now)
{
    if (window.resetsAt && *window.resetsAt < now)
        return QuotaTint::neutral;
    if (window.percent >= 90)
        return QuotaTint::red;
    if (window.percent >= 75)
        return QuotaTint::amber;
    return QuotaTint::neutral;
}

double gaugeFraction(double percent)
{
    // Tested first because std::clamp would hand a NaN back unchanged. 130 gives 1, -5 gives 0.
    if (std::isnan(percent))
        return 0;
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

std::optional<QuotaHeadline> headline(const std::vector<QuotaWindow> &windows, const QDateTime &now)
{
    const std::optional<QuotaWindow> top = topLiveWindow(windows, now);
    if (!top)
        return std::nullopt;
    return QuotaHeadline{percentText(top->percent), tint(*top, now)};
}

} // namespace kavrit::QuotaRules
