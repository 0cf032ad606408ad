/*
 * Checks the services around an AppStore, first alone and then through the stores that use them.
 * The plain TESTs build one service or value type on the stack, change it and read it back, so
 * they need no workspace. The StoreServicesTest cases hand bundles of services to real stores and
 * follow what reaches which store: quota windows, runs, chat surface state and the browser
 * address. Runs and chat states are filed under the id of the surface they belong to, which is how
 * closing a surface finds them.
 */
#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/orchestrator/RevozevService.h"
#include "core/orchestrator/RevozevRunState.h"
#include "core/orchestrator/WorkerEnvironment.h"
#include "tests/app/store/surfaces/FakeWebView.h"
#include "tests/support/StoreFixture.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kavrit {
namespace {

TEST(BrowserWebStoreTest, RetiringStopsBlanksAndForgetsTheView)
{
    test::FakeWebView view;
    BrowserWebStore webStore;
    const QUuid id = QUuid::createUuid();
    webStore.setView(id, &view);

    EXPECT_TRUE(webStore.retire(id));
    // The order counts: loading stops and the delegate goes before the blank page is loaded.
    // "html:" with nothing after it is that empty page.
    EXPECT_EQ(view.calls, (QStringList{"stop", "noDelegate", "html:"}));
    // The fake starts with a valid base URL, so an invalid one here can only have come from the
    // loadHtml call.
    EXPECT_FALSE(view.lastBaseUrl.isValid());
    EXPECT_FALSE(webStore.contains(id));
    // The first call removed the entry, so a second one has nothing to retire and returns false.
    EXPECT_FALSE(webStore.retire(id));
}

TEST(BrowserBridgeTest, ListensOnTheSavedPortElseDrawsAndSavesOne)
{
    QSettings settings;
    const QString key = QString::fromLatin1(BrowserBridge::portKey);
    BrowserWebStore webStore;
    BrowserBridge bridge(webStore);

    // A saved port that is taken: a new one is drawn from the dynamic range and saved.
    QTcpServer blocker;
    // Port 0 lets the system pick a free port. The blocker keeps holding it until the test ends,
    // so the bridge cannot bind the saved number.
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    settings.setValue(key, blocker.serverPort());
    ASSERT_TRUE(bridge.start());
    const quint16 drawn = bridge.port();
    EXPECT_NE(drawn, blocker.serverPort());
    // The upper end needs no check: a quint16 cannot go beyond 65535, where the dynamic range
    // ends.
    EXPECT_GE(drawn, 49152);
    EXPECT_EQ(settings.value(key).toInt(), drawn);
    bridge.stop();

    // The saved port is used again on the next start.
    ASSERT_TRUE(bridge.start());
    EXPECT_EQ(bridge.port(), drawn);
    bridge.stop();
    // Settings outlast the test, so the drawn port is taken out again.
    settings.remove(key);
}

TEST(RevozevServiceTest, RemovingAnOpenRunCancelsItFirstThenForgetsIt)
{
    RevozevService service;
    const QUuid id = QUuid::createUuid();
    service.insertRun(id, test::revozevRunIn(RevozevRunPhase::running));
    QList<RevozevRunPhase> seen;
    // The slot reads the run back while the signal is being sent. A signal sent once the run is
    // gone finds nothing and adds no phase, so the list holds only what listeners could still see
    // before the removal.
    const auto c = QObject::connect(&service, &RevozevService::runsChanged, [&] {
        if (const auto run = service.run(id))
            seen.append(run->phase);
    });

    Project project;
    project.id = QUuid::createUuid();
    service.remove(project, id);
    QObject::disconnect(c);

    EXPECT_EQ(seen, QList<RevozevRunPhase>{RevozevRunPhase::cancelled});
    EXPECT_FALSE(service.run(id));
    service.remove(project, id);  // unknown: nothing
}

TEST(RevozevServiceTest, EmptyDraftRemovesIt)
{
    RevozevService service;
    const QUuid id = QUuid::createUuid();
    service.setDraft(QStringLiteral("build it"), id);
    EXPECT_EQ(service.draft(id), QStringLiteral("build it"));
    // An empty text does not stay behind as a draft of its own; reading the draft afterwards gives
    // an empty string.
    service.setDraft(QString(), id);
    EXPECT_TRUE(service.draft(id).isEmpty());
}

TEST(RevozevRunPhaseTest, RawValuesAndCloseRules)
{
    for (RevozevRunPhase phase : RevozevRunPhases::all())
        EXPECT_EQ(RevozevRunPhases::fromRaw(RevozevRunPhases::toRaw(phase)), phase);
    // Raw values are matched with their case, so a capitalised spelling gives no phase.
    EXPECT_FALSE(RevozevRunPhases::fromRaw(QStringLiteral("Running")));

    const QList<RevozevRunPhase> asking{RevozevRunPhase::planning,  RevozevRunPhase::planGate,
                                        RevozevRunPhase::running,   RevozevRunPhase::finalGate,
                                        RevozevRunPhase::merging,   RevozevRunPhase::interrupted};
    for (RevozevRunPhase phase : RevozevRunPhases::all())
        EXPECT_EQ(RevozevRunPhases::asksBeforeClose(phase), asking.contains(phase))
            << RevozevRunPhases::toRaw(phase).toStdString();
    // Being open and asking before close are separate rules: an interrupted run asks, yet no
    // longer counts as open.
    EXPECT_TRUE(RevozevRunPhases::isOpen(RevozevRunPhase::finalGate));
    EXPECT_FALSE(RevozevRunPhases::isOpen(RevozevRunPhase::interrupted));

    const RevozevRunState run = test::revozevRunIn(RevozevRunPhase::planGate);
    EXPECT_EQ(revozevRunStateFromJson(toJson(run)), run);
    EXPECT_FALSE(revozevRunStateFromJson(QJsonObject{{"id", "x"}, {"phase", "done"}}));
}

TEST(RevozevEnvironmentTest, CapturedEnvironmentAloneElseOwnThenPlainOutput)
{
    const QStringList own{"PATH=/usr/bin", "HOME=/home/me"};
    const auto fromCaptured = RevozevEnvironment::worker(
        QStringList{"PATH=/opt/bin:/usr/bin", "JUNK", "EQ=a=b", "NO_COLOR=0"}, own);
    // The captured list replaces the own one instead of being merged with it, so HOME is missing.
    // An entry without "=" is dropped, and "EQ=a=b" is cut at its first "=", giving the value
    // "a=b". NO_COLOR ends as 1 although the captured list says 0.
    EXPECT_EQ(fromCaptured.value("PATH"), "/opt/bin:/usr/bin");
    EXPECT_FALSE(fromCaptured.contains("HOME"));
    EXPECT_FALSE(fromCaptured.contains("JUNK"));
    EXPECT_EQ(fromCaptured.value("EQ"), "a=b");
    EXPECT_EQ(fromCaptured.value("NO_COLOR"), "1");
    EXPECT_EQ(fromCaptured.value("GIT_TERMINAL_PROMPT"), "0");

    const auto fromOwn = RevozevEnvironment::worker(std::nullopt, own);
    EXPECT_EQ(fromOwn.value("HOME"), "/home/me");
    // PATH and HOME from the own list, plus NO_COLOR and GIT_TERMINAL_PROMPT, make four.
    EXPECT_EQ(fromOwn.size(), 4);
}

TEST(ChatSurfaceStateStoreTest, NoneRemovesTheEntry)
{
    ChatSurfaceStateStore store;
    const QUuid id = QUuid::createUuid();
    ChatSurfaceStateStore::State state;
    state.composer.draft = QStringLiteral("half a thought");
    store.setState(id, state);
    EXPECT_EQ(store.state(id), state);
    store.setState(id, std::nullopt);
    EXPECT_FALSE(store.states().contains(id));
}

using StoreServicesTest = test::StoreTest;

// A store talks only to the services its creator gave it: what one store's services hold
// never shows in another store of the same process.
TEST_F(StoreServicesTest, TwoStoresShareNoState)
{
    test::TestServices otherServices;
    auto first = makeStore(false, ownServices.forStore());
    AppStore::Options options;
    // A state file of its own keeps the second store from reading the first one's workspace, which
    // would blur what the services share.
    options.stateFilePath = QDir(dataDir()).filePath(QStringLiteral("other.json"));
    options.services = otherServices.forStore();
    auto second = std::make_unique<AppStore>(options);
    const Project one = first->addProject(projectFolder(QStringLiteral("one")));
    const Project two = second->addProject(projectFolder(QStringLiteral("two")));

    // Rate-limit windows reach only the snapshot of the store that was given them.
    ownServices.quota.setClaudeWindows({QuotaWindow{QuotaWindow::Provider::claude, QuotaWindow::Kind::session, 40,
                                                    QDateTime::currentDateTimeUtc().addSecs(600), {}}});
    EXPECT_EQ(first->remoteSnapshot().quotas.size(), 1u);
    EXPECT_TRUE(second->remoteSnapshot().quotas.empty());

    // A working run makes its own store ask before the tab closes; the other knows no run.
    const QUuid busy = first->openRevozev(one.id);
    ownServices.revozev.insertRun(busy, test::revozevRunIn(RevozevRunPhase::running));
    first->requestCloseSurface(busy, one);
    EXPECT_TRUE(first->surfacePendingClose());
    const QUuid idle = second->openRevozev(two.id);
    second->requestCloseSurface(idle, two);
    EXPECT_FALSE(second->surfacePendingClose());
    EXPECT_TRUE(otherServices.revozev.runs().isEmpty());
    EXPECT_TRUE(ownServices.revozev.run(busy));

    // Closing a chat surface forgets its state in its own store's services only.
    const QUuid chat = first->showSurfaceInPane(SurfaceKind::chat, "Chat", std::nullopt, one.id);
    // Both bundles get an entry under the same id, so a removal that reached the wrong services
    // would show.
    ownServices.chatSurfaceStates.setState(chat, ChatSurfaceStateStore::State{});
    otherServices.chatSurfaceStates.setState(chat, ChatSurfaceStateStore::State{});
    first->closeSurface(chat, one);
    EXPECT_FALSE(ownServices.chatSurfaceStates.state(chat));
    EXPECT_TRUE(otherServices.chatSurfaceStates.state(chat));
}

// The store hands the browser API's address and token to the agent sessions it starts;
// shells and services never get them.
TEST_F(StoreServicesTest, OnlyAgentSessionsGetTheBrowserAddress)
{
    BrowserWebStore webStore;
    BrowserBridge bridge(webStore);
    AppStore::Services services = ownServices.forStore();
    services.browserBridge = &bridge;
    auto store = makeStore(false, services);
    // The test never starts the bridge itself; it listens once a store has been made with it.
    ASSERT_TRUE(bridge.isListening());
    const Project project = store->addProject(projectFolder(QStringLiteral("p")));
    // The shell's ":+" form prints the given word only when the variable is set and not empty, so
    // the screen shows whether a value arrived but not the value. The sleep keeps the session
    // running while its screen is read.
    const QString probe =
        QStringLiteral("printf 'api:%s:%s:end\\n' \"${KAVRIT_BROWSER_URL:+url}\" \"${KAVRIT_BROWSER_TOKEN:+token}\"; sleep 30");
    struct Case {
        SessionKind kind;
        const char *seen;
    };
    for (const Case &c : {Case{SessionKind::custom, "api:url:token:end"}, Case{SessionKind::shell, "api:::end"},
                          Case{SessionKind::service, "api:::end"}}) {
        SCOPED_TRACE(SessionKinds::toRaw(c.kind).toStdString());
        SessionController *s = store->startSession(c.kind, project, probe, {});
        // Output arrives some time after the start, hence the wait. The markers cannot match the
        // command text itself, which still has "%s" between the colons.
        EXPECT_TRUE(test::waitUntil([&] { return s->screenLines(80).join(u'\n').contains(QLatin1String(c.seen)); },
                                    20000))
            << s->screenLines(80).join(u'\n').toStdString();
    }
}

} // namespace
} // namespace kavrit
