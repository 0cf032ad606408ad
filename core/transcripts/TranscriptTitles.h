#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Short titles for tabs and session rows, taken from transcript lines and shortened by the one
// title cleaner.
namespace kavrit::TranscriptTitles {

// The user's own prompt of a Claude "user" record (not side-chain, meta, compact summary or
// tool result).
std::optional<QString> fromClaudeUserLine(QStringView line);
// The text of a Codex user message line ("user_message" event or user "message" item).
std::optional<QString> fromCodexUserMessageLine(QStringView line);
// The first meaningful sentence of the Codex agent's commentary in a line's "payload".
std::optional<QString> fromCodexAgentMessageLine(QStringView line);

} // namespace kavrit::TranscriptTitles
