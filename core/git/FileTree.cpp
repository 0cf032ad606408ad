/*
 * Orders, searches and marks a tree of files. Sorting and filtering recurse through the children
 * and return new lists, leaving the given nodes as they were. The dirty set is built from change
 * paths alone, without looking at the tree.
 */
#include "core/git/FileTree.h"

#include "core/git/GitText.h"

#include <algorithm>

namespace kavrit {

bool FileNode::operator==(const FileNode &other) const
{
    return path == other.path && name == other.name && isDirectory == other.isDirectory && children == other.children;
}

namespace FileTree {
namespace {

QList<FileNode> filtered(const QList<FileNode> &nodes, const QString &needle)
{
    QList<FileNode> result;
    for (const FileNode &node : nodes) {
        // A matching folder is taken with its whole subtree, so its children are not filtered.
        if (GitText::folded(node.name).contains(needle)) {
            result.append(node);
            continue;
        }
        if (!node.isDirectory)
            continue;
        QList<FileNode> children = filtered(node.children, needle);
        if (children.isEmpty())
            continue;
        // The folder itself did not match: it stays as the way to its matching descendants, with
        // its other children left out.
        FileNode kept = node;
        kept.children = std::move(children);
        result.append(std::move(kept));
    }
    return result;
}

} // namespace

QList<FileNode> sorted(const QList<FileNode> &nodes)
{
    // Keeps the lower-cased name beside the node, so it is computed once per node and not in every
    // comparison.
    struct Keyed {
        QString key;
        FileNode node;
    };
    QList<Keyed> keyed;
    keyed.reserve(nodes.size());
    for (const FileNode &node : nodes) {
        FileNode copy = node;
        copy.children = sorted(node.children);
        keyed.append({node.name.toLower(), std::move(copy)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.node.isDirectory != b.node.isDirectory)
            return a.node.isDirectory;
        return GitText::compareCodePoints(a.key, b.key) < 0;
    });
    QList<FileNode> result;
    result.reserve(keyed.size());
    for (Keyed &k : keyed)
        result.append(std::move(k.node));
    return result;
}

QList<FileNode> filter(const QList<FileNode> &nodes, const QString &query)
{
    const QString needle = GitText::folded(query);
    // An empty query returns the tree unchanged.
    if (needle.isEmpty())
        return nodes;
    return filtered(nodes, needle);
}

QSet<QString> dirtyPaths(const QList<GitChange> &changes)
{
    QSet<QString> paths;
    for (const GitChange &change : changes) {
        QString path = change.path;
        // Climbs one folder per round: "src/app/main.cpp" adds itself, then "src/app", then "src",
        // and ends when no slash is left.
        while (!path.isEmpty()) {
            paths.insert(path);
            while (path.endsWith(u'/'))
                path.chop(1);
            const qsizetype slash = path.lastIndexOf(u'/');
            path = slash < 0 ? QString() : path.left(slash);
        }
    }
    return paths;
}

} // namespace FileTree
} // namespace kavrit
