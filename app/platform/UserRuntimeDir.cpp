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

// The folder chosen for the run: the usual one, or one made in place of a refused one.
struct Choice {
    std::mutex mutex;
    QByteArray preferred;
    QByteArray folder;
    bool fallback = false;
};

Choice &choice()
{
    static Choice c;
    return c;
}

QByteArray makeFallback(const QByteArray &refused)
{
    QByteArray base = qgetenv("TMPDIR");
    if (!base.startsWith('/'))
        base = "/tmp";
    // mkdtemp makes the folder with mode 0700 under a name nobody could have taken before.
    QByteArray name = base + "/kavrit-" + QByteArray::number(static_cast<qulonglong>(::getuid())) + "-XXXXXX";
    if (!::mkdtemp(name.data()))
        return {};
    qWarning("The runtime folder %s is not a private folder of this user: using %s instead", refused.constData(),
             name.constData());
    return name;
}

void dropFallback(Choice &c)
{
    // Ours alone (0700), so nothing in it was put there by anyone else.
    if (c.fallback && !c.folder.isEmpty())
        QDir(QFile::decodeName(c.folder)).removeRecursively();
    c.folder.clear();
    c.fallback = false;
}

} // namespace

QString path()
{
    const QByteArray preferred = preferredFolder();
    Choice &c = choice();
    const std::lock_guard lock(c.mutex);
    // Chosen once for the run (the environment names another folder only in tests): every
    // file of the run goes to one place, even when the usual folder is freed or taken later.
    if (c.preferred == preferred && !c.folder.isEmpty()) {
        if (c.fallback ? isPrivateFolder(c.folder) : ensurePrivateFolder(c.folder))
            return QFile::decodeName(c.folder);
    }
    dropFallback(c);
    c.preferred = preferred;
    if (ensurePrivateFolder(preferred)) {
        c.folder = preferred;
    } else {
        c.folder = makeFallback(preferred);
        c.fallback = !c.folder.isEmpty();
    }
    return QFile::decodeName(c.folder);
}

void removeFallback()
{
    Choice &c = choice();
    const std::lock_guard lock(c.mutex);
    dropFallback(c);
    c.preferred.clear();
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
