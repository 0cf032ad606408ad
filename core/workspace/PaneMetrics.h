#pragma once

#include "core/workspace/PaneAxis.h"

#include <QSizeF>

#include <optional>
#include <vector>

namespace kavrit::PaneMetrics {

// Smallest pane the layout gives out, and the divider between panes, in points.
inline constexpr double minWidth = 400;
inline constexpr double minHeight = 140;
inline constexpr double dividerThickness = 1;

// Shares an available length out among panes: whole points by share, the last pane takes the
// remainder, then every pane is raised to min(floor, available / n) at the cost of the longest
// panes. When the donors cannot cover the needs the lengths add up to more than `available`.
std::vector<double> sizes(const std::vector<double> &fractions, double available, double floor);

// The axis along which an area of this size can be halved without going below the minimum
// pane size: horizontal first, then vertical; none when neither fits.
std::optional<PaneAxis> splitAxis(const QSizeF &fitting);

} // namespace kavrit::PaneMetrics
