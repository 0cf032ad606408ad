// Pane drops, pane removal, saved layouts and the close confirmation's answer.
#include "app/store/AppStore.h"

#include "app/worktrees/WorktreeDiscard.h"

#include <QPointer>

namespace kavrit {

void AppStore::dropSession(const QUuid &contentID, const QUuid &onLeaf, PaneDropZone zone, const QUuid &projectID)
{
    PaneNode tree = activeTree(projectID);
    const auto leaves = tree.leafIDs();
    if (std::find(leaves.begin(), leaves.end(), onLeaf) == leaves.end())
        return;
    const std::optional<QUuid> previous = tree.leafID(contentID);
    QUuid focus = onLeaf;
    if (const auto axis = PaneDropZones::axis(zone)) {
        // A pane dropped on its own edge stays where it is.
        if (previous == onLeaf)
            return;
        if (previous)
            if (auto without = tree.removing(*previous))
                tree = *without;
        focus = QUuid::createUuid();
        tree = tree.inserting(contentID, focus, onLeaf, *axis, PaneDropZones::insertsBefore(zone));
    } else {
        tree = tree.clearing(contentID).assigningContent(contentID, onLeaf);
    }
    setActiveTree(tree, projectID);
    setFocusedLeaf(focus, projectID);
    emit surfacesChanged();
    saveState();
}

void AppStore::removeLeaf(const QUuid &leafID, const Project &project)
{
    const PaneNode tree = activeTree(project.id);
    const std::optional<QUuid> content = tree.contentID(leafID);
    if (auto remaining = tree.removing(leafID)) {
        setActiveTree(*remaining, project.id);
        emit surfacesChanged();
    }
    if (content)
        if (const auto embedded = embeddedSurface(*content, project.id))
            closeEmbeddedSurface(*embedded, project);
    addTerminalSurface(project.id);
    emit surfacesChanged();
    saveState();
}

void AppStore::saveLayoutAsTemplate(const QString &name, const QUuid &projectID)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    m_workspace.templates.push_back(PaneTemplate{QUuid::createUuid(), trimmed, activeTree(projectID).templateCopy()});
    emit templatesChanged();
    saveState();
}

void AppStore::confirmSurfaceClose(bool deleteWorktree)
{
    if (!m_surfacePendingClose)
        return;
    const SurfaceCloseRequest request = *m_surfacePendingClose;
    setSurfacePendingClose(std::nullopt);
    const auto target = project(request.projectID);
    if (!target)
        return;
    if (deleteWorktree && request.worktreePath) {
        const QString path = *request.worktreePath;
        const QPointer<AppStore> store(this);
        WorktreeDiscard::discard(target->path, path, request.worktreeBranch.value_or(QString()), this,
                                 [store, path](bool) {
                                     if (store)
                                         store->clearSurfaceWorktree(path);
                                 });
    }
    closeSurface(request.surfaceID, *target);
}

} // namespace kavrit
