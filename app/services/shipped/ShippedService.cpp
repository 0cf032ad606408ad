/*
 * Publishes the figures of one selected week, made from the transcript index and the projects' git
 * logs. `refresh` gives a pool thread a copy of the index to load and scan; the result returns by
 * a queued call to `finishScan`, which saves it, has `rebuild` compute the figures and starts
 * `scanGit`, whose commits arrive later in `finishGit`. Choosing another week repeats only the
 * last steps, from the index in memory. The workers get copies and post their results back, so the
 * members change on the object's own thread.
 */
#include "app/services/shipped/ShippedService.h"

#include "app/base/AgentFolders.h"
#include "app/base/KeepAside.h"
#include "app/services/git/GitRunner.h"
#include "core/shipped/ShippedGit.h"
#include "core/shipped/ShippedWeek.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

const QString pillWeekKey = QStringLiteral("shipped.pillWeekStart");
const QString pillHoursKey = QStringLiteral("shipped.pillHours");
const QString bestWeekKey = QStringLiteral("shipped.bestWeekSeconds");

} // namespace

ShippedService::ShippedService(ShippedContext &context, QObject *parent)
    : ShippedService(context, Options{}, parent)
{
}

ShippedService::ShippedService(ShippedContext &context, Options options, QObject *parent)
    : QObject(parent), m_context(context), m_options(std::move(options))
{
    const QSettings settings;
    const QVariant week = settings.value(pillWeekKey);
    const QVariant hours = settings.value(pillHoursKey);
    // The hours count only for the week they were saved in. Once a new week begins the starts
    // differ, and the value stays absent until `rebuild` runs for the current week.
    if (week.isValid() && hours.isValid() && week.toDouble() == weekStart(0))
        m_pillHours = hours.toDouble();
    // What was counted came from the old folders.
    connect(&folders(), &AgentFolders::changed, this, [this] {
        // A running refresh has already copied the old roots, so another must follow it. Before
        // the first refresh nothing is started, since that one will pick up the new roots itself.
        if (m_refreshing)
            m_refreshDue = true;
        else if (m_indexRead)
            refresh();
    });
}

ShippedService::~ShippedService() = default;

QString ShippedService::indexFile() const
{
    // Without a data folder the path is empty; the index is then neither loaded nor saved and
    // lives in memory only.
    const QString dir = m_context.dataDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QLatin1String(ShippedIndex::fileName));
}

