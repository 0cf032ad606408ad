// The follow-up of a session's transcript file: growth, background tasks and sub-agents, the
// agent's own session id, and the watcher that notices growth at once.

#include "app/services/sessions/SessionController.h"

#include "core/transcripts/TranscriptReading.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThreadPool>
#include <QTimer>

namespace kavrit {
namespace {

// Requests made within this time of the first one share a single check.
constexpr int transcriptCheckDelayMs = 80;
constexpr int resumeIDHeadBytes = 4096;

} // namespace

// The timer is not restarted by later calls, so a transcript written without pause is still
// checked about every 80 ms instead of being put off until the writing stops.
void SessionController::scheduleTranscriptCheck()
{
    if (m_transcriptCheckScheduled)
        return;
    m_transcriptCheckScheduled = true;
    QTimer::singleShot(transcriptCheckDelayMs, this, [this] {
        // Cleared before the checks, so a request made while they run schedules a new check
        // instead of being dropped.
        m_transcriptCheckScheduled = false;
        if (m_terminated)
            return;
        // The watch is moved first, so a file that has just appeared is already watched when its
        // size is read, and growth after that read raises a signal.
        refreshTranscriptWatcher();
        transcriptGrowthCheck();
    });
}

void SessionController::refreshTranscriptWatcher()
{
    std::optional<QString> target;
    if (m_telemetry && m_telemetry->boundURL && !m_terminated) {
        const QFileInfo file(*m_telemetry->boundURL);
        // Until the agent creates the file, the nearest folder of it that exists is watched:
        // the CLI's folders are the CLI's to make, and each one it makes moves the watch on.
        if (file.exists()) {
            target = file.absoluteFilePath();
        } else {
            QString folder = file.absolutePath();
            const QString home = QDir::homePath();
            // With home /home/u, the file /home/u/a/b/s.jsonl and only /home/u/a present, the walk
            // goes from /home/u/a/b to /home/u/a and stops there. The length test also ends it for
            // paths outside the home folder, since each step shortens the path.
            while (!QFileInfo(folder).isDir() && folder != home && folder.size() > home.size())
                folder = QFileInfo(folder).absolutePath();
            target = folder;
        }
    }
    // A file replaced under the watcher drops out of it: watch it again.
    const bool lost = m_transcriptWatcher && m_transcriptWatcher->files().isEmpty()
                      && m_transcriptWatcher->directories().isEmpty();
    // An unchanged target with a live watch costs nothing more, which lets every check call this
    // method.
    if (target == m_watchedTranscriptPath && !lost)
        return;
    // When reached through scheduleTranscriptCheck this runs from a timer, so the watcher is not
    // deleted inside its own signal.
    delete m_transcriptWatcher;
    m_transcriptWatcher = nullptr;
    m_watchedTranscriptPath = target;
    if (!target)
        return;
    m_transcriptWatcher = new QFileSystemWatcher(this);
    if (!m_transcriptWatcher->addPath(*target)) {
        // A later refresh tries again.
        delete m_transcriptWatcher;
        m_transcriptWatcher = nullptr;
        // If the path were kept, the next call would find the target unchanged and, with no
        // watcher, nothing lost, and would return early.
        m_watchedTranscriptPath.reset();
        return;
    }
    connect(m_transcriptWatcher, &QFileSystemWatcher::fileChanged, this, &SessionController::scheduleTranscriptCheck);
    connect(m_transcriptWatcher, &QFileSystemWatcher::directoryChanged, this,
            &SessionController::scheduleTranscriptCheck);
}

// Condenses the sub-agent folder into one number that is only compared with the previous one. For
// /p/s.jsonl the folder is /p/s/subagents. Two .jsonl files of 10 and 20 bytes give (2 * 31 + 10)
// * 31 + 20 = 2252; other entries add to the count only. Overflow wraps, as the type is unsigned.
quint64 SessionController::subagentSignature(const QString &transcriptPath)
{
    const QFileInfo transcript(transcriptPath);
    const QDir folder(transcript.absolutePath() + QLatin1Char('/') + transcript.completeBaseName()
                      + QStringLiteral("/subagents"));
    // An empty folder gives 0 as well, so its mere creation does not count as a change.
    if (!folder.exists())
        return 0;
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Unsorted);
    quint64 signature = quint64(names.size());
    for (const QString &name : names)
        if (name.endsWith(QStringLiteral(".jsonl")))
            signature = signature * 31 + quint64(std::max<qint64>(QFileInfo(folder.filePath(name)).size(), 0));
    return signature;
}

void SessionController::transcriptGrowthCheck()
{
    if (!m_telemetry || !m_telemetry->boundURL)
        return;
    const QString path = *m_telemetry->boundURL;
    bool changed = false;
    const QFileInfo info(path);
    // Any difference counts, so a file that shrank or was replaced by a shorter one is noticed
    // too.
    if (info.exists() && quint64(info.size()) != m_lastTranscriptSize) {
        m_lastTranscriptSize = quint64(info.size());
        changed = true;
        if (m_launch.kind == SessionKind::claude)
            scanBackgroundTasks(path, m_lastTranscriptSize);
    }
    // Sub-agent files can grow while the transcript keeps its size. Their folder is listed only
    // while the agent works or background tasks are open, which spares idle sessions the disk
    // access.
    if (m_status.value == SessionStatus::Case::working || !m_asyncTasks.isEmpty()) {
        const quint64 signature = subagentSignature(path);
        if (signature != m_lastSubagentSignature) {
            m_lastSubagentSignature = signature;
            changed = true;
        }
    }
    if (!changed)
        return;
    // Raised before the notice goes out, so whoever reads the revision in response gets the new
    // number.
    ++m_transcriptRevision;
    notifyChange();
    reportTranscriptGrowth();
}

