/*
 * Computes the trees that result from edits to a pane layout. Each function leaves its input as it
 * was and returns a new tree built through PaneNode's own operations. dropping hands the center
 * zone to placing, and both first look up where the content is shown, so that content shown once
 * stays shown once. Where the result is optional, nullopt means there is nothing to apply.
 */
#include "core/workspace/PaneEdits.h"

#include "core/workspace/PaneMetrics.h"

#include <algorithm>
#include <vector>

namespace kavrit::PaneEdits {
namespace {

// Asking contentID would not do here, as it gives nullopt for an unknown leaf and for an empty one
// alike.
bool hasLeaf(const PaneNode &tree, const QUuid &leaf)
{
    const std::vector<QUuid> leaves = tree.leafIDs();
    return std::find(leaves.begin(), leaves.end(), leaf) != leaves.end();
}

PaneNode withoutLeaf(const PaneNode &tree, const std::optional<QUuid> &leaf)
{
    if (!leaf)
        return tree;
    if (auto rest = tree.removing(*leaf))
        return *rest;
    return tree;
}

} // namespace

std::optional<PaneNode> placing(const PaneNode &tree, const QUuid &content, const QUuid &leaf)
{
    if (!hasLeaf(tree, leaf))
        return std::nullopt;
    const std::optional<QUuid> previous = tree.leafID(content);
    if (previous == leaf)
        return std::nullopt;
    PaneNode out = tree;
    // The old leaf takes the target's content, or becomes empty if the target was. Until the next
    // assignment overwrites the target, that content sits in both leaves.
    if (previous)
        out = out.assigningContent(tree.contentID(leaf), *previous);
    return out.assigningContent(content, leaf);
}

std::optional<Drop> dropping(const PaneNode &tree, const QUuid &content, const QUuid &leaf, PaneDropZone zone,
                             const QUuid &newLeaf)
{
    const std::optional<PaneAxis> axis = PaneDropZones::axis(zone);
    if (!axis) {
        if (auto placed = placing(tree, content, leaf))
            return Drop{*placed, leaf};
        return std::nullopt;
    }
    if (!hasLeaf(tree, leaf))
        return std::nullopt;
    const std::optional<QUuid> previous = tree.leafID(content);
    if (previous == leaf)
        return std::nullopt;
    const bool targetEmpty = !tree.contentID(leaf).has_value();
    // Removal comes before insertion, so the freed share has already gone to the old leaf's
    // siblings when the target is halved. previous differs from leaf here, so the target survives,
    // though its parent split may collapse.
    const PaneNode rest = withoutLeaf(tree, previous);
    if (targetEmpty)
        return Drop{rest.assigningContent(content, leaf), leaf};
    return Drop{rest.inserting(content, newLeaf, leaf, *axis, PaneDropZones::insertsBefore(zone)), newLeaf};
}

std::optional<Split> splitForNewContent(const PaneNode &tree, const QUuid &focused, const QSizeF &area)
{
    if (!hasLeaf(tree, focused))
        return std::nullopt;
    const auto split = [&](const QUuid &leaf, PaneAxis axis) {
        const PaneNode out = tree.splitting(leaf, axis);
        // The new leaf is found as the first empty one, which holds only if the tree had no empty
        // leaf before the split.
        return Split{out, out.firstEmptyLeafID().value_or(leaf)};
    };
    if (area.isEmpty())
        return split(focused, PaneAxis::horizontal);

    struct Sized {
        QUuid leaf;
        double area;
    };
    std::vector<Sized> others;
    for (const QUuid &leaf : tree.leafIDs()) {
        if (leaf == focused)
            continue;
        if (const auto size = tree.size(leaf, area))
            others.push_back({leaf, size->width() * size->height()});
    }
    std::stable_sort(others.begin(), others.end(), [](const Sized &a, const Sized &b) { return a.area > b.area; });
    std::vector<QUuid> candidates{focused};
    for (const Sized &s : others)
        candidates.push_back(s.leaf);
    for (const QUuid &candidate : candidates) {
        const auto size = tree.size(candidate, area);
        if (!size)
            continue;
        if (const auto axis = PaneMetrics::splitAxis(*size))
            return split(candidate, *axis);
    }
    return std::nullopt;
}

PaneNode removingLeaf(const PaneNode &tree, const QUuid &leaf)
{
    if (auto rest = tree.removing(leaf))
        return *rest;
    return PaneNode();
}

PaneNode filledLayout(const PaneNode &layout, const std::vector<QUuid> &contents)
{
    PaneNode tree = layout.templateCopy(QSet<QUuid>());
    const std::vector<QUuid> leaves = tree.leafIDs();
    std::size_t next = 0;
    for (const QUuid &content : contents) {
        if (next >= leaves.size())
            break;
        // Skipping a repeat before next advances keeps it from using up a leaf.
        if (tree.leafID(content))
            continue;
        tree = tree.assigningContent(content, leaves[next++]);
    }
    return tree;
}

PaneNode withoutEmptyLeaves(const PaneNode &tree)
{
    PaneNode out = tree;
    for (const QUuid &leaf : tree.leafIDs()) {
        if (out.contentID(leaf))
            continue;
        // removing returns nullopt for the last leaf, which then stays: from three empty leaves A,
        // B and C, A and B go and C remains.
        if (auto pruned = out.removing(leaf))
            out = std::move(*pruned);
    }
    return out;
}

} // namespace kavrit::PaneEdits
