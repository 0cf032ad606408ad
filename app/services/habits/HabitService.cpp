/*
 * Finds habits in the user's agent transcripts, offers them as suggestions, and turns a chosen one
 * into a skill file on disk. A refresh copies the state it needs, reads the cache and the
 * transcripts on a pool thread, then posts the corpus and its mined clusters back to the service's
 * thread, where they are published. Drafting runs a worker process whose parsed answer becomes a
 * draft to review, and installing writes that draft under the skill folders. Scans run one at a
 * time, while drafts may overlap, so each draft run carries a token that must still match before
 * its answer counts.
 */
#include "app/services/habits/HabitService.h"

#include "app/base/AgentFolders.h"
#include "app/base/DataPaths.h"
#include "app/base/FeatureUsage.h"
#include "app/base/KeepAside.h"
#include "app/services/history/HistoryService.h"
#include "app/services/orchestrator/RevozevPipeline.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QSettings>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>
#include <filesystem>
#include <system_error>

namespace kavrit {

namespace {

// Dismissed ids are stored under this key, so renaming it would bring back every suggestion the
// user has dismissed.
const QString dismissedKey = QStringLiteral("habits.dismissed");
// Progress is passed on at multiples of this number and at the end: a scan of 21 files reports 8,
// 16 and 21, which keeps the event queue short.
constexpr int progressStride = 8;
constexpr qsizetype logTailCharacters = 300;

QSet<QString> readDismissed()
{
    // A default QSettings takes its location from the application's organization and name, so both
    // must be set before a service is built.
    const QStringList ids = QSettings().value(dismissedKey).toStringList();
    return QSet<QString>(ids.begin(), ids.end());
}

std::vector<HabitScanner::File> transcriptFiles(const CliFolders::Roots &roots)
{
    // Called inside the scan job, since listing the sources may touch many folders. The order of
    // the files is the one scanSources gives.
    std::vector<HabitScanner::File> files;
    for (const HistoryService::Source &s : HistoryService::scanSources(roots))
        files.push_back({s.path, s.provider, s.projectPath});
    return files;
}

// Holds every prompt the user typed, secrets pasted into them too: owner only.
platform::WriteOutcome writeCorpus(const QString &path, const HabitCorpus &corpus)
{
    return platform::writeFileAtomically(path, encodeCorpus(corpus), platform::FileAccess::ownerOnly);
}

} // namespace

HabitService::HabitService(QObject *parent) : HabitService(Options{}, parent) {}

// The later initialisers read m_options because the parameter has been moved from by then. Members
// are initialised in declaration order, so m_options has to stay declared ahead of the folders and
// the cache path.
HabitService::HabitService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_folders(m_options.folders ? *m_options.folders : AgentFolders::shared()),
      m_cacheFile(m_options.cacheFile.isEmpty() ? DataPaths::dataFile(QStringLiteral("habits.json")) : m_options.cacheFile),
      m_dismissed(readDismissed())
{
    // A scan that read the old folders missed the prompts kept in the new ones.
    connect(&m_folders, &AgentFolders::changed, this, [this] {
        // A change during a scan is remembered and served when that scan ends. Before the first
        // refresh nothing is done, as that refresh will read the current folders anyway.
        if (m_scanning)
            m_rescanDue = true;
        else if (m_loaded)
            refresh();
    });
}

HabitService::~HabitService()
{
    // A draft still running has nobody left to read it.
    for (const Running &r : std::as_const(m_processes))
        if (r.process)
            r.process->stop();
}

double HabitService::now() const
{
    // Seconds since the epoch with a fraction, so 1500 ms gives 1.5. An injected clock has to use
    // the same unit, because the value goes to the miner.
    return m_options.clock ? m_options.clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

std::optional<HabitService::DraftState> HabitService::draftState(const QString &clusterID) const
{
    // No entry means that no draft was asked for, or that it was cancelled or dismissed. A failed
    // draft does have an entry.
    const auto it = m_drafts.constFind(clusterID);
    if (it == m_drafts.cend())
        return std::nullopt;
    return *it;
}

void HabitService::setReviewing(const std::optional<HabitCluster> &cluster)
{
    // Asking again for the cluster under review is heard: a view that came since shows it.
    if (m_reviewing == cluster && !cluster)
        return;
    m_reviewing = cluster;
    emit reviewingChanged();
}

// Runs on the service's thread, up to twice for the first refresh: once with the cached corpus,
// then with the scanned one. Signals go out only for what differs, so a scan that finds nothing
// new leaves the views alone.
void HabitService::publish(HabitCorpus corpus, std::vector<HabitCluster> clusters)
{
    // Mined with the dismissals of the scan's start: one dismissed since stays hidden.
    clusters.erase(std::remove_if(clusters.begin(), clusters.end(),
                                  [this](const HabitCluster &c) { return m_dismissed.contains(c.id); }),
                   clusters.end());
    // Stored before any signal, so a slot that reads the corpus sees the one the suggestions came
    // from.
    m_corpus = std::move(corpus);
    if (m_suggestions != clusters) {
        m_suggestions = std::move(clusters);
        emit suggestionsChanged();
    }
    const int sessions = int(m_corpus.sessionCount());
    const qsizetype prompts = m_corpus.promptCount();
    if (sessions != m_sessionCount || prompts != m_promptCount) {
        m_sessionCount = sessions;
        m_promptCount = prompts;
        emit countsChanged();
    }
}

// Has three results. A file that can't be opened gives an empty read, and the scan starts from the
// snapshot; a file that decodes gives the corpus and its clusters; one that opens but doesn't
// decode is marked unreadable. It works from its arguments alone because it runs off the service's
// thread.
HabitService::CacheRead HabitService::readCache(const QString &path, const QSet<QString> &dismissed, double at)
{
    CacheRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    const QByteArray bytes = file.readAll();
    file.close();
    if (auto corpus = habitCorpusFromJson(bytes)) {
        // Mining comes before the move, which would leave it an emptied corpus to work on.
        read.clusters = HabitMiner::mine(*corpus, dismissed, at);
        read.corpus = std::move(corpus);
        return read;
    }
    // Rebuilt from the transcripts by the scan; the old file is kept beside it, and never
    // written over when it could not be.
    read.unreadable = true;
    read.keptAs = keepFileAside(path);
    return read;
}

HabitCorpus HabitService::scanTranscripts(const HabitCorpus &corpus, const std::vector<HabitScanner::File> &files,
                                          const HabitScanner::ProgressCallback &progress)
{
    // Spreads the scanner's jobs over the thread pool, one per index: a count of 3 maps over 0, 1
    // and 2. The call blocks until all have ended, which is what lets the lambda hold the job by
    // reference.
    const auto runner = [](size_t count, const std::function<void(size_t)> &job) {
        std::vector<size_t> jobs(count);
        std::iota(jobs.begin(), jobs.end(), size_t(0));
        QtConcurrent::blockingMap(jobs, [&job](size_t i) { job(i); });
    };
    return HabitScanner::refresh(corpus, files, progress, runner);
}

void HabitService::refresh()
{
    if (m_scanning)
        return;
    m_scanning = true;
    emit scanningChanged(true);
    // The first refresh reads the cache too, in the same job: it decodes and mines off the
    // GUI thread, and its habits show before the scan ends.
    const bool first = !m_loaded;
    // Set when the scan starts, not when it ends, so the cache is read by the first refresh alone.
    // Later ones start from the corpus in memory.
    m_loaded = true;
    QPointer<HabitService> self(this);
    // These copies are what the job works on, so the service's thread can change its own members
    // meanwhile. Dismissals made after this point are caught in publish.
    const HabitCorpus snapshot = m_corpus;
    const QSet<QString> dismissed = m_dismissed;
    const CliFolders::Roots roots = m_folders.roots();
    const QString cache = m_cacheFile;
    const bool locked = m_cacheLocked;
    const double at = now();
    auto progress = [self](int done, int total) {
        if (done % progressStride != 0 && done != total)
            return;
        // Reports come from scanning threads, so the members are touched only once the call has
        // been queued to the service's thread.
        QMetaObject::invokeMethod(self, [self, done, total] {
            // Reports from several threads may come in any order: what is shown only goes forward.
            if (self && self->m_scanning && (!self->m_progress || done > self->m_progress->done)) {
                self->m_progress = Progress{done, total};
                emit self->progressChanged();
            }
        }, Qt::QueuedConnection);
    };
    using Scan = decltype(m_options.scan);
    const Scan scan = m_options.scan ? m_options.scan : Scan(&HabitService::scanTranscripts);
    // The pool's thread waits for the scan at exit; the service may be gone by then.
    (void)QtConcurrent::run([self, first, snapshot, dismissed, roots, cache, locked, at, progress, scan] {
        HabitCorpus start = snapshot;
        // An empty path means that nothing is written. It is empty from the start when an earlier
        // refresh found an undecodable cache it could not keep aside.
        QString writeTo = locked ? QString() : cache;
        if (first) {
            CacheRead read = readCache(cache, dismissed, at);
            if (read.corpus) {
                start = *read.corpus;
                // Queued ahead of the scan's result for the same receiver, so the cached habits
                // are published first and can't overwrite the newer ones.
                QMetaObject::invokeMethod(self, [self, read = std::move(read)]() mutable {
                    if (self)
                        self->publish(std::move(*read.corpus), std::move(read.clusters));
                }, Qt::QueuedConnection);
            } else if (read.unreadable) {
                // The local path is cleared for this run, while m_cacheLocked, set below, carries
                // the same decision to later refreshes.
                if (read.keptAs.isEmpty())
                    writeTo.clear();
                QMetaObject::invokeMethod(self, [self, cache, keptAs = read.keptAs] {
                    if (!self)
                        return;
                    self->m_cacheLocked = keptAs.isEmpty();
                    emit self->cacheKeptAside(cache, keptAs);
                }, Qt::QueuedConnection);
            }
        }
        ScanResult result;
        result.corpus = scan(start, transcriptFiles(roots), progress);
        result.clusters = HabitMiner::mine(result.corpus, dismissed, at);
        platform::WriteOutcome written;
        // A corpus equal to the one the scan began with is already what the cache should hold, so
        // the write is skipped.
        if (!writeTo.isEmpty() && !(result.corpus == start))
            written = writeCorpus(writeTo, result.corpus);
        QMetaObject::invokeMethod(self, [self, result = std::move(result), written, writeTo]() mutable {
            if (!self)
                return;
            self->publish(std::move(result.corpus), std::move(result.clusters));
            // Cleared before the pending rescan is considered, because refresh returns at once
            // while a scan is marked as running.
            self->m_scanning = false;
            emit self->scanningChanged(false);
            if (self->m_progress) {
                // Without the reset the next scan would seem stuck: with 40 left from this one, a
                // new report of 8 is not greater and would be ignored.
                self->m_progress.reset();
                emit self->progressChanged();
            }
            if (!written.ok())
                emit self->cacheWriteFailed(writeTo, written);
            // The flag is cleared before refresh runs, so one folder change leads to one rescan,
            // and a change during that rescan can set it again.
            if (std::exchange(self->m_rescanDue, false))
                self->refresh();
        }, Qt::QueuedConnection);
    });
}

void HabitService::dismiss(const HabitCluster &cluster)
{
    m_dismissed.insert(cluster.id);
    QStringList ids(m_dismissed.begin(), m_dismissed.end());
    // A set has no fixed order, so sorting keeps the stored list the same for the same ids.
    std::sort(ids.begin(), ids.end());
    QSettings().setValue(dismissedKey, ids);
    const auto gone = std::remove_if(m_suggestions.begin(), m_suggestions.end(),
                                     [&](const HabitCluster &c) { return c.id == cluster.id; });
    if (gone != m_suggestions.end()) {
        m_suggestions.erase(gone, m_suggestions.end());
        emit suggestionsChanged();
    }
    // A running worker finishes on its own; its answer is dropped.
    m_runTokens.remove(cluster.id);
    setDraft(cluster.id, std::nullopt);
    recordFeatureUse(QStringLiteral("habit_dismiss"));
}

// The one place that changes m_drafts, so draftsChanged goes out exactly when an entry is added,
// altered or removed. No state means the entry is removed.
void HabitService::setDraft(const QString &id, std::optional<DraftState> state)
{
    if (!state) {
        if (m_drafts.remove(id) > 0)
            emit draftsChanged();
        return;
    }
    // For an unknown id, value() returns a default state, which could equal the new one. The
    // contains() test tells that case from a real repeat.
    if (m_drafts.value(id) == *state && m_drafts.contains(id))
        return;
    m_drafts.insert(id, *state);
    emit draftsChanged();
}

// A run is current while its cluster is still drafting and holds the same token. If run 4 is
// cancelled and run 5 started, a late answer from 4 finds 5 here and is dropped.
bool HabitService::isRun(const QString &id, quint64 token) const
{
    const auto state = draftState(id);
    return state && state->kind == DraftState::Kind::drafting && m_runTokens.value(id) == token;
}

// Starts a run when there is no draft or the last one failed. A draft in progress or installed is
// left alone, and a finished one is opened for review instead of being written again.
void HabitService::draftSkill(const HabitCluster &cluster, const WorkerCLI &writer)
{
    if (const auto state = draftState(cluster.id)) {
        if (state->kind == DraftState::Kind::drafting || state->kind == DraftState::Kind::installed)
            return;
        if (state->kind == DraftState::Kind::ready) {
            setReviewing(cluster);
            return;
        }
    }
    // A writer that offers no arguments for such an answer ends the call here, before a token or a
    // state exists that would need undoing.
    const auto argv = writer.answerArguments(SkillDraft::systemPrompt());
    if (!argv)
        return;
    const quint64 token = m_nextToken++;
    m_runTokens.insert(cluster.id, token);
    setDraft(cluster.id, DraftState{DraftState::Kind::drafting, writer.name, {}, {}, {}});
    recordFeatureUse(QStringLiteral("habit_draft"));

    RevozevPipeline::WorkerRun run;
    run.argv = *argv;
    run.cli = writer.id;
    run.prompt = SkillDraft::prompt(cluster);
    run.cwd = m_folders.at().home;
    run.env = m_options.environment ? m_options.environment() : RevozevPipeline::workerEnvironment();
    run.stallLimit = m_options.stallLimit;
    // Taken now because the run is moved away below, while the finished handler still needs the
    // outcome to read the final text.
    const auto outcome = run.outcome;
    QPointer<HabitService> self(this);
    const QString id = cluster.id;
    // The process is handed over through the event queue, so it may arrive after the draft was
    // cancelled; registered() deals with that. If the service is gone by then, the process is
    // stopped.
    run.registerProcess = [self, id, token](const std::shared_ptr<WorkerProcess> &process) {
        QMetaObject::invokeMethod(self, [self, id, token, process] {
            if (self)
                self->registered(id, token, process);
            else
                process->stop();
        }, Qt::QueuedConnection);
    };
    auto *watcher = new QFutureWatcher<RevozevPipeline::ProcessResult>(this);
    // Connected before setFuture so that a run that ends very quickly is still noticed. The
    // handler keeps its own copy of the cluster, as the caller's may no longer exist.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, cluster, token, outcome] {
        watcher->deleteLater();
        const RevozevPipeline::ProcessResult result = watcher->result();
        draftEnded(cluster, token, outcome->finalText(), result.status, result.outputTail);
    });
    watcher->setFuture(RevozevPipeline::runWorker(std::move(run)));
}

