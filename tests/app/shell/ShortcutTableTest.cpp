#include "app/base/Shortcuts.h"

#include "app/platform/terminal/TerminalView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>

using namespace kavrit;

namespace {

// A key as the X server grabs it: the exact set of modifiers and the key of a US layout.
struct Grab {
    std::set<QString> modifiers;   // "Alt", "Ctrl", "Shift", "Super"
    QString key;                   // X key name, lower case: "t", "left", "page_up"
    bool operator<(const Grab &o) const { return std::tie(modifiers, key) < std::tie(o.modifiers, o.key); }
    bool operator==(const Grab &o) const { return modifiers == o.modifiers && key == o.key; }
};

// A key some desktop takes: the desktop, what it does there, and the key as written there.
struct Taken {
    QString desktop;
    QString what;
    QString written;
};

// Parses a GTK or Xfce accelerator ("<Control><Alt>Left", "<Primary><Alt>t"); nullopt for
// one with a modifier no desktop binds by default.
std::optional<Grab> parseAccelerator(const QString &text)
{
    static const QRegularExpression modifier(QStringLiteral("^<([A-Za-z0-9]+)>"));
    static const std::map<QString, QString> names = {
        {QStringLiteral("control"), QStringLiteral("Ctrl")}, {QStringLiteral("primary"), QStringLiteral("Ctrl")},
        {QStringLiteral("ctrl"), QStringLiteral("Ctrl")},    {QStringLiteral("alt"), QStringLiteral("Alt")},
        {QStringLiteral("mod1"), QStringLiteral("Alt")},     {QStringLiteral("shift"), QStringLiteral("Shift")},
        {QStringLiteral("super"), QStringLiteral("Super")},  {QStringLiteral("mod4"), QStringLiteral("Super")},
        {QStringLiteral("meta"), QStringLiteral("Super")},
    };
    Grab grab;
    QString rest = text.trimmed();
    for (auto m = modifier.match(rest); m.hasMatch(); m = modifier.match(rest)) {
        const auto name = names.find(m.captured(1).toLower());
        if (name == names.end())
            return std::nullopt;
        grab.modifiers.insert(name->second);
        rest = rest.mid(m.capturedLength());
    }
    if (rest.isEmpty())
        return std::nullopt;
    grab.key = rest.toLower();
    return grab;
}

// Our key as X names it. Keys that share a physical key on a US layout ("+" and "=", "_" and
// "-") get the unshifted name, as a grab of either takes both.
std::optional<Grab> grabOf(const QKeySequence &sequence)
{
    const QKeyCombination c = sequence[0];
    Grab grab;
    const Qt::KeyboardModifiers m = c.keyboardModifiers();
    if (m & Qt::ControlModifier)
        grab.modifiers.insert(QStringLiteral("Ctrl"));
    if (m & Qt::AltModifier)
        grab.modifiers.insert(QStringLiteral("Alt"));
    if (m & Qt::ShiftModifier)
        grab.modifiers.insert(QStringLiteral("Shift"));
    if (m & Qt::MetaModifier)
        grab.modifiers.insert(QStringLiteral("Super"));
    const int k = c.key();
    static const std::map<int, QString> named = {
        {Qt::Key_Left, QStringLiteral("left")},        {Qt::Key_Right, QStringLiteral("right")},
        {Qt::Key_Up, QStringLiteral("up")},            {Qt::Key_Down, QStringLiteral("down")},
        {Qt::Key_PageUp, QStringLiteral("page_up")},   {Qt::Key_PageDown, QStringLiteral("page_down")},
        {Qt::Key_Home, QStringLiteral("home")},        {Qt::Key_End, QStringLiteral("end")},
        {Qt::Key_Return, QStringLiteral("return")},    {Qt::Key_Escape, QStringLiteral("escape")},
        {Qt::Key_Tab, QStringLiteral("tab")},          {Qt::Key_Delete, QStringLiteral("delete")},
        {Qt::Key_Comma, QStringLiteral("comma")},      {Qt::Key_Plus, QStringLiteral("equal")},
        {Qt::Key_Equal, QStringLiteral("equal")},      {Qt::Key_Minus, QStringLiteral("minus")},
        {Qt::Key_Underscore, QStringLiteral("minus")}, {Qt::Key_Space, QStringLiteral("space")},
    };
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        grab.key = QChar(char16_t('a' + (k - Qt::Key_A)));
    else if (k >= Qt::Key_0 && k <= Qt::Key_9)
        grab.key = QChar(char16_t('0' + (k - Qt::Key_0)));
    else if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        grab.key = QStringLiteral("f%1").arg(k - Qt::Key_F1 + 1);
    else if (const auto n = named.find(k); n != named.end())
        grab.key = n->second;
    else
        return std::nullopt;
    return grab;
}

using TakenKeys = std::multimap<Grab, Taken>;

void take(TakenKeys &out, const QString &desktop, const QString &what, const QString &written)
{
    if (const auto grab = parseAccelerator(written))
        out.insert({*grab, {desktop, what, written}});
}

// Every default of a GSettings schema file: the accelerators in its keys' defaults.
bool readGSettingsSchema(const QString &path, const QString &desktop, TakenKeys &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    QString schema;
    QString key;
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("schema")) {
            schema = xml.attributes().value(QLatin1String("id")).toString();
        } else if (xml.name() == QLatin1String("key")) {
            key = xml.attributes().value(QLatin1String("name")).toString();
        } else if (xml.name() == QLatin1String("default")) {
            const QString value = xml.readElementText();
            for (auto it = quoted.globalMatch(value); it.hasNext();)
                take(out, desktop, schema + QLatin1Char(' ') + key, it.next().captured(1));
        }
    }
    return !xml.hasError();
}

