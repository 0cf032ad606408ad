/*
 * Reads the accessible tree of a running program over AT-SPI's D-Bus interfaces, and sends it
 * mouse and keyboard input through xdotool. connect() has to succeed first, because the other bus
 * calls go through the connection it opens. application() turns a process id into a bus name,
 * which snapshot(), text() and setText() then take. A snapshot is a flat copy in which parents and
 * children are indices and a parent comes before its children. Its searches never touch the bus,
 * so after any input a new snapshot is needed to see the effect.
 */
#include "tests/e2e/Accessibility.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QUuid>

namespace kavrit::test::ui {
namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
// The registry and each application use this same path for their root, so it serves both for
// listing applications and for starting a snapshot.
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");

// AT-SPI's state bits (the first of its two words).
constexpr uint kChecked = 1u << 4;
constexpr uint kEditable = 1u << 7;
constexpr uint kEnabled = 1u << 8;
// snapshot() drops an element without this bit, together with everything under it.
constexpr uint kShowing = 1u << 25;

// Enough for any window of the program; a tree that keeps growing is a fault of its own.
constexpr int kMostElements = 20000;

// How AT-SPI names an object: the bus name of its owner and the path within it.
struct Reference {
    QString service;
    QString path;
};

// Unpacks a reply holding an array of (bus name, object path) pairs. An error or an empty reply
// gives an empty list, so callers cannot tell a failed call from an object without children.
QList<Reference> references(const QDBusMessage &reply)
{
    QList<Reference> list;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return list;
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Reference reference;
        QDBusObjectPath path;
        // The reads must follow the wire layout exactly: enter the structure, take a string and
        // then an object path, and leave it before the next element.
        argument.beginStructure();
        argument >> reference.service >> path;
        argument.endStructure();
        reference.path = path.path();
        list.append(reference);
    }
    argument.endArray();
    return list;
}

// Only builds the message. The caller sends it, blocking for single questions or asynchronously
// for the many that snapshot() asks.
QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

bool xdotool(const QStringList &arguments)
{
    QProcess p;
    // Lets xdotool's own error messages reach the test output, since callers get only a bool.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("xdotool"), arguments);
    // False when xdotool cannot be started, takes over 30 seconds, crashes or reports failure. The
    // exit code means something only after a normal exit, hence the check before it.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// ---- the snapshot --------------------------------------------------------------------------

QRect Snapshot::visibleRect(int index) const
{
    // A window of its own (a popup menu, a dialog) is not clipped by what it hangs from.
    static const QStringList windows{QStringLiteral("popup menu"), QStringLiteral("window"), QStringLiteral("dialog"),
                                     QStringLiteral("frame"), QStringLiteral("alert"), QStringLiteral("tool tip")};
    // Starts from the element's own extents and cuts them down by each ancestor's, up to and
    // including the nearest window. A row at y 300 in a list that covers y 0 to 200 ends up empty,
    // which tells a caller that it is scrolled out of view.
    QRect rect = elements.at(index).extents;
    for (int up = index; up >= 0 && !windows.contains(elements.at(up).role); ) {
        up = elements.at(up).parent;
        if (up < 0)
            break;
        const QRect outer = elements.at(up).extents;
        // The application itself and containers that report no size clip nothing.
        if (outer.width() > 0 && outer.height() > 0)
            rect &= outer;
    }
    return rect;
}

bool Snapshot::isWithin(int index, int ancestor) const
{
    // The walk starts at the element itself, so an element counts as within itself.
    for (int up = index; up >= 0; up = elements.at(up).parent)
        if (up == ancestor)
            return true;
    return false;
}

// A negative ancestor means the whole snapshot. The indices come back in ascending order, which is
// level by level from the root.
QList<int> Snapshot::all(const std::function<bool(const Element &)> &holds, int ancestor) const
{
    QList<int> found;
    for (int i = 0; i < elements.size(); ++i)
        if ((ancestor < 0 || isWithin(i, ancestor)) && holds(elements.at(i)))
            found.append(i);
    return found;
}

// The first match wins, so with equal names the one nearest the root is returned, and -1 when
// there is none.
int Snapshot::named(const QString &name, int ancestor, bool prefix) const
{
    const QList<int> found = all([&](const Element &e) { return prefix ? e.name.startsWith(name) : e.name == name; },
                                 ancestor);
    return found.isEmpty() ? -1 : found.first();
}

int Snapshot::button(const QString &title, int ancestor, bool anyState) const
{
    // Roles that often carry the same text as a button but do nothing when clicked. In a dialog
    // titled "Delete" with a "Delete" button, this makes the search skip the dialog, which comes
    // first, and return the button.
    static const QStringList notPressed{QStringLiteral("label"), QStringLiteral("text"), QStringLiteral("static"),
                                        QStringLiteral("heading"), QStringLiteral("frame"), QStringLiteral("dialog"),
                                        QStringLiteral("application"), QStringLiteral("window")};
    const QList<int> found = all(
        [&](const Element &e) { return e.name == title && !notPressed.contains(e.role) && (anyState || e.enabled); },
        ancestor);
    return found.isEmpty() ? -1 : found.first();
}

QStringList Snapshot::names(int ancestor) const
{
    QStringList list;
    for (int i : all([](const Element &e) { return !e.name.isEmpty(); }, ancestor))
        list.append(elements.at(i).name);
    return list;
}

// Makes a readable listing, one named element to a line, indented by depth. Lines follow the
// snapshot's order, so an element's children come after the rest of its level, not directly
// beneath it.
QString Snapshot::describe(int ancestor) const
{
    QString out;
    for (int i = 0; i < elements.size(); ++i) {
        const Element &e = elements.at(i);
        if (e.name.isEmpty() || (ancestor >= 0 && !isWithin(i, ancestor)))
            continue;
        // Counts unnamed ancestors too, though they get no line of their own, so the indent can
        // grow by more than one between lines.
        int depth = 0;
        for (int up = e.parent; up >= 0; up = elements.at(up).parent)
            ++depth;
        const QRect r = visibleRect(i);
        // A disabled button two levels down reads: button "Save" (disabled) @10,20 80x24, after
        // two spaces. Newlines in the name are replaced to keep it on one line. The numbers are
        // filled into the last literal alone, so a "%1" inside a name is left as it is.
        out += QString(std::min(depth, 20), u' ') + e.role + QStringLiteral(" \"") + e.name.left(160).replace(u'\n', u' ')
            + QStringLiteral("\"") + (e.enabled ? QString() : QStringLiteral(" (disabled)"))
            + QStringLiteral(" @%1,%2 %3x%4\n").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        // Keeps the listing to a length that can still be read in a test's output.
        if (out.size() > 12000)
            return out + QStringLiteral("...\n");
    }
    return out;
}

// ---- the bus -------------------------------------------------------------------------------

Accessibility::Accessibility() = default;

Accessibility::~Accessibility()
{
    // Qt keeps a named connection open until it is disconnected by name; destroying the
    // QDBusConnection object alone would leave it open.
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_bus->name());
}

