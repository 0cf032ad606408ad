#include "app/services/cost/CostScanDriver.h"

#include "core/cost/TokenScan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/stat.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace kavrit::CostScanDriver {

using CostIndex::FileUsage;
using CostIndex::Index;
using CostIndex::IndexEntry;

std::vector<ListedFile> transcriptFiles(const QString &root, const QString &kind)
{
    std::vector<ListedFile> out;
    // Without QDir::Hidden the iterator neither lists nor enters hidden folders.
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".jsonl")) && !it.fileName().startsWith(u'.'))
            out.push_back({path, kind, std::nullopt});
    }
    return out;
}

std::vector<ListedFile> geminiChatFiles(const QString &geminiFolder)
{
    std::vector<ListedFile> out;
    const QDir tmp(geminiFolder + QStringLiteral("/tmp"));
    const QStringList names = tmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                            QDir::Unsorted);
    for (const QString &name : names) {
        const QString folder = tmp.filePath(name);
        const QDir chats(folder + QStringLiteral("/chats"));
        if (!chats.exists())
            continue;
        QString root = name;
        QFile marker(folder + QStringLiteral("/.project_root"));
        if (marker.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(marker.readAll()).trimmed();
            if (!text.isEmpty())
                root = text;
        }
        const QStringList files = chats.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                  QDir::Unsorted);
        for (const QString &file : files)
            if (file.startsWith(QLatin1String("session-")) && file.endsWith(QLatin1String(".jsonl")))
                out.push_back({chats.filePath(file), QStringLiteral("gemini"), root});
    }
    return out;
}

