/*
 * Keeps usage counters in QSettings under names starting with "usage.": feature uses, launches,
 * active time, peaks and session time. The recording functions take countersLock, read the stored
 * value, change it and write it back. Active time is measured in slices: start or an activation
 * opens one in activeSince, and accumulateActiveTime books it when the application loses focus,
 * quits or a snapshot is taken. UsageTracker's times come from a replaceable clock, so they can be
 * driven without real time passing.
 */
#include "app/base/FeatureUsage.h"

#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace kavrit {
namespace {

// Counts are read, changed and written back in one step; callers on other threads (the MCP
// multiplexer's queue) must not lose a count to a racing one.
QMutex &countersLock()
{
    // Not recursive: code that holds it must not call another function that takes it, or it
    // deadlocks.
    static QMutex lock;
    return lock;
}

// One settings object for the counters' life: a fresh one per count would write the whole
// settings file each time it goes (milliseconds); this one writes once per event-loop turn.
// Every caller is on the GUI thread; the lock keeps each read-change-write whole.
QSettings &store()
{
    // Built on first use. A default QSettings takes the organisation and application names at that
    // moment, so they must be set before the first counter is touched.
    static QSettings settings;
    return settings;
}

bool isInteger(const QVariant &v)
{
    // Judges the stored type, not the value: the text "3" and the double 3.0 are both refused.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant &v)
{
    return isInteger(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// A stored dictionary of integers; empty when absent, not a dictionary or any value is not
// an integer.
QMap<QString, qint64> integerMap(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, qint64> out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isInteger(it.value()))
            return {};
        out.insert(it.key(), it.value().toLongLong());
    }
    return out;
}

// Like integerMap, but it accepts integers as well as floating-point values. A single value of
// another type makes the whole result empty.
QMap<QString, double> doubleMap(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, double> out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isNumber(it.value()))
            return {};
        out.insert(it.key(), it.value().toDouble());
    }
    return out;
}

template <typename T> QVariantMap toVariantMap(const QMap<QString, T> &map)
{
    QVariantMap out;
    // Keeps qint64 as LongLong and double as Double, the types integerMap and doubleMap accept
    // when the map is read back.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
}

double numberOr0(const QVariant &v)
{
    if (isNumber(v))
        return v.toDouble();
    // Settings files keep numbers as text once reloaded.
    bool ok = false;
    // "12.5" gives 12.5; an absent value or text that is no number gives 0, so a missing counter
    // starts from zero.
    const double d = v.toString().toDouble(&ok);
    return ok ? d : 0;
}

UsageTracker::Clock systemClock()
{
    return {[] { return QDateTime::currentDateTimeUtc(); },
            [] {
                // The cast fails for a missing or non-GUI application, which then counts as
                // inactive.
                return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                       && QGuiApplication::applicationState() == Qt::ApplicationActive;
            }};
}

UsageTracker::Clock &clock()
{
    static UsageTracker::Clock c = systemClock();
    return c;
}

// Start of the running active slice; empty while none is running.
std::optional<QDateTime> activeSince;
bool started = false;

// An active slice longer than this is counted as this much: a machine left awake with the
// window in front still counts, but not for days.
constexpr double kMaxActiveSlice = 4 * 60 * 60;
// 2,592,000 seconds. Unlike an active slice, which is cut to its limit, a session this long or
// longer is not counted at all.
constexpr double kMaxSessionSpan = 30.0 * 24 * 60 * 60;

} // namespace

QMap<QString, qint64> storedCounts(const QString &key)
{
    return integerMap(store(), key);
}

QMap<QString, double> storedSeconds(const QString &key)
{
    return doubleMap(store(), key);
}

double storedNumber(const QString &key)
{
    return numberOr0(store().value(key));
}

