/*
 * Walks a project folder depth first and returns its files and folders as a tree with relative
 * paths, with one node budget shared by reference across the whole recursion.
 */
#include "app/services/chat/surface/ProjectFileTree.h"

#include <QDir>
#include <QFileInfo>

namespace kavrit::ProjectFileTree {

const QStringList &ignoredNames()
{
    static const QStringList names{
        QStringLiteral(".git"),        QStringLiteral("node_modules"), QStringLiteral(".build"),
        QStringLiteral("DerivedData"), QStringLiteral(".DS_Store"),    QStringLiteral("__pycache__"),
        QStringLiteral(".venv"),       QStringLiteral(".next"),        QStringLiteral(".cache"),
        QStringLiteral("Pods"),        QStringLiteral(".gradle"),      QStringLiteral(".idea"),
    };
    return names;
}

namespace {

QList<FileNode> listLevel(const QString &root, const QString &relative, int depth, int &budget)
{
    QList<FileNode> nodes;
    const QDir dir(relative.isEmpty() ? root : root + QLatin1Char('/') + relative);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : entries) {
        // The budget may run out inside a child's recursion, so it is checked again before each
        // entry; the listing then ends early and keeps what it has.
        if (budget <= 0)
            break;
        if (ignoredNames().contains(info.fileName()))
            continue;
        // A link to a folder could lead back up the tree.
        const bool folder = info.isDir() && !info.isSymLink();
        // Links to files stay in as plain entries.
        if (info.isDir() && info.isSymLink())
            continue;
        --budget;
        FileNode node;
        node.name = info.fileName();
        node.path = relative.isEmpty() ? node.name : relative + QLatin1Char('/') + node.name;
        node.isDirectory = folder;
        // Depth starts at 0, so with maxDepth 5 the folders at depth 4 are listed but not opened,
        // and their children stay empty.
        if (folder && depth + 1 < maxDepth)
            node.children = listLevel(root, node.path, depth + 1, budget);
        nodes.append(std::move(node));
    }
    return nodes;
}

} // namespace

QList<FileNode> list(const QString &folder)
{
    int budget = maxNodes;
    return FileTree::sorted(listLevel(folder, QString(), 0, budget));
}

} // namespace kavrit::ProjectFileTree
