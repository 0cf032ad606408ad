// The chat turns of a session: its engine, prompts queued behind a running turn, tool
// approvals, plans and questions, interrupts and answers from notifications.

#include "app/services/sessions/SessionController.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/ChildProcess.h"
#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/base/SessionText.h"
#include "app/services/chat/ChatEngine.h"
#include "app/services/chat/CodexEngine.h"
#include "core/chat/ChatLocalCommand.h"
#include "core/chat/ChatPermissionRules.h"
#include "core/chat/CodexSandboxRules.h"
#include "core/chat/ChatPlan.h"
#include "core/chat/ChatQuestion.h"
#include "core/chat/ChatStream.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/chat/CodexStream.h"
#include "core/sessions/AgentSettingsFiles.h"
#include "core/sessions/AgentStatusRules.h"
#include "core/sessions/SessionLaunch.h"
#include "core/shell/TerminalText.h"
#include "core/tools/CliFolderTrust.h"
#include "core/tools/CodexRules.h"
#include "core/transcripts/ToolTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace kavrit {
namespace {

namespace Launch = sessions::SessionLaunch;

// How long, in milliseconds, an interrupted turn may go on without the engine's own end of turn
// before armInterruptGuard's timer settles it here.
constexpr int interruptGuardMs = 2000;

// submitChatPrompt asks this several times about one prompt, to choose between a normal turn and a
// reset, so the same text has to give the same answer throughout.
bool isClear(const QString &text)
{
    return sessions::AgentCommand::clearsContext(text);
}

// A folder's device and inode: another folder put at the same path is not the same folder.
std::optional<std::pair<quint64, quint64>> folderIdentity(const QString &folder)
{
    // stat follows a symbolic link, so the identity is that of the folder the link leads to: a
    // link later pointed elsewhere counts as another folder. An empty path, a failed stat and a
    // path that is not a directory all give none.
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return std::pair<quint64, quint64>(info.st_dev, info.st_ino);
}

// A file's bytes; none when it cannot be read.
QByteArray readText(const QString &path)
{
    // An empty file and one that cannot be opened both come back as empty bytes, so callers cannot
    // tell them apart.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString ChatApproval::inputJSON() const
{
    // The reply to an allowed request carries this text when the user changed nothing. A request
    // whose input was no JSON object was stored with an empty one and gives "{}" here.
    return QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact));
}

// Makes and wires the engine without starting it: launchEngine does that. A kind that is neither
// codex nor claude gets no engine here, which is why the other methods check m_transport first.
void SessionController::createEngine()
{
    // A restored chat resumes the conversation named in its resume command.
    const auto resume = sessions::AgentCommand::resumedConversation(m_launch.command);
    if (m_launch.kind == SessionKind::codex) {
        auto *engine = new CodexEngine(resume, this);
        m_transport = engine;
        m_forcedTranscriptID = resume;
        m_sandboxMode = CodexStream::toRaw(engine->sandbox);
        m_slashCommands = ChatLocalCommand::names();
        wireCodexEngine();
    } else if (m_launch.kind == SessionKind::claude) {
        // A new claude chat picks its conversation id here, before anything runs, so its
        // transcript id is known from the start. A resumed chat keeps the id it had, and the
        // engine is told which of the two cases it is.
        const QString id = resume.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
        auto *engine = new ChatEngine(id, resume.has_value(), this);
        m_transport = engine;
        m_forcedTranscriptID = id;
        wireClaudeEngine();
    }
}

// Runs at the first start and again whenever an engine is replaced or a held one is let go. It
// reads the mode, model, trust and MCP settings at that moment, so whatever should affect the
// start must be set before the call.
void SessionController::launchEngine()
{
    // The folder the first engine starts in is the chat's; a later engine starts only there.
    if (!m_engineFolder)
        m_engineFolder = folderIdentity(m_launch.workingDirectory);
    else if (leaveMovedFolder())
        return;
    Launch::Inputs inputs;
    inputs.kind = m_launch.kind;
    inputs.sessionID = m_id;
    inputs.loginShell = LoginEnv::loginShell();
    inputs.programEnvironment = platform::ChildProcess::environment().toStringList();
    inputs.enUSUtf8Installed = Launch::localeInstalled("en_US.UTF-8");
    inputs.loginEnvironment = LoginEnv::captured();
    inputs.rescueDirectories = LoginEnv::toolDirectories();
    inputs.browserListening = m_launch.browserListening;
    inputs.browserEnvironment = m_launch.browserEnvironment;
    inputs.mcpInjection = m_launch.mcpInjection;
    if (auto *engine = qobject_cast<ChatEngine *>(m_transport.data())) {
        // The user's configured mode, else "default": a chat never skips approvals unasked.
        const QString mode = m_permissionMode.value_or(QStringLiteral("default"));
        // Given no mode, claude takes its files' one: the chat's own "default" is said then.
        QStringList arguments;
        // With no mode chosen here and "acceptEdits" in the files, the mode is "default" and
        // differs from the files' one, so the flag is added. If the files say "default" too,
        // nothing needs to be said.
        if ((mode == QLatin1String("default") || mode == QLatin1String("manual"))
            && agentSettingsFromFiles(m_launch.folderTrusted).permissionMode != QLatin1String("default"))
            arguments << QStringLiteral("--permission-mode") << QStringLiteral("default");
        const auto command = engine->launchCommand(mode, arguments);
        if (!command) {
            noteFailure(QStringLiteral("The session id or permission mode cannot be handed to the CLI."));
            // No process exists that could report an exit, so the exit handler is called by hand:
            // it marks the chat as exited, fails the waiting prompts and sets the failed status.
            handleClaudeExit(-1);
            return;
        }
        const Launch::Plan plan = Launch::claudeChatPlan(inputs, *command);
        const ChatLaunch launch{plan.program, plan.arguments, m_launch.workingDirectory, plan.environment};
        // The rules must reach the engine before it launches. A held start comes through here
        // twice, the second time with the mode that the user's answer has set.
        giveClaudeRules(mode);
        // Nothing starts claude, or reaches it, before the user's word on its bypass warning. A
        // conversation it would resume that is not there is said at once, as at any start: what
        // is sent meanwhile goes to the new one that the answer starts.
        if (m_bypassAsked) {
            engine->findsConversationGone(launch);
            // While this is set isChatTurnBusy is true, so prompts queue up instead of going to an
            // engine that is not running. settleBypassQuestion clears it and calls launchEngine
            // again.
            m_engineHeld = true;
            return;
        }
        engine->launch(launch);
    } else if (auto *codex = qobject_cast<CodexEngine *>(m_transport.data())) {
        // What was chosen before the start.
        if (m_modelName)
            codex->model = m_modelName;
        if (m_effortLevel)
            codex->effort = m_effortLevel;
        // The user's own writable roots and no other: a folder's config cannot widen the sandbox.
        codex->threadConfig = CodexSandboxRules::pinnedRoots(
            CodexSandboxRules::writableRoots(QString::fromUtf8(readText(cliFolders().codex + QStringLiteral("/config.toml")))));
        const Launch::Plan plan = Launch::codexChatPlan(inputs, CodexEngine::launchCommand(false, {}));
        codex->launch(ChatLaunch{plan.program, plan.arguments, m_launch.workingDirectory, plan.environment});
    }
}

