/*
 * Keeps the runs, settings, statistics, drafts and lessons of the orchestrator in memory, mirrors
 * them to JSON files in one folder, and owns the handles of the processes that work on a run. The
 * constructor reads the files back. After that, changes go to the maps first, then to a save, and
 * signals tell listeners. Small files go through the shared FileWriter, the runs through a writer
 * with its own thread loop. The maps belong to the GUI thread, and other threads hand results over
 * by queued calls. At the end of a run stopProcesses comes before cleanUp, and at quit
 * prepareForQuit comes before the destructor.
 */
#include "app/services/orchestrator/RevozevService.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/base/DataPaths.h"
#include "app/base/KeepAside.h"
#include "app/base/L10n.h"
#include "app/base/NoticeBoard.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/FileWriter.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/notifications/Notifier.h"
#include "app/services/git/GitQueries.h"
#include "app/services/orchestrator/RevozevProject.h"
#include "app/services/orchestrator/RevozevWorkspace.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/usage/QuotaService.h"
#include "core/base/WorkspaceJson.h"
#include "core/git/Worktree.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/tools/CliVersions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <csignal>
#include <mutex>

namespace kavrit {

namespace {

// restore looks for exactly these names at start. After a rename the old file would not be found,
// and the service would begin with defaults as if nothing had been saved.
const QString configFile = QStringLiteral("revozev.json");
const QString runsFile = QStringLiteral("revozev-runs.json");
const QString statsFile = QStringLiteral("revozev-stats.json");
const QString draftsFile = QStringLiteral("revozev-drafts.json");
const QString memoryFile = QStringLiteral("revozev-memory.json");

// The key form used in the runs and drafts files: upper case, with hyphens, without braces.
// uuidFromKey reads it back, since QUuid::fromString takes either case and does not need the
// braces.
QString uuidKey(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// QUuid::fromString answers malformed text with a null id, so a key that spells out the null id is
// rejected in the same way as one that is no UUID.
std::optional<QUuid> uuidFromKey(const QString &key)
{
    const QUuid id = QUuid::fromString(key);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// Callers need three answers, because only a bad file is kept aside; a missing one just leaves the
// defaults in place.
enum class Read { missing, bad, ok };

// A missing file is no fault; one that is there but holds no JSON object is.
Read readObject(const QString &path, QJsonObject *object)
{
    QFile file(path);
    if (!file.exists())
        return Read::missing;
    // A file that exists but cannot be opened counts as bad, not as missing, so the callers treat
    // it as user data at risk.
    if (!file.open(QIODevice::ReadOnly))
        return Read::bad;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Read::bad;
    *object = document.object();
    // The target is written only on success. restore passes one object to several reads, so after
    // a missing or bad file it still holds the content of an earlier one and must not be used.
    return Read::ok;
}

// The runs file is the largest the service writes (megabytes at its largest): a save hands a
// copy of the runs to a thread of its own. One save at a time, in order; while one writes,
// only the newest of the saves asked for meanwhile waits its turn.
QThreadPool &writerPool()
{
    // Never destroyed: the services wait for their own writes when they go.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // The pool is shared by all instances of the service. Two threads do not disturb the order
        // of one service's saves, because its writing flag lets only one loop run at a time.
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

} // namespace

// State shared by the service and its pool thread, held through a shared_ptr on both sides. The
// path is set before the first save and read by the thread without the lock.
struct RevozevRunsWriter {
    QString path;
    std::mutex lock;
    // No value means that nothing waits to be written. An empty hash is different: it is a real
    // save, which writes a file without runs.
    std::optional<QHash<QUuid, RevozevRunState>> pending; // under the lock
    bool writing = false;                                  // under the lock
    QFuture<void> current;                                 // GUI thread
};

RevozevService::RevozevService() : RevozevService(Collaborators{}) {}

// An empty folder stands for the program's data folder. The other collaborators may be left out:
// the code here tests each pointer and callback before it uses it and falls back to an empty
// answer or a default.
RevozevService::RevozevService(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_folder(collaborators.folder.isEmpty() ? DataPaths::dataDir() : collaborators.folder)
    , m_tools(std::move(collaborators.tools))
    , m_versionRead(std::move(collaborators.versionRead))
    , m_agentConfig(collaborators.agentConfig)
    , m_quota(collaborators.quota)
    , m_browser(collaborators.browser)
    , m_notifier(collaborators.notifier)
    , m_notices(collaborators.notices)
    , m_environment(std::move(collaborators.environment))
    , m_mcpServers(std::move(collaborators.mcpServers))
    , m_prices(std::move(collaborators.prices))
    , m_claudeTrusts(std::move(collaborators.claudeTrusts))
    , m_claudeTrustedServers(std::move(collaborators.claudeTrustedServers))
    , m_cliTrusts(std::move(collaborators.cliTrusts))
    , m_trustFolder(std::move(collaborators.trustFolder))
    , m_runsWriter(std::make_shared<RevozevRunsWriter>())
{
    QDir().mkpath(m_folder);
    m_runsWriter->path = filePath(runsFile);
    // A future that is already finished, so that the destructor and the callers of runsWritten can
    // wait on it before any save was made.
    m_runsWriter->current = ready();
    m_draftSave.setSingleShot(true);
    // Each start begins the 400 ms anew, so a burst of edits gives one write. Edits at 0, 200 and
    // 500 ms are written together at 900 ms.
    m_draftSave.setInterval(400);
    connect(&m_draftSave, &QTimer::timeout, this, &RevozevService::writeDrafts);
    m_quotaWake.setSingleShot(true);
    connect(&m_quotaWake, &QTimer::timeout, this, &RevozevService::tickHeldRuns);
    // Held runs are looked at again both when the timer fires and when the quota windows change,
    // so a change of quota does not have to wait for the timer.
    if (m_quota)
        connect(m_quota, &QuotaService::windowsChanged, this, &RevozevService::tickHeldRuns);
    m_eventPublish.setSingleShot(true);
    connect(&m_eventPublish, &QTimer::timeout, this, [this] {
        m_lastEventPublish.start();
        Q_EMIT runsChanged();
    });
    // Comes last because it needs the folder and the notice board, and may start the draft timer,
    // whose interval and connection must be in place by then.
    restore();
}

RevozevService::~RevozevService()
{
    // A draft edit still waiting for its write is not lost at quit.
    if (m_draftSave.isActive())
        writeDrafts();
    // Nor is a save of the runs still under way, or of the other files.
    m_runsWriter->current.waitForFinished();
    // Must follow writeDrafts above, which puts its write into this same writer; waiting first
    // would leave that last draft behind.
    for (const QString &name : {configFile, statsFile, draftsFile, memoryFile})
        platform::FileWriter::shared().wait(filePath(name));
    // Lesson processes are kept in a list apart from the processes of the runs, so both have to be
    // gathered to stop everything.
    QList<std::shared_ptr<WorkerProcess>> running = m_lessonProcesses;
    for (const auto &processes : std::as_const(m_processes))
        for (const auto &process : processes)
            running.append(process);
    for (const auto &process : std::as_const(running))
        process->stop();
    // None outlives the program: each run's thread ends its group (SIGTERM, then SIGKILL) as
    // it sees the stop; what is left past that is killed here.
    QDeadlineTimer deadline(3000);
    const auto ended = [&] {
        return std::all_of(running.cbegin(), running.cend(),
                           [](const auto &process) { return process->ended().isFinished(); });
    };
    // The three seconds are one allowance for all processes together, not for each. The loop looks
    // every 20 ms and leaves early once all have ended.
    while (!ended() && !deadline.hasExpired())
        QThread::msleep(20);
    // A negative pid addresses the whole process group, so children of a worker go too. The test
    // for more than 1 matters: a pid of 0 would signal the program's own group, and 1 would become
    // -1, which means every process the user may signal.
    for (const auto &process : std::as_const(running))
        if (!process->ended().isFinished() && process->pid() > 1)
            ::kill(pid_t(-process->pid()), SIGKILL);
}

// Runs its body once; later calls return at the flag. It does not wait for the processes or for
// the file: the destructor does both.
void RevozevService::prepareForQuit()
{
    if (m_quitting)
        return;
    // Set before anything is stopped, so that a process whose registration is still queued is
    // stopped by registerProcess instead of being added.
    m_quitting = true;
    // The terminal workers' conversations, so that a resume continues them.
    if (m_workspace)
        for (auto run = m_workerSessions.cbegin(); run != m_workerSessions.cend(); ++run)
            for (auto block = run->cbegin(); block != run->cend(); ++block)
                if (const SessionController *session = m_workspace->session(block.value()))
                    noteConversation(run.key(), block.key(), *session);
    // Asked at once, all groups together; the runs' threads finish the job.
    QList<std::shared_ptr<WorkerProcess>> running = m_lessonProcesses;
    for (const auto &processes : std::as_const(m_processes))
        for (const auto &process : processes)
            running.append(process);
    for (const auto &process : std::as_const(running)) {
        process->stop();
        // SIGCONT follows SIGTERM because a suspended group does not act on the first signal until
        // it is continued.
        if (process->pid() > 1 && !process->ended().isFinished()) {
            ::kill(pid_t(-process->pid()), SIGTERM);
            ::kill(pid_t(-process->pid()), SIGCONT);
        }
    }
    // What ran until now stops here: a resume counts the time worked, not the time away.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // These are the two phases that restoreRuns turns into interrupted at the next start. Both the
    // conversations noted above and the halted attempts must be in m_runs before the save copies
    // it.
    for (RevozevRunState &run : m_runs)
        if (run.phase == RevozevRunPhase::running || run.phase == RevozevRunPhase::merging)
            run.haltAttempts(now);
    saveRuns();
}

QString RevozevService::filePath(const QString &name) const
{
    return QDir(m_folder).filePath(name);
}

// --- Files

void RevozevService::reportKeptAside(const QString &path, const QString &keptAs)
{
    // Without a name for the copy there is nothing to point the user to, so no notice is posted.
    if (m_notices && !keptAs.isEmpty())
        m_notices->post(Notices::keptAside(path, keptAs));
}

// Each file is read on its own, so a bad one does not keep the others from loading. The runs must
// come before the drafts: restoreRuns collects the requests of interrupted plannings, which are
// merged once the saved drafts are known.
void RevozevService::restore()
{
    QJsonObject object;
    // Settings: both keys are needed; a file without them keeps the defaults and is kept aside
    // so the next save does not overwrite what the user had.
    const QString configPath = filePath(configFile);
    if (const Read read = readObject(configPath, &object); read != Read::missing) {
        // Held apart from the members until both parts are judged, so a half-readable file does
        // not leave new settings next to missing commands.
        std::optional<RevozevConfig> config;
        std::optional<QMap<QString, RevozevCommands>> commands;
        if (read == Read::ok && object.value(u"config").isObject())
            config = revozevConfigFromJson(object.value(u"config").toObject());
        if (read == Read::ok && object.value(u"commands").isObject()) {
            commands.emplace();
            const QJsonObject byProject = object.value(u"commands").toObject();
            for (auto it = byProject.begin(); it != byProject.end(); ++it) {
                // One entry that does not decode rejects the whole map. With three projects and
                // the second unreadable, commands ends up empty while the key is present, so the
                // settings are not taken either and the file is kept aside.
                const auto value = it->isObject() ? revozevCommandsFromJson(it->toObject()) : std::nullopt;
                if (!value) {
                    commands.reset();
                    break;
                }
                commands->insert(it.key(), *value);
            }
        }
        if (config && commands) {
            m_config = *config;
            m_commands = *commands;
        } else if (config && read == Read::ok && !object.contains(u"commands")) {
            // A file of an older version, without commands, still holds the user's settings.
            m_config = *config;
        } else {
            reportKeptAside(configPath, keepFileAside(configPath, true));
        }
    }
    restoreRuns(filePath(runsFile));

    const QString statsPath = filePath(statsFile);
    // A missing statistics file leaves the empty statistics and posts nothing.
    if (const Read read = readObject(statsPath, &object); read != Read::missing) {
        const auto stats = read == Read::ok ? revozevStatsFromJson(object) : std::nullopt;
        if (stats)
            m_stats = *stats;
        else
            reportKeptAside(statsPath, keepFileAside(statsPath, true));
    }

    const QString draftsPath = filePath(draftsFile);
    if (const Read read = readObject(draftsPath, &object); read == Read::ok) {
        // Drafts are judged one by one: an entry with a malformed key, a value that is no string
        // or an empty text is passed over and the others still load.
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto id = uuidFromKey(it.key());
            if (id && it->isString() && !it->toString().isEmpty())
                m_drafts.insert(*id, it->toString());
        }
    } else if (read == Read::bad) {
        reportKeptAside(draftsPath, keepFileAside(draftsPath, true));
    }
    // The request of a planning that a restart cut short, unless the brief is there already.
    for (auto it = m_interruptedRequests.cbegin(); it != m_interruptedRequests.cend(); ++it)
        if (!m_drafts.contains(it.key()) && !it->isEmpty()) {
            // restoreRuns leaves such a run out of m_runs, so the next save of the runs no longer
            // holds its request. The draft keeps it, which is why the timer is started to write it
            // to disk.
            m_drafts.insert(it.key(), *it);
            m_draftSave.start();
        }
    m_interruptedRequests.clear();

    const QString memoryPath = filePath(memoryFile);
    if (const Read read = readObject(memoryPath, &object); read != Read::missing) {
        // All or nothing, unlike the drafts: the first memory that does not decode ends the loop,
        // and none of the file is taken over. The result is gathered in a local map so that
        // m_memories is not left half filled.
        bool whole = read == Read::ok;
        QMap<QString, RevozevMemory> memories;
        for (auto it = object.begin(); whole && it != object.end(); ++it) {
            const auto memory = it->isObject() ? revozevMemoryFromJson(it->toObject()) : std::nullopt;
            if (memory)
                memories.insert(it.key(), *memory);
            else
                whole = false;
        }
        if (whole)
            m_memories = memories;
        else
            reportKeptAside(memoryPath, keepFileAside(memoryPath, true));
    }
}

// Fills m_runs and, for plannings cut short, the failure texts and the lists that restore and the
// composer work from. It writes nothing itself except the copy kept aside.
void RevozevService::restoreRuns(const QString &path)
{
    QJsonObject object;
    const Read read = readObject(path, &object);
    if (read == Read::missing)
        return;
    if (read == Read::bad) {
        reportKeptAside(path, keepFileAside(path, true));
        return;
    }
    // A run that does not decode costs only itself; the file is copied aside so it is not lost
    // at the next save. So is a file a newer version wrote: fields this version does not know
    // would go with the next save (a round trip would keep only the top ones of a run, not
    // those of its blocks and plan, which this version rewrites), so the copy keeps them all.
    bool lostOne = false;
    bool newer = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto id = uuidFromKey(it.key());
        auto run = id && it->isObject() ? revozevRunStateFromJson(it->toObject()) : std::nullopt;
        if (!run) {
            lostOne = true;
            continue;
        }
        // The decoded run is encoded again and its keys are compared with those of the file. This
        // has to happen before the id and the phase are changed below, while the run still mirrors
        // what was read.
        newer = newer || WorkspaceJson::holdsUnknownKeys(*it, toJson(*run));
        // Nothing runs after a restart: running or merging was interrupted. Planning cut short
        // loses nothing: a revision keeps the plan it started from, a first planning gives its
        // request back to the composer, and either says that it stopped.
        // A file of an older version gives its runs no id of their own.
        if (run->id.isNull())
            run->id = QUuid::createUuid();
        // A revision in planning goes back to planGate with its old plan, a first planning is
        // dropped from the runs, and running or merging becomes interrupted. Phases in which
        // nothing was under way, such as cancelled, stay as they were.
        switch (run->phase) {
        case RevozevRunPhase::planning:
            if (run->plan) {
                run->phase = RevozevRunPhase::planGate;
                m_planFailure.insert(*id, L("revozev.error.revisionInterrupted"));
            } else {
                m_planFailure.insert(*id, L("revozev.error.planningInterrupted"));
                m_interruptedPlannings.insert(*id);
                m_interruptedRequests.insert(*id, run->request);
                // Skips the insert at the end of the loop: without a plan there is no run to show,
                // only a failure text and a request.
                continue;
            }
            break;
        case RevozevRunPhase::running:
        case RevozevRunPhase::merging:
            run->phase = RevozevRunPhase::interrupted;
            break;
        default:
            break;
        }
        m_runs.insert(*id, *run);
    }
    // One copy serves both cases. If the file is newer and also holds a run that did not decode,
    // only the notice about the newer version is posted.
    if (newer) {
        const QString keptAs = keepFileAside(path, true);
        if (m_notices && !keptAs.isEmpty())
            m_notices->post(Notices::newerKeptAside(path, keptAs));
    } else if (lostOne) {
        reportKeptAside(path, keepFileAside(path, true));
    }
}

// The outcome is reported on success as well as on failure. The retry closure carries its own copy
// of the name and the object and comes back through this method, so a repeated write is reported
// in turn.
void RevozevService::writeJson(const QString &name, const QJsonObject &object)
{
    const QString path = filePath(name);
    // Off the GUI thread, in order; kept in memory and written again on the board's slow timer
    // until it lands.
    platform::FileWriter::shared().write(
        path, QJsonDocument(object).toJson(QJsonDocument::Compact), platform::FileAccess::keep, this,
        [this, name, object, path](const platform::WriteOutcome &outcome) {
            if (m_notices)
                m_notices->reportSave(path, outcome, this, [this, name, object] { writeJson(name, object); });
        });
}

void RevozevService::saveConfig()
{
    QJsonObject commands;
    for (auto it = m_commands.cbegin(); it != m_commands.cend(); ++it)
        commands.insert(it.key(), toJson(*it));
    // With no commands stored, an empty object is still written, which restore accepts as a
    // complete file.
    writeJson(configFile, QJsonObject{{QStringLiteral("config"), toJson(m_config)},
                                      {QStringLiteral("commands"), commands}});
}

void RevozevService::setConfig(const RevozevConfig &config)
{
    m_config = config;
    saveConfig();
    Q_EMIT stateChanged();
    // "Quota-aware" off, or a larger fleet, may free a held run.
    tickHeldRuns();
}

// Call it on the GUI thread: it reads m_runs and replaces the writer's future without the lock.
// Saves asked for during a write overwrite each other in pending. If B, C and D arrive while A is
// being written, A and D reach the disk.
void RevozevService::saveRuns()
{
    const std::shared_ptr<RevozevRunsWriter> writer = m_runsWriter;
    {
        const std::lock_guard guard(writer->lock);
        // The copy shares the runs' data until the GUI thread changes them next.
        writer->pending = m_runs;
        // The loop under way looks at pending again after its write, so this save needs no second
        // task.
        if (writer->writing)
            return;
        writer->writing = true;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Replaced only when a new loop starts. A save that joins a running loop is covered by the
    // existing future, because that one finishes only after pending was found empty.
    writer->current = promise->future();
    writerPool().start([this, writer, promise] {
        for (;;) {
            QHash<QUuid, RevozevRunState> runs;
            {
                const std::lock_guard guard(writer->lock);
                // Finding nothing pending and clearing the flag happen under one lock. Were the
                // lock released in between, a save could see the flag still set, leave its runs to
                // this loop and have them written by nobody.
                if (!writer->pending) {
                    writer->writing = false;
                    break;
                }
                // Moved out so that encoding and writing happen without the lock; a save on the
                // GUI thread is not held up by the disk.
                runs = std::move(*writer->pending);
                writer->pending.reset();
            }
            QJsonObject object;
            for (auto it = runs.cbegin(); it != runs.cend(); ++it)
                object.insert(uuidKey(it.key()), toJson(*it));
            const platform::WriteOutcome outcome =
                platform::writeFileAtomically(writer->path, QJsonDocument(object).toJson(QJsonDocument::Compact));
            // The service waits for this loop before it goes, so it is still there to take the
            // report; a failed save is asked for again on the board's slow timer.
            QMetaObject::invokeMethod(
                this,
                [this, path = writer->path, outcome] {
                    if (m_notices)
                        m_notices->reportSave(path, outcome, this, [this] { saveRuns(); });
                },
                Qt::QueuedConnection);
        }
        // Finished after the last use of the service in this task, since the destructor goes on as
        // soon as the future is done.
        promise->finish();
    });
}

// The future covers the saves asked for up to this call. Once it has finished, a later save starts
// a new loop with a new future, so ask again instead of keeping an old one.
QFuture<void> RevozevService::runsWritten() const
{
    return m_runsWriter->current;
}

// An empty text removes the draft, so m_drafts holds no empty entries. If nothing changes, it
// returns before the timer and the signal: setting the same text twice gives neither a second
// write nor a second stateChanged.
void RevozevService::setDraft(const QString &text, const QUuid &surfaceID)
{
    if (!text.isEmpty()) {
        const auto it = m_drafts.constFind(surfaceID);
        if (it != m_drafts.constEnd() && *it == text)
            return;
        m_drafts.insert(surfaceID, text);
    } else {
        if (!m_drafts.contains(surfaceID))
            return;
        m_drafts.remove(surfaceID);
    }
    m_draftSave.start();
    Q_EMIT stateChanged();
}

void RevozevService::writeDrafts()
{
    QJsonObject object;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it)
        object.insert(uuidKey(it.key()), *it);
    writeJson(draftsFile, object);
}

// --- Lookups

std::optional<RevozevRunState> RevozevService::run(const QUuid &runID) const
{
    // Hands out a copy. Changes to it do not reach m_runs until they are stored again.
    const auto it = m_runs.constFind(runID);
    if (it == m_runs.constEnd())
        return std::nullopt;
    return *it;
}

void RevozevService::insertRun(const QUuid &surfaceID, const RevozevRunState &run)
{
    storeRun(surfaceID, run);
}

// A missing id is filled in on the stored copy only; the caller's run keeps its null id. Only
// memory is changed here, and the file is written by saveRuns.
void RevozevService::storeRun(const QUuid &runID, const RevozevRunState &run)
{
    auto stored = m_runs.insert(runID, run);
    if (stored->id.isNull())
        stored->id = QUuid::createUuid();
    Q_EMIT runsChanged();
}

// Commands stored under the project's path win over detection. Detected ones are not stored, so
// they are worked out again at each call until the user's own exist.
RevozevCommands RevozevService::commands(const Project &project) const
{
    const auto it = m_commands.constFind(project.path);
    if (it != m_commands.constEnd())
        return *it;
    return detectRevozevCommands(project.path);
}

std::optional<QString> RevozevService::planFailure(const QUuid &runID) const
{
    const auto it = m_planFailure.constFind(runID);
    if (it == m_planFailure.constEnd())
        return std::nullopt;
    return *it;
}

void RevozevService::setPlanFailure(const QUuid &runID, const std::optional<QString> &text)
{
    // Whatever the new outcome, with a text or without, the run no longer counts as a planning cut
    // short by a restart.
    m_interruptedPlannings.remove(runID);
    if (text)
        m_planFailure.insert(runID, *text);
    else
        m_planFailure.remove(runID);
    Q_EMIT stateChanged();
}

std::optional<RevozevPlanProgress> RevozevService::planProgress(const QUuid &runID) const
{
    const auto it = m_planProgress.constFind(runID);
    if (it == m_planProgress.constEnd())
        return std::nullopt;
    return *it;
}

// Points into m_planProgress, so it holds only until that map is changed. Use it at once and do
// not keep it across a wait.
RevozevPlanProgress *RevozevService::progress(const QUuid &runID)
{
    const auto it = m_planProgress.find(runID);
    return it == m_planProgress.end() ? nullptr : &*it;
}

// For a run without a progress record, change is not called and no signal is sent. The callback
// gets a reference into the map, so it must not add or remove records.
void RevozevService::changeProgress(const QUuid &runID, const std::function<void(RevozevPlanProgress &)> &change)
{
    if (RevozevPlanProgress *record = progress(runID)) {
        change(*record);
        Q_EMIT stateChanged();
    }
}

QStringList RevozevService::processKeys(const QUuid &runID) const
{
    return m_processes.value(runID).keys();
}

// Runs that wait at the plan gate or were interrupted are not counted, because no work is under
// way for them.
qint64 RevozevService::activeRunCount() const
{
    return std::count_if(m_runs.cbegin(), m_runs.cend(), [](const RevozevRunState &run) {
        return run.phase == RevozevRunPhase::planning || run.phase == RevozevRunPhase::running
            || run.phase == RevozevRunPhase::merging;
    });
}

std::optional<QUuid> RevozevService::workerSession(const QString &blockID, const QUuid &runID) const
{
    const auto sessions = m_workerSessions.value(runID);
    const auto it = sessions.constFind(blockID);
    if (it == sessions.constEnd())
        return std::nullopt;
    return *it;
}

// --- Workers, models, quota

QList<WorkerCLI> RevozevService::availableWorkers() const
{
    if (!m_tools)
        return {};
    const AgentToolStates tools = m_tools();
    QSet<QString> installed;
    for (const WorkerCLI &cli : WorkerCatalog::known()) {
        const auto it = tools.states.constFind(cli.id);
        if (it != tools.states.constEnd() && it->isInstalled())
            installed.insert(cli.id);
    }
    QList<WorkerCLI> result;
    // A CLI whose sign-in state is not known yet counts as checking and stays in the list; only
    // one known to be unconnected is left out.
    for (const WorkerCLI &cli : WorkerCatalog::available(installed))
        if (tools.authStates.value(cli.id, AuthState::checking) != AuthState::notConnected)
            result.append(cli);
    return result;
}

std::optional<QString> RevozevService::cliVersion(const QString &cli) const
{
    return m_tools ? m_tools().states.value(cli).version : std::nullopt;
}

QFuture<RevozevPipeline::ProcessResult> RevozevService::runWorker(RevozevPipeline::WorkerRun spec) const
{
    // The arguments are fitted to the installed version of the CLI. Calling the pipeline's
    // runWorker directly would skip this step.
    spec.argv = CliArguments::fitted(spec.cli, cliVersion(spec.cli), spec.argv, false).arguments;
    return RevozevPipeline::runWorker(std::move(spec));
}

QList<WorkerModel> RevozevService::models(const QString &cli) const
{
    // A CLI without a session kind, or a service without the agent settings, gives an empty list
    // here; the catalog is still asked and decides what to offer.
    QStringList raw;
    if (const auto kind = SessionKinds::fromRaw(cli); kind && m_agentConfig)
        raw = m_agentConfig->models(*kind);
    return WorkerModels::catalog(cli, raw);
}

RevozevRouting::Models RevozevService::modelCatalog() const
{
    RevozevRouting::Models catalog;
    for (const WorkerCLI &cli : WorkerCatalog::known())
        catalog.insert(cli.id, models(cli.id));
    return catalog;
}

// Falls back step by step: an unknown CLI gives its raw id, no model gives the CLI's name alone,
// and a model that is not on offer is named by WorkerModels::label.
QString RevozevService::label(const WorkerAssignment &assignment) const
{
    const auto cli = WorkerCatalog::cli(assignment.cli);
    if (!cli)
        return assignment.cli;
    if (!assignment.model)
        return cli->name;
    QString modelLabel;
    const QList<WorkerModel> offered = models(cli->id);
    const auto it = std::find_if(offered.cbegin(), offered.cend(),
                                 [&](const WorkerModel &model) { return model.id == *assignment.model; });
    modelLabel = it != offered.cend() ? it->label : WorkerModels::label(*assignment.model);
    return cli->name + QStringLiteral(" \u00B7 ") + modelLabel;
}

RevozevRouting::Quota RevozevService::quotaRemaining() const
{
    RevozevRouting::Quota quota;
    if (!m_quota)
        return quota;
    const std::vector<QuotaWindow> live = m_quota->liveWindows();
    for (const auto provider : {QuotaWindow::Provider::claude, QuotaWindow::Provider::codex}) {
        // The fullest window decides, as it is the first to run out. Windows at 40 and 85 percent
        // leave 0.15, and one at 120 percent is clamped to 0. A provider without windows gets no
        // entry, which means unknown, not full.
        std::optional<double> highest;
        for (const QuotaWindow &window : live)
            if (window.provider == provider && (!highest || window.percent > *highest))
                highest = window.percent;
        if (highest)
            quota.insert(QuotaWindows::toRaw(provider), std::clamp(1.0 - *highest / 100.0, 0.0, 1.0));
    }
    return quota;
}

RevozevRouting::Quota RevozevService::modelQuotaRemaining() const
{
    RevozevRouting::Quota quota;
    if (!m_quota)
        return quota;
    // Keys are the model names in lower case, so look them up in that form. A weekly window at 97
    // percent gives 0.03.
    for (const QuotaWindow &window : m_quota->liveWindows())
        if (window.kind == QuotaWindow::Kind::weeklyModel && window.modelName)
            quota.insert(window.modelName->toLower(), std::clamp(1.0 - window.percent / 100.0, 0.0, 1.0));
    return quota;
}

std::optional<QString> RevozevService::pinnedQuotaBlock(const QList<std::optional<WorkerAssignment>> &assignments) const
{
    const RevozevRouting::Quota cliQuota = quotaRemaining();
    const RevozevRouting::Quota modelQuota = modelQuotaRemaining();
    for (const auto &assignment : assignments) {
        if (!assignment)
            continue;
        const auto remaining = RevozevRouting::remaining(*assignment, cliQuota, modelQuota);
        // Blocks below five percent. At 96 percent used, about 0.04 is left and the assignment's
        // name is returned; at 90 percent, 0.1 is left and the search goes on. An unknown quota
        // does not block.
        if (!remaining || *remaining >= 0.05)
            continue;
        const auto cli = WorkerCatalog::cli(assignment->cli);
        QString name = cli ? cli->name : assignment->cli;
        if (assignment->model)
            name += QStringLiteral(" \u00B7 ") + WorkerModels::label(*assignment->model);
        return name;
    }
    return std::nullopt;
}

QMap<QString, QString> RevozevService::workerEnvironment() const
{
    // A supplied environment replaces the pipeline's default entirely; the two are not merged.
    return m_environment ? m_environment() : RevozevPipeline::workerEnvironment();
}

QMap<QString, QString> RevozevService::turnEnvironment(const WorkerCLI &cli, const WorkerCLI::Guard &guard) const
{
    QMap<QString, QString> env = workerEnvironment();
    // Inserted last so that the CLI's values for untrusted work replace entries of the same name
    // in the worker environment.
    if (guard.untrusted)
        env.insert(cli.untrustedEnvironment());
    return env;
}

QFuture<RevozevService::TurnServers> RevozevService::plannerServers(const QString &cli, const QString &folder) const
{
    if (m_mcpServers)
        return m_mcpServers(cli, folder);
    // Without the MCP settings to ask, no server at all.
    TurnServers none;
    // With the strict flag Claude takes servers only from a configuration given on the command
    // line, and none is given here. Gemini gets an allow-list with a single name. Other CLIs get
    // no arguments.
    if (cli == QLatin1String("claude"))
        none.arguments = {QStringLiteral("--strict-mcp-config")};
    else if (cli == QLatin1String("gemini"))
        none.arguments = {QStringLiteral("--allowed-mcp-server-names"), QStringLiteral("kavrit-none")};
    return QtFuture::makeReadyFuture(none);
}

QFuture<RevozevService::TurnServers> RevozevService::folderServers(const WorkerCLI &cli, WorkerCLI::Autonomy autonomy,
                                                                   const QString &folder)
{
    // Turns with little freedom get the same servers as a planner. Beyond this point only Claude
    // needs more care, because its servers depend on whether the user trusts the folder.
    if (autonomy == WorkerCLI::Autonomy::readOnly || autonomy == WorkerCLI::Autonomy::confined)
        return plannerServers(cli.id, folder);
    if (cli.id != QLatin1String("claude"))
        return QtFuture::makeReadyFuture(TurnServers{});
    // Copies the id and the folder, because it may run in the continuation below, after this
    // method has returned and its reference parameters are gone.
    const auto userOnly = [this, cli = cli.id, folder] {
        return plannerServers(cli, folder).then([](TurnServers servers) {
            servers.arguments = ClaudeTrust::userSettingsOnly() + servers.arguments;
            return servers;
        });
    };
    if (!m_claudeTrusts)
        return userOnly();
    // The continuation runs in the service's thread and returns a future itself, which unwrap
    // flattens into one. An untrusted folder, like a missing trust check above, ends with the
    // user's own settings only.
    return m_claudeTrusts(folder)
        .then(this,
              [this, userOnly, folder](bool trusted) {
                  if (!trusted)
                      return userOnly();
                  return m_claudeTrustedServers ? m_claudeTrustedServers(folder) : QtFuture::makeReadyFuture(TurnServers{});
              })
        .unwrap();
}

QString RevozevService::lessonsText(const QString &repository) const
{
    const auto it = m_memories.constFind(repository);
    return it == m_memories.constEnd() ? QString() : it->digest();
}

// Queued because a process may be reported from another thread, while m_processes belongs to the
// GUI thread. The run's phase is therefore judged when the call arrives, not when the process
// started. A run that is no longer known stops the process too.
void RevozevService::registerProcess(const std::shared_ptr<WorkerProcess> &process, const QUuid &runID,
                                     const QString &key)
{
    QPointer<RevozevService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, process, runID, key] {
            // A planner that started just as its run was cancelled, or the program began to
            // quit, is stopped at once, as a block's process is.
            const auto found = self ? self->run(runID) : std::nullopt;
            const bool over = found && (found->phase == RevozevRunPhase::cancelled || found->phase == RevozevRunPhase::done
                                        || found->phase == RevozevRunPhase::failed
                                        || found->phase == RevozevRunPhase::interrupted);
            if (!self || self->m_quitting || !found || over) {
                process->stop();
                return;
            }
            self->m_processes[runID].insert(key, process);
        },
        Qt::QueuedConnection);
}

// Takes the last line that is not blank, collapses runs of whitespace and cuts at 90 characters. A
// text of "Reading", "  Editing   main.cpp " and an empty line gives "Editing main.cpp". Blank
// text gives an empty string.
QString RevozevService::statusLine(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = text.split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        if (line.isEmpty())
            continue;
        line.replace(blanks, QStringLiteral(" "));
        return line.left(90);
    }
    return {};
}

