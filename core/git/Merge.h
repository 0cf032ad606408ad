#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// Whether a branch can be merged into its base as it stands.
struct MergeReadiness {
    enum class BlockReason { uncommittedChanges, noCommits, baseHasDiverged, detachedHead };

    bool isReady = false;
    qint64 commits = 0;                          // when ready: the commits to merge
    BlockReason reason = BlockReason::noCommits; // when blocked

    static MergeReadiness ready(qint64 commits) { return {true, commits, BlockReason::noCommits}; }
    static MergeReadiness blocked(BlockReason reason) { return {false, 0, reason}; }
    bool operator==(const MergeReadiness &other) const
    {
        return isReady == other.isReady && (isReady ? commits == other.commits : reason == other.reason);
    }
};

enum class MergeOutcome { merged, notStarted, conflictRolledBack, conflictStuck };

// What kept git from merging into a folder, told from the folder's state rather than from
// git's words, which come in the user's language.
struct MergeRefusal {
    enum class Kind { localChanges, untrackedFiles, conflicts, other };
    Kind kind = Kind::other;
    QStringList files;   // the files in the way, in the order given
    bool operator==(const MergeRefusal &) const = default;
};

namespace Merge {

MergeReadiness readiness(bool hasUncommitted, qint64 commitsAhead, qint64 commitsBehind,
                         const std::optional<QString> &branch);
MergeOutcome outcome(bool checkoutSucceeded, bool mergeSucceeded, bool mergeStillInProgress);
// Git exits 2 when it will not start a merge that would overwrite files, 1 when the merge met
// conflicts, 128 on any other error (no identity, a bad ref...). So: the conflicts the merge
// ran into; else, on a refusal to start, the folder's uncommitted changes, then its untracked
// files, that the branch's changes would overwrite; else no reason it can name.
MergeRefusal refusal(int gitExitStatus, const QStringList &conflicted, const QStringList &changedHere,
                     const QStringList &untrackedHere, const QStringList &changedByBranch);
// One subject is the title; otherwise the branch's last component with "-" read as spaces.
QString prTitle(const QStringList &commitSubjects, const QString &branch);
QString prBody(const QStringList &commitSubjects, const std::optional<QString> &task);
// The branch's last non-empty component between "/" with every "-" replaced by a space.
QString branchWords(const QString &branch);

} // namespace Merge
} // namespace kavrit
