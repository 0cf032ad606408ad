// Start-up work, the git branch refresh, notification handlers; the store's side of the
// restore after launch and of quitting.
#include "app/store/AppStore.h"

#include "app/base/L10n.h"
#include "app/services/mcp/MCPManager.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/QuitDrain.h"
#include "app/store/SessionRestore.h"
#include "core/base/WorkspaceJson.h"
#include "core/git/GitHead.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace kavrit {
namespace {

// Moves the store between its saved and its running state, and keeps it in step with git and
// notifications in between. Branch names are read on pool threads and stored by calls queued to
// the application's thread. Notifier signals become answers, selections or opened panels, and
// session signals withdraw notifications that no longer apply. The restore calls pass through to
// m_restore, while restoreSession rebuilds one saved session together with its chat surface, pane
// and selection. Quitting runs from answerQuitConfirmation through confirmQuit to
// prepareForTermination, which has to save the state before it ends the sessions.
constexpr int branchRefreshMs = 15000;

} // namespace

// ---- start-up ---------------------------------------------------------------------------------

void AppStore::dropMissingWorktrees()
{
    // Surfaces whose folder is gone stay in the list and lose only their worktree. Path and branch
    // are reset together, and one signal covers however many were changed.
    bool changed = false;
    for (auto it = m_workspace.surfaceMetas.begin(); it != m_workspace.surfaceMetas.end(); ++it) {
        for (SurfaceMeta &meta : it.value()) {
            if (meta.worktreePath && !QFileInfo::exists(*meta.worktreePath)) {
                meta.worktreePath.reset();
                meta.worktreeBranch.reset();
                changed = true;
            }
        }
    }
    if (changed)
        emit surfacesChanged();
}

// ---- git branches ------------------------------------------------------------------------------

bool AppStore::isBranchTimerRunning() const
{
    // The pointer is null before the first start and again after a stop.
    return m_branchTimer && m_branchTimer->isActive();
}

// A second start while the timer exists does nothing. The refresh is called directly first,
// because the timer's own first tick comes only after a full interval.
void AppStore::startBranchTimer()
{
    if (m_branchTimer)
        return;
    refreshGitBranches();
    m_branchTimer = new QTimer(this);
    m_branchTimer->setInterval(branchRefreshMs);
    // A coarse timer may drift by about 5 percent, here up to 750 ms in 15000, which lets the
    // system group wake-ups. Branch names need no better precision.
    m_branchTimer->setTimerType(Qt::CoarseTimer);
    connect(m_branchTimer, &QTimer::timeout, this, &AppStore::refreshGitBranches);
    m_branchTimer->start();
}

void AppStore::stopBranchTimer()
{
    if (!m_branchTimer)
        return;
    // Stopping ends further ticks only; reads already handed to the pool still deliver their
    // result. Clearing the pointer lets startBranchTimer create a new timer, while the old one is
    // deleted from the event loop.
    m_branchTimer->stop();
    m_branchTimer->deleteLater();
    m_branchTimer = nullptr;
}

// Starts one pool job per project, so a slow disk does not hold up the caller. Each job gets its
// own copy of id and path, since the project list may change while it runs.
void AppStore::refreshGitBranches()
{
    // Workers only carry this pointer along. It is tested in the queued call, so a result that
    // arrives after the store is destroyed is dropped.
    const QPointer<AppStore> self(this);
    for (const Project &p : std::as_const(m_workspace.projects)) {
        const QUuid id = p.id;
        const QString path = p.path;
        QThreadPool::globalInstance()->start([self, id, path] {
            const std::optional<QString> branch = GitHead::readGitHeadBranch(path);
            // The application object is the target rather than the store, because the store may
            // already be gone when the read finishes.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, branch] {
                    if (!self)
                        return;
                    // The signal goes out only for a real change. With "main" stored, reading
                    // "main" again returns early, "dev" replaces it and emits, and no branch
                    // removes the entry and emits. No branch and no entry stays silent.
                    const bool had = self->m_gitBranches.contains(id);
                    if (branch) {
                        if (had && self->m_gitBranches.value(id) == *branch)
                            return;
                        self->m_gitBranches.insert(id, *branch);
                    } else {
                        if (!had)
                            return;
                        self->m_gitBranches.remove(id);
                    }
                    emit self->gitBranchesChanged();
                },
                Qt::QueuedConnection);
        });
    }
}

