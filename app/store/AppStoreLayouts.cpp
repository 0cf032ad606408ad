// Pane drops, pane removal, saved layouts and the close confirmation's answer.
#include "app/base/WhenReady.h"
#include "app/store/AppStore.h"

#include "app/base/FeatureUsage.h"
#include "app/base/SessionText.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/QuitDrain.h"
#include "app/services/worktrees/WorktreeService.h"
#include "core/workspace/PaneEdits.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace kavrit {

void AppStore::placeSession(const QUuid &sessionID, const QUuid &leafID, const QUuid &projectID)
{
    addTerminalSurface(projectID);
    SessionController *s = session(sessionID);
    // An ID that resolves to no session is refused the same way as one from another project, and
    // tree, focus and selection keep the values they had at this point.
    if (!s || s->projectID() != projectID)
        return;
    // An empty result means there is no placement to make, so nothing is stored and no signal goes
    // out.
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
    // An embedded surface takes the pane focus but leaves the selected session as it was, so
    // selectionChanged is emitted for sessions only.
    if (dropped) {
        m_selectedSessionID = contentID;
        emit selectionChanged();
        // Attention is cleared only when focus ends on a leaf other than the one dropped on.
        if (drop->focus != onLeaf)
            dropped->clearAttention();
    }
}

