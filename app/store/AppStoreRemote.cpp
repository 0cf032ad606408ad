// What the remote-control server asks of the store: the snapshot, a session's feed, commands.
#include "app/store/AppStore.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/services/chat/ChatStream.h"
#include "app/services/chat/ChatTransport.h"
#include "app/services/chat/ContextWindowBudget.h"
#include "app/services/servers/RemoteServer.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/RemoteFeeds.h"
#include "app/base/L10n.h"
#include "app/services/usage/QuotaService.h"
#include "core/shell/TerminalText.h"
#include "core/base/WorkspaceJson.h"

#include <QPointer>

namespace kavrit {
namespace {

// Answers the remote-control server through three callbacks: one builds the snapshot of sessions
// and quotas, one returns a single session's feed, one carries out a command. Session ids travel
// as text and are parsed back on arrival, so a malformed id ends like an unknown session.
// Snapshots and feeds carry m_remoteRevision. A command that goes through steps it and publishes
// again; one that is refused, finds no session or finds no request to answer returns before that.
constexpr int screenLineLimit = 80;

// Custom agents are reported as shells. Listing them as cases instead of using a default lets a
// compiler warn when a new SessionKind is left out.
RemoteSession::Kind remoteKind(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude: return RemoteSession::Kind::claude;
    case SessionKind::codex: return RemoteSession::Kind::codex;
    case SessionKind::gemini: return RemoteSession::Kind::gemini;
    case SessionKind::service: return RemoteSession::Kind::service;
    case SessionKind::shell:
    case SessionKind::custom: break;
    }
    return RemoteSession::Kind::shell;
}

RemoteSession::Status remoteStatus(const SessionStatus &status)
{
    switch (status.value) {
    case SessionStatus::Case::ready: return RemoteSession::Status::ready;
    case SessionStatus::Case::working: return RemoteSession::Status::working;
    case SessionStatus::Case::waiting: return RemoteSession::Status::waiting;
    case SessionStatus::Case::idle: return RemoteSession::Status::idle;
    case SessionStatus::Case::done: return RemoteSession::Status::done;
    case SessionStatus::Case::failed: break;
    }
    return RemoteSession::Status::failed;
}

// What a phone may switch a session to. Bypassing every permission is not among them: a
// phone's plain-HTTP link is no place to switch off the agent's approvals.
QStringList remotePermissionModes()
{
    return {QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("plan")};
}

QStringList permissionModes(const SessionController &s)
{
    return s.kind() == SessionKind::claude ? remotePermissionModes() : QStringList();
}

} // namespace

void AppStore::wireRemoteServer()
{
    if (!m_services.remote)
        return;
    RemoteServer &server = *m_services.remote;
    // The server holds these callbacks, so they watch the store through a QPointer, which turns
    // null when the store is destroyed. Each then gives an empty answer: a snapshot with revision
    // 0, unknownSession, or no feed.
    const QPointer<AppStore> store(this);
    server.snapshotProvider = [store] {
        if (!store)
            return RemoteSnapshot{0, QDateTime::currentDateTimeUtc(), {}, {}};
        return store->remoteSnapshot();
    };
    server.commandHandler = [store](const RemoteCommand &command) {
        return store ? store->handleRemoteCommand(command) : RemoteCommandOutcome::unknownSession;
    };
    server.feedProvider = [store](const QString &sessionID, bool raw) -> std::optional<RemoteFeed> {
        if (!store)
            return std::nullopt;
        return store->remoteFeed(sessionID, raw);
    };
}

RemoteSnapshot AppStore::remoteSnapshot() const
{
    RemoteSnapshot snapshot;
    snapshot.revision = m_remoteRevision;
    snapshot.generatedAt = QDateTime::currentDateTimeUtc();
    for (const SessionController *s : m_sessions)
        snapshot.sessions.push_back(remoteSession(*s));
    if (m_services.quota) {
        for (const QuotaWindow &window : m_services.quota->liveWindows())
            snapshot.quotas.push_back(RemoteQuota{window.id(), QuotaService::label(window), window.percent, window.resetsAt});
    }
    return snapshot;
}

RemoteSession AppStore::remoteSession(const SessionController &s) const
{
    RemoteSession r;
    r.id = WorkspaceJson::uuidText(s.id());
    r.title = s.displayTitle();
    // A session whose project cannot be found is still listed, with the three project fields left
    // at their defaults.
    if (const auto p = project(&s)) {
        r.project = p->name;
        r.projectID = WorkspaceJson::uuidText(p->id);
        r.projectTint = p->colorIndex;
    }
    r.kind = remoteKind(s.kind());
    r.status = remoteStatus(s.status());
    r.needsAttention = s.needsAttention();
    r.model = s.modelName();
    r.effort = s.effortLevel();
    if (s.kind() == SessionKind::claude)
        r.permissionMode = s.permissionMode();
    if (SessionKinds::isBuiltInAgent(s.kind()) && m_services.agentConfig)
        r.models = m_services.agentConfig->models(s.kind());
    // Efforts are offered only while the session reports a current level, even if its kind
    // supports them.
    if ((s.kind() == SessionKind::claude || s.kind() == SessionKind::codex) && s.effortLevel())
        r.efforts = s.effortOptions();
    r.permissionModes = permissionModes(s);
    if (s.contextUsed()) {
        // The window size the session itself reported wins; the size known for the model's name is
        // only the fallback.
        const qint64 window = s.reportedContextWindow().value_or(SessionController::contextWindow(s.modelName()));
        const auto provider = s.kind() == SessionKind::claude ? ContextWindowBudget::Provider::claude
                                                              : ContextWindowBudget::Provider::codex;
        // The fraction is scaled to percent, so 0.42 is sent as 42. Kinds other than claude are
        // measured with the codex budget. A session with no reading of used context leaves the
        // field unset.
        r.contextPercent = 100.0 * ContextWindowBudget::usedFraction(*s.contextUsed(), window, provider);
    }
    r.lastActivity = s.lastOutputAt();
    // A request from a tool "Bash" with detail "ls" reads "Bash: ls"; without a detail it is just
    // "Bash", with no dangling colon.
    if (const auto &request = s.pendingRequest())
        r.question = request->detail.isEmpty() ? request->toolName : request->toolName + QStringLiteral(": ") + request->detail;
    return r;
}

