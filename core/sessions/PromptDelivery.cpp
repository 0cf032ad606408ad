#include "core/sessions/PromptDelivery.h"

#include "core/sessions/AgentStatusRules.h"
#include "core/sessions/ClaudePromptSignals.h"
#include "core/shell/TerminalText.h"

#include <QRegularExpression>

#include <algorithm>

namespace kavrit::sessions::PromptDelivery {

QString sanitized(const QString &text)
{
    QString normalised = text;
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
    if (clean.contains(QLatin1Char('\n')))
        return pasteBytes(clean) + '\r';
    return clean.toUtf8() + '\r';
}

double returnDelay(const QString &prompt)
{
    return std::min(0.08 + double(graphemeCount(prompt)) / 20000.0, 0.7);
}

bool clearsOnReturn(const QString &prompt)
{
    return AgentCommand::clearsContext(prompt);
}

bool showsChoiceMenu(const QStringList &screenRows)
{
    static const QRegularExpression choiceRow(
        QStringLiteral("^(?:([\\x{25CF}\\x{276F}\\x{203A}\\x{00BB}>])\\s*)?([1-9])\\.\\s+\\S"));
    qsizetype last = screenRows.size() - 1;
    while (last >= 0 && ClaudePromptSignals::clean(screenRows.at(last)).isEmpty())
        --last;
    bool one = false, two = false, selected = false;
    for (qsizetype i = std::max<qsizetype>(last - 15, 0); i <= last && i >= 0; ++i) {
        const QRegularExpressionMatch m = choiceRow.match(ClaudePromptSignals::clean(screenRows.at(i)));
        if (!m.hasMatch())
            continue;
        one = one || m.captured(2) == QLatin1String("1");
        two = two || m.captured(2) == QLatin1String("2");
        selected = selected || !m.captured(1).isEmpty();
    }
    return one && two && selected;
}

bool isReadyForPrompt(const Readiness &facts)
{
    if (facts.status == SessionStatus::working())
        return false;
    if (facts.menuOnScreen)
        return false;
    if (facts.now < facts.blockedUntil)
        return false;
    if (facts.kind == SessionKind::claude && facts.startedAt.msecsTo(facts.now) < 10000)
        return false;
    if (facts.composerRecognised)
        return true;
    return facts.hasProducedOutput && facts.lastOutputAt.msecsTo(facts.now) >= 800
        && facts.startedAt.msecsTo(facts.now) >= 1200;
}

PollStep readinessStep(bool working, bool promptPending, bool ready, int ticks)
{
    if (working)
        return PollStep::resetCount;
    if (!promptPending)
        return PollStep::stop;
    if (ready)
        return PollStep::flush;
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
        pending->model.reset();
        return step;
    }
    Flush step{Flush::Kind::type, pending->text, {}};
    pending.reset();
    return step;
}

bool PromptQueue::advance()
{
    if (backlog.empty())
        return false;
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