// Takes a pane out of the active tree and closes an embedded surface it showed. A session shown
// there is not closed here; closePane does that before calling in.
void AppStore::removeLeaf(const QUuid &leafID, const Project &project)
{
    addTerminalSurface(project.id);
    const PaneNode tree = activeTree(project.id);
    // Content and surface are looked up in the tree as it was before the edit, because the leaf
    // can no longer be asked once it is removed.
    const std::optional<QUuid> content = tree.contentID(leafID);
    const std::optional<SurfaceMeta> embedded = content ? embeddedSurface(*content, project.id) : std::nullopt;
    // The new tree is stored before closeEmbeddedSurface runs, since that call reads the stored
    // trees again to clear the surface from every terminal tab. The other order would let this
    // older copy overwrite the cleared one.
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

// Empties the pane and keeps its leaf. Unlike closePane, it closes neither the session nor the
// surface that was shown.
void AppStore::hideFromPane(const QUuid &leafID, const QUuid &projectID)
{
    setActiveTree(activeTree(projectID).assigningContent(std::nullopt, leafID), projectID);
}

void AppStore::closePane(const QUuid &leafID, const Project &project)
{
    const std::optional<QUuid> content = activeTree(project.id).contentID(leafID);
    if (content) {
        // The content ID may be a session's own or that of an embedded surface with a chat session
        // behind it. When neither gives a session, only the pane goes.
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
    // Each template gets a fresh ID, so saving the same name twice keeps both entries.
    m_workspace.templates.push_back(PaneTemplate{QUuid::createUuid(), name, activeTree(projectID).templateCopy()});
    emit templatesChanged();
}

void AppStore::deleteTemplate(const QUuid &templateID)
{
    const auto removed = std::erase_if(m_workspace.templates, [&templateID](const PaneTemplate &t) { return t.id == templateID; });
    // An unknown ID changes nothing, so it causes neither a signal nor a save.
    if (removed == 0)
        return;
    emit templatesChanged();
    saveState();
}

void AppStore::confirmCloseSurface(bool deleteWorktree)
{
    if (!m_surfacePendingClose)
        return;
    // Copied before the pending request is cleared on the next line, which would otherwise take
    // the values with it. Clearing comes before the project lookup, so a request whose project is
    // gone is dropped too.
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
    // With no callback given, the outcome can reach the user only through the notice posted in
    // discardWorkspace. The tab is already closed by now and stays closed if the discard fails.
    discardWorkspace(*target, *request.worktreePath, request.worktreeBranch, this, nullptr);
}

QList<SessionController *> AppStore::sessionsWorkingIn(const QString &folder) const
{
    // The trailing slash on both sides keeps the match to whole folder names: "/w/app" becomes
    // "/w/app/", which matches "/w/app" itself and "/w/app/src" but not "/w/app2".
    const QString inside = QDir::cleanPath(folder) + QLatin1Char('/');
    QList<SessionController *> working;
    for (SessionController *s : m_sessions.list()) {
        const QString at = QDir::cleanPath(s->projectPath()) + QLatin1Char('/');
        if (at.startsWith(inside))
            working.append(s);
    }
    return working;
}

QStringList AppStore::sessionNamesWorkingIn(const QString &folder) const
{
    // What they are ("Shell", "Claude Code"), each once: a shell's title is its folder's path.
    QStringList names;
    for (const SessionController *s : sessionsWorkingIn(folder)) {
        const QString name = s->agentSpec() && !s->agentSpec()->name.isEmpty() ? s->agentSpec()->name
                                                                               : SessionKinds::displayName(s->kind());
        // Sessions that are not live are left out, and two live shells give one entry.
        if (s->isLive() && !names.contains(name))
            names.append(name);
    }
    return names;
}

void AppStore::discardWorkspace(const Project &project, const QString &path, const std::optional<QString> &branch,
                                QObject *context, std::function<void(const WorktreeService::Discarded &)> done)
{
    // The store's own service is created on first need, then kept for later calls as a child of
    // the store.
    if (!m_services.worktrees && !m_ownWorktrees)
        m_ownWorktrees = new WorktreeService(QString(), this);
    WorktreeService *service = m_services.worktrees ? m_services.worktrees.data() : m_ownWorktrees;
    // The work finishes on a later turn, when store, caller or service may already be destroyed,
    // so each is held by a guarded pointer and checked before use.
    const QPointer<AppStore> store(this);
    const QPointer<QObject> caller(context);
    const QPointer<WorktreeService> worktrees(service);
    // Once git is done: the sessions and the surfaces on the folder go with it, and the board
    // says what was done to a folder that was gone already, or a failure no caller shows.
    auto finish = [store, caller, path, done](const WorktreeService::Discarded &discarded) {
        if (store && discarded.removed) {
            for (SessionController *s : store->sessionsWorkingIn(path))
                store->closeSession(s);
            store->closeWorktreeSurfaces(path);
        }
        // A failure is posted as a notice only when no live caller with a callback hears of it; a
        // removal is posted either way, if it has a notice to give.
        const bool told = caller && done;
        if (store && store->m_services.notices && (discarded.removed || !told))
            if (const auto notice = discarded.notice())
                store->m_services.notices->post(*notice);
        if (told)
            done(discarded);
    };
    // A folder that is gone holds no process git could pull it from under: git goes first, and
    // a failure leaves every session and tab on it as it was.
    if (!QFileInfo::exists(path)) {
        whenReady(service->discard(path, branch, project), service, finish);
        return;
    }
    // What runs in the worktree stops first: git must not pull the folder from under a live
    // process, and its branch goes with it.
    endSessionsWorkingIn(path, this, [worktrees, project, path, branch, finish] {
        // The service can go away while the sessions are ending. A failed result is built by hand
        // so that finish still runs and the caller gets an answer.
        if (!worktrees) {
            WorktreeService::Discarded gone;
            gone.path = path;
            gone.failure = WorktreeService::Discarded::Failure::noFolder;
            finish(gone);
            return;
        }
        whenReady(worktrees->discard(path, branch, project), worktrees, finish);
    });
}

void AppStore::endSessionsWorkingIn(const QString &folder, QObject *context, std::function<void()> done)
{
    // The list is taken once, before any session is closed, so the drain waits for exactly the
    // sessions closed here.
    const QList<SessionController *> working = sessionsWorkingIn(folder);
    for (SessionController *s : working)
        closeSession(s);
    const QPointer<QObject> caller(context);
    auto *drain = new QuitDrain(this);
    // Connected before start, so a finish signalled during that call is not missed. The drain is
    // released with deleteLater because it is still emitting, and done is skipped if the caller is
    // gone.
    connect(drain, &QuitDrain::finished, this, [drain, caller, done = std::move(done)] {
        drain->deleteLater();
        if (caller && done)
            done();
    });
    drain->start(working, QDateTime::currentDateTimeUtc().addMSecs(QuitDrain::graceMs));
}

} // namespace kavrit
