#pragma once

#include "core/history/SessionHistory.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The user's own prompts per transcript file, with where the last scan of each file stopped,
// and the scanner that brings them up to date by reading only what was appended.
namespace kavrit {

struct HabitPrompt {
    QString text;
    std::optional<double> at;   // seconds since 1970
    bool operator==(const HabitPrompt &) const = default;
};

struct HabitCorpus {
    // 2: entries say whether the orchestrator ran the session; 3: the skill drafts' sessions
    // are the program's own too.
    static constexpr int currentVersion = 3;

    struct Entry {
        SessionHistory::Provider provider = SessionHistory::Provider::claude;
        QString projectPath;
        double mtime = 0;
        qint64 byteSize = 0;
        qint64 offset = 0;   // just past the last complete line read
        std::vector<HabitPrompt> prompts;
        // The session's first prompt, however long, is one the orchestrator sends: none of its
        // prompts are the user's.
        bool orchestrated = false;
        bool operator==(const Entry &) const = default;
    };

    int version = currentVersion;
    std::map<QString, Entry> entries;   // by transcript path

    // The user's own sessions and prompts: the orchestrator's are left out.
    qsizetype sessionCount() const;
    qsizetype promptCount() const;
    bool operator==(const HabitCorpus &) const = default;
};

QJsonObject toJson(const HabitCorpus &corpus);
QByteArray encodeCorpus(const HabitCorpus &corpus);
// Every member but a prompt's "at" is required with its type, else nothing.
std::optional<HabitCorpus> habitCorpusFromJson(const QByteArray &json);

namespace HabitScanner {

inline constexpr qsizetype maxPromptLength = 600;   // characters
inline constexpr qsizetype readChunk = 1 << 20;
inline constexpr qsizetype lineHead = 1024;         // bytes the filters look at
inline constexpr qint64 spanBytes = 4 << 20;         // a longer read is cut into spans read apart
inline constexpr double timeTolerance = 0.001;
// Stands in for a modification time that cannot be read: the first day of year 1.
inline constexpr double unknownTime = -62135596800.0;

struct File {
    QString path;
    SessionHistory::Provider provider = SessionHistory::Provider::claude;
    std::optional<QString> projectPathHint;
    bool operator==(const File &) const = default;
};

struct Outcome {
    std::vector<HabitPrompt> prompts;
    std::optional<QString> projectPath;
    qint64 offset = 0;
    // Read from the file's start: whether its first prompt is the orchestrator's.
    std::optional<bool> orchestrated;
    bool operator==(const Outcome &) const = default;
};

using ProgressCallback = std::function<void(int done, int total)>;
// Runs job(0) to job(count - 1) and returns when all are done, in any order and on any
// threads; without one they run one after another.
using JobRunner = std::function<void(size_t count, const std::function<void(size_t)> &job)>;

// Unchanged files (same size, same time within the tolerance) are not opened; files no longer
// listed are forgotten. `progress` is called once a file after it is handled, from the
// runner's threads when one is given, one call at a time and with `done` rising by one.
HabitCorpus refresh(const HabitCorpus &corpus, const std::vector<File> &files,
                    const ProgressCallback &progress = {}, const JobRunner &runner = {});
// Reads from `from` to the last line feed; `lastText` is the prompt not to take again first.
Outcome scan(const QString &path, SessionHistory::Provider provider, qint64 from, bool projectKnown,
             std::optional<QString> &lastText);

} // namespace HabitScanner
} // namespace kavrit