// A branch "login" and a block "b2" give "login--b2". cleanUpBody derives the worktree paths from
// this name, so another form would make it miss worktrees made under the old one.
QString RevozevService::blockBranch(const QString &integrationBranch, const QString &blockID)
{
    return integrationBranch + QStringLiteral("--") + blockID;
}

// --- Processes and clean-up

void RevozevService::stopProcesses(const QUuid &runID)
{
    // Each ends with its whole group, SIGTERM then SIGKILL; the clean-up waits for that
    // before it takes their folders away.
    for (const auto &process : m_processes.value(runID)) {
        process->stop();
        m_endingProcesses[runID].append(process->ended());
    }
    // The entry is emptied so that a second call does not collect the same processes again, and
    // processKeys reports none.
    if (m_processes.contains(runID))
        m_processes.insert(runID, {});
}

void RevozevService::endWorkerSession(const QString &blockID, const QUuid &runID)
{
    closeWorkerSession(blockID, runID);
}

// Stops the work but leaves the worktrees, which cleanUp removes. For an unknown run the maps are
// still cleared and the runs saved.
void RevozevService::cancel(const QUuid &runID)
{
    if (m_browser)
        m_browser->unregisterRun(runID);
    stopProcesses(runID);
    // The block ids are copied first, so that closing a session may change m_workerSessions during
    // the loop.
    const QStringList sessions = m_workerSessions.value(runID).keys();
    for (const QString &block : sessions)
        endWorkerSession(block, runID);
    m_workerSessions.remove(runID);
    // What the user answered for this run is not given to any later one.
    m_runAnswers.remove(runID);
    m_manualKills.remove(runID);
    m_planProgress.remove(runID);
    if (auto it = m_runs.find(runID); it != m_runs.end()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // From here on registerProcess stops any process of this run that reports late.
        it->phase = RevozevRunPhase::cancelled;
        it->close(now);
        // Nothing of a stopped run is still under way, on screen or in the runs file.
        it->endUnfinished(L("revozev.error.stopped"), now);
        Q_EMIT runsChanged();
    }
    saveRuns();
    Q_EMIT stateChanged();
}