// Called for every ChatEngine that becomes m_transport, from createEngine, relaunchEngine and
// startAfresh. The connections belong to that one engine object, so whoever replaces it
// disconnects the old one first, or both would drive the chat.
void SessionController::wireClaudeEngine()
{
    auto *engine = qobject_cast<ChatEngine *>(m_transport.data());
    connect(engine, &ChatEngine::ready, this, &SessionController::handleEngineReady);
    // The cost is a total, so the larger value replaces the kept one and nothing is added up:
    // reports of 0.10 and then 0.25 leave 0.25, not 0.35. A missing or smaller total changes
    // nothing.
    connect(engine, &ChatEngine::turnEnded, this, [this](bool isError, const std::optional<double> &cost) {
        // The agent reports the conversation's running total with every result.
        if (cost && *cost > m_spent)
            m_spent = *cost;
        // Taken out before settling, because settleTurn may send the next queued prompt and its
        // answer would be gathered in the same field. The exchange also leaves the field empty for
        // that turn.
        const QString said = std::exchange(m_turnAnswer, QString());
        // Settling comes before the failure is written: it sets the idle status, which would
        // otherwise replace the failed one set below.
        settleTurn();
        if (isError) {
            // The CLI still runs, but this turn failed: say so, in its own words when it gave some.
            const QString reported = m_transport ? m_transport->errorOutput() : QString();
            noteFailure(!reported.trimmed().isEmpty() ? reported : said);
            setStatus(SessionStatus::failed(1));
            setNeedsAttention(true);
        }
    });
    connect(engine, &ChatEngine::approvalRequested, this, &SessionController::handleApprovalRequest);
    connect(engine, &ChatEngine::liveTextChanged, this, &SessionController::handleLiveText);
    connect(engine, &ChatEngine::exited, this, &SessionController::handleClaudeExit);
    // The model the CLI resolved a change to, or its refusal in its own words.
    connect(engine, &ChatEngine::modelChanged, this, [this](const QString &model) {
        if (model.isEmpty() || m_modelName == model)
            return;
        m_modelName = model;
        emit agentStateChanged();
        notifyChange();
    });
    connect(engine, &ChatEngine::modelRefused, this, [this](const QString &message, const std::optional<QString> &) {
        if (!message.isEmpty())
            showNotice(message);
    });
    // Without its rules the chat's mode may not hold: the user reads so, in claude's words.
    connect(engine, &ChatEngine::settingsRefused, this, [this](const QString &message) {
        showNotice(L10n::format(L("shell.chat.rulesRefused"), {TerminalText::sanitized(message)}));
    });
    // Reports that both kinds of engine give through ChatTransport are wired in one place.
    wireEngineReports();
}

// Reads the files anew at each call, so an edit made meanwhile counts at the next start or
// question. User and folder rules stay apart because the callers pass them on as separate lists. A
// missing file adds no rules.
SessionController::ClaudeAllowRules SessionController::claudeAllowRules() const
{
    const auto read = [](const QString &path) { return ChatPermissionRules::allowRules(readText(path)); };
    ClaudeAllowRules rules;
    rules.user = read(cliFolders().claude + QStringLiteral("/settings.json"));
    // Untrusted, the folder's files are not claude's sources (`--setting-sources user`). Its
    // settings.local.json may come with a clone as well as its settings.json: both are its own.
    if (m_launch.folderTrusted && !m_launch.untrustedFolder)
        for (const char *name : {"/.claude/settings.json", "/.claude/settings.local.json"})
            rules.folder += read(projectPath() + QLatin1String(name));
    return rules;
}

// Turns the allow rules found in the settings files into ask rules for this mode. In claude's
// permission rules ask takes precedence over allow, so a tool that a file lets through can still
// come to the user. Any other engine is left alone.
void SessionController::giveClaudeRules(const QString &mode)
{
    auto *engine = qobject_cast<ChatEngine *>(m_transport.data());
    if (!engine)
        return;
    const ClaudeAllowRules allow = claudeAllowRules();
    const QStringList ask = ChatPermissionRules::askRules(mode, {allow.user, allow.folder});
    logChat(QStringLiteral("askRules"), mode + QStringLiteral(": ") + ask.join(QStringLiteral(", ")));
    engine->applySettings(ChatPermissionRules::settings(ask));
}

// Lists what codex's rule files let run without a question, the user's own apart from the
// folder's. Anything but a codex chat gets two empty lists.
SessionController::CodexRuleCommands SessionController::codexRuleCommands() const
{
    CodexRuleCommands commands;
    if (m_launch.kind != SessionKind::codex || !m_launch.chat)
        return commands;
    // Files are taken in name order, so the list stays the same between calls. A folder that does
    // not exist has no entries and gives an empty list.
    const auto rulesIn = [](const QString &folder) {
        QStringList allowed;
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.rules")}, QDir::Files, QDir::Name)) {
            const CodexRules::Reading reading = CodexRules::readFile(dir.filePath(name));
            allowed += reading.allowed;
            // A rule read only in part may let any command run: named, never left out.
            if (reading.unread)
                allowed << L10n::format(L("revozev.gate.rulesUnread"), {dir.filePath(name)});
        }
        return allowed;
    };
    commands.user = rulesIn(cliFolders().codex + QStringLiteral("/rules"));
    // codex reads the rules of each folder from its own up to the top of its repository.
    QStringList folders;
    // From /home/u/app/src, with .git in /home/u/app, this collects /home/u/app/src and then
    // /home/u/app. Without any .git it goes on up to the root, where cdUp fails and ends the loop.
    if (!projectPath().isEmpty())
        for (QDir dir(projectPath());;) {
            folders << dir.absolutePath();
            // The folder is added before this test, so the top of the repository is included.
            // Existence is enough: in a linked worktree .git is a file, not a folder.
            if (QFileInfo::exists(dir.filePath(QStringLiteral(".git"))) || !dir.cdUp())
                break;
        }
    // In a folder that codex does not trust only the user's rules are returned. The whole chain of
    // folders is handed over, not just the chat's own.
    if (!CodexFolderTrust::trusts(QString::fromUtf8(readText(cliFolders().codex + QStringLiteral("/config.toml"))), folders))
        return commands;
    for (const QString &folder : std::as_const(folders))
        commands.folder += rulesIn(folder + QStringLiteral("/.codex/rules"));
    // The same command may be allowed in several folders of the chain. One entry is kept, at its
    // first place, so the nearest folder's order wins.
    commands.folder.removeDuplicates();
    commands.user.removeDuplicates();
    return commands;
}

