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
// than the rows. The box is the lowest prompt row, as an agent of the user's own may draw it.
std::optional<QString> draft(const QStringList &visibleRows, const QList<bool> &dimmed);

// The row of a known CLI's input box, wherever it stands (rows a redraw left under it do not
// hide it): the lowest prompt row right under a rule or a frame's top, or Gemini's ">" or
// "*" under its rule and its mode's line, or one on a shaded block of rows (`shaded`: rows
// filled with a background colour from edge to edge, as codex draws its box on a terminal
// that tells its colours). The prompt row itself may be shaded only from its start
// (`startsShaded`): a line the CLI wrote past its drawing lies over the rest of it. A marker
// under text (a field that takes a code, a menu's pointer) is none. -1 when there is none.
qsizetype inputBoxRow(const QStringList &rows, const QList<bool> &shaded = {}, const QList<bool> &startsShaded = {});
// The draft in the box on row `at`, read as draft() reads it; none when no prompt row is there.
std::optional<QString> draftAt(const QStringList &visibleRows, qsizetype at, const QList<bool> &dimmed);

// The rows with the stars a CLI twinkles over its blank cells made blanks again: codex fills
// the shaded rows of its input box with them for a while after it starts, over the blank
// between its marker and the placeholder too. A star is a braille glyph of one dot (or none),
// alone or beside other such glyphs; one beside a glyph of more dots is part of a drawing (a
// logo) and stays. The box's and the questions' readers read the screen without them.
QString withoutTwinkles(const QString &row);
QStringList withoutTwinkles(const QStringList &rows);

// White space, a border glyph or a prompt marker.
bool isChrome(QChar character);
bool isChrome(char32_t character);

// One cell of a screen row as the terminal view draws it.
struct ScreenCell {
    char32_t character = ' ';
    bool faint = false;
};

// Whether a row shows only a faint placeholder: at least one cell that is not chrome, and every
// such cell faint. The CLI's twinkling stars are not looked at.
bool isDimPlaceholderRow(const QList<ScreenCell> &cells);

} // namespace TerminalComposer

} // namespace kavrit::sessions