const QStringList &knownFeatureKeys()
{
    // The feature names recordFeatureUse accepts; a new feature must be added here before its uses
    // are counted.
    static const QStringList keys = {
        QStringLiteral("radar"),         QStringLiteral("quotas"),
        QStringLiteral("shipped"),       QStringLiteral("servers"),
        QStringLiteral("palette"),       QStringLiteral("settings"),
        QStringLiteral("config"),        QStringLiteral("launcher"),
        QStringLiteral("tour"),          QStringLiteral("split"),
        QStringLiteral("notification"),  QStringLiteral("project_add"),
        QStringLiteral("session_close"), QStringLiteral("worktree"),
        QStringLiteral("mcp"),           QStringLiteral("history"),
        QStringLiteral("cost"),          QStringLiteral("sidebarHidden"),
        QStringLiteral("panelHidden"),   QStringLiteral("chat_mode_agent"),
        QStringLiteral("chat_mode_plan"), QStringLiteral("chat_mode_debug"),
        QStringLiteral("chat_mode_multitask"), QStringLiteral("chat_mode_ask"),
        QStringLiteral("chat_agent_handoff"), QStringLiteral("chat_question_answer"),
        QStringLiteral("chat_plan_build"), QStringLiteral("chat_plan_revise"),
        QStringLiteral("chat_plan_team"), QStringLiteral("chat_tool_allow"),
        QStringLiteral("chat_tool_deny"), QStringLiteral("worktree_create"),
        QStringLiteral("worktree_remove"), QStringLiteral("workspace_merge"),
        QStringLiteral("workspace_discard"), QStringLiteral("queue_fork_pane"),
        QStringLiteral("queue_fork_branch"), QStringLiteral("habit_draft"),
        QStringLiteral("habit_install"), QStringLiteral("habit_dismiss"),
        QStringLiteral("diff_stage"),    QStringLiteral("diff_discard"),
        QStringLiteral("diff_comment"),  QStringLiteral("revozev"),
        QStringLiteral("mcp_prefs"),     QStringLiteral("mcp_mux_spawn"),
        QStringLiteral("custom_agent_add"), QStringLiteral("notification_answer"),
        QStringLiteral("auto_resume"),   QStringLiteral("history_resume"),
        QStringLiteral("session_restore"), QStringLiteral("remote_start"),
        QStringLiteral("project_clone"),
    };
    return keys;
}

void recordFeatureUse(const QString &key)
{
    static const QSet<QString> known(knownFeatureKeys().cbegin(), knownFeatureKeys().cend());
    // An unknown key is dropped silently, so a misspelled name shows up as a count that stays at
    // 0.
    if (!known.contains(key))
        return;
    const QMutexLocker locker(&countersLock());
    QSettings &settings = store();
    QMap<QString, qint64> counts = integerMap(settings, QStringLiteral("usage.features"));
    // A key without an entry starts at 0, so its first use stores 1.
    ++counts[key];
    settings.setValue(QStringLiteral("usage.features"), toVariantMap(counts));
}

qint64 featureUseCount(const QString &key)
{
    return integerMap(store(), QStringLiteral("usage.features")).value(key);
}

namespace UsageTracker {

void setClock(Clock c)
{
    // Both functions are needed; if either is missing the system clock comes back, so an empty
    // Clock undoes an earlier replacement.
    clock() = c.now && c.isActive ? std::move(c) : systemClock();
}

void resetForTesting()
{
    // Clears the in-memory state only; stored counters, the clock and signal connections stay as
    // they are.
    activeSince.reset();
    started = false;
}

void start()
{
    // Repeated calls do nothing, so one run counts as one launch and the signals are connected
    // once.
    if (started)
        return;
    started = true;
    {
        const QMutexLocker locker(&countersLock());
        QSettings &settings = store();
        // Written only when absent, so later launches keep the first date. It is stored in seconds
        // with a fraction: 1700000000250 ms becomes 1700000000.25.
        if (!settings.contains(QStringLiteral("usage.firstLaunch")))
            settings.setValue(QStringLiteral("usage.firstLaunch"),
                              static_cast<double>(clock().now().toMSecsSinceEpoch()) / 1000.0);
        // Goes through numberOr0 because the value may come back as text: "7" becomes 8.
        settings.setValue(QStringLiteral("usage.launches"),
                          static_cast<qint64>(numberOr0(settings.value(QStringLiteral("usage.launches")))) + 1);
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Queued, so the work runs after the notification, on the GUI thread.
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, &applicationStateChanged,
                         Qt::QueuedConnection);
        // Books the last open slice, which would otherwise be lost at exit.
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &accumulateActiveTime);
    }
    // The application may already be active, in which case no state change would open the first
    // slice.
    if (clock().isActive())
        activeSince = clock().now();
}

void applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        activeSince = clock().now();
    else
        accumulateActiveTime();
}

void accumulateActiveTime()
{
    if (!activeSince)
        return;
    const QDateTime now = clock().now();
    const double dt = static_cast<double>(activeSince->msecsTo(now)) / 1000.0;
    // Moves the start forward before anything is booked: while still active, the next slice begins
    // exactly where this one ends, so no time is counted twice. Otherwise the slice is closed.
    if (clock().isActive())
        activeSince = now;
    else
        activeSince.reset();
    // A clock set back during the slice gives a negative length, which adds nothing.
    if (!(dt > 0))
        return;
    const QMutexLocker locker(&countersLock());
    QSettings &settings = store();
    // With a limit of 4 hours, a slice of 5 hours adds 14,400 seconds rather than 18,000.
    settings.setValue(QStringLiteral("usage.activeSeconds"),
                      numberOr0(settings.value(QStringLiteral("usage.activeSeconds"))) + std::min(dt, kMaxActiveSlice));
}

void recordPeaks(qint64 projects, qint64 sessions, qint64 panes)
{
    const QMutexLocker locker(&countersLock());
    QSettings &settings = store();
    QMap<QString, qint64> peaks = integerMap(settings, QStringLiteral("usage.peaks"));
    const auto keep = [&peaks](const QString &key, qint64 value) {
        const auto it = peaks.constFind(key);
        // With a stored peak, only a larger value replaces it: after 4 panes, 3 is ignored and 6
        // is kept. Without one, values below 1 are ignored, so a zero creates no entry.
        if (it != peaks.cend() ? *it >= value : value < 1)
            return;
        peaks.insert(key, value);
    };
    keep(QStringLiteral("projects"), projects);
    keep(QStringLiteral("sessions"), sessions);
    keep(QStringLiteral("panes"), panes);
    settings.setValue(QStringLiteral("usage.peaks"), toVariantMap(peaks));
}

void addSessionSeconds(const QString &kind, const QDateTime &startedAt)
{
    if (!startedAt.isValid())
        return;
    const double seconds = static_cast<double>(startedAt.msecsTo(clock().now())) / 1000.0;
    // Leaves out sessions whose start lies in the future as well as those at or over the limit.
    if (!(seconds > 0 && seconds < kMaxSessionSpan))
        return;
    const QMutexLocker locker(&countersLock());
    QSettings &settings = store();
    QMap<QString, double> totals = doubleMap(settings, QStringLiteral("usage.sessionSeconds"));
    // Sums per kind; the first session of a kind starts from 0.
    totals[kind] += seconds;
    settings.setValue(QStringLiteral("usage.sessionSeconds"), toVariantMap(totals));
}

UsageSnapshot snapshot()
{
    // Brings the running slice up to date first. It takes the lock itself, so it has to run before
    // the lock below.
    accumulateActiveTime();
    const QMutexLocker locker(&countersLock());
    const QSettings &settings = store();
    UsageSnapshot s;
    s.activeSeconds = numberOr0(settings.value(QStringLiteral("usage.activeSeconds")));
    s.sessionSeconds = doubleMap(settings, QStringLiteral("usage.sessionSeconds"));
    s.features = integerMap(settings, QStringLiteral("usage.features"));
    s.launches = static_cast<qint64>(numberOr0(settings.value(QStringLiteral("usage.launches"))));
    s.peaks = integerMap(settings, QStringLiteral("usage.peaks"));
    return s;
}

qint64 firstLaunchSeconds()
{
    const QVariant v = store().value(QStringLiteral("usage.firstLaunch"));
    // Earlier builds kept the date itself.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toSecsSinceEpoch();
    // Drops the fraction, so 1700000000.25 gives 1700000000; the result is 0 when no first launch
    // was stored.
    return static_cast<qint64>(numberOr0(v));
}

} // namespace UsageTracker
} // namespace kavrit
