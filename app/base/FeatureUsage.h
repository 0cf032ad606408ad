#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kavrit {

// Counts one use of a feature in the "usage.features" settings dictionary. Keys that are not
// among the known feature keys are ignored.
void recordFeatureUse(const QString &key);
// The feature keys the program counts.
const QStringList &knownFeatureKeys();
// The count stored for a key (0 when none).
qint64 featureUseCount(const QString &key);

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
} // namespace UsageTracker

} // namespace kavrit
