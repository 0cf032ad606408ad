/*
 * Walks a project folder on a worker pool, sorts the nodes there, and stores the finished tree
 * under the folder's path before announcing it. The walk is static and touches no member, so only
 * the completion step changes the stored trees. Loading a folder again replaces its entry.
 */
#include "app/services/changes/FileTreeService.h"

#include "app/base/WhenReady.h"
#include "app/services/git/GitRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace kavrit {

namespace {

const QSet<QString> &ignoredNames()
{
    static const QSet<QString> names = {QStringLiteral(".git"), QStringLiteral(".build"), QStringLiteral("node_modules"),
                                        QStringLiteral(".DS_Store"), QStringLiteral(".swiftpm")};
    return names;
}

} // namespace

FileTreeService::FileTreeService(QObject *parent) : QObject(parent) {}

FileTreeService &FileTreeService::shared()
{
    static FileTreeService *service = new FileTreeService();
    return *service;
}

QList<FileNode> FileTreeService::listFolder(const QString &folder, const QString &root, int depth)
{
    QList<FileNode> out;
    // Links to folders are descended into, so this bound also ends a link cycle. Depths 0 to 5 are
    // read; a folder found at depth 5 gets no children.
    if (depth > maxDepth)
        return out;
    const QDir dir(folder);
    if (!dir.exists())
        return out;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (ignoredNames().contains(name) || name.startsWith(QStringLiteral(".DS")))
            continue;
        const QString full = folder + u'/' + name;
        const QFileInfo info(full); // follows links
        if (!info.exists())
            continue;
        FileNode node;
        // With root "/a/b" and full "/a/b/src/x.c", mid(5) drops the root and its slash and leaves
        // "src/x.c".
        node.path = full.mid(root.size() + 1);
        node.name = name;
        node.isDirectory = info.isDir();
        if (node.isDirectory)
            node.children = listFolder(full, root, depth + 1);
        out.append(std::move(node));
    }
    return out;
}

void FileTreeService::load(const QString &folder)
{
    whenReady(Git::inPool([folder] { return FileTree::sorted(listFolder(folder, folder, 0)); }), this,
              [this, folder](const QList<FileNode> &nodes) {
                  m_roots.insert(folder, nodes);
                  Q_EMIT rootsChanged(folder);
              });
}

} // namespace kavrit