// Decides what the next scan reads and marks it as running. The job carries its own ledger, so the
// worker thread touches no member of the controller.
std::optional<SessionController::AsyncScanJob> SessionController::takeAsyncScan(const QString &path, quint64 size)
{
    if (m_asyncScanRunning) {
        // One scan at a time; the newest size is scanned once this one is in.
        m_asyncScanAgain = true;
        return std::nullopt;
    }
    const auto window = sessions::transcriptScanWindow(path, qint64(size), m_asyncScanPath, qint64(m_asyncScanOffset));
    // A restart drops the ledger and offset gathered so far and records the path, against which
    // applyAsyncScan checks its result.
    if (window.restart) {
        m_asyncTasks = AsyncTaskLedger{};
        m_asyncScanOffset = 0;
        m_asyncScanPath = path;
    }
    if (window.length <= 0)
        return std::nullopt;
    m_asyncScanRunning = true;
    return AsyncScanJob{path, window.start, window.length, m_asyncTasks};
}

// Works on the job alone, away from the controller's thread. The result is the offset after the
// bytes really read: a start of 1000 with 500 asked for and 300 read gives 1300, where the next
// scan can go on.
std::optional<quint64> SessionController::runAsyncScan(AsyncScanJob &job)
{
    QFile file(job.path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    file.seek(job.start);
    const QByteArray bytes = file.read(job.length);
    job.ledger.ingest(QString::fromUtf8(bytes));
    return quint64(job.start) + quint64(bytes.size());
}

void SessionController::applyAsyncScan(const QString &path, std::optional<quint64> end, const AsyncTaskLedger &ledger)
{
    // Cleared even after a failed read, or no later scan could start.
    m_asyncScanRunning = false;
    // A failed read, or a result for a path no longer being scanned, leaves ledger and offset as
    // they were.
    if (end && m_asyncScanPath == path) {
        m_asyncTasks = ledger;
        m_asyncScanOffset = *end;
        // Open background tasks keep an idle agent shown as working.
        if (!ledger.isEmpty() && m_status.value == SessionStatus::Case::idle)
            setStatus(SessionStatus::working());
        notifyChange();
    }
    // If sizes 150 and 200 came in during a scan, one follow-up with the latest size, 200, covers
    // both. The flag is reset first, so the follow-up does not repeat itself.
    if (std::exchange(m_asyncScanAgain, false) && m_asyncScanPath == path)
        scanBackgroundTasks(path, m_lastTranscriptSize);
}

void SessionController::scanBackgroundTasks(const QString &path, quint64 size)
{
    auto job = takeAsyncScan(path, size);
    if (!job)
        return;
    // Up to 8 MB are read and searched: that stays off the GUI thread.
    QPointer<SessionController> self(this);
    // The worker holds a QPointer and not the controller itself, which may be destroyed while the
    // file is being read.
    QThreadPool::globalInstance()->start([self, job = std::move(*job)]() mutable {
        const auto end = runAsyncScan(job);
        // The result is posted to the application's thread and the pointer is tested there; a test
        // on the worker could be outdated by the time of the call.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, path = job.path, end, ledger = std::move(job.ledger)] {
            if (self)
                self->applyAsyncScan(path, end, ledger);
        });
    });
}

// A codex name of 60 characters gives its last 36; a shorter one than 36 gives no id.
std::optional<QString> SessionController::idInTranscriptName(SessionKind kind, const QString &path)
{
    const QString name = QFileInfo(path).completeBaseName();
    switch (kind) {
    case SessionKind::claude: return name;
    case SessionKind::codex: return name.size() >= 36 ? std::optional<QString>(name.right(36)) : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<QString> SessionController::resumeID() const
{
    std::optional<QString> id = m_resumeID;
    // A newly bound file that refreshResumeID has not handled yet already gives its id by name,
    // once it exists. Gemini is left out because its id is inside the file, not in the name.
    if (m_launch.kind != SessionKind::gemini && m_telemetry && m_telemetry->boundURL
        && m_telemetry->boundURL != m_resumeIDSourcePath && QFileInfo::exists(*m_telemetry->boundURL))
        id = idInTranscriptName(m_launch.kind, *m_telemetry->boundURL);
    if (id || m_launch.kind != SessionKind::codex)
        return id;
    // The CLI keeps a thread from its first turn on, under the thread's id.
    return m_turnedThreadID ? m_turnedThreadID : m_binding.resumeID;
}

void SessionController::refreshResumeID()
{
    if (!m_telemetry || !m_telemetry->boundURL || m_telemetry->boundURL == m_resumeIDSourcePath)
        return;
    const QString path = *m_telemetry->boundURL;
    // Noted before the id is looked up, so repeated calls handle each bound path once, whatever
    // the lookup gives.
    m_resumeIDSourcePath = path;
    switch (m_launch.kind) {
    case SessionKind::claude:
    case SessionKind::codex: m_resumeID = idInTranscriptName(m_launch.kind, path); break;
    case SessionKind::gemini: {
        QPointer<SessionController> self(this);
        QThreadPool::globalInstance()->start([self, path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return;
            const QString head = QString::fromUtf8(file.read(resumeIDHeadBytes));
            // Without a newline in the 4096 bytes read, section returns all of them, so a longer
            // first line is still searched as far as it was read.
            const QString firstLine = head.section(QLatin1Char('\n'), 0, 0);
            const auto id = CodexTranscript::rawStringValue(u"sessionId", firstLine);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id] {
                if (self)
                    self->m_resumeID = id;
            });
        });
        break;
    }
    default: break;
    }
}

} // namespace kavrit
