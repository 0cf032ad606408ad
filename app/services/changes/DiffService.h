#pragma once

#include "core/git/DiffTarget.h"
#include "core/git/GitStatus.h"
#include "core/git/UnifiedDiff.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace kavrit {

// The changes of one checkout: `files`, its diff against the comparison ref with every
// untracked file as an added one (what a diff surface draws), and `tree`, the staged and
// unstaged changes with line counts (what the changes tab lists). Git runs on the worker
// threads; results are published on the GUI thread only while they are for `loadedPath`,
// which is how a late result for a checkout no longer shown is dropped. Failures show up as
// empty or unchanged results, never as messages.
class DiffService : public QObject {
    Q_OBJECT
public:
    enum class Scope { all, uncommitted };
    static QString toRaw(Scope scope);

    static constexpr qint64 untrackedSizeCap = 2'097'152;   // larger files are not decoded
    static constexpr qint64 binaryProbeBytes = 8000;         // a zero byte here means binary
    static constexpr qint64 untrackedTotalCap = 33'554'432;  // decoded bytes per load (32 MiB)

    explicit DiffService(QObject *parent = nullptr);
    // A service of a tab's own, in a scope of its own: the user's filter is neither read nor written.
    DiffService(Scope scope, QObject *parent);
    static DiffService &shared();

    const QList<DiffFile> &files() const { return m_files; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &loadedPath() const { return m_loadedPath; }
    const ChangeTree &tree() const { return m_tree; }
    // The checkout the published tree was read from.
    const std::optional<QString> &treePath() const { return m_treePath; }
    const std::optional<QString> &baseBranch() const { return m_baseBranch; }
    const std::optional<QString> &baseBranchPath() const { return m_baseBranchPath; }
    Scope filter() const { return m_filter; }

    // Writes "shell.changes.filter" at once; reloads nothing.
    void setFilter(Scope scope);
    // Also records the checkout it was chosen for; reloads nothing.
    void setBaseBranch(const std::optional<QString> &branch);

    void load(const QString &path);   // the files' diffs
    void reload(const QString &path); // the tree
    // Both, when what the checkout is compared with has changed.
    void refresh(const QString &path);

    // Each runs its git commands in the background, then reloads the tree.
    void stage(const GitChange &change, const QString &path);
    void unstage(const GitChange &change, const QString &path);
    // Changes that differ from the base only through commits are left alone.
    void discard(const QList<GitChange> &changes, const QString &path);

    // False for a change listed only because a commit made it: discarding cannot undo it.
    bool isDiscardable(const GitChange &change) const;
    QList<GitChange> discardable(const QList<GitChange> &changes) const;

    // The untracked files of a checkout as added files, in the order given; the total
    // decoded bytes stay within the cap (files past it become binary placeholders).
    static QList<DiffFile> untrackedFiles(const QString &checkout, const QStringList &paths,
                                          qint64 totalCap = untrackedTotalCap);
    // Stable sort by new path, else old path, by Unicode scalars of the composed text.
    static void sortByPath(QList<DiffFile> &files);
    // One side of a path in a checkout, in the background: the index against HEAD (staged)
    // or the work tree against the index (unstaged); empty when that side has no change.
    static QFuture<QList<DiffFile>> sideDiff(const QString &checkout, const QString &path, bool staged);

Q_SIGNALS:
    void filesChanged();
    void treeChanged();
    void baseBranchChanged();
    void filterChanged(kavrit::DiffService::Scope scope);

private:
    struct TreeRead;
    QString comparisonRef() const;
    void setLoading(bool loading);
    void setLoadedPath(const QString &path);
    void publishTree(const ChangeTree &tree, const QSet<QString> &commitOnly, const QString &path);

    QList<DiffFile> m_files;
    bool m_loading = false;
    std::optional<QString> m_loadedPath;
    ChangeTree m_tree = ChangeTree::empty();
    std::optional<QString> m_treePath;
    QSet<QString> m_commitOnly; // ids of changes that only commits made
    std::optional<QString> m_baseBranch;
    std::optional<QString> m_baseBranchPath;
    Scope m_filter = Scope::all;
};

} // namespace kavrit