// The mode is a parameter, not the chat's current one, so the question can be asked about a mode
// before switching to it. Sessions other than claude chats get an empty list.
QStringList SessionController::preApprovedByUser(const QString &mode) const
{
    if (m_launch.kind != SessionKind::claude || !m_launch.chat)
        return {};
    const ClaudeAllowRules allow = claudeAllowRules();
    return ChatPermissionRules::userPreApprovals(mode, {allow.user, allow.folder});
}

void SessionController::wireCodexEngine()
{
    auto *engine = qobject_cast<CodexEngine *>(m_transport.data());
    connect(engine, &CodexEngine::threadChanged, this, &SessionController::handleThread);
    connect(engine, &CodexEngine::turnStarted, this, [this, engine] {
        // Records the thread in which a turn has really begun, unlike m_forcedTranscriptID, which
        // is set as soon as a thread is named. Clearing the chat or starting afresh resets it.
        m_turnedThreadID = engine->threadID();
        m_book.agentPhase = AgentPhase::running;
        setStatus(SessionStatus::working());
    });
    connect(engine, &CodexEngine::liveTextChanged, this, &SessionController::handleLiveText);
    connect(engine, &CodexEngine::turnEnded, this, &SessionController::handleCodexTurnEnd);
    connect(engine, &CodexEngine::exited, this, &SessionController::handleCodexExit);
    wireEngineReports();
}

void SessionController::wireEngineReports()
{
    connect(m_transport.data(), &ChatTransport::conversationGone, this, &SessionController::handleConversationGone);
    // A request the CLI repeats (no network, an overloaded server) shows as a live row while
    // the turn waits; an empty report means the retrying is over.
    connect(m_transport.data(), &ChatTransport::reconnecting, this, [this](const QString &detail, int attempt, int attempts) {
        // Both parts must be empty for the row to go: an empty detail with attempt 2 of 5 still
        // shows, while an empty detail with attempt 0 ends it.
        std::optional<ChatThread::Reconnecting> now;
        if (!detail.isEmpty() || attempt != 0)
            now = ChatThread::Reconnecting{detail, attempt, attempts};
        // An unchanged report stops here, so listeners are not told to redraw for nothing.
        if (now == m_reconnecting)
            return;
        m_reconnecting = now;
        emit promptsChanged();
    });
}

// ---- prompts --------------------------------------------------------------------------------

bool SessionController::isChatTurnBusy() const
{
    // With no engine there is no turn that could end and send a queued prompt, so the chat does
    // not count as busy.
    if (!m_transport)
        return false;
    // Busy covers more than a running turn: an open approval, the turn of a "/clear", an old
    // engine still stopping and a start on hold all make new prompts queue. The queue is not
    // polled, so code that ends such a state has to call sendNextQueuedPrompt, as settleTurn does.
    return m_status.value == SessionStatus::Case::working || !m_chatApprovals.empty() || m_clearTurnInFlight
        || m_retiringTransport || m_awaitingFolders || m_engineHeld;
}

// None means that nothing stands in the way of a prompt; otherwise the result is the text to show.
// It is more than a query: the folder check may stop the engine and fail the waiting prompts.
std::optional<QString> SessionController::promptRefusal()
{
    if (!m_launch.chat)
        return std::nullopt;
    if (leaveMovedFolder())
        return L("shell.chat.deliveryFailed.folderGone");
    if (!m_transport)
        return L10n::format(L("shell.chat.notSent.noEngine"),
                            {m_launch.agentSpec ? m_launch.agentSpec->name : SessionKinds::displayName(m_launch.kind)});
    return std::nullopt;
}

// Checks whether the path still leads to the folder the first engine started in, and ends the
// chat's engine if not. Once true it stays true: putting the old folder back does not revive the
// chat.
bool SessionController::leaveMovedFolder()
{
    if (m_folderGone)
        return true;
    // Before the first launch there is no identity to compare with, so nothing can have moved. A
    // deleted folder has no identity now and therefore differs from the recorded one, just like a
    // replaced folder.
    if (!m_launch.chat || !m_engineFolder || folderIdentity(m_launch.workingDirectory) == m_engineFolder)
        return false;
    logChat(QStringLiteral("folderMoved"), QString());
    // The engine works on in the folder it started in, wherever that went: no longer this chat's.
    if (m_transport) {
        // Disconnected before it is stopped, so that its exit does not run this chat's exit
        // handler, which would set another status over the one given below.
        m_transport->disconnect(this);
        m_transport->stop();
    }
    if (m_interruptGuard)
        m_interruptGuard->stop();
    // No event from the disconnected engine will end these states any more, so they are ended
    // here. A "/clear" left in flight would keep the chat busy.
    m_clearTurnInFlight = false;
    m_relaunchPending = false;
    m_reconnecting.reset();
    m_liveAnswer.clear();
    m_liveReasoning.clear();
    emit liveTextChanged();
    clearApprovals();
    // Set before the prompts are failed and the start is reported, so a call that comes back here
    // through a signal from them returns at the first check.
    m_folderGone = true;
    m_folderWords = L10n::format(L("shell.chat.folderMoved"), {TerminalText::sanitized(m_launch.workingDirectory)});
    // What waited for a turn reached no conversation: each says why it was not sent.
    failUnsentPrompts();
    failToStart(m_folderWords);
    emit agentStateChanged();
    return true;
}

// Takes a prompt and either sends it, queues it or handles it locally, all of which return true.
// False means that it was kept among the failed prompts. The checks run in order: folder first,
// then a busy turn, then a conversation that is gone.
bool SessionController::submitChatPrompt(const QString &text, const std::optional<QString> &model)
{
    m_lastRealInputAt = QDateTime::currentDateTimeUtc();
    m_book.userHasInteracted = true;
    m_book.clearAwaitingTranscript = false;
    if (leaveMovedFolder()) {
        // Nothing goes to a folder that is not this chat's: the prompt is kept as failed.
        notePendingPrompt(text);
        m_failedPendingPrompts.insert(text);
        emit promptsChanged();
        return false;
    }
    if (isChatTurnBusy()) {
        // The model is kept with the prompt and set only when its turn comes, so the running turn
        // is not switched halfway. The fresh id tells apart two queued prompts with the same text.
        m_queuedPrompts.push_back({QUuid::createUuid(), text, model});
        logChat(QStringLiteral("queuedForNextTurn"),
                QStringLiteral("len=%1 depth=%2").arg(sessions::graphemeCount(text)).arg(m_queuedPrompts.size()));
        emit promptsChanged();
        return true;
    }
    if (m_conversationGone) {
        // For claude this puts a new engine in m_transport, so no pointer to the engine may be
        // held across the call.
        startAfresh();
        // A new conversation is what "/clear" asks for.
        if (isClear(text))
            return true;
    }
    if (!isClear(text) && !m_failureText.isEmpty() && !m_folderGone) {
        // A new turn: the last failure is over. A folder that is gone stays gone.
        m_failureText.clear();
        emit agentStateChanged();
    }
    // Noted before the send, so that a failed delivery below has a pending prompt to mark as
    // failed.
    notePendingPrompt(text);
    // The switch goes out ahead of the text, so the new model already applies to this prompt.
    if (model && model != m_modelName) {
        m_transport->setModel(*model);
        recordModelSwitch(*model);
    }
    if (auto *codex = qobject_cast<CodexEngine *>(m_transport.data()); codex && isClear(text)) {
        // Codex clears by starting a new thread; nothing is sent.
        codex->openThread();
        // The old thread's id must not bind its transcript to the cleared chat. The new id arrives
        // later, through handleThread.
        m_forcedTranscriptID.reset();
        m_turnedThreadID.reset();
        resetConversation(true);
        // No turn runs for this prompt, so no settling would ever take it off the pending list.
        m_pendingPrompts.removeAll(text);
        emit promptsChanged();
        return true;
    }
    if (!m_transport->send(text)) {
        m_failedPendingPrompts.insert(text);
        logChat(QStringLiteral("deliveryFailed"),
                QStringLiteral("len=%1 engine=dead").arg(sessions::graphemeCount(text)));
        emit promptsChanged();
        return false;
    }
    if (isClear(text)) {
        resetConversation(true);
        // Claude runs "/clear" as a turn of its own. Until it ends, further prompts queue, and
        // settleTurn then knows to keep the status that the reset has set.
        m_clearTurnInFlight = true;
    } else if (m_chatApprovals.empty()) {
        // Marked as working at once, not at the engine's first output, so a second prompt sent
        // right after this one is queued.
        m_book.agentPhase = AgentPhase::running;
        setStatus(SessionStatus::working());
    }
    logChat(QStringLiteral("engineSend"), QStringLiteral("len=%1").arg(sessions::graphemeCount(text)));
    return true;
}

