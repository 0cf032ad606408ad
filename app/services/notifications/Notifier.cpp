/*
 * Shows desktop notifications through the D-Bus notification service and turns clicks and replies
 * on them into signals for the application. The notify functions check the user's switches and
 * whether a service is there, build the text and actions, and hand them to post(), which sends
 * without waiting. When the service answers with its id, post() records it in m_serverIDs
 * (identifier to id) and m_shown (id to the data needed for a response). Later signals from the
 * service are looked up in m_shown and end in handleResponse(). m_latestPost holds the newest post
 * number per identifier, so that an answer overtaken by a newer post or by clear() is recognised.
 */
#include "app/services/notifications/Notifier.h"

#include "app/base/FirstFrame.h"
#include "app/platform/SessionBus.h"

#include "KavritVersion.h"
#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/services/sessions/SessionController.h"
#include "core/base/WorkspaceJson.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QPointer>
#include <QSettings>
#include <QWidget>

#include <cmath>

namespace kavrit {
namespace {

const QString dot = QStringLiteral(" \u00B7 ");
// The service uses one string as both its bus name and its interface name, so this constant stands
// for either in the calls below.
const QString interfaceName = QString::fromLatin1(Notifier::service);

QString uuidText(const QUuid &id) { return WorkspaceJson::uuidText(id); }

// A missing entry, one that is not text and one that is no valid UUID all give nothing, so
// handleResponse() has a single case to test.
std::optional<QUuid> uuidFrom(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

// A switch is on unless it was clearly turned off: a missing key or unknown text gives true, and
// only false or the text "false" gives false.
bool switchOn(const QString &key)
{
    const QVariant value = QSettings().value(key);
    // QSettings reads a stored Boolean back as "true"/"false" text from its file.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QStringLiteral("true"))
            return true;
        if (text == QStringLiteral("false"))
            return false;
    }
    return true;
}

QString fill(const char *key, const QVariantList &args)
{
    return L10n::format(L10n::shared().text(QString::fromLatin1(key)), args);
}

QString quotaLabel(const QuotaWindow &window)
{
    const QString provider = window.provider == QuotaWindow::Provider::claude ? QStringLiteral("Claude Code")
                                                                               : QStringLiteral("Codex");
    QString label;
    // A per-model window without a model name falls to the other branch and gets the plain label
    // of its kind.
    if (window.kind == QuotaWindow::Kind::weeklyModel && window.modelName)
        label = fill("quota.win.weeklyModel", {*window.modelName});
    else
        label = L10n::shared().text(QStringLiteral("quota.win.") + QuotaWindows::toRaw(window.kind));
    return provider + dot + label;
}

// At most two units: days and hours from a day on, else hours and minutes.
QString shortInterval(qint64 seconds)
{
    // 93600 seconds give "1d 2h", 5400 give "1h 30m" and 3600 give "1h": a unit that is zero is
    // left out and spare seconds are cut off. Below 60 the result is empty, which is why
    // notifyQuota() passes at least 60.
    const qint64 minutes = seconds / 60;
    QStringList parts;
    if (seconds >= 86400) {
        parts << QStringLiteral("%1d").arg(seconds / 86400);
        if (const qint64 hours = (seconds % 86400) / 3600)
            parts << QStringLiteral("%1h").arg(hours);
    } else {
        if (const qint64 hours = minutes / 60)
            parts << QStringLiteral("%1h").arg(hours);
        if (const qint64 rest = minutes % 60)
            parts << QStringLiteral("%1m").arg(rest);
    }
    return parts.join(QLatin1Char(' '));
}

void alertFirstWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Dialogs, popups and tooltips are top-level widgets too; the type test leaves them out,
        // and the first visible real window gets the alert.
        if (w->isVisible() && w->windowType() == Qt::Window) {
            QApplication::alert(w);
            return;
        }
    }
}

} // namespace

