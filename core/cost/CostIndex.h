#pragma once

#include "core/cost/AgentCost.h"
#include "core/history/SessionHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

// The cost index: one record per agent transcript with its tokens per local day and model and
// the running state that lets a later scan continue where the last one stopped; the bucket
// key; and the two files the cost service keeps ("cost-index-v2.json", "models-pricing.json").
namespace kavrit::CostIndex {

// What one transcript has spent, with what a scan of its appended bytes needs to go on.
struct FileUsage {
    QString kind;                                      // "claude", "codex" or "gemini"
    std::optional<QString> cwd;                        // working folder (Gemini: project root)
    QMap<QString, TokenUsage> buckets;                 // "day|model" -> tokens
    std::optional<QString> lastMessageID;              // Claude: last counted message, no "msg_"
    std::optional<TokenUsage> codexTotal;              // Codex: last cumulative total seen
    std::optional<QHash<QString, TokenUsage>> geminiCredited;   // Gemini: counted per message
    std::optional<QString> lastModel;
    std::optional<SessionHistory::TitleScan> title;
    // Claude: the messages (message id with request id, see `TokenScan::messageKey`) this file
    // counted, and those it holds but leaves to an older file: a forked session repeats its
    // parent's turns under the same ids. Absent in an index written before they were kept.
    std::optional<QSet<quint64>> messageKeys;
    std::optional<QSet<quint64>> sharedKeys;
    // Claude: the time of the file's first timestamped line, seconds since 1970; of two files
    // holding one message, the older counts it.
    std::optional<double> startedAt;

    bool operator==(const FileUsage &) const = default;
};

// A usage with nothing counted yet.
FileUsage freshUsage(const QString &kind, const std::optional<QString> &cwd = std::nullopt);

// One transcript in the index. `size` is where the next scan of a grown file starts: the
// end of the last whole line read, so a line still being written is read again whole.
struct IndexEntry {
    double mtime = 0;     // seconds since 1970
    quint64 size = 0;
    FileUsage stats;

    bool operator==(const IndexEntry &) const = default;
};

// Transcript path -> entry.
using Index = QHash<QString, IndexEntry>;

inline constexpr auto indexFileName = "cost-index-v2.json";
inline constexpr auto legacyIndexFileName = "cost-index.json";
inline constexpr auto pricingFileName = "models-pricing.json";

// "20149|claude-sonnet-4-5": the local day number, "|", the model ("unknown" before any).
QString bucketKey(qint64 day, QStringView model);
struct Bucket {
    qint64 day = 0;
    QString model;   // may itself hold "|"
};
// Split at the first "|"; none unless a whole decimal day stands before it and a model after.
std::optional<Bucket> parseBucketKey(QStringView key);

QJsonObject toJson(const FileUsage &usage);
std::optional<FileUsage> fileUsageFromJson(const QJsonValue &value);
QJsonObject toJson(const IndexEntry &entry);
std::optional<IndexEntry> indexEntryFromJson(const QJsonValue &value);

// The Claude files whose shared keys are not what they should be, each with the keys it must
// leave to others: a message held by several files is counted by the one whose first line is
// older (on a tie, the path that sorts first). Each of them is to be scanned again whole.
QHash<QString, QSet<quint64>> sharesToRescan(const Index &index);

QByteArray encodeIndex(const Index &index);
// None when the document is not an object of valid entries: one bad entry spoils the file.
std::optional<Index> decodeIndex(const QByteArray &bytes);

// The downloaded price table and when it was fetched.
struct CachedPricing {
    PriceTable table;
    QDateTime fetchedAt;

    bool operator==(const CachedPricing &) const = default;
};
// "fetchedAt" counts seconds since 2001-01-01T00:00:00Z.
QByteArray encodePricing(const CachedPricing &pricing);
std::optional<CachedPricing> decodePricing(const QByteArray &bytes);

} // namespace kavrit::CostIndex
