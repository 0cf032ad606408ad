/*
 * Runs one session from launch to end, either as a child process behind pipes or through a chat
 * transport that takes the prompts instead. Output travels from the child through appendOutput()
 * into a bounded list of lines, which screenLines() copies out tidied; input travels through
 * sendInput() to the child. Process exits, prompts, approvals and titles change fields of this
 * object, and the setters tell listeners by signal. Process groups are collected while the session
 * runs, because terminate() and hasLiveProcessGroup() work on that set. Once terminate() has run,
 * start() does nothing.
 */
#include "app/sessions/SessionController.h"

#include "app/chat/ChatTransport.h"
#include "app/base/LoginEnv.h"
#include "app/base/SessionText.h"
#include "core/shell/TerminalText.h"
#include "core/tools/ToolPathRescue.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>
#include <unistd.h>

namespace kavrit {
namespace {

// Finished lines kept by appendOutput(); the unfinished last line is held apart and does not
// count.
constexpr int screenLimit = 2000;

// The raw name of a built-in agent serves as its command. Other kinds give an empty string, which
// start() turns into a plain login shell.
QString defaultCommand(SessionKind kind)
{
    return SessionKinds::isBuiltInAgent(kind) ? SessionKinds::toRaw(kind) : QString();
}

// Signal 0 delivers nothing and only tests whether the group can be reached. EPERM also means it
// exists, but belongs to someone else. Values up to 1 are refused because kill() reads -1 as every
// process we may signal and 0 as our own group.
bool groupExists(qint64 group)
{
    if (group <= 1)
        return false;
    return ::kill(static_cast<pid_t>(-group), 0) == 0 || errno == EPERM;
}

} // namespace

SessionController::SessionController(const SessionLaunch &launch, QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_launch(launch), m_userTitle(launch.title),
      m_lastOutputAt(QDateTime::currentDateTimeUtc())
{
}

SessionController::~SessionController()
{
    if (!m_process)
        return;
    // The handlers capture this session, so they must be cut off before the kill below makes the
    // process report its end to a half-destroyed object.
    m_process->disconnect(this);
    if (m_process->state() == QProcess::NotRunning)
        return;
    // The group goes first, to take along whatever the child started. The later kill() on the
    // process object still reaches the child itself when no separate group was found.
    if (const auto group = childProcessGroup())
        ::kill(static_cast<pid_t>(-*group), SIGKILL);
    // Never wait for the child here (this runs on the GUI thread, and QProcess would wait up
    // to 30 s in its own destructor): the process object outlives the session until the
    // child is reaped, or until the application object goes.
    QProcess *orphan = m_process;
    m_process = nullptr;
    orphan->setParent(QCoreApplication::instance());
    QObject::connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
    orphan->kill();
}

void SessionController::start()
{
    // Chat sessions have no child. The process object is kept after the child exits, so a session
    // starts at most once.
    if (m_launch.chat || m_process || m_terminated)
        return;
    m_process = new QProcess(this);
    // Error output is merged into standard output, so the single read handler below sees both in
    // the order they arrive.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!m_launch.workingDirectory.isEmpty())
        m_process->setWorkingDirectory(m_launch.workingDirectory);
    // Its own session and process group, so stopping the session reaches everything it started
    // and never the program itself.
    m_process->setChildProcessModifier([] { ::setsid(); });

    // Only a missing command falls back to the default. A command that is present but empty stays
    // empty and opens an interactive login shell.
    const QString command = m_launch.command.value_or(defaultCommand(m_launch.kind));
    const QStringList child = QProcessEnvironment::systemEnvironment().toStringList();
    QStringList args;
    // With the login shell's environment captured, the child gets it and a plain shell run;
    // without it, a login shell finds the agents' folders itself, helped by the prelude.
    if (const auto merged = LoginEnv::environment(child)) {
        m_process->setEnvironment(*merged);
        args = command.isEmpty() ? QStringList{QStringLiteral("-l")} : QStringList{QStringLiteral("-c"), command};
    } else {
        m_process->setEnvironment(child);
        if (command.isEmpty())
            args = {QStringLiteral("-l")};
        else
            args = {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
                    ToolPathRescue::shellPrelude(LoginEnv::toolDirectories()) + command};
    }

    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { appendOutput(m_process->readAllStandardOutput()); });
    // Only a normal exit with code 0 is done. A crash whose code happens to be 0 is reported as
    // failed with 1, so a failure never carries 0.
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus exitStatus) {
        if (exitStatus == QProcess::NormalExit && exitCode == 0)
            setStatus(SessionStatus::done());
        else
            setStatus(SessionStatus::failed(exitCode != 0 ? exitCode : 1));
    });
    // A process that never started emits no finished signal, so this is the only report of it. 127
    // is the code shells use for a command they cannot find. Other errors are left to the finished
    // handler.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            setStatus(SessionStatus::failed(127));
    });
    m_process->start(LoginEnv::loginShell(), args);
    // The child may not have reached setsid() yet. It then still shares our group,
    // childProcessGroup() answers none and nothing is recorded here; terminate() asks again for
    // that reason.
    if (const auto group = childProcessGroup())
        m_processGroups.insert(*group);
}

