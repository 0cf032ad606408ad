/*
 * Turns fractional shares into pane lengths and decides whether an area is large enough to halve.
 * PaneNode measures its leaves with sizes, and splitForNewContent passes such a measured size to
 * splitAxis.
 */
#include "core/workspace/PaneMetrics.h"

#include <algorithm>
#include <cmath>

namespace kavrit::PaneMetrics {

std::vector<double> sizes(const std::vector<double> &fractions, double available, double floor)
{
    const std::size_t n = fractions.size();
    if (n == 0)
        return {};

    std::vector<double> lengths(n);
    double others = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lengths[i] = std::floor(available * fractions[i]);
        if (i + 1 < n)
            others += lengths[i];
    }
    lengths[n - 1] = std::max(0.0, available - others);

    const double minimum = std::min(floor, std::floor(available / static_cast<double>(n)));
    for (std::size_t i = 0; i < n; ++i) {
        if (!(lengths[i] < minimum))
            continue;
        double need = minimum - lengths[i];
        lengths[i] = minimum;
        // Takes from the longest pane until the need is met. Only panes above minimum donate and
        // none is pushed below it, so panes raised earlier stay raised. With shares {0.7, 0.3},
        // 999 points and a floor of 400, the lengths 699 and 300 become 599 and 400.
        while (need > 0) {
            std::size_t donor = n;
            for (std::size_t j = 0; j < n; ++j) {
                if (lengths[j] > minimum && (donor == n || lengths[j] > lengths[donor]))
                    donor = j;
            }
            if (donor == n)
                break;
            const double take = std::min(need, lengths[donor] - minimum);
            if (!(take > 0))
                break;
            lengths[donor] -= take;
            need -= take;
        }
    }
    return lengths;
}

std::optional<PaneAxis> splitAxis(const QSizeF &fitting)
{
    // The divider comes off first, so 801 is the least width that halves side by side, and 281 the
    // least height that halves top to bottom.
    if ((fitting.width() - dividerThickness) / 2 >= minWidth)
        return PaneAxis::horizontal;
    if ((fitting.height() - dividerThickness) / 2 >= minHeight)
        return PaneAxis::vertical;
    return std::nullopt;
}

} // namespace kavrit::PaneMetrics