// ---- notifications -------------------------------------------------------------------------------

void AppStore::wireNotifier()
{
    // Comes before the notifier check, so this wiring also happens when there is no notifier.
    wireRemoteServer();
    if (!m_services.notifier)
        return;
    Notifier *notifier = m_services.notifier;
    connect(notifier, &Notifier::responded, this, &AppStore::notificationResponse);
    connect(notifier, &Notifier::revealRequested, this, &AppStore::notificationReveal);
    connect(notifier, &Notifier::destinationRequested, this, &AppStore::notificationDestination);
    // A session that needs the user while it is not in front posts its notification.
    connect(this, &AppStore::attentionNotificationRequested, notifier, [this, notifier](const QUuid &sessionID) {
        // Looked up by id at the time of the signal; a session that has closed by then posts
        // nothing.
        if (SessionController *s = session(sessionID))
            notifier->notify(*s, project(s));
    });
}

// The lambdas hold s without owning it. They run on signals of s, and the connections end when
// either s or the notifier is destroyed.
void AppStore::wireSessionNotifications(SessionController *s)
{
    Notifier *notifier = m_services.notifier;
    if (!notifier)
        return;
    // A notification goes stale when the session moves on: its status changes, its
    // attention is cleared or the request it shows is answered.
    const QUuid id = s->id();
    const auto withdraw = [notifier, id] { notifier->clear(id); };
    connect(s, &SessionController::statusChanged, notifier, withdraw);
    // Remembers the request seen last, because agentStateChanged may come with the request
    // unchanged. Going from none to A clears, A to A does nothing, A to none clears. It is held
    // through a shared pointer so that the lambda, whose captures are const, can update it.
    auto shownRequest = std::make_shared<std::optional<QUuid>>(s->pendingRequestID());
    connect(s, &SessionController::agentStateChanged, notifier, [notifier, s, id, shownRequest] {
        if (s->pendingRequestID() == *shownRequest)
            return;
        *shownRequest = s->pendingRequestID();
        notifier->clear(id);
    });
    connect(s, &SessionController::needsAttentionChanged, notifier, [notifier, s, id] {
        // Only the loss of attention withdraws; a signal that attention was raised leaves the
        // notification standing.
        if (!s->needsAttention())
            notifier->clear(id);
    });
    connect(s, &SessionController::autoResumed, notifier, [notifier, s] { notifier->notifyResumed(*s, std::nullopt); });
}

void AppStore::notificationResponse(const QUuid &sessionID, const QUuid &requestID,
                                    const ApprovalPolicy::Response &response)
{
    // The session may have closed since the notification was posted; the answer is then dropped
    // and no activation is requested.
    SessionController *s = session(sessionID);
    if (!s)
        return;
    if (s->answerNotification(response, requestID, QDateTime::currentDateTimeUtc()))
        return;
    // The request was answered elsewhere in the meantime: show the session and say so.
    emit activationRequested();
    select(s);
    s->showNotice(L10n::shared().text(QStringLiteral("notif.stale")));
}

void AppStore::notificationReveal(const QUuid &sessionID)
{
    // Checked before activation is requested, so a notification of a closed session does not bring
    // the app forward.
    SessionController *s = session(sessionID);
    if (!s)
        return;
    emit activationRequested();
    select(s);
}

void AppStore::notificationDestination(Notifier::Destination destination, const std::optional<QUuid> &projectID,
                                       const std::optional<QUuid> &surfaceID)
{
    emit activationRequested();
    switch (destination) {
    case Notifier::Destination::quota:
        setShowQuota(true);
        return;
    case Notifier::Destination::revozev: {
        // A project id that no longer resolves falls back to the selected project, just like a
        // missing one. With neither, the app is activated but nothing opens.
        std::optional<Project> target = projectID ? project(*projectID) : std::nullopt;
        if (!target)
            target = selectedProject();
        // The run the notification is about, when its surface is still there.
        if (target)
            openRevozev(target->id, surfaceID);
        return;
    }
    }
}

// ---- restore after launch ---------------------------------------------------------------------------