void SessionController::setUserTitle(const QString &title)
{
    if (m_userTitle == title)
        return;
    m_userTitle = title;
    emit titleChanged();
    notifyChange();
}

// Passing none drops the title, and displayTitle() falls through to the next source. Only a title
// that is present is also announced through aiTitleReported.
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

// The first non-empty source wins: the user's title, the AI title, the automatic one, the agent's
// name, then the kind. Setting an empty user title therefore brings the generated ones back.
QString SessionController::displayTitle() const
{
    if (!m_userTitle.isEmpty())
        return m_userTitle;
    if (m_aiTitle && !m_aiTitle->isEmpty())
        return *m_aiTitle;
    if (m_autoTitle && !m_autoTitle->isEmpty())
        return *m_autoTitle;
    if (m_launch.agentSpec && !m_launch.agentSpec->name.isEmpty())
        return m_launch.agentSpec->name;
    return SessionKinds::displayName(m_launch.kind);
}

// An unchanged status is silent, so callers may report the same state repeatedly without waking
// listeners.
void SessionController::setStatus(const SessionStatus &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
    notifyChange();
}

// A session that has ended, done or failed, is not live.
bool SessionController::isLive() const
{
    using C = SessionStatus::Case;
    return m_status.value == C::ready || m_status.value == C::working || m_status.value == C::waiting
           || m_status.value == C::idle;
}

// attentionRequested fires only on the change from false to true; raising the flag again while it
// is up does nothing.
void SessionController::setNeedsAttention(bool value)
{
    if (m_needsAttention == value)
        return;
    m_needsAttention = value;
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
    emit needsAttentionChanged();
    notifyChange();
}

void SessionController::setFontSize(double points)
{
    if (m_fontSize == points)
        return;
    m_fontSize = points;
    emit fontSizeChanged();
}

void SessionController::adjustFont(double step)
{
    // The range is kept here, not in setFontSize(), which takes the value as given. At 27.5 points
    // a step of 1 ends at 28.
    setFontSize(std::clamp(m_fontSize + step, 9.0, 28.0));
    applyTerminalBackground();
}

void SessionController::applyTerminalBackground()
{
    // The terminal view takes its background from the tint; there is no view to paint yet.
}

void SessionController::setTintIndex(const std::optional<int> &index)
{
    if (m_tintIndex == index)
        return;
    m_tintIndex = index;
    applyTerminalBackground();
    notifyChange();
}

void SessionController::setModel(const QString &model)
{
    m_modelName = model;
    emit agentStateChanged();
    notifyChange();
}

void SessionController::setEffort(const QString &effort)
{
    m_effortLevel = effort;
    emit agentStateChanged();
    notifyChange();
}

void SessionController::setPermissionMode(const QString &mode)
{
    m_permissionMode = mode;
    emit agentStateChanged();
    notifyChange();
}

QStringList SessionController::effortOptions() const
{
    if (m_launch.kind == SessionKind::codex)
        return {QStringLiteral("low"),  QStringLiteral("medium"), QStringLiteral("high"),
                QStringLiteral("xhigh"), QStringLiteral("max"),   QStringLiteral("ultra")};
    return {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"), QStringLiteral("xhigh"),
            QStringLiteral("max")};
}

