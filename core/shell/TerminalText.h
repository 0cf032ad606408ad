#pragma once

#include <QString>

namespace kavrit::TerminalText {

// Text typed into a terminal on the user's behalf (prompts, commands, remote input):
// ESC and the C0 controls other than tab and line feed are removed, and DEL too, so the
// text cannot end a bracketed paste early or act as keystrokes.
QString sanitized(const QString &text);

} // namespace kavrit::TerminalText
