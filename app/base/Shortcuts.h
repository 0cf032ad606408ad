#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace kavrit {

// Where a shortcut is live: anywhere in the main window, or only in the fork popover,
// which is a window of its own.
enum class ShortcutScope { window, forkPopover };

// One of the program's shortcuts: the action it runs (a menu item's object name, or the
// name of a view's own action) and its keys; the first key is the one every keycap and
// caption shows.
struct ShortcutEntry {
    QString action;
    QList<QKeySequence> keys;
    ShortcutScope scope = ShortcutScope::window;
};

// The one table of the program's shortcuts. Menus bind from it, and keycaps, hints and
// tooltips show from it, so a key and its caption cannot differ.
//
// The terminal owns Ctrl+letter and Alt+letter, and the desktops own Ctrl+Alt+T, L, D, F,
// Delete, Escape, Tab and every Ctrl+Alt and Ctrl+Shift+Alt arrow. So: Command+letter is
// Ctrl+Shift+letter, Shift+Command+letter is Ctrl+Alt+Shift+letter, Option+Command+letter
// and +digit are Ctrl+Alt+letter and +digit, Option+Command+Left/Right is
// Ctrl+Alt+PageUp/PageDown, Command+digit is Alt+digit. Quit is Ctrl+Q, which a focused
// terminal lets through, and Ctrl+Shift+Q.
namespace Shortcuts {

const std::vector<ShortcutEntry> &table();
// The entry of an action, or null when it has no shortcut.
const ShortcutEntry *find(const QString &action);
// Every key of an action, the shown one first; empty when it has none.
QList<QKeySequence> keys(const QString &action);
QKeySequence key(const QString &action);

// The keycaps of a key, modifiers first in the order Ctrl, Shift, Alt: {"Ctrl", "Shift", "T"}.
QStringList keycaps(const QKeySequence &key);
QStringList keycaps(const QString &action);
// The keycaps joined by "+", as tooltips and texts name a key: "Ctrl+Shift+Alt+T".
QString caption(const QString &action);
// "Hide panel (Ctrl+Alt+B)"; the text alone when the action has no shortcut.
QString withCaption(const QString &text, const QString &action);

// Clicks that a held modifier changes: the action and the modifiers that make it, the first
// being the one hints show.
struct ClickEntry {
    QString action;
    QList<Qt::KeyboardModifiers> modifiers;
};
const std::vector<ClickEntry> &clickTable();
// Whether `held` holds one of the action's modifiers.
bool clickHeld(const QString &action, Qt::KeyboardModifiers held);
// The shown modifier's keycap joined to what is clicked: "Alt+✕".
QString clickCaption(const QString &action, const QString &target);

} // namespace Shortcuts
} // namespace kavrit
