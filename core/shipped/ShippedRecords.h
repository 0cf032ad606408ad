#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// The values the weekly statistics of agent work carry between the transcript scan, the
// week builder and the views. Times are Unix seconds, durations seconds, counts 64-bit.
namespace kavrit {

// [start, end], start not after end.
struct ShippedInterval {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
    bool operator==(const ShippedInterval &) const = default;
};

// What one transcript file says.
struct ShippedFileStats {
    QString kind;                      // "claude", "codex"; any other kind counts nothing
    std::optional<QString> cwd;        // the first working folder seen
    qint64 prompts = 0;
    qint64 toolCalls = 0;
    qint64 outputTokens = 0;           // a sum for claude, the largest running total for codex
    std::vector<ShippedInterval> intervals;   // sorted, separated by more than the merge gap
    // A session the orchestrator ran (its planner, a worker...): no work of the user's agents.
    bool orchestrated = false;
    // A turn counts as agent work only once the agent answered: until then its moments wait
    // here, and a turn that failed (retries, refusals, an abort) leaves none behind.
    bool turnAnswered = false;
    std::vector<double> pendingMoments;

    double totalSeconds() const;
    bool operator==(const ShippedFileStats &) const = default;
};

struct ShippedGitStats {
    qint64 commits = 0;
    qint64 agentCommits = 0;
    qint64 insertions = 0;
    qint64 deletions = 0;

    ShippedGitStats operator+(const ShippedGitStats &other) const;
    bool operator==(const ShippedGitStats &) const = default;
};

struct ShippedProjectSlice {
    QString cwd;
    double seconds = 0;
    QSet<QString> kinds;
    bool operator==(const ShippedProjectSlice &) const = default;
};

struct ShippedReport {
    double weekStart = 0;
    double agentSeconds = 0;
    QMap<QString, double> secondsByKind;
    double wallClockSeconds = 0;
    qint64 maxConcurrency = 0;
    std::optional<double> peakConcurrencyAt;   // absent below 2
    double longestSessionSeconds = 0;
    qint64 sessions = 0;
    qint64 prompts = 0;
    qint64 toolCalls = 0;
    qint64 outputTokens = 0;
    std::array<std::array<double, 24>, 7> heatmap{};   // [day from weekStart][local hour]
    std::array<double, 7> dailySeconds{};
    std::vector<ShippedProjectSlice> projects;          // largest first
    ShippedGitStats git;

    ShippedReport() = default;
    explicit ShippedReport(double start) : weekStart(start) {}

    qint64 activeDaysInWeek() const;       // days of at least 60 s
    bool hasActivity() const;
    double savedSeconds() const;           // agent time beyond wall-clock time
    bool savedTimeIsMeaningful() const;
    std::optional<qint64> bestDay() const;
    bool operator==(const ShippedReport &) const = default;
};

enum class ShippedPersona { conductor, marathon, nightOwl, earlyBird, weekender, steady, shipper };

namespace ShippedPersonas {
const std::array<ShippedPersona, 7> &all();
QString toRaw(ShippedPersona persona);
std::optional<ShippedPersona> fromRaw(const QString &raw);   // exact, case-sensitive
} // namespace ShippedPersonas

// A resumable scan's result. The Claude message ids whose tokens were counted last (oldest
// first, at most ShippedScan::rememberedMessageIDs, without the "msg_" prefix) go back into
// the next scan of the same file, so a message whose lines straddle another's is still
// counted once.
struct ShippedScanResult {
    ShippedFileStats stats;
    QList<QByteArray> claudeMessageIDs;
    bool operator==(const ShippedScanResult &) const = default;
};

QJsonObject toJson(const ShippedFileStats &stats);
// Absent when a required key is missing or mistyped, or an interval is not two ordered numbers.
std::optional<ShippedFileStats> shippedFileStatsFromJson(const QJsonObject &object);
QJsonObject toJson(const ShippedGitStats &stats);
std::optional<ShippedGitStats> shippedGitStatsFromJson(const QJsonObject &object);

} // namespace kavrit