double ShippedService::now() const
{
    const QDateTime t = m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

QTimeZone ShippedService::zone() const
{
    return m_options.zone ? m_options.zone() : QTimeZone::systemTimeZone();
}

const AgentFolders &ShippedService::folders() const
{
    return m_options.folders ? *m_options.folders : AgentFolders::shared();
}

double ShippedService::weekStart(int offset) const
{
    return ShippedWeek::isoWeekStart(now(), zone(), offset);
}

void ShippedService::setIndexing(bool indexing)
{
    if (indexing == m_indexing)
        return;
    m_indexing = indexing;
    Q_EMIT indexingChanged(indexing);
}

// ---- refresh --------------------------------------------------------------------------------

void ShippedService::refresh()
{
    // The running refresh reads the projects when it reaches its git step.
    if (m_refreshing)
        return;
    // Stays set until `finishScan` has published, so a `refresh` called from a slot of `changed`
    // meanwhile returns at once.
    m_refreshing = true;
    setIndexing(m_index.isEmpty());
    // Only the first refresh reads the stored file; later ones start from the index in memory.
    const bool load = !m_indexRead;
    const ShippedIndex::Index snapshot = m_index;
    const double cutoff = now() - ShippedIndex::windowSeconds;
    const CliFolders::Roots roots = folders().roots();
    const QString file = indexFile();
    // The service may be destroyed while the pool works; the queued call checks this pointer
    // before it touches the object.
    QPointer<ShippedService> self(this);
    (void)QtConcurrent::run([self, snapshot, cutoff, roots, file, load] {
        ShippedIndex::Index index = snapshot;
        QString keptAs;
        if (load && !file.isEmpty()) {
            QFile in(file);
            if (in.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = in.readAll();
                in.close();
                if (std::optional<ShippedIndex::Index> stored = ShippedIndex::decode(bytes))
                    index = std::move(*stored);
                else
                    // Kept for the user to look at; the transcripts are read again from their start.
                    keptAs = keepFileAside(file, false);
            }
        }
        ShippedIndex::Index result = ShippedIndex::scan(index, cutoff, roots);
        QMetaObject::invokeMethod(self, [self, result = std::move(result), load, keptAs, file]() mutable {
            if (!self)
                return;
            // Announced before `finishScan` writes a new index at the same path.
            if (load && !keptAs.isEmpty())
                Q_EMIT self->fileKeptAside(file, keptAs);
            self->finishScan(std::move(result), load, keptAs);
        }, Qt::QueuedConnection);
    });
}

void ShippedService::finishScan(ShippedIndex::Index index, bool loaded, const QString &)
{
    if (loaded)
        m_indexRead = true;
    m_index = std::move(index);
    const QString file = indexFile();
    if (!file.isEmpty()) {
        const platform::WriteOutcome outcome = platform::writeFileAtomically(file, ShippedIndex::encode(m_index));
        if (!outcome.ok())
            Q_EMIT writeFailed(file, outcome);
    }
    // The transcript figures are published without waiting for git, which runs in the pool and
    // leads to a publication of its own.
    rebuild();
    scanGit();
    // Must be cleared before the follow-up below, or that `refresh` would return at once. The
    // exchange resets the due flag first, so one folder change causes one more run.
    m_refreshing = false;
    setIndexing(false);
    if (std::exchange(m_refreshDue, false))
        refresh();
}

// ---- weeks ----------------------------------------------------------------------------------

void ShippedService::setWeekOffset(int offset)
{
    // -7 becomes -4 and 3 becomes 0; if the clamped week is already selected, nothing is rebuilt.
    const int clamped = std::clamp(offset, oldestWeekOffset, 0);
    if (clamped == m_weekOffset)
        return;
    m_weekOffset = clamped;
    rebuild();
    scanGit();
}

// A session without a known folder counts. `/home/u/.cache/x` contains `/.` and is left out, while
// `/home/u/app.v2` stays.
std::vector<ShippedFileStats> ShippedService::fileStats() const
{
    std::vector<ShippedFileStats> files;
    files.reserve(size_t(m_index.size()));
    for (const ShippedIndex::Entry &entry : m_index) {
        // A session working in or below a hidden folder is not the user's work, nor is one
        // the orchestrator ran (its planner works in the project folder itself).
        if (entry.stats.orchestrated || (entry.stats.cwd && entry.stats.cwd->contains(QLatin1String("/."))))
            continue;
        files.push_back(entry.stats);
    }
    return files;
}

void ShippedService::rebuild()
{
    const std::vector<ShippedFileStats> files = fileStats();
    const QTimeZone zone = this->zone();
    ShippedReport report = ShippedWeek::build(files, weekStart(m_weekOffset), zone);
    for (const ShippedGitStats &git : std::as_const(m_gitByProject))
        report.git = report.git + git;
    m_report = report;
    // This one gets no commits, because git is read for the selected week alone.
    m_previousReport = ShippedWeek::build(files, weekStart(m_weekOffset - 1), zone);

    QSet<qint64> activeDays;
    for (const ShippedFileStats &file : files)
        for (const ShippedInterval &interval : file.intervals) {
            // An interval of 59 seconds does not make a day active; one of 60 does.
            if (interval.length() < 60)
                continue;
            const qint64 last = ShippedWeek::dayNumber(interval.end, zone);
            // Each day the interval touches is marked, so work from 23:50 to 00:10 makes both days
            // active. The set absorbs repeats.
            for (qint64 day = ShippedWeek::dayNumber(interval.start, zone); day <= last; ++day)
                activeDays.insert(day);
        }
    m_streakDays = ShippedWeek::streak(activeDays, ShippedWeek::dayNumber(now(), zone));

    // The best completed week: what was stored and the four weeks before this one.
    QSettings settings;
    double best = settings.value(bestWeekKey, 0.0).toDouble();
    // The current week is left out so that it can be measured against the others. The earliest
    // week here began at most five weeks ago, within the index's 42 days; older bests survive only
    // through the stored value.
    for (int offset = oldestWeekOffset; offset <= -1; ++offset)
        best = std::max(best, ShippedWeek::build(files, weekStart(offset), zone).agentSeconds);
    settings.setValue(bestWeekKey, best);
    // The current week must be strictly ahead: 8 hours against a best of 8 is no record, nor is a
    // first week with nothing before it.
    m_personalBest = m_weekOffset == 0 && best > 0 && best < m_report->agentSeconds;

    // Looking at an older week leaves the pill and its stored hours alone.
    if (m_weekOffset == 0) {
        const double hours = m_report->agentSeconds / 3600.0;
        settings.setValue(pillHoursKey, hours);
        settings.setValue(pillWeekKey, weekStart(0));
        m_pillHours = hours;
    }
    Q_EMIT changed();
}

// ---- git ------------------------------------------------------------------------------------

void ShippedService::scanGit()
{
    const double since = weekStart(m_weekOffset);
    const double until = ShippedWeek::weekEnd(since, zone());
    QStringList paths;
    // The context is asked here, on the object's thread; the pool gets only a plain list of paths.
    for (const Project &project : m_context.projects())
        paths.append(project.path);
    const double timeout = m_options.gitTimeoutSeconds;
    // One counter tells how many scans are still running, the other gives each scan a number by
    // which `finishGit` orders them.
    ++m_gitScans;
    const quint64 started = ++m_gitStarted;
    QPointer<ShippedService> self(this);
    Git::startInPool([self, since, until, paths, timeout, started] {
        QHash<QString, ShippedGitStats> byProject;
        for (const QString &path : paths) {
            // Only the root of a checkout counts: a folder inside a repository has no ".git".
            if (path.isEmpty() || !QFileInfo::exists(path + QLatin1String("/.git")))
                continue;
            const QStringList args = ShippedGit::logArguments(path, qint64(std::floor(since)), qint64(std::floor(until)));
            const Git::Output out = Git::runSync(args, path, timeout);
            // A project whose log fails or times out is left out, and the others still count.
            if (out.status != 0)
                continue;
            const ShippedGitStats stats = ShippedGit::parse(out.text);
            if (stats.commits >= 1)
                byProject.insert(path, stats);
        }
        QMetaObject::invokeMethod(self, [self, since, started, byProject = std::move(byProject)]() mutable {
            if (self)
                self->finishGit(started, since, std::move(byProject));
        }, Qt::QueuedConnection);
    });
}

void ShippedService::finishGit(quint64 started, double weekStart, QHash<QString, ShippedGitStats> byProject)
{
    // Counted down for dropped results too; otherwise `scanningGit` would stay true.
    --m_gitScans;
    // A scan of a week that is no longer selected says nothing about the one shown, nor does
    // one started before the scan shown: the pool's threads may end them in any order.
    if (weekStart != this->weekStart(m_weekOffset) || started < m_gitShown) {
        // The dropped result changes no figures, but the last scan has ended, and listeners must
        // learn that `scanningGit` is now false.
        if (m_gitScans == 0)
            Q_EMIT changed();
        return;
    }
    // If scan 2 of a week ends before scan 1, this becomes 2, and scan 1 is then dropped because 1
    // < 2.
    m_gitShown = started;
    m_gitByProject = std::move(byProject);
    if (m_report) {
        // Cleared first because `rebuild` already added commits to this report; adding to them
        // would count some twice.
        m_report->git = {};
        for (const ShippedGitStats &git : std::as_const(m_gitByProject))
            m_report->git = m_report->git + git;
    }
    Q_EMIT changed();
}

} // namespace kavrit