Notifier::Notifier(QObject *parent) : QObject(parent), m_bus(QString()), m_bounce(alertFirstWindow)
{
    // Connecting to the bus and the calls below are answered before they return: not
    // before the window's first frame.
    m_sessionBus = true;
    FirstFrame::after(this, [this] { watchServer(); });
}

Notifier::Notifier(const QDBusConnection &bus, std::function<void()> bounce, QObject *parent)
    : QObject(parent), m_bus(bus), m_bounce(std::move(bounce))
{
    FirstFrame::after(this, [this] { watchServer(); });
}

// Without a usable bus this returns early: no signals are connected and no service is looked for.
// Session bus availability is tested before the connection is asked for.
void Notifier::watchServer()
{
    if (m_sessionBus && !platform::SessionBus::available())
        return;
    if (m_sessionBus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected())
        return;
    const QString p = QString::fromLatin1(path);
    // Naming the service makes the bus deliver only the signals its owner sends.
    m_bus.connect(interfaceName, p, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(interfaceName, p, interfaceName, QStringLiteral("NotificationReplied"), this,
                  SLOT(onReplied(uint, QString)));
    m_bus.connect(interfaceName, p, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
    // Owner changes cover the service appearing, going away and being replaced, so availability
    // and capabilities follow a service that starts or restarts later.
    m_watcher = new QDBusServiceWatcher(interfaceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // A new owner knows nothing of the ids the old one gave.
        m_serverIDs.clear();
        m_shown.clear();
        refreshAvailability();
    });
    // The watcher tells only of changes, so the present state has to be asked for once.
    refreshAvailability();
}

Notifier::~Notifier() { closeAll(); }

void Notifier::refreshAvailability()
{
    QDBusConnectionInterface *bus = m_bus.interface();
    // A service that is not running still counts when the bus can start it on demand, as the first
    // call to it then does so.
    m_available = bus && (bus->isServiceRegistered(interfaceName).value()
                          || bus->activatableServiceNames().value().contains(interfaceName));
    // The list is empty until the new answer arrives. In that time post() offers a plain Reply
    // button, not a text field.
    m_capabilities.clear();
    if (m_available)
        fetchCapabilities();
}

// Asked without waiting, so the GUI thread is not held up by the service. On an error the list
// stays empty.
void Notifier::fetchCapabilities()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(interfaceName, QString::fromLatin1(path), interfaceName,
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (!reply.isError())
            m_capabilities = reply.value();
    });
}

bool Notifier::notificationsEnabled() { return switchOn(QStringLiteral("notif.enabled")); }

bool Notifier::kindEnabled(Kind kind)
{
    // Indexed by the number of the Kind, so the order must match the enum, and a new Kind needs
    // its name at the same place. The names are also part of the stored settings keys.
    static const char *const names[] = {"waiting", "idle", "done", "failed", "quota"};
    return switchOn(QStringLiteral("notif.type.") + QString::fromLatin1(names[int(kind)]));
}

// Joins progress, subject and options with the dot. Question 2 of 3 about "Deploy" with Yes and No
// reads as the progress text, then "Deploy", "1. Yes" and "2. No". The progress is left out for a
// single question, and the detail stands in when there is no tool name.
QString Notifier::requestBody(const ApprovalPolicy::Request &request)
{
    QStringList parts;
    if (request.questionIndex && request.questionCount && *request.questionCount >= 2)
        parts << fill("notif.questionProgress", {*request.questionIndex, *request.questionCount});
    const QString subject = request.toolName.isEmpty() ? request.detail : request.toolName;
    if (!subject.isEmpty())
        parts << subject;
    QStringList options;
    for (int i = 0; i < request.options.size(); ++i)
        options << QString::number(i + 1) + QStringLiteral(". ") + request.options[i];
    if (!options.isEmpty())
        parts << options.join(dot);
    // An empty part would leave two separators in a row.
    parts.removeAll(QString());
    return ApprovalPolicy::clean(parts.join(dot), 220);
}