std::optional<RemoteFeed> AppStore::remoteFeed(const QString &sessionID, bool raw)
{
    const auto id = WorkspaceJson::uuidFromText(sessionID);
    SessionController *s = id ? session(*id) : nullptr;
    if (!s)
        return std::nullopt;
    RemoteFeed feed;
    feed.session = sessionID;
    feed.revision = m_remoteRevision;
    // A feed carries one of two things: the tail of the terminal screen, up to 80 lines, or the
    // entries built from the session. The raw form returns before any entries are made.
    if (raw) {
        feed.screen = screenTailLines(*s, screenLineLimit);
        return feed;
    }
    feed.entries = m_remoteFeeds->entries(*s, sessionID, m_sessions.idTexts());
    return feed;
}

RemoteCommandOutcome AppStore::handleRemoteCommand(const RemoteCommand &command)
{
    const auto id = WorkspaceJson::uuidFromText(command.sessionID);
    SessionController *s = id ? session(*id) : nullptr;
    if (!s)
        return RemoteCommandOutcome::unknownSession;
    using C = RemoteCommand::Case;
    switch (command.kind) {
    case C::approve:
    case C::deny: {
        // Nothing pending: nothing to answer, which is no fault of the phone's.
        if (!s->pendingRequestID())
            return RemoteCommandOutcome::done;
        const auto response =
            command.kind == C::approve ? ApprovalPolicy::Response::approve() : ApprovalPolicy::Response::deny();
        // The answer names the request pending at this moment. The check above makes the
        // dereference valid, so it has to stay ahead of this line.
        s->answerNotification(response, *s->pendingRequestID(), QDateTime::currentDateTimeUtc());
        break;
    }
    case C::prompt: {
        // Remote text goes only to an agent, never to a plain shell or a service, and loses
        // the control characters that could act as keystrokes; an empty prompt presses nothing.
        if (!SessionKinds::isAgent(s->kind()))
            return RemoteCommandOutcome::refused;
        // Cleaning comes before the empty test, so a prompt of which nothing is left afterwards is
        // refused as well.
        const QString text = TerminalText::sanitized(command.argument);
        if (text.isEmpty())
            return RemoteCommandOutcome::refused;
        s->typePrompt(text);
        break;
    }
    case C::interrupt: {
        // A session without a transport is a terminal: it is interrupted by the Escape character,
        // code 27, as if the key had been pressed.
        ChatTransport *transport = s->transport();
        if (!transport) {
            s->sendInput(QString(QChar(27)));
            break;
        }
        // Only a claude stream whose process is running gets the denials. Before its start or
        // after its exit there is no one to read the lines.
        if (transport->engine() == ChatTransport::Engine::claudeStream && transport->hasStarted()
            && !transport->hasExited()) {
            // Each open approval is answered with a denial on a line of its own. This must come
            // before clearApprovals, because the ids are read from the list which that call
            // empties.
            for (const ChatApproval &approval : s->chatApprovals())
                if (const auto line = ChatStream::denyInterrupted(approval.id))
                    transport->writeLine(line->toUtf8() + '\n');
        }
        s->clearApprovals();
        transport->interrupt();
        s->armInterruptGuard();
        break;
    }
    case C::setModel:
        // The name must be in the list configured for this session's kind, the same list the
        // snapshot offers. Without the configuration service there is nothing to compare with, so
        // the change is refused.
        if (!m_services.agentConfig || !m_services.agentConfig->models(s->kind()).contains(command.argument))
            return RemoteCommandOutcome::refused;
        s->setModel(command.argument);
        break;
    case C::setEffort:
        // An empty list of options refuses each value, so a session without effort levels cannot
        // be given one.
        if (!s->effortOptions().contains(command.argument))
            return RemoteCommandOutcome::refused;
        s->setEffort(command.argument);
        break;
    case C::setPermissionMode:
        // The list sent in the snapshot is only an offer; the mode that comes back is plain text
        // and is compared again here.
        if (!remotePermissionModes().contains(command.argument))
            return RemoteCommandOutcome::refused;
        s->setPermissionMode(command.argument);
        break;
    }
    // Reached only by the cases that break. The number steps before publishing, so a snapshot
    // built from here on carries the new one, for example 8 after 7.
    ++m_remoteRevision;
    if (m_services.remote)
        m_services.remote->publishSnapshot();
    return RemoteCommandOutcome::done;
}

} // namespace kavrit
