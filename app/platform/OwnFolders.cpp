/*
 * Keeps a locked list of the program's own folders and works on the trees below them: narrowing
 * modes, finding entries of other users and removing leftover temporary files. The tree functions
 * open the top folder once and then go down by descriptor, with names resolved relative to the
 * folder already opened. walkAt() is the shared traversal, and narrowAt() and removeAt() supply
 * what happens at each entry. Every descriptor handed down is closed by the function that receives
 * it.
 */
#include "app/platform/OwnFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::platform::OwnFolders {
namespace {

// Made on first use, so add() and holding() work whatever the order of static initialisation;
// folders() below is to be touched only with this held.
QMutex &lock()
{
    static QMutex m;
    return m;
}

QStringList &folders()
{
    static QStringList list;
    return list;
}

QString cleanFolder(const QString &folder) { return QDir::cleanPath(QDir(folder).absolutePath()); }

// The folders below the web engine's profile belong to the engine, which keeps its own modes
// and temporary files.
bool isEngineFolder(const char *name) { return std::strcmp(name, "QtWebEngine") == 0; }

// Bounds the recursion, and with it the descriptors open at once, since each level keeps its
// folder open.
constexpr int maxDepth = 16;

// Visits every entry below a folder the program opened (its descriptor is taken), never
// through a link. A folder is opened first and handed over as `folder` (-1 for any other
// entry), so a change to it acts on what was opened; `visit` answers whether to go into it.
template <typename Visit>
void walkAt(int folderFd, int depth, const Visit &visit)
{
    // On success the stream owns folderFd and closedir() closes it; on failure it is still ours to
    // close.
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        if (!S_ISDIR(st.st_mode)) {
            visit(folderFd, name, st, -1);
            continue;
        }
        // The entry may have been swapped since fstatat(), so O_DIRECTORY and O_NOFOLLOW make the
        // open fail if it is now a link or a file.
        const int child = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        // The visitor runs first, so a folder at the depth limit is still handled itself though
        // not entered. Going in passes the descriptor on; otherwise it is closed here.
        if (visit(folderFd, name, st, child) && depth < maxDepth)
            walkAt(child, depth + 1, visit);
        else
            ::close(child);
    }
    ::closedir(dir);
}

int narrowAt(int folderFd, int depth)
{
    int narrowed = 0;
    walkAt(folderFd, depth, [&](int parent, const char *name, const struct stat &st, int folder) {
        if (st.st_uid != ::getuid())
            return false;
        // Only entries with some group or other bit are changed and counted: 0755 becomes 0700 and
        // 0644 becomes 0600, while 0600 is skipped.
        if ((st.st_mode & 077) != 0
            && (folder >= 0 ? ::fchmod(folder, st.st_mode & 0700) : ::fchmodat(parent, name, st.st_mode & 0700, 0)) == 0)
            ++narrowed;
        return true;
    });
    return narrowed;
}

int removeAt(int folderFd, int depth, const QRegularExpression &pattern, qint64 madeBefore)
{
    int removed = 0;
    walkAt(folderFd, depth, [&](int parent, const char *name, const struct stat &st, int folder) {
        if (folder >= 0)
            return !isEngineFolder(name);
        // Whole nanoseconds, the unit of fileClockNow(): 2 s and 5 ns give 2000000005. The
        // comparison below is strict, so a file stamped exactly at madeBefore stays.
        const qint64 changed = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode) && changed < madeBefore && pattern.match(QFile::decodeName(name)).hasMatch()
            && ::unlinkat(parent, name, 0) == 0)
            ++removed;
        return false;
    });
    return removed;
}

// The path below the opened folder of the first entry of another user's, relative to it.
QByteArray othersEntryAt(int folderFd, int depth)
{
    // A loop of its own rather than walkAt(), which skips links and cannot stop early: here a link
    // counts as an entry, and the first match ends the search.
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return {};
    }
    QByteArray found;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (st.st_uid != ::getuid()) {
            found = name;
            break;
        }
        if (!S_ISDIR(st.st_mode) || depth >= maxDepth)
            continue;
        const int child = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        const QByteArray below = othersEntryAt(child, depth + 1);
        if (!below.isEmpty()) {
            // The path is put together on the way back up: a match "x" inside "cache" returns as
            // "cache/x".
            found = QByteArray(name) + '/' + below;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

void add(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QString clean = cleanFolder(folder);
    const QMutexLocker locker(&lock());
    if (!folders().contains(clean))
        folders().append(clean);
}

QString holding(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QMutexLocker locker(&lock());
    for (const QString &folder : std::as_const(folders())) {
        // The slash test keeps out siblings that share a prefix: with "/a/data" held, "/a/data/x"
        // matches, but "/a/database" and "/a/data" itself do not.
        if (clean.size() > folder.size() && clean.startsWith(folder) && clean.at(folder.size()) == u'/')
            return folder;
    }
    return {};
}

void narrowFoldersOf(const QString &file)
{
    const QString root = holding(file);
    if (root.isEmpty())
        return;
    QString folder = QFileInfo(QDir::cleanPath(QDir(file).absolutePath())).absolutePath();
    // Both paths are prefixes of the same file path, so comparing lengths is enough to stop. For
    // the root "/h/d" and the file "/h/d/a/f", it handles "/h/d/a" and "/h/d", then ends at "/h".
    while (folder.size() >= root.size()) {
        struct stat st {};
        const QByteArray name = QFile::encodeName(folder);
        if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
            && (st.st_mode & 077) != 0)
            ::chmod(name.constData(), st.st_mode & 0700);
        const qsizetype slash = folder.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        folder.truncate(slash);
    }
}

int narrow(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int narrowed = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd);
        return 0;
    }
    // The walk reports only what lies below, so the folder itself is narrowed and counted here.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) == 0)
        ++narrowed;
    return narrowed + narrowAt(fd, 0);
}

QString othersEntry(const QString &folder)
{
    // Unlike narrow(), this lets the folder itself be a link; links below it are still not
    // followed.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QByteArray below = othersEntryAt(fd, 0);
    return below.isEmpty() ? QString() : QDir(folder).filePath(QFile::decodeName(below));
}

qint64 fileClockNow()
{
    // The coarse clock is the one the kernel stamps files with.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int removeCutShortSaves(const QString &folder, qint64 madeBefore)
{
    // The writer's temporary name: the file's own name, a dot and six letters or digits.
    static const QRegularExpression pattern(QStringLiteral("^.+\\.[A-Za-z0-9]{1,5}\\.[A-Za-z0-9]{6}$"));
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? 0 : removeAt(fd, 0, pattern, madeBefore);
}

} // namespace kavrit::platform::OwnFolders
