#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kavrit {

// One changed path on one side: staged (HEAD to index) or unstaged (index to work tree).
struct GitChange {
    // The program's own codes: "U" is an untracked file and "C" a conflict, unlike git's letters.
    enum class Kind { modified, added, deleted, renamed, untracked, conflict };

    QString path; // repository-relative; for a rename or copy the new path
    Kind kind = Kind::modified;
    bool staged = false;
    qint64 additions = 0;
    qint64 deletions = 0;

    QString id() const { return (staged ? QStringLiteral("s:") : QStringLiteral("u:")) + path; }
    bool operator==(const GitChange &) const = default;

    static QString toRaw(Kind kind);
    static std::optional<Kind> fromRaw(const QString &raw);
    static QList<Kind> allKinds();
};

inline size_t qHash(GitChange::Kind kind, size_t seed = 0) { return ::qHash(int(kind), seed); }

// The line counts of one path on one side.
struct LineDelta {
    qint64 additions = 0;
    qint64 deletions = 0;
    bool operator==(const LineDelta &) const = default;
};

// One folder of a change tree; "" is the root folder of a side.
struct ChangeFolder {
    QString path;
    QList<ChangeFolder> folders;
    QList<GitChange> files;

    QString id() const { return path; }
    QString name() const;
    // The files of every subfolder (deepest first, in folder order), then this folder's own.
    QList<GitChange> allFiles() const;
    qsizetype fileCount() const { return allFiles().size(); }
    // Every folder path of the subtree, parents before children; the root's "" left out.
    QStringList folderPaths() const;
    // Collapses a chain of folders that hold only one folder each: the joined names
    // ("src / app / core") and the folder the chain ends at.
    std::pair<QString, ChangeFolder> compacted() const;

    bool operator==(const ChangeFolder &other) const;
};

struct ChangeTree {
    QList<ChangeFolder> staged;
    QList<ChangeFolder> unstaged;
    // Files that differ from the base only through commits of the branch: nothing to stage or
    // discard, and not "unstaged" (git status is clean for them).
    QList<ChangeFolder> committed;
    qint64 fileCount = 0;
    qint64 additions = 0;
    qint64 deletions = 0;

    static const ChangeTree &empty();
    bool operator==(const ChangeTree &) const = default;
};

// Reads "git status --porcelain=v1 -z" and "git diff --numstat -z" output into change trees.
namespace GitStatus {

QList<GitChange> parsePorcelain(const QString &text);
QHash<QString, LineDelta> parseNumstat(const QString &text);
// Attaches line counts: a staged change from the staged table, any other from the unstaged one.
QList<GitChange> merging(const QList<GitChange> &changes, const QHash<QString, LineDelta> &staged,
                         const QHash<QString, LineDelta> &unstaged);
ChangeTree group(const QList<GitChange> &changes);
// The same, with the changes only commits made in their own folders.
ChangeTree group(const QList<GitChange> &changes, const QList<GitChange> &committed);

} // namespace GitStatus
} // namespace kavrit