// Gives the text back so that the caller can still use it. None means that no such prompt is
// queued any more, for example because its turn has come.
std::optional<QString> SessionController::removeQueuedPrompt(const QUuid &id)
{
    const auto it = std::find_if(m_queuedPrompts.begin(), m_queuedPrompts.end(),
                                 [&id](const QueuedPrompt &prompt) { return prompt.id == id; });
    if (it == m_queuedPrompts.end())
        return std::nullopt;
    const QString text = it->text;
    m_queuedPrompts.erase(it);
    emit promptsChanged();
    return text;
}

// A held prompt keeps its place in the queue and sendNextQueuedPrompt passes over it. Letting go
// only clears the mark: the prompt goes when the queue is next looked at.
void SessionController::holdQueuedPrompt(const QUuid &id, bool held)
{
    const auto it = std::find_if(m_queuedPrompts.begin(), m_queuedPrompts.end(),
                                 [&id](const QueuedPrompt &prompt) { return prompt.id == id; });
    if (it != m_queuedPrompts.end())
        it->held = held;
}

void SessionController::sendQueuedPromptNow(const QUuid &id)
{
    const auto it = std::find_if(m_queuedPrompts.begin(), m_queuedPrompts.end(),
                                 [&id](const QueuedPrompt &prompt) { return prompt.id == id; });
    if (it == m_queuedPrompts.end())
        return;
    // Copied before the erase, which makes the iterator invalid.
    const QueuedPrompt prompt = *it;
    m_queuedPrompts.erase(it);
    if (!isChatTurnBusy()) {
        emit promptsChanged();
        submitPrompt(prompt.text, prompt.model);
        return;
    }
    // It goes first once the running turn has stopped.
    m_queuedPrompts.insert(m_queuedPrompts.begin(), prompt);
    // With A, B and C queued and C chosen, the queue is now C, A, B. The interrupt leads to
    // settleTurn, by the engine's answer or by the guard, and that sends the first prompt not
    // held.
    interruptTurn();
    emit promptsChanged();
}

// Asks the agent to stop, but does not end the turn itself: that is left to settleTurn. A running
// claude first gets a refusal for each approval still open, because its requests wait for an
// answer that clearApprovals would otherwise drop.
void SessionController::interruptTurn()
{
    if (!m_transport)
        return;
    if (qobject_cast<ChatEngine *>(m_transport.data()) && m_transport->hasStarted() && !m_transport->hasExited())
        for (const ChatApproval &approval : m_chatApprovals)
            if (const auto line = ChatStream::denyInterrupted(approval.id))
                m_transport->writeLine(line->toUtf8());
    clearApprovals();
    // The refused requests no longer hold the turn: it runs until the agent ends it or the
    // guard settles it.
    if (m_status.value == SessionStatus::Case::waiting)
        setStatus(SessionStatus::working());
    m_transport->interrupt();
    // The guard settles a turn only if the status is working when it fires, which is why a waiting
    // status was turned into working above.
    armInterruptGuard();
    emit agentStateChanged();
}

// The one place where a turn is wound up, reached from the engine's end of turn or from the
// interrupt guard. It clears the live text, settles prompts and approvals, then restarts the
// engine if that was put off, and last lets the queue go on.
void SessionController::settleTurn()
{
    if (std::exchange(m_reconnecting, std::nullopt))
        emit promptsChanged();
    // A guard left running from this turn would fire during the next one and settle it too early.
    if (m_interruptGuard)
        m_interruptGuard->stop();
    m_liveAnswer.clear();
    m_liveReasoning.clear();
    emit liveTextChanged();
    findCodexTranscript();
    if (!m_clearTurnInFlight) {
        m_book.agentPhase = AgentPhase::turnEnded;
        settlePendingPrompts();
        clearApprovals();
        scheduleTranscriptCheck();
        setStatus(SessionStatus::idle());
    } else {
        // The turn of a "/clear": the reset's ready status stays.
        m_clearTurnInFlight = false;
        settlePendingPrompts();
        scheduleTranscriptCheck();
    }
    // The restart comes before the next prompt. If the old engine still has to stop,
    // m_retiringTransport holds the queue back and the new engine gets the prompt; the other way
    // round it would go to the engine about to be stopped.
    if (m_relaunchPending)
        relaunchEngine();
    sendNextQueuedPrompt();
}

void SessionController::sendNextQueuedPrompt()
{
    const auto next = std::find_if(m_queuedPrompts.begin(), m_queuedPrompts.end(),
                                   [](const QueuedPrompt &prompt) { return !prompt.held; });
    // Sends at most one prompt, the first not held. Once sent it makes the chat busy, so the rest
    // wait for the next settling. While an old engine is stopping nothing goes, as its successor
    // has not been launched.
    if (m_transport && !m_retiringTransport && next != m_queuedPrompts.end()) {
        const QueuedPrompt prompt = *next;
        m_queuedPrompts.erase(next);
        emit promptsChanged();
        submitPrompt(prompt.text, prompt.model);
    }
}

// The first call tells the listeners; later ones find the flag set and do nothing.
void SessionController::putTrustQuestionBy()
{
    if (std::exchange(m_trustQuestionPutBy, true))
        return;
    emit agentStateChanged();
    notifyChange();
}

