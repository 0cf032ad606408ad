#pragma once

#include "core/workspace/PaneAxis.h"

#include <optional>
#include <vector>

namespace kavrit::PaneDividerDrag {

// The smallest share of a split's length a divider drag may leave to a child.
inline constexpr double minFraction = 0.12;

// The fractions a split shows: the stored ones when there is one per child, else equal shares.
std::vector<double> currentFractions(const std::vector<double> &fractions, int childCount);

// The minimum pane length along an axis: 400 side by side, 140 stacked.
double floor(PaneAxis axis);

// One step of a drag of the divider between children `divider` and `divider + 1`, `delta` points
// from where the drag began (`base`, one share per child) over `available` points. Only that pair
// trades length and its sum is kept; none when the pair cannot move.
std::optional<std::vector<double>> step(const std::vector<double> &base, int divider, double delta,
                                        double available, PaneAxis axis);

} // namespace kavrit::PaneDividerDrag