void HabitService::registered(const QString &id, quint64 token, const std::shared_ptr<WorkerProcess> &process)
{
    if (!isRun(id, token)) {
        // Cancelled before its start was known here: nothing waits for it.
        process->stop();
        return;
    }
    // The token is kept with the process so that draftEnded removes the entry of its own run and
    // not that of a newer one for the same cluster.
    m_processes.insert(id, Running{token, process});
}

void HabitService::draftEnded(const HabitCluster &cluster, quint64 token, const QString &answer, int status,
                              const QString &tail)
{
    const QString &id = cluster.id;
    // A run that was cancelled, dismissed or replaced leaves the state and the newer run's
    // process alone.
    if (const auto it = m_processes.constFind(id); it != m_processes.cend() && it->token == token)
        m_processes.remove(id);
    if (!isRun(id, token))
        return;
    // The token is dropped before the state changes, so the run is over by the time the draft
    // signals go out.
    m_runTokens.remove(id);
    // Whether the answer parses decides between ready and failed. The exit status and the tail are
    // used just for the log.
    if (const auto draft = SkillDraft::parse(answer)) {
        setDraft(id, DraftState{DraftState::Kind::ready, {}, *draft, {}, {}});
        setReviewing(cluster);
        return;
    }
    setDraft(id, DraftState{DraftState::Kind::failed, {}, {}, {}, {}});
    qWarning("Kavrit habits: draft failed, status %d, tail: %s", status, qUtf8Printable(tail.right(logTailCharacters)));
}

