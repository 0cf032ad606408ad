/*
 * Turns token counts into the used share of the window, after taking off what each provider holds
 * back.
 */
#include "app/chat/ContextWindowBudget.h"

#include <algorithm>

namespace kavrit::ContextWindowBudget {

double usedFraction(qint64 usedTokens, qint64 reportedWindow, Provider provider)
{
    if (reportedWindow <= 0)
        return 0;
    double used = 0;
    double window = 0;
    if (provider == Provider::claude) {
        used = static_cast<double>(std::max<qint64>(usedTokens, 0));
        // A window of 200,000 leaves 160,000, so 80,000 used tokens give 0.5.
        window = static_cast<double>(reportedWindow * 4 / 5);
    } else {
        constexpr qint64 baseline = 12000;
        used = static_cast<double>(std::max<qint64>(usedTokens - baseline, 0));
        // The floor of baseline + 1 keeps the divisor at 1 or more for small windows.
        window = static_cast<double>(std::max<qint64>(reportedWindow, baseline + 1) - baseline);
    }
    if (window <= 0)
        return 0;
    return std::clamp(used / window, 0.0, 1.0);
}

} // namespace kavrit::ContextWindowBudget
