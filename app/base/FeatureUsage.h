#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrit {

// Counts one use of a feature in the "usage.features" settings dictionary. Keys that are not
// among the known feature keys are ignored.
void recordFeatureUse(const QString &key);
// The feature keys the program counts.
const QStringList &knownFeatureKeys();
// The count stored for a key (0 when none).
qint64 featureUseCount(const QString &key);

// User defaults as the counters keep them: a dictionary of integers, of numbers, or one number.
// Absent, mistyped or holding a value of another type, each reads as empty or 0.
QMap<QString, qint64> storedCounts(const QString &key);
QMap<QString, double> storedSeconds(const QString &key);
double storedNumber(const QString &key);

// The counters as the daily ping reads them.
struct UsageSnapshot {
    double activeSeconds = 0;
    QMap<QString, double> sessionSeconds;
    QMap<QString, qint64> features;
    qint64 launches = 0;
    QMap<QString, qint64> peaks;
    bool operator==(const UsageSnapshot &) const = default;
};

namespace UsageTracker {
// Once per run: the first launch time ("usage.firstLaunch", when absent), one more launch
// ("usage.launches"), and the active time while the application is active
// ("usage.activeSeconds").
void start();
// Keeps the largest numbers seen in "usage.peaks" under "projects", "sessions" and "panes".
void recordPeaks(qint64 projects, qint64 sessions, qint64 panes);
// Adds the seconds since `startedAt` to the kind's entry of "usage.sessionSeconds"; a span of
// none, a negative one (a clock set back) or one of 30 days or more is not counted.
void addSessionSeconds(const QString &kind, const QDateTime &startedAt);
// Closes the current active slice into "usage.activeSeconds" and opens the next one while the
// application is still active.
void accumulateActiveTime();
// The application's activation as the tracker sees it.
void applicationStateChanged(Qt::ApplicationState state);
// Every counter, the active time up to now included.
UsageSnapshot snapshot();
// "usage.firstLaunch" in seconds since 1970, 0 when absent.
qint64 firstLaunchSeconds();

// What the tracker reads of the world; the default is the system clock and the application's
// own state, which an empty clock puts back. Tests give a fake one and clear the per-process
// marks with `resetForTesting`.
struct Clock {
    std::function<QDateTime()> now;
    std::function<bool()> isActive;
};
void setClock(Clock clock);
void resetForTesting();
} // namespace UsageTracker

} // namespace kavrit
