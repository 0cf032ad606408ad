/*
 * Maps a pointer position in a pane to a drop zone, and a zone to its split axis, insertion side
 * and highlighted rectangle. resolve picks the zone; dropping in PaneEdits then uses axis and
 * insertsBefore to turn it into a tree change. Center has no axis, which is how dropping tells a
 * placement from a split.
 */
#include "core/workspace/PaneDropZone.h"

#include "core/workspace/PaneMetrics.h"

#include <algorithm>

namespace kavrit::PaneDropZones {

const std::array<PaneDropZone, 5> &all()
{
    static const std::array<PaneDropZone, 5> zones{PaneDropZone::center, PaneDropZone::leading,
                                                   PaneDropZone::trailing, PaneDropZone::top,
                                                   PaneDropZone::bottom};
    return zones;
}

std::optional<PaneAxis> axis(PaneDropZone zone)
{
    switch (zone) {
    case PaneDropZone::leading:
    case PaneDropZone::trailing: return PaneAxis::horizontal;
    case PaneDropZone::top:
    case PaneDropZone::bottom: return PaneAxis::vertical;
    case PaneDropZone::center: break;
    }
    return std::nullopt;
}

bool insertsBefore(PaneDropZone zone)
{
    return zone == PaneDropZone::leading || zone == PaneDropZone::top;
}

QRectF previewRect(PaneDropZone zone, const QSizeF &in)
{
    const double w = in.width();
    const double h = in.height();
    switch (zone) {
    case PaneDropZone::center: break;
    case PaneDropZone::leading: return {0, 0, w / 2, h};
    case PaneDropZone::trailing: return {w / 2, 0, w / 2, h};
    case PaneDropZone::top: return {0, 0, w, h / 2};
    case PaneDropZone::bottom: return {0, h / 2, w, h / 2};
    }
    return {0, 0, w, h};
}

PaneDropZone resolve(const QPointF &point, const QSizeF &in)
{
    const double w = in.width();
    const double h = in.height();
    // The negated comparisons also send a NaN side to center.
    if (!(w > 0) || !(h > 0))
        return PaneDropZone::center;

    const double bandWidth = std::clamp(0.3 * w, 44.0, 160.0);
    const double bandHeight = std::clamp(0.3 * h, 36.0, 120.0);

    std::optional<PaneDropZone> best;
    double bestScore = 0;
    // A score is the distance from a side in units of its band: 0 on the side, 1 at the band's
    // inner edge, negative outside the pane. The strict comparison lets the earlier zone win a
    // tie, so leading beats top at the exact corner.
    const auto consider = [&](PaneDropZone zone, double score) {
        if (!best || score < bestScore) {
            best = zone;
            bestScore = score;
        }
    };
    if (w / 2 >= PaneMetrics::minWidth) {
        consider(PaneDropZone::leading, point.x() / bandWidth);
        consider(PaneDropZone::trailing, (w - point.x()) / bandWidth);
    }
    if (h / 2 >= PaneMetrics::minHeight) {
        consider(PaneDropZone::top, point.y() / bandHeight);
        consider(PaneDropZone::bottom, (h - point.y()) / bandHeight);
    }
    // In a 1000 by 400 pane the bands are 160 and 120, so (80, 30) scores 0.5 for leading and 0.25
    // for top, and top wins. A score of exactly 1 is already center.
    return best && bestScore < 1 ? *best : PaneDropZone::center;
}

} // namespace kavrit::PaneDropZones
