#pragma once

#include "core/git/FileTree.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace kavrit {

// Lists a project folder as a tree of file nodes, six levels deep, in the background, and
// publishes it keyed by the folder's path. Reads only; nothing is watched or kept across runs.
class FileTreeService : public QObject {
    Q_OBJECT
public:
    static constexpr int maxDepth = 5;

    explicit FileTreeService(QObject *parent = nullptr);
    static FileTreeService &shared();

    const QHash<QString, QList<FileNode>> &roots() const { return m_roots; }
    // An absent entry means no load of that folder has finished yet.
    QList<FileNode> nodes(const QString &folder) const { return m_roots.value(folder); }
    // Returns at once; the last load to finish wins.
    void load(const QString &folder);

    // The unsorted entries of `folder`, paths relative to `root`.
    static QList<FileNode> listFolder(const QString &folder, const QString &root, int depth);

Q_SIGNALS:
    void rootsChanged(const QString &folder);

private:
    QHash<QString, QList<FileNode>> m_roots;
};

} // namespace kavrit
