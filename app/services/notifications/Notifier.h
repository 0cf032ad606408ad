#pragma once

#include "core/transcripts/ApprovalPolicy.h"
#include "core/usage/QuotaWindow.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace kavrit {

struct Project;
class SessionController;

// The program's desktop notifications: the freedesktop Notifications service on the session
// bus, with buttons that answer a waiting session. Each of our notifications has an
// identifier of its own (a session id, "quota-<window>-<threshold>", ...); a second post under
// one identifier replaces the first on screen. With no notification service on the bus, a
// post asks for the user's attention on the main window instead. GUI thread only.
class Notifier : public QObject {
    Q_OBJECT
public:
    // Where a notification that names no session leads.
    enum class Destination { quota, revozev };
    // The switches "notif.type.<kind>".
    enum class Kind { waiting, idle, done, failed, quota };

    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";

    // Talks to the notification service on the bus; `bounce` asks for the user's attention
    // when there is none (by default QApplication::alert on the first visible window).
    explicit Notifier(QObject *parent = nullptr);
    Notifier(const QDBusConnection &bus, std::function<void()> bounce, QObject *parent = nullptr);
    // Our notifications cannot answer a later run: they are closed with us.
    ~Notifier() override;

    // A session that needs the user: waiting for an answer, finished its task, ended or
    // crashed. Ready and working sessions raise nothing.
    void notify(const SessionController &session, const std::optional<Project> &project);
    // A usage window crossed `threshold` percent (75 or 90).
    void notifyQuota(const QuotaWindow &window, int threshold);
    // A session was resumed by itself after a usage limit.
    void notifyResumed(const SessionController &session, const std::optional<QString> &detail);
    // A milestone of an orchestrator run; opening it shows that project's orchestrator surface.
    // Opens the run's own surface (`runID`) when chosen.
    void notifyRevozev(const QString &title, const QString &body, const QUuid &projectID, const QUuid &runID);
    // The settings page's test button: no switch is read.
    void sendTest();
    // The session's notification is stale: it goes from the screen.
    void clear(const QUuid &sessionID);
    // Closes every notification of ours still on screen.
    void closeAll();

    // A notification service is on the bus (or can be started by it).
    bool available() const { return m_available; }
    // What the service said it can do ("actions", "body-markup", "inline-reply", ...).
    const QStringList &capabilities() const { return m_capabilities; }

    // The switches, read at every post: absent or not a Boolean counts as on.
    static bool notificationsEnabled();
    static bool kindEnabled(Kind kind);
    // The body of a choice, free-form or reveal-only request: progress, tool, numbered options.
    static QString requestBody(const ApprovalPolicy::Request &request);

Q_SIGNALS:
    // An answer chosen on a session's notification (session id, request id, answer).
    void responded(const QUuid &sessionID, const QUuid &requestID, const kavrit::ApprovalPolicy::Response &response);
    // A session's notification was opened.
    void revealRequested(const QUuid &sessionID);
    // A quota or orchestrator notification was opened, with the project it belongs to.
    void destinationRequested(kavrit::Notifier::Destination destination, const std::optional<QUuid> &projectID,
                              const std::optional<QUuid> &surfaceID = std::nullopt);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onReplied(uint id, const QString &text);
    void onClosed(uint id, uint reason);

private:
    struct Action {
        QString key;
        QString title;
    };
    struct Shown {
        QString identifier;
        QVariantMap info;
    };

    void post(const QString &identifier, const QString &summary, const QString &body,
              const QList<Action> &actions, const QVariantMap &info, bool reply);
    void closeServerID(uint id);
    void handleResponse(const QString &action, const QVariantMap &info, const std::optional<QString> &text);
    void watchServer();
    void refreshAvailability();
    void fetchCapabilities();

    QDBusConnection m_bus;
    bool m_sessionBus = false;   // m_bus is the session bus, connected once the server is watched
    std::function<void()> m_bounce;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_available = false;
    QStringList m_capabilities;
    quint64 m_posts = 0;
    QHash<QString, quint64> m_latestPost;   // identifier -> number of its newest post
    QHash<QString, uint> m_serverIDs;       // identifier -> the service's id on screen
    QHash<uint, Shown> m_shown;             // the service's id -> what it carries
};

} // namespace kavrit