// Applies once the folder's trust question is answered: the MCP setup, the folder's settings and,
// for a started claude, a new engine. A chat with no untrusted folder is left as it is.
void SessionController::takeFolderSettings(const QString &mcpInjection)
{
    if (!m_launch.untrustedFolder)
        return;
    m_launch.untrustedFolder.reset();
    m_launch.mcpInjection = mcpInjection;
    // Claude, started again there, takes the folder's own settings: what the user changed in
    // this chat stays.
    const sessions::AgentSettings before = agentSettingsFromFiles(false);
    const sessions::AgentSettings after = agentSettingsFromFiles(true);
    m_launch.folderTrusted = true;
    if (m_modelName == before.modelName)
        m_modelName = after.modelName;
    if (m_effortLevel == before.effortLevel)
        m_effortLevel = after.effortLevel;
    if (m_permissionMode == before.permissionMode) {
        m_permissionMode = after.permissionMode;
        // Joined with "or", so a bypass mode already offered in this chat is not withdrawn by the
        // folder's settings.
        m_bypassInCycle = m_bypassInCycle || after.bypassInCycle;
    }
    emit agentStateChanged();
    notifyChange();
    // An engine not started yet starts with them.
    if (!m_started || m_hasExited || !qobject_cast<ChatEngine *>(m_transport.data()))
        return;
    // The wish is recorded before the attempt: in a busy chat relaunchEngine returns without
    // acting, and settleTurn tries again when it finds the mark.
    m_relaunchPending = true;
    relaunchEngine();
}

void SessionController::takeServers(const QString &mcpInjection, const FolderServers &servers)
{
    if (servers == m_launch.folderServers)
        return;
    // Only a change in which servers are left out calls for a new engine. Other differences are
    // stored and reported, without interrupting the conversation.
    const bool relaunch = servers.leftOut != m_launch.folderServers.leftOut;
    m_launch.folderServers = servers;
    m_launch.mcpInjection = mcpInjection;
    emit agentStateChanged();
    notifyChange();
    // An untrusted folder's engine takes them with its settings, one not started yet (or about to
    // start again) when it starts.
    if (!relaunch || m_launch.untrustedFolder || !m_started || m_hasExited || m_retiringTransport
        || !qobject_cast<ChatEngine *>(m_transport.data()))
        return;
    m_relaunchPending = true;
    relaunchEngine();
}

// Returns none on success and also when no question is open; any other result is the error to
// show. The chat's mode changes only after the file is written, so after an error the question
// stays open and can be answered again.
std::optional<QString> SessionController::acceptBypass()
{
    if (!m_bypassAsked)
        return std::nullopt;
    // Where this chat's claude reads the user's settings, as its terminal's yes writes it.
    const QString file = cliFolders().claude + QStringLiteral("/settings.json");
    // A missing file counts as empty and is created below. One that exists but cannot be read is
    // an error, since writing over it would lose the user's other settings.
    QByteArray before;
    if (QFileInfo::exists(file)) {
        QFile read(file);
        if (!read.open(QIODevice::ReadOnly))
            return L10n::format(L("shell.chat.bypass.unreadable"), {file, read.errorString()});
        before = read.readAll();
    }
    const std::optional<QByteArray> edited = ClaudeTrust::withBypassAccepted(before);
    if (!edited)
        return L10n::format(L("shell.chat.bypass.notJSON"), {file});
    if (!QDir().mkpath(QFileInfo(file).path()))
        return L10n::format(L("shell.chat.bypass.unwritten"), {file, QString::fromLocal8Bit(std::strerror(errno))});
    const platform::WriteOutcome outcome = platform::writeFileAtomically(file, *edited);
    if (!outcome.ok())
        return L10n::format(L("shell.chat.bypass.unwritten"), {file, outcome.reason});
    logChat(QStringLiteral("bypassAccepted"), file);
    m_permissionMode = QStringLiteral("bypassPermissions");
    m_permissionSwitchedAt = QDateTime::currentDateTimeUtc();
    settleBypassQuestion();
    return std::nullopt;
}

// Nothing is written to the settings file: the refusal holds for this chat alone, which goes on in
// the default mode.
void SessionController::declineBypass()
{
    if (!m_bypassAsked)
        return;
    logChat(QStringLiteral("bypassDeclined"), QString());
    m_bypassDeclined = true;
    m_permissionMode = QStringLiteral("default");
    m_permissionSwitchedAt = QDateTime::currentDateTimeUtc();
    settleBypassQuestion();
}

// The yes may also have been written to the settings file from outside this chat. If the record is
// there now, the open question settles as if it had been answered here.
void SessionController::recheckBypassRecord()
{
    if (!m_bypassAsked || !sessions::AgentSettingsFiles::claudeBypassAccepted(cliFolders()))
        return;
    m_permissionMode = QStringLiteral("bypassPermissions");
    settleBypassQuestion();
}

// The common end of accepting, declining and finding the record. The caller sets m_permissionMode
// first, because launchEngine reads it here.
void SessionController::settleBypassQuestion()
{
    // Must be cleared before launchEngine runs, which would otherwise put the engine on hold
    // again.
    m_bypassAsked = false;
    emit agentStateChanged();
    notifyChange();
    // The hold is lifted even when the chat has been terminated, but no engine is started then.
    // With no start on hold there is nothing more to do.
    if (!std::exchange(m_engineHeld, false) || m_terminated)
        return;
    launchEngine();
    // A model picked while it waited, not the one its files give.
    if (m_modelName && m_transport && m_modelName != agentSettingsFromFiles(m_launch.folderTrusted).modelName)
        m_transport->setModel(*m_modelName);
    sendNextQueuedPrompt();
}

// Only updates a question that is already open, when the folder's details differ. It never opens
// one for a folder that has none.
void SessionController::askAboutFolder(const UntrustedFolder &folder)
{
    if (!m_launch.untrustedFolder || *m_launch.untrustedFolder == folder)
        return;
    m_launch.untrustedFolder = folder;
    emit agentStateChanged();
    notifyChange();
}

// Replaces a running claude by a new one on the same conversation, so that changed settings take
// effect. In a busy chat it does nothing and leaves m_relaunchPending set for settleTurn. Codex
// engines are not restarted here.
void SessionController::relaunchEngine()
{
    auto *old = qobject_cast<ChatEngine *>(m_transport.data());
    // An engine that never started (held for the user's word, or its conversation gone) starts
    // with what it is given when it starts: none waits for it to end.
    if (m_engineHeld || (old && !old->hasStarted()))
        m_relaunchPending = false;
    if (!old || m_terminated || isChatTurnBusy() || !old->hasStarted())
        return;
    m_relaunchPending = false;
    // Started again, it would work in whatever is at the path now.
    if (leaveMovedFolder())
        return;
    // The old engine's exit is wanted here and must not count as the end of the chat, so its
    // handlers are cut. Further down only startSuccessor is connected to its exit.
    old->disconnect(this);
    // The same conversation: the new engine resumes it once its transcript exists.
    auto *engine = new ChatEngine(old->sessionID(), false, this);
    // The new engine takes over at once, though it is not launched yet. Until then
    // m_retiringTransport keeps prompts from being sent to it.
    m_transport = engine;
    wireClaudeEngine();
    const auto startSuccessor = [this, old] {
        // Deleted later and not at once, because this usually runs inside the old engine's own
        // exited signal.
        old->deleteLater();
        // Cleared before the queue is looked at, since both isChatTurnBusy and
        // sendNextQueuedPrompt hold prompts back while it is set.
        m_retiringTransport = nullptr;
        // The chat may have been ended while the old engine was stopping; then no new one starts.
        if (m_terminated)
            return;
        launchEngine();
        // The model chosen in this chat, not the CLI's default.
        if (m_modelName && m_transport)
            m_transport->setModel(*m_modelName);
        sendNextQueuedPrompt();
    };
    if (old->hasExited()) {
        startSuccessor();
        return;
    }
    // Two children on one conversation would contend for it: the new one waits for the old.
    m_retiringTransport = old;
    // Connected before the stop is asked for, so an exit that follows at once is not missed. A
    // missed one would leave the chat busy for good.
    connect(old, &ChatEngine::exited, this, startSuccessor);
    old->stop();
}

