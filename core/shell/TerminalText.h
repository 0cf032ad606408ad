#pragma once

#include <QString>
#include <QStringList>

namespace kavrit::TerminalText {

// Text typed into a terminal on the user's behalf (prompts, commands, remote input):
// ESC and the C0 controls other than tab and line feed are removed, and DEL too, so the
// text cannot end a bracketed paste early or act as keystrokes.
QString sanitized(const QString &text);

// The text in lines of at most `columns` terminal cells (East Asian wide characters take two):
// each paragraph broken between words, a word longer than a line after its last "/" that fits,
// else where the line ends. A terminal keeps no line wider than it is, so what is written to
// one is wrapped to its width first.
QStringList wrapped(const QString &text, int columns);

} // namespace kavrit::TerminalText