// Xfce's shortcuts: the names of the properties under commands/default and xfwm4/default.
bool readXfceShortcuts(const QString &path, TakenKeys &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only while a window is moved or resized from the keyboard; not grabbed otherwise.
    static const QStringList modal = {QStringLiteral("cancel_key"), QStringLiteral("left_key"),
                                      QStringLiteral("right_key"), QStringLiteral("up_key"),
                                      QStringLiteral("down_key")};
    QXmlStreamReader xml(&file);
    QStringList parents;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("property")) {
            parents.removeLast();
        } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("property")) {
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            const QString value = xml.attributes().value(QLatin1String("value")).toString();
            if (parents.size() == 2 && parents.at(1) == QLatin1String("default") && !modal.contains(value))
                take(out, QStringLiteral("Xfce"), parents.at(0) + QStringLiteral(": ") + value, name);
            parents.append(name);
        }
    }
    return !xml.hasError();
}

const QString kGnomeWm = QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.desktop.wm.keybindings.gschema.xml");
const QString kGnomeMedia =
    QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.settings-daemon.plugins.media-keys.gschema.xml");
const QString kXfce = QStringLiteral("/etc/xdg/xfce4/xfconf/xfce-perchannel-xml/xfce4-keyboard-shortcuts.xml");

// The defaults of GNOME (gsettings-desktop-schemas, gnome-settings-daemon-common) and Xfce
// (libxfce4ui-common) as Debian ships them, and what no installed file gives.
const TakenKeys &desktopKeys()
{
    static const TakenKeys keys = [] {
        TakenKeys out;
        const bool read = readGSettingsSchema(kGnomeWm, QStringLiteral("GNOME"), out)
            && readGSettingsSchema(kGnomeMedia, QStringLiteral("GNOME"), out) && readXfceShortcuts(kXfce, out);
        EXPECT_TRUE(read) << "the desktops' shortcut files are missing: run scripts/setup";
        // Would need a whole desktop installed, or come in no Debian file.
        const struct {
            const char *desktop, *what, *written;
        } known[] = {
            {"KDE Plasma", "Konsole's X-KDE-Shortcuts", "<Ctrl><Alt>t"},
            {"KDE Plasma", "ksmserver: log out", "<Ctrl><Alt>Delete"},
            {"KDE Plasma", "KWin: kill window", "<Ctrl><Alt>Escape"},
            {"Ubuntu", "gnome-settings-daemon terminal (Ubuntu's patch)", "<Primary><Alt>t"},
            {"GNOME", "gnome-shell show-screen-recording-ui", "<Ctrl><Shift><Alt>r"},
        };
        for (const auto &k : known)
            take(out, QString::fromLatin1(k.desktop), QString::fromLatin1(k.what), QString::fromLatin1(k.written));
        return out;
    }();
    return keys;
}

