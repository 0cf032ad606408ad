/*
 * Drives the static usage tracker with a hand-moved clock and activation flag, and reads the
 * results back through its snapshot or straight from QSettings. State lives in two places: totals
 * in the settings, which outlast a run, and in-process state that resetForTesting drops. A reset
 * that leaves the settings alone therefore stands for a relaunch. The fixture clears both before
 * and after a test, since statics and settings would otherwise leak into the next one.
 */
#include "app/base/FeatureUsage.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// A clock the test moves by hand, with the application's activation beside it.
class UsageTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        UsageTracker::resetForTesting();
        // The lambdas capture the fixture, so the tracker sees changes to now and active at its
        // next call. TearDown has to replace them before the fixture is destroyed.
        UsageTracker::setClock({[this] { return now; }, [this] { return active; }});
    }
    void TearDown() override
    {
        UsageTracker::resetForTesting();
        UsageTracker::setClock({});
        QSettings().clear();
    }
    // Moves the clock in whole milliseconds, so 12.5 becomes 12500 ms. A negative value sets it
    // back.
    void advance(double seconds) { now = now.addMSecs(static_cast<qint64>(seconds * 1000)); }
    // Reads the stored total without calling snapshot, which would itself close the running slice.
    // A missing key reads as 0.
    static double activeSeconds() { return QSettings().value(QStringLiteral("usage.activeSeconds")).toDouble(); }

    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    bool active = true;
};

} // namespace

TEST_F(UsageTrackerTest, FirstLaunchIsWrittenOnceAndLaunchesCount)
{
    UsageTracker::start();
    UsageTracker::start(); // a second call in the same run does nothing
    EXPECT_EQ(UsageTracker::firstLaunchSeconds(), now.toSecsSinceEpoch());
    EXPECT_EQ(UsageTracker::snapshot().launches, 1);

    const qint64 first = now.toSecsSinceEpoch();
    advance(86400);
    UsageTracker::resetForTesting(); // the next run
    UsageTracker::start();
    EXPECT_EQ(UsageTracker::firstLaunchSeconds(), first);
    EXPECT_EQ(UsageTracker::snapshot().launches, 2);
}

TEST_F(UsageTrackerTest, ActiveSlicesFollowActivation)
{
    UsageTracker::start();
    advance(30);
    active = false;
    UsageTracker::applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_DOUBLE_EQ(activeSeconds(), 30);

    // Time in the background is not counted.
    advance(600);
    UsageTracker::accumulateActiveTime();
    EXPECT_DOUBLE_EQ(activeSeconds(), 30);

    active = true;
    UsageTracker::applicationStateChanged(Qt::ApplicationActive);
    advance(12.5);
    // The snapshot closes the running slice and opens the next one.
    EXPECT_DOUBLE_EQ(UsageTracker::snapshot().activeSeconds, 42.5);
    advance(7.5);
    // 30 + 12.5 gave 42.5. Only the 7.5 seconds since that snapshot are added, so reading twice
    // counts no time twice.
    EXPECT_DOUBLE_EQ(UsageTracker::snapshot().activeSeconds, 50);
}

TEST_F(UsageTrackerTest, LongSlicesAreClippedAndBackwardClocksDropped)
{
    UsageTracker::start();
    advance(5 * 3600); // five hours in front without a break
    UsageTracker::accumulateActiveTime();
    // One slice adds at most four hours: 18000 seconds passed, 14400 are stored.
    EXPECT_DOUBLE_EQ(activeSeconds(), 4 * 3600);

    advance(-60); // the clock set back
    UsageTracker::accumulateActiveTime();
    EXPECT_DOUBLE_EQ(activeSeconds(), 4 * 3600);
    // The dropped slice still restarts the count at the set-back time, so 10 seconds forward add
    // 10. Measured from the old start, the clock would still be 50 seconds short and nothing would
    // be added.
    advance(10);
    UsageTracker::accumulateActiveTime();
    EXPECT_DOUBLE_EQ(activeSeconds(), 4 * 3600 + 10);
}

