// Prompt delivery to a terminal agent CLI, settings switching and the usage-limit resume.

#include "app/services/sessions/SessionController.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/services/chat/ChatEngine.h"
#include "app/services/chat/ChatTrace.h"
#include "app/services/chat/CodexEngine.h"
#include "core/sessions/AgentSettingsFiles.h"
#include "core/sessions/AgentStatusRules.h"
#include "core/sessions/SessionLaunch.h"
#include "core/sessions/TerminalOutput.h"
#include "core/transcripts/ConversationHandoff.h"

#include <QTimeZone>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kavrit {
namespace {

namespace Delivery = sessions::PromptDelivery;

// Doubles as the silence threshold in readinessTick: output newer than 200 ms resets the count
// towards giving up.
constexpr int readinessPollMs = 200;
constexpr int returnCheckMs = 1200;
constexpr int deliveryCheckMs = 15000;
constexpr int retypeDraftMs = 400;
constexpr int resumePostponeMs = 15000;
// Pushed into m_chatPromptsBlockedUntil whenever the program types a prompt, a line or a command
// around a draft, and handed to the readiness rule as blockedUntil.
constexpr int promptGapMs = 1000;
constexpr int answerCheckMs = 100;
// A prompt may be put back three times in a row; the fourth time its box is missing, submitTyped
// hands it to holdUndelivered.
constexpr int maxPutBacks = 3;
// With answerCheckMs at 100, deliverAnswer follows the pointer for about 3 seconds before it gives
// up.
constexpr int answerChecks = 30;

// The trace gets only the length of a prompt, counted in graphemes, so the prompt's own words stay
// out of it.
QString lengthText(const QString &text)
{
    return QStringLiteral("len=") + QString::number(sessions::graphemeCount(text));
}

// Read from QSettings at each call, so a changed setting counts from the next limit message, and
// also for a resume that is already scheduled.
bool autoResumeEnabled()
{
    return sessions::AgentSettingsFiles::autoResumeEnabled(QSettings().value(QStringLiteral("resume.auto")));
}

// A file that can't be opened gives an empty catalog. switchCodexModel reads again as long as its
// catalog is empty, so a cache that appears later is still picked up.
std::vector<CodexModel> readCodexCatalog(const CliFolders::Folders &folders)
{
    QFile file(folders.codex + QStringLiteral("/models_cache.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return CodexPicker::parse(file.readAll());
}

QString statusTraceText(const SessionStatus &status)
{
    using C = SessionStatus::Case;
    switch (status.value) {
    case C::failed: return QStringLiteral("failed(%1)").arg(status.exitCode);
    case C::ready: return QStringLiteral("ready");
    case C::working: return QStringLiteral("working");
    case C::waiting: return QStringLiteral("waiting");
    case C::idle: return QStringLiteral("idle");
    case C::done: return QStringLiteral("done");
    }
    return {};
}

// Where the answer the user chose stands on this session's own screen now: in its words, or, on
// a list as long read at another width (an answer cut otherwise), in its place.
int chosenOn(const sessions::CliQuestion &question, int option, const sessions::CliQuestion &shown)
{
    // The first choice is the place where the answer itself is found. Failing that, the old index
    // holds only if both lists are equally long: option 2 of 4 stays 2 on another list of 4, while
    // on a list of 3 the result stays negative and the callers refuse it.
    const int at = sessions::CliQuestions::answerOn(question, option, shown);
    return at >= 0 || question.options.size() != shown.options.size() ? at : option;
}

} // namespace

// Adds a snapshot of the session's state to each trace event. The values are read at the time of
// the call, so where a method logs before or after changing the queue decides what the trace
// shows.
void SessionController::logChat(const QString &event, const QString &extra)
{
    ChatTraceSession session;
    session.id = m_id;
    session.kind = SessionKinds::toRaw(m_launch.kind);
    if (m_telemetry)
        session.boundFile = m_telemetry->boundURL;
    session.transcriptRevision = int(m_transcriptRevision);
    session.status = statusTraceText(m_status);
    session.promptIsQueued = isPromptQueued();
    session.pendingPrompts = int(m_pendingPrompts.size());
    chatTraceSession(session, event, extra);
}

// ---- prompt bookkeeping ---------------------------------------------------------------------

void SessionController::notePendingPrompt(const QString &text)
{
    // Slash commands are never listed as pending, so the later checks that look for a prompt in
    // the transcript have nothing to wait for or to mark as failed.
    if (sessions::AgentCommand::isSlashCommand(text))
        return;
    // The list may hold the same text twice, once for each send, while the failed and settled
    // marks are sets keyed by text and shared by the duplicates.
    m_pendingPrompts.append(text);
    m_failedPendingPrompts.remove(text);
    const QString visible = ConversationHandoff::visibleRequest(text).trimmed();
    // Keeps the time of the send and how often the same visible text had already appeared, so an
    // old message isn't taken for this one. If "continue" was seen twice before, the record says
    // 2. Sending the same text again replaces the record.
    m_promptSends.insert(text, {QDateTime::currentDateTimeUtc(), ChatSurface::occurrences(visible, m_seenUserMessages)});
    emit promptsChanged();
}

// Unsettled means still in the pending list with neither a failed nor a settled mark. An empty
// list gives false.
bool SessionController::hasUnsettledPendingPrompt() const
{
    return std::any_of(m_pendingPrompts.begin(), m_pendingPrompts.end(), [this](const QString &text) {
        return !m_failedPendingPrompts.contains(text) && !m_settledPendingPrompts.contains(text);
    });
}

void SessionController::retryPrompt(const QString &text)
{
    if (m_undeliveredPrompt == text)
        m_undeliveredPrompt.reset();
    // The old entries and marks go before submitPrompt lists the text again. Otherwise the list
    // would hold it twice, and a leftover settled mark would make hasUnsettledPendingPrompt
    // overlook the new send.
    m_pendingPrompts.removeAll(text);
    m_failedPendingPrompts.remove(text);
    m_settledPendingPrompts.remove(text);
    emit promptsChanged();
    submitPrompt(text, std::nullopt);
}

// Marks the listed prompts as settled without removing them, except for those whose text still
// waits in the backlog, since these have not had their turn yet.
void SessionController::settlePendingPrompts()
{
    QSet<QString> waiting;
    for (const auto &entry : m_promptQueue.backlog)
        waiting.insert(entry.text);
    for (const QString &text : std::as_const(m_pendingPrompts))
        if (!waiting.contains(text))
            m_settledPendingPrompts.insert(text);
    emit promptsChanged();
}

// Drops the prompts whose visible text is in the given set, from the queue as well as from the
// bookkeeping. Texts are compared after visibleRequest and trimming, so the set has to hold
// trimmed text for a match.
void SessionController::reconcilePendingPrompts(const QSet<QString> &visible)
{
    const auto key = [](const QString &text) { return ConversationHandoff::visibleRequest(text).trimmed(); };
    // The backlog is cleaned before the pending slot, because advanceBacklog below takes its next
    // prompt from there and could otherwise bring up one that is already visible.
    std::erase_if(m_promptQueue.backlog, [&](const auto &entry) { return visible.contains(key(entry.text)); });
    if (m_promptQueue.pending && visible.contains(key(m_promptQueue.pending->text))) {
        m_promptQueue.pending.reset();
        advanceBacklog();
    }
    m_pendingPrompts.removeIf([&](const QString &text) { return visible.contains(key(text)); });
    for (QSet<QString> *set : {&m_failedPendingPrompts, &m_settledPendingPrompts})
        set->removeIf([&](const QString &text) { return visible.contains(key(text)); });
    emit promptsChanged();
}

// Matches the pending list with the transcript's user messages. Unlike reconcilePendingPrompts it
// weighs the send time and the earlier occurrences, so repeated texts can be told apart, and it
// leaves the typing queue alone.
void SessionController::reconcileChatPrompts(const std::vector<ChatSurface::UserMessage> &messages)
{
    // Stored before the early return below, because notePendingPrompt counts earlier occurrences
    // in this list even when no prompt was delivered this time.
    m_seenUserMessages = messages;
    std::vector<ChatSurface::PendingPrompt> pending;
    pending.reserve(size_t(m_pendingPrompts.size()));
    // Built in the order of m_pendingPrompts, one entry for each, so an index into pending is also
    // an index into that list. Skipping an entry here would make the removal below hit the wrong
    // prompts.
    for (const QString &text : std::as_const(m_pendingPrompts)) {
        const PromptSend sent = m_promptSends.value(text);
        pending.push_back({text, ConversationHandoff::visibleRequest(text).trimmed(), sent.at, sent.earlier,
                           m_failedPendingPrompts.contains(text)});
    }
    const std::vector<size_t> delivered = ChatSurface::deliveredPrompts(pending, messages);
    if (delivered.empty())
        return;
    // Removed from the back so that the remaining indices stay valid: for 0 and 2, taking out 2
    // first leaves 0 in place, while taking out 0 first would move the other entry to 1. This
    // relies on the indices being in ascending order.
    for (auto it = delivered.rbegin(); it != delivered.rend(); ++it)
        m_pendingPrompts.removeAt(qsizetype(*it));
    for (const size_t index : delivered) {
        const QString &text = pending[index].text;
        // Another send of the same text is still pending, and the marks and the send record are
        // keyed by text, so they stay until the last one is delivered.
        if (m_pendingPrompts.contains(text))
            continue;
        m_failedPendingPrompts.remove(text);
        m_settledPendingPrompts.remove(text);
        m_promptSends.remove(text);
    }
    emit promptsChanged();
}

// ---- terminal prompt queue ------------------------------------------------------------------

bool SessionController::submitPrompt(const QString &text, const std::optional<QString> &model)
{
    // A session with a transport has no terminal queue: the prompt goes to the chat path, and the
    // code below deals with the terminal alone.
    if (m_transport)
        return submitChatPrompt(text, model);
    // Without a terminal view there is nowhere to type. False tells the caller that the prompt was
    // neither queued nor listed as pending.
    if (!m_view)
        return false;
    if (m_undeliveredPrompt == text)
        m_undeliveredPrompt.reset();
    // One prompt at a time, each once the CLI looks ready for it.
    const int depth = m_promptQueue.submit(text, model);
    notePendingPrompt(text);
    // A depth above 1 means that other prompts are ahead. This one needs no timer of its own,
    // because advanceBacklog starts the polling when its turn comes.
    if (depth > 1) {
        logChat(QStringLiteral("backlogged"), lengthText(text) + QStringLiteral(" depth=") + QString::number(depth));
        return true;
    }
    logChat(QStringLiteral("queued"), lengthText(text));
    // The box is watched afresh for each prompt.
    m_composerSince = QDateTime();
    // An idle CLI gets the prompt at once; otherwise the timer polls every 200 ms until
    // readinessTick flushes it or gives up.
    if (isReadyForPrompt())
        flushPendingPrompt();
    else
        startReadinessTimer();
    return true;
}

// Collects what is known about the screen and the status and leaves the decision to the delivery
// rules. It is not a pure query: it also notes the input box and keeps m_composerSince up to date,
// so calling it changes what later calls see.
bool SessionController::isReadyForPrompt()
{
    Delivery::Readiness facts;
    facts.status = m_status;
    facts.kind = m_launch.kind;
    facts.now = QDateTime::currentDateTimeUtc();
    facts.startedAt = m_startedAt;
    facts.blockedUntil = m_chatPromptsBlockedUntil;
    facts.composerRecognised = composerDraft().has_value();
    noteInputBox(facts.composerRecognised);
    // m_composerSince is the start of the unbroken time the box has been seen. A box that stays
    // keeps its first time, and one missed reading starts the measure over.
    if (!facts.composerRecognised)
        m_composerSince = QDateTime();
    else if (!m_composerSince.isValid())
        m_composerSince = facts.now;
    facts.composerSince = m_composerSince;
    facts.hasProducedOutput = m_hasProducedOutput;
    facts.lastOutputAt = m_lastOutputAt;
    facts.menuOnScreen = questionOnScreen().has_value();
    return Delivery::isReadyForPrompt(facts);
}

// Safe to call while the timer runs: the count goes back to 0 and the interval starts anew. The
// timer is created once and belongs to this object, so repeated calls never connect readinessTick
// twice.
void SessionController::startReadinessTimer()
{
    m_readinessTicks = 0;
    if (!m_readinessTimer) {
        m_readinessTimer = new QTimer(this);
        m_readinessTimer->setInterval(readinessPollMs);
        connect(m_readinessTimer, &QTimer::timeout, this, &SessionController::readinessTick);
    }
    m_readinessTimer->start();
}

void SessionController::readinessTick()
{
    using C = SessionStatus::Case;
    // Work, or a CLI this program knows waiting on the user, holds the prompt for as long as it
    // takes: a question of its own, and whatever it shows before its input box first stood
    // (its first-run screens). The count towards giving up starts once the box has stood. An
    // agent of the user's own that waits is at its prompt.
    const bool known = SessionKinds::isBuiltInAgent(m_launch.kind);
    // Only a built-in agent's waiting status counts as a question. For other kinds of session,
    // waiting does not hold the prompt back.
    const bool asks = known && m_status.value == C::waiting;
    // Ready only at the box of a known CLI, which it notes as having stood.
    const bool ready = m_promptQueue.pending && m_status.value != C::working && !asks && isReadyForPrompt();
    const bool holding = !ready
        && (m_status.value == C::working || asks || questionOnScreen() || (known && !m_inputBoxSince.isValid()));
    // Only silence counts towards giving up: a CLI still printing its start is on its way to
    // its input box.
    if (m_lastOutputAt.msecsTo(QDateTime::currentDateTimeUtc()) < readinessPollMs)
        m_readinessTicks = 0;
    else if (!holding)
        ++m_readinessTicks;
    // The delivery rules turn the three facts and the count into one step. The timer keeps running
    // after resetCount and wait, and stops for the other three.
    switch (Delivery::readinessStep(holding, m_promptQueue.pending.has_value(), ready, m_readinessTicks)) {
    case Delivery::PollStep::resetCount: m_readinessTicks = 0; break;
    case Delivery::PollStep::wait: break;
    case Delivery::PollStep::stop: m_readinessTimer->stop(); break;
    case Delivery::PollStep::flush:
        // Stopped before the flush, not after it, because flushPendingPrompt may start the timer
        // again for a model switch or for the next prompt in the backlog.
        m_readinessTimer->stop();
        flushPendingPrompt();
        break;
    case Delivery::PollStep::giveUp:
        m_readinessTimer->stop();
        if (const auto text = m_promptQueue.dropPending())
            holdUndelivered(*text);
        break;
    }
}

// Gives up on typing a prompt but keeps it: it stays in the pending list with a failed mark. Only
// one text is remembered for typing again, so a later undelivered prompt replaces an earlier one.
// The backlog moves on, so one stuck prompt doesn't block those behind it.
void SessionController::holdUndelivered(const QString &text)
{
    logChat(QStringLiteral("undelivered"), lengthText(text));
    m_failedPendingPrompts.insert(text);
    m_undeliveredPrompt = text;
    advanceBacklog();
    showNotice(L10n::shared().text(QStringLiteral("shell.chat.notReady")));
    notifyChange();
}

bool SessionController::retypeUndeliveredPrompt()
{
    if (!m_undeliveredPrompt)
        return false;
    retryPrompt(*m_undeliveredPrompt);
    return true;
}

// Takes the pending prompt through one of three ways: a model change first, a lone Return for a
// prompt that already sits in the box, or a full paste. The last two both schedule the delivery
// check and let the backlog advance.
void SessionController::flushPendingPrompt()
{
    if (!m_promptQueue.pending)
        return;
    logChat(QStringLiteral("flush"),
            QStringLiteral("composerReady=%1 output=%2")
                .arg(composerDraft() ? QStringLiteral("true") : QStringLiteral("false"),
                     m_hasProducedOutput ? QStringLiteral("true") : QStringLiteral("false")));
    const auto flush = m_promptQueue.flush(m_modelName);
    using K = Delivery::PromptQueue::Flush::Kind;
    if (flush.kind == K::nothing)
        return;
    if (flush.kind == K::switchModelFirst) {
        // The prompt follows once the CLI has taken the model change.
        setModel(flush.model);
        // This flush typed no prompt, so polling goes on and a later tick calls the method again.
        startReadinessTimer();
        return;
    }
    m_chatPromptsBlockedUntil = QDateTime::currentDateTimeUtc().addMSecs(promptGapMs);
    const std::optional<QString> draft = flush.pasted ? composerDraft() : std::nullopt;
    if (draft && !draft->trimmed().isEmpty()) {
        // Pasted before a question of the CLI's took the screen: the box kept it, only its
        // Return is missing. A second paste would put the prompt there twice.
        logChat(QStringLiteral("returnOnly"), lengthText(flush.text));
        // typePrompt sets this flag on the usual way. The lone Return bypasses it, so the flag has
        // to be set here for a prompt that clears the conversation.
        m_clearOnNextProgrammaticReturn = Delivery::clearsOnReturn(Delivery::sanitized(flush.text));
        submitTyped(flush.text);
    } else {
        typePrompt(flush.text);
    }
    scheduleDeliveryCheck(flush.text);
    advanceBacklog();
}

// Brings up the next prompt, if there is one, and lets the gap pass before it may be typed. The
// signal goes out even when the backlog is empty, because the callers have already changed the
// queue or the marks.
void SessionController::advanceBacklog()
{
    if (m_promptQueue.advance()) {
        m_chatPromptsBlockedUntil = QDateTime::currentDateTimeUtc().addMSecs(promptGapMs);
        startReadinessTimer();
    }
    emit promptsChanged();
}

void SessionController::typePrompt(const QString &text)
{
    if (m_transport) {
        // A chat session has no terminal: the prompt goes to its engine.
        submitPrompt(text, std::nullopt);
        return;
    }
    const QString clean = Delivery::sanitized(text);
    if (clean.trimmed().isEmpty())
        return;
    // The maximum keeps a block that already reaches further; a plain assignment could shorten it.
    m_chatPromptsBlockedUntil = std::max(m_chatPromptsBlockedUntil,
                                         QDateTime::currentDateTimeUtc().addMSecs(promptGapMs));
    m_clearOnNextProgrammaticReturn = Delivery::clearsOnReturn(clean);
    // One bracketed paste, so the prompt's line breaks never submit it early; Return follows
    // once the CLI has taken the paste.
    typeBytes(Delivery::pasteBytes(clean));
    // The rule gives seconds and the timer wants milliseconds, so 0.25 becomes 250.
    const int delay = int(std::lround(Delivery::returnDelay(clean) * 1000));
    // The text is passed on as it was given, not in its cleaned form: if submitTyped has to put it
    // back, the queue and the pending list must still match on the same string.
    QTimer::singleShot(delay, this, [this, text] { submitTyped(text); });
}

void SessionController::submitTyped(const QString &text)
{
    // The session may have ended between the paste and this call, which comes from a timer.
    if (m_terminated || m_hasExited)
        return;
    // The box of a CLI this program knows went before the Return (a question of its own took
    // the screen): what is there now gets no Return, and the prompt waits for the box again,
    // first. One that keeps missing the box is kept as undelivered.
    if (SessionKinds::isBuiltInAgent(m_launch.kind) && !composerDraft()) {
        // The Return that would have used the flag is not sent. Left set, the flag would reset the
        // conversation on the Return of some other prompt.
        m_clearOnNextProgrammaticReturn = false;
        // The counter runs 0, 1, 2 while the prompt is put back, and at 3 the prompt is given up.
        // It returns to 0 there and after each Return that goes through, so the next prompt starts
        // with a full allowance.
        if (m_promptPutBacks >= maxPutBacks) {
            m_promptPutBacks = 0;
            holdUndelivered(text);
            return;
        }
        ++m_promptPutBacks;
        logChat(QStringLiteral("heldBack"), lengthText(text));
        m_promptQueue.putBack(text, std::nullopt);
        startReadinessTimer();
        emit promptsChanged();
        return;
    }
    m_promptPutBacks = 0;
    // The program's typing counts as a submitted prompt once its Return goes: a paste held
    // back by a question of the CLI's submitted nothing, and the answer to that question does
    // not start a turn.
    handleUserInput({});
    pressReturn(0);
}

// Sends one Return and, unless the limit is reached, looks 1.2 seconds later whether it was taken.
// Together with confirmSubmitted it forms a loop whose attempt number grows by one each round, so
// it ends.
void SessionController::pressReturn(int attempt)
{
    if (m_terminated || m_hasExited)
        return;
    typeBytes(QByteArrayLiteral("\r"));
    // Done on the first attempt only, and the flag is cleared first, so repeated Returns for the
    // same prompt never reset the conversation twice.
    if (attempt == 0 && m_clearOnNextProgrammaticReturn) {
        m_clearOnNextProgrammaticReturn = false;
        resetConversation(true);
    }
    if (attempt >= Delivery::kMaxReturnAttempt)
        return;
    QTimer::singleShot(returnCheckMs, this, [this, attempt] { confirmSubmitted(attempt); });
}

void SessionController::confirmSubmitted(int attempt)
{
    // A working CLI has evidently taken the prompt, so the input box isn't even read and the rule
    // gets no draft.
    const bool working = m_status.value == SessionStatus::Case::working;
    if (!Delivery::shouldPressReturnAgain(attempt, working, working ? std::nullopt : composerDraft()))
        return;
    // The prompt still sits in the input box: the CLI missed the Return.
    logChat(QStringLiteral("resubmit"), QStringLiteral("attempt=") + QString::number(attempt + 1));
    pressReturn(attempt + 1);
}

// Checks that the question can still be answered and then starts the delivery. True means only
// that it has started: the outcome comes later through cliAnswered or cliAnswerFailed, which may
// even be emitted before this method returns. On false, the reason is written to problem if the
// caller passed one.
bool SessionController::answerCliQuestion(const sessions::CliQuestion &question, int option,
                                          sessions::CliAnswerProblem *problem)
{
    using Kind = sessions::CliQuestion::Kind;
    using Problem = sessions::CliAnswerProblem;
    const auto refuse = [&](Problem why, const QString &reason) {
        logChat(QStringLiteral("answerRefused"), reason);
        if (problem)
            *problem = why;
        return false;
    };
    if (m_hasExited || m_terminated)
        return refuse(Problem::sessionEnded, QStringLiteral("ended"));
    // One answer at a time: a second delivery would mix its arrow keys with those of the first.
    if (m_answering)
        return refuse(Problem::answering, QStringLiteral("answering"));
    const auto shown = questionOnScreen();
    if (shown && !shown->sameAs(question))
        return refuse(Problem::screenChanged, QStringLiteral("another question on screen"));
    // Nothing read now, and nothing the last tick read either: the question went.
    if (!shown && !(cliQuestion() && cliQuestion()->sameAs(question)))
        return refuse(Problem::screenChanged, QStringLiteral("no question on screen"));
    const auto &asked = shown ? *shown : question;
    // The answer the user chose, where the screen shows it now (a redraw may list it elsewhere).
    const int at = shown ? chosenOn(question, option, *shown) : option;
    if (asked.kind == Kind::unrecognised || at < 0
        || (asked.kind == Kind::notice ? sessions::CliQuestions::noticeKey(asked, at, {}).isEmpty()
                                       : at >= asked.options.size()))
        return refuse(Problem::screenChanged, QStringLiteral("no such answer"));
    // Answered already, and still on screen while the CLI moves on: a second Return would
    // answer whatever it asks next.
    if (m_answered && m_answered->first.sameAs(asked)
        && m_answered->second.msecsTo(QDateTime::currentDateTimeUtc()) < sessions::StatusBook::kAnsweredGraceMs)
        return refuse(Problem::answering, QStringLiteral("just answered"));
    logChat(QStringLiteral("answer"), (asked.kind == Kind::notice ? QStringLiteral("notice option=") : QStringLiteral("option="))
                                          + QString::number(option));
    // Set before the call, because deliverAnswer can finish at once and clear the flag itself. Set
    // afterwards, it would stay on and block each later answer.
    m_answering = true;
    deliverAnswer(question, option, 0, false);
    return true;
}

// One round of the delivery. It reads the screen afresh, sends the final key if the pointer stands
// on the answer, moves the pointer if that hasn't been done yet, and otherwise comes back 100 ms
// later with check raised by one. A different question on screen ends it before any key is typed.
void SessionController::deliverAnswer(const sessions::CliQuestion &question, int option, int check, bool moved)
{
    using Problem = sessions::CliAnswerProblem;
    if (m_hasExited || m_terminated)
        return failAnswer(question, Problem::sessionEnded, QStringLiteral("ended"));
    const auto shown = questionOnScreen();
    if (shown && !shown->sameAs(question))
        return failAnswer(question, Problem::screenChanged, QStringLiteral("another question on screen"));
    if (shown) {
        const int at = chosenOn(question, option, *shown);
        if (at < 0)
            return failAnswer(question, Problem::screenChanged, QStringLiteral("no such answer"));
        // A notice is answered by a key of its own and needs no pointer; a list gets Enter only
        // once the screen shows the pointer on the chosen entry.
        if (shown->kind == sessions::CliQuestion::Kind::notice || shown->selected == at) {
            const QByteArray key = shown->kind == sessions::CliQuestion::Kind::notice
                ? sessions::CliQuestions::noticeKey(*shown, at, menuKeys())
                : menuKeys().enter;
            if (key.isEmpty())
                return failAnswer(question, Problem::screenChanged, QStringLiteral("no such answer"));
            logChat(QStringLiteral("answerReturn"), QStringLiteral("option=") + QString::number(option));
            // Cleared before the signal, so code that reacts to cliAnswered finds the session
            // ready for another answer.
            m_answering = false;
            typeAnswer(*shown, key);
            emit cliAnswered(question, option);
            return;
        }
        if (at >= shown->options.size())
            return failAnswer(question, Problem::screenChanged, QStringLiteral("no such answer"));
        // The arrow keys go out once per answer. If the screen is slow to redraw, it still shows
        // the old position, and sending them again would overshoot: two steps down sent twice end
        // four entries lower.
        if (!moved) {
            typeBytes(sessions::CliQuestions::moveKeys(*shown, at, menuKeys()));
            moved = true;
        }
    }
    // The pointer never got there, or the question never read again: it stays the user's.
    if (check >= answerChecks)
        return failAnswer(question, shown ? Problem::pointerStuck : Problem::screenChanged,
                          shown ? QStringLiteral("pointer stuck") : QStringLiteral("no question on screen"));
    QTimer::singleShot(answerCheckMs, this,
                       [this, question, option, check, moved] { deliverAnswer(question, option, check + 1, moved); });
}

// The single way out for a delivery that failed. The flag is cleared before the signal, so whoever
// receives it may try again right away.
void SessionController::failAnswer(const sessions::CliQuestion &question, sessions::CliAnswerProblem problem,
                                   const QString &why)
{
    m_answering = false;
    logChat(QStringLiteral("answerFailed"), why);
    emit cliAnswerFailed(question, problem);
}

// Remembers the question as the screen showed it, with the time. answerCliQuestion compares
// against this pair to refuse a second answer while the old question is still displayed. The same
// time goes to the status book, so both agree on when the answer was given.
void SessionController::typeAnswer(const sessions::CliQuestion &shown, const QByteArray &key)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_answered = std::pair(shown, now);
    typeBytes(key);
    applyEffects(m_book.noteInput(false, false, true, now));
}

// The keys are encoded by the terminal's screen instead of being fixed, since the bytes of an
// arrow key depend on the cursor key mode: Up is ESC [ A or ESC O A. Without a view they are
// empty, and deliverAnswer then fails instead of typing nothing.
sessions::CliQuestions::MenuKeys SessionController::menuKeys() const
{
    if (!m_view)
        return {};
    platform::TerminalScreen &screen = m_view->screen();
    return {screen.encodeKey(platform::TerminalKey::Up, 0), screen.encodeKey(platform::TerminalKey::Down, 0),
            screen.encodeKey(platform::TerminalKey::Enter, 0), screen.encodeKey(platform::TerminalKey::Escape, 0)};
}

// Fifteen seconds after the typing, a prompt that is still pending and no longer queued is marked
// as failed. It stays in the list, so a transcript that shows it later can still settle it. A
// slash command was never listed, so the check ends at its first test.
void SessionController::scheduleDeliveryCheck(const QString &text)
{
    QTimer::singleShot(deliveryCheckMs, this, [this, text] {
        // Put back to wait for the box again: its next typing checks again.
        const auto queued = [&text](const auto &entry) { return entry.text == text; };
        if (!m_pendingPrompts.contains(text) || (m_promptQueue.pending && queued(*m_promptQueue.pending))
            || std::any_of(m_promptQueue.backlog.begin(), m_promptQueue.backlog.end(), queued))
            return;
        // The transcript never showed the prompt.
        m_failedPendingPrompts.insert(text);
        logChat(QStringLiteral("deliveryFailed"), lengthText(text));
        emit promptsChanged();
    });
}

// ---- commands and lines ---------------------------------------------------------------------

void SessionController::refuseTyping()
{
    QApplication::beep();
    // Focus moves to the terminal only when its window is visible and it doesn't have the focus
    // already, so the user can deal with the draft that is in the way.
    if (m_view && m_view->window() && m_view->window()->isVisible() && !m_view->hasFocus())
        m_view->setFocus(Qt::OtherFocusReason);
    showNotice(L10n::shared().text(QStringLiteral("pane.draftBusy")));
}

// Types a command without losing what the user has in the input box. The result tells whether the
// command went out; the settings methods record a new model or effort only on true, so a refusal
// leaves the shown value as it was.
bool SessionController::typeCommand(const QString &command)
{
    const Delivery::CommandPlan plan = Delivery::typeCommand(command, composerDraft());
    switch (plan.kind) {
    case Delivery::CommandPlan::Kind::refuse:
        refuseTyping();
        return false;
    case Delivery::CommandPlan::Kind::sendLine:
        sendLine(command);
        return true;
    case Delivery::CommandPlan::Kind::aroundDraft:
        // Ctrl-E and one DEL per character erase the draft, the command goes, the draft comes back.
        m_chatPromptsBlockedUntil = QDateTime::currentDateTimeUtc().addMSecs(promptGapMs);
        typeBytes(plan.now);
        typeLater(plan.retypeLater, retypeDraftMs);
        return true;
    }
    return false;
}

// For an input box with nothing in it to keep: the line is typed as it is. It counts as user input
// and blocks queued prompts for the gap, and a line that clears the conversation resets it here as
// well.
void SessionController::sendLine(const QString &line)
{
    handleUserInput({});
    m_chatPromptsBlockedUntil = QDateTime::currentDateTimeUtc().addMSecs(promptGapMs);
    typeBytes(Delivery::lineBytes(line));
    if (Delivery::clearsOnReturn(line))
        resetConversation(true);
}

// The text is held by value until the timer fires, and the session is checked at that moment, so
// typing planned before the end of a session is dropped.
void SessionController::typeLater(const QString &text, int delayMs)
{
    QTimer::singleShot(delayMs, this, [this, text] {
        if (!m_terminated)
            typeBytes(text.toUtf8());
    });
}

// ---- settings switching ---------------------------------------------------------------------

QString SessionController::nextControlRequestID()
{
    if (auto *engine = qobject_cast<ChatEngine *>(m_transport.data()))
        return engine->nextRequestID();
    return {};
}

void SessionController::recordModelSwitch(const QString &model)
{
    // The old name has to be saved before m_modelName is overwritten two lines further down.
    m_modelSwitchedFrom = m_modelName;
    m_modelSwitchedAt = QDateTime::currentDateTimeUtc();
    m_modelName = model;
    emit agentStateChanged();
    notifyChange();
}

// Each kind of session has its own way to change the model: a call on the chat transport, a typed
// command or the Codex picker. Kinds not listed ignore the request.
void SessionController::setModel(const QString &model)
{
    if (waitsForItsEngine()) {
        // Kept for the engine the chat surface is about to start.
        if (m_modelName != model)
            recordModelSwitch(model);
        return;
    }
    switch (m_launch.kind) {
    case SessionKind::claude:
        if (m_transport) {
            m_transport->setModel(model);
            recordModelSwitch(model);
        } else if (typeCommand(QStringLiteral("/model ") + model)) {
            // Recorded only if the command was typed. When the user's draft stood in the way, the
            // old name stays.
            recordModelSwitch(model);
        }
        break;
    case SessionKind::codex:
        if (m_transport) {
            m_transport->setModel(model);
            recordModelSwitch(model);
        } else {
            // Not followed by recordModelSwitch: the picker path stores the model itself, and only
            // if its keys could be typed.
            switchCodexModel(model, m_effortLevel);
        }
        break;
    case SessionKind::gemini:
        if (!m_transport && typeCommand(QStringLiteral("/model set ") + model))
            recordModelSwitch(model);
        break;
    default: break;
    }
}

void SessionController::setEffort(const QString &effort)
{
    bool reached = false;
    if (waitsForItsEngine()) {
        reached = true;   // kept for the engine the chat surface is about to start
    } else if (m_launch.kind == SessionKind::codex) {
        if (auto *engine = qobject_cast<CodexEngine *>(m_transport.data())) {
            engine->effort = effort;
            reached = true;
        } else if (!m_transport && m_modelName) {
            // The Codex picker sets model and effort together, so the current model is chosen
            // again with the new effort. The early return skips the code below, because
            // switchCodexModel records the level, which may differ from the one asked for.
            switchCodexModel(*m_modelName, effort);
            return;
        }
    } else if (m_launch.kind == SessionKind::claude && !m_transport) {
        reached = typeCommand(QStringLiteral("/effort ") + effort);
    }
    // The Claude chat engine has no effort setting: the level stays what the agent runs with.
    if (!reached || m_effortLevel == effort)
        return;
    m_effortLevel = effort;
    emit agentStateChanged();
    notifyChange();
}

void SessionController::setPermissionMode(const QString &mode)
{
    // While the bypass question is open, a choice answers it instead of switching a running agent,
    // so nothing is typed or sent here. Unknown modes are ignored and the question stays open.
    if (m_bypassAsked) {
        // Picked on the chat's own menu: the user's own word on the mode, bypass included.
        if (!sessions::SessionLaunch::knownPermissionModes().contains(mode))
            return;
        m_bypassDeclined = mode != QLatin1String("bypassPermissions");
        m_permissionMode = mode;
        m_permissionSwitchedAt = QDateTime::currentDateTimeUtc();
        settleBypassQuestion();
        return;
    }
    if (waitsForItsEngine()) {
        if (m_permissionMode == mode)
            return;
    } else if (qobject_cast<ChatEngine *>(m_transport.data())) {
        if (m_permissionMode == mode)
            return;
        // The new mode's rules first: a stricter mode holds from the next call on.
        giveClaudeRules(mode);
        if (const auto line = ChatStream::setPermissionMode(mode, nextControlRequestID()))
            m_transport->writeLine(line->toUtf8());
    } else if (m_launch.kind == SessionKind::claude && !m_transport) {
        // The terminal offers only a key that steps to the next mode, so the list must follow the
        // CLI's own order. The fourth entry is there only when bypass is part of this session's
        // cycle.
        QStringList cycle{QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("plan")};
        if (m_bypassInCycle)
            cycle.append(QStringLiteral("bypassPermissions"));
        const qsizetype from = cycle.indexOf(m_permissionMode.value_or(QStringLiteral("default")));
        const qsizetype to = cycle.indexOf(mode);
        // A mode outside the cycle can't be reached by stepping, so nothing is typed and the
        // recorded mode stays.
        if (from < 0 || to < 0 || from == to)
            return;
        // The steps go forward only, and adding the size keeps the result from being negative.
        // With three modes, plan to default is (0 - 2 + 3) % 3 = 1 press; with four, plan to
        // acceptEdits is (1 - 2 + 4) % 4 = 3.
        const qsizetype presses = (to - from + cycle.size()) % cycle.size();
        QByteArray keys;
        for (qsizetype i = 0; i < presses; ++i)
            keys.append("\x1b[Z");
        typeBytes(keys);
    } else {
        return;
    }
    // The user's own pick: an earlier No no longer holds.
    if (mode == QLatin1String("bypassPermissions"))
        m_bypassDeclined = false;
    // This is the mode asked for, noted without waiting for the CLI to confirm it. The next switch
    // counts its key presses from here.
    m_permissionMode = mode;
    m_permissionSwitchedAt = QDateTime::currentDateTimeUtc();
    emit agentStateChanged();
    notifyChange();
}

// Works only with a Codex chat engine, and only for a name CodexStream knows; otherwise engine and
// recorded mode both stay unchanged.
void SessionController::setSandboxMode(const QString &mode)
{
    auto *engine = qobject_cast<CodexEngine *>(m_transport.data());
    if (!engine)
        return;
    const auto sandbox = CodexStream::fromRaw(mode);
    if (!sandbox)
        return;
    engine->sandbox = *sandbox;
    m_sandboxMode = mode;
    emit agentStateChanged();
    notifyChange();
}

QStringList SessionController::effortOptions() const
{
    if (m_launch.kind == SessionKind::codex) {
        // The catalog's own list for the current model comes first. The fixed list below serves
        // when the catalog has no entry or an empty one.
        if (const auto efforts = CodexPicker::efforts(m_modelName.value_or(QString()), m_codexCatalog))
            if (!efforts->isEmpty())
                return *efforts;
        return {QStringLiteral("low"),  QStringLiteral("medium"), QStringLiteral("high"),
                QStringLiteral("xhigh"), QStringLiteral("max"),   QStringLiteral("ultra")};
    }
    return {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"), QStringLiteral("xhigh"),
            QStringLiteral("max")};
}

void SessionController::switchCodexModel(const QString &model, const std::optional<QString> &effort)
{
    // Read on first use and kept from then on; an empty result is read again at the next switch.
    if (m_codexCatalog.empty())
        m_codexCatalog = readCodexCatalog(cliFolders());
    // The digits are the picks to type in the CLI's numbered picker. Without a result from the
    // catalog, no number can be typed with confidence.
    const auto digits = CodexPicker::digits(model, effort, m_codexCatalog);
    if (!digits) {
        // The picker opens and the user chooses.
        typePickerKeys(QStringLiteral("/model"), {});
        return;
    }
    std::optional<QString> recorded;
    // The requested effort is recorded only if the catalog lists it for this model. Otherwise the
    // model's default effort is taken: asking for "max" on a model that lists only low to high
    // records that default.
    if (const auto efforts = CodexPicker::efforts(model, m_codexCatalog); efforts && effort && efforts->contains(*effort))
        recorded = effort;
    else
        for (const CodexModel &entry : m_codexCatalog)
            if (entry.slug == model) {
                recorded = entry.defaultEffort;
                break;
            }
    if (!typePickerKeys(QStringLiteral("/model"), *digits))
        return;
    m_modelName = model;
    // With neither a listed effort nor a catalog entry, the earlier level stays.
    if (recorded)
        m_effortLevel = recorded;
    emit agentStateChanged();
    notifyChange();
}

// Types a picker command and its digits as separate timed keystrokes, since the picker needs time
// to open and to move on between choices. True means that the keystrokes are scheduled, not that
// the picker took them.
bool SessionController::typePickerKeys(const QString &command, const std::vector<int> &digits)
{
    const std::optional<QString> draft = composerDraft();
    // An unreadable box or a draft of several lines is refused, because the erasing below starts
    // with Ctrl-E at the end of one line.
    if (!draft || draft->contains(QLatin1Char('\n'))) {
        refuseTyping();
        return false;
    }
    const QString clean = Delivery::sanitized(*draft);
    // Running offset in milliseconds from now. For "/model" with a draft and two digits: erase at
    // 0, letters from 200 to 350, Return at 630, digits at 1230 and 1630, draft back at 2430.
    // Without a draft everything comes 200 earlier.
    int at = 0;
    if (!clean.isEmpty()) {
        // Ctrl-E goes to the end of the line, then one DEL per grapheme erases the draft. Counting
        // code units instead would send too many for characters made of several.
        typeLater(QChar(5) + QString(sessions::graphemeCount(clean), QChar(127)), 0);
        at = 200;
    }
    for (const QChar character : command) {
        typeLater(QString(character), at);
        at += 30;
    }
    at += 250;
    typeLater(QStringLiteral("\r"), at);
    at += 600;
    for (int digit : digits) {
        typeLater(QString::number(digit), at);
        at += 400;
    }
    if (!clean.isEmpty())
        typeLater(clean, at + 400);
    return true;
}

// ---- usage-limit resume ---------------------------------------------------------------------

void SessionController::handleLimitCandidate(const QString &text)
{
    if (!SessionKinds::isAgent(m_launch.kind) || !autoResumeEnabled())
        return;
    const auto block = RateLimitSignals::detect(text, QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone());
    // The same message may be reported again while it is on screen. An equal block is ignored, so
    // it doesn't restart the timer.
    if (!block || block == m_rateLimitBlock)
        return;
    m_rateLimitBlock = block;
    scheduleAutoResume(*block);
}

void SessionController::scheduleAutoResume(const RateLimitBlock &block)
{
    if (!RateLimitSignals::shouldAutoResume(block, m_resumeAttempts, sessions::UsageLimitResume::kMaxAttempts))
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // quotaWindows is an optional callback; without it the resume time rests on the message alone.
    const auto quotaReset = m_launch.quotaWindows
        ? sessions::UsageLimitResume::quotaResetsAt(m_launch.kind, m_launch.quotaWindows(), now)
        : std::nullopt;
    const auto at = RateLimitSignals::resumeDate(block, quotaReset, now);
    if (!at)
        return;
    if (!m_resumeTimer) {
        m_resumeTimer = new QTimer(this);
        m_resumeTimer->setSingleShot(true);
        connect(m_resumeTimer, &QTimer::timeout, this, &SessionController::performAutoResume);
    }
    // A set m_resumesAt marks a resume as scheduled, and cancelAutoResume relies on it, so it has
    // to change together with the timer.
    m_resumesAt = *at;
    // A time already past becomes 0 and fires at once. The upper bound keeps the value within an
    // int, about 24.8 days in milliseconds.
    m_resumeTimer->start(int(std::clamp<qint64>(now.msecsTo(*at), 0, std::numeric_limits<int>::max())));
    notifyChange();
}

// Does nothing unless a resume is scheduled. Forgetting the block as well means that the same
// message, if reported again, can schedule a new one.
void SessionController::cancelAutoResume()
{
    if (!m_resumeTimer || !m_resumesAt)
        return;
    m_resumeTimer->stop();
    m_resumesAt.reset();
    m_rateLimitBlock.reset();
    notifyChange();
}

bool SessionController::screenShowsLimit() const
{
    return RateLimitSignals::detect(screenLines(-1).join(u'\n'), QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone())
        .has_value();
}

void SessionController::performAutoResume()
{
    if (m_resumeTimer)
        m_resumeTimer->stop();
    m_resumesAt.reset();
    // A limit message that scrolled away, or that a program other than the agent printed (a
    // file shown in a shell), is no stop to resume from.
    if (!screenShowsLimit()) {
        m_rateLimitBlock.reset();
        notifyChange();
        return;
    }
    const auto step = sessions::UsageLimitResume::perform(m_hasExited || m_terminated, autoResumeEnabled(),
                                                          composerDraft());
    using K = sessions::UsageLimitResume::Step::Kind;
    if (step.kind == K::stop)
        return;
    // Postponing leaves m_resumeAttempts alone, so waiting for the user to finish a draft uses up
    // none of the allowed attempts. The screen and the setting are checked afresh on the next try.
    if (step.kind == K::postpone) {
        // The user is writing a longer prompt, or the CLI shows no input box: never type over it.
        m_resumesAt = QDateTime::currentDateTimeUtc().addMSecs(resumePostponeMs);
        m_resumeTimer->start(resumePostponeMs);
        notifyChange();
        return;
    }
    ++m_resumeAttempts;
    // Cleared before typing, so that running into the same limit again counts as a new block and
    // can schedule the next attempt.
    m_rateLimitBlock.reset();
    if (step.plan.kind == Delivery::CommandPlan::Kind::sendLine) {
        sendLine(QStringLiteral("continue"));
    } else {
        // The same bookkeeping as in sendLine, needed here because the bytes around a draft are
        // typed directly: the input counts as the user's, and queued prompts stay back while the
        // draft returns.
        handleUserInput({});
        m_chatPromptsBlockedUntil = QDateTime::currentDateTimeUtc().addMSecs(promptGapMs);
        typeBytes(step.plan.now);
        typeLater(step.plan.retypeLater, retypeDraftMs);
    }
    recordFeatureUse(QStringLiteral("auto_resume"));
    emit autoResumed();
    notifyChange();
}

} // namespace kavrit
