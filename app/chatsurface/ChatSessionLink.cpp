/*
 * Runs the chat turns of one session and keeps the state that the chat surface shows. startEngine
 * picks an engine by session kind, and from then on the engine's signals drive live text,
 * approvals, turn end and exit. A prompt waits in the queue while a turn runs, joins the pending
 * list when it is sent, and leaves it once reconcile matches it to the transcript. Engine results,
 * engine exit and unanswered interrupts all meet in endTurn. Approvals are stored in the session
 * and answered here with control lines to the Claude engine.
 */
#include "app/chatsurface/ChatSessionLink.h"

#include "app/chat/ChatEngine.h"
#include "app/chat/CodexEngine.h"
#include "app/sessions/SessionController.h"
#include "core/chat/ChatPlan.h"
#include "core/chat/ChatQuestion.h"
#include "core/chat/ChatStream.h"
#include "core/chat/CodexStream.h"
#include "core/sessions/TranscriptBinding.h"
#include "core/transcripts/ConversationHandoff.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kavrit {
namespace {

const QString interruptedMessage = QStringLiteral("Interrupted by the user.");
const QString declinedMessage = QStringLiteral("The user declined this tool use.");

// Text that is not a JSON object gives an empty object, so callers need no error path.
QJsonObject parsedInput(const QString &inputJSON)
{
    return QJsonDocument::fromJson(inputJSON.toUtf8()).object();
}

// The first key in this order with a non-blank string wins, and line breaks collapse to spaces: a
// command "make\n  test" next to a description gives "make test".
std::optional<QString> previewOf(const QJsonObject &input)
{
    for (const char *key : {"file_path", "command", "pattern", "url", "description", "path"}) {
        const QString value = input.value(QLatin1String(key)).toString().simplified();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

// The session's direct children serve as the registry: a link found there is reused, and a new one
// becomes a child and is destroyed with the session.
ChatSessionLink *ChatSessionLink::of(SessionController *session)
{
    if (!session)
        return nullptr;
    if (auto *link = session->findChild<ChatSessionLink *>(QString(), Qt::FindDirectChildrenOnly))
        return link;
    return new ChatSessionLink(session);
}

ChatSessionLink::ChatSessionLink(SessionController *session) : QObject(session), m_session(session)
{
    // An interrupt the agent never answered is settled by the session's guard; the turn is
    // over then too and the queue moves on.
    connect(session, &SessionController::statusChanged, this, [this] {
        // endTurn clears both flags before it sets the status, so a statusChanged raised from
        // inside it does not end the turn a second time.
        if (m_interrupting && m_working && m_session->status().value == SessionStatus::Case::idle)
            endTurn(true);
    });
}

ChatTransport *ChatSessionLink::transport() const
{
    return m_session ? m_session->transport() : nullptr;
}

QString ChatSessionLink::provider() const
{
    return m_session ? SessionKinds::toRaw(m_session->kind()) : QString();
}

void ChatSessionLink::followReports(ChatTransport *engine)
{
    connect(engine, &ChatTransport::reconnecting, this, [this](const QString &detail, int attempt, int attempts) {
        // An empty detail with attempt 0 is the engine's sign that the retrying is over.
        if (detail.isEmpty() && attempt == 0)
            m_reconnecting.reset();
        else
            m_reconnecting = ChatThread::Reconnecting{detail, attempt, attempts};
        emit queueChanged();
    });
    // A refusal at start, a failed turn, a refused model change: the CLI's words reach the user.
    connect(engine, &ChatTransport::failed, this, [this](const QString &text) {
        if (m_session && !text.isEmpty())
            m_session->showNotice(text);
    });
    if (auto *claude = qobject_cast<ChatEngine *>(engine))
        connect(claude, &ChatEngine::modelRefused, this, [this](const QString &message) {
            if (m_session && !message.isEmpty())
                m_session->showNotice(message);
        });
}

bool ChatSessionLink::startEngine(const QString &shell, const QStringList &environment, bool loginEnvironmentAvailable)
{
    // A second call starts nothing and answers true when an engine is already in place.
    if (!m_session || m_session->transport())
        return m_session && m_session->transport();
    const QString folder = m_session->projectPath();
    // Kept because the Codex transcript is later looked for in the day folders that belong to this
    // time.
    m_startedAt = QDateTime::currentDateTime();
    if (m_session->kind() == SessionKind::claude) {
        const QString id = m_session->id().toString(QUuid::WithoutBraces);
        auto *engine = new ChatEngine(id, false);
        const auto command = engine->launchCommand(m_session->permissionMode());
        if (!command) {
            // The engine has not been handed to the session yet, so it is deleted here.
            delete engine;
            return false;
        }
        connect(engine, &ChatEngine::liveTextChanged, this, &ChatSessionLink::setLive);
        connect(engine, &ChatEngine::approvalRequested, this, &ChatSessionLink::addApproval);
        connect(engine, &ChatEngine::ready, this, [this](const std::optional<QString> &model, const QStringList &commands) {
            if (!m_session)
                return;
            if (!commands.isEmpty())
                m_session->reportSlashCommands(commands);
            // The one-million-token variant the user chose is the same model: keep its name.
            const auto &current = m_session->modelName();
            // A session set to "abc[1m]" that hears "abc" keeps its name; a report of "xyz"
            // replaces it.
            if (model && !model->isEmpty() && current != *model && current != *model + QStringLiteral("[1m]"))
                m_session->setModel(*model);
        });
        // Totals are not added up: reports of 0.10 and then 0.25 leave 0.25, and a lower report
        // changes nothing.
        connect(engine, &ChatEngine::turnEnded, this, [this](bool, const std::optional<double> &cost) {
            // The agent reports the session's running total with every result.
            if (cost && *cost > m_spent)
                m_spent = *cost;
            endTurn(true);
        });
        // An exit passes false so that queued prompts stay in the queue instead of going to an
        // engine that has ended.
        connect(engine, &ChatEngine::exited, this, [this] { endTurn(false); });
        followReports(engine);
        // The signals are connected and the transport is set before launch, so early reports from
        // the child find their receivers.
        m_session->setTransport(engine);
        engine->launch(ChatLaunch::shellCommand(shell, *command, loginEnvironmentAvailable, folder, environment));
        // The Claude transcript is named after the session id, so its path is known before the
        // file exists.
        setTranscriptPath(sessions::TranscriptLocations::claudeProjectDirectory(QDir::homePath(), folder) + u'/' + id
                          + QStringLiteral(".jsonl"));
        return true;
    }
    if (m_session->kind() == SessionKind::codex) {
        auto *engine = new CodexEngine;
        // A stored mode that cannot be parsed falls back to the engine's default, and the mode in
        // effect is then written back for the surface to show.
        if (m_sandboxMode)
            engine->sandbox = CodexStream::fromRaw(*m_sandboxMode).value_or(engine->sandbox);
        m_sandboxMode = CodexStream::toRaw(engine->sandbox);
        connect(engine, &CodexEngine::liveTextChanged, this, &ChatSessionLink::setLive);
        // The thread id is what identifies the Codex transcript. If the file is not there yet,
        // endTurn searches again.
        connect(engine, &CodexEngine::threadChanged, this, [this](const QString &thread) {
            m_codexThread = thread;
            findCodexTranscript();
        });
        connect(engine, &CodexEngine::turnEnded, this, [this] { endTurn(true); });
        connect(engine, &CodexEngine::exited, this, [this] { endTurn(false); });
        followReports(engine);
        m_session->setTransport(engine);
        engine->launch(ChatLaunch::shellCommand(shell, CodexEngine::launchCommand(!loginEnvironmentAvailable, {}),
                                                loginEnvironmentAvailable, folder, environment));
        return true;
    }
    return false;
}

// Takes effect only with a Codex engine in place and a mode that parses; otherwise the old mode
// stays and no signal is sent.
void ChatSessionLink::setSandboxMode(const QString &mode)
{
    const auto sandbox = CodexStream::fromRaw(mode);
    if (!sandbox)
        return;
    auto *engine = qobject_cast<CodexEngine *>(transport());
    if (!engine)
        return;
    engine->sandbox = *sandbox;
    m_sandboxMode = mode;
    emit pendingChanged();
}

void ChatSessionLink::setPermissionMode(const QString &mode)
{
    if (!m_session || m_session->permissionMode() == mode)
        return;
    // The control line needs a running child. The session's mode is set below in either case, and
    // startEngine reads it for the launch command.
    if (auto *engine = qobject_cast<ChatEngine *>(transport()); engine && engine->hasStarted() && !engine->hasExited())
        if (const auto line = ChatStream::setPermissionMode(mode, engine->nextRequestID()))
            engine->writeLine(line->toUtf8());
    m_session->setPermissionMode(mode);
}

void ChatSessionLink::setModel(const QString &model)
{
    if (!m_session)
        return;
    if (ChatTransport *engine = transport())
        engine->setModel(model);
    m_session->setModel(model);
}

QStringList ChatSessionLink::pendingPrompts() const
{
    QStringList out;
    for (const auto &p : m_pending)
        out << p.text;
    return out;
}

// Failed prompts stay in the pending list, so they appear in pendingPrompts as well.
QStringList ChatSessionLink::failedPrompts() const
{
    QStringList out;
    for (const auto &p : m_pending)
        if (p.failed)
            out << p.text;
    return out;
}

// A prompt takes one of three ways: to the session itself when there is no engine, into the queue
// while a turn runs, or straight to the engine. In the last case it is kept as pending even when
// sending fails, so that the surface can offer a retry.
bool ChatSessionLink::submitPrompt(const QString &text, const std::optional<QString> &model)
{
    if (!m_session)
        return false;
    ChatTransport *engine = transport();
    if (!engine) {
        m_session->submitPrompt(text, model);
        return true;
    }
    if (turnInProgress()) {
        m_queue.push_back({QUuid::createUuid(), text, model});
        emit queueChanged();
        return true;
    }
    // reconcile puts the transcript's messages through the same call and trim, so both sides are
    // compared in the same form.
    const QString visible = ConversationHandoff::visibleRequest(text).trimmed();
    // m_messages is still as the last reconcile left it, so the count describes the transcript
    // before this prompt goes out.
    ChatSurface::PendingPrompt pending{text, visible, QDateTime::currentDateTimeUtc(),
                                       ChatSurface::occurrences(visible, m_messages), false};
    if (model && !model->isEmpty())
        engine->setModel(*model);
    // The model switch comes first so that this prompt already runs under it. Only a successful
    // send marks the turn as working.
    pending.failed = !engine->send(text);
    m_pending.push_back(pending);
    if (!pending.failed) {
        m_working = true;
        m_session->setStatus(SessionStatus::working());
    }
    emit pendingChanged();
    return !pending.failed;
}

// Both the link's own flag and the session's status must say working; while an approval waits the
// status is different and this is false.
bool ChatSessionLink::turnInProgress() const
{
    return m_session && transport() && m_working && m_session->status().value == SessionStatus::Case::working;
}

std::optional<QString> ChatSessionLink::removeQueuedPrompt(const QUuid &id)
{
    const auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const QueuedPrompt &p) { return p.id == id; });
    if (it == m_queue.end())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    const QString text = it->text;
    m_queue.erase(it);
    emit queueChanged();
    return text;
}

void ChatSessionLink::sendQueuedPromptNow(const QUuid &id)
{
    const auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const QueuedPrompt &p) { return p.id == id; });
    if (it == m_queue.end())
        return;
    const QueuedPrompt prompt = *it;
    m_queue.erase(it);
    if (turnInProgress()) {
        // With A, B, C queued, choosing C gives C, A, B, so the end of the interrupted turn sends
        // C first.
        m_queue.insert(m_queue.begin(), prompt);
        emit queueChanged();
        // This only asks for the interrupt. The prompt goes out from endTurn, when the engine
        // reports the end or the session's guard sets the status to idle.
        stop();
        return;
    }
    emit queueChanged();
    submitPrompt(prompt.text, prompt.model);
}