// The timer is made once and used again. Starting it while it runs begins the count anew, so a
// second interrupt gives the engine the full time once more.
void SessionController::armInterruptGuard()
{
    if (!m_interruptGuard) {
        m_interruptGuard = new QTimer(this);
        m_interruptGuard->setSingleShot(true);
        m_interruptGuard->setInterval(interruptGuardMs);
        connect(m_interruptGuard, &QTimer::timeout, this, [this] {
            // The engine confirmed no interrupt: the turn is settled here.
            if (m_transport && m_status.value == SessionStatus::Case::working) {
                logChat(QStringLiteral("interruptGuard"), QStringLiteral("no result, settling locally"));
                settleTurn();
            }
        });
    }
    m_interruptGuard->start();
}

bool SessionController::interruptGuardArmed() const
{
    return m_interruptGuard && m_interruptGuard->isActive();
}

// Drops what belongs to the old conversation, such as its titles and the state in the book, and
// makes the binding expect another transcript. The engine is not touched: callers deal with that.
// Sessions that are not agents are left alone.
void SessionController::resetConversation(bool awaitingTranscript)
{
    if (!SessionKinds::isAgent(m_launch.kind))
        return;
    m_binding.expectSuccessor(QDateTime::currentDateTimeUtc());
    m_clearOnNextProgrammaticReturn = false;
    applyEffects(m_book.resetConversation(awaitingTranscript, QDateTime::currentDateTimeUtc()));
    ++m_codexActionCaptureRevision;
    ++m_claudeIdleCaptureRevision;
    m_claudeTitleFromOSC = false;
    const bool hadTitles = m_aiTitle || m_autoTitle;
    m_autoTitle.reset();
    m_aiTitle.reset();
    if (hadTitles)
        emit titleChanged();
    Q_EMIT aiTitleReported(QString());
    notifyChange();
}

// ---- engine events --------------------------------------------------------------------------

void SessionController::restoreFailure(const QString &text)
{
    // The last run's failure is no word on a conversation that is not there any more: the chat
    // says that instead.
    if (!m_launch.chat || text.trimmed().isEmpty() || m_conversationGone)
        return;
    // No exit code is known for a failure brought back as text, so the status takes 1.
    noteFailure(text);
    setStatus(SessionStatus::failed(1));
}

void SessionController::handleEngineReady(const std::optional<QString> &model, const QStringList &commands)
{
    logChat(QStringLiteral("ready"), QStringLiteral("model=%1 commands=%2")
                                         .arg(model.value_or(QStringLiteral("nil")))
                                         .arg(commands.size()));
    // An empty list is no news: the commands known so far stay.
    if (!commands.isEmpty()) {
        m_slashCommands = commands;
        reportSlashCommands(commands);
    }
    // If the chat is on "x[1m]" and the engine reports plain "x", they count as the same model and
    // the longer name stays. Without this the report would strip the suffix from the user's
    // choice.
    if (model && m_modelName != model && m_modelName != *model + QStringLiteral("[1m]")) {
        m_modelName = model;
        emit agentStateChanged();
        notifyChange();
    }
}

// The live text follows every report, also an empty one, but m_turnAnswer keeps the last text that
// was not empty. The end of a failed turn uses it as the reason when the engine gave no error
// output.
void SessionController::handleLiveText(const QString &answer, const QString &reasoning)
{
    if (!answer.isEmpty())
        m_turnAnswer = answer;
    m_liveAnswer = answer;
    m_liveReasoning = reasoning;
    emit liveTextChanged();
}

// Puts one approval into the book as the pending request. Only the front of m_chatApprovals is
// shown this way, so that an answer from a notification, which also goes to the front, meets the
// request the user saw.
void SessionController::presentChatApproval(const ChatApproval &approval)
{
    ApprovalPolicy::Request request;
    request.kind = ApprovalPolicy::Request::Kind::approval;
    request.toolName = ApprovalPolicy::clean(approval.toolName, 80);
    request.detail = ApprovalPolicy::clean(approval.detail, 180);
    applyEffects(m_book.updatePendingRequest(request, QDateTime::currentDateTimeUtc()));
}

void SessionController::handleApprovalRequest(const QString &id, const QString &toolName, const QString &detail,
                                              const QString &inputJSON, const QString &toolUseID)
{
    // Input that is no JSON object, or not valid JSON, does not stop the request: it is matched
    // against the rules and stored as an empty object.
    const QJsonDocument document = QJsonDocument::fromJson(inputJSON.toUtf8());
    const std::optional<QJsonObject> input =
        document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
    // A question to the user is never answered by a remembered rule, because its reply has to
    // carry what the user chose.
    if (toolName != ChatQuestionRequest::toolName
        && ChatApprovalRules::grants(m_approvalRules, toolName, input.value_or(QJsonObject()))) {
        // Allowed for the rest of the session.
        if (const auto line = ChatStream::allowTool(id, inputJSON))
            m_transport->writeLine(line->toUtf8());
        return;
    }
    ChatApproval approval{id, toolName, detail, input.value_or(QJsonObject()), ToolTrace::claudeInputDetail(toolName, input),
                          toolUseID};
    // Requests are kept in the order they came. A second one waits behind the first, which stays
    // on show with the status already at waiting.
    m_chatApprovals.push_back(approval);
    m_book.agentPhase = AgentPhase::awaitingApproval;
    if (m_chatApprovals.size() == 1) {
        presentChatApproval(approval);
        setStatus(SessionStatus::waiting());
    }
    emit agentStateChanged();
    notifyChange();
}

// Every prompt sent or queued reached no conversation: each is kept as failed, to retry.
void SessionController::failUnsentPrompts()
{
    for (const QString &text : std::as_const(m_pendingPrompts))
        m_failedPendingPrompts.insert(text);
    // Queued prompts were never noted as pending, so they are added to that list before they are
    // marked. Emptying the queue afterwards keeps a later settling from sending them on its own.
    for (const QueuedPrompt &prompt : m_queuedPrompts) {
        m_pendingPrompts.append(prompt.text);
        m_failedPendingPrompts.insert(prompt.text);
    }
    m_queuedPrompts.clear();
    emit promptsChanged();
}

