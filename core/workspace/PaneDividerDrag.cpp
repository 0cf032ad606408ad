/*
 * Works out the shares of a split while one of its dividers is dragged. currentFractions gives the
 * starting shares, and step measures delta against that starting base, so feeding it the previous
 * step's result would count the movement twice.
 */
#include "core/workspace/PaneDividerDrag.h"

#include "core/workspace/PaneMetrics.h"

#include <algorithm>

namespace kavrit::PaneDividerDrag {

std::vector<double> currentFractions(const std::vector<double> &fractions, int childCount)
{
    if (static_cast<int>(fractions.size()) == childCount)
        return fractions;
    if (childCount <= 0)
        return {};
    return std::vector<double>(static_cast<size_t>(childCount), 1.0 / childCount);
}

double floor(PaneAxis axis)
{
    return axis == PaneAxis::horizontal ? PaneMetrics::minWidth : PaneMetrics::minHeight;
}

std::optional<std::vector<double>> step(const std::vector<double> &base, int divider, double delta,
                                        double available, PaneAxis axis)
{
    if (available <= 0 || divider < 0 || divider + 1 >= static_cast<int>(base.size()))
        return std::nullopt;
    const double minShare = std::max(minFraction, floor(axis) / available);
    const size_t i = static_cast<size_t>(divider);
    const double pair = base[i] + base[i + 1];
    if (pair < 2 * minShare)
        return std::nullopt;
    // With base {0.5, 0.5}, 2000 points across and a delta of 700, minShare is 0.2, so 0.85 is cut
    // to 0.8 and the neighbour keeps 0.2. The check on pair above keeps the lower limit from
    // passing the upper one.
    const double a = std::min(std::max(base[i] + delta / available, minShare), pair - minShare);
    std::vector<double> result = base;
    result[i] = a;
    result[i + 1] = pair - a;
    return result;
}

} // namespace kavrit::PaneDividerDrag
