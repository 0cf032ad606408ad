/*
 * Turns git's status and numstat output into the change trees of the staged, unstaged and
 * committed sides. The usual path is parsePorcelain for the entries, parseNumstat for the line
 * counts, merging to join the two by path and side, and group to build sorted folders and totals.
 * Counts must be merged before grouping, because group copies the changes and sums what they hold
 * at that moment.
 */
#include "core/git/GitStatus.h"

#include "core/git/GitText.h"

#include <QCollator>

#include <map>

#include <algorithm>
#include <memory>

namespace kavrit {
namespace {

const QString kSep = QStringLiteral(" / ");

// Maps one status letter to a kind, with a copy counted as added. Other characters, including the
// space of an unchanged side, give none, and the caller then adds no entry for that side.
std::optional<GitChange::Kind> kindForLetter(QChar letter)
{
    switch (letter.unicode()) {
    case u'M':
        return GitChange::Kind::modified;
    case u'A':
    case u'C':
        return GitChange::Kind::added;
    case u'D':
        return GitChange::Kind::deleted;
    case u'R':
        return GitChange::Kind::renamed;
    default:
        return std::nullopt;
    }
}

// A mutable folder used while paths are being inserted; build later turns it into a ChangeFolder.
// Its path is the full path from the root, which has an empty one.
struct Builder {
    explicit Builder(QString p) : path(std::move(p)) {}
    QString path;
    // Held by pointer because Builder is still an incomplete type here. The map finds an existing
    // folder by name, so files of one folder meet in one node.
    std::map<QString, std::unique_ptr<Builder>> folders;
    QList<GitChange> files;
};

// Compares names by the locale's collation without regard to case. One object serves a whole
// build, so the collator is set up once and not for every comparison.
class NameOrder {
public:
    NameOrder() { m_collator.setCaseSensitivity(Qt::CaseInsensitive); }
    bool less(const QString &a, const QString &b) const { return m_collator.compare(a, b) < 0; }

private:
    QCollator m_collator;
};

// Converts bottom-up: each child is finished before its siblings are sorted. Names that compare
// equal, such as those differing only in case, keep the map's order for folders and the input
// order for files.
ChangeFolder build(const Builder &builder, const NameOrder &order)
{
    ChangeFolder folder;
    folder.path = builder.path;
    folder.folders.reserve(builder.folders.size());
    for (const auto &[name, child] : builder.folders)
        folder.folders.append(build(*child, order));
    std::stable_sort(folder.folders.begin(), folder.folders.end(),
                     [&](const ChangeFolder &a, const ChangeFolder &b) { return order.less(a.name(), b.name()); });
    folder.files = builder.files;
    std::stable_sort(folder.files.begin(), folder.files.end(), [&](const GitChange &a, const GitChange &b) {
        return order.less(GitText::lastComponent(a.path), GitText::lastComponent(b.path));
    });
    return folder;
}

// Builds the folders of one side. For "a/b/x.cpp" it walks or creates "a" and then "a/b", and puts
// the file in the latter.
QList<ChangeFolder> buildSide(const QList<GitChange> &changes, const NameOrder &order)
{
    Builder root{QString()};
    for (const GitChange &change : changes) {
        const QStringList pieces = change.path.split(u'/', Qt::SkipEmptyParts);
        // A path of a single piece has no folder and belongs to the root.
        if (pieces.size() < 2) {
            root.files.append(change);
            continue;
        }
        Builder *current = &root;
        // Stops before the last piece, which is the file's own name.
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            auto &slot = current->folders[pieces[i]];
            if (!slot)
                slot = std::make_unique<Builder>(current->path.isEmpty() ? pieces[i]
                                                                         : current->path + u'/' + pieces[i]);
            current = slot.get();
        }
        current->files.append(change);
    }
    ChangeFolder top = build(root, order);
    // With files at the root, the root itself is returned as the single top folder, holding the
    // others. Without them its folders are returned directly, and no changes give an empty list.
    if (!top.files.isEmpty())
        return {top};
    return top.folders;
}

} // namespace

QString GitChange::toRaw(Kind kind)
{
    switch (kind) {
    case Kind::modified:
        return QStringLiteral("M");
    case Kind::added:
        return QStringLiteral("A");
    case Kind::deleted:
        return QStringLiteral("D");
    case Kind::renamed:
        return QStringLiteral("R");
    case Kind::untracked:
        return QStringLiteral("U");
    case Kind::conflict:
        return QStringLiteral("C");
    }
    return QString();
}

// Searches by way of toRaw, so the codes are written in one place. A new kind must also be added
// to allKinds, or its code will not be found here.
std::optional<GitChange::Kind> GitChange::fromRaw(const QString &raw)
{
    for (Kind kind : allKinds())
        if (toRaw(kind) == raw)
            return kind;
    return std::nullopt;
}

QList<GitChange::Kind> GitChange::allKinds()
{
    return {Kind::modified, Kind::added, Kind::deleted, Kind::renamed, Kind::untracked, Kind::conflict};
}

bool ChangeFolder::operator==(const ChangeFolder &other) const
{
    return path == other.path && folders == other.folders && files == other.files;
}

QString ChangeFolder::name() const { return GitText::lastComponent(path); }

QList<GitChange> ChangeFolder::allFiles() const
{
    QList<GitChange> all;
    for (const ChangeFolder &folder : folders)
        all += folder.allFiles();
    all += files;
    return all;
}

