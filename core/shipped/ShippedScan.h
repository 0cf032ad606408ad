#pragma once

#include "core/shipped/ShippedRecords.h"

#include <QByteArrayView>
#include <QList>

#include <memory>
#include <span>
#include <vector>

// One agent transcript's lines into a ShippedFileStats, by literal markers, never by JSON
// parsing: weeks of transcripts are hundreds of megabytes.
namespace kavrit::ShippedScan {

// Two activity moments at most this far apart belong to one interval.
inline constexpr double mergeGap = 300.0;
// How many of the latest counted Claude message ids a resumed scan is handed back.
inline constexpr qsizetype rememberedMessageIDs = 32;

// A fresh scan of a whole file's lines (without their line terminators).
ShippedFileStats aggregate(std::span<const QByteArrayView> lines, const QString &kind);
// A scan of the lines appended since `resuming` was taken, with the message ids it returned.
ShippedScanResult aggregate(std::span<const QByteArrayView> lines, const QString &kind,
                            const std::optional<ShippedFileStats> &resuming,
                            const QList<QByteArray> &claudeMessageIDs);
// The same over a block of text split at line feeds (a carriage return before one dropped).
// An unfinished last line is scanned too: the caller hands only complete lines.
ShippedScanResult aggregateText(QByteArrayView text, const QString &kind,
                                const std::optional<ShippedFileStats> &resuming = std::nullopt,
                                const QList<QByteArray> &claudeMessageIDs = {});

// A scan fed a file a block at a time, so a large transcript is read through one small buffer:
// each block's complete lines are scanned, and the rest is handed again with what follows.
class Scanner {
public:
    explicit Scanner(const QString &kind, const std::optional<ShippedFileStats> &resuming = std::nullopt,
                     const QList<QByteArray> &claudeMessageIDs = {});
    ~Scanner();
    Scanner(Scanner &&) noexcept;
    Scanner &operator=(Scanner &&) noexcept;

    // Scans the lines that end in a line feed; the number of bytes they took.
    qsizetype scanCompleteLines(QByteArrayView block);
    // One line without its terminator (a carriage return at its end is dropped).
    void scanLine(QByteArrayView line);
    ShippedScanResult finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::vector<ShippedInterval> mergeIntervals(std::vector<double> timestamps, double gap);
std::vector<ShippedInterval> mergeIntervalList(std::vector<ShippedInterval> intervals, double gap);

} // namespace kavrit::ShippedScan
