/*
 * Turns one pane tree per project into a list of tabs per project and back, and carries a focus
 * over from one tree to another. The inputs are left as they are. The way back is lossy, since a
 * project keeps the tree of a single tab.
 */
#include "core/workspace/SurfaceMigration.h"

#include <algorithm>

namespace kavrit::SurfaceMigration {

SavedSurfaces migrate(const Layouts &layouts, const FocusedPanes &focused, const QString &defaultTitle)
{
    SavedSurfaces result;
    for (auto it = layouts.cbegin(); it != layouts.cend(); ++it) {
        const PaneNode &layout = it.value();
        std::optional<QUuid> focus;
        // A focused id that is not a leaf of this layout is dropped, so the new tab starts without
        // a stored focus.
        const auto entry = focused.constFind(it.key());
        if (entry != focused.cend()) {
            const auto leaves = layout.leafIDs();
            if (std::find(leaves.begin(), leaves.end(), entry.value()) != leaves.end())
                focus = entry.value();
        }
        SurfaceMeta meta;
        // Made anew on each call: migrating the same layouts twice gives tabs with different ids,
        // though the trees are the same.
        meta.id = QUuid::createUuid();
        meta.kind = SurfaceKind::terminal;
        meta.title = defaultTitle;
        meta.isPreview = false;
        meta.isAutoTitle = true;
        result.insert(it.key(), std::vector<SavedSurface>{SavedSurface{std::move(meta), layout, focus}});
    }
    return result;
}

Layouts legacyLayouts(const SavedSurfaces &from, const ActiveSurfaces &active)
{
    Layouts result;
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        const auto &surfaces = it.value();
        // Must come before front(), which is undefined on an empty vector.
        if (surfaces.empty())
            continue;
        const SavedSurface *chosen = &surfaces.front();
        const auto activeID = active.constFind(it.key());
        if (activeID != active.cend()) {
            const auto match = std::find_if(surfaces.begin(), surfaces.end(), [&](const SavedSurface &s) {
                return s.meta.id == activeID.value();
            });
            // An active id that matches no tab leaves the first one chosen.
            if (match != surfaces.end())
                chosen = &*match;
        }
        result.insert(it.key(), chosen->node);
    }
    return result;
}

std::optional<QUuid> focusedPane(const std::optional<QUuid> &focused, const PaneNode &movedFrom, const PaneNode &to)
{
    if (!focused)
        return std::nullopt;
    const auto oldLeaves = movedFrom.leafIDs();
    const auto found = std::find(oldLeaves.begin(), oldLeaves.end(), *focused);
    if (found == oldLeaves.end())
        return std::nullopt;
    // Position links the trees, as their leaf ids may differ. With old leaves a, b, c and focus b,
    // position 1 picks the second new leaf, or none when the new tree has only one.
    const auto position = static_cast<std::size_t>(found - oldLeaves.begin());
    const auto newLeaves = to.leafIDs();
    if (position < newLeaves.size())
        return newLeaves[position];
    return std::nullopt;
}

} // namespace kavrit::SurfaceMigration