bool AppStore::restoreEnabled() { return SessionRestore::enabled(); }
bool AppStore::restoreBegun() const { return m_restore->begun(); }
bool AppStore::restoreDrainRunning() const { return m_restore->drainRunning(); }
const std::vector<AppStore::RestoreEntry> &AppStore::deferredRestore() const { return m_restore->queue(); }
const AppStore::RestoreMap &AppStore::pendingRestore() const { return m_restore->pending(); }
// Finds the terminal surface that holds the leaf, turns the leaf into its position there, and asks
// whether a waiting session belongs in that position on that surface. Projects without such a leaf
// give false.
bool AppStore::paneAwaitsRestore(const QUuid &projectID, const QUuid &leafID) const
{
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(projectID)) {
        if (meta.kind != SurfaceKind::terminal)
            continue;
        const auto leaves = treeOrFresh(meta.id).leafIDs();
        const auto it = std::find(leaves.begin(), leaves.end(), leafID);
        if (it == leaves.end())
            continue;
        // Saved sessions know their pane by position, not by id. With leaves A, B, C, leaf C is
        // slot 2 and matches a session saved with visibleSlot 2.
        const qint64 slot = it - leaves.begin();
        return m_restore->awaits(projectID, [&](const RestorableSession &s) {
            if (!s.visibleSlot || *s.visibleSlot != slot)
                return false;
            const auto host = restoreHost(projectID, s);
            return host && host->id == meta.id;
        });
    }
    return false;
}

// The surface saved with the session wins while it still exists as a terminal; otherwise the
// project's terminal surface stands in, which may be absent too. paneAwaitsRestore and
// restoreSession both use this rule, so the pane reported as waiting is the one that gets filled.
std::optional<SurfaceMeta> AppStore::restoreHost(const QUuid &projectID, const RestorableSession &item) const
{
    if (item.visibleSurface)
        for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(projectID))
            if (meta.id == *item.visibleSurface && meta.kind == SurfaceKind::terminal)
                return meta;
    return terminalSurface(projectID);
}

void AppStore::beginRestoreIfPending() { m_restore->beginIfPending(); }
void AppStore::beginRestore(const RestoreMap &sessions) { m_restore->begin(sessions); }
void AppStore::startRestoreDrain() { m_restore->startDrain(); }

std::vector<AppStore::RestoreEntry> AppStore::planRestore(const RestoreMap &sessions) const
{
    return m_restore->plan(sessions);
}

// Returns null when the project no longer exists. A session that cannot go back to its pane is
// still created and returned.
SessionController *AppStore::restoreSession(const RestoreEntry &entry)
{
    const std::optional<Project> target = project(entry.projectID);
    if (!target)
        return nullptr;
    addTerminalSurface(target->id);
    const RestorableSession &item = entry.item;

    // Stays empty when the preset list exists but no longer holds the saved id; the launch is then
    // worked out without a preset command or name.
    std::optional<AgentSpec> preset;
    if (item.customAgentID) {
        if (m_services.customAgents) {
            for (const AgentSpec &spec : m_services.customAgents->specs())
                if (spec.id == *item.customAgentID) {
                    preset = spec;
                    break;
                }
        } else {
            // Without the preset list, the saved id and command keep it the same custom agent.
            preset = AgentSpec{*item.customAgentID, item.title, item.command.value_or(QString()), {}, {}};
        }
    }
    std::vector<SurfaceMeta> &metas = m_workspace.surfaceMetas[target->id];
    const QString oldID = item.sessionID ? WorkspaceJson::uuidText(*item.sessionID) : QString();
    const auto talksThrough = [&](const SurfaceMeta &m) {
        return item.sessionID && m.kind == SurfaceKind::chat && m.payload == oldID;
    };
    // Decided before the payloads are rewritten below, as a chat surface can still be recognised
    // here by the old session id.
    const bool chat = item.chat || std::any_of(metas.begin(), metas.end(), talksThrough);
    const RestoreLaunch launch =
        restoreLaunch(item, preset ? std::optional<QString>(preset->command) : std::nullopt,
                      preset ? preset->name : QString(), target->path,
                      item.workingDirectory && QFileInfo::exists(*item.workingDirectory));
    SessionController *s = makeSession(launch.kind, *target, launch.command, launch.title, launch.folder, preset, chat);

    // The chat surface now talks through the new session.
    for (SurfaceMeta &meta : metas)
        if (talksThrough(meta))
            meta.payload = WorkspaceJson::uuidText(s->id());
    if (item.tintIndex)
        s->setTintIndex(static_cast<int>(*item.tintIndex));
    s->setFontSize(item.fontSize);
    if (chat && item.failure)
        s->restoreFailure(*item.failure);
    emit sessionsChanged();
    emit surfacesChanged();

    if (!item.visibleSlot)
        return s;
    // Back into the pane it was shown in, when the layout still has that pane.
    const auto host = restoreHost(target->id, item);
    if (host) {
        const PaneNode tree = treeOrFresh(host->id);
        const auto leaves = tree.leafIDs();
        const auto slot = static_cast<size_t>(*item.visibleSlot);
        // The layout may have fewer panes than when the slot was saved. Slot 2 fits three leaves,
        // but with two the session stays unplaced.
        if (*item.visibleSlot >= 0 && slot < leaves.size()) {
            m_workspace.surfaceTrees.insert(host->id, tree.assigningContent(s->id(), leaves[slot]));
            emit surfacesChanged();
        }
    }
    // Selected only from the tab in front: another tab's session would not be what it shows.
    const auto front = terminalSurface(target->id);
    // Without a host the session counts as in front. An existing selection is never replaced, so
    // of several restored sessions the first that qualifies keeps it.
    const bool inFront = !host || (front && front->id == host->id);
    if (inFront && !m_selectedSessionID && m_workspace.selectedProjectID == target->id) {
        m_selectedSessionID = s->id();
        emit selectionChanged();
    }
    return s;
}

