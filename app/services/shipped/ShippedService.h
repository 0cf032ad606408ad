#pragma once

#include "app/platform/AtomicFile.h"
#include "app/services/shipped/ShippedContext.h"
#include "app/services/shipped/ShippedIndex.h"
#include "core/shipped/ShippedRecords.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace kavrit {

class AgentFolders;

// A week of agent work: indexes the Claude and Codex transcripts of the last 42 days into
// "shipped-index.json", builds the selected week's and the week before's reports and adds
// the tracked projects' commits. Nothing runs on a timer: the page refreshes it when shown, and
// a service that refreshed once refreshes again when the CLIs' folders move.
class ShippedService : public QObject {
    Q_OBJECT
public:
    struct Options {
        const AgentFolders *folders = nullptr; // where the CLIs keep them; none: the shared one
        std::function<QDateTime()> clock;      // none: the system clock
        std::function<QTimeZone()> zone;       // none: the system's zone, read at each use
        double gitTimeoutSeconds = 30;
    };

    static constexpr int oldestWeekOffset = -4;

    explicit ShippedService(ShippedContext &context, QObject *parent = nullptr);
    ShippedService(ShippedContext &context, Options options, QObject *parent = nullptr);
    ~ShippedService() override;

    ShippedContext &context() const { return m_context; }

    // ---- published; `changed` follows every publication ----
    const std::optional<ShippedReport> &report() const { return m_report; }
    const std::optional<ShippedReport> &previousReport() const { return m_previousReport; }
    // A refresh runs that began with nothing indexed.
    bool indexing() const { return m_indexing; }
    qint64 streakDays() const { return m_streakDays; }
    bool isPersonalBest() const { return m_personalBest; }
    int weekOffset() const { return m_weekOffset; }
    const QHash<QString, ShippedGitStats> &gitByProject() const { return m_gitByProject; }
    // This week's agent hours; restored from the settings while the same week is current.
    std::optional<double> pillHours() const { return m_pillHours; }

    const ShippedIndex::Index &index() const { return m_index; }
    QString indexFile() const;
    bool refreshing() const { return m_refreshing; }
    // Git logs are being read for a week (the selected one or one left since).
    bool scanningGit() const { return m_gitScans > 0; }

    // The start of the week `offset` weeks from the current one (Unix seconds).
    double weekStart(int offset) const;

    // Rescans the transcripts and the projects' git logs; while a refresh runs, a new call only
    // changes the projects its git step reads.
    void refresh();
    // Clamped to -4 ... 0; a new week is rebuilt from the index and its commits read again.
    void setWeekOffset(int offset);

Q_SIGNALS:
    void changed();
    void indexingChanged(bool indexing);
    // An index that did not read was renamed aside; the scan starts afresh without it.
    void fileKeptAside(const QString &path, const QString &keptAs);
    // Writing the index failed; the one before it stays.
    void writeFailed(const QString &path, const platform::WriteOutcome &why);

private:
    void finishScan(ShippedIndex::Index index, bool loaded, const QString &keptAs);
    void rebuild();
    void scanGit();
    void finishGit(quint64 started, double weekStart, QHash<QString, ShippedGitStats> byProject);
    std::vector<ShippedFileStats> fileStats() const;
    void setIndexing(bool indexing);
    double now() const;
    QTimeZone zone() const;
    const AgentFolders &folders() const;

    ShippedContext &m_context;
    Options m_options;
    std::optional<ShippedReport> m_report;
    std::optional<ShippedReport> m_previousReport;
    bool m_indexing = false;
    qint64 m_streakDays = 0;
    bool m_personalBest = false;
    int m_weekOffset = 0;
    QHash<QString, ShippedGitStats> m_gitByProject;
    std::optional<double> m_pillHours;
    ShippedIndex::Index m_index;
    bool m_refreshing = false;
    bool m_refreshDue = false;   // the folders moved while a refresh ran
    bool m_indexRead = false;
    int m_gitScans = 0;
    quint64 m_gitStarted = 0;   // git scans started so far
    quint64 m_gitShown = 0;     // the number of the scan whose commits are shown
};

} // namespace kavrit
