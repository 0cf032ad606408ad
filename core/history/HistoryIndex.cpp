/*
 * Remembers for each transcript path the record built from it and the time and size the file then
 * had. A rescan asks needsReindex(), calls store() for what it read again and prune() with the
 * paths to keep, and records() gives the sorted list. The two functions at the end turn the whole
 * index into JSON and back. Decoding is all or nothing: one malformed entry gives no index at all.
 */
#include "core/history/HistoryIndex.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

constexpr double staleSeconds = 0.001;

double unixSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

bool HistoryIndex::needsReindex(const Entry *cached, double modifiedAt, qint64 byteSize)
{
    if (!cached || cached->byteSize != byteSize)
        return true;
    // The absolute difference also catches a file whose time moved backwards, such as one restored
    // from a copy.
    return std::fabs(cached->mtime - modifiedAt) > staleSeconds;
}

bool HistoryIndex::needsReindex(const std::optional<Entry> &cached, const QDateTime &modifiedAt, qint64 byteSize)
{
    return needsReindex(cached ? &*cached : nullptr, unixSeconds(modifiedAt), byteSize);
}

std::optional<HistoryIndex::Entry> HistoryIndex::entry(const QString &path) const
{
    const auto it = entries.constFind(path);
    if (it == entries.cend())
        return std::nullopt;
    return *it;
}

bool HistoryIndex::needsReindex(const QString &path, const QDateTime &modifiedAt, qint64 byteSize) const
{
    const auto it = entries.constFind(path);
    // The pointer goes straight into the hash, which avoids the copy of the record that entry()
    // makes. It is used only during this call.
    return needsReindex(it == entries.cend() ? nullptr : &*it, unixSeconds(modifiedAt), byteSize);
}

void HistoryIndex::store(const SessionRecord &record, const QDateTime &modifiedAt, qint64 byteSize)
{
    // An earlier entry for the path is replaced. The key is the record's own filePath, so lookups
    // must spell the path the same way.
    entries.insert(record.filePath, Entry{unixSeconds(modifiedAt), byteSize, record});
}

void HistoryIndex::prune(const QSet<QString> &keeping)
{
    // erase() returns the next position, so the iterator is advanced only for kept entries. An
    // empty set clears the index.
    for (auto it = entries.begin(); it != entries.end();) {
        if (keeping.contains(it.key()))
            ++it;
        else
            it = entries.erase(it);
    }
}

std::vector<SessionRecord> HistoryIndex::records() const
{
    std::vector<SessionRecord> out;
    out.reserve(size_t(entries.size()));
    for (const Entry &e : entries)
        if (!SessionHistory::isOrchestratorSession(e.record))
            out.push_back(e.record);
    // Records with equal times come in no fixed order, since neither the hash nor std::sort
    // guarantees one.
    std::sort(out.begin(), out.end(), [](const SessionRecord &a, const SessionRecord &b) {
        return a.lastActivityAt > b.lastActivityAt;
    });
    return out;
}

QByteArray encodeHistoryIndex(const HistoryIndex &index)
{
    QJsonObject entries;
    for (auto it = index.entries.cbegin(); it != index.entries.cend(); ++it) {
        QJsonObject e;
        e.insert(QLatin1String("mtime"), it->mtime);
        e.insert(QLatin1String("byteSize"), it->byteSize);
        e.insert(QLatin1String("record"), toJson(it->record));
        entries.insert(it.key(), e);
    }
    QJsonObject root;
    root.insert(QLatin1String("version"), index.version);
    root.insert(QLatin1String("entries"), entries);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<HistoryIndex> decodeHistoryIndex(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    const QJsonValue entries = root.value(QLatin1String("entries"));
    // Any whole number is accepted as the version and kept in the index; it is not compared with
    // currentVersion here. 1.5 is refused.
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) || !entries.isObject())
        return std::nullopt;
    HistoryIndex index;
    index.version = version.toInteger();
    const QJsonObject map = entries.toObject();
    index.entries.reserve(map.size());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject e = it->toObject();
        const QJsonValue mtime = e.value(QLatin1String("mtime"));
        const QJsonValue size = e.value(QLatin1String("byteSize"));
        // The test for a whole number comes before toInteger(), which would turn a size such as
        // 10.5 into its default of 0.
        if (!mtime.isDouble() || !size.isDouble() || size.toDouble() != std::floor(size.toDouble()))
            return std::nullopt;
        const auto record = sessionRecordFromJson(e.value(QLatin1String("record")));
        if (!record)
            return std::nullopt;
        index.entries.insert(it.key(), HistoryIndex::Entry{mtime.toDouble(), size.toInteger(), *record});
    }
    return index;
}

} // namespace kavrit
