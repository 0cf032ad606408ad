/*
 * Keeps per-project totals of uncommitted files and lines by running git in the background.
 * Requests pass through refresh(), which parks them while a count of that project runs or the
 * first frame is pending, and otherwise calls startCount(). The two futures started there are
 * joined by nested watchers, and finishCount() stores the result, signals it and releases a
 * request parked during the count. The maps have no lock, so calls belong on the thread that owns
 * the object.
 */
#include "app/services/chrome/ProjectChanges.h"

#include "app/base/FirstFrame.h"
#include "app/services/chrome/UntrackedFiles.h"
#include "app/services/git/GitRunner.h"
#include "core/git/BranchFilter.h"

#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>

namespace kavrit {

ProjectChanges::ProjectChanges(QObject *parent)
    : QObject(parent)
{
}

ProjectChanges &ProjectChanges::shared()
{
    // Never deleted, so it is not torn down among the statics at exit.
    static ProjectChanges *instance = new ProjectChanges();
    return *instance;
}

std::optional<DiffStat> ProjectChanges::stat(const QUuid &project) const
{
    const auto it = m_stats.constFind(project);
    if (it == m_stats.cend())
        return std::nullopt;
    return *it;
}

void ProjectChanges::setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

QDateTime ProjectChanges::now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

QString ProjectChanges::countingPath(const Project &project, const std::optional<QString> &activeWorktreePath)
{
    if (activeWorktreePath && !activeWorktreePath->isEmpty())
        return *activeWorktreePath;
    return project.path;
}

void ProjectChanges::refresh(const Project &project, const QString &path)
{
    if (m_inFlight.contains(project.id)) {
        // The insert overwrites, so of several requests during one count only the last folder is
        // kept.
        m_pending.insert(project.id, path);
        return;
    }
    if (FirstFrame::isWaiting()) {
        // The counts can't be in the window's first frame, and their git processes would
        // only slow it down: they start once it is painted, in the latest folder asked for.
        const auto same = [&](const auto &waiting) { return waiting.first.id == project.id; };
        const auto it = std::find_if(m_beforeFrame.begin(), m_beforeFrame.end(), same);
        if (it != m_beforeFrame.end()) {
            it->second = path;
            return;
        }
        // Only the first entry registers the callback, so one callback drains the whole list.
        if (m_beforeFrame.empty()) {
            FirstFrame::after(this, [this] {
                // The member is emptied before the loop, so a refresh() that queues again cannot
                // change the vector being walked.
                for (const auto &[waiting, folder] : std::exchange(m_beforeFrame, {}))
                    refresh(waiting, folder);
            });
        }
        m_beforeFrame.emplace_back(project, path);
        return;
    }
    startCount(project, path);
}

void ProjectChanges::scheduleRefresh(const Project &project, const QString &path)
{
    if (m_scheduled.contains(project.id))
        return;
    qint64 delay = 0;
    const auto last = m_lastRun.constFind(project.id);
    // A count started 1200 ms ago leaves a delay of 1800; one started 3000 ms ago or more gives 0
    // and is refreshed without a timer.
    if (last != m_lastRun.cend())
        delay = std::max<qint64>(0, throttleMs - last->msecsTo(now()));
    if (delay == 0) {
        refresh(project, path);
        return;
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, project, path] {
        m_scheduled.remove(project.id);
        timer->deleteLater();
        refresh(project, path);
    });
    m_scheduled.insert(project.id, timer);
    timer->start(int(delay));
}

void ProjectChanges::refreshAll(const std::vector<std::pair<Project, QString>> &projectsAndPaths)
{
    for (const auto &[project, path] : projectsAndPaths)
        refresh(project, path);
}

void ProjectChanges::startCount(const Project &project, const QString &path)
{
    // Marked before the signal, so a slot that asks for a refresh is parked instead of starting a
    // second count.
    m_inFlight.insert(project.id);
    m_lastRun.insert(project.id, now());
    Q_EMIT countStarted(project.id, path);

    // Both run at once on the worker threads; the tracked part waits for the untracked one.
    QFuture<Git::Output> numstat = Git::run(
        {QStringLiteral("--no-pager"), QStringLiteral("diff"), QStringLiteral("--numstat"),
         QStringLiteral("--no-color"), QStringLiteral("--find-renames"), QStringLiteral("HEAD")},
        path, 30);
    QFuture<DiffStat> untracked = UntrackedFiles::stat(path);
    // Watchers owned by this object: a count still running when it goes simply never reports.
    auto *trackedWatch = new QFutureWatcher<Git::Output>(this);
    // Connected before setFuture(), so a future that has already finished still reports.
    connect(trackedWatch, &QFutureWatcherBase::finished, this, [this, project, trackedWatch, untracked] {
        const Git::Output tracked = trackedWatch->result();
        trackedWatch->deleteLater();
        auto *untrackedWatch = new QFutureWatcher<DiffStat>(this);
        connect(untrackedWatch, &QFutureWatcherBase::finished, this, [this, project, tracked, untrackedWatch] {
            const DiffStat extra = untrackedWatch->result();
            untrackedWatch->deleteLater();
            // When the diff fails, for instance in a repository with no commit and so no HEAD, the
            // untracked files alone are counted.
            const DiffStat counts = tracked.status == 0 ? ChangeCount::total(tracked.text) + extra : extra;
            finishCount(project, counts);
        });
        untrackedWatch->setFuture(untracked);
    });
    trackedWatch->setFuture(numstat);
}

void ProjectChanges::finishCount(const Project &project, const DiffStat &counts)
{
    // Cleared first, or the refresh() below would park the request again and no running count
    // would be left to release it.
    m_inFlight.remove(project.id);
    if (counts.files != 0)
        m_stats.insert(project.id, counts);
    else
        m_stats.remove(project.id);
    Q_EMIT statsChanged();
    const auto pending = m_pending.constFind(project.id);
    if (pending != m_pending.cend()) {
        const QString path = *pending;
        m_pending.erase(pending);
        refresh(project, path);
    }
}

} // namespace kavrit
