#pragma once

#include "core/history/SessionHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// The records of the transcript files with the time and size each was built from, so that a
// rescan reads only files that changed. Stored whole as "history.json".
struct HistoryIndex {
    struct Entry {
        double mtime = 0;       // seconds since 1970
        qint64 byteSize = 0;
        SessionRecord record;
        bool operator==(const Entry &) const = default;
    };

    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QHash<QString, Entry> entries;

    static bool needsReindex(const std::optional<Entry> &cached, const QDateTime &modifiedAt, qint64 byteSize);
    static bool needsReindex(const Entry *cached, double modifiedAt, qint64 byteSize);
    std::optional<Entry> entry(const QString &path) const;
    bool needsReindex(const QString &path, const QDateTime &modifiedAt, qint64 byteSize) const;
    void store(const SessionRecord &record, const QDateTime &modifiedAt, qint64 byteSize);
    void prune(const QSet<QString> &keeping);
    // Newest last activity first. The orchestrator's own sessions stay in the index, so their
    // files are not read again, but are no conversation of the user's to list.
    std::vector<SessionRecord> records() const;

    bool operator==(const HistoryIndex &) const = default;
};

QByteArray encodeHistoryIndex(const HistoryIndex &index);   // compact JSON
std::optional<HistoryIndex> decodeHistoryIndex(const QByteArray &json);

} // namespace kavrit