SessionController *AppStore::restoreWaitingSession(const QUuid &savedSessionID)
{
    const auto entry = m_restore->take(savedSessionID);
    return entry ? restoreSession(*entry) : nullptr;
}

// ---- quitting ---------------------------------------------------------------------------------------

bool AppStore::stillRuns(const SessionController &session)
{
    // A failed session counts only while it has not exited and still has a transport.
    return session.isLive()
           || (session.status().value == SessionStatus::Case::failed && !session.hasExited() && session.transport());
}

QList<SessionController *> AppStore::liveSessionsForQuit() const
{
    QList<SessionController *> live;
    // A session whose turn failed still runs its agent: quitting stops it too, and the
    // confirmation says it failed.
    for (SessionController *s : m_sessions)
        if (stillRuns(*s))
            live.append(s);
    return live;
}

std::vector<QuitPlanningRun> AppStore::planningRunsForQuit() const
{
    std::vector<QuitPlanningRun> planning;
    for (const Project &project : m_workspace.projects)
        for (const LiveRun &run : liveRuns(project.id)) {
            if (run.phase != RevozevRunPhase::planning)
                continue;
            // A run whose state is not found is still listed, marked as having no plan.
            const auto state = m_services.revozev->run(run.surface.id);
            planning.push_back({liveRunTitle(run), project.name, state && state->plan.has_value()});
        }
    return planning;
}

void AppStore::answerQuitConfirmation(bool confirmed)
{
    setConfirmingQuit(false);
    if (!m_quitReplyPending)
        return;
    // Cleared before acting, so one quit request gets one answer. A refusal replies at once; a
    // confirmation starts the drain instead and sends no reply from here.
    m_quitReplyPending = false;
    if (confirmed)
        confirmQuit();
    else
        emit terminationReply(false);
}

void AppStore::confirmQuit()
{
    // Sessions are asked to end first; the drain then receives them with a deadline of graceMs
    // from now, in UTC.
    prepareForTermination();
    m_quitDrain->start(m_sessions.list(), QDateTime::currentDateTimeUtc().addMSecs(QuitDrain::graceMs));
}

void AppStore::prepareForTermination()
{
    // Later calls return here, so the state is not saved again once sessions have begun to end.
    if (m_terminationStarted)
        return;
    m_terminationStarted = true;
    m_restore->stop();
    // The orchestrator first: its workers' terminals ending now fail no block of its runs.
    if (m_services.revozev)
        m_services.revozev->prepareForQuit();
    // Collected, saved and flushed ahead of the terminate loop, so what is written describes the
    // sessions before they are told to end.
    m_restorableAtQuit = restorableSessions();
    saveState();
    flushState();
    for (SessionController *s : m_sessions)
        s->terminate();
    // The shared MCP servers go beside the sessions, so that their ends are waited for together.
    if (m_services.mcp)
        m_services.mcp->askSharedServersToStop();
}

} // namespace kavrit
