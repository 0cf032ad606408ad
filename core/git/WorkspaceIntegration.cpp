/*
 * Decides which steps bring a workspace's branch into its base, or which obstacle stops them,
 * purely from the facts passed in; running the steps is left to the caller.
 */
#include "core/git/WorkspaceIntegration.h"

#include "core/git/Merge.h"

namespace kavrit::WorkspaceIntegration {

Plan plan(const std::optional<QString> &branch, bool hasUncommitted, qint64 commitsAhead, qint64 commitsBehind,
          bool baseIsMerging, bool worktreeIsMerging)
{
    if (!branch)
        return Plan::blocked(Obstacle::detachedHead);
    if (worktreeIsMerging)
        return Plan::blocked(Obstacle::worktreeConflicted);
    if (baseIsMerging)
        return Plan::blocked(Obstacle::baseIsMerging);
    QList<Step> steps;
    // Pending changes count as work to merge once committed, so 0 commits ahead blocks only a
    // worktree without them.
    if (hasUncommitted)
        steps.append(Step::commit);
    else if (commitsAhead <= 0)
        return Plan::blocked(Obstacle::nothingToIntegrate);
    if (commitsBehind >= 1)
        steps.append(Step::catchUpWithBase);
    steps.append(Step::merge);
    return Plan::run(steps);
}

QString commitSubject(const QString &workspaceTitle, const QString &branch)
{
    const QString title = workspaceTitle.trimmed();
    return title.isEmpty() ? Merge::branchWords(branch) : title;
}

} // namespace kavrit::WorkspaceIntegration
