/*
 * Decides from terminal input, hook phases and screen findings what an agent session is doing. One
 * group of functions inspects what the user sent: whether it submits a prompt, clears the context
 * or answers a dialog. The other maps evidence to a verdict, lets missing evidence fall back to
 * the previous verdict, and converts verdicts to and from SessionStatus, so the caller's current
 * status serves as the memory between calls. Nothing is stored here but constant markers and a
 * compiled pattern.
 */
#include "core/sessions/AgentStatusRules.h"

#include "core/sessions/TerminalOutput.h"

#include <QRegularExpression>

namespace kavrit::sessions {

namespace BracketedPaste {

// The static array keeps the returned reference valid after the call. The hex escape ends at the
// bracket, which is no hex digit.
const QByteArray &startMarker()
{
    static const QByteArray marker("\x1b[200~");
    return marker;
}

const QByteArray &endMarker()
{
    static const QByteArray marker("\x1b[201~");
    return marker;
}

} // namespace BracketedPaste

namespace AgentCommand {

bool clearsContext(const QString &prompt)
{
    return prompt.trimmed() == QLatin1String("/clear");
}

// White space must separate the word from the UUID, so "--resume=" followed by one does not match.
// An opening quote is allowed, and the first match in the command wins.
std::optional<QString> resumedConversation(const std::optional<QString> &command)
{
    if (!command)
        return std::nullopt;
    static const QRegularExpression id(
        QStringLiteral("(?:--resume|resume)\\s+['\"]?([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})"));
    const QRegularExpressionMatch match = id.match(*command);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLower();
}

bool isSlashCommand(const QString &prompt)
{
    const QString text = prompt.trimmed();
    if (!text.startsWith(QLatin1Char('/')))
        return false;
    // The name ends at the first white space and the arguments are not checked: "/model a/b!" is
    // judged by "model" alone.
    qsizetype end = 1;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QString name = text.mid(1, end - 1);
    // Code points are counted, not UTF-16 units, so a letter stored as a surrogate pair counts
    // once and is classified whole. "/" alone fails as empty, and "/usr/bin" fails on its second
    // slash.
    const QList<uint> scalars = name.toUcs4();
    if (scalars.isEmpty() || scalars.size() > 64)
        return false;
    for (const uint c : scalars) {
        if (!(QChar::isLetterOrNumber(c) || c == '-' || c == '_' || c == ':'))
            return false;
    }
    return true;
}

} // namespace AgentCommand

namespace PromptSubmission {

// Drops pasted stretches with their markers and judges the rest. For a paste of two lines followed
// by a Return only the Return is kept, so the draft decides; line ends inside the paste submit
// nothing.
bool submits(QByteArrayView inputBytes, const std::optional<QString> &draft)
{
    const QByteArray &start = BracketedPaste::startMarker();
    const QByteArray &end = BracketedPaste::endMarker();
    QByteArray kept;
    kept.reserve(inputBytes.size());
    bool inside = false;
    qsizetype i = 0;
    while (i < inputBytes.size()) {
        // Only the marker that would change the state is looked for, so a start marker inside a
        // paste is pasted content. A paste without an end marker in this input runs to its end.
        const QByteArray &marker = inside ? end : start;
        if (inputBytes.sliced(i).startsWith(marker)) {
            i += marker.size();
            inside = !inside;
            continue;
        }
        if (!inside)
            kept.append(inputBytes.at(i));
        ++i;
    }
    if (!kept.contains('\r') && !kept.contains('\n'))
        return false;
    // The Return is white space itself and goes with the trimming, so only other text makes this
    // true.
    if (!ANSI::strip(QString::fromUtf8(kept)).trimmed().isEmpty())
        return true;
    return draft && !draft->trimmed().isEmpty();
}

} // namespace PromptSubmission

namespace InputClear {

bool clearsContext(QByteArrayView inputBytes, const std::optional<QString> &draft)
{
    if (!inputBytes.contains('\r') && !inputBytes.contains('\n'))
        return false;
    QString typed = QString::fromUtf8(inputBytes);
    // Line ends go wherever they stand, so "/clear" plus Return compares equal. A Return on its
    // own leaves nothing typed, and the draft decides.
    typed.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return AgentCommand::clearsContext(typed) || (draft && AgentCommand::clearsContext(*draft));
}

} // namespace InputClear

namespace DialogAnswer {

bool closesDialog(QByteArrayView inputBytes)
{
    if (inputBytes.contains('\r') || inputBytes.contains('\n'))
        return true;
    const QString text = trimSpacesTabs(QString::fromUtf8(inputBytes));
    if (text.size() != 1)
        return false;
    // digitValue() gives -1 for anything but a digit, which the range test rejects together with
    // 0. Longer input such as "12" has already been turned away.
    const int value = text.at(0).digitValue();
    return value >= 1 && value <= 9;
}

} // namespace DialogAnswer

namespace AgentStatusRule {

SilenceVerdict verdict(std::optional<AgentPhase> phase)
{
    if (!phase)
        return SilenceVerdict::unknown;
    switch (*phase) {
    case AgentPhase::running: return SilenceVerdict::working;
    case AgentPhase::awaitingApproval: return SilenceVerdict::needsUser;
    case AgentPhase::turnEnded: return SilenceVerdict::finished;
    }
    return SilenceVerdict::unknown;
}

// The screen outranks the phase: an approval phase without a question on screen counts as working.
// With no phase and a quiet screen the answer is finished, never unknown.
SilenceVerdict claudeVerdict(std::optional<AgentPhase> phase, bool screenAwaitsUser, bool screenBusy)
{
    if (screenAwaitsUser)
        return SilenceVerdict::needsUser;
    if (screenBusy || phase == AgentPhase::awaitingApproval)
        return SilenceVerdict::working;
    return SilenceVerdict::finished;
}

// Unlike claudeVerdict, this trusts the phase once the screen shows nothing: awaiting approval
// needs the user, and a missing phase is unknown.
SilenceVerdict hookedClaudeVerdict(std::optional<AgentPhase> phase, bool screenAwaitsUser, bool screenBusy, bool silent)
{
    if (screenAwaitsUser)
        return SilenceVerdict::needsUser;
    if (screenBusy)
        return SilenceVerdict::working;
    if (phase == AgentPhase::awaitingApproval)
        return SilenceVerdict::needsUser;
    if (!phase)
        return SilenceVerdict::unknown;
    // Working needs both a running phase and recent output. An ended turn is finished whatever
    // `silent` says.
    return phase == AgentPhase::running && !silent ? SilenceVerdict::working : SilenceVerdict::finished;
}

// Unknown stands for a lack of evidence, so it must not overwrite what was known before.
SilenceVerdict reconcile(SilenceVerdict observed, SilenceVerdict previous)
{
    return observed == SilenceVerdict::unknown ? previous : observed;
}

SilenceVerdict reconciledVerdict(std::optional<AgentPhase> phase, bool screenAwaitsUser, bool screenBusy,
                                 SilenceVerdict previous)
{
    return reconcile(claudeVerdict(phase, screenAwaitsUser, screenBusy), previous);
}

CustomAgentVerdict customVerdict(bool hasPatterns, bool waitingMatched, bool busyMatched)
{
    if (!hasPatterns)
        return CustomAgentVerdict::ready;
    if (waitingMatched)
        return CustomAgentVerdict::waiting;
    if (busyMatched)
        return CustomAgentVerdict::working;
    return CustomAgentVerdict::ready;
}

// Where customVerdict falls to ready when nothing matches, this keeps the previous verdict: a
// working agent stays working until the waiting pattern matches. Waiting wins when both patterns
// match.
CustomAgentVerdict reconciledCustomVerdict(bool hasPatterns, bool waitingMatched, bool busyMatched,
                                           CustomAgentVerdict previous)
{
    if (!hasPatterns)
        return previous;
    if (waitingMatched)
        return CustomAgentVerdict::waiting;
    if (busyMatched)
        return CustomAgentVerdict::working;
    return previous;
}

std::optional<SessionStatus> status(SilenceVerdict verdict)
{
    switch (verdict) {
    case SilenceVerdict::needsUser: return SessionStatus::waiting();
    case SilenceVerdict::finished: return SessionStatus::idle();
    case SilenceVerdict::working: return SessionStatus::working();
    case SilenceVerdict::unknown: return std::nullopt;
    }
    return std::nullopt;
}

// Not an exact inverse of status(): done and failed read back as finished, which status() would
// turn into idle. Ready becomes unknown, as it says nothing about a turn.
SilenceVerdict previousVerdict(const SessionStatus &status)
{
    switch (status.value) {
    case SessionStatus::Case::ready: return SilenceVerdict::unknown;
    case SessionStatus::Case::working: return SilenceVerdict::working;
    case SessionStatus::Case::waiting: return SilenceVerdict::needsUser;
    case SessionStatus::Case::idle:
    case SessionStatus::Case::done:
    case SessionStatus::Case::failed: return SilenceVerdict::finished;
    }
    return SilenceVerdict::unknown;
}

SessionStatus status(CustomAgentVerdict verdict, const SessionStatus &current)
{
    switch (verdict) {
    case CustomAgentVerdict::waiting: return SessionStatus::waiting();
    case CustomAgentVerdict::working: return SessionStatus::working();
    case CustomAgentVerdict::ready: return current;
    }
    return current;
}

// Idle, done and failed all collapse into ready. That loses nothing, because status() answers
// ready with the current status unchanged.
CustomAgentVerdict previousCustomVerdict(const SessionStatus &status)
{
    if (status.value == SessionStatus::Case::waiting)
        return CustomAgentVerdict::waiting;
    if (status.value == SessionStatus::Case::working)
        return CustomAgentVerdict::working;
    return CustomAgentVerdict::ready;
}

} // namespace AgentStatusRule

} // namespace kavrit::sessions
