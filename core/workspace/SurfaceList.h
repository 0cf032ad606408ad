#pragma once

#include "core/workspace/SurfaceMeta.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// The outcome of a surface-list rule: the new tabs in order and the surface active afterwards.
struct SurfaceSelection {
    std::vector<SurfaceMeta> metas;
    std::optional<QUuid> active;

    bool operator==(const SurfaceSelection &) const = default;
};

// Tie-breaking edits of a project's tab list. Surfaces are matched by id, searched from the front.
namespace SurfaceList {

// Removes the first surface with the id. When it was active, its right-hand neighbour takes
// over, else the new last one, else none; another active id stays. Unknown ids change nothing.
SurfaceSelection closing(const QUuid &id, const std::vector<SurfaceMeta> &from,
                         const std::optional<QUuid> &active);

// Moves a surface to just before the one it is dropped on (to the end when that one is gone).
std::vector<SurfaceMeta> moving(const QUuid &id, const QUuid &before, const std::vector<SurfaceMeta> &in);

// A preview replaces the first preview tab (of any kind) in place; anything else is appended.
// The new surface becomes active.
SurfaceSelection replacingPreview(const SurfaceMeta &meta, const std::vector<SurfaceMeta> &in);

// Activates the file tab with exactly this path (pin makes it permanent, title kept), else
// opens a new file tab: a preview unless pinned, placed by replacingPreview.
SurfaceSelection opening(const QString &file, const QString &title, const std::vector<SurfaceMeta> &in,
                         bool pin);

// The surface at a tab number counted from 1; none out of range.
std::optional<QUuid> at(int index, const std::vector<SurfaceMeta> &in);

// The surface `offset` tabs away, wrapping at both ends; none when the id is not in the list.
std::optional<QUuid> neighbour(const QUuid &of, const std::vector<SurfaceMeta> &in, int offset);

} // namespace SurfaceList

// Width rules of the tab strip and the derived tab title.
namespace SurfaceTabs {

inline constexpr double minWidth = 96;
inline constexpr double maxWidth = 220;
inline constexpr double spacing = 2;

// Each tab's width: the strip shared out, clamped to minWidth..maxWidth; maxWidth for no tabs.
double width(int count, double available);
// How many tabs are drawn: all when they fit at minWidth, else as many as fit, at least one.
int visibleCount(int count, double available);
// The surfaces after the visible ones, in list order.
std::vector<SurfaceMeta> overflow(const std::vector<SurfaceMeta> &metas, double available);
// The trimmed stored title, else the last path component of the payload, else the fallback.
QString title(const QString &given, const std::optional<QString> &payload, const QString &fallback);

} // namespace SurfaceTabs

} // namespace kavrit