TEST_F(UsageTrackerTest, SessionSecondsKeepToTheirBounds)
{
    struct Case {
        const char *name;
        double startedSecondsAgo;
        double expected;
    };
    // Zero and 30 days bound the range, the upper end excluded. 2591999 seconds count in full,
    // while 2592000 count as 0 instead of being clipped as an active slice is.
    const Case cases[] = {
        {"ten seconds", 10, 10},
        {"started in the future", -5, 0},
        {"just under thirty days", 30.0 * 86400 - 1, 30.0 * 86400 - 1},
        {"thirty days", 30.0 * 86400, 0},
    };
    for (const Case &c : cases) {
        // The seconds add up under one key, so a case must not start with the sum of the case
        // before.
        QSettings().clear();
        UsageTracker::addSessionSeconds(QStringLiteral("codex"),
                                        now.addMSecs(static_cast<qint64>(-c.startedSecondsAgo * 1000)));
        EXPECT_DOUBLE_EQ(UsageTracker::snapshot().sessionSeconds.value(QStringLiteral("codex")), c.expected) << c.name;
    }
    // The last case left 0 behind, so the two sessions give 10 + 4 = 14.
    UsageTracker::addSessionSeconds(QStringLiteral("codex"), now.addSecs(-10));
    UsageTracker::addSessionSeconds(QStringLiteral("codex"), now.addSecs(-4));
    EXPECT_DOUBLE_EQ(UsageTracker::snapshot().sessionSeconds.value(QStringLiteral("codex")), 14);
}

TEST_F(UsageTrackerTest, PeaksOnlyRiseAndZeroStaysAbsent)
{
    UsageTracker::recordPeaks(0, 0, 0);
    EXPECT_TRUE(UsageTracker::snapshot().peaks.isEmpty());
    // Recording zeros still writes the key, only without entries in the map.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("usage.peaks")));

    UsageTracker::recordPeaks(3, 2, 5);
    UsageTracker::recordPeaks(2, 4, 1);
    // Each peak rises on its own: projects keep 3 over 2, sessions go from 2 to 4, panes keep 5
    // over 1.
    const QMap<QString, qint64> expected = {{"projects", 3}, {"sessions", 4}, {"panes", 5}};
    EXPECT_EQ(UsageTracker::snapshot().peaks, expected);
}

TEST_F(UsageTrackerTest, FeatureKeysAreCountedOnlyWhenKnown)
{
    recordFeatureUse(QStringLiteral("no_such_feature"));
    recordFeatureUse(QStringLiteral("Split")); // exact case only
    // An unknown name does not even create the map.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("usage.features")));

    for (const char *key : {"split", "split", "notification", "chat_mode_plan", "habit_install", "project_clone"})
        recordFeatureUse(QString::fromLatin1(key));
    const QMap<QString, qint64> expected = {
        {"split", 2}, {"notification", 1}, {"chat_mode_plan", 1}, {"habit_install", 1}, {"project_clone", 1}};
    EXPECT_EQ(UsageTracker::snapshot().features, expected);
}

TEST_F(UsageTrackerTest, MalformedCountersStartAfresh)
{
    // One value is a map with a count that is not a number, the other is not a map at all. Both
    // are read as nothing counted yet, so a single use or record gives 1.
    QSettings().setValue(QStringLiteral("usage.features"), QVariantMap{{"split", QStringLiteral("many")}});
    QSettings().setValue(QStringLiteral("usage.peaks"), QStringLiteral("not a map"));
    recordFeatureUse(QStringLiteral("split"));
    UsageTracker::recordPeaks(1, 1, 1);
    const UsageSnapshot s = UsageTracker::snapshot();
    EXPECT_EQ(s.features, (QMap<QString, qint64>{{"split", 1}}));
    EXPECT_EQ(s.peaks, (QMap<QString, qint64>{{"projects", 1}, {"sessions", 1}, {"panes", 1}}));
}
