// Pane drops, pane removal, saved layouts and the close confirmation's answer.
#include "app/base/WhenReady.h"
#include "app/store/AppStore.h"

#include "app/base/FeatureUsage.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/QuitDrain.h"
#include "app/services/worktrees/WorktreeService.h"
#include "core/workspace/PaneEdits.h"

#include <QDir>
#include <QPointer>

namespace kavrit {

void AppStore::placeSession(const QUuid &sessionID, const QUuid &leafID, const QUuid &projectID)
{
    addTerminalSurface(projectID);
    SessionController *s = session(sessionID);
    if (!s || s->projectID() != projectID)
        return;
    const auto placed = PaneEdits::placing(activeTree(projectID), sessionID, leafID);
    if (!placed)
        return;
    setActiveTree(*placed, projectID);
    setFocusedLeaf(leafID, projectID);
    m_selectedSessionID = sessionID;
    emit selectionChanged();
}

void AppStore::dropSession(const QUuid &contentID, const QUuid &onLeaf, PaneDropZone zone, const QUuid &projectID)
{
    addTerminalSurface(projectID);
    // Only the project's own sessions and pane surfaces move between its panes.
    SessionController *dropped = session(contentID);
    if (dropped ? dropped->projectID() != projectID : !embeddedSurface(contentID, projectID))
        return;
    const auto drop = PaneEdits::dropping(activeTree(projectID), contentID, onLeaf, zone, QUuid::createUuid());
    if (!drop)
        return;
    setActiveTree(drop->tree, projectID);
    setFocusedLeaf(drop->focus, projectID);
    if (dropped) {
        m_selectedSessionID = contentID;
        emit selectionChanged();
        if (drop->focus != onLeaf)
            dropped->clearAttention();
    }
}

void AppStore::removeLeaf(const QUuid &leafID, const Project &project)
{
    addTerminalSurface(project.id);
    const PaneNode tree = activeTree(project.id);
    const std::optional<QUuid> content = tree.contentID(leafID);
    const std::optional<SurfaceMeta> embedded = content ? embeddedSurface(*content, project.id) : std::nullopt;
    setActiveTree(PaneEdits::removingLeaf(tree, leafID), project.id);
    if (embedded)
        closeEmbeddedSurface(*embedded, project);
}

void AppStore::splitPane(const QUuid &leafID, PaneAxis axis, const QUuid &projectID)
{
    addTerminalSurface(projectID);
    setActiveTree(activeTree(projectID).splitting(leafID, axis), projectID);
    recordFeatureUse(QStringLiteral("split"));
    recordUsagePeaks();
}

void AppStore::setSplitFractions(const QUuid &splitID, const std::vector<double> &fractions, const QUuid &projectID)
{
    addTerminalSurface(projectID);
    setActiveTree(activeTree(projectID).updatingFractions(splitID, fractions), projectID);
}

void AppStore::hideFromPane(const QUuid &leafID, const QUuid &projectID)
{
    setActiveTree(activeTree(projectID).assigningContent(std::nullopt, leafID), projectID);
}

void AppStore::closePane(const QUuid &leafID, const Project &project)
{
    const std::optional<QUuid> content = activeTree(project.id).contentID(leafID);
    if (content) {
        SessionController *shown = session(*content);
        if (!shown)
            if (const auto embedded = embeddedSurface(*content, project.id))
                shown = chatSession(*embedded);
        if (shown)
            closeSession(shown);
    }
    removeLeaf(leafID, project);
}

void AppStore::saveTemplate(const QString &name, const QUuid &projectID)
{
    m_workspace.templates.push_back(PaneTemplate{QUuid::createUuid(), name, activeTree(projectID).templateCopy()});
    emit templatesChanged();
}

void AppStore::deleteTemplate(const QUuid &templateID)
{
    const auto removed = std::erase_if(m_workspace.templates, [&templateID](const PaneTemplate &t) { return t.id == templateID; });
    if (removed == 0)
        return;
    emit templatesChanged();
    saveState();
}

void AppStore::confirmCloseSurface(bool deleteWorktree)
{
    if (!m_surfacePendingClose)
        return;
    const SurfaceCloseRequest request = *m_surfacePendingClose;
    setSurfacePendingClose(std::nullopt);
    const auto target = project(request.projectID);
    if (!target)
        return;
    if (!deleteWorktree || !request.worktreePath) {
        closeSurface(request.surfaceID, *target);
        return;
    }
    closeSurface(request.surfaceID, *target);
    discardWorkspace(*target, *request.worktreePath, request.worktreeBranch, this, nullptr);
}

void AppStore::discardWorkspace(const Project &project, const QString &path, const std::optional<QString> &branch,
                                QObject *context, std::function<void(bool removed)> done)
{
    // What runs in the worktree stops first: git must not pull the folder from under a live
    // process, and its branch goes with it. The removal waits until their processes are gone
    // (or killed after the same grace as quitting).
    const QString inside = QDir::cleanPath(path) + QLatin1Char('/');
    QList<SessionController *> working;
    for (SessionController *s : m_sessions.list()) {
        const QString folder = QDir::cleanPath(s->projectPath()) + QLatin1Char('/');
        if (folder.startsWith(inside))
            working.append(s);
    }
    for (SessionController *s : std::as_const(working))
        closeSession(s);
    if (!m_services.worktrees && !m_ownWorktrees)
        m_ownWorktrees = new WorktreeService(QString(), this);
    WorktreeService *service = m_services.worktrees ? m_services.worktrees.data() : m_ownWorktrees;
    auto *drain = new QuitDrain(this);
    const QPointer<AppStore> store(this);
    const QPointer<QObject> caller(context);
    const QPointer<WorktreeService> worktrees(service);
    connect(drain, &QuitDrain::finished, this, [drain, store, worktrees, caller, project, path, branch, done] {
        drain->deleteLater();
        if (!worktrees) {
            if (caller && done)
                done(false);
            return;
        }
        whenReady(worktrees->discard(path, branch, project), worktrees, [store, caller, path, done](bool removed) {
            if (removed && store)
                store->closeWorktreeSurfaces(path);
            if (caller && done)
                done(removed);
        });
    });
    drain->start(working, QDateTime::currentDateTimeUtc().addMSecs(QuitDrain::graceMs));
}

} // namespace kavrit
