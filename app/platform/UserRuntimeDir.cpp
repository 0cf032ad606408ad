#include "app/platform/UserRuntimeDir.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::platform::UserRuntimeDir {
namespace {

bool isPrivateFolder(const QByteArray &folder)
{
    struct stat st = {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

bool ensurePrivateFolder(const QByteArray &folder)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st = {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0)
        return false;
    return true;
}

QByteArray preferredFolder()
{
    // Not cached: tests point XDG_RUNTIME_DIR at their own folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/'))
        return runtime + "/kavrit";
    return "/tmp/kavrit-" + QByteArray::number(static_cast<qulonglong>(::getuid()));
}

// The folder made in place of a refused one, for the rest of the run.
struct Fallback {
    std::mutex mutex;
    QByteArray refused;
    QByteArray folder;
};

Fallback &fallback()
{
    static Fallback f;
    return f;
}

QByteArray fallbackFor(const QByteArray &refused)
{
    Fallback &f = fallback();
    const std::lock_guard lock(f.mutex);
    if (f.refused == refused && isPrivateFolder(f.folder))
        return f.folder;
    QByteArray base = qgetenv("TMPDIR");
    if (!base.startsWith('/'))
        base = "/tmp";
    // mkdtemp makes the folder with mode 0700 under a name nobody could have taken before.
    QByteArray name = base + "/kavrit-" + QByteArray::number(static_cast<qulonglong>(::getuid())) + "-XXXXXX";
    if (!::mkdtemp(name.data()))
        return {};
    qWarning("The runtime folder %s is not a private folder of this user: using %s instead", refused.constData(),
             name.constData());
    if (!f.folder.isEmpty())
        QDir(QFile::decodeName(f.folder)).removeRecursively();
    f.refused = refused;
    f.folder = name;
    return name;
}

} // namespace

QString path()
{
    const QByteArray folder = preferredFolder();
    if (ensurePrivateFolder(folder))
        return QFile::decodeName(folder);
    return QFile::decodeName(fallbackFor(folder));
}

bool isFallback() { return !ensurePrivateFolder(preferredFolder()); }

QString preferredPath() { return QFile::decodeName(preferredFolder()); }

void removeFallback()
{
    Fallback &f = fallback();
    const std::lock_guard lock(f.mutex);
    if (f.folder.isEmpty())
        return;
    // Ours alone (0700), so nothing in it was put there by anyone else.
    QDir(QFile::decodeName(f.folder)).removeRecursively();
    f.folder.clear();
    f.refused.clear();
}

QString filePath(const QString &name)
{
    const QString folder = path();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

int openForAppend(const QString &name, bool create)
{
    const QString file = filePath(name);
    if (file.isEmpty())
        return -1;
    int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    if (create)
        flags |= O_CREAT;
    return ::open(QFile::encodeName(file).constData(), flags, 0600);
}

} // namespace kavrit::platform::UserRuntimeDir
