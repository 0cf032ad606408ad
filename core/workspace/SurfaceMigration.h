#pragma once

#include "core/workspace/PaneNode.h"
#include "core/workspace/SavedSurface.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// Conversion between the older per-project pane layouts and per-project saved surfaces.
namespace SurfaceMigration {

using Layouts = QHash<QUuid, PaneNode>;                       // project id -> tree
using FocusedPanes = QHash<QUuid, QUuid>;                     // project id -> leaf id
using SavedSurfaces = QHash<QUuid, std::vector<SavedSurface>>; // project id -> tabs in order
using ActiveSurfaces = QHash<QUuid, QUuid>;                   // project id -> surface id

// Each project's layout becomes one terminal tab with a fresh id and the given title; a focused
// leaf is kept only when it is a leaf of that layout.
SavedSurfaces migrate(const Layouts &layouts, const FocusedPanes &focused, const QString &defaultTitle);

// Per project the tree of its active surface, else of its first one; none for an empty list.
Layouts legacyLayouts(const SavedSurfaces &from, const ActiveSurfaces &active);

// The leaf of `to` at the position the focused leaf has among the leaves of `movedFrom`.
std::optional<QUuid> focusedPane(const std::optional<QUuid> &focused, const PaneNode &movedFrom,
                                 const PaneNode &to);

} // namespace SurfaceMigration

} // namespace kavrit
