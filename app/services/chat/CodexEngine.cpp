/*
 * Drives a codex app-server child over its standard streams: the launch sends the handshake, its
 * answer opens or resumes a thread, and the started thread lets queued prompts run one at a time.
 * Output is split into lines, decoded into events and dispatched by one handler, which sets the
 * state that starting a turn depends on. Prompts taken before the thread is ready wait in the
 * queue. A finished turn starts the next prompt, while the child's exit closes the running turn
 * and starts nothing more.
 */
#include "app/services/chat/CodexEngine.h"

#include "app/services/chat/ChatTrace.h"
#include "core/tools/ToolPathRescue.h"

#include <utility>

namespace kavrit {

CodexEngine::CodexEngine(const std::optional<QString> &threadID, QObject *parent)
    : ChatTransport(parent), m_threadID(threadID)
{
    connect(&m_live, &LiveText::due, this, &CodexEngine::flush);
}

CodexEngine::~CodexEngine()
{
    ChatChild::release(m_process, this);
}

QString CodexEngine::launchCommand(bool prelude, const QStringList &toolFolders)
{
    // exec replaces the shell, so the running process is codex itself and not a shell around it.
    const QString command = QStringLiteral("exec codex app-server");
    return prelude ? ToolPathRescue::shellPrelude(toolFolders) + command : command;
}

void CodexEngine::launch(const ChatLaunch &launch, const QString &version)
{
    if (m_started)
        return;
    // Set before the start because writeLine refuses until then. It stays set when the start
    // fails, so one engine never launches twice.
    m_started = true;
    m_projectPath = launch.workingDirectory;
    m_splitter = std::make_unique<StreamLineSplitter>();
    if (!ChatChild::start(m_process, launch, this, m_stderrTail, [this] { readOutput(); },
                          [this](int status) { handleExit(status); }))
        return;
    // Only the handshake goes out here; the thread is opened once the server has answered it.
    sendLine(CodexAppServer::initialize(CodexAppServer::clientName(), version.isEmpty() ? QStringLiteral("dev") : version));
}

bool CodexEngine::send(const QString &prompt)
{
    // A rejected handshake or thread leaves no thread to run the prompt on.
    if (!m_started || m_exited || m_threadFailed)
        return false;
    // True means queued, not running: during the handshake or another turn, startTurn returns at
    // once and the prompt waits.
    m_queue.enqueue(prompt);
    startTurn();
    return true;
}

void CodexEngine::interrupt()
{
    if (!m_queue.running)
        return;
    m_interrupted = true;
    // The turn id arrives with turnAccepted. An interrupt asked for earlier is remembered and sent
    // from there.
    if (m_threadID && m_currentTurnID)
        sendLine(CodexAppServer::interruptTurn(*m_threadID, *m_currentTurnID));
    else
        m_interruptWhenAccepted = true;
}

void CodexEngine::stop()
{
    if (!m_started || m_exited)
        return;
    m_stopping = true;
    m_queue.clear();
    ChatChild::terminate(m_process);
}

bool CodexEngine::writeLine(const QByteArray &line)
{
    if (!m_started || m_exited)
        return false;
    return ChatChild::writeLine(m_process, line);
}

bool CodexEngine::sendLine(const std::optional<QString> &line)
{
    return line && writeLine(line->toUtf8());
}

void CodexEngine::openThread()
{
    // With the old id forgotten, isOtherThread lets the new thread's events through, and
    // threadStarted reports the new id as a change.
    m_threadID.reset();
    m_currentTurnID.reset();
    m_threadReady = false;
    m_threadFailed = false;
    writeThreadOpen(std::nullopt);
}

void CodexEngine::writeThreadOpen(const std::optional<QString> &resuming)
{
    // Tells a later rejection whether a resume failed, which means the conversation is gone, or a
    // new thread did.
    m_resuming = resuming.has_value();
    sendLine(CodexAppServer::openThread(resuming, m_projectPath, sandbox, model, threadConfig));
}

void CodexEngine::readOutput()
{
    if (m_exited || !m_splitter)
        return;
    const QByteArray chunk = m_process.readAllStandardOutput();
    for (const QByteArray &line : m_splitter->consumeRaw(chunk)) {
        // Handling a line can lead to the exit being reported; the remaining lines are then
        // dropped.
        if (m_exited)
            return;
        if (const auto event = CodexAppServer::event(QByteArrayView(line)))
            handle(*event);
    }
}

bool CodexEngine::isOtherThread(const CodexAppServer::Event &event) const
{
    // An event without a thread id, or one that comes before a thread is known, counts as this
    // thread's.
    return event.threadID && m_threadID && *event.threadID != *m_threadID;
}

void CodexEngine::endReconnecting()
{
    // Progress clears the count, so only retries with no progress between them add up to giving
    // up.
    m_turnRetries = 0;
    if (!m_reconnecting)
        return;
    m_reconnecting = false;
    emit reconnecting(QString(), 0, 0);
}

void CodexEngine::handle(const CodexAppServer::Event &event)
{
    using K = CodexAppServer::Event::Kind;
    if (event.kind == K::serverRequest) {
        // Every request is answered, or the server waits on it for good.
        sendLine(CodexAppServer::answer(event.requestID, event.text));
        chatTrace(QStringLiteral("codex server request declined: ") + event.text);
        return;
    }
    // A sub-agent's thread or an old thread writes too; only this thread's turn is ours.
    if (isOtherThread(event))
        return;
    // These kinds are no sign that the reply moves again. If a retry reset the counter here, the
    // limit would never be reached.
    switch (event.kind) {
    case K::retrying:
    case K::warning:
    case K::rejected:
    case K::ready:
    case K::turnAccepted: break;
    default: endReconnecting(); break;
    }
    switch (event.kind) {
    case K::answerDelta:
        // The first answer text takes the place of the reasoning or activity shown so far.
        m_live.clearSecond();
        m_live.appendAnswer(event.text);
        return;
    case K::reasoningDelta: m_live.appendSecond(event.text); return;
    default: break;
    }
    // Pending live text goes out before the event that follows it, which keeps the child's order.
    flush();
    switch (event.kind) {
    case K::ready:
        sendLine(CodexAppServer::initialized());
        // Without a known id this opens a new thread; with one it resumes that thread.
        writeThreadOpen(m_threadID);
        break;
    case K::threadStarted: {
        // A thread announced while this one is open is another's (a sub-agent's).
        if (event.threadID && m_threadID && m_threadReady && *event.threadID != *m_threadID)
            break;
        // A resumed thread comes back with the id already known, so threadChanged is emitted only
        // for a new one.
        const bool changed = m_threadID != event.text;
        m_threadID = event.text;
        m_threadReady = true;
        m_threadFailed = false;
        if (changed)
            emit threadChanged(event.text);
        // Prompts queued during the handshake get their first chance to run here.
        startTurn();
        break;
    }
    case K::turnAccepted:
        m_currentTurnID = event.text;
        if (m_interruptWhenAccepted) {
            m_interruptWhenAccepted = false;
            if (m_threadID)
                sendLine(CodexAppServer::interruptTurn(*m_threadID, event.text));
        }
        break;
    case K::turnStarted: emit turnStarted(); break;
    case K::activity:
        // An activity replaces the previous one instead of adding to it, and is shown without
        // waiting for the next due update.
        m_live.replaceSecond(event.text);
        flush();
        break;
    case K::turnCompleted:
        if (event.failure)
            m_turnFailure = event.failure;
        finishTurn();
        break;
    // Only recorded; finishTurn reports it when the turn ends.
    case K::failed: m_turnFailure = event.text; break;
    case K::retrying:
    case K::warning:
        if (!m_queue.running) {
            chatTrace(QStringLiteral("codex: ") + event.text);
            break;
        }
        m_reconnecting = true;
        emit reconnecting(event.text, 0, 0);
        // Warnings are shown but not counted. Were the limit 3, three retries would be waited
        // through and the fourth would give up, once per turn.
        if (event.kind == K::retrying && ++m_turnRetries > CodexAppServer::retriesAllowed && !m_gaveUp)
            giveUp(event.failure.value_or(event.text));
        break;
    case K::serverRequest: break;
    case K::rejected:
        switch (event.request) {
        case CodexAppServer::Request::initialize:
            chatTrace(QStringLiteral("codex initialize rejected: ") + event.text);
            m_threadFailed = true;
            emit failed(event.text);
            emit turnEnded(event.text);
            break;
        case CodexAppServer::Request::thread:
            // Read and cleared in one step, so the rejection of a later new thread is not taken
            // for a failed resume.
            if (std::exchange(m_resuming, false)) {
                // The thread to resume is not there ("no rollout found"): a new one opens only
                // on the user's word (openThread), never by itself.
                chatTrace(QStringLiteral("codex thread not resumed: ") + event.text);
                m_threadID.reset();
                m_threadFailed = true;
                m_queue.clear();
                emit conversationGone();
            } else {
                chatTrace(QStringLiteral("codex thread rejected: ") + event.text);
                m_threadFailed = true;
                m_queue.clear();
                emit failed(event.text);
                emit turnEnded(event.text);
            }
            break;
        // The turn goes on, so its end is judged as that of an uninterrupted one.
        case CodexAppServer::Request::interrupt: m_interrupted = false; break;
        default:
            // A rejected turn request is closed here with the server's words, and the next prompt
            // gets its chance.
            m_turnFailure = event.text;
            finishTurn();
            break;
        }
        break;
    case K::answerDelta:
    case K::reasoningDelta: break;
    }
}

void CodexEngine::giveUp(const QString &words)
{
    chatTrace(QStringLiteral("codex: given up after %1 retries: ").arg(CodexAppServer::retriesAllowed) + words);
    // Set before the interrupt, because these words outrank the interrupted flag when the turn's
    // outcome is chosen.
    m_gaveUp = words;
    interrupt();
}

void CodexEngine::startTurn()
{
    // These conditions let send, threadStarted and finishTurn all call this freely: a turn starts
    // only on an open thread with none running and a prompt waiting.
    if (m_exited || !m_threadReady || !m_threadID || m_queue.running || m_queue.isEmpty())
        return;
    const std::optional<QString> prompt = m_queue.startNext();
    if (!prompt)
        return;
    ++m_turnRequestID;
    // Everything the previous turn left behind is cleared before the request is written.
    m_live.reset();
    m_turnFailure.reset();
    m_interrupted = false;
    m_turnRetries = 0;
    m_gaveUp.reset();
    m_currentTurnID.reset();
    if (sendLine(CodexAppServer::startTurn(m_turnRequestID, *m_threadID, *prompt, sandbox, model, effort))) {
        emit turnStarted();
        return;
    }
    // The request was not written, so no completion will come; the turn is closed here.
    m_queue.finish();
    const QString tail = m_stderrTail.text();
    emit failed(tail);
    emit turnEnded(tail);
}

void CodexEngine::finishTurn()
{
    // A second end for the same turn, such as a completion after a rejection, is ignored.
    if (!m_queue.running)
        return;
    m_queue.finish();
    m_currentTurnID.reset();
    m_live.reset();
    emit liveTextChanged(QString(), QString());
    // Giving up wins over an interrupt, and an interrupt hides whatever failure the server
    // reported. A plain success leaves this empty.
    const std::optional<QString> failure = m_gaveUp ? m_gaveUp : m_interrupted ? std::nullopt : m_turnFailure;
    // Cleared before the signals: a slot that sends a prompt starts the next turn at once, and a
    // later reset would wipe that turn's state.
    m_interrupted = false;
    m_turnFailure.reset();
    m_gaveUp.reset();
    if (failure) {
        chatTrace(QStringLiteral("codex turn failed: ") + *failure);
        emit failed(*failure);
    }
    emit turnEnded(failure);
    startTurn();
}

void CodexEngine::flush()
{
    if (m_exited)
        return;
    QString answer;
    QString activity;
    if (m_live.take(&answer, &activity))
        emit liveTextChanged(answer, activity);
}

void CodexEngine::handleExit(int status)
{
    if (m_exited)
        return;
    endReconnecting();
    // Set before the signals below, so a slot that calls send is refused.
    m_exited = true;
    m_threadReady = false;
    m_process.disconnect(this);
    const QString tail = m_stderrTail.text();
    if (status != 0)
        chatTrace(QStringLiteral("codex app-server exit=") + QString::number(status) + QStringLiteral(" stderr=")
                  + tail);
    // Stopping the engine ends its turn; that is the user's doing, not a failure.
    const bool quiet = (m_interrupted && !m_gaveUp) || m_stopping;
    // No completion can arrive any more, so the running turn is ended here. With status 9 and no
    // error output, it fails as "codex app-server exited with status 9"; with status 0 and no
    // output, it ends without a failure.
    if (m_queue.running) {
        m_queue.finish();
        emit liveTextChanged(QString(), QString());
        std::optional<QString> failure;
        if (m_gaveUp && !m_stopping) {
            failure = m_gaveUp;
        } else if (!quiet) {
            if (!tail.isEmpty())
                failure = tail;
            else if (status != 0)
                // A crash mid-turn is a failure even when the child said nothing.
                failure = QStringLiteral("codex app-server exited with status ") + QString::number(status);
        }
        if (failure)
            emit failed(*failure);
        emit turnEnded(failure);
    } else if (status != 0 && !quiet && !tail.isEmpty()) {
        // It refused to start or died between turns: the user reads why.
        emit failed(tail);
    }
    emit exited(status);
}

} // namespace kavrit
