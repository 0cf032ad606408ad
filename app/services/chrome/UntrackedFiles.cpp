/*
 * Counts untracked files and their lines by asking git for the names and reading the files
 * directly. An absent result from lines leaves a file out, while 0 still counts the file.
 */
#include "app/services/chrome/UntrackedFiles.h"

#include "app/services/git/GitRunner.h"
#include "core/git/UnifiedDiff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavrit::UntrackedFiles {

namespace {

constexpr qint64 chunkSize = 65536;

} // namespace

// Lines of one file, or none when it is not a regular file that can be opened.
std::optional<qint64> lines(const QString &path)
{
    // The link test is needed because isFile() follows a link to its target.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (UntrackedLines::isTooLarge(file.size()))
        return 0;
    LineCounter counter;
    // The first chunk serves both the binary test and the count, so nothing is read twice.
    QByteArray chunk = file.read(chunkSize);
    if (UntrackedLines::isBinary(chunk))
        return 0;
    while (!chunk.isEmpty()) {
        counter.consume(chunk);
        chunk = file.read(chunkSize);
    }
    return counter.total();
}

DiffStat statBlocking(const QString &folder)
{
    const Git::Output listed = Git::runSync(
        {QStringLiteral("ls-files"), QStringLiteral("--others"), QStringLiteral("--exclude-standard"),
         QStringLiteral("-z")},
        folder, 30);
    DiffStat stat;
    if (listed.status != 0)
        return stat;
    const QDir root(folder);
    // With -z git ends each path with a zero byte and leaves it unquoted, so names with spaces or
    // line breaks stay whole.
    for (const QString &relative : listed.text.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        const std::optional<qint64> added = lines(root.filePath(relative));
        if (!added)
            continue;
        stat.files += 1;
        stat.additions += *added;
    }
    return stat;
}

QFuture<DiffStat> stat(const QString &folder)
{
    return Git::inPool([folder] { return statBlocking(folder); });
}

} // namespace kavrit::UntrackedFiles
