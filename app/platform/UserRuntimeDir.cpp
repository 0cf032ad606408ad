#include "app/platform/UserRuntimeDir.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::platform::UserRuntimeDir {
namespace {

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

} // namespace

QString path()
{
    // Not cached: tests point XDG_RUNTIME_DIR at their own folder.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray folder;
    if (!runtime.isEmpty() && runtime.startsWith('/'))
        folder = runtime + "/kavrit";
    else
        folder = "/tmp/kavrit-" + QByteArray::number(static_cast<qulonglong>(::getuid()));
    if (!ensurePrivateFolder(folder))
        return {};
    return QFile::decodeName(folder);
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