// The status is looked at twice: first to find the Kind, so that a switched-off one ends before
// any text is built, then to build the text and actions.
void Notifier::notify(const SessionController &session, const std::optional<Project> &project)
{
    using C = SessionStatus::Case;
    if (!notificationsEnabled())
        return;
    const SessionStatus status = session.status();
    Kind kind = Kind::waiting;
    switch (status.value) {
    case C::ready:
    case C::working: return;
    case C::waiting: kind = Kind::waiting; break;
    case C::idle: kind = Kind::idle; break;
    case C::done: kind = Kind::done; break;
    case C::failed: kind = Kind::failed; break;
    }
    if (!kindEnabled(kind))
        return;
    // Checked after the switches, so that someone who turned this Kind off does not get the window
    // alert in its place.
    if (!m_available) {
        m_bounce();
        return;
    }
    recordFeatureUse(QStringLiteral("notification"));

    const QString title = session.displayTitle();
    const QString projectName = project ? project->name : QString();
    // Kept in m_shown with the notification and read again by handleResponse(), which knows
    // nothing else about what was clicked.
    QVariantMap info{{QStringLiteral("session"), uuidText(session.id())}};
    QString summary;
    QString body;
    QList<Action> actions;
    bool reply = false;
    const Action open{QStringLiteral("kavrit.action.open"), L("common.open")};
    switch (status.value) {
    case C::failed:
        summary = fill("notif.failed", {title, status.exitCode});
        // The body is the first of these that is not empty: the error summary, the failure text,
        // the project name.
        if (session.errorSummary() && !session.errorSummary()->isEmpty())
            body = *session.errorSummary();
        else
            body = session.failureText().isEmpty() ? projectName : session.failureText();
        actions = {open};
        break;
    case C::waiting: {
        const auto &request = session.pendingRequest();
        const auto &requestID = session.pendingRequestID();
        // The session waits, but there is no request that an answer could name, so only Open is
        // offered.
        if (!request || !requestID) {
            summary = fill("notif.waiting", {title});
            body = L("notif.requestUnavailable");
            actions = {open};
            break;
        }
        // The answer carries the id of the request that was shown, so the receiver can tell it
        // from one that came up later.
        info.insert(QStringLiteral("request"), uuidText(*requestID));
        // The subtitle has no place of its own here: the project leads the body.
        const QString lead = projectName.isEmpty() ? QString() : projectName + QLatin1Char('\n');
        using K = ApprovalPolicy::Request::Kind;
        switch (request->kind) {
        case K::approval:
            summary = fill("notif.approval", {title});
            body = request->detail.isEmpty() ? request->toolName : request->detail;
            actions = {{QStringLiteral("kavrit.action.approve"), L("notif.action.approve")},
                       {QStringLiteral("kavrit.action.deny"), L("notif.action.deny")}};
            break;
        case K::choice:
            summary = fill("notif.waiting", {title});
            body = requestBody(*request);
            // At most four options become buttons. Their keys count from 0 while the body counts
            // from 1: the option listed as "2." has the key ending in 1.
            for (int i = 0; i < request->options.size() && i < 4; ++i)
                actions.append({QStringLiteral("kavrit.action.option.") + QString::number(i),
                                ApprovalPolicy::clean(request->options[i], 42)});
            break;
        case K::freeform:
            summary = fill("notif.waiting", {title});
            body = requestBody(*request);
            // No button is added here; post() appends Reply in the form that the service supports.
            reply = true;
            break;
        case K::revealOnly:
            summary = fill("notif.waiting", {title});
            body = requestBody(*request);
            // Tested before the project name is put in front, which would otherwise make an empty
            // body look filled.
            if (body.isEmpty())
                body = L("notif.requestUnavailable");
            actions = {open};
            break;
        }
        body = lead + body;
        break;
    }
    case C::idle:
        summary = fill("notif.idle", {title});
        body = projectName;
        actions = {open};
        break;
    case C::done:
        summary = fill("notif.done", {title});
        body = session.sessionSummary() && !session.sessionSummary()->isEmpty() ? *session.sessionSummary() : projectName;
        actions = {open};
        break;
    case C::ready:
    case C::working: return;
    }
    // The session's id is the identifier, so a new status replaces the notification still showing
    // for that session, and clear() can find it.
    post(uuidText(session.id()), summary, body, actions, info, reply);
}

