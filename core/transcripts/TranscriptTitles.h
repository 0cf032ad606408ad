#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Short titles for tabs and session rows, taken from transcript lines; the one cleaner of
// every generated title.
namespace kavrit::TranscriptTitles {

// White space collapsed; under 49 characters unchanged, else cut near 47 characters at a word
// and "…" appended. None for blank text.
std::optional<QString> clean(QStringView text);

// The user's own prompt of a Claude "user" record (not side-chain, meta, compact summary or
// tool result).
std::optional<QString> fromClaudeUserLine(QStringView line);
// The text of a Codex user message line ("user_message" event or user "message" item).
std::optional<QString> fromCodexUserMessageLine(QStringView line);
// The first meaningful sentence of the Codex agent's commentary in a line's "payload".
std::optional<QString> fromCodexAgentMessageLine(QStringView line);

} // namespace kavrit::TranscriptTitles