void SessionController::setContextUsage(const std::optional<qint64> &used, const std::optional<qint64> &window)
{
    m_contextUsed = used;
    m_reportedContextWindow = window;
    emit agentStateChanged();
    notifyChange();
}

// The size assumed from the model name alone. A window reported by the agent is stored separately
// by setContextUsage().
qint64 SessionController::contextWindow(const std::optional<QString> &model)
{
    if (!model || model->isEmpty())
        return 200000;
    if (model->startsWith(QStringLiteral("gemini")))
        return 1048576;
    return 200000;
}

void SessionController::setPendingRequest(const std::optional<ApprovalPolicy::Request> &request)
{
    m_pendingRequest = request;
    // Each request gets a fresh id, even if it equals the one before. answerNotification()
    // compares this id, so an answer meant for an earlier request cannot settle the current one.
    m_pendingRequestID = request ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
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
    m_chatApprovals.clear();
    m_pendingRequest.reset();
    m_pendingRequestID.reset();
    emit agentStateChanged();
    notifyChange();
}

// Returns false when the request has been answered, cleared or replaced since the notification was
// shown. Without a transport, the answer is typed into the agent's dialog.
bool SessionController::answerNotification(const ApprovalPolicy::Response &response, const QUuid &requestID,
                                           const QDateTime &at)
{
    Q_UNUSED(at);
    if (!m_pendingRequestID || *m_pendingRequestID != requestID)
        return false;
    if (!m_transport) {
        // The agent's dialog: its first option approves, escape declines.
        using C = ApprovalPolicy::Response::Case;
        switch (response.value) {
        case C::approve: sendInput(QStringLiteral("1")); break;
        case C::deny: sendInput(QString(QChar(27))); break;
        // Options count from 0 here but from 1 in the dialog: option 2 types "3".
        case C::option: sendInput(QString::number(response.option + 1)); break;
        // A typed reply comes from outside the terminal: it must not act as keystrokes.
        case C::text: sendInput(TerminalText::sanitized(response.text) + u'\r'); break;
        }
    }
    // The agent's next screen or status change reports what the answer did.
    m_pendingRequest.reset();
    m_pendingRequestID.reset();
    emit agentStateChanged();
    return true;
}

// The model choice reaches only a transport; a prompt typed into a terminal goes without it.
void SessionController::submitPrompt(const QString &text, const std::optional<QString> &model)
{
    if (m_transport) {
        m_transport->send(text, model);
        return;
    }
    typePrompt(text);
}

void SessionController::typePrompt(const QString &text)
{
    if (m_transport) {
        // A chat session has no terminal: the prompt goes to its engine.
        m_transport->send(text, std::nullopt);
        return;
    }
    // Holds chat prompts back for one second from the moment a prompt is typed into the terminal.
    m_chatPromptsBlockedUntil = QDateTime::currentDateTimeUtc().addMSecs(1000);
    sendInput(text + u'\r');
}

void SessionController::sendInput(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Emitted before the process check and before Enter is converted, so listeners get the
    // carriage return as typed, and get it even when no child is running.
    emit inputSent(bytes);
    // Input typed while the child is still starting waits in the process's buffer, as it
    // would in a terminal's.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Without a terminal line discipline, Enter has to arrive as a line feed.
    bytes.replace('\r', '\n');
    m_process->write(bytes);
}

// Gives an interrupted turn two seconds to report its own end. Arming again restarts the wait, and
// a status that has left working by then is not touched.
void SessionController::armInterruptGuard()
{
    if (!m_interruptGuard) {
        m_interruptGuard = new QTimer(this);
        m_interruptGuard->setSingleShot(true);
        m_interruptGuard->setInterval(2000);
        connect(m_interruptGuard, &QTimer::timeout, this, [this] {
            // No turn result came: settle the turn here.
            if (m_status.value == SessionStatus::Case::working)
                setStatus(SessionStatus::idle());
        });
    }
    m_interruptGuard->start();
}