void Notifier::notifyQuota(const QuotaWindow &window, int threshold)
{
    if (!notificationsEnabled() || !kindEnabled(Kind::quota))
        return;
    if (!m_available) {
        m_bounce();
        return;
    }
    const QString label = quotaLabel(window);
    // A threshold of 90 or more takes the 90 text, any other the 75 text.
    const QString summary = fill(threshold >= 90 ? "notif.quota90" : "notif.quota75", {label});
    // llround() has no defined result for NaN, infinity or values beyond its integer type, so
    // those are dealt with first. 87.6 is shown as 88, NaN and infinity as 0.
    const double percent = std::isfinite(window.percent) ? std::clamp(window.percent, -1e9, 1e9) : 0.0;
    QString body = fill("notif.quotaBody", {qint64(std::llround(percent))});
    if (window.resetsAt) {
        // A reset less than a minute away, or already past, is shown as "1m"; 330 seconds are
        // shown as "5m".
        const qint64 seconds = std::max<qint64>(60, QDateTime::currentDateTimeUtc().secsTo(*window.resetsAt));
        body += dot + fill("quota.resetIn", {shortInterval(seconds)});
    }
    // With the threshold in the identifier, the 75 and 90 notices of one window stand side by
    // side, while a repeat of the same one replaces itself.
    post(QStringLiteral("quota-") + window.id() + QLatin1Char('-') + QString::number(threshold), summary, body,
         {{QStringLiteral("kavrit.action.open"), L("common.open")}}, {{QStringLiteral("destination"), QStringLiteral("quota")}},
         false);
}

// Follows the quota switch, and without a service it stays silent where the other functions alert
// the window. The random identifier means it replaces nothing, and clear() for the session does
// not take it away.
void Notifier::notifyResumed(const SessionController &session, const std::optional<QString> &detail)
{
    if (!notificationsEnabled() || !kindEnabled(Kind::quota) || !m_available)
        return;
    post(QStringLiteral("resumed-") + uuidText(QUuid::createUuid()), fill("notif.resumed", {session.displayTitle()}),
         detail.value_or(QString()), {{QStringLiteral("kavrit.action.open"), L("common.open")}},
         {{QStringLiteral("session"), uuidText(session.id())}}, false);
}

// Follows the switch for finished sessions. There is no "session" entry here, so a click goes by
// "destination"; the run's id travels under the key "surface".
void Notifier::notifyRevozev(const QString &title, const QString &body, const QUuid &projectID, const QUuid &runID)
{
    if (!notificationsEnabled() || !kindEnabled(Kind::done))
        return;
    if (!m_available) {
        m_bounce();
        return;
    }
    post(QStringLiteral("revozev-") + uuidText(QUuid::createUuid()), title, body,
         {{QStringLiteral("kavrit.action.open"), L("common.open")}},
         {{QStringLiteral("destination"), QStringLiteral("revozev")},
          {QStringLiteral("project"), uuidText(projectID)},
          {QStringLiteral("surface"), uuidText(runID)}},
         false);
}

// Does not look at the switches, so the test shows even when notifications are off. It carries no
// data, so a click on it leads nowhere.
void Notifier::sendTest()
{
    if (!m_available) {
        m_bounce();
        return;
    }
    post(QStringLiteral("settings-test-") + uuidText(QUuid::createUuid()), L("settings.notif.testTitle"),
         L("settings.notif.testBody"), {}, {}, false);
}