// Sends one prompt per ended turn; a successful send starts a new turn, and the rest wait for its
// end.
void ChatSessionLink::sendNextQueued()
{
    if (m_queue.empty() || turnInProgress() || !transport() || transport()->hasExited())
        return;
    const QueuedPrompt next = m_queue.front();
    // Taken out before submitting, so a listener of queueChanged no longer sees a prompt that is
    // about to become pending.
    m_queue.erase(m_queue.begin());
    emit queueChanged();
    submitPrompt(next.text, next.model);
}

void ChatSessionLink::reconcile(const std::vector<TranscriptFeed::Entry> &entries)
{
    // The list is rebuilt on each read, because submitPrompt also uses it as its picture of the
    // transcript.
    m_messages.clear();
    for (const auto &entry : entries)
        if (entry.role == TranscriptFeed::Role::user)
            m_messages.push_back({ConversationHandoff::visibleRequest(entry.text).trimmed(), entry.at});
    const auto delivered = ChatSurface::deliveredPrompts(m_pending, m_messages);
    if (delivered.empty())
        return;
    // Erasing from the back keeps the remaining indexes valid: for 0 and 2, entry 2 goes first and
    // entry 0 does not move. This relies on ascending indexes.
    for (auto it = delivered.rbegin(); it != delivered.rend(); ++it)
        m_pending.erase(m_pending.begin() + qsizetype(*it));
    emit pendingChanged();
}

