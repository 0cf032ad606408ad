#include "app/base/DataPaths.h"

#include "app/platform/OwnFolders.h"
#include "app/platform/UserRuntimeDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::DataPaths {
namespace {

// The folder of ours, made for the user alone (one an earlier version left readable is closed);
// the folders above it as the umask has them. One that its group or every user may write in is
// left as it is: others may have put things in it, so it is not used at all
// (platform::SingleInstance says so), and closing it would hide that.
bool makeOwnFolder(const QString &dir)
{
    const QByteArray name = QFile::encodeName(dir);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if ((st.st_mode & 077) != 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_uid == ::getuid())
            ::chmod(name.constData(), st.st_mode & 0700);
        return true;
    }
    if (!QDir().mkpath(QFileInfo(dir).absolutePath()))
        return false;
    return ::mkdir(name.constData(), 0700) == 0 || QFileInfo(dir).isDir();
}

} // namespace

QString usualDataDir()
{
    // Not AppDataLocation: with organisation and application both "Kavrit" that would be
    // ~/.local/share/Kavrit/Kavrit.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : QDir::cleanPath(QDir(base).filePath(QStringLiteral("Kavrit")));
}

QString namedDataDir()
{
    QString dir = qEnvironmentVariable("KAVRIT_DATA_DIR");
    if (dir.isEmpty())
        dir = usualDataDir();
    return dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

QString dataDir()
{
    const QString named = namedDataDir();
    if (named.isEmpty())
        return {};
    // Resolved once: a link followed afresh at each save would take the saves wherever its
    // owner points it, past the start's check of the folder.
    static QMutex mutex;
    static QString resolvedFrom;
    static QString resolved;
    const QMutexLocker locker(&mutex);
    if (named != resolvedFrom) {
        QString dir = QFileInfo(named).canonicalFilePath();
        if (dir.isEmpty()) {
            if (!makeOwnFolder(named))
                return {};
            dir = QFileInfo(named).canonicalFilePath();
            if (dir.isEmpty())
                return {};
        }
        resolvedFrom = named;
        resolved = dir;
    }
    if (!makeOwnFolder(resolved))
        return {};
    platform::OwnFolders::add(resolved);
    return resolved;
}

QString dataFile(const QString &name)
{
    const QString dir = dataDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(name);
}

QString cacheDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    const QString dir = QDir(base).filePath(QStringLiteral("Kavrit"));
    platform::OwnFolders::add(dir);
    return dir;
}

QStringList ownFolders()
{
    QStringList folders;
    for (const QString &folder : {dataDir(), QFileInfo(QSettings().fileName()).absolutePath(), cacheDir(),
                                  platform::UserRuntimeDir::path()}) {
        if (folder.isEmpty() || folders.contains(folder))
            continue;
        platform::OwnFolders::add(folder);
        folders.append(folder);
    }
    return folders;
}

} // namespace kavrit::DataPaths
