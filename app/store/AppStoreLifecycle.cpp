// Start-up work, the git branch refresh, notification handlers, the restore after launch and
// quitting.
#include "app/store/AppStore.h"

#include "app/chat/ChatTransport.h"
#include "app/base/FeatureUsage.h"
#include "app/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "core/git/GitHead.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace kavrit {
namespace {

constexpr int branchRefreshMs = 15000;
constexpr int drainStepMs = 50;
constexpr int quitGraceMs = 1000;
constexpr int restorePauseVisibleMs = 250;
constexpr int restorePauseMs = 1200;

} // namespace

// ---- start-up ---------------------------------------------------------------------------------

void AppStore::dropMissingWorktrees()
{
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
    return m_branchTimer && m_branchTimer->isActive();
}

void AppStore::startBranchTimer()
{
    if (m_branchTimer)
        return;
    refreshGitBranches();
    m_branchTimer = new QTimer(this);
    m_branchTimer->setInterval(branchRefreshMs);
    m_branchTimer->setTimerType(Qt::CoarseTimer);
    connect(m_branchTimer, &QTimer::timeout, this, &AppStore::refreshGitBranches);
    m_branchTimer->start();
}

void AppStore::stopBranchTimer()
{
    if (!m_branchTimer)
        return;
    m_branchTimer->stop();
    m_branchTimer->deleteLater();
    m_branchTimer = nullptr;
}

