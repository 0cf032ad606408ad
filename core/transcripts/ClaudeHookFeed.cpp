/*
 * Links a Claude CLI to the app through a text file: `settingsJSON` sets hooks that echo one word
 * per event, `events` reads the words back, and `phase` folds them into the agent's state. The
 * words written into the settings must equal those of `toRaw`, because `events` silently drops
 * what it does not recognise.
 */
#include "core/transcripts/ClaudeHookFeed.h"

namespace kavrit {

QString toRaw(ClaudeHookEvent event)
{
    switch (event) {
    case ClaudeHookEvent::prompt: return QStringLiteral("prompt");
    case ClaudeHookEvent::tool: return QStringLiteral("tool");
    case ClaudeHookEvent::notify: return QStringLiteral("notify");
    case ClaudeHookEvent::stop: return QStringLiteral("stop");
    case ClaudeHookEvent::clear: return QStringLiteral("clear");
    }
    return {};
}

std::optional<ClaudeHookEvent> claudeHookEventFromRaw(const QString &raw)
{
    // Searching through `toRaw` keeps the words in one place, but a new event has to be added to
    // this list as well or its word will not be read.
    for (auto e : {ClaudeHookEvent::prompt, ClaudeHookEvent::tool, ClaudeHookEvent::notify, ClaudeHookEvent::stop,
                   ClaudeHookEvent::clear})
        if (toRaw(e) == raw)
            return e;
    return std::nullopt;
}

namespace ClaudeHookFeed {

// Both arguments go in unescaped, so they must be plain words. For "stop" the command the shell
// gets is: echo stop >> "$KAVRIT_HOOK_EVENTS". The quotes around the variable are escaped once for
// the JSON string, and they let the path contain spaces.
QString hookEntry(const QString &word, const std::optional<QString> &matcher)
{
    QString out = QStringLiteral("[{");
    if (matcher)
        out += QStringLiteral("\"matcher\":\"") + *matcher + QStringLiteral("\",");
    out += QStringLiteral("\"hooks\":[{\"type\":\"command\",\"command\":\"echo ") + word;
    out += QStringLiteral(" >> \\\"$") + QLatin1String(environmentKey) + QStringLiteral("\\\"\"}]}]");
    return out;
}

QString settingsJSON(bool hideStatusline)
{
    QString out = QStringLiteral("{");
    // The shell's ":" does nothing and prints nothing, which leaves the status line blank.
    if (hideStatusline)
        out += QStringLiteral("\"statusLine\":{\"type\":\"command\",\"command\":\":\"},");
    out += QStringLiteral("\"hooks\":{\"UserPromptSubmit\":") + hookEntry(QStringLiteral("prompt"));
    out += QStringLiteral(",\"PreToolUse\":") + hookEntry(QStringLiteral("tool"));
    out += QStringLiteral(",\"PostToolUse\":") + hookEntry(QStringLiteral("tool"));
    out += QStringLiteral(",\"Notification\":") + hookEntry(QStringLiteral("notify"));
    out += QStringLiteral(",\"Stop\":") + hookEntry(QStringLiteral("stop"));
    // The matcher limits this hook to sessions started by a clear; a normal start writes no word.
    out += QStringLiteral(",\"SessionStart\":") + hookEntry(QStringLiteral("clear"), QStringLiteral("clear"));
    out += QStringLiteral("}}");
    return out;
}

std::vector<ClaudeHookEvent> events(QStringView text)
{
    std::vector<ClaudeHookEvent> out;
    for (QStringView piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        qsizetype b = 0, e = piece.size();
        while (b < e && (piece.at(b) == u' ' || piece.at(b) == u'\t'))
            ++b;
        while (e > b && (piece.at(e - 1) == u' ' || piece.at(e - 1) == u'\t'))
            --e;
        if (const auto event = claudeHookEventFromRaw(piece.mid(b, e - b).toString()))
            out.push_back(*event);
    }
    return out;
}

// Applies the events in order to the phase known so far. Prompt, notify, tool, stop goes through
// running, awaitingApproval and running to turnEnded.
std::optional<AgentPhase> phase(std::optional<AgentPhase> current, const std::vector<ClaudeHookEvent> &from)
{
    for (ClaudeHookEvent e : from) {
        switch (e) {
        case ClaudeHookEvent::prompt:
        case ClaudeHookEvent::tool: current = AgentPhase::running; break;
        case ClaudeHookEvent::notify:
            // A notification counts only during a turn. After a stop or a clear it changes
            // nothing, so an idle agent is not shown as waiting for approval.
            if (current == AgentPhase::running || current == AgentPhase::awaitingApproval)
                current = AgentPhase::awaitingApproval;
            break;
        case ClaudeHookEvent::stop: current = AgentPhase::turnEnded; break;
        case ClaudeHookEvent::clear: current = std::nullopt; break;
        }
    }
    return current;
}

} // namespace ClaudeHookFeed
} // namespace kavrit
