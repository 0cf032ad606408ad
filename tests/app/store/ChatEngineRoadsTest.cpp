// Every road to a chat prompt (the chat surface, the store's own sessions, the queue fork)
// reaches the one engine the session starts, with the child environment of the launch plan.

#include "app/base/LoginEnv.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/views/chat/prose/QueueFork.h"
#include "app/services/sessions/SessionController.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/StoreFixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// Sends one prompt to Claude and then to Codex through three entry points of the app, and checks
// the environment that the started agent process receives. startOn turns a Road into the matching
// view, store or fork call and hands back the resulting session; the test body then waits for the
// child's environment dump and compares its lines. The login environment is captured before the
// store is made, and one store and one browser bridge serve all six passes. TearDown undoes the
// process-wide settings.
enum class Road { surface, store, fork };

const char *roadName(Road road)
{
    switch (road) {
    case Road::surface: return "surface";
    case Road::store: return "store";
    case Road::fork: return "fork";
    }
    return "";
}

class ChatEngineRoads : public StoreTest {
protected:
    void TearDown() override
    {
        // Environment variables belong to the whole test process, so a value left here would be
        // inherited by tests that run later in it.
        qunsetenv("CHAT_REPLAY_ENV");
        qunsetenv("CLAUDECODE");
        qunsetenv("CLAUDE_CODE_ENTRYPOINT");
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        StoreTest::TearDown();
    }
};

// Only the surface road fills view, and the caller holds it for the rest of the pass; the other
// two roads leave it null and do not use states.
SessionController *startOn(Road road, SessionKind kind, AppStore &store, const Project &project,
                           ChatSurfaceStateStore &states, std::unique_ptr<ChatSurfaceView> &view)
{
    const QString prompt = QStringLiteral("hello there");
    switch (road) {
    case Road::surface: {
        const QUuid surface = store.showSurfaceInPane(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project.id);
        view = std::make_unique<ChatSurfaceView>(ChatSurfaceServices{&store, &states, nullptr, nullptr, nullptr}, project,
                                                 surface);
        AgentToolStates tools;
        for (const char *id : {"claude", "codex"}) {
            tools.binaryPaths.insert(QString::fromLatin1(id), FakeAgent::binDir() + QStringLiteral("/chat/") + QLatin1String(id));
            tools.authStates.insert(QString::fromLatin1(id), AuthState::connected);
        }
        view->setToolStates(tools);
        // Set before send, so that the prompt goes to the agent under test and not to whatever the
        // view had selected.
        view->selection()->kind = kind;
        view->send(prompt);
        return view->session();
    }
    case Road::store: {
        store.startCommentSession(kind, prompt, QStringLiteral("Comment"), true, project);
        // The session is not taken from the call above but read as the last in the store's list.
        // An empty list gives null, because last() must not be called on one.
        return store.sessions().isEmpty() ? nullptr : store.sessions().last();
    }
    case Road::fork:
        return QueueFork::fork(store, QueueFork::Request{project, prompt, prompt, std::nullopt, kind, std::nullopt, {}, {}},
                               std::nullopt);
    }
    return nullptr;
}

TEST_F(ChatEngineRoads, EveryRoadStartsTheSessionsEngineWithTheLaunchPlansEnvironment)
{
    // What the program was started with: a nesting marker of another Claude session that must
    // not reach the agents, and the fakes' folder on its own PATH only.
    qputenv("CLAUDECODE", "1");
    qputenv("CLAUDE_CODE_ENTRYPOINT", "cli");
    const QString envFile = env.path(QStringLiteral("child.env"));
    qputenv("CHAT_REPLAY_ENV", envFile.toLocal8Bit());
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/bash"));
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    ASSERT_TRUE(LoginEnv::captured().has_value());

    BrowserWebStore webStore;
    // Declared before the store and so destroyed after it: the services hold only a pointer to the
    // bridge.
    BrowserBridge bridge(webStore);
    ASSERT_TRUE(bridge.start());
    AppStore::Services services = ownServices.forStore();
    services.browserBridge = &bridge;
    auto store = makeStore(false, services);
    const Project project = store->addProject(projectFolder(QStringLiteral("api")));

    for (const SessionKind kind : {SessionKind::claude, SessionKind::codex}) {
        for (const Road road : {Road::surface, Road::store, Road::fork}) {
            const std::string label = SessionKinds::toRaw(kind).toStdString() + " via " + roadName(road);
            // All passes share this file. Without the removal the wait below would be met at once
            // by the previous pass's dump, and Codex could be judged by Claude's variables.
            QFile::remove(envFile);
            std::unique_ptr<ChatSurfaceView> view;
            SessionController *s = startOn(road, kind, *store, project, ownServices.chatSurfaceStates, view);
            ASSERT_NE(s, nullptr) << label;
            ASSERT_NE(s->transport(), nullptr) << label << ": the session owns its engine";
            // One queue: the prompt is the session's, whichever road sent it.
            if (kind == SessionKind::claude) {
                EXPECT_TRUE(s->pendingPrompts().contains(QStringLiteral("hello there"))) << label;
            }
            // Each poll builds a new QFileInfo, since one object may go on returning a cached
            // size. The size is tested because a file can exist before anything is written to it.
            ASSERT_TRUE(waitUntil([&] { return QFileInfo(envFile).size() > 0; }, 20000)) << label << " never started";
            QFile file(envFile);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
            const auto has = [&](const QString &prefix) {
                return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
            };
            // Compares the whole line, so the port must be the bridge's own: with port 40123 a
            // line ending in 4012 fails. The token and project lines are matched by prefix,
            // whatever their values.
            EXPECT_TRUE(lines.contains(QStringLiteral("KAVRIT_BROWSER_URL=http://127.0.0.1:") + QString::number(bridge.port())))
                << label;
            EXPECT_TRUE(has(QStringLiteral("KAVRIT_BROWSER_TOKEN="))) << label;
            EXPECT_TRUE(has(QStringLiteral("KAVRIT_BROWSER_PROJECT="))) << label;
            EXPECT_FALSE(has(QStringLiteral("CLAUDECODE="))) << label;
            EXPECT_FALSE(has(QStringLiteral("CLAUDE_CODE_ENTRYPOINT="))) << label;
            // The equality works both ways: Claude must have this line and Codex must not.
            EXPECT_EQ(lines.contains(QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT=1")), kind == SessionKind::claude) << label;
            // The anchor keeps out names that merely end in PATH, such as MANPATH. With no match,
            // value(0) gives an empty string instead of reading past the list.
            EXPECT_TRUE(has(QStringLiteral("PATH=")) && lines.filter(QRegularExpression(QStringLiteral("^PATH="))).value(0)
                                                          .contains(FakeAgent::binDir() + QStringLiteral("/chat")))
                << label;
            // Closed while the surface road's view still exists, as view is destroyed at the end
            // of the pass.
            store->closeSession(s);
        }
    }
}

} // namespace
} // namespace kavrit::test