QStringList ChangeFolder::folderPaths() const
{
    QStringList paths;
    if (!path.isEmpty())
        paths.append(path);
    for (const ChangeFolder &folder : folders)
        paths += folder.folderPaths();
    return paths;
}

std::pair<QString, ChangeFolder> ChangeFolder::compacted() const
{
    // Starts with this folder's own name, so a folder that cannot be collapsed gives that name and
    // a copy of itself.
    QStringList names{name()};
    const ChangeFolder *current = this;
    // A folder with files of its own ends the chain, as collapsing past it would hide them.
    while (current->files.isEmpty() && current->folders.size() == 1) {
        current = &current->folders.first();
        names.append(current->name());
    }
    return {names.join(kSep), *current};
}

// One shared tree, created on first use and kept until the program ends, so the reference stays
// valid.
const ChangeTree &ChangeTree::empty()
{
    static const ChangeTree tree;
    return tree;
}

namespace GitStatus {

QList<GitChange> parsePorcelain(const QString &text)
{
    const QStringList pieces = text.split(QChar(0), Qt::SkipEmptyParts);
    QList<GitChange> changes;
    for (qsizetype i = 0; i < pieces.size();) {
        const QString &record = pieces[i];
        // A record is two status characters, a space and a path, so anything under four characters
        // holds no path.
        if (record.size() < 4) {
            ++i;
            continue;
        }
        const QChar x = record[0];
        const QChar y = record[1];
        const QString path = record.mid(3);
        // A rename or copy, staged or in the work tree, is followed by its source path.
        const bool hasSource = x == u'R' || x == u'C' || y == u'R' || y == u'C';
        // Advances before the early exits below, so the source path of a rename is not read as a
        // record of its own.
        i += hasSource ? 2 : 1;
        if (x == u'?' && y == u'?') {
            changes.append({path, GitChange::Kind::untracked, false, 0, 0});
            continue;
        }
        // The unmerged pairs are tested before the single letters; otherwise "AA" would become two
        // added entries in place of one conflict.
        if (x == u'U' || y == u'U' || (x == u'A' && y == u'A') || (x == u'D' && y == u'D')) {
            changes.append({path, GitChange::Kind::conflict, false, 0, 0});
            continue;
        }
        // Each side gives its own entry: "MM" yields a staged and an unstaged change of the same
        // path, while "M " yields only the staged one.
        if (const auto kind = kindForLetter(x))
            changes.append({path, *kind, true, 0, 0});
        if (const auto kind = kindForLetter(y))
            changes.append({path, *kind, false, 0, 0});
    }
    return changes;
}

QHash<QString, LineDelta> parseNumstat(const QString &text)
{
    QStringList pieces;
    // Splitting at line breaks and then at NULs accepts both the line form and the "-z" form.
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
        pieces += line.split(QChar(0), Qt::SkipEmptyParts);
    QHash<QString, LineDelta> deltas;
    for (qsizetype i = 0; i < pieces.size();) {
        const QStringList fields = pieces[i].split(u'\t');
        if (fields.size() < 3) {
            ++i;
            continue;
        }
        LineDelta delta;
        // Two dashes mark a binary file, which is still recorded, with zero counts.
        if (!(fields[0] == u"-" && fields[1] == u"-")) {
            const auto added = GitText::parseDecimal(fields[0]);
            const auto deleted = GitText::parseDecimal(fields[1]);
            if (!added || !deleted) {
                ++i;
                continue;
            }
            delta = {*added, *deleted};
        }
        // A path in the third field completes the entry; an empty one announces a rename.
        if (!fields[2].isEmpty()) {
            deltas.insert(fields[2], delta);
            ++i;
            continue;
        }
        // "-z" rename: counts, then the source and the destination as pieces of their own.
        if (i + 2 < pieces.size())
            deltas.insert(pieces[i + 2], delta);
        i += 3;
    }
    return deltas;
}

QList<GitChange> merging(const QList<GitChange> &changes, const QHash<QString, LineDelta> &staged,
                         const QHash<QString, LineDelta> &unstaged)
{
    QList<GitChange> merged = changes;
    for (GitChange &change : merged) {
        // Untracked files and conflicts are not marked staged, so they look in the unstaged table.
        const auto &table = change.staged ? staged : unstaged;
        const auto it = table.constFind(change.path);
        // A change without a row keeps the counts it already had.
        if (it != table.constEnd()) {
            change.additions = it->additions;
            change.deletions = it->deletions;
        }
    }
    return merged;
}

ChangeTree group(const QList<GitChange> &changes)
{
    QList<GitChange> staged;
    QList<GitChange> unstaged;
    ChangeTree tree;
    for (const GitChange &change : changes) {
        (change.staged ? staged : unstaged).append(change);
        tree.additions += change.additions;
        tree.deletions += change.deletions;
    }
    // Counts entries and not distinct paths, so a file changed on both sides counts twice.
    tree.fileCount = changes.size();
    const NameOrder order;
    tree.staged = buildSide(staged, order);
    tree.unstaged = buildSide(unstaged, order);
    return tree;
}

// Builds the tree of the first two sides, then adds the committed files to its totals, so the sums
// cover all three.
ChangeTree group(const QList<GitChange> &changes, const QList<GitChange> &committed)
{
    ChangeTree tree = group(changes);
    for (const GitChange &change : committed) {
        tree.additions += change.additions;
        tree.deletions += change.deletions;
    }
    tree.fileCount += committed.size();
    tree.committed = buildSide(committed, NameOrder());
    return tree;
}

} // namespace GitStatus
} // namespace kavrit
