#include "app/services/chat/ChatEngine.h"

#include "app/services/chat/ChatTrace.h"
#include "core/base/CliFolders.h"

#include <QDir>
#include <QFileInfo>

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

bool ChatEngine::transcriptExists(const QString &sessionID, const QString &claudeFolder)
{
    if (!ChatStream::isUuidShaped(sessionID))
        return false;
    const QDir projects(claudeFolder + QStringLiteral("/projects"));
    const QString name = sessionID.toLower() + QStringLiteral(".jsonl");
    for (const QString &project : projects.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (QFileInfo::exists(projects.filePath(project + u'/' + name)))
            return true;
    return false;
}

bool ChatEngine::findsConversationGone(const ChatLaunch &launch)
{
    if (m_gone)
        return true;
    if (m_started || !m_resume || transcriptExists(m_sessionID, claudeFolder(launch)))
        return false;
    // The CLI would refuse ("No conversation found"): nothing starts on it.
    m_gone = true;
    emit conversationGone();
    return true;
}

QString ChatEngine::claudeFolder(const ChatLaunch &launch)
{
    // Where the CLI, started there with that environment, keeps its conversations.
    return CliFolders::resolve(launch.environment, QDir::homePath(), launch.workingDirectory).claude;
}

void ChatEngine::launch(const ChatLaunch &launch)
{
    if (m_started || findsConversationGone(launch))
        return;
    m_started = true;
    ChatLaunch effective = launch;
    if (!m_resume && transcriptExists(m_sessionID, claudeFolder(launch))) {
        // Started anew on an id the CLI already has a conversation for: it would refuse.
        m_resume = true;
        const QString fresh = QStringLiteral("--session-id ") + m_sessionID;
        for (QString &argument : effective.arguments)
            argument.replace(fresh, QStringLiteral("--resume ") + m_sessionID);
    }
    m_splitter = std::make_unique<StreamLineSplitter>();
    if (!ChatChild::start(m_process, effective, this, m_stderrTail, [this] { readOutput(); },
                          [this](int status) { handleExit(status); }))
        return;
    // Ahead of any message: the rules hold from the first call on.
    if (m_settings)
        writeSettings();
}

void ChatEngine::applySettings(const QJsonObject &settings)
{
    m_settings = settings;
    if (m_started && !m_exited)
        writeSettings();
}

void ChatEngine::writeSettings()
{
    const QString id = nextRequestID();
    if (const auto line = ChatStream::applySettings(*m_settings, id); line && writeLine(*line)) {
        m_settingsRequests.append(id);
        chatTrace(QStringLiteral("settings given: ") + *line);
    } else {
        emit settingsRefused(QStringLiteral("The settings could not be written to claude."));
    }
}

bool ChatEngine::send(const QString &prompt)
{
    const auto line = ChatStream::userMessage(prompt);
    if (!line || !writeLine(*line))
        return false;
    m_turnRunning = true;
    return true;
}

void ChatEngine::setModel(const QString &model)
{
    if (!m_started || m_exited)
        return;
    const QString id = nextRequestID();
    if (const auto line = ChatStream::setModel(model, id); line && writeLine(*line))
        m_modelRequests.append(id);
}

void ChatEngine::interrupt()
{
    if (!m_started || m_exited)
        return;
    if (const auto line = ChatStream::interrupt(nextRequestID()); line && writeLine(*line))
        m_interrupting = m_turnRunning;
}

void ChatEngine::stop()
{
    if (!m_started || m_exited)
        return;
    m_stopping = true;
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
        if (m_exited)
            return;
        if (const auto event = ChatStream::event(QByteArrayView(line)))
            handle(*event);
    }
}

void ChatEngine::handle(const ChatStream::Event &event)
{
    using K = ChatStream::Event::Kind;
    if (event.kind != K::retrying && event.kind != K::controlResponse)
        endReconnecting();
    switch (event.kind) {
    case K::textDelta: m_live.appendAnswer(event.text); return;
    case K::thinkingDelta: m_live.appendSecond(event.text); return;
    default: break;
    }
    // Live text written before this event is shown before it.
    flush();
    switch (event.kind) {
    case K::ready: emit ready(event.model, event.slashCommands); break;
    case K::turnEnded: {
        resetLive();
        // An interrupted turn ends "with an error" in the CLI's terms; to the user it stopped.
        const bool failedTurn = event.isError && !m_interrupting;
        m_interrupting = false;
        m_turnRunning = false;
        m_turnFailure.clear();
        if (failedTurn) {
            const QString text = event.text.isEmpty() ? m_stderrTail.text() : event.text;
            m_turnFailure = text;
            chatTrace(QStringLiteral("turn failed: ") + text);
            emit failed(text);
        }
        emit turnEnded(failedTurn, event.costUSD);
        break;
    }
    case K::messageStarted: resetLive(); break;
    case K::approvalRequested:
        emit approvalRequested(event.requestID.value_or(QString()), event.toolName, event.detail, event.inputJSON,
                               event.toolUseID);
        break;
    case K::controlResponse:
        if (event.requestID && m_modelRequests.removeOne(*event.requestID)) {
            if (event.success && event.model)
                emit modelChanged(*event.model);
            else if (!event.success)
                emit modelRefused(event.text, event.model);
        } else if (event.requestID && m_settingsRequests.removeOne(*event.requestID) && !event.success) {
            chatTrace(QStringLiteral("settings refused: ") + event.text);
            emit settingsRefused(event.text);
        }
        break;
    case K::retrying:
        m_reconnecting = true;
        emit reconnecting(event.text, event.attempt, event.attempts);
        break;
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
    emit liveTextChanged(QString(), QString());
}

void ChatEngine::endReconnecting()
{
    if (!m_reconnecting)
        return;
    m_reconnecting = false;
    emit reconnecting(QString(), 0, 0);
}

void ChatEngine::handleExit(int status)
{
    if (m_exited)
        return;
    endReconnecting();
    m_exited = true;
    m_process.disconnect(this);
    const QString tail = m_stderrTail.text();
    if (status != 0)
        chatTrace(QStringLiteral("engine exit=") + QString::number(status) + QStringLiteral(" stderr=") + tail);
    // A refusal at start ("cannot be used with root", "Session ID ... is already in use")
    // is only on standard error: it reaches the user in the CLI's words.
    if (status != 0 && !m_stopping && !tail.isEmpty())
        emit failed(tail);
    emit exited(status);
}

} // namespace kavrit
