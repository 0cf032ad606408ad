#pragma once

#include "core/workspace/PaneDropZone.h"
#include "core/workspace/PaneNode.h"

#include <QSizeF>
#include <QUuid>

#include <optional>

namespace kavrit::PaneEdits {

// Shows `content` in `leaf`. A leaf that showed it before takes the target's old content, so
// the two swap; otherwise the target's old content leaves the tree. None when the leaf is not
// in the tree or already shows the content (nothing to do).
std::optional<PaneNode> placing(const PaneNode &tree, const QUuid &content, const QUuid &leaf);

struct Drop {
    PaneNode tree;
    QUuid focus;   // the leaf that shows the content afterwards
    bool operator==(const Drop &) const = default;
};

// `content` dropped on a zone of `leaf`. The middle places it (placing). An edge of an empty
// leaf fills that leaf; an edge of an occupied one inserts `newLeaf` beside it. The content's
// old leaf goes first. None when the leaf is not in the tree, or the content is dropped on an
// edge of its own leaf.
std::optional<Drop> dropping(const PaneNode &tree, const QUuid &content, const QUuid &leaf, PaneDropZone zone,
                             const QUuid &newLeaf);

struct Split {
    PaneNode tree;
    QUuid leaf;   // the new empty leaf
    bool operator==(const Split &) const = default;
};

// Room for new content in a tree without an empty leaf: the focused leaf is split when it
// fits, else the largest other leaf that fits (equal areas in tree order). While the area is
// not known yet (empty), the focused leaf is split side by side. None when nothing fits.
std::optional<Split> splitForNewContent(const PaneNode &tree, const QUuid &focused, const QSizeF &area);

// Removes a leaf; the last leaf gives way to one empty leaf with a fresh id.
PaneNode removingLeaf(const PaneNode &tree, const QUuid &leaf);

// A layout's shape (fresh ids, every leaf emptied) showing `contents` in leaf order while
// leaves are left; a content listed twice is shown once.
PaneNode filledLayout(const PaneNode &layout, const std::vector<QUuid> &contents);

// Drops every empty leaf while another leaf remains.
PaneNode withoutEmptyLeaves(const PaneNode &tree);

} // namespace kavrit::PaneEdits
