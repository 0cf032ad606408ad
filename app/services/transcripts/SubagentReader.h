#pragma once

#include "core/transcripts/SubagentTrace.h"
#include "core/transcripts/ToolTrace.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace kavrit {

// The sub-agent runs of one Claude chat thread, read from the transcripts the CLI writes
// beside the session's: the runs the thread's task calls started and their descendants,
// parents first, at most 24. It keeps the folder's listing and the runs it built, so a reload
// with nothing changed reads no file and a grown transcript is the only one read again. The
// thread view keeps one for its lifetime and calls it from its reload worker; calls are
// serialised.
class SubagentReader {
public:
    static constexpr int maxRuns = 24;
    static constexpr int maxCached = 48;
    static constexpr qint64 tailBytes = 1000000;

    std::vector<AgentRun> runs(const QString &transcriptPath, const QSet<QString> &taskIDs);
    void reset();

    // How many files the last runs() call opened, for tests and the bench.
    int filesReadLastCall() const { return m_filesRead; }

    // The ids to return, breadth first from the sorted roots; each once, even round a cycle.
    static QStringList orderedAgentIDs(const QHash<QString, SubagentTrace::Meta> &metas, const QSet<QString> &taskIDs);

private:
    struct Cached {
        quint64 size = 0;
        AgentRun run;
    };
    void refreshListing(const QString &folder);
    QStringList tailLines(const QString &path);
    void forget();

    std::mutex m_lock;
    std::optional<QString> m_listedDirectory;
    std::optional<QDateTime> m_listedStamp;
    QHash<QString, SubagentTrace::Meta> m_metas;
    QHash<QString, Cached> m_cache;
    int m_filesRead = 0;
};

} // namespace kavrit
