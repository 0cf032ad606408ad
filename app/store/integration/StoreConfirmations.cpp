/*
 * Answers the questions the confirmation sheets ask and carries their answers back to the store.
 * Most calls pass straight through to the store or, for runs, to the orchestrator service, which
 * may be absent. Counting what a worktree close would lose is the exception: it runs git on a pool
 * thread and brings the result back through the application object's event loop. Store and service
 * signals are relayed as the base class's own, so a sheet needs to listen to just this object.
 */
#include "app/store/integration/StoreConfirmations.h"

#include "app/base/NoticeBoard.h"
#include "app/services/git/GitQueries.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/worktrees/WorktreeService.h"
#include "app/store/AppStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

namespace kavrit {

StoreConfirmations::StoreConfirmations(AppStore &store, RevozevService *revozev, QObject *parent)
    : ConfirmationContext(parent), m_store(store), m_revozev(revozev)
{
    // Three store signals share one outgoing signal, so a single store action that emits several
    // of them reaches listeners several times; handlers must bear being run repeatedly.
    connect(&store, &AppStore::sessionsChanged, this, &ConfirmationContext::sessionsChanged);
    connect(&store, &AppStore::projectsChanged, this, &ConfirmationContext::sessionsChanged);
    connect(&store, &AppStore::storeChanged, this, &ConfirmationContext::sessionsChanged);
    // The service is optional. Without it no run signal is relayed, and the run queries below
    // answer with no phase and no resume.
    if (revozev)
        connect(revozev, &RevozevService::runsChanged, this, &ConfirmationContext::runsChanged);
}

QList<SessionController *> StoreConfirmations::sessions() const { return m_store.sessions(); }

QString StoreConfirmations::projectName(const SessionController &session) const
{
    const auto project = m_store.project(&session);
    return project ? project->name : QString();
}

void StoreConfirmations::choose(SessionController *session)
{
    // A null session selects nothing but still closes the palette.
    if (session)
        m_store.select(session);
    m_store.setShowPalette(false);
}

void StoreConfirmations::closePalette() { m_store.setShowPalette(false); }

QList<SessionController *> StoreConfirmations::liveSessionsForQuit() const { return m_store.liveSessionsForQuit(); }

std::vector<QuitPlanningRun> StoreConfirmations::planningRunsForQuit() const { return m_store.planningRunsForQuit(); }

QString StoreConfirmations::unsavedText() const
{
    // The notice board may be null, and a board may hold no unsaved notice; both cases end in an
    // empty string.
    const NoticeBoard *board = m_store.services().notices;
    const std::optional<Notice> notice = board ? board->unsavedNotice() : std::nullopt;
    return notice ? notice->text() : QString();
}

void StoreConfirmations::answerQuit(bool quit) { m_store.answerQuitConfirmation(quit); }

void StoreConfirmations::cancelSessionClose() { m_store.setSessionPendingClose(nullptr); }

void StoreConfirmations::closeSession(SessionController *session, bool dontAskAgain)
{
    // The choice is written to the persistent settings before the close starts, so it is kept even
    // if the session turns out to be gone below.
    if (dontAskAgain)
        QSettings().setValue(QStringLiteral("confirmSessionClose"), false);
    // Clearing the pending close runs store code before the session is used again. Should the
    // session be destroyed during that step, the guarded pointer turns null and the close is
    // skipped, where the raw pointer would dangle.
    QPointer<SessionController> target(session);
    m_store.setSessionPendingClose(nullptr);
    if (target)
        m_store.closeSession(target);
}

std::optional<RevozevRunPhase> StoreConfirmations::runPhase(const QUuid &surfaceID) const
{
    // The service is held through a QPointer, so this test also covers one that was destroyed
    // after construction.
    if (!m_revozev)
        return std::nullopt;
    if (const auto run = m_revozev->run(surfaceID))
        return run->phase;
    return std::nullopt;
}

bool StoreConfirmations::runCanResume(const QUuid &surfaceID) const
{
    return m_revozev && m_revozev->canRevive(surfaceID);
}

std::optional<WorkspaceIntegration::Loss> StoreConfirmations::countLossBlocking(const QString &repository,
                                                                                 const QString &worktree,
                                                                                 const QString &branch)
{
    // Leftovers are asked for first: an answer here ends the count before any of the git commands
    // below use the worktree as their working folder.
    if (auto left = WorktreeService::remainsBlocking(worktree, branch, repository))
        return left;
    // The base the workspace merges into, as its bar's merge does.
    const QString base = WorktreeService::baseBranchBlocking(repository);
    // Yields a number only if git exits with 0 and its output parses. Empty output from a
    // successful run therefore gives none and not 0, so a failure can't pass for nothing to lose.
    // The closing "--" makes git read the range as a revision and not as a path.
    const auto count = [&worktree](const QString &range) -> std::optional<qint64> {
        const Git::Output out =
            Git::runSync({QStringLiteral("rev-list"), QStringLiteral("--count"), range, QStringLiteral("--")}, worktree);
        bool ok = false;
        const qint64 n = out.text.trimmed().toLongLong(&ok);
        return out.status == 0 && ok ? std::optional<qint64>(n) : std::nullopt;
    };
    // The range holds commits reachable from the branch but not from the base. With base main and
    // branch feature, main..feature gives 3 when feature has three commits that main lacks. An
    // empty branch leaves "main..", which git reads as ending at the worktree's HEAD.
    const std::optional<qint64> commits = count(base + QStringLiteral("..") + branch);
    if (!commits)
        return std::nullopt;
    // A failed status gives up the whole result, since commits without a file count would
    // understate the loss.
    const Git::Output status = Git::runSync({QStringLiteral("status"), QStringLiteral("--porcelain")}, worktree);
    if (status.status != 0)
        return std::nullopt;
    qint64 files = 0;
    for (const QStringView line : QStringView(status.text).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            ++files;
    // Those of the branch's own commits not counted above are in the base already: a merged
    // branch loses nothing, though it made commits.
    const std::optional<qint64> merged = WorktreeService::mergedCommitsBlocking(worktree, branch, *commits);
    return WorkspaceIntegration::Loss{.commits = *commits, .uncommittedFiles = files, .merged = merged, .base = base};
}

// Copies what the count needs out of the store on the calling thread, so the pool job never
// touches the store.
void StoreConfirmations::countLoss(const SurfaceCloseRequest &request, QObject *context,
                                   std::function<void(std::optional<WorkspaceIntegration::Loss>)> done)
{
    const auto project = m_store.project(request.projectID);
    if (!request.worktreePath || !project) {
        // Nothing can be counted: the sheet keeps counting and never offers the delete.
        return;
    }
    const QString repository = project->path;
    const QString worktree = *request.worktreePath;
    const QString branch = request.worktreeBranch.value_or(QString());
    // The context may be destroyed while git runs. The pointer is tested in the queued call, on
    // the application object's thread, right before use; a vanished context means done is not
    // called.
    QPointer<QObject> receiver(context);
    Git::startInPool([repository, worktree, branch, receiver, done = std::move(done)] {
        const auto loss = countLossBlocking(repository, worktree, branch);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done, loss] {
                if (receiver)
                    done(loss);
            },
            Qt::QueuedConnection);
    });
}

QStringList StoreConfirmations::sessionsWorkingIn(const QString &folder) const
{
    return m_store.sessionNamesWorkingIn(folder);
}

void StoreConfirmations::answerSurfaceClose(CloseSurfaceAnswer answer)
{
    // No default case, so the compiler can warn when a new answer is added without being handled
    // here.
    switch (answer) {
    case CloseSurfaceAnswer::dismiss: m_store.setSurfacePendingClose(std::nullopt); return;
    case CloseSurfaceAnswer::close: m_store.confirmSurfaceClose(false); return;
    case CloseSurfaceAnswer::closeAndDeleteWorktree: m_store.confirmSurfaceClose(true); return;
    }
}

} // namespace kavrit
