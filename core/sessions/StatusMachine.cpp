/*
 * Keeps an agent session's status in step with what the user types, what the hook events tell and
 * what the screen shows. Input, output and the transcript's phase change a StatusBook between
 * ticks; statusTick then reads the screen, settles questions and dialogs first, and otherwise asks
 * AgentStatusRule for a verdict. After the start, the status changes only in setStatus, which
 * keeps the pending request, its ID and the attention flag in line with it. What the caller has to
 * do comes back as StatusEffects, merged along the way. Separate helpers read appended file bytes,
 * plan the resume after a usage limit and pick the starting settings.
 */
#include "core/sessions/StatusMachine.h"

#include "core/sessions/AgentSettingsFiles.h"
#include "core/sessions/ClaudePromptSignals.h"
#include "core/sessions/CodexScreenSignals.h"
#include "core/sessions/SessionLaunch.h"
#include "core/sessions/TerminalComposer.h"

#include <QFile>

#include <algorithm>

namespace kavrit::sessions {

namespace HookEventsFile {

std::optional<QByteArray> readAppended(const QString &path, quint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(offset)))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when it fails, so the error state is what tells a failed
    // read from an offset already at the end, which gives an empty array.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace HookEventsFile

StatusEffects &StatusEffects::operator|=(const StatusEffects &other)
{
    // A merge only sets flags and never takes one back, so the effects of several steps can be
    // joined in whatever order.
    changed = changed || other.changed;
    attention = attention || other.attention;
    clearNotifications = clearNotifications || other.clearNotifications;
    conversationReset = conversationReset || other.conversationReset;
    return *this;
}

QStringList lastRows(const QStringList &rows, qsizetype count)
{
    // With 30 rows and a count of 40 the start would be -10; held at 0, it returns the short list
    // whole.
    return rows.mid(std::max<qsizetype>(rows.size() - count, 0));
}

namespace {

bool contains(const std::vector<ClaudeHookEvent> &events, ClaudeHookEvent event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

bool within(const QDateTime &since, const QDateTime &now, qint64 ms)
{
    // A time never set is never within the span, and the limit itself is outside: with 5000, 4999
    // ms counts and 5000 does not.
    return since.isValid() && since.msecsTo(now) < ms;
}

// What a CLI that has neither begun work nor shown its input box asks of the user when the
// reader knows none of it.
std::optional<CliQuestion> unreadQuestion(const StatusBook &book, const TickFacts &facts)
{
    if (book.userHasInteracted || facts.screenRows.isEmpty() || facts.inputBoxShown
        || TerminalComposer::inputBoxRow(facts.screenRows) >= 0)
        return std::nullopt;
    // Either clock is enough. Output 1 s ago is not silent, but if it redrew words that have stood
    // for 5 s, the screen is still. statusTick brings shownSince up to date before it calls this.
    const bool silent = facts.lastOutputAt.isValid() && facts.lastOutputAt.msecsTo(facts.now) >= StatusBook::kStillScreenMs;
    const bool still = book.shownSince.isValid() && book.shownSince.msecsTo(facts.now) >= StatusBook::kStillScreenMs;
    if (silent || still) {
        // A dialog the pane cuts at its bottom is read from its top, in its words.
        if (const auto cut = facts.screenFull ? CliQuestions::cutOff(lastRows(facts.screenRows, 40)) : std::nullopt)
            return cut;
        return CliQuestions::unrecognised(lastRows(facts.screenRows, 40));
    }
    // The user types into it (a code, a key): it stays theirs until the CLI moves on.
    if (book.cliQuestion && book.cliQuestion->kind == CliQuestion::Kind::unrecognised)
        return book.cliQuestion;
    return std::nullopt;
}

} // namespace

StatusBook StatusBook::starting(SessionKind kind)
{
    StatusBook book;
    book.kind = kind;
    book.status = isAgent(kind) ? SessionStatus::ready() : SessionStatus::working();
    return book;
}

StatusEffects StatusBook::setStatus(const SessionStatus &requested, const QDateTime &now, bool backgroundTasksOpen)
{
    SessionStatus next = requested;
    // Ready belongs to the time before the first interaction, so a later request for it is
    // dropped. resetConversation therefore clears userHasInteracted before it asks for ready.
    if (next == SessionStatus::ready() && userHasInteracted)
        return {};
    // Done before the comparison below: a working session asked to go idle with tasks open ends up
    // unchanged and raises no attention.
    if (next == SessionStatus::idle() && backgroundTasksOpen)
        next = SessionStatus::working();
    if (next == status)
        return {};
    const SessionStatus old = status;
    status = next;
    StatusEffects effects;
    waitingEvidenceMisses = 0;
    if (next == SessionStatus::waiting()) {
        approvalAskedAt = now;
        approvalAnswered = false;
        lastAnsweredRequest.reset();
        // The waiting gets an ID even when no request is known; one that is already there is kept.
        if (!pendingRequestID)
            pendingRequestID = QUuid::createUuid();
    } else {
        approvalAskedAt.reset();
        pendingRequest.reset();
        pendingRequestID.reset();
        // noteInput marks the answer just before it leaves waiting, so the answered request
        // outlives this change and isJustAnswered can still match a dialog that stays drawn. A
        // waiting that ends without an answer leaves nothing to match.
        if (!approvalAnswered)
            lastAnsweredRequest.reset();
        effects.clearNotifications = true;
    }
    // Work that ends in idle or waiting calls the user once; while needsAttention stays up,
    // further changes are quiet. Going to ready does not call.
    if (old == SessionStatus::working() && next != SessionStatus::ready() && userHasInteracted && !needsAttention) {
        needsAttention = true;
        effects.attention = true;
    }
    effects.changed = true;
    return effects;
}

bool StatusBook::isSameRequest(const ApprovalPolicy::Request &a, const ApprovalPolicy::Request &b) const
{
    if (kind != SessionKind::claude)
        return a == b;
    if (a.toolName != b.toolName)
        return false;
    // For claude a missing detail matches whatever the other side has: "Bash" without detail
    // equals "Bash" with "ls", while "ls" and "pwd" are two requests. Kind and options are not
    // compared.
    return a.detail.isEmpty() || b.detail.isEmpty() || a.detail == b.detail;
}

bool StatusBook::isJustAnswered(const ApprovalPolicy::Request &request, const QDateTime &now) const
{
    // A waiting answered while no request was known leaves lastAnsweredRequest empty, and then no
    // dialog counts as just answered.
    return approvalAnswered && lastAnsweredRequest && within(answeredAt, now, kAnsweredGraceMs)
        && isSameRequest(*lastAnsweredRequest, request);
}

StatusEffects StatusBook::updatePendingRequest(const std::optional<ApprovalPolicy::Request> &next, const QDateTime &now)
{
    if (!pendingRequest && !next)
        return {};
    if (pendingRequest && next && *pendingRequest == *next)
        return {};
    if (next && isJustAnswered(*next, now))
        return {};
    StatusEffects effects;
    // Only claude gets here, since for the other kinds the same request means an equal one, which
    // has returned above. The fuller or changed wording is stored, but the ID and the asking time
    // stay and no attention is raised.
    if (pendingRequest && next && isSameRequest(*pendingRequest, *next)) {
        pendingRequest = next;
        effects.changed = true;
        return effects;
    }
    const bool waiting = status == SessionStatus::waiting();
    const bool hadEpisode = waiting && pendingRequestID.has_value();
    pendingRequest = next;
    // Outside waiting the request is only stored; the ID and the asking time come from setStatus
    // if the session then goes to waiting.
    if (!waiting)
        return effects;
    pendingRequestID = QUuid::createUuid();
    approvalAskedAt = now;
    approvalAnswered = false;
    lastAnsweredRequest.reset();
    // A different request within a running episode calls the user again even though needsAttention
    // is already up. Without an ID, as after clearApprovals, it calls only when the flag is down.
    if (hadEpisode || !needsAttention) {
        needsAttention = true;
        effects.attention = true;
    }
    effects.changed = true;
    return effects;
}

StatusEffects StatusBook::refreshClaudeScreenApproval(const std::optional<ApprovalPolicy::Request> &onScreen,
                                                      const QDateTime &now)
{
    // A missing dialog lowers only the flag. pendingRequest stays, so statusTick can count the
    // misses before it lets the waiting end.
    if (!onScreen || isJustAnswered(*onScreen, now)) {
        claudeDialogOnScreen = false;
        return {};
    }
    claudeDialogOnScreen = true;
    return updatePendingRequest(onScreen, now);
}

StatusEffects StatusBook::showQuestion(const std::optional<CliQuestion> &question, const QDateTime &now)
{
    StatusEffects effects;
    if (!question) {
        if (!cliQuestion)
            return effects;
        cliQuestion.reset();
        effects.changed = true;
        if (status == SessionStatus::waiting())
            effects |= setStatus(userHasInteracted ? SessionStatus::working() : SessionStatus::ready(), now);
        return effects;
    }
    // The question takes the form of a request with its text as the tool name, so the same-request
    // and just-answered rules hold for it too.
    ApprovalPolicy::Request request;
    request.kind = ApprovalPolicy::Request::Kind::revealOnly;
    request.toolName = question->text();
    request.options = question->options;
    // The screen still shows what the user just answered.
    if (isJustAnswered(request, now))
        return effects;
    // Both comparisons need the old question, so they come before it is replaced. sameAs decides
    // about attention, full equality about the change.
    const bool fresh = !cliQuestion || !cliQuestion->sameAs(*question);
    effects.changed = cliQuestion != question;
    cliQuestion = question;
    // The request goes in before the status, so a new waiting gets a single ID. The other way
    // round, setStatus would make one and updatePendingRequest would at once replace it.
    effects |= updatePendingRequest(request, now);
    effects |= setStatus(SessionStatus::waiting(), now);
    // setStatus raises no attention before the first interaction, so a new question at the start
    // has to raise it here.
    if (fresh && !needsAttention) {
        needsAttention = true;
        effects.attention = true;
    }
    return effects;
}

StatusEffects StatusBook::applyHookEvents(const std::vector<ClaudeHookEvent> &events, const QDateTime &now)
{
    StatusEffects effects;
    if (events.empty())
        return effects;
    // The first flag stays set and moves claude to the hook-based verdict; the second holds for
    // one tick, as statusTick lowers it at its start.
    hookEventsSeen = true;
    hookEventsArrived = true;
    // When the conversation was already reset and neither input nor a prompt has followed, the
    // clear event only reports that reset, and a second one is left out.
    if (contains(events, ClaudeHookEvent::clear) && !(clearAwaitingTranscript && !userHasInteracted))
        effects |= resetConversation(true, now);
    // Comes after the reset, which empties hookPhase, so the phase from before the clear does not
    // carry over.
    hookPhase = ClaudeHookFeed::phase(hookPhase, events);
    // An approval event may be read only after the user has answered. With an answer 2 s ago it
    // counts as running; from 3 s on it stands as a new request.
    if (hookPhase == AgentPhase::awaitingApproval && within(lastAnsweringInputAt, now, kAnsweringInputGraceMs))
        hookPhase = AgentPhase::running;
    // Handled after a clear in the same batch, or the reset would undo the interaction and the
    // working status set here.
    if (contains(events, ClaudeHookEvent::prompt)) {
        clearAwaitingTranscript = false;
        userHasInteracted = true;
        effects |= setStatus(SessionStatus::working(), now);
    }
    return effects;
}

StatusEffects StatusBook::noteInput(bool emptyInput, bool submittedInput, bool closesDialog, const QDateTime &now)
{
    StatusEffects effects;
    const bool submitted = emptyInput || submittedInput;
    clearAwaitingTranscript = false;
    // The stored phase dates from before this prompt. Set to running, it keeps a later tick from
    // judging the new work by the old phase.
    if (submitted && status != SessionStatus::working())
        agentPhase = AgentPhase::running;
    // A question's menu is answered by Return or a digit, whatever the CLI; arrow keys only
    // move its pointer.
    const bool answering = emptyInput || closesDialog || (kind != SessionKind::claude && !cliQuestion);
    if (answering) {
        lastAnsweringInputAt = now;
        if (hookPhase == AgentPhase::awaitingApproval)
            hookPhase = AgentPhase::running;
    }
    if (answering && status == SessionStatus::waiting()) {
        // Answered: a question of the CLI's own is asked no more, until the screen shows another.
        cliQuestion.reset();
        if (!approvalAnswered) {
            approvalAnswered = true;
            answeredAt = now;
            // Saved before pendingRequest is dropped: this copy is what a dialog still on screen
            // is compared with.
            lastAnsweredRequest = pendingRequest;
            pendingRequest.reset();
            pendingRequestID.reset();
            effects.clearNotifications = true;
        }
        // A question before the first prompt (a folder to trust): the CLI is ready for it next.
        const bool beforeFirstPrompt = !userHasInteracted && !submitted;
        // Input that closes a first question without submitting leaves the session ready. If it
        // also submits, the session goes to working and the phase to running.
        if (!beforeFirstPrompt)
            agentPhase = AgentPhase::running;
        effects |= setStatus(beforeFirstPrompt ? SessionStatus::ready() : SessionStatus::working(), now);
    }
    if (submitted) {
        userHasInteracted = true;
        lastSubmittedAt = now;
        effects |= setStatus(SessionStatus::working(), now);
    }
    return effects;
}

StatusEffects StatusBook::resetConversation(bool awaitingTranscript, const QDateTime &now)
{
    if (!isAgent(kind))
        return {};
    clearAwaitingTranscript = awaitingTranscript;
    agentPhase.reset();
    hookPhase.reset();
    userHasInteracted = false;
    claudeDialogOnScreen = false;
    // Lowered before setStatus, so that leaving the old status also forgets the last answered
    // request.
    approvalAnswered = false;
    needsAttention = false;
    StatusEffects effects;
    effects.clearNotifications = true;
    effects.conversationReset = true;
    effects |= setStatus(SessionStatus::ready(), now);
    // Set by hand, because a session already ready gets no effects from setStatus although its
    // bookkeeping was emptied.
    effects.changed = true;
    return effects;
}

StatusEffects StatusBook::clearApprovals(bool hadChatApprovals)
{
    if (!hadChatApprovals && !pendingRequest)
        return {};
    pendingRequest.reset();
    pendingRequestID.reset();
    approvalAnswered = false;
    StatusEffects effects;
    // Only the withdrawal is reported; changed stays false because the status does not move.
    effects.clearNotifications = true;
    return effects;
}

StatusEffects StatusBook::noteOutput(bool hasExited, const QDateTime &now, bool atPrompt)
{
    // Output alone says nothing about an agent's status, since a waiting CLI may keep redrawing;
    // statusTick decides for agents.
    if (hasExited || isAgent(kind))
        return {};
    const bool waitsForInput = atPrompt && kind == SessionKind::shell;
    return setStatus(waitsForInput ? SessionStatus::ready() : SessionStatus::working(), now);
}

StatusEffects StatusBook::applyTranscriptPhase(std::optional<AgentPhase> phase, bool typedSince, bool clearing,
                                               const QDateTime &now, bool backgroundTasksOpen)
{
    // A phase read from before the latest typing, or during a clear, would bring back the old
    // state, so it is not even stored.
    if (!phase || typedSince || clearing)
        return {};
    agentPhase = phase;
    // Other phases are only stored; statusTick turns them into a status later.
    if (*phase != AgentPhase::running)
        return {};
    userHasInteracted = true;
    // A running transcript does not end a waiting. That takes an answer, or the dialog or question
    // leaving the screen.
    if (status == SessionStatus::waiting())
        return {};
    return setStatus(SessionStatus::working(), now, backgroundTasksOpen);
}

// Works in layers, each of which may end the tick: a question on screen, a request still waited
// on, then a verdict for the kind of agent. The order matters, since a later layer would overwrite
// the status an earlier one has set.
StatusEffects statusTick(StatusBook &book, const TickFacts &facts)
{
    StatusEffects effects;
    if (facts.hasExited || !isAgent(book.kind))
        return effects;
    book.hookEventsArrived = false;
    // The clock restarts only when the words change. With ticks 1.5 s apart, words first seen at 0
    // s pass the 5 s limit at the 6 s tick.
    if (const QString words = CliQuestions::unrecognised(lastRows(facts.screenRows, 40)).text();
        words != book.shownWords || !book.shownSince.isValid()) {
        book.shownWords = words;
        book.shownSince = facts.now;
    }
    // The CLI's own questions, in its words; Claude's approval dialogs keep their reader, which
    // knows their tool and command.
    const QStringList rows = lastRows(facts.questionRows.isEmpty() ? facts.screenRows : facts.questionRows, 60);
    std::optional<CliQuestion> question;
    const std::optional<QString> leftTask = isBuiltInAgent(book.kind) ? CliQuestions::leftTask(rows) : std::nullopt;
    if (leftTask != book.leftTask) {
        book.leftTask = leftTask;
        effects.changed = true;
    }
    if (isBuiltInAgent(book.kind))
        question = CliQuestions::read(rows);
    // A guess from a still screen is made only when no known question was read and the CLI is not
    // on a screen away from its task. Custom agents get neither.
    if (!question && isBuiltInAgent(book.kind) && !leftTask)
        question = unreadQuestion(book, facts);
    if (book.kind == SessionKind::claude) {
        // Comes before the dialog is read: a prompt event in this batch sets userHasInteracted,
        // which opens the block below.
        effects |= book.applyHookEvents(facts.newHookEvents, facts.now);
        if (book.userHasInteracted) {
            auto dialog = ClaudePromptSignals::request(lastRows(facts.screenRows, 60));
            // A dialog that is no approval gives way to the question read from the same screen, so
            // one menu is not handled twice.
            if (dialog && dialog->kind != ApprovalPolicy::Request::Kind::approval && question)
                dialog.reset();
            // The dialog just answered, still drawn while the CLI moves on, asks nothing more.
            if (dialog && book.isJustAnswered(*dialog, facts.now))
                question.reset();
            effects |= book.refreshClaudeScreenApproval(dialog, facts.now);
        }
    }
    if (book.claudeDialogOnScreen) {
        // Claude's approval dialog is also the CLI's question in its words (the command it
        // would run), for whoever answers it from there.
        if (book.cliQuestion != question) {
            // Stored directly, because showQuestion would put a revealOnly request in place of the
            // dialog's own.
            book.cliQuestion = question;
            effects.changed = true;
        }
        book.cliQuestionIsClaudeDialog = question.has_value();
    } else if (!question && book.cliQuestion && book.cliQuestionIsClaudeDialog) {
        // The dialog went: so did its question; the waiting ends by the dialog's rules below.
        book.cliQuestion.reset();
        book.cliQuestionIsClaudeDialog = false;
        effects.changed = true;
    } else {
        book.cliQuestionIsClaudeDialog = false;
        const StatusEffects shown = book.showQuestion(question, facts.now);
        effects |= shown;
        // A question that shows, or one that has just gone, already has its status from
        // showQuestion, so no verdict is asked for in this tick.
        if (question || shown.changed)
            return effects;
    }

    // Silence counts from the last prompt too: the screen from before it is no answer to it.
    QDateTime quietSince = facts.lastOutputAt;
    if (quietSince.isValid() && book.lastSubmittedAt.isValid() && book.lastSubmittedAt > quietSince)
        quietSince = book.lastSubmittedAt;
    // Output at 10 s and a prompt at 14 s make 4 s of quiet at 18 s, not 8, which is under the 6 s
    // limit. Before the first output quietSince is invalid, msecsTo gives 0 and the session is not
    // silent.
    const bool silent = quietSince.msecsTo(facts.now) > StatusBook::kSilenceMs;
    if (book.status == SessionStatus::waiting() && book.pendingRequest) {
        bool seen = false;
        switch (book.kind) {
        case SessionKind::claude: seen = book.claudeDialogOnScreen; break;
        case SessionKind::codex:
            seen = CodexNotificationSignals::request(lastRows(facts.screenRows, 80).join(QLatin1Char('\n'))).has_value();
            break;
        // Kinds without a screen check here count as seen, so their waiting is not ended by
        // missing evidence.
        default: seen = true; break;
        }
        if (seen) {
            book.waitingEvidenceMisses = 0;
            return effects;
        }
        // One tick without the dialog is let pass; the second in a row goes on to the verdict,
        // which may end the waiting. A sighting in between starts the count again.
        book.waitingEvidenceMisses += 1;
        if (book.waitingEvidenceMisses <= 1)
            return effects;
    } else {
        // While output flows the status is left alone, unless a dialog is up, hook events came in
        // this tick or the hooks still ask for approval.
        if (!book.claudeDialogOnScreen && !book.hookEventsArrived && book.hookPhase != AgentPhase::awaitingApproval
            && !silent)
            return effects;
    }

    // Before the first prompt there is no work to judge, so whatever came this far reads ready.
    if (!book.userHasInteracted) {
        effects |= book.setStatus(SessionStatus::ready(), facts.now, facts.backgroundTasksOpen);
        return effects;
    }
    if (book.kind == SessionKind::custom) {
        const bool hasPatterns = !facts.waitingMatchers.isEmpty() || !facts.busyMatchers.isEmpty();
        bool waitingMatched = false;
        bool busyMatched = false;
        if (hasPatterns) {
            // Joined into one text, so a pattern can match across rows. Waiting and busy are
            // matched apart, and the rule weighs them when both hit.
            const QString text = lastRows(facts.screenRows, 20).join(QLatin1Char('\n'));
            for (const QRegularExpression &pattern : facts.waitingMatchers)
                waitingMatched = waitingMatched || pattern.match(text).hasMatch();
            for (const QRegularExpression &pattern : facts.busyMatchers)
                busyMatched = busyMatched || pattern.match(text).hasMatch();
        }
        const CustomAgentVerdict verdict = AgentStatusRule::reconciledCustomVerdict(
            hasPatterns, waitingMatched, busyMatched, AgentStatusRule::previousCustomVerdict(book.status));
        effects |= book.setStatus(AgentStatusRule::status(verdict, book.status), facts.now, facts.backgroundTasksOpen);
        return effects;
    }
    const SilenceVerdict previous = AgentStatusRule::previousVerdict(book.status);
    SilenceVerdict verdict = SilenceVerdict::unknown;
    if (book.kind == SessionKind::claude) {
        const bool busy = ClaudePromptSignals::isBusy(lastRows(facts.screenRows, 8));
        // Once a hook event has been seen, the hook phase leads, with silence and the previous
        // verdict weighed in. Until then the transcript's phase decides together with the screen.
        verdict = book.hookEventsSeen
            ? AgentStatusRule::reconcile(
                  AgentStatusRule::hookedClaudeVerdict(book.hookPhase, book.claudeDialogOnScreen, busy, silent), previous)
            : AgentStatusRule::claudeVerdict(book.agentPhase, book.claudeDialogOnScreen, busy);
    } else {
        verdict = AgentStatusRule::reconcile(AgentStatusRule::verdict(book.agentPhase), previous);
    }
    // A verdict that maps to no status leaves the session as it is.
    if (const auto next = AgentStatusRule::status(verdict))
        effects |= book.setStatus(*next, facts.now, facts.backgroundTasksOpen);
    return effects;
}

namespace UsageLimitResume {

std::optional<QDateTime> quotaResetsAt(SessionKind kind, const std::vector<QuotaWindow> &windows, const QDateTime &now)
{
    std::optional<QuotaWindow::Provider> provider;
    if (kind == SessionKind::claude)
        provider = QuotaWindow::Provider::claude;
    else if (kind == SessionKind::codex)
        provider = QuotaWindow::Provider::codex;
    if (!provider)
        return std::nullopt;
    for (const QuotaWindow &window : windows) {
        // The first match in list order wins, not the earliest time. At 12:00, a window reset at
        // 09:00 is skipped and the next, at 15:00, is returned. A window without a reset time also
        // ends the search, and the result is then empty.
        if (window.provider == *provider && (!window.resetsAt || *window.resetsAt >= now))
            return window.resetsAt;
    }
    return std::nullopt;
}

Step perform(bool hasExited, bool autoResumeEnabled, const std::optional<QString> &draft)
{
    // A default Step is stop, so an exited session or a switched-off resume types nothing.
    if (hasExited || !autoResumeEnabled)
        return {};
    const PromptDelivery::CommandPlan plan = PromptDelivery::typeCommand(QStringLiteral("continue"), draft);
    // A refused plan puts the resume off instead of ending it.
    if (plan.kind == PromptDelivery::CommandPlan::Kind::refuse)
        return {Step::Kind::postpone, plan};
    return {Step::Kind::type, plan};
}

} // namespace UsageLimitResume

AgentSettings initialAgentSettings(SessionKind kind, const CliFolders::Folders &folders, const QString &projectPath,
                                   const QList<CatalogModel> &codexCatalog, bool folderTrusted)
{
    AgentSettings settings;
    if (kind == SessionKind::claude) {
        // Withheld once here, so the model, effort and permission reads below all go without the
        // project's files.
        const QString project = folderTrusted ? projectPath : QString();
        settings.modelName = AgentSettingsFiles::claudeSetting(QStringLiteral("model"), folders, project);
        settings.effortLevel = AgentSettingsFiles::claudeSetting(QStringLiteral("effortLevel"), folders, project);
        // Three steps: "effortLevel", then "effort", then "high", so claude does not start without
        // an effort.
        if (!settings.effortLevel)
            settings.effortLevel = AgentSettingsFiles::claudeSetting(QStringLiteral("effort"), folders, project);
        if (!settings.effortLevel)
            settings.effortLevel = QStringLiteral("high");
        settings.permissionMode =
            SessionLaunch::startingPermissionMode(AgentSettingsFiles::claudeDefaultPermissionMode(folders, project));
        settings.bypassInCycle = settings.permissionMode == QLatin1String("bypassPermissions");
    } else if (kind == SessionKind::codex) {
        settings.modelName = AgentSettingsFiles::codexConfigValue(QStringLiteral("model"), folders);
        if (!settings.modelName) {
            // Without a configured model the first visible entry is taken, so the catalogue's
            // order matters. An empty catalogue leaves the name unset.
            for (const CatalogModel &model : codexCatalog) {
                if (model.visible) {
                    settings.modelName = model.slug;
                    break;
                }
            }
        }
        settings.effortLevel = AgentSettingsFiles::codexConfigValue(QStringLiteral("model_reasoning_effort"), folders);
        // Needs the model settled above. The match ignores visibility, so a configured hidden
        // model still finds its default; a model not listed, or listed without a default, ends at
        // "medium".
        if (!settings.effortLevel) {
            for (const CatalogModel &model : codexCatalog) {
                if (settings.modelName && model.slug == *settings.modelName) {
                    settings.effortLevel = model.defaultEffort;
                    break;
                }
            }
        }
        if (!settings.effortLevel)
            settings.effortLevel = QStringLiteral("medium");
    }
    return settings;
}

QList<QRegularExpression> patternMatchers(const QStringList &patterns)
{
    QList<QRegularExpression> result;
    for (const QString &pattern : patterns) {
        QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        // A list of nothing but invalid patterns comes out empty, which statusTick takes as having
        // no patterns.
        if (expression.isValid())
            result.append(expression);
    }
    return result;
}

} // namespace kavrit::sessions
