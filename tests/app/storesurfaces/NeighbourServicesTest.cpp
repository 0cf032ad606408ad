/*
 * Checks the process-wide services around the main store, with each case reaching its service
 * through shared() or through static functions. State in a shared() object outlives the test that
 * made it, so the cases work on fresh random ids and so do not meet each other's entries. The
 * bridge has no id to separate it, so that case stops it before and after and removes its saved
 * port at the end.
 */
#include "app/browser/BrowserBridge.h"
#include "app/browser/BrowserWebStore.h"
#include "app/chatsurface/ChatSurfaceStateStore.h"
#include "app/orchestrator/RevozevService.h"
#include "core/orchestrator/RevozevRunState.h"
#include "core/orchestrator/WorkerEnvironment.h"
#include "tests/app/storesurfaces/FakeWebView.h"

#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kavrit {
namespace {

TEST(BrowserWebStoreTest, RetiringStopsBlanksAndForgetsTheView)
{
    test::FakeWebView view;
    const QUuid id = QUuid::createUuid();
    BrowserWebStore::shared().setView(id, &view);

    EXPECT_TRUE(BrowserWebStore::shared().retire(id));
    // The comparison covers order as well as content: loading stops and the delegate goes before
    // the empty page is set, so the blank load has no delegate to report to.
    EXPECT_EQ(view.calls, (QStringList{"stop", "noDelegate", "html:"}));
    EXPECT_FALSE(view.lastBaseUrl.isValid());
    EXPECT_FALSE(BrowserWebStore::shared().contains(id));
    // The first call dropped the entry, so retiring the same id again finds nothing and reports
    // false.
    EXPECT_FALSE(BrowserWebStore::shared().retire(id));
}

TEST(BrowserBridgeTest, ListensOnTheSavedPortElseDrawsAndSavesOne)
{
    QSettings settings;
    const QString key = QString::fromLatin1(BrowserBridge::portKey);
    BrowserBridge &bridge = BrowserBridge::shared();
    bridge.stop();   // a store made earlier in this process started it

    // A saved port that is taken: a new one is drawn from the dynamic range and saved.
    QTcpServer blocker;
    // Port 0 lets the system pick a free port, and blocker holds it until the test ends, so the
    // saved port is sure to be taken when the bridge starts.
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    settings.setValue(key, blocker.serverPort());
    ASSERT_TRUE(bridge.start());
    const quint16 drawn = bridge.port();
    EXPECT_NE(drawn, blocker.serverPort());
    EXPECT_GE(drawn, 49152);
    EXPECT_EQ(settings.value(key).toInt(), drawn);
    bridge.stop();

    // The saved port is used again on the next start.
    ASSERT_TRUE(bridge.start());
    EXPECT_EQ(bridge.port(), drawn);
    bridge.stop();
    settings.remove(key);
}

TEST(RevozevServiceTest, RemovingAnOpenRunCancelsItFirstThenForgetsIt)
{
    RevozevService &service = RevozevService::shared();
    const QUuid id = QUuid::createUuid();
    service.insertRun({id, RevozevRunPhase::running});
    QList<RevozevRunPhase> seen;
    // The slot reads the run back while the signal is being delivered, so it records the phase
    // listeners can see at that moment. A signal sent once the run is gone adds nothing.
    const auto c = QObject::connect(&service, &RevozevService::runsChanged, [&] {
        if (const auto run = service.run(id))
            seen.append(run->phase);
    });

    Project project;
    project.id = QUuid::createUuid();
    service.remove(project, id);
    // The service outlives this test while the slot captures locals by reference, so the
    // connection must not survive them.
    QObject::disconnect(c);

    EXPECT_EQ(seen, QList<RevozevRunPhase>{RevozevRunPhase::cancelled});
    EXPECT_FALSE(service.run(id));
    service.remove(project, id);  // unknown: nothing
}

TEST(RevozevServiceTest, EmptyDraftRemovesIt)
{
    const QUuid id = QUuid::createUuid();
    RevozevService::shared().setDraft(QStringLiteral("build it"), id);
    EXPECT_EQ(RevozevService::shared().draft(id), QStringLiteral("build it"));
    RevozevService::shared().setDraft(QString(), id);
    EXPECT_TRUE(RevozevService::shared().draft(id).isEmpty());
}

TEST(RevozevRunPhaseTest, RawValuesAndCloseRules)
{
    for (RevozevRunPhase phase : RevozevRunPhases::all())
        EXPECT_EQ(RevozevRunPhases::fromRaw(RevozevRunPhases::toRaw(phase)), phase);
    // Raw names are matched with their case, so a capital letter gives no phase.
    EXPECT_FALSE(RevozevRunPhases::fromRaw(QStringLiteral("Running")));

    const QList<RevozevRunPhase> asking{RevozevRunPhase::planning, RevozevRunPhase::running,
                                        RevozevRunPhase::merging};
    // Going through all phases tests both directions: the three listed ask, the rest do not.
    // finalGate shows that being open is not enough to ask.
    for (RevozevRunPhase phase : RevozevRunPhases::all())
        EXPECT_EQ(RevozevRunPhases::asksBeforeClose(phase), asking.contains(phase))
            << RevozevRunPhases::toRaw(phase).toStdString();
    EXPECT_TRUE(RevozevRunPhases::isOpen(RevozevRunPhase::finalGate));
    EXPECT_FALSE(RevozevRunPhases::isOpen(RevozevRunPhase::interrupted));

    const RevozevRunState run{QUuid::createUuid(), RevozevRunPhase::planGate};
    EXPECT_EQ(revozevRunStateFromJson(toJson(run)), run);
    EXPECT_FALSE(revozevRunStateFromJson(QJsonObject{{"id", "x"}, {"phase", "done"}}));
}

TEST(RevozevEnvironmentTest, CapturedEnvironmentAloneElseOwnThenPlainOutput)
{
    const QStringList own{"PATH=/usr/bin", "HOME=/home/me"};
    // A captured list replaces the own one, so HOME is absent. JUNK has no equals sign and is
    // dropped, EQ=a=b is split at the first sign only, and NO_COLOR=0 is overwritten with 1.
    const auto fromCaptured = RevozevEnvironment::worker(
        QStringList{"PATH=/opt/bin:/usr/bin", "JUNK", "EQ=a=b", "NO_COLOR=0"}, own);
    EXPECT_EQ(fromCaptured.value("PATH"), "/opt/bin:/usr/bin");
    EXPECT_FALSE(fromCaptured.contains("HOME"));
    EXPECT_FALSE(fromCaptured.contains("JUNK"));
    EXPECT_EQ(fromCaptured.value("EQ"), "a=b");
    EXPECT_EQ(fromCaptured.value("NO_COLOR"), "1");
    EXPECT_EQ(fromCaptured.value("GIT_TERMINAL_PROMPT"), "0");

    const auto fromOwn = RevozevEnvironment::worker(std::nullopt, own);
    EXPECT_EQ(fromOwn.value("HOME"), "/home/me");
    // Four entries are PATH and HOME from the own list plus the forced NO_COLOR and
    // GIT_TERMINAL_PROMPT.
    EXPECT_EQ(fromOwn.size(), 4);
}

TEST(ChatSurfaceStateStoreTest, NoneRemovesTheEntry)
{
    ChatSurfaceStateStore &store = ChatSurfaceStateStore::shared();
    const QUuid id = QUuid::createUuid();
    ChatSurfaceStateStore::State state;
    state.composer.draft = QStringLiteral("half a thought");
    store.setState(id, state);
    EXPECT_EQ(store.state(id), state);
    store.setState(id, std::nullopt);
    EXPECT_FALSE(store.states().contains(id));
}

} // namespace
} // namespace kavrit
