#pragma once

#include "core/transcripts/TranscriptReading.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

enum class ClaudeHookEvent { prompt, tool, notify, stop, clear };
QString toRaw(ClaudeHookEvent event);
std::optional<ClaudeHookEvent> claudeHookEventFromRaw(const QString &raw);

// The hook settings that make a Claude CLI append one event word a line to the file named by
// KAVRIT_HOOK_EVENTS, and the folding of those words into a phase.
namespace ClaudeHookFeed {

inline constexpr const char *environmentKey = "KAVRIT_HOOK_EVENTS";

// One line of JSON without single quotes, for `--settings '<json>'`.
QString settingsJSON(bool hideStatusline);
QString hookEntry(const QString &word, const std::optional<QString> &matcher = std::nullopt);

std::vector<ClaudeHookEvent> events(QStringView text);
std::optional<AgentPhase> phase(std::optional<AgentPhase> after, const std::vector<ClaudeHookEvent> &from);

} // namespace ClaudeHookFeed
} // namespace kavrit