void Notifier::post(const QString &identifier, const QString &summary, const QString &body,
                    const QList<Action> &actions, const QVariantMap &info, bool reply)
{
    // Answers may come after newer posts. The number lets the lambda below see whether its post is
    // still the latest for this identifier.
    const quint64 number = ++m_posts;
    m_latestPost.insert(identifier, number);
    // 0 asks for a new notification. The old id is known only once its answer has come, so two
    // quick posts may both send 0.
    const uint replaces = m_serverIDs.value(identifier, 0);

    // A flat list in which each key is followed by its title, so entries must be added in pairs.
    QStringList actionList;
    // "default" is a click on the notification itself.
    actionList << QStringLiteral("default") << QString();
    for (const Action &a : actions)
        actionList << a.key << a.title;
    // Urgency has to travel as a D-Bus byte, hence uchar; a plain int would be sent as another
    // type.
    QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId)},
                      {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)}};
    if (reply) {
        if (m_capabilities.contains(QStringLiteral("inline-reply"))) {
            actionList << QStringLiteral("inline-reply") << L("notif.action.reply");
            hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), L("notif.reply.placeholder"));
            hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), L("shell.chat.send"));
        } else {
            // Without a text field on the notification, Reply shows the session.
            actionList << QStringLiteral("kavrit.action.reply") << L("notif.action.reply");
        }
    }
    // Agent output is never read as markup.
    const QString shownBody = m_capabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;

    QDBusMessage call = QDBusMessage::createMethodCall(interfaceName, QString::fromLatin1(path), interfaceName,
                                                       QStringLiteral("Notify"));
    // Order and types must match the Notify signature, which is why the numbers are uint and
    // qint32. The -1 leaves the display time to the service.
    call << QStringLiteral("Kavrit") << replaces << QString() << summary << shownBody << actionList << hints
         << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, identifier, number, info, replaces] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> answer = *watcher;
        if (answer.isError()) {
            // The service went away between the check and the post.
            if (m_latestPost.value(identifier) == number)
                m_bounce();
            return;
        }
        const uint id = answer.value();
        // Say posts 7 and 8 for one session both went out with 0 and got ids 40 and 41. When 40
        // arrives, 8 is the latest, so 40 is closed and 41 stays. If both replaced 40, both
        // answers are 40, which is still recorded, so it is left open.
        if (m_latestPost.value(identifier) != number) {
            // Cleared, or replaced by a post sent before this id was known.
            if (m_serverIDs.value(identifier) != id)
                closeServerID(id);
            return;
        }
        // The service may give a new id where it was asked to replace. The old id then no longer
        // stands for anything shown.
        if (replaces && replaces != id)
            m_shown.remove(replaces);
        m_serverIDs.insert(identifier, id);
        m_shown.insert(id, {identifier, info});
    });
}

// Sent without waiting for an answer; callers drop their own records of the id.
void Notifier::closeServerID(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(interfaceName, QString::fromLatin1(path), interfaceName,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    m_bus.send(call);
}

void Notifier::clear(const QUuid &sessionID)
{
    if (!m_available)
        return;
    const QString identifier = uuidText(sessionID);
    // Removed even when no id is known yet: a post still waiting for its answer then counts as
    // outdated, and its notification is closed on arrival.
    m_latestPost.remove(identifier);
    const auto found = m_serverIDs.constFind(identifier);
    if (found == m_serverIDs.constEnd())
        return;
    // Copied out because erasing the entry ends the iterator.
    const uint id = *found;
    m_serverIDs.erase(found);
    m_shown.remove(id);
    closeServerID(id);
}

void Notifier::closeAll()
{
    if (!m_bus.isConnected() || m_shown.isEmpty())
        return;
    // closeServerID() only sends and leaves m_shown alone, so the map can be walked while closing.
    for (auto it = m_shown.constBegin(); it != m_shown.constEnd(); ++it)
        closeServerID(it.key());
    m_shown.clear();
    m_serverIDs.clear();
    m_latestPost.clear();
    // A call to the bus itself returns only once the messages sent before it have left, so
    // the closes are not lost when the program ends right after.
    if (QDBusConnectionInterface *bus = m_bus.interface())
        bus->isServiceRegistered(interfaceName);
}

void Notifier::onActionInvoked(uint id, const QString &action)
{
    // The service's signals may also concern other programs' notifications; an id that is not in
    // m_shown is ignored.
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd())
        return;
    // A copy, because whoever receives the signal may call clear(), which removes the entry while
    // the data is still in use.
    const QVariantMap info = found->info;
    handleResponse(action, info, std::nullopt);
}