// Every desktop key that one of the keys takes, as "action (key): desktop's what (written)".
QStringList collisions(const std::vector<ShortcutEntry> &table)
{
    QStringList out;
    for (const ShortcutEntry &e : table) {
        for (const QKeySequence &k : e.keys) {
            const auto grab = grabOf(k);
            if (!grab) {
                out << e.action + QStringLiteral(": no X name for ") + k.toString();
                continue;
            }
            const auto [from, to] = desktopKeys().equal_range(*grab);
            for (auto it = from; it != to; ++it)
                out << QStringLiteral("%1 (%2) is taken by %3: %4 (%5)")
                           .arg(e.action, k.toString(), it->second.desktop, it->second.what, it->second.written);
        }
    }
    return out;
}

bool desktopTakes(const char *written, const char *desktop)
{
    const auto [from, to] = desktopKeys().equal_range(*parseAccelerator(QString::fromLatin1(written)));
    for (auto it = from; it != to; ++it)
        if (it->second.desktop == QLatin1String(desktop))
            return true;
    return false;
}

} // namespace

TEST(ShortcutTable, TheDesktopsDefaultsAreReadFromTheFilesDebianShips)
{
    // A few keys each file is known to hold: the reading works, so an empty set cannot pass.
    EXPECT_TRUE(desktopTakes("<Control><Shift><Alt>Left", "GNOME"));  // move-to-workspace-left
    EXPECT_TRUE(desktopTakes("<Control><Alt>Up", "GNOME"));           // switch-to-workspace-up
    EXPECT_TRUE(desktopTakes("<Control><Alt>Tab", "GNOME"));          // switch-panels
    EXPECT_TRUE(desktopTakes("<Control><Alt>Delete", "GNOME"));       // media keys: logout
    EXPECT_TRUE(desktopTakes("<Control><Alt>t", "Xfce"));
    EXPECT_TRUE(desktopTakes("<Control><Alt>l", "Xfce"));
    EXPECT_TRUE(desktopTakes("<Control><Alt>Home", "Xfce"));
    EXPECT_FALSE(desktopTakes("Escape", "Xfce")); // xfwm4's cancel key works only while moving

    // The keys these shortcuts once had are caught, naming the action and the desktop.
    const std::vector<ShortcutEntry> old = {
        {QStringLiteral("action.chat"), {QKeySequence(QStringLiteral("Ctrl+Alt+T"))}},
        {QStringLiteral("action.pane.next"), {QKeySequence(QStringLiteral("Ctrl+Alt+Shift+Right"))}},
    };
    const QString found = collisions(old).join(u'\n');
    for (const char *desktop : {"Xfce", "KDE Plasma", "Ubuntu"})
        EXPECT_TRUE(found.contains(QStringLiteral("action.chat (Ctrl+Alt+T) is taken by ") + QLatin1String(desktop)))
            << desktop << "\n" << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("action.pane.next (Ctrl+Alt+Shift+Right) is taken by GNOME")));
    EXPECT_TRUE(found.contains(QStringLiteral("action.pane.next (Ctrl+Alt+Shift+Right) is taken by Xfce")));
}

TEST(ShortcutTable, NoShortcutIsOneADesktopTakes)
{
    const QStringList found = collisions(Shortcuts::table());
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

TEST(ShortcutTable, NoTwoActionsShareAKey)
{
    std::map<std::pair<ShortcutScope, Grab>, QString> seen;
    for (const ShortcutEntry &e : Shortcuts::table()) {
        ASSERT_FALSE(e.keys.isEmpty()) << e.action.toStdString();
        for (const QKeySequence &k : e.keys) {
            const auto grab = grabOf(k);
            ASSERT_TRUE(grab) << k.toString().toStdString();
            const auto [it, fresh] = seen.insert({{e.scope, *grab}, e.action});
            EXPECT_TRUE(fresh || it->second == e.action)
                << k.toString().toStdString() << " is both " << it->second.toStdString() << " and "
                << e.action.toStdString();
        }
    }
}

// A focused terminal takes Ctrl+letter and Alt+letter before any shortcut, but Ctrl+Q (Quit),
// and lets every key of the table through to the window, but Escape, which stays the child's,
// and the composer's Ctrl+Return, which only its editor reads.
TEST(ShortcutTable, TheTerminalKeepsItsCtrlAndAltLettersAndPassesTheRest)
{
    platform::TerminalView terminal;
    const auto terminalTakes = [&](const QKeySequence &k) {
        const QKeyCombination c = k[0];
        QKeyEvent event(QEvent::ShortcutOverride, c.key(), c.keyboardModifiers());
        event.ignore();
        QCoreApplication::sendEvent(&terminal, &event);
        return event.isAccepted();
    };
    const QStringList childKeeps = {QStringLiteral("Esc"), QStringLiteral("Ctrl+Return")};
    for (const ShortcutEntry &e : Shortcuts::table()) {
        if (e.scope != ShortcutScope::window)
            continue;
        for (const QKeySequence &k : e.keys)
            EXPECT_EQ(terminalTakes(k), childKeeps.contains(k.toString())) << k.toString().toStdString();
    }
    for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter) {
        EXPECT_EQ(terminalTakes(QKeySequence(Qt::ControlModifier | Qt::Key(letter))), letter != Qt::Key_Q) << letter;
        EXPECT_TRUE(terminalTakes(QKeySequence(Qt::AltModifier | Qt::Key(letter)))) << letter;
    }
}

