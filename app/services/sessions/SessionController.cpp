#include "app/services/sessions/SessionController.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/ChildProcess.h"
#include "app/platform/ProcessFiles.h"
#include "app/base/AgentFolders.h"
#include "app/base/LoginEnv.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/Theme.h"
#include "app/services/chat/ChatEngine.h"
#include "app/services/chat/ChatTransport.h"
#include "app/platform/UserRuntimeDir.h"
#include "app/base/WhenReady.h"
#include "app/services/browser/LocalServerScanner.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "core/chat/ContextWindowBudget.h"
#include "core/orchestrator/RevozevSessionMarks.h"
#include "core/sessions/AgentSettingsFiles.h"
#include "core/sessions/AgentStatusRules.h"
#include "core/sessions/SessionDisplay.h"
#include "core/sessions/SessionLaunch.h"
#include "core/sessions/TerminalComposer.h"
#include "core/sessions/TelemetryApplication.h"
#include "core/sessions/TerminalOutput.h"
#include "core/tools/AgentTools.h"
#include "core/transcripts/GeminiTranscript.h"
#include "core/transcripts/TranscriptTail.h"
#include "core/transcripts/ClaudeHookFeed.h"
#include "core/shell/TerminalText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace kavrit {
namespace {

namespace Launch = sessions::SessionLaunch;
namespace Delivery = sessions::PromptDelivery;

constexpr int statusTickMs = 1500;
constexpr int readinessPollMs = 200;
constexpr int returnCheckMs = 1200;
constexpr int screenRowsForStatus = 80;
constexpr int composerRows = 15;
constexpr int questionRows = 60;
// How long after its terminal's resize a CLI that has not drawn since is waited for before its
// screen is read as it stands (gemini restarting once a folder is trusted draws anew after 3 s).
constexpr int redrawWaitMs = 4000;
constexpr int telemetryTickMs = 4000;
constexpr qint64 transcriptTailBytes = 512 * 1024;

// Whether the transcript is one of the program's own headless turns (the orchestrator's, a
// skill draft's): its first prompt, within the head, is one of their fixed texts, which nobody
// types.
bool startedByTheProgram(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    return std::any_of(lines.begin(), lines.end(),
                       [](const QByteArray &line) { return RevozevSessionMarks::lineHoldsOrchestratorPrompt(line); });
}

// The transcript's head, where its first prompt and its CLI's own first lines stand; none when
// it cannot be read.
std::optional<QByteArray> transcriptHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(64 * 1024);
}

std::optional<TranscriptReading> readTranscript(SessionKind kind, const QString &path)
{
    const QStringList lines = TranscriptTail::readTailLines(path, transcriptTailBytes);
    if (lines.isEmpty())
        return std::nullopt;
    switch (kind) {
    case SessionKind::claude: return ClaudeTranscript::parse(lines);
    case SessionKind::codex: return CodexTranscript::parse(lines);
    case SessionKind::gemini: return GeminiTranscript::parse(lines);
    default: return std::nullopt;
    }
}

bool groupExists(qint64 group)
{
    if (group <= 1)
        return false;
    return ::kill(static_cast<pid_t>(-group), 0) == 0 || errno == EPERM;
}