bool SessionController::interruptGuardArmed() const
{
    return m_interruptGuard && m_interruptGuard->isActive();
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
    // Starting a running timer restarts it, so each notice gets its full five seconds: one shown 3
    // s after another stays until 8 s after the first.
    m_noticeTimer->start();
    emit noticeChanged();
}

// Works on a copy, so the stored lines keep their trailing spaces. The unfinished line is
// included, and blank lines at the end are dropped before the limit counts.
QStringList SessionController::screenLines(int limit) const
{
    QStringList lines = m_screen;
    if (!m_partialLine.isEmpty())
        lines.append(m_partialLine);
    for (QString &line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1) == u' ')
            --end;
        line.truncate(end);
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // Keeps the newest lines: 50 lines with a limit of 20 start at index 30. A negative limit
    // returns them all, 0 none.
    if (limit >= 0 && lines.size() > limit)
        lines = lines.mid(lines.size() - limit);
    return lines;
}

// The session takes ownership of the new transport. The old one is deleted from the event loop, so
// a call made from one of its own signals can return first.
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
}

// Adds a group for terminate() to signal and hasLiveProcessGroup() to watch, beyond the child's
// own.
void SessionController::addProcessGroup(qint64 group)
{
    if (group > 1)
        m_processGroups.insert(group);
}

// None without a running child. A failed getpgid() gives -1, which the lower bound below turns
// into none as well.
std::optional<qint64> SessionController::childProcessGroup() const
{
    if (!m_process || m_process->processId() <= 0)
        return std::nullopt;
    const pid_t group = ::getpgid(static_cast<pid_t>(m_process->processId()));
    // Never our own group: signalling it would stop the program itself.
    if (group <= 1 || group == ::getpgrp())
        return std::nullopt;
    return group;
}

std::optional<qint64> SessionController::foregroundProcessGroup() const
{
    // Pipes have no foreground group; the pseudo-terminal start reports tcgetpgrp here.
    return std::nullopt;
}

bool SessionController::hasLiveProcessGroup() const
{
    return std::any_of(m_processGroups.begin(), m_processGroups.end(), groupExists);
}

// Asks every known group to stop and returns without waiting; hasLiveProcessGroup() tells whether
// something is still there. The timers stop first, so neither can change the session afterwards.
void SessionController::terminate()
{
    m_terminated = true;
    if (m_noticeTimer)
        m_noticeTimer->stop();
    if (m_interruptGuard)
        m_interruptGuard->stop();
    if (m_transport) {
        m_transport->stop();
        m_transport->deleteLater();
        m_transport = nullptr;
    }
    // Asked again because the group may not have been known when start() looked.
    if (const auto group = childProcessGroup())
        m_processGroups.insert(*group);
    const pid_t own = ::getpgrp();
    for (qint64 group : std::as_const(m_processGroups)) {
        // A stopped process does not act on SIGTERM until it continues, hence the SIGCONT after
        // it. Our own group is skipped even if it was added to the set.
        if (group <= 1 || group == own)
            continue;
        ::kill(static_cast<pid_t>(-group), SIGTERM);
        ::kill(static_cast<pid_t>(-group), SIGCONT);
    }
}

void SessionController::reportSlashCommands(const QStringList &commands)
{
    Q_EMIT slashCommandsReported(commands);
}

void SessionController::notifyChange()
{
    emit changed();
}

// Output arrives in pieces that can end mid-line, so the unfinished rest is put in front of the
// next piece. With "ab" held, the piece "c\r\nde" stores the line "abc" and holds "de".
void SessionController::appendOutput(const QByteArray &bytes)
{
    m_lastOutputAt = QDateTime::currentDateTimeUtc();
    QString text = m_partialLine + m_decoder.decode(bytes);
    text.remove(u'\r');
    QStringList lines = text.split(u'\n');
    // split() returns at least one element, so takeLast() always has one to take; it is empty when
    // the piece ended with a line feed.
    m_partialLine = lines.takeLast();
    m_screen.append(lines);
    // Drops the oldest lines: with 2015 stored, the first 15 go.
    if (m_screen.size() > screenLimit)
        m_screen.remove(0, m_screen.size() - screenLimit);
    emit outputReceived();
}

} // namespace kavrit
