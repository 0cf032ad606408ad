/*
 * Drives one chat session through a child process: requests go out as lines, and the child's
 * output comes back as signals. Output is split into lines, decoded by ChatStream and passed to
 * handle(), while text deltas gather in m_live until it reports due or another event flushes them.
 * The started and exited flags are only ever raised, so an engine launches at most once and writes
 * nothing before launch or after exit.
 */
#include "app/chat/ChatEngine.h"

#include "app/chat/ChatTrace.h"

namespace kavrit {

ChatEngine::ChatEngine(const QString &sessionID, bool resume, QObject *parent)
    : ChatTransport(parent), m_sessionID(sessionID), m_resume(resume)
{
    connect(&m_live, &LiveText::due, this, &ChatEngine::flush);
}

ChatEngine::~ChatEngine()
{
    // Releasing an engine does not end its child (the owner stops it first), but the
    // process object must not wait for it here.
    ChatChild::release(m_process, this);
}

std::optional<QString> ChatEngine::launchCommand(const std::optional<QString> &permissionMode,
                                                 const QStringList &extraArguments) const
{
    return ChatStream::launchCommand(m_sessionID, m_resume, permissionMode.value_or(QStringLiteral("default")),
                                     extraArguments);
}

void ChatEngine::launch(const ChatLaunch &launch)
{
    if (m_started)
        return;
    m_started = true;
    // Made before the child starts, because readOutput() drops out when there is no splitter.
    m_splitter = std::make_unique<StreamLineSplitter>();
    ChatChild::start(m_process, launch, this, m_stderrTail, [this] { readOutput(); },
                     [this](int status) { handleExit(status); });
}

bool ChatEngine::send(const QString &prompt)
{
    const auto line = ChatStream::userMessage(prompt);
    // False when the prompt gives no line or the child is not running, so the caller can tell that
    // nothing was sent.
    return line && writeLine(*line);
}

void ChatEngine::setModel(const QString &model)
{
    if (!m_started || m_exited)
        return;
    if (const auto line = ChatStream::setModel(model, nextRequestID()))
        writeLine(*line);
}

void ChatEngine::interrupt()
{
    if (!m_started || m_exited)
        return;
    if (const auto line = ChatStream::interrupt(nextRequestID()))
        writeLine(*line);
}

void ChatEngine::stop()
{
    if (!m_started || m_exited)
        return;
    ChatChild::terminate(m_process);
}

bool ChatEngine::writeLine(const QByteArray &line)
{
    if (!m_started || m_exited)
        return false;
    return ChatChild::writeLine(m_process, line);
}

bool ChatEngine::writeLine(const QString &line)
{
    return writeLine(line.toUtf8());
}

QString ChatEngine::nextRequestID()
{
    // Counting up before use gives each request of this engine its own id.
    return QStringLiteral("kavrit-") + QString::number(++m_requestCounter);
}

void ChatEngine::readOutput()
{
    if (m_exited || !m_splitter)
        return;
    const QByteArray chunk = m_process.readAllStandardOutput();
    // Every line is handled in the order the child wrote it, so a message start resets
    // the live text before that message's first delta lands.
    for (const QByteArray &line : m_splitter->consumeRaw(chunk)) {
        // handle() emits signals, and a slot may bring on the exit, so the flag is checked again
        // before each line.
        if (m_exited)
            return;
        if (const auto event = ChatStream::event(QByteArrayView(line)))
            handle(*event);
    }
}

void ChatEngine::handle(const ChatStream::Event &event)
{
    using K = ChatStream::Event::Kind;
    switch (event.kind) {
    // Deltas return before the flush below, so that many small pieces can go out in one signal.
    case K::textDelta: m_live.appendAnswer(event.text); return;
    case K::thinkingDelta: m_live.appendSecond(event.text); return;
    default: break;
    }
    // Live text written before this event is shown before it.
    flush();
    switch (event.kind) {
    case K::ready: emit ready(event.model, event.slashCommands); break;
    case K::turnEnded:
        // Set before turnEnded is emitted, so a slot reading it finds this turn's text; a turn
        // without an error clears the previous one.
        m_turnFailure = event.isError ? event.text : QString();
        resetLive();
        emit turnEnded(event.isError, event.costUSD);
        break;
    case K::messageStarted: resetLive(); break;
    case K::approvalRequested:
        emit approvalRequested(event.requestID.value_or(QString()), event.toolName, event.detail, event.inputJSON);
        break;
    case K::controlResponse:
    case K::textDelta:
    case K::thinkingDelta: break;
    }
}

void ChatEngine::flush()
{
    if (m_exited)
        return;
    QString answer;
    QString reasoning;
    if (m_live.take(&answer, &reasoning))
        emit liveTextChanged(answer, reasoning);
}

void ChatEngine::resetLive()
{
    m_live.reset();
    // The empty pair tells listeners to clear the text they show; emptying the buffer alone would
    // leave it standing.
    emit liveTextChanged(QString(), QString());
}

void ChatEngine::handleExit(int status)
{
    if (m_exited)
        return;
    // Raised before the signal, so a slot of exited() that calls send() or stop() gets an early
    // return. The disconnect then keeps later process signals from reaching this engine.
    m_exited = true;
    m_process.disconnect(this);
    if (status != 0)
        chatTrace(QStringLiteral("engine exit=") + QString::number(status) + QStringLiteral(" stderr=")
                  + m_stderrTail.text());
    emit exited(status);
}

} // namespace kavrit