void Notifier::onReplied(uint id, const QString &text)
{
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd())
        return;
    const QVariantMap info = found->info;
    // Text typed into the notification takes the same route as the Reply button; the presence of
    // `text` tells them apart.
    handleResponse(QStringLiteral("kavrit.action.reply"), info, text);
}

void Notifier::onClosed(uint id, uint)
{
    const auto found = m_shown.constFind(id);
    if (found == m_shown.constEnd())
        return;
    const QString identifier = found->identifier;
    m_shown.erase(found);
    // A newer post may already have put another id under this identifier, and that one must stay.
    // Otherwise the entry goes, so the next post does not try to replace a closed notification.
    if (m_serverIDs.value(identifier) == id)
        m_serverIDs.remove(identifier);
}

// Turns an action key and the stored data into one signal at most. An answer needs both session
// and request; if either is missing, nothing is emitted.
void Notifier::handleResponse(const QString &action, const QVariantMap &info, const std::optional<QString> &text)
{
    using Response = ApprovalPolicy::Response;
    const auto session = uuidFrom(info, "session");
    const auto request = uuidFrom(info, "request");
    const QString optionPrefix = QStringLiteral("kavrit.action.option.");
    if (action == QStringLiteral("kavrit.action.approve")) {
        if (session && request)
            Q_EMIT responded(*session, *request, Response::approve());
        return;
    }
    if (action == QStringLiteral("kavrit.action.deny")) {
        if (session && request)
            Q_EMIT responded(*session, *request, Response::deny());
        return;
    }
    if (action == QStringLiteral("kavrit.action.reply")) {
        // With text this is an answer to the request. Without it the click came from the plain
        // Reply button, so the session is shown for the user to type there.
        if (text) {
            if (session && request)
                Q_EMIT responded(*session, *request, Response::reply(*text));
        } else if (session) {
            Q_EMIT revealRequested(*session);
        }
        return;
    }
    if (action.startsWith(optionPrefix)) {
        const QString rest = action.mid(optionPrefix.size());
        bool ok = false;
        const int index = rest.toInt(&ok);
        // The key ending in 2 chooses index 2, the third option. toInt() would also accept "+2", a
        // form post() is never given, so it is turned away.
        if (session && request && ok && !rest.isEmpty() && !rest.startsWith(QLatin1Char('+')))
            Q_EMIT responded(*session, *request, Response::chooseOption(index));
        return;
    }
    // A click on the notification itself acts like Open. The session is preferred; the destination
    // counts only for notifications stored without one.
    if (action == QStringLiteral("kavrit.action.open") || action == QStringLiteral("default")) {
        if (session) {
            Q_EMIT revealRequested(*session);
            return;
        }
        const QString destination = info.value(QStringLiteral("destination")).toString();
        std::optional<Destination> where;
        if (destination == QStringLiteral("quota"))
            where = Destination::quota;
        else if (destination == QStringLiteral("revozev"))
            where = Destination::revozev;
        // An unknown destination emits nothing. Quota notifications carry no project or surface,
        // so both arguments are empty for them.
        if (where)
            Q_EMIT destinationRequested(*where, uuidFrom(info, "project"), uuidFrom(info, "surface"));
    }
}

} // namespace kavrit
