#pragma once

#include "core/base/CliFolders.h"
#include "core/shipped/ShippedRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The incremental index of the transcripts of the last six weeks, "shipped-index.json".
namespace kavrit::ShippedIndex {

inline constexpr const char *fileName = "shipped-index.json";
// Files last changed longer ago than this leave the index.
inline constexpr double windowSeconds = 42 * 86400.0;
// One read of a transcript.
inline constexpr qsizetype blockBytes = 1 << 20;
// The scan's rules an entry was counted by; an entry of older rules is counted again from the
// start (2: failed turns and the orchestrator's own sessions are no agent work; 3: nor are
// the habits' skill drafts).
inline constexpr int currentRules = 3;

struct Entry {
    double mtime = 0;        // seen at the listing
    quint64 size = 0;        // seen at the listing
    // Just past the last complete line counted: a resumed read starts here, so a line that was
    // half written when it was read is read whole next time, and no byte counts twice.
    quint64 offset = 0;
    ShippedFileStats stats;
    QList<QByteArray> messageIDs;   // handed back to the scan when the file is resumed
    int rules = currentRules;
    bool operator==(const Entry &) const = default;
};

using Index = QHash<QString, Entry>;

QByteArray encode(const Index &index);
// Absent when the text is not an object of well-formed entries.
std::optional<Index> decode(const QByteArray &bytes);

// Brings a copy of the index up to date with the transcripts in `roots`: unchanged files
// are not opened, grown ones are read on from their offset, others from their start; files
// older than `cutoff` or gone leave it. Blocks; runs its files on the global thread pool.
Index scan(const Index &previous, double cutoff, const CliFolders::Roots &roots);

// One file's entry; absent when it cannot be read.
std::optional<Entry> readFile(const QString &path, const QString &kind, double mtime, quint64 size,
                              const std::optional<Entry> &prior);

} // namespace kavrit::ShippedIndex
