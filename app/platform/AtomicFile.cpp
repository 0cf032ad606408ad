#include "app/platform/AtomicFile.h"

#include "app/platform/OwnFolders.h"
#include "app/platform/PosixFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::platform {
namespace {

Q_LOGGING_CATEGORY(lcAtomic, "kavrit.platform.file")

// Where a write to `path` lands: the end of a chain of links, as an editor would save.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// A new file "<target>.XXXXXX", never over an existing one nor through a link.
int createBeside(const QByteArray &target, mode_t mode, QByteArray &made)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

void syncFolder(const QByteArray &target)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The file is in place by now; a folder that cannot be synced (some file systems refuse)
    // only leaves the rename to the kernel's own time.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        qCWarning(lcAtomic) << "cannot sync the folder of" << target << std::strerror(errno);
    ::close(fd);
}

} // namespace

WriteOutcome WriteOutcome::failed(int error)
{
    return {error, QString::fromLocal8Bit(std::strerror(error))};
}

WriteOutcome writeAndSync(int fd, const QByteArray &bytes)
{
    errno = 0;
    if (!writeAll(fd, bytes))
        return WriteOutcome::failed(errno != 0 ? errno : EIO);
    // Some file systems only say at the sync that the data found no room.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return WriteOutcome::failed(errno);
    return {};
}

WriteOutcome writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access)
{
    if (path.isEmpty())
        return WriteOutcome::failed(ENOENT);
    const QString final = finalTarget(path);
    const QByteArray target = QFile::encodeName(final);
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    // In the program's own folders a file is the user's alone, whatever the umask.
    const QString own = OwnFolders::holding(final);
    if (!own.isEmpty())
        OwnFolders::narrowFoldersOf(final);
    const bool ownerOnly = access == FileAccess::ownerOnly || !own.isEmpty();
    // Nobody else reads the new file before it has its final permissions.
    const bool ownMode = ownerOnly || existed;
    QByteArray temporary;
    const int fd = createBeside(target, ownMode ? 0600 : 0666, temporary);
    if (fd < 0)
        return WriteOutcome::failed(errno);
    WriteOutcome outcome;
    const mode_t kept = ownerOnly ? (old.st_mode & 0700) | 0600 : old.st_mode & 07777;
    if (existed && (kept & 07777) != 0600 && ::fchmod(fd, kept) != 0)
        outcome = WriteOutcome::failed(errno);
    if (outcome.ok())
        outcome = writeAndSync(fd, bytes);
    if (::close(fd) != 0 && outcome.ok() && errno != EINTR)
        outcome = WriteOutcome::failed(errno);
    if (outcome.ok() && ::rename(temporary.constData(), target.constData()) != 0)
        outcome = WriteOutcome::failed(errno);
    if (!outcome.ok()) {
        ::unlink(temporary.constData());
        return outcome;
    }
    syncFolder(target);
    return outcome;
}

} // namespace kavrit::platform
