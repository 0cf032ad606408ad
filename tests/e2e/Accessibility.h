#pragma once

// Driving a separate program as a user does: what its windows show, read over the
// accessibility bus (AT-SPI), and the mouse and keyboard of the X display (xdotool).

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QDBusConnection;

namespace kavrit::test::ui {

// One thing on the screen, as the accessibility bus describes it.
struct Element {
    QString path;     // its object path under the program's bus name
    QString role;     // AT-SPI's role name: "push button", "label", "text", "filler" ...
    QString name;     // what it says: a label's text, a button's title
    QRect extents;    // in screen coordinates
    bool enabled = true;
    bool checked = false;
    bool editable = false;
    int parent = -1;  // index in the snapshot
    QList<int> children;
};

// The program's windows at one moment: every element that is showing, parents first.
class Snapshot {
public:
    QList<Element> elements;

    bool isEmpty() const { return elements.isEmpty(); }
    const Element &at(int index) const { return elements.at(index); }
    // The part of an element not clipped by any element it lies in (a scrolled view's rows
    // lie outside their view).
    QRect visibleRect(int index) const;
    bool isWithin(int index, int ancestor) const;
    // The elements that hold, in tree order; under `ancestor` only when one is given.
    QList<int> all(const std::function<bool(const Element &)> &holds, int ancestor = -1) const;
    // The first element with that name (or whose name starts with it, when `prefix`), -1 when none.
    int named(const QString &name, int ancestor = -1, bool prefix = false) const;
    // Something a user presses, with that title: a button, a menu item, or one of the program's
    // own drawn buttons. Enabled ones only unless `anyState`.
    int button(const QString &title, int ancestor = -1, bool anyState = false) const;
    // The names of the elements under an element (itself too), in tree order.
    QStringList names(int ancestor) const;
    // What the screen shows, one named element a line, for a failure's message.
    QString describe(int ancestor = -1) const;
};

// The accessibility bus of the session and the program on it.
class Accessibility {
public:
    Accessibility();
    ~Accessibility();
    // Connects to the accessibility bus that the session bus names; false and why when none.
    bool connect(QString *error);
    // The bus name of the program with that process id, once it is on the bus.
    std::optional<QString> application(qint64 pid);
    // Everything the program shows now.
    Snapshot snapshot(const QString &application);
    // The text of a text element (an edit's content, a terminal's screen).
    QString text(const QString &application, const QString &path);
    // Replaces an editable text's content, as a screen reader's user or a dictation does.
    bool setText(const QString &application, const QString &path, const QString &text);

private:
    std::unique_ptr<QDBusConnection> m_bus;
};

// The X display's own mouse and keyboard.
namespace input {
bool click(QPoint point);
bool key(const QString &keys);          // as xdotool names them: "Return", "ctrl+Return", "Down"
bool type(const QString &text);         // one key event per character
bool wheel(QPoint point, int notches);  // down when positive
} // namespace input

} // namespace kavrit::test::ui