QFuture<void> RevozevService::cleanUp(const Project &project, const QUuid &runID)
{
    return finishing(cleanUpBody(project, runID));
}

// Takes its parameters by value, because the coroutine goes on after the caller's arguments may be
// gone. A run without an integration branch has no worktrees to derive, and ends here.
RevozevService::Task RevozevService::cleanUpBody(Project project, QUuid runID)
{
    const auto found = run(runID);
    if (!found || found->integrationBranch.isEmpty())
        co_return;
    // The processes must be gone first: one still writing could change a worktree between the
    // commit and its removal. take empties the list, so the wait is done once.
    if (QList<QFuture<void>> ending = m_endingProcesses.take(runID); !ending.isEmpty())
        co_await wait(QtFuture::whenAll(ending.begin(), ending.end()));
    // Git refuses to remove a worktree with modified or untracked files unless forced. Removing a
    // worktree leaves its branch, so the work committed below stays reachable.
    const QStringList remove{QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force")};
    for (const RevozevBlockState &block : found->blocks) {
        const QString path = Worktree::worktreePath(project.path, blockBranch(found->integrationBranch, block.id()),
                                                    std::nullopt);
        if (QFileInfo::exists(path)) {
            // What the agent left uncommitted stays on the block's branch; a worktree whose
            // work cannot be committed is kept rather than lost.
            const std::optional<QString> failure = co_await commitWork(path, QStringLiteral("Revozev: ") + block.block.title);
            if (failure) {
                if (m_notices)
                    m_notices->post({QStringLiteral("revozev.cleanup:") + path, QStringLiteral("revozev.error.worktreeKept"),
                                     {path, *failure}, path});
                continue;
            }
        }
        QStringList removeBlock = remove;
        removeBlock.append(path);
        // Also asked for a block whose folder no longer exists. The result is not looked at, so
        // one failed removal does not stop the rest.
        co_await wait(Git::run(removeBlock, project.path));
    }
    QStringList removeIntegration = remove;
    removeIntegration.append(Worktree::worktreePath(project.path, found->integrationBranch, std::nullopt));
    co_await wait(Git::run(removeIntegration, project.path));
    // The workers' own temporary folders go with their worktrees.
    const QString temporary = filePath(QStringLiteral("revozev-tmp/")) + runID.toString(QUuid::WithoutBraces);
    // Deleting a large tree can take long, so it runs on a pool thread while the coroutine waits.
    QFuture<void> removing = QtConcurrent::run([temporary] { QDir(temporary).removeRecursively(); });
    co_await wait(std::move(removing));
}


// Marks an operation as busy for as long as the object lives, so every way out of a scope clears
// it. Operations are kept as a set, not counted: two marks of the same kind for one run would both
// end with the first.
RevozevService::BusyMark::BusyMark(RevozevService &service, const QUuid &runID, Operation operation)
    : m_service(&service), m_runID(runID), m_operation(operation)
{
    m_service->m_busy[runID].insert(operation);
    Q_EMIT m_service->stateChanged();
}

RevozevService::BusyMark::~BusyMark()
{
    if (m_service) {
        auto it = m_service->m_busy.find(m_runID);
        if (it != m_service->m_busy.end()) {
            it->remove(m_operation);
            // Empty sets are removed, so an entry in m_busy means that at least one operation is
            // under way.
            if (it->isEmpty())
                m_service->m_busy.erase(it);
        }
        Q_EMIT m_service->stateChanged();
    }
}

QFuture<void> RevozevService::ready()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Turns a coroutine into a plain future that callers can wait on. The future carries only the end,
// not whether the body succeeded.
QFuture<void> RevozevService::finishing(Task body)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    struct Finish {
        std::shared_ptr<QPromise<void>> promise;
        // Runs when the coroutine's frame is left or destroyed, so the promise is finished on an
        // exception as well as on a normal return.
        ~Finish() { promise->finish(); }
    };
    // Awaits the body whatever becomes of it: a cancelled one still finishes the future.
    Task awaiting = [](Task inner, std::shared_ptr<QPromise<void>> promise) -> Task {
        // The lambda captures nothing and gets all it needs as parameters, which live in the
        // coroutine's frame. Captures would live in the lambda object, which is gone at the end of
        // this statement.
        Finish finish{std::move(promise)};
        co_await std::move(inner);
    }(std::move(body), promise);
    return future;
}

} // namespace kavrit