void ChatSessionLink::retryFailedPrompt(const QString &text)
{
    // The old entry goes first, since submitPrompt adds a new one for the same text.
    std::erase_if(m_pending, [&](const ChatSurface::PendingPrompt &p) { return p.text == text; });
    emit pendingChanged();
    submitPrompt(text, std::nullopt);
}

void ChatSessionLink::setLive(const QString &answer, const QString &reasoning)
{
    m_liveAnswer = answer;
    m_liveReasoning = reasoning;
    emit liveTextChanged();
}

// The order matters. The flags are cleared first, so that turnInProgress is false when the queue
// is asked, and the next prompt is sent last, so that its working status is not overwritten by the
// idle one set here.
void ChatSessionLink::endTurn(bool finished)
{
    m_working = false;
    m_interrupting = false;
    setLive({}, {});
    // With requests still open the session keeps its status instead of turning idle.
    if (m_session && m_session->chatApprovals().empty())
        m_session->setStatus(SessionStatus::idle());
    // A second chance for a transcript file that did not exist when the thread id arrived.
    if (m_codexThread && !m_transcriptPath)
        findCodexTranscript();
    emit turnEnded();
    emit transcriptChanged();
    if (finished)
        sendNextQueued();
}

void ChatSessionLink::setTranscriptPath(const QString &path)
{
    m_transcriptPath = path;
    if (m_session)
        m_session->bindTranscript(path);
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &changed) {
            // A rewrite replaces the file: watch the new one.
            if (!m_watcher->files().contains(changed) && QFileInfo::exists(changed))
                m_watcher->addPath(changed);
            emit transcriptChanged();
        });
        // The folder watch catches the file's first appearance; from then on the file is watched
        // itself.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (m_transcriptPath && QFileInfo::exists(*m_transcriptPath) && !m_watcher->files().contains(*m_transcriptPath)) {
                m_watcher->addPath(*m_transcriptPath);
                emit transcriptChanged();
            }
        });
    }
    const QString folder = QFileInfo(path).absolutePath();
    // A path must exist to be watched, so the folder is created when the agent has not made it
    // yet.
    QDir().mkpath(folder);
    m_watcher->addPath(folder);
    if (QFileInfo::exists(path))
        m_watcher->addPath(path);
    emit transcriptChanged();
}

