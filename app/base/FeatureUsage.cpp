#include "app/base/FeatureUsage.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QSettings>
#include <QVariantMap>

#include <algorithm>

namespace kavrit {

const QStringList &knownFeatureKeys()
{
    static const QStringList keys = {
        QStringLiteral("settings"),     QStringLiteral("tour"),         QStringLiteral("launcher"),
        QStringLiteral("palette"),      QStringLiteral("radar"),        QStringLiteral("config"),
        QStringLiteral("quotas"),       QStringLiteral("servers"),      QStringLiteral("mcp"),
        QStringLiteral("shipped"),      QStringLiteral("history"),      QStringLiteral("cost"),
        QStringLiteral("worktree"),     QStringLiteral("sidebarHidden"), QStringLiteral("panelHidden"),
        QStringLiteral("remote_start"), QStringLiteral("revozev"),      QStringLiteral("diff_comment"),
        QStringLiteral("chat_plan_team"), QStringLiteral("session_restore"), QStringLiteral("project_add"),
        QStringLiteral("project_clone"),
        QStringLiteral("session_close"), QStringLiteral("queue_fork_pane"), QStringLiteral("queue_fork_branch"),
        QStringLiteral("history_resume"), QStringLiteral("mcp_prefs"), QStringLiteral("mcp_mux_spawn"),
        QStringLiteral("worktree_create"), QStringLiteral("workspace_merge"), QStringLiteral("workspace_discard"),
        QStringLiteral("worktree_remove"),
        QStringLiteral("diff_stage"), QStringLiteral("diff_discard"), QStringLiteral("custom_agent_add"),
    };
    return keys;
}

void recordFeatureUse(const QString &key)
{
    if (!knownFeatureKeys().contains(key))
        return;
    QSettings settings;
    QVariantMap counts = settings.value(QStringLiteral("usage.features")).toMap();
    counts.insert(key, counts.value(key).toLongLong() + 1);
    settings.setValue(QStringLiteral("usage.features"), counts);
}

qint64 featureUseCount(const QString &key)
{
    return QSettings().value(QStringLiteral("usage.features")).toMap().value(key).toLongLong();
}

namespace UsageTracker {

void start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    QSettings settings;
    if (!settings.contains(QStringLiteral("usage.firstLaunch")))
        settings.setValue(QStringLiteral("usage.firstLaunch"), QDateTime::currentDateTimeUtc());
    settings.setValue(QStringLiteral("usage.launches"), settings.value(QStringLiteral("usage.launches")).toLongLong() + 1);

    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    static QDateTime activeSince;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        activeSince = QDateTime::currentDateTimeUtc();
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (state == Qt::ApplicationActive) {
            activeSince = now;
        } else if (activeSince.isValid()) {
            QSettings s;
            const qint64 seconds = activeSince.secsTo(now);
            s.setValue(QStringLiteral("usage.activeSeconds"),
                       s.value(QStringLiteral("usage.activeSeconds")).toLongLong() + std::max<qint64>(seconds, 0));
            activeSince = {};
        }
    });
}

void recordPeaks(qint64 projects, qint64 sessions, qint64 panes)
{
    QSettings settings;
    QVariantMap peaks = settings.value(QStringLiteral("usage.peaks")).toMap();
    const auto keep = [&peaks](const char *key, qint64 value) {
        const QString k = QString::fromLatin1(key);
        peaks.insert(k, std::max(peaks.value(k).toLongLong(), value));
    };
    keep("projects", projects);
    keep("sessions", sessions);
    keep("panes", panes);
    settings.setValue(QStringLiteral("usage.peaks"), peaks);
}

void addSessionSeconds(const QString &kind, const QDateTime &startedAt)
{
    if (!startedAt.isValid())
        return;
    const double seconds = static_cast<double>(startedAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    constexpr double thirtyDays = 30.0 * 24 * 60 * 60;
    if (!(seconds > 0 && seconds < thirtyDays))
        return;
    QSettings settings;
    QVariantMap totals = settings.value(QStringLiteral("usage.sessionSeconds")).toMap();
    totals.insert(kind, totals.value(kind).toDouble() + seconds);
    settings.setValue(QStringLiteral("usage.sessionSeconds"), totals);
}

} // namespace UsageTracker
} // namespace kavrit