std::vector<ListedFile> listTranscripts(const CliFolders::Roots &roots)
{
    std::vector<ListedFile> out;
    const auto append = [&out](std::vector<ListedFile> more) {
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    for (const QString &root : roots.claude)
        append(transcriptFiles(root + QStringLiteral("/projects"), QStringLiteral("claude")));
    for (const QString &root : roots.codex)
        append(transcriptFiles(root + QStringLiteral("/sessions"), QStringLiteral("codex")));
    for (const QString &root : roots.gemini)
        append(geminiChatFiles(root));
    return out;
}

std::optional<QByteArray> readTranscript(const QString &path, quint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (offset > 0 && !file.seek(qint64(offset)))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

namespace {

struct Collector {
    QMutex lock;
    Index entries;
};

// Read in blocks, so a large transcript never sits in memory whole.
constexpr qint64 readBlock = 4 * 1024 * 1024;

bool completeLine(const QByteArray &line)
{
    if (!line.startsWith('{') || !line.endsWith('}'))
        return false;
    QJsonParseError error{};
    QJsonDocument::fromJson(line, &error);
    return error.error == QJsonParseError::NoError;
}

bool keysKept(const IndexEntry &entry)
{
    return entry.stats.kind != QLatin1String("claude") || entry.stats.messageKeys.has_value();
}

void runScanJob(const ScanJob &job, const QTimeZone &zone, Collector &collector, std::atomic<qint64> &bytesRead)
{
    QFile file(job.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || (job.offset > 0 && !file.seek(qint64(job.offset))))
        return;
    std::optional<FileUsage> usage = job.seed;
    bool scanned = false;
    quint64 consumed = job.offset;
    // One buffer for the whole file, no larger than the file: the bytes after the last line end
    // move to its front and the next read fills in behind them.
    const qint64 left = std::max<qint64>(0, file.size() - qint64(job.offset));
    QByteArray buffer(qsizetype(std::clamp<qint64>(left + 1, 4096, readBlock)), Qt::Uninitialized);
    qsizetype filled = 0;
    while (true) {
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2);   // a line longer than the buffer
        const qint64 got = file.read(buffer.data() + filled, buffer.size() - filled);
        if (got < 0 || file.error() != QFileDevice::NoError)
            return;   // unreadable: no entry, read again from the start next time
        if (got == 0)
            break;
        bytesRead += got;
        filled += qsizetype(got);
        // Only whole lines: one still being written is read again, whole, by the next scan,
        // so a line is never split in two nor counted twice.
        const QByteArrayView bytes(buffer.constData(), filled);
        const qsizetype whole = TokenScan::wholeLinesLength(bytes);
        if (whole == 0)
            continue;
        usage = TokenScan::scanTranscript(bytes.first(whole), job.kind, std::move(usage), zone);
        scanned = true;
        consumed += quint64(whole);
        filled -= whole;
        std::memmove(buffer.data(), buffer.constData() + whole, size_t(filled));
    }
    // A last line with no line feed behind it counts once it is a whole JSON value (a CLI
    // killed after its last write); the next scan starts behind it, so a line feed added later
    // is an empty line. A line cut short stays for the next scan to read again.
    const QByteArray pending = buffer.first(filled);
    if (!pending.isEmpty() && completeLine(pending)) {
        usage = TokenScan::scanTranscript(pending, job.kind, std::move(usage), zone);
        scanned = true;
        consumed += quint64(pending.size());
    }
    if (!scanned)
        usage = TokenScan::scanTranscript({}, job.kind, std::move(usage), zone);
    IndexEntry entry{job.mtime, consumed, std::move(*usage)};
    QMutexLocker locker(&collector.lock);
    collector.entries.insert(job.path, std::move(entry));
}

void runJobs(const std::vector<ScanJob> &jobs, const std::vector<quint64> &sizes, const QTimeZone &zone,
             Collector &collector, std::atomic<qint64> &bytesRead)
{
    std::vector<size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The largest first, so the longest read does not start last and hold up the end.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    QtConcurrent::blockingMap(order, [&](size_t i) { runScanJob(jobs[i], zone, collector, bytesRead); });
}

} // namespace

Index scanAll(const Index &snapshot, double cutoff, const QTimeZone &zone, const CliFolders::Roots &roots, Stats *stats)
{
    const std::vector<ListedFile> files = listTranscripts(roots);
    Index kept;
    std::vector<ScanJob> jobs;
    std::vector<quint64> sizes;   // bytes each job reads
    for (const ListedFile &file : files) {
        struct stat st {};
        if (::stat(QFile::encodeName(file.path).constData(), &st) != 0)
            continue;
        const double mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        if (mtime < cutoff)
            continue;
        const quint64 size = st.st_size > 0 ? quint64(st.st_size) : 0;
        auto old = snapshot.constFind(file.path);
        if (old != snapshot.cend() && !keysKept(*old))
            old = snapshot.cend();   // from before the message keys were kept: read anew
        if (old != snapshot.cend() && old->mtime == mtime && old->size == size) {
            kept.insert(file.path, *old);
        } else if (old != snapshot.cend() && old->size < size) {
            jobs.push_back({file.path, file.kind, mtime, old->size, old->stats});
            sizes.push_back(size - old->size);
        } else {
            std::optional<FileUsage> seed;
            if (file.projectRoot)
                seed = CostIndex::freshUsage(file.kind, file.projectRoot);
            jobs.push_back({file.path, file.kind, mtime, 0, seed});
            sizes.push_back(size);
        }
    }

    Collector collector;
    std::atomic<qint64> bytesRead{0};
    runJobs(jobs, sizes, zone, collector, bytesRead);

    const qint64 keptCount = kept.size();
    {
        QMutexLocker locker(&collector.lock);
        for (auto it = collector.entries.begin(); it != collector.entries.end(); ++it)
            kept.insert(it.key(), std::move(it.value()));
    }

    // A Claude message held by several files (a forked session repeats its parent's turns)
    // counts in one of them: a file that counted one another file owns, or left one to a file
    // that no longer holds it, is read again whole with the keys it is to leave.
    std::vector<ScanJob> again;
    std::vector<quint64> againSizes;
    const QHash<QString, CostIndex::MessageKeys> shares = CostIndex::sharesToRescan(kept);
    for (auto it = shares.begin(); it != shares.end(); ++it) {
        const IndexEntry &entry = kept[it.key()];
        FileUsage seed = CostIndex::freshUsage(entry.stats.kind);
        if (!it->empty())
            seed.sharedKeys = it.value();
        again.push_back({it.key(), entry.stats.kind, entry.mtime, 0, std::move(seed)});
        againSizes.push_back(entry.size);
        kept.remove(it.key());   // an unreadable file drops out, as in the first pass
    }
    if (!again.empty()) {
        Collector rescanned;
        runJobs(again, againSizes, zone, rescanned, bytesRead);
        QMutexLocker locker(&rescanned.lock);
        for (auto it = rescanned.entries.begin(); it != rescanned.entries.end(); ++it)
            kept.insert(it.key(), std::move(it.value()));
    }
    if (stats)
        *stats = {qint64(files.size()), keptCount, qint64(jobs.size() + again.size()), bytesRead.load()};
    return kept;
}

} // namespace kavrit::CostScanDriver
