/*
 * Keeps the counts of each transcript so that a later scan reads only what was added. `scan` lists
 * the files, copies the entries of unchanged ones and hands the others to `readFile` on pool
 * threads, which goes on from a stored offset or starts at zero. `encode` and `decode` carry the
 * entries, with the scanner's state, through JSON so that this also works after a restart.
 */
#include "app/services/shipped/ShippedIndex.h"

#include "core/shipped/ShippedScan.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentMap>

#include <cstring>

namespace kavrit::ShippedIndex {

QByteArray encode(const Index &index)
{
    QJsonObject root;
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        QJsonObject entry;
        entry.insert(QStringLiteral("mtime"), it->mtime);
        entry.insert(QStringLiteral("size"), double(it->size));
        entry.insert(QStringLiteral("offset"), double(it->offset));
        entry.insert(QStringLiteral("stats"), toJson(it->stats));
        entry.insert(QStringLiteral("rules"), it->rules);
        // Left out when empty; `decode` reads a missing list as an empty one.
        if (!it->messageIDs.isEmpty()) {
            QJsonArray ids;
            for (const QByteArray &id : it->messageIDs)
                ids.append(QString::fromLatin1(id));
            entry.insert(QStringLiteral("messageIDs"), ids);
        }
        root.insert(it.key(), entry);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<Index> decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    Index index;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const QJsonValue mtime = o.value(QStringLiteral("mtime")), size = o.value(QStringLiteral("size")),
                         offset = o.value(QStringLiteral("offset"));
        // One malformed entry rejects the whole index. The sign is checked before the casts below,
        // because a negative double has no defined value as an unsigned integer.
        if (!it.value().isObject() || !mtime.isDouble() || !size.isDouble() || !offset.isDouble()
            || size.toDouble() < 0 || offset.toDouble() < 0)
            return std::nullopt;
        const std::optional<ShippedFileStats> stats = shippedFileStatsFromJson(o.value(QStringLiteral("stats")).toObject());
        if (!stats)
            return std::nullopt;
        // Entries written before the rules were numbered count by the first ones.
        Entry entry{mtime.toDouble(), quint64(size.toDouble()), quint64(offset.toDouble()), *stats, {},
                    o.value(QStringLiteral("rules")).toInt(1)};
        for (const QJsonValue &id : o.value(QStringLiteral("messageIDs")).toArray())
            if (id.isString())
                entry.messageIDs.append(id.toString().toLatin1());
        index.insert(it.key(), std::move(entry));
    }
    return index;
}

// The entry records `mtime` and `size` as listed, even if the file grew since. Listed at 1000
// bytes and read to 1200, it is stored with size 1000 and offset 1200; the next listing sees 1200
// > 1000 and resumes at 1200, so nothing counts twice.
std::optional<Entry> readFile(const QString &path, const QString &kind, double mtime, quint64 size,
                              const std::optional<Entry> &prior)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    quint64 offset = 0;
    // A resumed scanner needs the earlier counts and message IDs, because the lines before the
    // offset are not read again.
    ShippedScan::Scanner scanner = prior ? ShippedScan::Scanner(kind, prior->stats, prior->messageIDs)
                                         : ShippedScan::Scanner(kind);
    if (prior) {
        if (!file.seek(qint64(prior->offset)))
            return std::nullopt;
        offset = prior->offset;
    }
    // Read to the end as it is now, but count only complete lines: whatever follows the last
    // line feed is still being written and is read again, whole, from `offset` next time.
    QByteArray buffer(blockBytes, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        // The buffer is full only when it holds one unfinished line, so it doubles, from 1 MiB to
        // 2 MiB and on, until the line fits.
        if (have == buffer.size())
            buffer.resize(buffer.size() * 2);
        const qint64 got = file.read(buffer.data() + have, buffer.size() - have);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        have += got;
        const qsizetype used = scanner.scanCompleteLines(QByteArrayView(buffer.constData(), have));
        // The unfinished rest moves to the front, where the next read extends it. With 100 bytes
        // held and 80 used, 20 move and `offset` grows by 80. The two ranges may overlap, which
        // memcpy would not allow.
        std::memmove(buffer.data(), buffer.constData() + used, size_t(have - used));
        have -= used;
        offset += quint64(used);
    }
    ShippedScanResult result = scanner.finish();
    return Entry{mtime, size, offset, std::move(result.stats), std::move(result.claudeMessageIDs), currentRules};
}

namespace {

struct Work {
    QString path;
    QString kind;
    double mtime = 0;
    quint64 size = 0;
    std::optional<Entry> prior;
};

} // namespace

Index scan(const Index &previous, double cutoff, const CliFolders::Roots &roots)
{
    // Starts empty and receives only files found in this listing, which is how vanished and
    // outdated files leave the index.
    Index result;
    std::vector<Work> work;
    std::vector<std::pair<QString, const char *>> folders;
    for (const QString &root : roots.claude)
        folders.emplace_back(root + QStringLiteral("/projects"), "claude");
    for (const QString &root : roots.codex)
        folders.emplace_back(root + QStringLiteral("/sessions"), "codex");
    for (const auto &[folder, kind] : folders) {
        QDirIterator it(folder, {QStringLiteral("*.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // The iterator's name filter ignores case; this keeps only the lower-case suffix.
            if (info.suffix() != QLatin1String("jsonl"))
                continue;
            const QDateTime modified = info.lastModified();
            if (!modified.isValid())
                continue;
            const double mtime = double(modified.toMSecsSinceEpoch()) / 1000.0;
            if (mtime < cutoff)
                continue;
            const quint64 size = quint64(std::max<qint64>(info.size(), 0));
            auto old = previous.constFind(path);
            if (old != previous.cend() && old->rules != currentRules)
                old = previous.cend();   // counted by older rules: read whole again
            // Exact comparison of the doubles works because an unchanged timestamp goes through
            // the same division each time.
            if (old != previous.cend() && old->mtime == mtime && old->size == size) {
                result.insert(path, *old);
                continue;
            }
            // Only a file that grew past what was counted goes on from there.
            std::optional<Entry> prior;
            // With size 500 and offset 480 stored, a file now at 800 bytes resumes at 480. One
            // that shrank, or has a new time but the same size, was rewritten and is read from its
            // start.
            if (old != previous.cend() && size > old->size && old->offset <= size && old->stats.kind == QLatin1String(kind))
                prior = *old;
            work.push_back({path, QString::fromLatin1(kind), mtime, size, std::move(prior)});
        }
    }
    QMutex lock;
    // Returns only when all items are done, so the tasks may refer to the locals here. The lock
    // covers just the insertion into `result`; the files are read in parallel.
    QtConcurrent::blockingMap(work, [&](const Work &item) {
        // A file that fails to read gets no entry, not even its old one, so the next scan that
        // lists it starts from its beginning.
        std::optional<Entry> entry = readFile(item.path, item.kind, item.mtime, item.size, item.prior);
        if (!entry)
            return;
        const QMutexLocker locked(&lock);
        result.insert(item.path, std::move(*entry));
    });
    return result;
}

} // namespace kavrit::ShippedIndex
