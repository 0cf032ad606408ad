// Pane placement: which pane receives new content, splitting by size, focus, and layouts.
#include "app/store/AppStore.h"

#include "app/services/sessions/SessionController.h"
#include "core/workspace/PaneEdits.h"
#include "core/workspace/PaneMetrics.h"

#include <algorithm>

namespace kavrit {

namespace {

// Half of a leaf's length once the divider is taken off.
double half(double length)
{
    return (length - PaneMetrics::dividerThickness) * 0.5;
}

} // namespace

std::optional<QUuid> AppStore::focusedLeaf(const QUuid &projectID) const
{
    return m_workspace.focusedLeaf(projectID);
}

void AppStore::setFocusedLeaf(const std::optional<QUuid> &leaf, const QUuid &projectID)
{
    if (m_workspace.setFocusedLeaf(leaf, projectID))
        Q_EMIT surfacesChanged();
}

void AppStore::focusPane(const QUuid &leaf, const QUuid &projectID)
{
    setFocusedLeaf(leaf, projectID);
    const std::optional<QUuid> content = activeTree(projectID).contentID(leaf);

    SessionController *shown = content ? session(*content) : nullptr;
    if (!shown && content) {
        // A chat pane selects the session it talks through.
        if (const auto chat = embeddedSurface(*content, projectID))
            shown = chatSession(*chat);
    }
    const std::optional<QUuid> selected = shown ? std::optional<QUuid>(shown->id()) : std::nullopt;
    const bool changed = m_selectedSessionID != selected;
    m_selectedSessionID = selected;
    if (shown)
        shown->clearAttention();
    if (changed)
        Q_EMIT selectionChanged();
}

std::optional<QUuid> AppStore::placementLeaf(PaneNode &tree, const QUuid &projectID) const
{
    const std::optional<QUuid> focused = focusedLeaf(projectID);
    if (!focused)
        return std::nullopt;
    if (auto split = PaneEdits::splitForNewContent(tree, *focused, m_paneArea)) {
        tree = std::move(split->tree);
        return split->leaf;
    }
    // Nothing can be split: the focused pane's content is replaced.
    return focused;
}

QUuid AppStore::embeddingLeaf(PaneNode &tree, const QUuid &hostID) const
{
    if (const auto empty = tree.firstEmptyLeafID())
        return *empty;
    const std::vector<QUuid> leaves = tree.leafIDs();
    QUuid target = leaves.empty() ? tree.id() : leaves.front();
    const auto focus = m_workspace.focusedPanes.constFind(hostID);
    if (focus != m_workspace.focusedPanes.constEnd() && std::find(leaves.begin(), leaves.end(), *focus) != leaves.end())
        target = *focus;

    // Always split, side by side unless only one above the other fits.
    PaneAxis axis = PaneAxis::horizontal;
    if (const auto size = tree.size(target, m_paneArea);
        size && half(size->width()) < PaneMetrics::minWidth && half(size->height()) >= PaneMetrics::minHeight)
        axis = PaneAxis::vertical;
    tree = tree.splitting(target, axis);
    return tree.firstEmptyLeafID().value_or(target);
}

void AppStore::ensureSessionShown(SessionController *session, const QUuid &projectID, bool splitting)
{
    if (!session)
        return;
    ensureTerminalSurface(projectID);
    PaneNode tree = activeTree(projectID);
    const std::vector<QUuid> leaves = tree.leafIDs();

    std::optional<QUuid> reserved;
    if (m_pendingPane && m_pendingPane->project == projectID
        && std::find(leaves.begin(), leaves.end(), m_pendingPane->leaf) != leaves.end())
        reserved = m_pendingPane->leaf;
    // A reservation is good for the next session shown anywhere, used or not.
    setPendingPane(std::nullopt);

    if (const auto showing = tree.leafID(session->id())) {
        setFocusedLeaf(*showing, projectID);
        return;
    }

    std::optional<QUuid> target = reserved;
    if (!target)
        target = tree.firstEmptyLeafID();
    if (!target)
        target = splitting ? placementLeaf(tree, projectID) : focusedLeaf(projectID);
    if (!target)
        return;
    setActiveTree(tree.assigningContent(session->id(), *target), projectID);
    setFocusedLeaf(*target, projectID);
}

void AppStore::placeInFirstEmptyLeaf(SessionController *session, const QUuid &surfaceID, const QUuid &projectID)
{
    if (!session)
        return;
    PaneNode tree = treeOrFresh(surfaceID);
    if (tree.leafID(session->id()))
        return;
    std::optional<QUuid> target = tree.firstEmptyLeafID();
    const std::vector<QUuid> leaves = tree.leafIDs();
    const std::optional<QUuid> focused = focusedLeaf(projectID);
    if (!target && focused && std::find(leaves.begin(), leaves.end(), *focused) != leaves.end()) {
        target = placementLeaf(tree, projectID);
    } else if (!target && !leaves.empty()) {
        // The focused pane is another surface's (its tab not shown): this tree's own last pane
        // is split, so the session is not dropped on a leaf the tree does not hold.
        if (auto split = PaneEdits::splitForNewContent(tree, leaves.back(), m_paneArea)) {
            tree = std::move(split->tree);
            target = split->leaf;
        }
    }
    if (!target)
        return;
    m_workspace.surfaceTrees.insert(surfaceID, tree.assigningContent(session->id(), *target));
    Q_EMIT surfacesChanged();
}

void AppStore::clearSurfaceTree(const QUuid &surfaceID, const Project &project)
{
    if (!m_workspace.surfaceTrees.contains(surfaceID))
        return;
    const std::vector<QUuid> contents = treeOrFresh(surfaceID).contentIDs();
    m_workspace.surfaceTrees.remove(surfaceID);
    m_workspace.focusedPanes.remove(surfaceID);
    for (const QUuid &content : contents) {
        if (SessionController *s = session(content)) {
            closeSession(s);
            continue;
        }
        const SurfaceMeta *meta = findSurface(content, project.id);
        if (!meta || !SurfaceKinds::isPaneEmbeddable(meta->kind))
            continue;
        auto list = m_workspace.surfaceMetas.find(project.id);
        list->erase(std::remove_if(list->begin(), list->end(), [&](const SurfaceMeta &m) { return m.id == content; }),
                    list->end());
        m_workspace.surfaceTrees.remove(content);
        dropSurfaceState(content);
    }
    Q_EMIT surfacesChanged();
}

void AppStore::removeTreeEntries(const QUuid &surfaceID)
{
    m_workspace.surfaceTrees.insert(surfaceID, PaneEdits::withoutEmptyLeaves(treeOrFresh(surfaceID)));
    Q_EMIT surfacesChanged();
}

void AppStore::applyLayout(const PaneNode &layout, const QUuid &projectID)
{
    const SurfaceMeta terminal = ensureTerminalSurface(projectID);
    // Only terminal sessions fill panes; a chat session stays with its chat surface.
    std::vector<QUuid> contents;
    for (SessionController *s : m_sessions)
        if (s->projectID() == projectID && s->isLive() && !s->isChat())
            contents.push_back(s->id());

    // The chat, browser and plan surfaces the old panes showed keep their place in the new
    // layout while leaves are left; the rest go back to the tab strip. None is closed here:
    // their pages, composers and history stay as they are.
    QSet<QUuid> elsewhere;   // shown by another host surface of the project, which keeps it
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(projectID)) {
        if (meta.id != terminal.id && (meta.kind == SurfaceKind::terminal || meta.kind == SurfaceKind::revozev)) {
            for (const QUuid &content : treeOrFresh(meta.id).contentIDs())
                elsewhere.insert(content);
        }
    }
    for (const QUuid &content : treeOrFresh(terminal.id).contentIDs()) {
        const SurfaceMeta *meta = findSurface(content, projectID);
        if (meta && SurfaceKinds::isPaneEmbeddable(meta->kind) && !elsewhere.contains(content))
            contents.push_back(content);
    }

    const PaneNode tree = PaneEdits::filledLayout(layout, contents);
    setActiveTree(tree, projectID);
    if (const std::vector<QUuid> leaves = tree.leafIDs(); !leaves.empty())
        setFocusedLeaf(leaves.front(), projectID);
}

} // namespace kavrit
