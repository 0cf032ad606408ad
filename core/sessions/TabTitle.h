#pragma once

#include <QString>

#include <optional>

namespace kavrit::sessions {

// Short titles for tabs and session rows, from what an agent says about itself.
namespace TabTitle {

enum class ClaudeActivity { working, idle };

// White space collapsed to single spaces; more than 48 characters are cut at a word (when the
// cut keeps at least 24) and end in "…". None for a text of only white space.
std::optional<QString> clean(const QString &text);

// The task description the Claude CLI puts in its terminal title, behind its spinner or star.
std::optional<QString> fromClaudeOSC(const QString &title);
// Spinner glyph: working; the star: idle.
std::optional<ClaudeActivity> claudeActivity(const QString &title);

} // namespace TabTitle

} // namespace kavrit::sessions
