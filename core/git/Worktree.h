#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// One worktree as "git worktree list --porcelain" lists it.
struct WorktreeEntry {
    QString path;
    std::optional<QString> head;
    std::optional<QString> branch; // without "refs/heads/"
    bool isBare = false;
    bool isDetached = false;
    bool isLocked = false;
    std::optional<QString> lockReason;
    bool isPrunable = false;
    std::optional<QString> prunableReason;
    bool isMain = false;

    bool operator==(const WorktreeEntry &) const = default;
};

enum class RemovalConcern { mainWorktree, bareRepository, locked, uncommittedChanges, detachedHead, unmergedBranch };

struct RemovalVerdict {
    enum class Kind { needsConfirmation, blocked, safe };
    Kind kind = Kind::safe;
    RemovalConcern concern = RemovalConcern::mainWorktree; // for the first two kinds

    static RemovalVerdict needsConfirmation(RemovalConcern c) { return {Kind::needsConfirmation, c}; }
    static RemovalVerdict blocked(RemovalConcern c) { return {Kind::blocked, c}; }
    static RemovalVerdict safe() { return {Kind::safe, RemovalConcern::mainWorktree}; }
    bool operator==(const RemovalVerdict &other) const
    {
        return kind == other.kind && (kind == Kind::safe || concern == other.concern);
    }
};

// The plan of a new isolated workspace.
struct WorktreePlan {
    QString branch;
    QString path;
    QString baseBranch;
    QStringList filesToCopy;
    QList<qint64> ports;
    QMap<QString, QString> envOverrides;
    QStringList setupCommands;

    bool operator==(const WorktreePlan &) const = default;
};

namespace Worktree {

inline const QString branchPrefix = QStringLiteral("kavrit/");
constexpr int maxBranchLeafLength = 40;
inline const QString fallbackBranchLeaf = QStringLiteral("task");
inline const QString containerDirectoryName = QStringLiteral(".kavrit-worktrees");
constexpr qint64 defaultBasePort = 3000;
constexpr qint64 defaultMaxCopyBytes = 2 * 1024 * 1024;

// The lower-case endings that mark an environment file as a template to share (".env.example").
const QStringList &envTemplateSuffixes();

QList<WorktreeEntry> parseWorktreeList(const QString &text);
// The "?? " paths of a porcelain status (line form), surrounding double quotes removed.
QStringList untrackedEntries(const QString &porcelain);

// The leaf of a task branch: folded, lower case, runs of separators collapsed, cut to the limit.
QString branchSlug(const QString &text, int maxLeafLength);
// prefix + slug, with "-2", "-3", ... when the name is taken.
QString branchName(const QString &text, const QSet<QString> &existing, const QString &prefix = branchPrefix,
                   int maxLeafLength = maxBranchLeafLength);

// The folder that holds a repository's worktrees: by default ".kavrit-worktrees/<repo name>"
// beside the repository.
QString worktreeRoot(const QString &repositoryPath, const std::optional<QString> &container = std::nullopt);
// The whole branch made into one readable folder name: "/" becomes "-" and a leading "." a
// "-", so none is hidden or climbs out of the root. A name already `taken` in the root (by
// another branch's worktree or anything else) gets "-2", "-3", ...: two branches never share
// a folder. Worktrees made before keep theirs: git lists each where it is.
QString branchFolderName(const QString &branch, const QSet<QString> &taken = {});
QString worktreePath(const QString &repositoryPath, const QString &branch,
                     const std::optional<QString> &container = std::nullopt, const QSet<QString> &takenFolders = {});

RemovalVerdict removalIsSafe(const WorktreeEntry &entry, bool hasUncommittedChanges, bool isMerged);

WorktreePlan plan(const QString &task, const QString &repositoryPath, const QString &baseBranch,
                  const QStringList &topLevelEntries, const QMap<QString, qint64> &entrySizes,
                  const QSet<QString> &existingBranches, const QList<qint64> &basePorts,
                  const QSet<qint64> &takenPorts, const std::optional<QString> &container = std::nullopt,
                  qint64 maxCopyBytes = defaultMaxCopyBytes, const QSet<QString> &takenFolders = {});
QList<qint64> allocatePorts(const QList<qint64> &base, const QSet<qint64> &taken, int count);
QStringList filesToCopy(const QStringList &candidates, const QMap<QString, qint64> &sizes, qint64 maxBytes);
QMap<QString, QString> envOverrides(const QList<qint64> &ports, const QList<qint64> &original);
QStringList setupCommands(const QStringList &topLevelEntries);
QStringList setupCommands(bool hasPackageJSON, const std::optional<QString> &hasLockfile, bool hasPodfile,
                          bool hasCargoToml, bool hasGoMod, bool hasRequirementsTxt, bool hasPyprojectToml,
                          bool hasUvLock, bool hasGemfile);

} // namespace Worktree
} // namespace kavrit