// On failure returns false with the reason in *error, which must not be null.
bool Accessibility::connect(QString *error)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        *error = QStringLiteral("no session bus");
        return false;
    }
    // Accessibility traffic has a bus of its own, and the session bus only knows its address.
    const QDBusMessage reply = session.call(
        call(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
             QStringLiteral("GetAddress")),
        QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = QStringLiteral("the session bus names no accessibility bus: ") + reply.errorMessage();
        return false;
    }
    const QString address = reply.arguments().first().toString();
    // connectToBus() hands back an existing connection when the name is already in use, so a
    // random name gives each object one of its own.
    m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        address, QStringLiteral("accessibility-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // m_bus stays set after a refusal, so a non-null pointer does not by itself mean connected.
    if (!m_bus->isConnected()) {
        *error = QStringLiteral("the accessibility bus at %1 refused: %2").arg(address, m_bus->lastError().message());
        return false;
    }
    return true;
}

// Lists the applications known to the registry and asks the bus itself which process owns each
// one's connection. Returns nothing when no owner has this pid, as when the program has not
// registered yet.
std::optional<QString> Accessibility::application(qint64 pid)
{
    const QDBusMessage reply = m_bus->call(call(kRegistry, kRoot, kAccessible, QStringLiteral("GetChildren")),
                                           QDBus::Block, 10000);
    for (const Reference &app : references(reply)) {
        const QDBusMessage owner = m_bus->call(
            call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {app.service}),
            QDBus::Block, 10000);
        if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty()
            && qint64(owner.arguments().first().toUInt()) == pid)
            return app.service;
    }
    return std::nullopt;
}