TEST(ShortcutTable, KeycapsAndCaptionsReadAsTheMenusDo)
{
    struct Case {
        const char *action, *caption, *keycaps;
    };
    const Case cases[] = {
        {"action.chat", "Ctrl+Alt+Shift+T", "Ctrl Alt Shift T"},
        {"action.pane.next", "Ctrl+Alt+PgDown", "Ctrl Alt PgDown"},
        {"action.zoomIn", "Ctrl+Shift++", "Ctrl Shift +"},
        {"composer.send", "Ctrl+Return", "Ctrl ↵"},
        {"action.surface.3", "Alt+3", "Alt 3"},
        {"action.checkUpdates", "", ""},
    };
    for (const Case &c : cases) {
        const QString action = QString::fromLatin1(c.action);
        EXPECT_EQ(Shortcuts::caption(action), QString::fromUtf8(c.caption)) << c.action;
        EXPECT_EQ(Shortcuts::keycaps(action).join(u' '), QString::fromUtf8(c.keycaps)) << c.action;
    }
    EXPECT_EQ(Shortcuts::withCaption(QStringLiteral("Hide panel"), QStringLiteral("action.togglePanel")),
              QStringLiteral("Hide panel (Ctrl+Alt+B)"));
    EXPECT_EQ(Shortcuts::withCaption(QStringLiteral("Check"), QStringLiteral("action.checkUpdates")),
              QStringLiteral("Check"));
    // A modified click names the modifier as the keycaps do.
    const QString hide = QStringLiteral("pane.close.hide");
    EXPECT_EQ(Shortcuts::clickCaption(hide, QStringLiteral("\u2715")), QStringLiteral("Alt+\u2715"));
    EXPECT_TRUE(Shortcuts::clickHeld(hide, Qt::AltModifier));
    EXPECT_TRUE(Shortcuts::clickHeld(hide, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(Shortcuts::clickHeld(hide, Qt::ShiftModifier));
    EXPECT_FALSE(Shortcuts::clickHeld(QStringLiteral("action.quit"), Qt::AltModifier));
}

// Texts in every language that name one of the program's keys name one the table binds.
TEST(ShortcutTable, TextsNameOnlyKeysTheTableBinds)
{
    QStringList captions;
    for (const ShortcutEntry &e : Shortcuts::table())
        for (const QKeySequence &k : e.keys)
            captions << k.toString(QKeySequence::PortableText);
    static const QRegularExpression named(
        QStringLiteral("\\bCtrl(?:\\+(?:Alt|Shift))*\\+(?:[A-Za-z][A-Za-z0-9]*|[0-9]|[^\\sA-Za-z0-9])"));
    // The key of a view not built yet: it joins the table with its view.
    const QStringList outside = {QStringLiteral("revozev.composer.shortcut")};
    const QStringList tables = QDir(QStringLiteral(":/l10n")).entryList({QStringLiteral("*.json")});
    ASSERT_FALSE(tables.isEmpty());
    for (const QString &name : tables) {
        QFile file(QStringLiteral(":/l10n/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (outside.contains(it.key()))
                continue;
            for (auto m = named.globalMatch(it.value().toString()); m.hasNext();) {
                const QString key = m.next().captured(0);
                EXPECT_TRUE(captions.contains(key)) << name.toStdString() << " " << it.key().toStdString() << ": "
                                                    << key.toStdString();
            }
        }
    }
}
