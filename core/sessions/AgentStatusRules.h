#pragma once

#include "core/sessions/SessionValues.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kavrit::sessions {

// What an agent's evidence says, in the order of the cases.
enum class SilenceVerdict { needsUser, finished, working, unknown };
// The verdict for a user-defined agent.
enum class CustomAgentVerdict { waiting, working, ready };

namespace BracketedPaste {
const QByteArray &startMarker();   // ESC "[200~"
const QByteArray &endMarker();     // ESC "[201~"
} // namespace BracketedPaste

namespace AgentCommand {
// The text, trimmed, is exactly "/clear".
bool clearsContext(const QString &prompt);
// "/name ..." with a name of 1 to 64 letters, digits, "-", "_" or ":".
bool isSlashCommand(const QString &prompt);
// The conversation a command resumes: the UUID after "--resume" or "resume", lower-case.
std::optional<QString> resumedConversation(const std::optional<QString> &command);
} // namespace AgentCommand

namespace PromptSubmission {
// Whether one input (key presses or a paste) submits a prompt: a Return outside a bracketed
// paste after typed text, or a Return while the CLI's input box holds a draft.
bool submits(QByteArrayView inputBytes, const std::optional<QString> &draft);
} // namespace PromptSubmission

namespace InputClear {
// The user typed "/clear" and Return in an agent terminal: the input holds a Return and either
// the typed text or the CLI's draft, trimmed, is "/clear".
bool clearsContext(QByteArrayView inputBytes, const std::optional<QString> &draft);
} // namespace InputClear

namespace DialogAnswer {
// Return, or a single digit 1 to 9, closes a Claude dialog.
bool closesDialog(QByteArrayView inputBytes);
} // namespace DialogAnswer

namespace AgentStatusRule {
SilenceVerdict verdict(std::optional<AgentPhase> phase);
SilenceVerdict claudeVerdict(std::optional<AgentPhase> phase, bool screenAwaitsUser, bool screenBusy);
// `silent`: nothing drawn for a while. A turn its hooks say goes on ends only then (an
// interrupt fires no Stop hook), not on a frame between two tool calls that shows no spinner.
SilenceVerdict hookedClaudeVerdict(std::optional<AgentPhase> phase, bool screenAwaitsUser, bool screenBusy, bool silent);
SilenceVerdict reconcile(SilenceVerdict observed, SilenceVerdict previous);
SilenceVerdict reconciledVerdict(std::optional<AgentPhase> phase, bool screenAwaitsUser, bool screenBusy,
                                 SilenceVerdict previous);
CustomAgentVerdict customVerdict(bool hasPatterns, bool waitingMatched, bool busyMatched);
CustomAgentVerdict reconciledCustomVerdict(bool hasPatterns, bool waitingMatched, bool busyMatched,
                                           CustomAgentVerdict previous);

// The status a verdict stands for; none for unknown (the status stays).
std::optional<SessionStatus> status(SilenceVerdict verdict);
// The current status read back as the previous verdict.
SilenceVerdict previousVerdict(const SessionStatus &status);
SessionStatus status(CustomAgentVerdict verdict, const SessionStatus &current);
CustomAgentVerdict previousCustomVerdict(const SessionStatus &status);
} // namespace AgentStatusRule

} // namespace kavrit::sessions
