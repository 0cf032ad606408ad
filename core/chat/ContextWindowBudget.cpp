/*
 * Turns a token count and a reported window into a usable limit and a fill fraction, with its own
 * rule for each provider.
 */
#include "core/chat/ContextWindowBudget.h"

#include <algorithm>

namespace kavrit::ContextWindowBudget {

qint64 usableLimit(qint64 reportedWindow, Provider provider)
{
    if (reportedWindow < 1)
        return 0;
    return provider == Provider::codex ? reportedWindow : reportedWindow * 4 / 5;
}

double usedFraction(qint64 usedTokens, qint64 reportedWindow, Provider provider)
{
    if (reportedWindow < 1)
        return 0;
    double fraction = 0;
    if (provider == Provider::claude) {
        const qint64 limit = usableLimit(reportedWindow, provider);
        // A window of 1 passes the first check, yet 1 * 4 / 5 is 0.
        if (limit == 0)
            return 0;
        fraction = static_cast<double>(std::max<qint64>(usedTokens, 0)) / static_cast<double>(limit);
    } else {
        const qint64 used = std::max<qint64>(usedTokens - codexBaselineTokens, 0);
        // The max keeps the divisor at 1 or more. With 106000 of 200000 tokens used: 94000 /
        // 188000 = 0.5.
        const qint64 divisor = std::max<qint64>(reportedWindow, codexBaselineTokens + 1) - codexBaselineTokens;
        fraction = static_cast<double>(used) / static_cast<double>(divisor);
    }
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace kavrit::ContextWindowBudget
