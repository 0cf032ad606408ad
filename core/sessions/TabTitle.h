#pragma once

#include "core/base/TabTitleClean.h"

#include <QString>

#include <optional>

namespace kavrit::sessions {

// Short titles for tabs and session rows, from what an agent says about itself.
namespace TabTitle {

enum class ClaudeActivity { working, idle };

// The one title cleaner, shared with the chat and transcript titles.
using kavrit::TabTitle::clean;

// The task description the Claude CLI puts in its terminal title, behind its spinner or star.
std::optional<QString> fromClaudeOSC(const QString &title);
// Spinner glyph: working; the star: idle.
std::optional<ClaudeActivity> claudeActivity(const QString &title);

} // namespace TabTitle

} // namespace kavrit::sessions
