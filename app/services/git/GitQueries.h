#pragma once

#include "app/services/git/GitRunner.h"

#include <QFuture>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace kavrit::Git {

// The result of a clone.
struct CloneResult {
    enum class Kind { cloned, exists, failed };
    Kind kind = Kind::failed;
    QString value; // cloned: the new folder's path; exists: the folder name; failed: the message
    bool operator==(const CloneResult &) const = default;
};

// Small questions asked of a checkout. None fails: every failure of git, a time-out included,
// gives a fixed fallback value. Each runs on the git worker threads.
QFuture<std::optional<QString>> currentBranch(const QString &folder);
// Whether the folder lies in a git work tree (false when git cannot run either).
QFuture<bool> isRepository(const QString &folder);
QFuture<QString> defaultBranch(const QString &folder);
QFuture<QSet<QString>> localBranches(const QString &folder);
QFuture<bool> hasUncommittedChanges(const QString &folder);
QFuture<bool> isAncestor(const QString &commit, const QString &of, const QString &folder);
// (ahead, behind) of the branch against its base.
QFuture<std::pair<qint64, qint64>> aheadBehind(const QString &branch, const QString &base, const QString &folder);
// "git init -b main", "add -A", then an initial commit (allowed to be empty).
QFuture<Output> initRepository(const QString &folder);
// Clones the address into a new folder of the parent, named after the address.
QFuture<CloneResult> clone(const QString &remote, const QString &parentFolder);
// A new branch from `base` and a worktree on it at `path` ("worktree add -b" in git's own two
// steps). When the worktree cannot be added, the branch goes only when this call made it:
// a name another caller took meanwhile fails the first step and keeps that caller's branch.
QFuture<Output> addWorktreeOnNewBranch(const QString &folder, const QString &branch, const QString &path,
                                       const QString &base, double timeoutSeconds = defaultTimeout);

// The same questions answered on the calling thread (never the GUI thread).
namespace Blocking {
std::optional<QString> currentBranch(const QString &folder);
bool isRepository(const QString &folder);
QString defaultBranch(const QString &folder);
QSet<QString> localBranches(const QString &folder);
bool hasUncommittedChanges(const QString &folder);
bool isAncestor(const QString &commit, const QString &of, const QString &folder);
std::pair<qint64, qint64> aheadBehind(const QString &branch, const QString &base, const QString &folder);
Output initRepository(const QString &folder);
CloneResult clone(const QString &remote, const QString &parentFolder);
Output addWorktreeOnNewBranch(const QString &folder, const QString &branch, const QString &path, const QString &base,
                              double timeoutSeconds = defaultTimeout);
} // namespace Blocking

} // namespace kavrit::Git
