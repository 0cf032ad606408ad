/*
 * Chains two git calls: the worktree is removed first and the branch is deleted from that call's
 * callback, because git refuses to delete a branch that a linked worktree still has checked out.
 */
#include "app/worktrees/WorktreeDiscard.h"

#include "app/git/GitRunner.h"

namespace kavrit::WorktreeDiscard {

void discard(const QString &repositoryPath, const QString &worktreePath, const QString &branch,
             QObject *context, std::function<void(bool removed)> done)
{
    // Names that begin with "-" would read as options.
    if (worktreePath.isEmpty() || worktreePath.startsWith(u'-')) {
        if (done)
            done(false);
        return;
    }
    GitRunner::runAsync(
        {QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), worktreePath},
        repositoryPath, context,
        [repositoryPath, branch, context, done](const GitRunner::Result &removed) {
            // The folder step has already run, so an unusable branch name skips only the deletion
            // and still reports how that step went.
            if (branch.isEmpty() || branch.startsWith(u'-')) {
                if (done)
                    done(removed.ok());
                return;
            }
            // The outcome of this call is ignored; `done` gets the worktree's.
            GitRunner::runAsync({QStringLiteral("branch"), QStringLiteral("-D"), branch}, repositoryPath, context,
                                [done, removed](const GitRunner::Result &) {
                                    if (done)
                                        done(removed.ok());
                                });
        });
}

} // namespace kavrit::WorktreeDiscard
