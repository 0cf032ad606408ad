#pragma once

#include "core/workspace/PaneNode.h"
#include "core/workspace/SurfaceMeta.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <optional>

namespace kavrit {

// What the workspace state file keeps of one surface.
struct SavedSurface {
    SurfaceMeta meta;
    PaneNode node;                       // every saved surface has a tree, whatever its kind
    std::optional<QUuid> focusedPane;    // a leaf of `node`

    bool operator==(const SavedSurface &) const = default;
};

// {"meta", "node", "focusedPane"?}; "meta" and "node" required.
QJsonObject toJson(const SavedSurface &surface);
std::optional<SavedSurface> savedSurfaceFromJson(const QJsonValue &json);

} // namespace kavrit