void AppStore::refreshGitBranches()
{
    const QPointer<AppStore> self(this);
    for (const Project &p : std::as_const(m_workspace.projects)) {
        const QUuid id = p.id;
        const QString path = p.path;
        QThreadPool::globalInstance()->start([self, id, path] {
            const std::optional<QString> branch = GitHead::readGitHeadBranch(path);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id, branch] {
                    if (!self)
                        return;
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
    wireRemoteServer();
    if (!m_services.notifier)
        return;
    Notifier &notifier = *m_services.notifier;
    const QPointer<AppStore> store(this);
    notifier.onResponse = [store](const QUuid &sessionID, const QUuid &requestID,
                                  const ApprovalPolicy::Response &response) {
        if (store)
            store->notificationResponse(sessionID, requestID, response);
    };
    notifier.onReveal = [store](const QUuid &sessionID) {
        if (store)
            store->notificationReveal(sessionID);
    };
    notifier.onDestination = [store](Notifier::Destination destination, const std::optional<QUuid> &projectID) {
        if (store)
            store->notificationDestination(destination, projectID);
    };
}

void AppStore::notificationResponse(const QUuid &sessionID, const QUuid &requestID,
                                    const ApprovalPolicy::Response &response)
{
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
    SessionController *s = session(sessionID);
    if (!s)
        return;
    emit activationRequested();
    select(s);
}

void AppStore::notificationDestination(Notifier::Destination destination, const std::optional<QUuid> &projectID)
{
    emit activationRequested();
    switch (destination) {
    case Notifier::Destination::quota:
        setShowQuota(true);
        return;
    case Notifier::Destination::revozev: {
        std::optional<Project> target = projectID ? project(*projectID) : std::nullopt;
        if (!target)
            target = selectedProject();
        if (target)
            openRevozev(target->id);
        return;
    }
    }
}

// ---- restore after launch ---------------------------------------------------------------------------

bool AppStore::restoreEnabled()
{
    return QSettings().value(QStringLiteral("restore.enabled"), true).toBool();
}

void AppStore::beginRestoreIfPending()
{
    if (m_restoreBegun || m_pendingRestore.isEmpty())
        return;
    m_restoreBegun = true;
    restoreAfterLaunch();
}

void AppStore::restoreAfterLaunch()
{
    // Restored sessions should start with the login environment when the shell answers soon.
    LoginEnv::waitUntilCaptured(2.0, this, [this] {
        const RestoreMap pending = m_pendingRestore;
        m_pendingRestore.clear();
        beginRestore(pending);
    });
}

std::vector<AppStore::RestoreEntry> AppStore::planRestore(const RestoreMap &sessions) const
{
    std::vector<QUuid> order;
    for (const Project &p : m_workspace.projects)
        order.push_back(p.id);
    auto plan = RestorePlanner::plan(order, sessions, m_workspace.selectedProjectID,
                                     [](const RestorableSession &s) { return s.visibleSlot.has_value(); });
    std::vector<RestoreEntry> entries = std::move(plan.immediate);
    entries.insert(entries.end(), plan.deferred.begin(), plan.deferred.end());
    return entries;
}

void AppStore::beginRestore(const RestoreMap &sessions)
{
    if (!restoreEnabled())
        return;
    m_deferredRestore = planRestore(sessions);
    startRestoreDrain();
    recordFeatureUse(QStringLiteral("session_restore"));
}

void AppStore::startRestoreDrain()
{
    if (m_restoreDrainRunning || m_deferredRestore.empty())
        return;
    m_restoreDrainRunning = true;
    // The timer's context holds the store weakly: a step never runs after it is gone.
    QTimer::singleShot(0, this, &AppStore::restoreDrainStep);
}

void AppStore::restoreDrainStep()
{
    if (m_deferredRestore.empty() || m_terminationStarted) {
        m_restoreDrainRunning = false;
        return;
    }
    const RestoreEntry entry = m_deferredRestore.front();
    m_deferredRestore.erase(m_deferredRestore.begin());
    restoreSession(entry);
    const bool visibleInSelected =
        entry.item.visibleSlot && m_workspace.selectedProjectID && *m_workspace.selectedProjectID == entry.projectID;
    QTimer::singleShot(visibleInSelected ? restorePauseVisibleMs : restorePauseMs, this, &AppStore::restoreDrainStep);
}

SessionController *AppStore::restoreSession(const RestoreEntry &entry)
{
    const std::optional<Project> target = project(entry.projectID);
    if (!target)
        return nullptr;
    const RestorableSession &item = entry.item;
    // Only the preset's id and command are saved; they are enough for the session to be
    // saved as the same custom agent again.
    std::optional<AgentSpec> preset;
    if (item.customAgentID)
        preset = AgentSpec{*item.customAgentID, item.title, item.command.value_or(QString()), {}, {}};
    SessionController *s = makeSession(item.kind, *target, item.command, item.title,
                                       item.workingDirectory, preset, false);
    s->setFontSize(item.fontSize);
    if (item.tintIndex)
        s->setTintIndex(static_cast<int>(*item.tintIndex));
    emit sessionsChanged();

    // Back into the pane it was shown in, when that pane of the layout is free.
    if (item.visibleSlot) {
        if (const auto host = terminalSurface(target->id)) {
            PaneNode tree = treeOrFresh(host->id);
            const auto leaves = tree.leafIDs();
            const auto slot = static_cast<size_t>(*item.visibleSlot);
            if (*item.visibleSlot >= 0 && slot < leaves.size() && !tree.contentID(leaves[slot])) {
                m_workspace.surfaceTrees.insert(host->id, tree.assigningContent(s->id(), leaves[slot]));
                if (!m_selectedSessionID && m_workspace.selectedProjectID == target->id) {
                    m_selectedSessionID = s->id();
                    emit selectionChanged();
                }
                emit surfacesChanged();
            }
        }
    }
    saveState();
    return s;
}

// ---- quitting ---------------------------------------------------------------------------------------

QList<SessionController *> AppStore::liveSessionsForQuit() const
{
    QList<SessionController *> live;
    for (SessionController *s : m_sessions)
        if (s->isLive())
            live.append(s);
    return live;
}

void AppStore::answerQuitConfirmation(bool confirmed)
{
    setConfirmingQuit(false);
    if (!m_quitReplyPending)
        return;
    m_quitReplyPending = false;
    if (confirmed)
        confirmQuit();
    else
        emit terminationReply(false);
}

void AppStore::confirmQuit()
{
    prepareForTermination();
    scheduleTerminationDrain(QDateTime::currentDateTimeUtc().addMSecs(quitGraceMs));
}

void AppStore::prepareForTermination()
{
    if (m_terminationStarted)
        return;
    m_terminationStarted = true;
    saveState();
    flushState();
    for (SessionController *s : m_sessions)
        s->terminate();
}

void AppStore::scheduleTerminationDrain(const QDateTime &deadline)
{
    QTimer::singleShot(0, this, [this, deadline] { terminationDrain(deadline); });
}

void AppStore::terminationDrain(const QDateTime &deadline)
{
    const bool anyLive = std::any_of(m_sessions.begin(), m_sessions.end(),
                                     [](const SessionController *s) { return s->hasLiveProcessGroup(); });
    if (!anyLive) {
        emit terminationReply(true);
        return;
    }
    if (QDateTime::currentDateTimeUtc() < deadline) {
        QTimer::singleShot(drainStepMs, this, [this, deadline] { terminationDrain(deadline); });
        return;
    }
    const pid_t own = ::getpgrp();
    for (SessionController *s : m_sessions) {
        if (ChatTransport *transport = s->transport())
            transport->stop();
        if (s->isChat())
            continue;
        if (const auto group = s->childProcessGroup())
            s->addProcessGroup(*group);
        if (const auto group = s->foregroundProcessGroup())
            s->addProcessGroup(*group);
        for (qint64 group : s->terminatingProcessGroups())
            if (group > 1 && group != own)
                ::kill(static_cast<pid_t>(-group), SIGKILL);
    }
    QTimer::singleShot(drainStepMs, this, [this] { emit terminationReply(true); });
}

} // namespace kavrit
