#pragma once

#include <QString>
#include <QStringList>

namespace kavrit::TerminalText {

// Text typed into a terminal on the user's behalf (prompts, commands, remote input):
// ESC and the C0 controls other than tab and line feed are removed, and DEL too, so the
// text cannot end a bracketed paste early or act as keystrokes.
QString sanitized(const QString &text);

// What a program said last on its screen: the last paragraph of the rows (blank rows end
// it), trimmed, on one line. A row that fills the screen's `columns` was wrapped by the
// terminal and goes on in the next as it stands.
QString lastParagraph(const QStringList &rows, int columns);

} // namespace kavrit::TerminalText
