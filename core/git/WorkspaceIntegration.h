#pragma once

#include "core/git/Merge.h"

#include <QList>
#include <QString>

#include <optional>

namespace kavrit::WorkspaceIntegration {

// In order of execution.
enum class Step { commit, catchUpWithBase, merge };
enum class Obstacle { detachedHead, nothingToIntegrate, baseIsMerging, worktreeConflicted };

struct Plan {
    bool runs = false;
    QList<Step> steps;                          // when it runs
    Obstacle obstacle = Obstacle::detachedHead; // when blocked

    static Plan run(QList<Step> steps) { return {true, std::move(steps), Obstacle::detachedHead}; }
    static Plan blocked(Obstacle obstacle) { return {false, {}, obstacle}; }
    bool operator==(const Plan &other) const
    {
        return runs == other.runs && (runs ? steps == other.steps : obstacle == other.obstacle);
    }
};

// What discarding a workspace would lose, and what of the branch is safe in its base.
struct Loss {
    qint64 commits = 0;              // not in the base
    qint64 uncommittedFiles = 0;
    std::optional<qint64> merged;    // the branch's own commits already in the base; none when unknown
    QString base;
    bool folderGone = false;         // the worktree's folder went outside Kavrit: counted in the project
    bool branchGone = false;         // and its branch too: nothing of it is left but git's record
    bool isEmpty() const { return commits == 0 && uncommittedFiles == 0; }
    bool operator==(const Loss &) const = default;
};

struct Outcome {
    // noIdentity: git knows no name or email to commit with; nothing was tried.
    enum class Kind { merged, commitFailed, mergeFailed, blocked, catchUpConflicted, mergeStuck, noIdentity, unreadable };
    Kind kind = Kind::merged;
    qint64 commits = 0;                         // merged
    QString message;                            // commitFailed, mergeFailed, noIdentity: git's own text
    Obstacle obstacle = Obstacle::detachedHead; // blocked
    MergeRefusal refusal{};                     // mergeFailed: what was in the way

    bool operator==(const Outcome &other) const
    {
        if (kind != other.kind)
            return false;
        switch (kind) {
        case Kind::merged:
            return commits == other.commits;
        case Kind::commitFailed:
        case Kind::noIdentity:
            return message == other.message;
        case Kind::mergeFailed:
            return message == other.message && refusal == other.refusal;
        case Kind::blocked:
            return obstacle == other.obstacle;
        default:
            return true;
        }
    }
};

Plan plan(const std::optional<QString> &branch, bool hasUncommitted, qint64 commitsAhead, qint64 commitsBehind,
          bool baseIsMerging, bool worktreeIsMerging);
// The subject of the commit that saves a workspace's uncommitted work.
QString commitSubject(const QString &workspaceTitle, const QString &branch);

} // namespace kavrit::WorkspaceIntegration