Snapshot Accessibility::snapshot(const QString &application)
{
    Snapshot shot;
    // Level by level, every question of a level sent before the first answer is read, so a
    // level costs one round trip, not one per element.
    struct Asked {
        // An index and not a pointer, because the element list grows while the answers are being
        // read.
        int index;
        QDBusPendingCall role, name, state, extents, children;
    };
    // The root gets its role here. For other elements an empty role means not read, and the
    // pruning below depends on that.
    shot.elements.append(Element{kRoot, QStringLiteral("application"), {}, {}, true, false, false, -1, {}});
    QList<int> level{0};
    // The limit is checked between levels, so the list can pass it by part of a level. Elements
    // that were added but never asked keep an empty role and are pruned.
    while (!level.isEmpty() && shot.elements.size() < kMostElements) {
        QList<Asked> asked;
        for (int index : level) {
            const QString path = shot.elements.at(index).path;
            const auto ask = [&](const QString &interface, const QString &method, const QVariantList &arguments = {}) {
                return m_bus->asyncCall(call(application, path, interface, method, arguments), 10000);
            };
            asked.append({index, ask(kAccessible, QStringLiteral("GetRoleName")),
                          ask(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                              {kAccessible, QStringLiteral("Name")}),
                          ask(kAccessible, QStringLiteral("GetState")),
                          ask(kComponent, QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))}),
                          ask(kAccessible, QStringLiteral("GetChildren"))});
        }
        QList<int> next;
        for (Asked &a : asked) {
            // All five answers must be in before any is read. Waiting on one does not hold up the
            // others, which are already on their way.
            for (QDBusPendingCall *pending : {&a.role, &a.name, &a.state, &a.extents, &a.children})
                pending->waitForFinished();
            // This reference is good only until the first append below, which may move the list.
            // Everything written to the element therefore comes before the loop over its children.
            Element &e = shot.elements[a.index];
            const QDBusMessage state = a.state.reply();
            if (state.type() != QDBusMessage::ReplyMessage)
                continue;  // gone meanwhile
            // The state arrives as two 32-bit words, and the bits used here are all in the first.
            // A missing word reads as 0, which means not showing.
            const QList<uint> bits = qdbus_cast<QList<uint>>(state.arguments().value(0));
            const uint low = bits.value(0);
            // Skipping here leaves the role empty and the children unread, which removes the whole
            // branch. The root is exempt, so a snapshot always has an element 0.
            if (a.index != 0 && !(low & kShowing))
                continue;
            e.enabled = low & kEnabled;
            e.checked = low & kChecked;
            e.editable = low & kEditable;
            if (a.role.reply().type() == QDBusMessage::ReplyMessage && a.index != 0)
                e.role = a.role.reply().arguments().value(0).toString();
            // A property read through Properties.Get comes wrapped in a variant, which has to be
            // opened to reach the string.
            if (a.name.reply().type() == QDBusMessage::ReplyMessage)
                e.name = a.name.reply().arguments().value(0).value<QDBusVariant>().variant().toString();
            // Without an answer the extents stay empty, and visibleRect() lets an empty ancestor
            // clip nothing.
            if (a.extents.reply().type() == QDBusMessage::ReplyMessage)
                e.extents = qdbus_cast<QRect>(a.extents.reply().arguments().value(0));
            for (const Reference &child : references(a.children.reply())) {
                // Leaves out children owned by another connection, whose paths mean nothing in
                // this application, and any link back to the root, which would start the walk
                // over.
                if (child.service != application || child.path == kRoot)
                    continue;
                const int childIndex = int(shot.elements.size());
                shot.elements.append(Element{child.path, {}, {}, {}, true, false, false, a.index, {}});
                // Looked up again by index, since the append just above may have moved the
                // elements.
                shot.elements[a.index].children.append(childIndex);
                next.append(childIndex);
            }
        }
        level = next;
    }
    // What was not showing goes, and the indices with it.
    QList<int> kept(shot.elements.size(), -1);
    // One forward pass is enough, because a parent's fate is settled before its children come up.
    // If 1 and 2 are under the root, 3 is under 1, and 1 is not showing, kept becomes 0, -1, 1,
    // -1.
    Snapshot pruned;
    for (int i = 0; i < shot.elements.size(); ++i) {
        const Element &e = shot.elements.at(i);
        // Never asked (a level cut short) or not showing: left out with all under it.
        if (i != 0 && (e.role.isEmpty() || e.parent < 0 || kept.at(e.parent) < 0))
            continue;
        kept[i] = int(pruned.elements.size());
        Element copy = e;
        copy.parent = e.parent < 0 ? -1 : kept.at(e.parent);
        // The copied child list holds old indices. It is emptied here and filled again as each
        // surviving child adds itself to its parent.
        copy.children.clear();
        pruned.elements.append(copy);
        if (copy.parent >= 0)
            pruned.elements[copy.parent].children.append(kept[i]);
    }
    return pruned;
}

// Asks for the text from 0 to -1, that is, to its end. An empty result can mean empty text or a
// failed call.
QString Accessibility::text(const QString &application, const QString &path)
{
    const QDBusMessage reply = m_bus->call(
        call(application, path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1}),
        QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

bool Accessibility::setText(const QString &application, const QString &path, const QString &text)
{
    const QDBusMessage reply = m_bus->call(
        call(application, path, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text}),
        QDBus::Block, 10000);
    // Needs both an answer and a yes in it: an element may reply and still refuse the new text.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// ---- input -----------------------------------------------------------------------------------

namespace input {

// Moves and clicks in a single xdotool run, so the click cannot overtake the move. As with the
// other input functions, true means that xdotool succeeded, not that the program has reacted.
bool click(QPoint point)
{
    // No --sync: it waits for a move, forever when the pointer is already there.
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// Takes xdotool's key syntax, such as "ctrl+s" for a combination.
bool key(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

bool type(const QString &text)
{
    // Waits 8 ms between keystrokes. The "--" ends the options, so text that begins with a dash is
    // typed and not read as a flag.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("8"), QStringLiteral("--"), text});
}

bool wheel(QPoint point, int notches)
{
    // The wheel is sent as button clicks, 5 for down and 4 for up. With -3 notches, button 4 is
    // clicked three times at the point.
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"),
                    QString::number(std::abs(notches)), notches > 0 ? QStringLiteral("5") : QStringLiteral("4")});
}

} // namespace input

} // namespace kavrit::test::ui
