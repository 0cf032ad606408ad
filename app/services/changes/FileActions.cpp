/*
 * Checks a typed name, joins it to a folder, and creates or renames an entry at the resulting
 * path. Creating and renaming both go through the same name check and touch the disk only when it
 * passes.
 */
#include "app/services/changes/FileActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavrit::FileActions {

std::optional<QString> childPath(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || QDir::isAbsolutePath(name))
        return std::nullopt;
    for (const QString &part : name.split(u'/'))
        if (part == QStringLiteral(".."))
            return std::nullopt;
    return QDir(folder).filePath(name);
}

bool create(const QString &root, const QString &name, bool folder)
{
    const auto path = childPath(root, name);
    if (!path)
        return false;
    if (folder)
        return QDir().mkpath(*path);
    QDir().mkpath(QFileInfo(*path).absolutePath());
    QFile file(*path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

bool rename(const QString &source, const QString &newName)
{
    const QFileInfo info(source);
    const auto target = childPath(info.absolutePath(), newName);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too;
    // otherwise such a link would count as a free name.
    if (!target || QFileInfo::exists(*target) || QFileInfo(*target).isSymLink())
        return false;
    return QFile::rename(source, *target);
}

} // namespace kavrit::FileActions
