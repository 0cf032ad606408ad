#pragma once

#include "core/git/GitStatus.h"

#include <QList>
#include <QSet>
#include <QString>

namespace kavrit {

// One file or folder of a project's tree, its path relative to the listed folder.
struct FileNode {
    QString path;
    QString name;
    bool isDirectory = false;
    QList<FileNode> children;

    QString id() const { return path; }
    bool operator==(const FileNode &other) const;
};

namespace FileTree {

// Folders before files, then by lower-cased name; equal names keep their order. Every level.
QList<FileNode> sorted(const QList<FileNode> &nodes);
// Nodes whose folded name contains the folded query, whole; folders kept on the way to them.
QList<FileNode> filter(const QList<FileNode> &nodes, const QString &query);
// Every changed path and every folder above it.
QSet<QString> dirtyPaths(const QList<GitChange> &changes);

} // namespace FileTree
} // namespace kavrit