// Stopping the process doesn't end the bookkeeping: its finished handler still runs later, finds
// neither token nor state, and changes nothing. A process not registered yet is stopped by
// registered() when it arrives.
void HabitService::cancelDraft(const HabitCluster &cluster)
{
    if (const auto it = m_processes.constFind(cluster.id); it != m_processes.cend() && it->process)
        it->process->stop();
    m_processes.remove(cluster.id);
    m_runTokens.remove(cluster.id);
    setDraft(cluster.id, std::nullopt);
}

// The first root is listed whether or not it exists, so the result is never empty. The Codex one
// is added only where its folder is already there, so installing doesn't create that folder for
// people who don't use it.
QStringList HabitService::skillRoots(const std::optional<QString> &projectPath) const
{
    if (projectPath && !projectPath->isEmpty()) {
        QStringList roots{*projectPath + QStringLiteral("/.claude/skills")};
        if (QFileInfo(*projectPath + QStringLiteral("/.codex")).isDir())
            roots << *projectPath + QStringLiteral("/.codex/skills");
        return roots;
    }
    const CliFolders::Folders own = m_folders.at();
    QStringList roots{own.claude + QStringLiteral("/skills")};
    if (QFileInfo(own.codex).isDir())
        roots << own.codex + QStringLiteral("/skills");
    return roots;
}

