#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// The mode a chat prompt is sent in.
enum class ChatMode { agent, plan, debug, multitask, ask };

namespace ChatModes {
const std::vector<ChatMode> &all();
QString toRaw(ChatMode mode);
// Exactly one of the five raw values, case-sensitively.
std::optional<ChatMode> fromRaw(const QString &raw);
// The CLI permission mode the mode asks for ("plan" for plan and ask), or none.
std::optional<QString> permissionMode(ChatMode mode);
bool opensOrchestration(ChatMode mode);
// The fixed English briefing for a request in this mode, or none. `nativePlanMode` says
// whether the agent CLI has a plan mode of its own.
std::optional<QString> briefing(ChatMode mode, bool nativePlanMode);
} // namespace ChatModes

namespace ChatModeBriefing {
// False when the request, trimmed of spaces and tabs, is a slash command.
bool carries(const QString &request);
// The request wrapped in its mode's briefing, or unchanged when there is none.
QString wrap(ChatMode mode, bool nativePlanMode, const QString &request);
// The request taken back out of a wrapped text; any other text unchanged.
QString stripped(const QString &text);
// The mode named by a wrapped text's opening tag.
std::optional<ChatMode> mode(const QString &text);
} // namespace ChatModeBriefing

} // namespace kavrit
