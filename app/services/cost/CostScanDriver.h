#pragma once

#include "core/base/CliFolders.h"
#include "core/cost/CostIndex.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

// Finds the agent CLIs' transcripts in their folders and brings the cost index up to date:
// unchanged files are kept without being opened, grown ones are read from where the last scan
// stopped, the rest from the start; the reads run in parallel. Any thread; touches no service.
namespace kavrit::CostScanDriver {

// Files modified longer ago than this are not read and drop out of the index.
inline constexpr double cutoffSeconds = 3628800.0;   // 42 days

struct ListedFile {
    QString path;
    QString kind;
    std::optional<QString> projectRoot;   // Gemini only
    bool operator==(const ListedFile &) const = default;
};

struct ScanJob {
    QString path;
    QString kind;
    double mtime = 0;
    quint64 offset = 0;
    std::optional<CostIndex::FileUsage> seed;
};

// Every "*.jsonl" below `root`, hidden files and folders skipped.
std::vector<ListedFile> transcriptFiles(const QString &root, const QString &kind);
// <gemini folder>/tmp/<folder>/chats/session-*.jsonl, with the folder's ".project_root".
std::vector<ListedFile> geminiChatFiles(const QString &geminiFolder);
// Claude's projects, Codex's sessions, then Gemini's chats, in every root.
std::vector<ListedFile> listTranscripts(const CliFolders::Roots &roots);

// The file from `offset` to its end; none when it cannot be opened, positioned or read.
std::optional<QByteArray> readTranscript(const QString &path, quint64 offset);

// What one scan did, for the bench and the tests.
struct Stats {
    qint64 listed = 0;
    qint64 kept = 0;
    qint64 jobs = 0;
    qint64 bytesRead = 0;
};

// The new index: the files listed in `roots` modified at or after `cutoff` (seconds since
// 1970), each kept, continued or scanned anew against `snapshot`. Blocks until every job ends.
CostIndex::Index scanAll(const CostIndex::Index &snapshot, double cutoff, const QTimeZone &zone,
                         const CliFolders::Roots &roots, Stats *stats = nullptr);

} // namespace kavrit::CostScanDriver