// Any code but 0 is a failure. Open approvals have no process left to answer, and waiting prompts
// no turn to wait for, so both are cleared up before the final status is set.
void SessionController::handleClaudeExit(int code)
{
    m_hasExited = true;
    if (code != 0) {
        const QString said = m_transport ? m_transport->errorOutput() : QString();
        const QString lines = m_transport ? QString::fromUtf8(m_transport->errorLines()) : QString();
        // A refusal recognised in the error lines is preferred; the plain error output is used
        // when there is none.
        noteFailure(refusalWords(lines).value_or(said));
    }
    m_liveAnswer.clear();
    m_liveReasoning.clear();
    emit liveTextChanged();
    clearApprovals();
    failUnsentPrompts();
    setStatus(code != 0 ? SessionStatus::failed(code) : SessionStatus::done());
}

void SessionController::handleThread(const QString &threadID)
{
    logChat(QStringLiteral("thread"), threadID);
    m_forcedTranscriptID = threadID;
    // The rollout the CLI names by this thread is this chat's, also before the CLI writes it.
    m_binding.reserveID(threadID, sessions::TranscriptClaims::shared());
    // The transcript may not be on disk yet. This is the first try, and settleTurn repeats it
    // after each turn until one is bound.
    findCodexTranscript();
    refreshTranscriptWatcher();
    scheduleTranscriptCheck();
}

// Does not start a new conversation itself: the flag makes submitChatPrompt call startAfresh with
// the next prompt. If that prompt is "/clear", the fresh start is all it needs.
void SessionController::handleConversationGone()
{
    logChat(QStringLiteral("conversationGone"), m_forcedTranscriptID.value_or(QString()));
    m_conversationGone = true;
    // A failure brought back from the last run was that conversation's; nothing runs now.
    m_failureText.clear();
    // What was asked of the conversation that is gone did not reach any: the user retries it,
    // or writes anew, in the conversation that starts then.
    failUnsentPrompts();
    setStatus(SessionStatus::ready());
    emit agentStateChanged();
    notifyChange();
}

// Gives the chat a new, empty conversation. Codex keeps its engine and opens another thread;
// claude gets a new engine with a new id. The old binding, resume id and thread go first, so
// nothing leads back to the lost conversation.
void SessionController::startAfresh()
{
    m_conversationGone = false;
    sessions::TranscriptClaims &claims = sessions::TranscriptClaims::shared();
    // The claims are released through the old binding, before it is replaced: the fresh one does
    // not know what was claimed.
    m_binding.releaseClaims(claims);
    sessions::TranscriptBinding fresh;
    fresh.kind = m_binding.kind;
    fresh.startedAt = QDateTime::currentDateTimeUtc();
    fresh.byIDOnly = true;
    m_binding = fresh;
    m_resumeID.reset();
    m_resumeIDSourcePath.reset();
    m_turnedThreadID.reset();
    if (auto *codex = qobject_cast<CodexEngine *>(m_transport.data())) {
        // The new thread's id is not known yet. It comes with handleThread, which sets this again
        // and starts the search for the transcript.
        m_forcedTranscriptID.reset();
        if (m_telemetry)
            m_telemetry->boundURL.reset();
        codex->openThread();
    } else if (auto *old = qobject_cast<ChatEngine *>(m_transport.data())) {
        old->disconnect(this);
        old->deleteLater();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        m_transport = new ChatEngine(id, false, this);
        m_forcedTranscriptID = id;
        wireClaudeEngine();
        launchEngine();
        // The model chosen in this chat, not the CLI's default.
        if (m_modelName)
            m_transport->setModel(*m_modelName);
        // Claude's id is chosen here, so its transcript path can be worked out and bound without
        // searching for the file.
        const QString path = forcedTranscriptPath(id);
        m_binding.reserveID(id, claims);
        m_binding.bindForced(path, claims);
        if (!m_telemetry)
            m_telemetry = SessionTelemetry{};
        m_telemetry->boundURL = path;
    }
    refreshTranscriptWatcher();
    emit agentStateChanged();
    notifyChange();
}

void SessionController::handleCodexTurnEnd(const std::optional<QString> &failure)
{
    if (failure) {
        logChat(QStringLiteral("turnFailed"), *failure);
        handleLimitCandidate(*failure);
    }
    // As with claude, settling comes first, since it would set the status back to idle over the
    // failure. After an exit the status set by the exit handler is left to stand.
    settleTurn();
    if (failure && !m_hasExited) {
        noteFailure(*failure);
        setStatus(SessionStatus::failed(1));
        setNeedsAttention(true);
    }
}

// Binds the chat to the transcript of its codex thread. Once a path is bound it returns at once,
// so calling it after every turn costs little.
void SessionController::findCodexTranscript()
{
    if (m_launch.kind != SessionKind::codex || !m_transport || !m_forcedTranscriptID || m_binding.boundPath)
        return;
    m_binding.adoptSessionID(*m_forcedTranscriptID, transcriptCandidates(), sessions::TranscriptClaims::shared());
    // Nothing found yet is no error: the next call looks again.
    if (!m_binding.boundPath)
        return;
    if (!m_telemetry)
        m_telemetry = SessionTelemetry{};
    m_telemetry->boundURL = m_binding.boundPath;
    refreshTranscriptWatcher();
    scheduleTranscriptCheck();
    notifyChange();
}

void SessionController::handleCodexExit(int code)
{
    m_hasExited = true;
    if (code != 0) {
        const QString said = m_transport ? m_transport->errorOutput() : QString();
        const QString lines = m_transport ? QString::fromUtf8(m_transport->errorLines()) : QString();
        noteFailure(refusalWords(lines).value_or(said));
    }
    logChat(QStringLiteral("engineExit"), QStringLiteral("code=%1").arg(code));
    setStatus(code != 0 ? SessionStatus::failed(code) : SessionStatus::done());
}

// ---- approvals, plans and questions ---------------------------------------------------------