// The per-user folder the Claude hooks append their events to.
QString hooksFolder()
{
    const QString folder = platform::UserRuntimeDir::filePath(QStringLiteral("hooks"));
    if (folder.isEmpty())
        return {};
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

// Why a folder cannot be worked in, as an errno: gone (moved, deleted, not a folder, its disk
// not mounted) or closed to this user (no search permission, a stale mount). 0 when it can.
int folderProblem(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return errno == ENOTDIR ? ENOENT : errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return ::faccessat(AT_FDCWD, path.constData(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

QString folderWords(const QString &path, int error)
{
    // A name may hold terminal controls; written raw, a query among them would have the
    // terminal answer into the shell that prints these words.
    const QString folder = TerminalText::sanitized(path);
    if (error == ENOENT || error == ENOTDIR)
        return L10n::format(L("project.folderGone"), {folder});
    return L10n::format(L("project.folderCannotEnter"), {folder, QString::fromLocal8Bit(std::strerror(error))});
}

// The settings file a claude command's own "--settings" names, read as claude would find it;
// none when it names none.
std::optional<Launch::ReadFile> ownSettingsFile(const std::optional<QString> &command, const QString &folder)
{
    if (!command || !Launch::runsClaudeDirectly(command))
        return std::nullopt;
    const sessions::OwnArguments::ClaudeSettings own = sessions::OwnArguments::claudeSettings(*command);
    if (own.given != sessions::OwnArguments::ClaudeSettings::Given::file)
        return std::nullopt;
    Launch::ReadFile read;
    read.path = sessions::OwnArguments::settingsFilePath(own.value, QDir::homePath(), folder);
    QFile file(read.path);
    // Far more than any settings file: a device or a huge file is not read whole.
    constexpr qint64 limit = 16 << 20;
    // Nothing but a file is read: a pipe or a device would hold the program up.
    if (const QFileInfo info(read.path); info.exists() && !info.isFile())
        read.error = QString::fromLocal8Bit(std::strerror(info.isDir() ? EISDIR : EINVAL));
    else if (!file.open(QIODevice::ReadOnly))
        read.error = file.errorString();
    else if (QByteArray bytes = file.read(limit + 1); bytes.size() > limit)
        read.error = QString::fromLocal8Bit(std::strerror(EFBIG));
    else if (file.error() != QFileDevice::NoError)
        read.error = file.errorString();
    else
        read.contents = bytes;
    return read;
}

// Why a command cannot start with Kavrit's arguments, in the user's words; its text may hold
// terminal controls.
QString ownArgumentsWords(const sessions::OwnArguments::Refusal &refusal)
{
    using Case = sessions::OwnArguments::Refusal::Case;
    const QString detail = TerminalText::sanitized(refusal.detail);
    switch (refusal.reason) {
    case Case::settingsExpand: return L10n::format(L("tools.settingsExpand"), {detail});
    case Case::settingsUnread: return L10n::format(L("tools.settingsUnread"), {detail, TerminalText::sanitized(refusal.cause)});
    case Case::settingsNotObject: return L10n::format(L("tools.settingsNotObject"), {detail});
    case Case::codexConfigExpands: return L10n::format(L("tools.codexConfigExpands"), {detail});
    case Case::geminiNamesExpand: return L10n::format(L("tools.geminiNamesExpand"), {detail});
    }
    return detail;
}

// Lines for a terminal, wrapped to its width: the screen keeps no line wider than itself.
QByteArray terminalLines(const QString &text, int columns)
{
    return (TerminalText::wrapped(text, columns).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace

SessionController::SessionController(const SessionLaunch &launch, QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_launch(launch), m_userTitle(launch.title),
      m_lastOutputAt(QDateTime::currentDateTimeUtc()), m_startedAt(QDateTime::currentDateTimeUtc()),
      m_book(sessions::StatusBook::starting(launch.kind))
{
    m_status = m_book.status;
    if (m_launch.agentSpec) {
        m_busyMatchers = sessions::patternMatchers(m_launch.agentSpec->busyPatterns);
        m_waitingMatchers = sessions::patternMatchers(m_launch.agentSpec->waitingPatterns);
    }
    if (m_launch.chat)
        createEngine();
    loadAgentSettings();
    if (m_launch.chat)
        return;
    m_view = new SessionTerminalView;
    const SessionKind kind = m_launch.kind;
    m_view->setPortCandidatesEnabled(kind != SessionKind::shell);
    m_view->setLimitCandidatesEnabled(SessionKinds::isAgent(kind));
    connect(m_view, &SessionTerminalView::limitCandidate, this, &SessionController::handleLimitCandidate);
    m_view->setModelCandidatesEnabled(kind == SessionKind::claude);
    connect(m_view, &SessionTerminalView::activity, this, &SessionController::noteOutputActivity);
    connect(m_view, &SessionTerminalView::userInput, this, [this](const QByteArray &bytes) {
        if (!m_programTyping)
            handleUserInput(bytes);
    });
    connect(m_view, &SessionTerminalView::portCandidate, this, &SessionController::handlePortCandidate);
    connect(m_view, &SessionTerminalView::modelCandidate, this, &SessionController::handleModelCandidate);
    connect(m_view, &platform::TerminalView::processTerminated, this, &SessionController::onChildEnded);
    connect(m_view, &platform::TerminalView::titleChanged, this, &SessionController::handleTerminalTitle);
    connect(m_view, &platform::TerminalView::currentDirectoryChanged, this, &SessionController::handleDirectoryChange);
    applyFont();
}

SessionController::~SessionController()
{
    if (!m_view)
        return;
    m_view->disconnect(this);
    if (const auto group = childProcessGroup())
        ::kill(static_cast<pid_t>(-*group), SIGKILL);
    // The pty reaps the child in the background; the view never waits for it.
    delete m_view.data();
}

void SessionController::loadAgentSettings()
{
    if (m_launch.kind == SessionKind::codex) {
        QFile cache(cliFolders().codex + QStringLiteral("/models_cache.json"));
        if (cache.open(QIODevice::ReadOnly))
            m_codexCatalog = CodexPicker::parse(cache.readAll());
    }
    const sessions::AgentSettings settings = agentSettingsFromFiles(m_launch.folderTrusted);
    m_modelName = settings.modelName;
    m_effortLevel = settings.effortLevel;
    m_permissionMode = settings.permissionMode;
    m_bypassInCycle = settings.bypassInCycle;
    // claude's terminal warns before the user's own settings put it in bypass mode, until it
    // has the user's yes on record; its print mode would not ask, so the chat does.
    if (qobject_cast<ChatEngine *>(m_transport.data()) && m_permissionMode == QLatin1String("bypassPermissions")
        && !sessions::AgentSettingsFiles::claudeBypassAccepted(cliFolders())) {
        m_bypassAsked = true;
        m_permissionMode = QStringLiteral("default");
    }
}

sessions::AgentSettings SessionController::agentSettingsFromFiles(bool folderTrusted) const
{
    QList<sessions::CatalogModel> catalog;
    for (const CodexModel &model : m_codexCatalog)
        catalog.append({model.slug, model.visible,
                        model.defaultEffort.isEmpty() ? std::nullopt : std::optional<QString>(model.defaultEffort)});
    return sessions::initialAgentSettings(m_launch.kind, cliFolders(), projectPath(), catalog, folderTrusted);
}

void SessionController::start()
{
    if (m_launch.chat && m_transport && !m_started && !m_terminated) {
        if (m_awaitingFolders)
            return;
        // Whether the conversation it goes on in is there is judged where the CLI keeps it,
        // which the login environment may move: not before that is known. Prompts sent
        // meanwhile wait in the queue.
        const AgentFolders &folders = AgentFolders::shared();
        if (sessions::AgentCommand::resumedConversation(m_launch.command) && !folders.known()) {
            m_awaitingFolders = true;
            folders.whenKnown(this, [this] {
                m_awaitingFolders = false;
                if (m_terminated)
                    return;
                startChat();
                sendNextQueuedPrompt();
            });
            return;
        }
        startChat();
        return;
    }
    if (m_launch.chat || m_started || m_terminated || !m_view)
        return;
    // Which arguments the CLI takes depends on its version: a probe still reading it is waited
    // for (it has a time limit of its own).
    if (auto whenKnown = std::exchange(m_launch.whenCliVersionKnown, {})) {
        whenKnown(this, [this] { start(); });
        return;
    }
    m_started = true;

    // An agent or a command started anywhere but its folder would work on other files: a folder
    // that is gone ends the session, saying so, before anything is prepared for it. A plain
    // shell still opens, in the home folder, as terminals do.
    const bool plainShell = m_launch.kind == SessionKind::shell && !m_launch.command;
    QString folder = m_launch.workingDirectory;
    if (!plainShell) {
        m_startedAt = QDateTime::currentDateTimeUtc();
        if (failIfFolderGone()) {
            showFolderFailure();
            return;
        }
    } else {
        const QString home = QDir::homePath();
        const QString shellInHome = QLatin1Char('\n') + L("project.shellInHome");
        if (const int error = folderProblem(folder)) {
            m_view->feed(terminalLines(folderWords(folder, error) + shellInHome, m_view->screenColumns()));
            folder = home;
        }
        // Gone between this look and the child's start: the child says so itself.
        const QString goneWords = folderWords(m_launch.workingDirectory, ENOENT) + shellInHome;
        m_view->setFolderFallback(home, terminalLines(goneWords, m_view->screenColumns()));
    }

    Launch::Inputs inputs;
    // A shell given a command runs that command, as a service does.
    inputs.kind = m_launch.kind == SessionKind::shell && m_launch.command ? SessionKind::service : m_launch.kind;
    inputs.command = m_launch.command;
    if (!inputs.command && m_launch.agentSpec && !m_launch.agentSpec->command.isEmpty())
        inputs.command = m_launch.agentSpec->command;
    inputs.sessionID = m_id;
    inputs.newTranscriptID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    inputs.loginShell = LoginEnv::loginShell();
    inputs.programEnvironment = platform::ChildProcess::environment().toStringList();
    inputs.enUSUtf8Installed = Launch::localeInstalled("en_US.UTF-8");
    if (m_launch.kind == SessionKind::claude) {
        inputs.hooksFolder = hooksFolder();
        inputs.hookSettingsJSON = ClaudeHookFeed::settingsJSON(sessions::AgentSettingsFiles::userHasClaudeStatusLine(cliFolders()));
        if (!inputs.hooksFolder.isEmpty())
            inputs.claudeSettingsFile = ownSettingsFile(inputs.command, folder);
    }
    inputs.loginEnvironment = LoginEnv::captured();
    inputs.rescueDirectories = LoginEnv::toolDirectories();
    // Only agents get the browser API's address and token; shells and services never do.
    if (SessionKinds::isAgent(m_launch.kind)) {
        inputs.browserListening = m_launch.browserListening;
        inputs.browserEnvironment = m_launch.browserEnvironment;
    }
    inputs.mcpInjection = m_launch.mcpInjection;
    inputs.mcpServersOff = m_launch.mcpServersOff;
    inputs.ownEnvironment = m_launch.ownEnvironment;
    if (m_launch.cliVersion)
        inputs.cliVersion = m_launch.cliVersion();
    const Launch::Plan plan = Launch::terminalPlan(inputs);
    // Started, Kavrit's arguments would drop one of the command's own: nothing starts.
    if (plan.refusal) {
        refuseToStart(ownArgumentsWords(*plan.refusal));
        return;
    }
    if (plan.settingsFile) {
        const platform::WriteOutcome written =
            platform::writeFileAtomically(plan.settingsFile->path, plan.settingsFile->contents, platform::FileAccess::ownerOnly);
        if (!written.ok()) {
            refuseToStart(L10n::format(L("tools.settingsUnwritten"), {plan.settingsFile->path, written.reason}));
            return;
        }
        m_settingsFilePath = plan.settingsFile->path;
    }
    m_forcedTranscriptID = plan.forcedTranscriptID;
    m_conversationInOpenFiles = plan.conversationInOpenFiles;
    if (plan.hookEventsPath && !inputs.hooksFolder.isEmpty())
        m_hookEventsPath = plan.hookEventsPath;

    m_startedAt = QDateTime::currentDateTimeUtc();
    if (!m_view->startProcess(plan.program, plan.arguments, plan.environment, folder)) {
        removeSettingsFile();
        failToStart(m_view->processErrorString());
        return;
    }
    if (const auto group = childProcessGroup())
        m_processGroups.insert(*group);
    if (!m_earlyInput.isEmpty()) {
        m_view->sendBytes(std::exchange(m_earlyInput, {}));
    }

    if (SessionKinds::isAgent(m_launch.kind)) {
        m_statusTimer = new QTimer(this);
        m_statusTimer->setInterval(statusTickMs);
        connect(m_statusTimer, &QTimer::timeout, this, &SessionController::statusTick);
        m_statusTimer->start();
    }
    if (SessionKinds::isBuiltInAgent(m_launch.kind))
        startTelemetry();
}

void SessionController::startChat()
{
    m_started = true;
    m_startedAt = QDateTime::currentDateTimeUtc();
    // A chat's agent would answer from another folder: it starts nowhere, and says why. The
    // turns it had still show: its transcript lives with the CLI, not in the folder.
    if (failIfFolderGone()) {
        if (SessionKinds::isBuiltInAgent(m_launch.kind) && sessions::AgentCommand::resumedConversation(m_launch.command))
            startTelemetry();
        return;
    }
    launchEngine();
    if (SessionKinds::isBuiltInAgent(m_launch.kind) && !m_hasExited)
        startTelemetry();
}

void SessionController::startTelemetry()
{
    if (!m_telemetry)
        m_telemetry = SessionTelemetry{};
    m_binding.kind = m_launch.kind;
    m_binding.startedAt = m_startedAt;
    // A chat is bound to its own conversation only, never to another file of its folder.
    m_binding.byIDOnly = m_transport != nullptr;
    sessions::TranscriptClaims &claims = sessions::TranscriptClaims::shared();
    // The conversation the command resumes is this session's: its file is bound by its id, on
    // whichever day the CLI began it, and no other session takes it.
    if (const auto resumed = sessions::AgentCommand::resumedConversation(m_launch.command)) {
        m_binding.resumeID = resumed;
        m_binding.reserveID(*resumed, claims);
    }
    // A terminal's own conversation is the one of the id it was given, or the one its own
    // processes hold open: no other file of the folder is taken for it (a headless turn's).
    if (!m_transport && m_conversationInOpenFiles)
        m_binding.byIDOnly = true;
    if (m_launch.kind == SessionKind::gemini && !m_transport && m_forcedTranscriptID && !m_forcedTranscriptID->isEmpty()) {
        // gemini names its file after its start: found by the id, once written.
        m_binding.resumeID = m_forcedTranscriptID;
        m_binding.reserveID(*m_forcedTranscriptID, claims);
    } else if (m_launch.kind == SessionKind::claude && m_forcedTranscriptID && !m_forcedTranscriptID->isEmpty()) {
        const QString path = forcedTranscriptPath(*m_forcedTranscriptID);
        m_binding.reserveID(*m_forcedTranscriptID, claims);
        m_binding.bindForced(path, claims);
        m_telemetry->boundURL = path;
    } else if (m_launch.kind == SessionKind::codex && m_binding.bindByResumeID(transcriptCandidates(), claims)) {
        // A resumed conversation shows its turns at once, not after the first telemetry read.
        m_telemetry->boundURL = m_binding.boundPath;
        refreshResumeID();
    }
    refreshTranscriptWatcher();
    connect(&AgentFolders::shared(), &AgentFolders::changed, this, &SessionController::followMovedFolders,
            Qt::UniqueConnection);
    m_telemetryTimer = new QTimer(this);
    m_telemetryTimer->setInterval(telemetryTickMs);
    connect(m_telemetryTimer, &QTimer::timeout, this, &SessionController::telemetryTick);
    m_telemetryTimer->start();
}

QList<sessions::TranscriptCandidate> SessionController::transcriptCandidates() const
{
    QStringList gemini;
    if (m_launch.kind == SessionKind::gemini)
        gemini = {GeminiTranscript::projectSlug(projectPath()), GeminiTranscript::projectHash(projectPath())};
    return sessions::TranscriptLocations::candidateFiles(m_launch.kind, cliFolders(), projectPath(), m_startedAt,
                                                         gemini, m_binding.resumeID);
}

CliFolders::Folders SessionController::cliFolders() const
{
    return AgentFolders::shared().at(projectPath());
}

QStringList SessionController::heldConversationIDs() const
{
    const QString folder = cliFolders().codex;
    if (folder.isEmpty() || !m_view)
        return {};
    // The system names what is open by its real path.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString home = real.isEmpty() ? QDir::cleanPath(folder) : real;
    const QString locks = home + QStringLiteral("/thread-writer-locks/");
    const QString rollouts = home + QStringLiteral("/sessions/");
    QStringList ids;
    for (const QString &path : platform::ProcessFiles::openBelow(m_view->processId(), home)) {
        std::optional<QString> id;
        if (path.startsWith(locks) && path.endsWith(QLatin1String(".lock")))
            id = QFileInfo(path).completeBaseName();
        else if (path.startsWith(rollouts))
            id = idInTranscriptName(SessionKind::codex, path);
        if (id && Launch::isSessionIDShaped(*id) && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

QString SessionController::forcedTranscriptPath(const QString &id) const
{
    return sessions::TranscriptLocations::claudeProjectDirectory(cliFolders().claude, projectPath()) + QLatin1Char('/')
           + id + QStringLiteral(".jsonl");
}

void SessionController::followMovedFolders()
{
    // A file bound by its id before claude wrote it was placed where the folders were then.
    if (m_launch.kind != SessionKind::claude || !m_forcedTranscriptID || m_forcedTranscriptID->isEmpty()
        || !m_binding.boundPath || QFileInfo::exists(*m_binding.boundPath))
        return;
    const QString path = forcedTranscriptPath(*m_forcedTranscriptID);
    if (path == *m_binding.boundPath || QFileInfo(*m_binding.boundPath).completeBaseName() != *m_forcedTranscriptID)
        return;
    sessions::TranscriptClaims &claims = sessions::TranscriptClaims::shared();
    claims.release(*m_binding.boundPath);
    m_binding.bindForced(path, claims);
    if (m_telemetry)
        m_telemetry->boundURL = path;
    refreshTranscriptWatcher();
}

bool SessionController::isTelemetryTickRunning() const
{
    return m_telemetryTimer && m_telemetryTimer->isActive();
}

void SessionController::telemetryTick()
{
    if (m_hasExited || m_terminated || m_telemetryReading)
        return;
    if (!m_binding.boundPath) {
        const SessionKind kind = m_launch.kind;
        const QString project = projectPath();
        // The CLI names its folder as the system gives it, symbolic links resolved.
        const QString resolved = QFileInfo(project).canonicalFilePath();
        const bool terminal = !m_transport;
        // A Gemini sub-agent writes its own session file beside the main one. A Codex rollout
        // is taken only in the session's folder and, by a terminal, only when the interactive
        // CLI wrote it: a chat's or a headless run's rollout is that session's.
        // A file found by its time is never one of the program's own headless turns.
        const auto accepts = [kind, project, resolved, terminal](const sessions::TranscriptCandidate &candidate) {
            const std::optional<QByteArray> bytes = transcriptHead(candidate.path);
            if (bytes && startedByTheProgram(*bytes))
                return false;
            if (kind != SessionKind::gemini && kind != SessionKind::codex)
                return true;
            if (!bytes)
                return false;
            const QStringList head = QString::fromUtf8(bytes->left(8192)).split(QLatin1Char('\n'));
            if (kind == SessionKind::gemini)
                return !GeminiTranscript::isSubagentTranscript(head);
            const bool here = CodexTranscript::belongsToProject(head, project)
                              || (!resolved.isEmpty() && CodexTranscript::belongsToProject(head, resolved));
            return here && (!terminal || CodexTranscript::writtenInteractively(head));
        };
        // A gemini file named after the id's first characters is the conversation's when its
        // first line holds the whole id.
        const std::optional<QString> id = m_binding.resumeID;
        const auto holdsID = [kind, id](const sessions::TranscriptCandidate &candidate) {
            if (kind != SessionKind::gemini || !id)
                return true;
            QFile file(candidate.path);
            return file.open(QIODevice::ReadOnly)
                && CodexTranscript::rawStringValue(u"sessionId", QString::fromUtf8(file.read(4096))) == *id;
        };
        sessions::TranscriptClaims &claims = sessions::TranscriptClaims::shared();
        const QList<sessions::TranscriptCandidate> candidates = transcriptCandidates();
        if (m_conversationInOpenFiles && terminal)
            m_binding.bindHeldIDs(heldConversationIDs(), candidates, claims);
        if (!m_binding.locate(candidates, m_lastRealInputAt, accepts, claims, holdsID))
            return;
        if (!m_telemetry)
            m_telemetry = SessionTelemetry{};
        m_telemetry->boundURL = m_binding.boundPath;
    }
    const QString path = *m_binding.boundPath;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (m_binding.dropVanished(sessions::TranscriptClaims::shared())) {
            m_telemetry->boundURL.reset();
            refreshTranscriptWatcher();
        }
        return;
    }
    const QDateTime modified = info.lastModified();
    if (!m_binding.hasChanged(modified, quint64(info.size()))) {
        // After a cleared context the conversation goes on in a new file.
        if (m_binding.expectsSuccessor) {
            // The conversation's new file is the one the terminal's own processes hold, where
            // they show theirs; else a new file that is none of the program's own turns.
            const bool held = m_conversationInOpenFiles && !m_transport;
            const QStringList ids = held ? heldConversationIDs() : QStringList();
            const auto isSuccessor = [held, ids](const sessions::TranscriptCandidate &candidate) {
                if (held)
                    return std::any_of(ids.begin(), ids.end(), [&](const QString &id) {
                        return sessions::TranscriptLocations::namesConversation(candidate.path, id);
                    });
                const std::optional<QByteArray> head = transcriptHead(candidate.path);
                return !head || !startedByTheProgram(*head);
            };
            if (m_binding.checkSuccessor(modified, QDateTime::currentDateTimeUtc(), transcriptCandidates(), isSuccessor,
                                         sessions::TranscriptClaims::shared())) {
                m_telemetry->boundURL = m_binding.boundPath;
                refreshTranscriptWatcher();
            }
        }
        return;
    }
    m_binding.noteRead(modified, quint64(info.size()));

    // Transcripts grow to megabytes: they are read off the GUI thread, one read at a time.
    m_telemetryReading = true;
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    QPointer<SessionController> self(this);
    const SessionKind kind = m_launch.kind;
    // A Claude transcript's background-task scan rides on the same pool task: one wake-up and
    // one reply a tick instead of two.
    std::optional<AsyncScanJob> scan;
    if (kind == SessionKind::claude)
        scan = takeAsyncScan(path, quint64(info.size()));
    QThreadPool::globalInstance()->start([self, kind, path, startedAt, scan = std::move(scan)]() mutable {
        auto reading = readTranscript(kind, path);
        std::optional<quint64> scanEnd;
        if (scan)
            scanEnd = runAsyncScan(*scan);
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [self, path, reading = std::move(reading), startedAt, scan = std::move(scan), scanEnd] {
                                      if (!self)
                                          return;
                                      if (scan)
                                          self->applyAsyncScan(scan->path, scanEnd, scan->ledger);
                                      self->applyTranscriptReading(path, reading, startedAt);
                                  });
    });
}

void SessionController::applyTranscriptReading(const QString &path, const std::optional<TranscriptReading> &reading,
                                               const QDateTime &readStartedAt)
{
    m_telemetryReading = false;
    if (m_terminated || m_binding.boundPath != path)
        return;
    logChat(QStringLiteral("telemetry"), reading ? QStringLiteral("reading=ok") : QStringLiteral("reading=nil"));
    if (!reading)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool typedSince = m_lastRealInputAt.isValid() && m_lastRealInputAt > readStartedAt;
    sessions::TelemetrySession current;
    current.modelName = m_modelName;
    current.contextUsed = m_contextUsed;
    current.reportedContextWindow = m_reportedContextWindow;
    current.permissionMode = m_permissionMode;
    current.clearAwaitingTranscript = m_book.clearAwaitingTranscript;
    current.autoTitle = m_autoTitle.value_or(QString());
    current.modelSwitchedAt = m_modelSwitchedAt;
    current.modelSwitchedFrom = m_modelSwitchedFrom;
    current.permissionSwitchedAt = m_permissionSwitchedAt;
    current.clearHandledTranscript = m_clearHandledTranscript;
    current.chatEngine = m_transport != nullptr;
    current.bypassRefused = m_transport && (m_bypassAsked || m_bypassDeclined);
    current.claudeTitleFromOSC = m_claudeTitleFromOSC;
    const sessions::TelemetryChanges changes = sessions::telemetryChanges(*reading, current, path, typedSince, now);

    refreshTranscriptWatcher();
    transcriptGrowthCheck();
    bool stateChanged = false;
    if (changes.resetConversation) {
        m_clearHandledTranscript = changes.clearHandledTranscript;
        resetConversation(false);
    }
    if (changes.modelName) {
        m_modelName = changes.modelName;
        stateChanged = true;
    }
    if (changes.contextUsed) {
        m_contextUsed = changes.contextUsed;
        stateChanged = true;
    }
    if (changes.reportedContextWindow) {
        m_reportedContextWindow = changes.reportedContextWindow;
        stateChanged = true;
    }
    if (changes.permissionMode) {
        m_permissionMode = changes.permissionMode;
        m_bypassInCycle = m_bypassInCycle || changes.bypassInCycle;
        stateChanged = true;
    }
    if (changes.autoTitle && !m_claudeTitleFromOSC) {
        setAutoTitle(changes.autoTitle);
        requestAITitle(*changes.autoTitle, std::nullopt);
    }
    refreshResumeID();
    if (changes.phase && !m_transport)
        applyEffects(m_book.applyTranscriptPhase(changes.phase, typedSince, m_book.clearAwaitingTranscript, now,
                                                 backgroundTasksOpen()));
    if (stateChanged) {
        emit agentStateChanged();
        notifyChange();
    }
}

void SessionController::setUserTitle(const QString &title)
{
    if (m_userTitle == title)
        return;
    m_userTitle = title;
    emit titleChanged();
    notifyChange();
}

void SessionController::setAITitle(const std::optional<QString> &title)
{
    if (m_aiTitle == title)
        return;
    m_aiTitle = title;
    emit titleChanged();
    if (title)
        Q_EMIT aiTitleReported(*title);
    notifyChange();
}

void SessionController::setAutoTitle(const std::optional<QString> &title)
{
    if (m_autoTitle == title)
        return;
    m_autoTitle = title;
    emit titleChanged();
    notifyChange();
}

std::optional<QString> SessionController::givenTitle() const
{
    if (!m_userTitle.isEmpty())
        return m_userTitle;
    if (m_aiTitle && !m_aiTitle->isEmpty())
        return *m_aiTitle;
    if (m_autoTitle && !m_autoTitle->isEmpty())
        return *m_autoTitle;
    return std::nullopt;
}

QString SessionController::displayTitle() const
{
    if (auto given = givenTitle())
        return *given;
    if (m_launch.agentSpec && !m_launch.agentSpec->name.isEmpty())
        return m_launch.agentSpec->name;
    return SessionKinds::displayName(m_launch.kind);
}

void SessionController::setStatus(const SessionStatus &requested)
{
    // Background tasks of the agent still run: an idle agent is shown as working.
    const SessionStatus status =
        requested == SessionStatus::idle() && backgroundTasksOpen() ? SessionStatus::working() : requested;
    if (m_status == status)
        return;
    m_status = status;
    m_book.status = status;
    emit statusChanged();
    notifyChange();
}

bool SessionController::isLive() const
{
    using C = SessionStatus::Case;
    return m_status.value == C::ready || m_status.value == C::working || m_status.value == C::waiting
           || m_status.value == C::idle;
}

void SessionController::setNeedsAttention(bool value)
{
    if (m_needsAttention == value)
        return;
    m_needsAttention = value;
    m_book.needsAttention = value;
    emit needsAttentionChanged();
    if (value)
        Q_EMIT attentionRequested();
    notifyChange();
}

void SessionController::clearAttention()
{
    if (!m_needsAttention)
        return;
    m_needsAttention = false;
    m_book.needsAttention = false;
    emit needsAttentionChanged();
    notifyChange();
}

void SessionController::setFontSize(double points)
{
    if (m_fontSize == points)
        return;
    m_fontSize = points;
    applyFont();
    emit fontSizeChanged();
}

void SessionController::adjustFont(double step)
{
    setFontSize(std::clamp(m_fontSize + step, 9.0, 28.0));
    applyTerminalBackground();
}

void SessionController::applyTerminalBackground()
{
    // Setting the font resets the view's colours; the tint's colours come with the panes.
    if (m_view)
        m_view->update();
}

void SessionController::restyleTerminal()
{
    applyFont();
    applyTerminalBackground();
}

void SessionController::applyFont()
{
    if (!m_view)
        return;
    m_view->setTerminalFont(terminalFont(m_fontSize));
}

void SessionController::setTintIndex(const std::optional<int> &index)
{
    if (m_tintIndex == index)
        return;
    m_tintIndex = index;
    applyTerminalBackground();
    notifyChange();
}

void SessionController::setContextUsage(const std::optional<qint64> &used, const std::optional<qint64> &window)
{
    m_contextUsed = used;
    m_reportedContextWindow = window;
    emit agentStateChanged();
    notifyChange();
}

qint64 SessionController::contextWindow(const std::optional<QString> &model)
{
    return sessions::modelContextWindow(model);
}

qint64 SessionController::contextWindow() const
{
    return m_reportedContextWindow.value_or(contextWindow(m_modelName));
}

namespace {
ContextWindowBudget::Provider budgetProvider(SessionKind kind)
{
    return kind == SessionKind::claude ? ContextWindowBudget::Provider::claude : ContextWindowBudget::Provider::codex;
}
} // namespace

qint64 SessionController::usableContextLimit() const
{
    return ContextWindowBudget::usableLimit(contextWindow(), budgetProvider(m_launch.kind));
}

double SessionController::contextFraction() const
{
    return ContextWindowBudget::usedFraction(m_contextUsed.value_or(0), contextWindow(), budgetProvider(m_launch.kind));
}

void SessionController::setResumesAt(const std::optional<QDateTime> &at)
{
    if (m_resumesAt == at)
        return;
    m_resumesAt = at;
    emit agentStateChanged();
    notifyChange();
}

void SessionController::setPendingRequest(const std::optional<ApprovalPolicy::Request> &request)
{
    m_pendingRequest = request;
    m_pendingRequestID = request ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
    m_book.pendingRequest = m_pendingRequest;
    m_book.pendingRequestID = m_pendingRequestID;
    if (request) {
        // The agent now waits on this request.
        m_book.approvalAskedAt = QDateTime::currentDateTimeUtc();
        m_book.approvalAnswered = false;
        if (isLive())
            setStatus(SessionStatus::waiting());
    }
    emit agentStateChanged();
    notifyChange();
}

void SessionController::addChatApproval(const ChatApproval &approval)
{
    m_chatApprovals.push_back(approval);
    emit agentStateChanged();
    notifyChange();
}

void SessionController::clearApprovals()
{
    if (m_chatApprovals.empty() && !m_pendingRequest)
        return;
    m_book.clearApprovals(!m_chatApprovals.empty());
    m_chatApprovals.clear();
    m_pendingRequest.reset();
    m_pendingRequestID.reset();
    emit agentStateChanged();
    notifyChange();
}

void SessionController::sendInput(const QString &text)
{
    typeBytes(text.toUtf8(), true);
}

void SessionController::typeBytes(const QByteArray &bytes, bool asUser)
{
    emit inputSent(bytes);
    if (!m_view)
        return;
    if (!m_started) {
        // Input typed while the session starts reaches the child once it runs.
        m_earlyInput += bytes;
        return;
    }
    m_programTyping = !asUser;
    m_view->sendText(QString::fromUtf8(bytes));
    m_programTyping = false;
}

void SessionController::showNotice(const QString &text)
{
    m_notice = text;
    if (!m_noticeTimer) {
        m_noticeTimer = new QTimer(this);
        m_noticeTimer->setSingleShot(true);
        m_noticeTimer->setInterval(5000);
        connect(m_noticeTimer, &QTimer::timeout, this, [this] {
            m_notice.reset();
            emit noticeChanged();
        });
    }
    m_noticeTimer->start();
    emit noticeChanged();
}

QStringList SessionController::screenLines(int limit) const
{
    QStringList lines = bottomRows(m_view ? m_view->screenRows() : 0);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (limit >= 0 && lines.size() > limit)
        lines = lines.mid(lines.size() - limit);
    return lines;
}

QStringList SessionController::bottomRows(int count) const
{
    QStringList rows;
    if (!m_view)
        return rows;
    // The text straight from the screen model: copying each row's cells first cost the status
    // tick several times its rules.
    const platform::TerminalScreen &screen = m_view->screen();
    const int total = screen.rows();
    for (int row = std::max(0, total - count); row < total; ++row) {
        QString text;
        screen.appendLineText(screen.historySize() + row, text);
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
        rows.append(text);
    }
    return rows;
}

QString SessionController::lastWords() const
{
    // Of the lines as written the last paragraph, up to three lines.
    return sessions::lastParagraph(writtenLines());
}

QStringList SessionController::writtenLines() const
{
    if (!m_view)
        return {};
    const platform::TerminalScreen &screen = m_view->screen();
    const auto blank = [&screen](int index) {
        QString text;
        screen.appendLineText(index, text);
        return text.trimmed().isEmpty();
    };
    // From above the blank rows under the words.
    int end = screen.historySize() + screen.rows();
    while (end > 0 && blank(end - 1))
        --end;
    QStringList lines;
    bool continues = false;
    for (int index = std::max(0, end - 40); index < end; ++index) {
        QString text;
        screen.appendLineText(index, text);
        if (continues && !lines.isEmpty())
            lines.last() += text;
        else
            lines.append(text);
        continues = screen.isWrapped(index);
    }
    return lines;
}

QStringList SessionController::questionLines() const
{
    QStringList rows;
    if (!m_view)
        return rows;
    // The visible rows and the scroll-back lines just above them, trailing blank rows dropped.
    const platform::TerminalScreen &screen = m_view->screen();
    const int end = screen.historySize() + screen.rows();
    for (int index = std::max(0, end - questionRows); index < end; ++index) {
        QString text;
        screen.appendLineText(index, text);
        rows.append(text);
    }
    while (!rows.isEmpty() && rows.last().trimmed().isEmpty())
        rows.removeLast();
    return rows;
}

bool SessionController::awaitsRedraw() const
{
    return m_view && m_view->awaitsRedraw(redrawWaitMs);
}

std::optional<sessions::CliQuestion> SessionController::questionOnScreen() const
{
    // A screen resized since the CLI last drew shows its old drawing cut to the new size.
    if (!m_view || !SessionKinds::isBuiltInAgent(m_launch.kind) || awaitsRedraw())
        return std::nullopt;
    return sessions::CliQuestions::read(questionLines());
}

std::optional<QString> SessionController::composerDraft() const
{
    if (!m_view || awaitsRedraw())
        return std::nullopt;
    // A menu's pointer row reads like a prompt: while the CLI asks, or shows a list of its own
    // where its task is not, it has no input box.
    if (questionOnScreen() || (SessionKinds::isBuiltInAgent(m_launch.kind) && sessions::CliQuestions::leftTask(questionLines())))
        return std::nullopt;
    // The CLIs that draw inline (Codex, Gemini) leave their box under the output, high up in a
    // tall pane: the rows end at the last row that shows anything.
    int total = m_view->screenRows();
    while (total > 0) {
        const auto line = m_view->screenLine(total - 1);
        if (line && !line->text(true).trimmed().isEmpty())
            break;
        --total;
    }
    // A CLI this program knows has its box wherever it stands, rows a redraw left under it or
    // not; an agent of the user's own has it just above its last written row.
    const bool known = SessionKinds::isBuiltInAgent(m_launch.kind);
    const int first = known ? 0 : std::max(0, total - composerRows);
    QStringList rows;
    QList<bool> shaded;
    QList<bool> startsShaded;
    for (int row = first; row < total; ++row) {
        const auto line = m_view->screenLine(row);
        rows.append(line ? line->text(true) : QString());
        // Filled from edge to edge with a colour of its own: codex draws its box so.
        startsShaded.append(known && line && line->columns() > 0 && !line->cell(0).attributes.background.isDefault());
        shaded.append(startsShaded.last() && !line->cell(line->columns() - 1).attributes.background.isDefault());
    }
    const qsizetype box = known ? sessions::TerminalComposer::inputBoxRow(rows, shaded, startsShaded) : 0;
    if (box < 0)
        return std::nullopt;
    // Only the box's rows are looked at cell by cell, for a faint placeholder.
    QList<bool> dimmed(box, false);
    for (qsizetype row = box; row < rows.size(); ++row) {
        const auto line = m_view->screenLine(first + int(row));
        QList<sessions::TerminalComposer::ScreenCell> cells;
        for (int column = 0; line && column < line->columns(); ++column) {
            const platform::TerminalCell cell = line->cell(column);
            const char32_t character = cell.character.isEmpty() ? U' ' : cell.character.toUcs4().value(0, U' ');
            cells.append({character, cell.attributes.dim});
        }
        dimmed.append(sessions::TerminalComposer::isDimPlaceholderRow(cells));
    }
    return known ? sessions::TerminalComposer::draftAt(rows, box, dimmed) : sessions::TerminalComposer::draft(rows, dimmed);
}

void SessionController::noteInputBox(bool shown)
{
    if (!shown || m_inputBoxSince.isValid() || !SessionKinds::isBuiltInAgent(m_launch.kind))
        return;
    m_inputBoxSince = QDateTime::currentDateTimeUtc();
    logChat(QStringLiteral("inputBox"), QString());
    Q_EMIT inputBoxReached();
}

void SessionController::attachHost(QWidget *container)
{
    if (!container)
        return;
    const bool known = std::any_of(m_hostCandidates.begin(), m_hostCandidates.end(),
                                   [container](const QPointer<QWidget> &host) { return host == container; });
    if (!known)
        m_hostCandidates.emplace_back(container);
    scheduleHostReconcile();
}

void SessionController::detachHost(QWidget *container)
{
    std::erase_if(m_hostCandidates,
                  [container](const QPointer<QWidget> &host) { return !host || host == container; });
    scheduleHostReconcile();
}

void SessionController::scheduleHostReconcile()
{
    if (m_hostReconcilePending)
        return;
    m_hostReconcilePending = true;
    QTimer::singleShot(0, this, [this] {
        m_hostReconcilePending = false;
        reconcileHost();
    });
}

void SessionController::reconcileHost()
{
    std::erase_if(m_hostCandidates, [](const QPointer<QWidget> &host) { return !host; });
    if (!m_view)
        return;
    QWidget *winner = nullptr;
    for (auto it = m_hostCandidates.rbegin(); it != m_hostCandidates.rend(); ++it)
        if ((*it)->window()->isVisible()) {
            winner = *it;
            break;
        }
    if (!winner) {
        m_host = nullptr;
        disconnect(m_hostGone);
        if (m_view->parentWidget())
            m_view->setParent(nullptr);
        return;
    }
    m_host = winner;
    if (m_view->parentWidget() != winner) {
        disconnect(m_hostGone);
        m_view->setParent(winner);
        // A host that goes away must not take the session's terminal with it.
        m_hostGone = connect(winner, &QObject::destroyed, m_view, [view = m_view.data(), winner] {
            if (view->parentWidget() == winner)
                view->setParent(nullptr);
        });
    }
    m_view->setGeometry(winner->rect());
    m_view->show();
    winner->updateGeometry();
    reportHostAttached();
}

void SessionController::setTransport(ChatTransport *transport)
{
    if (m_transport == transport)
        return;
    if (m_transport)
        m_transport->deleteLater();
    m_transport = transport;
    if (transport)
        transport->setParent(this);
}

void SessionController::bindTranscript(const std::optional<QString> &path)
{
    if (!m_telemetry)
        m_telemetry = SessionTelemetry{};
    m_telemetry->boundURL = path;
    if (path && m_binding.boundPath != path) {
        m_binding.releasePaths(sessions::TranscriptClaims::shared());
        m_binding.bindForced(*path, sessions::TranscriptClaims::shared());
    }
    refreshTranscriptWatcher();
}

void SessionController::addProcessGroup(qint64 group)
{
    if (group > 1)
        m_processGroups.insert(group);
}

std::optional<qint64> SessionController::childProcessGroup() const
{
    if (!m_view || m_view->processId() <= 0)
        return std::nullopt;
    // The child leads a session of its own from its first instruction on, so its group is its
    // id; asking getpgid right after the fork could still see ours.
    const pid_t group = m_view->processId();
    // Never our own group: signalling it would stop the program itself.
    if (!sessions::isSignallableGroup(group) || group == ::getpgrp())
        return std::nullopt;
    return group;
}

std::optional<qint64> SessionController::foregroundProcessGroup() const
{
    if (!m_view || m_view->ptyFileDescriptor() < 0)
        return std::nullopt;
    const pid_t group = ::tcgetpgrp(m_view->ptyFileDescriptor());
    if (!sessions::isSignallableGroup(group) || group == ::getpgrp())
        return std::nullopt;
    return group;
}

bool SessionController::hasLiveProcessGroup() const
{
    // The child's own group counts before it is noted: its pid comes a moment after the start.
    if (const auto group = childProcessGroup(); group && groupExists(*group))
        return true;
    return std::any_of(m_processGroups.begin(), m_processGroups.end(), groupExists);
}

void SessionController::terminate()
{
    m_terminated = true;
    if (m_noticeTimer)
        m_noticeTimer->stop();
    if (m_interruptGuard)
        m_interruptGuard->stop();
    for (QTimer *timer : {m_statusTimer, m_readinessTimer, m_telemetryTimer, m_resumeTimer})
        if (timer)
            timer->stop();
    delete m_transcriptWatcher;
    m_transcriptWatcher = nullptr;
    m_watchedTranscriptPath.reset();
    m_binding.releaseClaims(sessions::TranscriptClaims::shared());
    if (m_transport) {
        m_transport->stop();
        m_transport->deleteLater();
        m_transport = nullptr;
    }
    if (m_hasExited || !m_view)
        return;
    if (const auto group = childProcessGroup())
        m_processGroups.insert(*group);
    if (const auto group = foregroundProcessGroup())
        m_processGroups.insert(*group);
    const pid_t own = ::getpgrp();
    for (qint64 group : std::as_const(m_processGroups)) {
        if (!sessions::isSignallableGroup(group) || group == own)
            continue;
        for (int signal : sessions::processGroupSignals(SIGTERM))
            ::kill(static_cast<pid_t>(-group), signal);
    }
    // Then the terminal is hung up, as closing its window does: an interactive shell ignores
    // SIGTERM, but on SIGHUP it hangs up its own jobs (a server started with "&") before it
    // goes. The groups stay noted, so the quit drain still kills what ignores both.
    m_view->hangUpProcess();
}

void SessionController::reportSlashCommands(const QStringList &commands)
{
    Q_EMIT slashCommandsReported(commands);
}

void SessionController::notifyChange()
{
    emit changed();
}

void SessionController::noteOutputActivity(bool text)
{
    m_hasProducedOutput = true;
    // An agent that only twinkles its stars or redraws blanks is not at work: its silence goes
    // on (codex does so at its prompt for as long as it sits there).
    if (SessionKinds::isAgent(m_launch.kind) && !text)
        return;
    m_lastOutputAt = QDateTime::currentDateTimeUtc();
    if (!SessionKinds::isAgent(m_launch.kind) && !m_hasExited)
        applyEffects(m_book.noteOutput(m_hasExited, m_lastOutputAt, shellAtPrompt()));
}

bool SessionController::shellAtPrompt() const
{
    if (m_launch.kind != SessionKind::shell)
        return false;
    // The shell leads its own group; it has the terminal back once no job runs in front.
    const auto shell = childProcessGroup();
    const auto front = foregroundProcessGroup();
    return shell && front && *shell == *front;
}

void SessionController::handleUserInput(const QByteArray &bytes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The user took over: no "continue" is typed behind their back.
    if (!bytes.isEmpty())
        cancelAutoResume();
    m_lastRealInputAt = now;
    if (m_launch.kind == SessionKind::shell && (bytes.contains('\r') || bytes.contains('\n'))) {
        // A command that prints nothing still runs in front of the shell: looked at once it started.
        QTimer::singleShot(shellJobCheckMs, this, [this] {
            if (!m_hasExited)
                applyEffects(m_book.noteOutput(m_hasExited, QDateTime::currentDateTimeUtc(), shellAtPrompt()));
        });
    }
    if (!SessionKinds::isAgent(m_launch.kind))
        return;
    const std::optional<QString> draft = composerDraft();
    noteInputBox(draft.has_value());
    if (sessions::InputClear::clearsContext(bytes, draft)) {
        resetConversation(true);
        return;
    }
    // Before a known CLI's input box first stood, what the user types answers its screen (a
    // key, a code): no prompt went.
    const bool beforeBox = SessionKinds::isBuiltInAgent(m_launch.kind) && !m_inputBoxSince.isValid();
    const bool submitted = bytes.isEmpty() || (!beforeBox && sessions::PromptSubmission::submits(bytes, draft));
    const bool closes = sessions::DialogAnswer::closesDialog(bytes);
    applyEffects(m_book.noteInput(bytes.isEmpty(), submitted, closes, now));
}

void SessionController::handlePortCandidate(const QString &text)
{
    if (m_detectedPort)
        return;
    if (const auto port = sessions::detectPort(text))
        checkListeningPort(*port, 0);
}

void SessionController::checkListeningPort(int port, int attempt)
{
    constexpr int recheckMs = 1000;
    constexpr int checks = 3;
    const auto leader = childProcessGroup();
    if (m_detectedPort || m_hasExited || m_terminated || !leader)
        return;
    if (m_portCheckRunning) {
        m_portToCheck = port;
        return;
    }
    m_portCheckRunning = true;
    // The child leads a session of its own; a server it starts stays in it.
    const qint64 session = *leader;
    QFuture<bool> listening = QtConcurrent::run([port, session] {
        const QList<LocalServer> servers = LocalServerScanner::scan();
        return std::any_of(servers.begin(), servers.end(), [&](const LocalServer &server) {
            if (server.port != port)
                return false;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(server.pid));
            return stat.open(QIODevice::ReadOnly) && sessions::processSession(stat.readAll()) == session;
        });
    });
    whenReady(listening, this, [this, port, attempt](bool served) {
        m_portCheckRunning = false;
        if (m_detectedPort || m_hasExited || m_terminated)
            return;
        if (served) {
            m_detectedPort = port;
            if (m_view)
                m_view->setPortCandidatesEnabled(false);
            notifyChange();
            return;
        }
        if (attempt + 1 < checks)
            QTimer::singleShot(recheckMs, this, [this, port, attempt] { checkListeningPort(port, attempt + 1); });
        if (const auto next = std::exchange(m_portToCheck, std::nullopt); next && *next != port)
            checkListeningPort(*next, 0);
    });
}

void SessionController::handleModelCandidate(const QString &text)
{
    const auto model = sessions::ClaudeModelSwitch::detect(text);
    if (!model || model == m_modelName)
        return;
    m_modelName = *model;
    emit agentStateChanged();
    notifyChange();
}

void SessionController::onChildEnded(std::optional<int> exitCode)
{
    m_hasExited = true;
    cancelAutoResume();
    for (QTimer *timer : {m_statusTimer, m_readinessTimer, m_interruptGuard, m_resumeTimer})
        if (timer)
            timer->stop();
    if (m_hookEventsPath)
        QFile::remove(*m_hookEventsPath);
    removeSettingsFile();
    if (const auto error = m_view ? m_view->processFolderError() : std::nullopt) {
        // The folder went, or closed, between the look and the child's start: nothing ran.
        failInFolder(*error);
        showFolderFailure();
        return;
    }
    const SessionStatus status = sessions::exitStatus(exitCode);
    if (status.value == SessionStatus::Case::failed) {
        // The child's last words on screen ("claude: command not found") say why; a refusal of
        // its arguments, before the CLI ever showed its input box, says so above them, where it
        // names the argument (later, such a line is more likely a tool's output).
        const std::optional<QString> refused =
            m_inputBoxSince.isValid() ? std::nullopt : refusalWords(writtenLines().join(u'\n'));
        const QString words = refused.value_or(lastWords());
        if (!words.isEmpty())
            noteFailure(words);
    }
    setStatus(status);
    setNeedsAttention(true);
    if (m_view && !m_terminated) {
        const bool failed = status.value == SessionStatus::Case::failed;
        requestAISummary(failed ? ai::Feature::errorSummaries : ai::Feature::sessionSummaries,
                         screenLines(ai::terminalLinesForSummary).join(QLatin1Char('\n')),
                         failed ? QStringLiteral("Explain the concrete failure and the most useful next step in one short sentence.")
                                : QStringLiteral("Summarize what this session accomplished in 8 to 14 words."));
    }
}

bool SessionController::failIfFolderGone()
{
    const int error = folderProblem(m_launch.workingDirectory);
    if (error == 0)
        return false;
    failInFolder(error);
    return true;
}

void SessionController::failInFolder(int error)
{
    m_folderGone = true;
    m_folderWords = folderWords(m_launch.workingDirectory, error);
    failToStart(m_folderWords);
}

void SessionController::showFolderFailure()
{
    showStartFailure(m_folderWords);
}

void SessionController::refuseToStart(const QString &words)
{
    failToStart(words);
    showStartFailure(words);
}

void SessionController::showStartFailure(const QString &words)
{
    m_startFailureWords = words;
    // Nothing else writes to this screen: written again at each size, it wraps there.
    writeStartFailure();
    connect(m_view.data(), &platform::TerminalView::sizeChanged, this, &SessionController::writeStartFailure,
            Qt::UniqueConnection);
}

void SessionController::writeStartFailure()
{
    if (!m_view)
        return;
    // Home and clear first: the lines written at the last size go.
    m_view->feed(QByteArray("\x1b[H\x1b[2J") + terminalLines(m_startFailureWords, m_view->screenColumns()));
}

void SessionController::removeSettingsFile()
{
    if (m_settingsFilePath)
        QFile::remove(*std::exchange(m_settingsFilePath, std::nullopt));
}

void SessionController::failToStart(const QString &why)
{
    m_hasExited = true;
    noteFailure(why);
    setStatus(SessionStatus::failed(127));
    setNeedsAttention(true);
}

std::optional<QString> SessionController::refusalWords(const QString &said)
{
    if (!SessionKinds::isBuiltInAgent(m_launch.kind))
        return std::nullopt;
    const QString cli = SessionKinds::toRaw(m_launch.kind);
    const auto refused = CliArguments::refusal(cli, sessions::ANSI::strip(said));
    if (!refused)
        return std::nullopt;
    m_argumentRefusal = refused;
    const AgentTool *tool = agentTool(cli);
    const QString name = tool ? tool->name : cli;
    const std::optional<QString> version = m_launch.cliVersion ? m_launch.cliVersion() : std::nullopt;
    const auto parsed = version ? CliVersion::parse(*version) : std::nullopt;
    const QString found = parsed ? parsed->text() : version ? *version : L("tools.versionUnknown");
    if (refused->needed)
        return L10n::format(L("tools.cliRefusedArgument"), {name, found, refused->needed->text(), refused->line});
    return L10n::format(L("tools.cliRefusedArgumentNewer"), {name, found, refused->line});
}

void SessionController::noteFailure(const QString &text)
{
    const QString clean = text.trimmed();
    if (clean.isEmpty() || clean == m_failureText)
        return;
    m_failureText = clean;
    logChat(QStringLiteral("failure"), clean);
    emit agentStateChanged();
    notifyChange();
}

std::optional<QString> SessionController::transcriptPath() const
{
    if (m_telemetry && m_telemetry->boundURL)
        return m_telemetry->boundURL;
    return m_binding.boundPath;
}

bool SessionController::isStatusTickRunning() const
{
    return m_statusTimer && m_statusTimer->isActive();
}

void SessionController::statusTick()
{
    // What the CLI drew before its terminal was resized, cut or moved to fit, is no screen of its
    // own: read once it has drawn again (or stood a while, a CLI that does not redraw).
    if (m_hasExited || m_terminated || !m_view || awaitsRedraw())
        return;
    sessions::TickFacts facts;
    facts.now = QDateTime::currentDateTimeUtc();
    facts.lastOutputAt = m_lastOutputAt;
    facts.hasExited = m_hasExited;
    facts.screenRows = bottomRows(screenRowsForStatus);
    facts.screenFull = !facts.screenRows.isEmpty() && !facts.screenRows.last().isEmpty();
    while (!facts.screenRows.isEmpty() && facts.screenRows.last().isEmpty())
        facts.screenRows.removeLast();
    if (SessionKinds::isBuiltInAgent(m_launch.kind)) {
        facts.questionRows = questionLines();
        // Only a CLI that has not worked yet, or not shown its box, is looked at for it.
        if (!m_book.userHasInteracted || !m_inputBoxSince.isValid()) {
            facts.inputBoxShown = composerDraft().has_value();
            noteInputBox(facts.inputBoxShown);
        }
    }
    if (m_hookEventsPath) {
        if (const auto appended = sessions::HookEventsFile::readAppended(*m_hookEventsPath, m_hookEventsOffset)) {
            // Only whole lines; the rest is read again with the next tick.
            const qsizetype end = appended->lastIndexOf('\n') + 1;
            m_hookEventsOffset += quint64(end);
            facts.newHookEvents = ClaudeHookFeed::events(QString::fromUtf8(appended->left(end)));
        }
    }
    if (m_launch.agentSpec) {
        facts.busyMatchers = m_busyMatchers;
        facts.waitingMatchers = m_waitingMatchers;
    }
    facts.backgroundTasksOpen = backgroundTasksOpen();
    applyEffects(sessions::statusTick(m_book, facts));
    // A question before the first prompt: what stood before it was no box to take one yet
    // (codex and gemini draw theirs a moment before their sign-in or trust screens), and
    // what the user types into it answers the screen.
    if (m_book.cliQuestion && !m_book.userHasInteracted && m_inputBoxSince.isValid()) {
        m_inputBoxSince = QDateTime();
        logChat(QStringLiteral("inputBoxGone"), QString());
    }
}

void SessionController::applyEffects(const sessions::StatusEffects &effects)
{
    bool stateChanged = false;
    if (m_pendingRequest != m_book.pendingRequest || m_pendingRequestID != m_book.pendingRequestID) {
        m_pendingRequest = m_book.pendingRequest;
        m_pendingRequestID = m_book.pendingRequestID;
        stateChanged = true;
    }
    if (m_status != m_book.status) {
        m_status = m_book.status;
        emit statusChanged();
    }
    if (m_needsAttention != m_book.needsAttention) {
        m_needsAttention = m_book.needsAttention;
        emit needsAttentionChanged();
    }
    if (effects.attention)
        Q_EMIT attentionRequested();
    if (effects.conversationReset) {
        m_contextUsed.reset();
        stateChanged = true;
    }
    if (stateChanged)
        emit agentStateChanged();
    if (effects.changed || stateChanged)
        notifyChange();
}

} // namespace kavrit
