#pragma once

#include "app/base/NoticeBoard.h"
#include "app/services/git/GitRunner.h"
#include "core/git/Merge.h"
#include "core/git/WorkspaceIntegration.h"
#include "core/git/Worktree.h"
#include "core/shell/SessionModels.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

namespace kavrit {

// All git work on isolated worktrees: plan and create one (local files copied, setup run),
// read its state, merge it back or throw it away, list and remove worktrees. Each operation
// runs its commands in turn on the git worker threads and answers with a future whose
// continuation (with a context) runs on the GUI thread; the published maps are written on
// the GUI thread only. One project's merges, discards and removals run one after another.
class WorktreeService : public QObject {
    Q_OBJECT
public:
    struct Step {
        enum class Kind { creating, copyingFiles, installing, ready, failed };
        Kind kind = Kind::creating;
        QString text;   // the command (installing) or the message (failed)
        QString detail; // failed: git's own words behind the message, when it has any

        Step() = default;
        Step(Kind k, const QString &t = {}, const QString &d = {}) : kind(k), text(t), detail(d) {}

        static Step failed(const QString &message, const QString &detail = {}) { return {Kind::failed, message, detail}; }
        QString label() const;
        bool operator==(const Step &) const = default;
    };

    struct PlanContext {
        QString repositoryPath;
        bool isRepository = false;
        bool hasCommits = false;          // a worktree branches from a commit
        std::optional<QString> currentBranch;
        QString baseBranch;
        QSet<QString> branches;
        QStringList entries;
        QMap<QString, qint64> sizes;
        QSet<qint64> takenPorts;
        QSet<QString> takenFolders;   // the names in the worktree root already
    };

    struct WorkspaceState {
        std::optional<QString> branch;
        QString base;
        qint64 ahead = 0;
        qint64 behind = 0;
        qint64 uncommittedFiles = 0;
        // Of those, the untracked root files of the kind a create copies in (".env"), which a
        // merge leaves out of its commit.
        qint64 localFiles = 0;
        bool baseIsMerging = false;
        bool isConflicted = false;
        // The branch's own commits (since its log says it was made) that are in the base
        // already; none when its log is gone. A branch merged before a restart reads as merged.
        std::optional<qint64> merged;

        WorkspaceIntegration::Plan plan() const;
        // Merged, and nothing made since: what is left is to throw the workspace away.
        bool isMergedAway() const;
        bool operator==(const WorkspaceState &) const = default;
    };

    // How a throw-away ended. Removed also when only git's record of a gone folder was left.
    struct Discarded {
        enum class Failure { none, noFolder, remove, stillListed, branch };
        bool removed = false;
        bool folderWasGone = false;   // the folder had gone before: only git's record of it was dropped
        bool branchDeleted = false;
        Failure failure = Failure::none;   // branch: removed, but its branch stayed
        QString path;
        QString branch;
        QString detail;               // git's own words behind the failure

        // The failure in a sentence; empty without one.
        QString sentence() const;
        // What the window says of it once its tabs are gone: what was done to a folder that was
        // gone already, or the failure; none when there is nothing to tell.
        std::optional<Notice> notice() const;
    };

    // Setup commands get this long each before they are stopped.
    static constexpr int setupTimeoutMs = 20 * 60 * 1000;
    // How much of a failed setup command's error output the failure keeps.
    static constexpr int setupErrorTail = 600;
    static constexpr double gitTimeout = 30.0;

    // Setup commands run as `<shell> -l -c <command>`; an empty shell is the user's login shell.
    explicit WorktreeService(const QString &setupShell = QString(), QObject *parent = nullptr);
    ~WorktreeService() override;

    const QHash<QUuid, QList<WorktreeEntry>> &entries() const { return m_entries; }
    std::optional<Step> step(const QUuid &projectID) const;
    std::optional<QString> workspaceStep(const QUuid &projectID) const;

    QFuture<PlanContext> planContext(const Project &project, const QSet<qint64> &takenPorts);
    // The worktree's folder when it exists at the end (also after a failed setup command),
    // none when "git worktree add" failed: then the branch it made is gone again and the
    // failed step says why, git's words in its detail.
    QFuture<std::optional<QString>> create(const WorktreePlan &plan, const Project &project);
    // Stops the setup commands of the project's running create; the worktree stays.
    void cancelCreate(const QUuid &projectID);

    // None when the worktree cannot be read (its folder gone, not a checkout).
    QFuture<std::optional<WorkspaceState>> state(const QString &worktreePath, const Project &project);
    QFuture<WorkspaceIntegration::Outcome> mergeWorkspace(const QString &worktreePath, const Project &project,
                                                          const QString &title);
    // What is left of a worktree whose folder went without Kavrit (removed in a terminal,
    // deleted): what its branch holds against the base, counted in the project folder, with
    // `folderGone` set. None while the folder is there.
    QFuture<std::optional<WorkspaceIntegration::Loss>> remains(const QString &worktreePath,
                                                               const std::optional<QString> &branch,
                                                               const Project &project);
    static std::optional<WorkspaceIntegration::Loss> remainsBlocking(const QString &worktreePath,
                                                                     const std::optional<QString> &branch,
                                                                     const QString &projectFolder);
    // Removes the worktree (or, when its folder is gone, git's record of it alone), then its branch.
    QFuture<Discarded> discard(const QString &worktreePath, const std::optional<QString> &branch, const Project &project);

    void listWorktrees(const Project &project);
    QList<WorktreeEntry> isolatedEntries(const QUuid &projectID) const;
    QFuture<bool> removeWorktree(const WorktreeEntry &entry, const Project &project, bool force);
    // "merge --no-ff <branch>" into what the project folder has checked out; a failed merge
    // is aborted (else reset) so the folder is never left mid-merge. Status 0 on success,
    // else git's message in `error` and what was in the way in `refusal` (or `noIdentity`).
    struct BranchMerge {
        Git::Output output;
        MergeRefusal refusal;
        bool noIdentity = false;   // git knows no name or email to commit with; nothing was tried
    };
    QFuture<BranchMerge> mergeBranch(const QString &branch, const Project &project);

    // The base a workspace merges into: the project folder's branch, else the default one.
    static QString baseBranchBlocking(const QString &projectFolder);
    static std::optional<WorkspaceState> stateBlocking(const QString &worktreePath, const QString &projectFolder);
    // Of the branch's own commits, counted from where its log says it was made along its first
    // parents, those not among the `ahead` its base lacks; none without its log.
    static std::optional<qint64> mergedCommitsBlocking(const QString &folder, const QString &branch, qint64 ahead);

Q_SIGNALS:
    void entriesChanged(const QUuid &projectID);
    void stepChanged(const QUuid &projectID);
    void workspaceStepChanged(const QUuid &projectID);
    // A setup command of a new worktree failed; the message ends with its error output.
    void setupFailed(const QUuid &projectID, const QString &message);

private:
    std::shared_ptr<QMutex> projectLock(const QUuid &projectID);
    void post(std::function<void()> work);
    void setStep(const QUuid &projectID, const Step &step);
    void setWorkspaceStep(const QUuid &projectID, const std::optional<QString> &text);

    QHash<QUuid, QList<WorktreeEntry>> m_entries;
    QHash<QUuid, Step> m_steps;
    QHash<QUuid, QString> m_workspaceSteps;
    QHash<QUuid, std::shared_ptr<QMutex>> m_locks;
    QHash<QUuid, std::shared_ptr<std::atomic<bool>>> m_cancels;
    QString m_setupShell;
};

} // namespace kavrit