bool SessionController::answerChatToolApproval(const QString &id, bool allow, bool remember,
                                               const std::optional<QString> &message,
                                               const std::optional<QString> &updatedInput)
{
    // Only claude's approvals are answered here. An id that is no longer in the list gives false,
    // so a second answer to the same request is not sent.
    if (!qobject_cast<ChatEngine *>(m_transport.data()))
        return false;
    const auto it = std::find_if(m_chatApprovals.begin(), m_chatApprovals.end(),
                                 [&id](const ChatApproval &approval) { return approval.id == id; });
    if (it == m_chatApprovals.end())
        return false;
    const ChatApproval approval = *it;
    m_chatApprovals.erase(it);
    // The rule is made from this tool and its input and serves requests that come later. Others
    // already in the list still wait for their own answer.
    if (allow && remember)
        m_approvalRules.push_back(ChatApprovalRules::ruleFor(approval.toolName, approval.input));
    // A refusal carries the given message, or a fixed sentence without one. An approval carries
    // the changed input, or the original when nothing was changed; a message given with an
    // approval is not used.
    std::optional<QString> line;
    if (message && !allow)
        line = ChatStream::denyTool(id, *message);
    else if (allow)
        line = ChatStream::allowTool(id, updatedInput.value_or(approval.inputJSON()));
    else
        line = ChatStream::denyTool(id, QStringLiteral("The user declined this tool use."));
    // False when no reply could be built or the engine did not take it. The approval has left the
    // list in either case.
    const bool reached = line && m_transport->writeLine(line->toUtf8());
    // Plans and questions answer with a message or a changed input and are counted under their own
    // names by their callers, so a plain allow or deny is what counts here.
    if (!message && !updatedInput)
        recordFeatureUse(allow ? QStringLiteral("chat_tool_allow") : QStringLiteral("chat_tool_deny"));
    // The turn goes on only when the last open approval is answered. Until then the status stays
    // at waiting and the next in line is shown.
    if (m_chatApprovals.empty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_book.approvalAnswered = true;
        m_book.answeredAt = now;
        // Kept before the reset below, which empties the pending request.
        m_book.lastAnsweredRequest = m_book.pendingRequest;
        m_book.pendingRequest.reset();
        m_book.pendingRequestID.reset();
        m_pendingRequest.reset();
        m_pendingRequestID.reset();
        clearAttention();
        m_book.agentPhase = AgentPhase::running;
        setStatus(SessionStatus::working());
    } else {
        presentChatApproval(m_chatApprovals.front());
    }
    emit agentStateChanged();
    notifyChange();
    return reached;
}

bool SessionController::approvePlan(const QString &id, const std::optional<QString> &markdown)
{
    for (const ChatApproval &approval : m_chatApprovals)
        if (approval.id == id) {
            // The call erases this approval from the list being looped over, so neither the
            // reference nor the loop may be used after it: the method returns straight away.
            const bool reached = answerChatToolApproval(id, true, false, std::nullopt,
                                                        ChatPlanRequest::approvedInput(approval.inputJSON(), markdown));
            recordFeatureUse(QStringLiteral("chat_plan_build"));
            return reached;
        }
    return false;
}

bool SessionController::revisePlan(const QString &id, const QString &feedback)
{
    for (const ChatApproval &approval : m_chatApprovals)
        if (approval.id == id) {
            // Asking for changes is a refusal of the plan's request, with the feedback as its
            // message.
            const bool reached = answerChatToolApproval(id, false, false, ChatPlanRequest::revisionMessage(feedback));
            recordFeatureUse(QStringLiteral("chat_plan_revise"));
            return reached;
        }
    return false;
}

bool SessionController::answerQuestion(const QString &id, const QHash<QString, QStringList> &answers,
                                       const std::optional<QString> &freeform)
{
    for (const ChatApproval &approval : m_chatApprovals)
        if (approval.id == id) {
            // The answers travel as the input of the allowed tool, so answering a question is an
            // approval with changed input.
            const bool reached = answerChatToolApproval(
                id, true, false, std::nullopt, ChatQuestionRequest::answeredInput(approval.inputJSON(), answers, freeform));
            recordFeatureUse(QStringLiteral("chat_question_answer"));
            return reached;
        }
    return false;
}

// Takes an answer given outside the chat. An open claude approval is answered through the engine;
// anything else is typed into the terminal as keystrokes. True means that the answer was accepted,
// and every check comes before the first change.
bool SessionController::answerNotification(const ApprovalPolicy::Response &response,
                                           const std::optional<QUuid> &requestID, const QDateTime &at)
{
    using C = ApprovalPolicy::Response::Case;
    // A notification may outlive its request. Comparing ids keeps a late answer from falling on
    // the request that came after it.
    if (requestID != m_pendingRequestID)
        return false;
    // Fresh means that the request was asked, is still waiting, has no answer yet and is not too
    // old. staleAfter is in seconds, hence the 1000. A negative age, as when the answer's time
    // lies before the question's, is refused too.
    const auto fresh = [&] {
        if (!m_book.approvalAskedAt || m_status.value != SessionStatus::Case::waiting || m_book.approvalAnswered)
            return false;
        const qint64 age = m_book.approvalAskedAt->msecsTo(at);
        return age >= 0 && age <= qint64(ApprovalPolicy::staleAfter * 1000);
    };
    if (qobject_cast<ChatEngine *>(m_transport.data()) && !m_chatApprovals.empty()) {
        if (!fresh() || (response.value != C::approve && response.value != C::deny))
            return false;
        answerChatToolApproval(m_chatApprovals.front().id, response.value == C::approve, false);
        recordFeatureUse(QStringLiteral("notification_answer"));
        return true;
    }
    if (!m_pendingRequest)
        return false;
    const bool codex = m_launch.kind == SessionKind::codex;
    // Stays false unless the answer suits the kind of request. With three options, 0 to 2 fit and
    // 3 does not. Choices and free text are taken for codex only, and a reveal-only request takes
    // no answer.
    bool fits = false;
    switch (m_pendingRequest->kind) {
    case ApprovalPolicy::Request::Kind::approval: fits = response.value == C::approve || response.value == C::deny; break;
    case ApprovalPolicy::Request::Kind::choice:
        fits = codex && response.value == C::option && response.option >= 0
               && response.option < m_pendingRequest->options.size();
        break;
    case ApprovalPolicy::Request::Kind::freeform:
        fits = codex && response.value == C::text && !response.text.trimmed().isEmpty();
        break;
    case ApprovalPolicy::Request::Kind::revealOnly: break;
    }
    // A reply comes from outside the terminal: it must not act as keystrokes of its own.
    ApprovalPolicy::Response typed = response;
    // A line break would act as Enter and submit the reply halfway, so "yes" and "go on" on two
    // lines become "yes go on".
    if (typed.value == C::text)
        typed.text = sessions::PromptDelivery::sanitized(typed.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const auto keys = ApprovalPolicy::keystrokes(typed);
    if (!fits || !keys || !fresh())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_book.approvalAnswered = true;
    m_book.answeredAt = now;
    m_book.lastAnsweredRequest = m_pendingRequest;
    m_lastRealInputAt = now;
    m_book.lastAnsweringInputAt = now;
    // Moved on only if the hooks had said it awaits approval; another hook phase is left as it is.
    if (m_book.hookPhase == AgentPhase::awaitingApproval)
        m_book.hookPhase = AgentPhase::running;
    m_book.agentPhase = AgentPhase::running;
    typeBytes(keys->toUtf8());
    clearAttention();
    m_pendingRequest.reset();
    m_pendingRequestID.reset();
    m_book.pendingRequest.reset();
    m_book.pendingRequestID.reset();
    setStatus(SessionStatus::working());
    recordFeatureUse(QStringLiteral("notification_answer"));
    emit agentStateChanged();
    return true;
}

} // namespace kavrit
