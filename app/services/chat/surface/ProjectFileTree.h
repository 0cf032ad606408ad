#pragma once

#include "core/git/FileTree.h"

#include <QString>
#include <QStringList>

namespace kavrit::ProjectFileTree {

inline constexpr int maxDepth = 5;
// A bound on one listing, so a huge folder cannot stall the composer.
inline constexpr int maxNodes = 20000;

// Names never listed: version control and dependency or build caches.
const QStringList &ignoredNames();

// The folder's tree, five levels deep, ignored names and links to folders left out, sorted
// (folders first). Paths are relative to the folder. Reads the disk: call it off the GUI thread.
QList<FileNode> list(const QString &folder);

} // namespace kavrit::ProjectFileTree