QStringList HabitService::installTargets(const QString &name, const std::optional<QString> &projectPath) const
{
    // A name that leaves no slug gives no targets; otherwise the path would lose its own folder
    // and point straight into the skills root.
    const QString slug = SkillDraft::slug(name);
    if (slug.isEmpty())
        return {};
    QStringList targets;
    for (const QString &root : skillRoots(projectPath))
        targets << root + u'/' + slug + QStringLiteral("/SKILL.md");
    return targets;
}

// Writes the same skill to each target. Every error returns before the token and the draft state
// are touched, so after a failure the draft is still there to try again.
HabitService::InstallResult HabitService::installSkill(const SkillDraft &draft, const HabitCluster &cluster,
                                                       const std::optional<QString> &projectPath, bool replace)
{
    const QString slug = SkillDraft::slug(draft.name);
    if (slug.isEmpty())
        return {std::nullopt, InstallError{InstallError::Kind::invalidName, {}, {}}};
    const QStringList targets = installTargets(slug, projectPath);
    if (!replace) {
        // All taken paths are gathered before anything is written, so the error can name each one
        // and a refusal leaves every target as it was.
        QStringList existing;
        for (const QString &target : targets)
            if (QFileInfo::exists(target))
                existing << target;
        if (!existing.isEmpty())
            return {std::nullopt, InstallError{InstallError::Kind::exists, {}, existing}};
    }
    // The slug replaces the typed name in the rendered file too, so the name inside matches the
    // folder it lies in.
    const QByteArray bytes = SkillDraft{slug, draft.description, draft.instructions}.rendered().toUtf8();
    for (const QString &target : targets) {
        std::error_code error;
        // With an error code the failure comes back as a value to report instead of an exception.
        // A folder that already exists is not an error.
        std::filesystem::create_directories(QFile::encodeName(QFileInfo(target).path()).toStdString(), error);
        if (error)
            return {std::nullopt, InstallError{InstallError::Kind::write, QString::fromStdString(error.message()), {}}};
        const platform::WriteOutcome written = platform::writeFileAtomically(target, bytes);
        if (!written.ok())
            return {std::nullopt, InstallError{InstallError::Kind::write, written.reason, {}}};
    }
    m_runTokens.remove(cluster.id);
    // The state keeps the first target and the slug, even when the skill went to two roots. Being
    // installed also makes draftSkill ignore further requests for this cluster.
    setDraft(cluster.id, DraftState{DraftState::Kind::installed, {}, {}, targets.front(), slug});
    setReviewing(std::nullopt);
    recordFeatureUse(QStringLiteral("habit_install"));
    emit skillInstalled(targets.front());
    return {targets.front(), std::nullopt};
}

} // namespace kavrit
