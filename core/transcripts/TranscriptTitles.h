#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Short session titles taken from transcript lines.
namespace kavrit::TranscriptTitles {

// White space collapsed; under 49 characters unchanged, else cut near 47 characters at a word
// and "…" appended. None for blank text.
std::optional<QString> clean(QStringView text);

// The user's own prompt of a Claude "user" record (not side-chain, meta or tool result).
std::optional<QString> fromClaudeUserLine(QStringView line);
// The text of a Codex user message line ("user_message" event or user "message" item).
std::optional<QString> fromCodexUserMessageLine(QStringView line);
// The first line of the agent message in a Codex line's "payload".
std::optional<QString> fromCodexAgentMessageLine(QStringView line);

} // namespace kavrit::TranscriptTitles