// Looks for the first .jsonl file whose name contains the thread id. When none is found, the path
// stays unset and nothing is signalled.
void ChatSessionLink::findCodexTranscript()
{
    if (!m_codexThread || !m_session)
        return;
    for (const QString &folder : sessions::TranscriptLocations::codexDayDirectories(QDir::homePath(), m_startedAt)) {
        const QStringList names = QDir(folder).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
        for (const QString &name : names)
            if (name.contains(*m_codexThread)) {
                setTranscriptPath(folder + u'/' + name);
                return;
            }
    }
}

void ChatSessionLink::addApproval(const QString &id, const QString &tool, const QString &detail, const QString &inputJSON)
{
    if (!m_session)
        return;
    const QJsonObject input = parsedInput(inputJSON);
    // A request covered by a remembered rule is allowed with its input unchanged; no card appears
    // and the status stays as it is.
    if (ChatApprovalRules::grants(m_rememberedRules, tool, input)) {
        if (const auto line = ChatStream::allowTool(id, inputJSON))
            transport()->writeLine(line->toUtf8());
        return;
    }
    m_session->addChatApproval({id, tool, detail, input, previewOf(input)});
    // The waiting status stays until removeApproval settles the last request or the turn is
    // stopped.
    m_session->setStatus(SessionStatus::waiting());
}

// Takes one request out by copying the others, clearing the session's list and adding them again
// in the same order.
void ChatSessionLink::removeApproval(const QString &id)
{
    std::vector<ChatApproval> rest;
    for (const ChatApproval &approval : m_session->chatApprovals())
        if (approval.id != id)
            rest.push_back(approval);
    // The session only clears and adds: views must not take the lists in between for the
    // new state, or every other waiting card would be made again and lose what was typed.
    m_rebuildingApprovals = true;
    m_session->clearApprovals();
    for (const ChatApproval &approval : rest)
        m_session->addChatApproval(approval);
    // Lowered before the status and approvalsChanged go out, so listeners that check the flag read
    // the finished list.
    m_rebuildingApprovals = false;
    m_session->setStatus(rest.empty() ? SessionStatus::working() : SessionStatus::waiting());
    emit approvalsChanged();
}

