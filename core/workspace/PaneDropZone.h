#pragma once

#include "core/workspace/PaneAxis.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

namespace kavrit {

// Where in a pane a dragged item is dropped: the middle shows it in the pane, an edge band
// inserts it beside the pane.
enum class PaneDropZone { center, leading, trailing, top, bottom };

namespace PaneDropZones {
const std::array<PaneDropZone, 5> &all();
// The split axis of an edge zone; none for center.
std::optional<PaneAxis> axis(PaneDropZone zone);
// True for leading and top: the new pane goes before the target.
bool insertsBefore(PaneDropZone zone);
// The half (or whole) of the pane to highlight while hovering; origin top left.
QRectF previewRect(PaneDropZone zone, const QSizeF &in);
// The zone under a point in pane coordinates (origin top left, y down). Edge bands are 30% of
// the side clamped to 44..160 wide and 36..120 high; a side is offered only when the pane can
// be halved across it. Points outside the pane resolve to the side they overshoot.
PaneDropZone resolve(const QPointF &point, const QSizeF &in);
} // namespace PaneDropZones

} // namespace kavrit
