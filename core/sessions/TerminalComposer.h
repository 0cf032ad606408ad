#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::sessions {

// The text in an agent CLI's own input box, read back from the bottom rows of its screen.
namespace TerminalComposer {

// None when no input box is on screen; empty when it is empty, dimmed or shows a placeholder;
// else the typed text, with line feeds where the user broke the line. `dimmed` may be shorter
// than the rows.
std::optional<QString> draft(const QStringList &visibleRows, const QList<bool> &dimmed);

// White space, a border glyph or a prompt marker.
bool isChrome(QChar character);
bool isChrome(char32_t character);

// One cell of a screen row as the terminal view draws it.
struct ScreenCell {
    char32_t character = ' ';
    bool faint = false;
};

// Whether a row shows only a faint placeholder: at least one cell that is not chrome, and every
// such cell faint.
bool isDimPlaceholderRow(const QList<ScreenCell> &cells);

} // namespace TerminalComposer

} // namespace kavrit::sessions
