#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kavrit {

// Direction of a split: horizontal children stand side by side (left to right) and share the
// width; vertical children stand top to bottom and share the height.
enum class PaneAxis { horizontal, vertical };

namespace PaneAxes {
const std::array<PaneAxis, 2> &all();
QString toRaw(PaneAxis axis);                          // "horizontal", "vertical"
std::optional<PaneAxis> fromRaw(const QString &raw);   // exact, case-sensitive
} // namespace PaneAxes

} // namespace kavrit
