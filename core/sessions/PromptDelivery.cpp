/*
 * Turns prompts and command lines into the bytes a terminal receives and judges from given facts
 * whether the moment to send them has come. Text passes through sanitized before it is wrapped as
 * a paste or gets its Return. The only state is PromptQueue's: submit fills the pending slot or
 * the backlog, and flush either asks for a model switch first, keeping the prompt, or hands the
 * prompt over and empties the slot. Flush does not refill that slot, so the caller moves the next
 * entry up with advance.
 */
#include "core/sessions/PromptDelivery.h"

#include "core/sessions/AgentStatusRules.h"
#include "core/shell/TerminalText.h"

#include <algorithm>

namespace kavrit::sessions::PromptDelivery {

QString sanitized(const QString &text)
{
    QString normalised = text;
    // The pair goes first: with lone CRs replaced first, "a\r\nb" would end up with two line
    // breaks.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return TerminalText::sanitized(normalised);
}

QByteArray pasteBytes(const QString &prompt)
{
    return BracketedPaste::startMarker() + sanitized(prompt).toUtf8() + BracketedPaste::endMarker();
}

QByteArray lineBytes(const QString &line)
{
    const QString clean = sanitized(line);
    // The Return stands outside the paste's end marker, so it acts as a key press and not as
    // pasted text.
    if (clean.contains(QLatin1Char('\n')))
        return pasteBytes(clean) + '\r';
    return clean.toUtf8() + '\r';
}

double returnDelay(const QString &prompt)
{
    // 2,000 characters give 0.08 + 0.1 = 0.18 s; the cap is reached at 12,400.
    return std::min(0.08 + double(graphemeCount(prompt)) / 20000.0, 0.7);
}

bool clearsOnReturn(const QString &prompt)
{
    return AgentCommand::clearsContext(prompt);
}

bool isReadyForPrompt(const Readiness &facts)
{
    if (facts.status == SessionStatus::working() || facts.menuOnScreen)
        return false;
    if (facts.now < facts.blockedUntil)
        return false;
    // A prompt goes only into the CLI's own input box, as soon as it shows: a question's menu
    // would take the pasted prompt and its Return as the answer.
    if (facts.composerRecognised)
        return facts.composerSince.isValid() && facts.composerSince.msecsTo(facts.now) >= kComposerSettleMs;
    // An agent of the user's own draws a box this program does not know: quiet output stands
    // for it.
    return !isBuiltInAgent(facts.kind) && facts.hasProducedOutput && facts.lastOutputAt.msecsTo(facts.now) >= 800
        && facts.startedAt.msecsTo(facts.now) >= 1200;
}

PollStep readinessStep(bool holding, bool promptPending, bool ready, int ticks)
{
    // Tested before promptPending, so the poll goes on while the agent holds, even with no prompt
    // waiting.
    if (holding)
        return PollStep::resetCount;
    if (!promptPending)
        return PollStep::stop;
    if (ready)
        return PollStep::flush;
    // At 149 ticks the poll still waits; at 150 it gives up.
    return ticks < kMaxReadinessTicks ? PollStep::wait : PollStep::giveUp;
}

bool shouldPressReturnAgain(int attempt, bool working, const std::optional<QString> &draft)
{
    if (attempt >= kMaxReturnAttempt || working)
        return false;
    return draft && !draft->trimmed().isEmpty();
}

CommandPlan typeCommand(const QString &command, const std::optional<QString> &draft)
{
    if (!draft || draft->contains(QLatin1Char('\n')))
        return {};
    const QString line = sanitized(command);
    if (draft->isEmpty())
        return {CommandPlan::Kind::sendLine, lineBytes(line), {}};
    // DEL erases backwards, so Ctrl-E must first bring the cursor to the draft's end, or text to
    // its right would stay.
    QByteArray keys(1, '\x05');
    keys.append(QByteArray(graphemeCount(*draft), '\x7f'));
    keys.append(lineBytes(line));
    return {CommandPlan::Kind::aroundDraft, keys, sanitized(*draft)};
}

int PromptQueue::submit(const QString &text, const std::optional<QString> &model)
{
    if (!pending) {
        pending = Entry{text, model};
        return 1;
    }
    backlog.push_back({text, model});
    return int(backlog.size()) + 1;
}

PromptQueue::Flush PromptQueue::flush(const std::optional<QString> &currentModel)
{
    if (!pending)
        return {};
    if (pending->model && pending->model != currentModel) {
        Flush step{Flush::Kind::switchModelFirst, {}, *pending->model};
        // With the model cleared, the next flush types the prompt instead of asking for the same
        // switch again.
        pending->model.reset();
        return step;
    }
    Flush step{Flush::Kind::type, pending->text, {}, pending->pasted};
    pending.reset();
    return step;
}

void PromptQueue::putBack(const QString &text, const std::optional<QString> &model)
{
    // The displaced prompt goes to the front of the backlog, so it still comes before the later
    // ones.
    if (pending)
        backlog.push_front(*pending);
    pending = Entry{text, model, true};
}

bool PromptQueue::advance()
{
    if (backlog.empty())
        return false;
    // This overwrites pending, so call it only once flush or dropPending has emptied the slot.
    pending = backlog.front();
    backlog.pop_front();
    return true;
}

std::optional<QString> PromptQueue::dropPending()
{
    if (!pending)
        return std::nullopt;
    const QString text = pending->text;
    pending.reset();
    return text;
}

} // namespace kavrit::sessions::PromptDelivery
