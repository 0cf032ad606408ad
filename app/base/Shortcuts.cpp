/*
 * Holds the key bindings in one table, built on first use and not changed after, and derives the
 * texts shown for a key from it. A lookup by action name runs from find() through keys() to key(),
 * which takes the first key; the keycaps and captions of an action start from that one. An unknown
 * action yields an empty result at each step instead of an error. Clicks with a held modifier have
 * a small table of their own, read by clickHeld() and clickCaption().
 */
#include "app/base/Shortcuts.h"

#include <algorithm>

namespace kavrit::Shortcuts {
namespace {

constexpr Qt::KeyboardModifiers kCmd = Qt::ControlModifier | Qt::ShiftModifier;           // Command
// Shift is already part of kCmd, so Alt is what sets this apart: with N it is Ctrl+Alt+Shift+N,
// against Ctrl+Shift+N for kCmd.
constexpr Qt::KeyboardModifiers kShiftCmd = kCmd | Qt::AltModifier;                      // Shift+Command
constexpr Qt::KeyboardModifiers kOptCmd = Qt::ControlModifier | Qt::AltModifier;         // Option+Command

QKeySequence k(Qt::KeyboardModifiers modifiers, Qt::Key key) { return QKeySequence(modifiers | key); }

std::vector<ShortcutEntry> build()
{
    // Where an entry has two keys, their order matters: action.quit is shown as Ctrl+Q, though
    // Ctrl+Shift+Q belongs to it as well.
    std::vector<ShortcutEntry> t = {
        {QStringLiteral("action.settings"), {k(kCmd, Qt::Key_Comma)}},
        {QStringLiteral("action.quit"), {k(Qt::ControlModifier, Qt::Key_Q), k(kCmd, Qt::Key_Q)}},
        {QStringLiteral("action.newSession"), {k(kCmd, Qt::Key_N)}},
        {QStringLiteral("action.newWorkspace"), {k(kShiftCmd, Qt::Key_N)}},
        {QStringLiteral("action.terminal"), {k(kCmd, Qt::Key_T)}},
        {QStringLiteral("action.chat"), {k(kShiftCmd, Qt::Key_T)}},
        {QStringLiteral("action.browser"), {k(kShiftCmd, Qt::Key_B)}},
        {QStringLiteral("action.revozev"), {k(kShiftCmd, Qt::Key_M)}},
        {QStringLiteral("action.goToSession"), {k(kCmd, Qt::Key_K)}},
        {QStringLiteral("action.findInTerminal"), {k(kCmd, Qt::Key_F)}},
        {QStringLiteral("action.close"), {k(kCmd, Qt::Key_W)}},
        {QStringLiteral("action.toggleRail"), {k(kCmd, Qt::Key_B)}},
        {QStringLiteral("action.togglePanel"), {k(kOptCmd, Qt::Key_B)}},
        // Shift+"=" is "+" on most layouts; either reading of the keys zooms.
        {QStringLiteral("action.zoomIn"), {k(kCmd, Qt::Key_Plus), k(kCmd, Qt::Key_Equal)}},
        {QStringLiteral("action.zoomOut"), {k(kCmd, Qt::Key_Minus), k(kCmd, Qt::Key_Underscore)}},
        {QStringLiteral("action.zoomReset"), {k(Qt::AltModifier, Qt::Key_0)}},
        {QStringLiteral("action.layout.single"), {k(kOptCmd, Qt::Key_1)}},
        {QStringLiteral("action.layout.twoColumns"), {k(kOptCmd, Qt::Key_2)}},
        {QStringLiteral("action.layout.twoRows"), {k(kOptCmd, Qt::Key_3)}},
        {QStringLiteral("action.layout.onePlusTwo"), {k(kOptCmd, Qt::Key_4)}},
        {QStringLiteral("action.layout.grid"), {k(kOptCmd, Qt::Key_5)}},
        // The desktops move between workspaces on every Ctrl+Alt arrow.
        {QStringLiteral("action.pane.previous"), {k(kOptCmd, Qt::Key_PageUp)}},
        {QStringLiteral("action.pane.next"), {k(kOptCmd, Qt::Key_PageDown)}},
        {QStringLiteral("action.findInFiles"), {k(kCmd, Qt::Key_P)}},
        {QStringLiteral("action.tab.previous"), {k(kCmd, Qt::Key_Left)}},
        {QStringLiteral("action.tab.next"), {k(kCmd, Qt::Key_Right)}},
        {QStringLiteral("composer.focus"), {k(kCmd, Qt::Key_J)}},
        {QStringLiteral("composer.send"), {k(Qt::ControlModifier, Qt::Key_Return)}},
        {QStringLiteral("chat.jumpToLatest"), {k(kCmd, Qt::Key_Down)}},
        {QStringLiteral("pages.close"), {QKeySequence(Qt::Key_Escape)}},
        {QStringLiteral("fork.alongside"), {k(Qt::AltModifier, Qt::Key_1)}, ShortcutScope::forkPopover},
        {QStringLiteral("fork.isolated"), {k(Qt::AltModifier, Qt::Key_2)}, ShortcutScope::forkPopover},
    };
    // Adds action.surface.1 with Alt+1 up to action.surface.9 with Alt+9, as Qt numbers the digit
    // keys in sequence. Alt+0 is left to action.zoomReset. The fork popover's entries also use
    // Alt+1 and Alt+2, and only their scope tells them apart from these.
    for (int n = 1; n <= 9; ++n)
        t.push_back({QStringLiteral("action.surface.%1").arg(n), {k(Qt::AltModifier, Qt::Key(Qt::Key_0 + n))}});
    return t;
}

// The menus' order and names (Qt's), so a keycap reads as the menu item does.
QStringList modifierCaps(Qt::KeyboardModifiers m)
{
    // The order of the tests is the order of the caps: all three of kShiftCmd give {"Ctrl", "Alt",
    // "Shift"}, in step with the portable text that caption() uses.
    QStringList caps;
    if (m & Qt::MetaModifier)
        caps << QStringLiteral("Meta");
    if (m & Qt::ControlModifier)
        caps << QStringLiteral("Ctrl");
    if (m & Qt::AltModifier)
        caps << QStringLiteral("Alt");
    if (m & Qt::ShiftModifier)
        caps << QStringLiteral("Shift");
    return caps;
}

} // namespace

const std::vector<ShortcutEntry> &table()
{
    static const std::vector<ShortcutEntry> entries = build();
    return entries;
}

const ShortcutEntry *find(const QString &action)
{
    // Names are compared exactly, case included, and the first match wins, so a second entry for
    // the same action would never be reached. The pointer stays valid because the table does not
    // change once built.
    for (const ShortcutEntry &e : table()) {
        if (e.action == action)
            return &e;
    }
    return nullptr;
}

QList<QKeySequence> keys(const QString &action)
{
    const ShortcutEntry *e = find(action);
    return e ? e->keys : QList<QKeySequence>{};
}

QKeySequence key(const QString &action)
{
    const QList<QKeySequence> all = keys(action);
    return all.isEmpty() ? QKeySequence() : all.first();
}

QStringList keycaps(const QKeySequence &key)
{
    if (key.isEmpty())
        return {};
    const QKeyCombination combination = key[0];
    QStringList caps = modifierCaps(combination.keyboardModifiers());
    const Qt::Key k = combination.key();
    // Return gets a symbol here but not in caption(): composer.send gives {"Ctrl", "↵"} as keycaps
    // and "Ctrl+Return" as a caption.
    caps << (k == Qt::Key_Return ? QStringLiteral("↵")
                                 : QKeySequence(k).toString(QKeySequence::PortableText));
    return caps;
}

QStringList keycaps(const QString &action) { return keycaps(key(action)); }

QString caption(const QString &action)
{
    return key(action).toString(QKeySequence::PortableText);
}

QString withCaption(const QString &text, const QString &action)
{
    const QString c = caption(action);
    return c.isEmpty() ? text : text + QStringLiteral(" (") + c + QLatin1Char(')');
}

const std::vector<ClickEntry> &clickTable()
{
    // Ctrl answers as Alt does: window managers often take Alt+click for moving windows.
    static const std::vector<ClickEntry> entries = {
        {QStringLiteral("pane.close.hide"), {Qt::AltModifier, Qt::ControlModifier}},
    };
    return entries;
}

bool clickHeld(const QString &action, Qt::KeyboardModifiers held)
{
    // All flags of a listed modifier must be held, and others may be too: Alt+Shift passes as Alt.
    // Listing Qt::NoModifier would therefore match every click.
    for (const ClickEntry &e : clickTable())
        if (e.action == action)
            return std::any_of(e.modifiers.begin(), e.modifiers.end(),
                               [held](Qt::KeyboardModifiers m) { return (held & m) == m; });
    return false;
}

QString clickCaption(const QString &action, const QString &target)
{
    // An action with no entry or no modifiers falls through to the bare target, which also keeps
    // first() from being called on an empty list.
    for (const ClickEntry &e : clickTable())
        if (e.action == action && !e.modifiers.isEmpty())
            return (modifierCaps(e.modifiers.first()) << target).join(u'+');
    return target;
}

} // namespace kavrit::Shortcuts
