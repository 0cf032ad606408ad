#pragma once

#include "core/git/DiffStat.h"
#include "core/shell/SessionModels.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace kavrit {

// Per-project counts of uncommitted work, shown beside each project in the rail: files that
// differ from HEAD or are untracked, and their added and deleted lines. Counts run git on the
// worker threads and publish on the GUI thread; the counts start empty at every launch and
// are never saved. At most one count per project runs at a time; requests during a count
// fold into one follow-up with the latest folder.
class ProjectChanges : public QObject {
    Q_OBJECT
public:
    // The delay a transcript-driven request keeps after the last count start.
    static constexpr qint64 throttleMs = 3000;

    explicit ProjectChanges(QObject *parent = nullptr);
    static ProjectChanges &shared();

    // The counts shown; a project has an entry only while its last count found a file.
    const QHash<QUuid, DiffStat> &stats() const { return m_stats; }
    std::optional<DiffStat> stat(const QUuid &project) const;
    bool isCounting(const QUuid &project) const { return m_inFlight.contains(project); }
    bool hasScheduled(const QUuid &project) const { return m_scheduled.contains(project); }

    // Counts now (or right after the running count, in the latest folder given).
    void refresh(const Project &project, const QString &path);
    // The same, throttled: starts no sooner than 3 s after the project's last count start;
    // a request that finds one already waiting changes nothing.
    void scheduleRefresh(const Project &project, const QString &path);
    // Counts every project in order, each in its folder: the worktree of its active surface
    // when it has one, else the project's own folder (see countingPath).
    void refreshAll(const std::vector<std::pair<Project, QString>> &projectsAndPaths);

    // The folder a project is counted in.
    static QString countingPath(const Project &project, const std::optional<QString> &activeWorktreePath);

    // Tests move the clock the throttle reads.
    void setClockForTesting(std::function<QDateTime()> clock);

Q_SIGNALS:
    // Every write of the counts, also when nothing changed.
    void statsChanged();
    // A count started, in that folder.
    void countStarted(const QUuid &project, const QString &path);

private:
    void startCount(const Project &project, const QString &path);
    void finishCount(const Project &project, const DiffStat &counts);
    QDateTime now() const;

    QHash<QUuid, DiffStat> m_stats;
    QSet<QUuid> m_inFlight;
    QHash<QUuid, QString> m_pending;
    QHash<QUuid, QDateTime> m_lastRun;
    // Asked for before the first frame was painted, in order.
    std::vector<std::pair<Project, QString>> m_beforeFrame;
    QHash<QUuid, QTimer *> m_scheduled;
    std::function<QDateTime()> m_clock;
};

} // namespace kavrit