// Works only with the Claude engine and a request that is still listed, so a second answer to the
// same id returns false.
bool ChatSessionLink::answerApproval(const QString &requestID, bool allow, bool remember,
                                     const std::optional<QString> &message, const std::optional<QString> &replacementInput)
{
    if (!m_session || !qobject_cast<ChatEngine *>(transport()))
        return false;
    const auto &approvals = m_session->chatApprovals();
    const auto it = std::find_if(approvals.begin(), approvals.end(), [&](const ChatApproval &a) { return a.id == requestID; });
    if (it == approvals.end())
        return false;
    // A copy is needed because removeApproval clears the list the iterator points into.
    const ChatApproval request = *it;
    // The rule lives in this link's memory and is applied to later requests in addApproval;
    // requests already waiting are not checked again.
    if (allow && remember)
        m_rememberedRules.push_back(ChatApprovalRules::ruleFor(request.toolName, request.input));
    std::optional<QString> line;
    if (allow) {
        // Without a replacement the agent gets back the input it asked with.
        const QString input = replacementInput.value_or(
            QString::fromUtf8(QJsonDocument(request.input).toJson(QJsonDocument::Compact)));
        line = ChatStream::allowTool(requestID, input);
    } else {
        line = ChatStream::denyTool(requestID, message.value_or(declinedMessage));
    }
    // The request leaves the list before the write, so the result tells only whether the line was
    // written.
    removeApproval(requestID);
    return line && transport()->writeLine(line->toUtf8());
}

bool ChatSessionLink::approvePlan(const QString &requestID, const std::optional<QString> &markdown)
{
    if (!m_session)
        return false;
    for (const ChatApproval &approval : m_session->chatApprovals())
        if (approval.id == requestID) {
            const QString input = QString::fromUtf8(QJsonDocument(approval.input).toJson(QJsonDocument::Compact));
            // Returning from inside the loop is required: answerApproval rebuilds the list being
            // iterated, and the reference to approval may not be used afterwards.
            return answerApproval(requestID, true, false, std::nullopt, ChatPlanRequest::approvedInput(input, markdown));
        }
    return false;
}

bool ChatSessionLink::revisePlan(const QString &requestID, const QString &feedback)
{
    // A revision is a denial whose message carries the feedback.
    return answerApproval(requestID, false, false, ChatPlanRequest::revisionMessage(feedback), std::nullopt);
}

bool ChatSessionLink::answerQuestion(const QString &requestID, const QHash<QString, QStringList> &answers,
                                     const std::optional<QString> &freeform)
{
    if (!m_session)
        return false;
    for (const ChatApproval &approval : m_session->chatApprovals())
        if (approval.id == requestID) {
            const QString input = QString::fromUtf8(QJsonDocument(approval.input).toJson(QJsonDocument::Compact));
            // Answers travel as the replacement input of an allowed request. As in approvePlan,
            // the loop must end here because the list changes.
            return answerApproval(requestID, true, false, std::nullopt,
                                  ChatQuestionRequest::answeredInput(input, answers, freeform));
        }
    return false;
}

void ChatSessionLink::stop()
{
    if (!m_session)
        return;
    ChatTransport *engine = transport();
    if (!engine) {
        // Without an engine the session takes raw input, and the Escape character is the
        // interrupt.
        m_session->sendInput(QStringLiteral("\x1b"));
        return;
    }
    // The denials go out before clearApprovals, which would remove the ids they need.
    if (qobject_cast<ChatEngine *>(engine) && engine->hasStarted() && !engine->hasExited())
        for (const ChatApproval &approval : m_session->chatApprovals())
            if (const auto line = ChatStream::denyTool(approval.id, interruptedMessage))
                engine->writeLine(line->toUtf8());
    // With the list empty, endTurn can set the session to idle once the interrupt is settled.
    m_session->clearApprovals();
    // Set only when a turn was running, so a stop between turns does not make a later idle status
    // count as a turn's end.
    m_interrupting = m_working;
    engine->interrupt();
    // If the engine never reports the end, the guard's status change reaches the handler in the
    // constructor, which ends the turn.
    m_session->armInterruptGuard();
}

} // namespace kavrit
