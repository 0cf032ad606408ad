#include "app/services/agents/AgentConfigService.h"
#include "app/services/agents/CustomAgentStore.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/views/chat/ModelPicker.h"
#include "app/store/integration/StoreLauncherContext.h"
#include "app/views/agents/LauncherSheet.h"
#include "app/views/kit/QuotaRow.h"
#include "app/views/agents/LauncherState.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/services/sessions/SessionController.h"
#include "app/views/window/WindowServices.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/tools/ToolsManager.h"
#include "app/views/window/SurfaceViews.h"
#include "tests/support/FakeTools.h"
#include "tests/support/StoreFixture.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;
using Where = FakeTools::Where;

namespace {

class ToolReadersTest : public StoreFixture {};

} // namespace

TEST_F(ToolReadersTest, TheLauncherOffersTheClisTheProbeFindsSignedIn)
{
    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    fake.signIn("claude");
    fake.cli("codex", "codex-cli 0.177.3", Where::own);  // only on the program's own PATH
    fake.signIn("codex");
    fake.cli("gemini", "0.3.0");                          // installed, not signed in
    ToolsManager tools(fake.options());
    StoreLauncherContext context(*store);
    context.setToolsManager(&tools);
    CustomAgentStore agents(env.path("data/agents.json"));
    LauncherSheet sheet(context, agents);
    EXPECT_EQ(sheet.state().offeredKinds(), (std::vector<SessionKind>{SessionKind::shell, SessionKind::service}));

    // The open sheet follows the probe.
    ASSERT_TRUE(FakeTools::probe(tools));
    EXPECT_EQ(sheet.state().offeredKinds(),
              (std::vector<SessionKind>{SessionKind::claude, SessionKind::codex, SessionKind::shell, SessionKind::service}));
    EXPECT_EQ(sheet.cards().size(), 4);
    ASSERT_EQ(sheet.state().toolsToConnect().size(), 1u);
    EXPECT_EQ(sheet.state().toolsToConnect().front().id, "gemini");
}

TEST_F(ToolReadersTest, TheRailShowsQuotasOnlyWhileClaudeOrCodexIsSignedIn)
{
    FakeTools fake(env);
    fake.cli("codex", "codex-cli 0.177.3");
    ToolsManager tools(fake.options());
    SidebarRail rail(*store);
    rail.setToolsManager(&tools);
    EXPECT_FALSE(rail.quotaRow()->isVisibleTo(&rail));
    ASSERT_TRUE(FakeTools::probe(tools));
    EXPECT_FALSE(rail.quotaRow()->isVisibleTo(&rail));  // installed, not signed in
    fake.signIn("codex");
    tools.refreshAuthStates();
    EXPECT_TRUE(waitUntil([&] { return rail.quotaRow()->isVisibleTo(&rail); }));
}

TEST_F(ToolReadersTest, ASignedInCliHasChoosableModelsAndNoneLeadsToTheSettings)
{
    AgentConfigService config(AgentConfigService::Options{env.home(), dataDir(), {}});
    AppStore::Services services = ownServices.forStore();
    services.agentConfig = &config;
    store.reset();
    store = makeStore(false, services);
    project = store->addProject(projectFolder("work"));
    store->select(project);
    SurfaceViews views(*store, WindowServices{nullptr, &ownServices.webStore, &ownServices.chatSurfaceStates, &config,
                                              &ownServices.quota, &ownServices.revozev, nullptr, {}, {}});

    FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");  // not signed in
    fake.cli("codex", "codex-cli 0.177.3");
    fake.signIn("codex");
    ToolsManager tools(fake.options());
    views.setToolsManager(&tools);
    const QUuid surfaceID = store->openSurface(SurfaceKind::chat, "Chat", std::nullopt, project, false);
    SurfaceMeta meta;
    for (const SurfaceMeta &m : store->surfaces(project.id))
        if (m.id == surfaceID)
            meta = m;
    std::unique_ptr<QWidget> made(views.createSurfaceView(meta, project, nullptr));
    auto *view = qobject_cast<ChatSurfaceView *>(made.get());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->showsNoAgentPage());  // still looking

    ASSERT_TRUE(FakeTools::probe(tools));
    EXPECT_FALSE(view->showsNoAgentPage());
    EXPECT_EQ(view->activeKind(), SessionKind::codex);
    std::optional<ChatModelGroup> codex, claude;
    for (const ChatModelGroup &group : view->modelGroups()) {
        if (group.id == "codex")
            codex = group;
        if (group.id == "claude")
            claude = group;
    }
    ASSERT_TRUE(codex && claude);
    ASSERT_FALSE(codex->choices.empty());
    ASSERT_FALSE(claude->choices.empty());
    EXPECT_TRUE(codex->connected);
    EXPECT_FALSE(claude->connected);
    view->modelChip()->present();
    ChatModelPickerPopover *picker = view->modelChip()->popover();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->row(codex->choices.front().id) && picker->row(claude->choices.front().id));
    EXPECT_TRUE(picker->row(codex->choices.front().id)->isEnabled());
    EXPECT_FALSE(picker->row(claude->choices.front().id)->isEnabled());
    // Claude's group offers its sign-in: a "Connect Claude Code" terminal session.
    ASSERT_TRUE(picker->connectButton("claude"));
    EXPECT_FALSE(picker->connectButton("codex"));
    picker->connectButton("claude")->click();
    EXPECT_TRUE(waitUntil([&] { return !view->modelChip()->popover(); }));
    ASSERT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->sessions().front()->kind(), SessionKind::claude);
    EXPECT_EQ(store->sessions().front()->displayTitle(), "Connect " + agentTool("claude")->name);
    store->closeSession(store->sessions().front());

    // Signed out of everything: the page that asks for an agent, whose button opens the
    // settings page.
    QFile::remove(env.home() + "/.codex/auth.json");
    tools.refreshAuthStates();
    ASSERT_TRUE(waitUntil([&] { return view->showsNoAgentPage(); }));
    view->checkTools();
    EXPECT_TRUE(store->showSettings());
}

TEST_F(ToolReadersTest, SignInOpensATerminalSessionOfTheCli)
{
    struct Case {
        const char *tool;
        bool withProject;
        std::optional<QString> command;
    };
    const Case cases[] = {
        {"codex", true, QStringLiteral("codex login")},
        {"claude", true, std::nullopt},
        {"codex", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + (c.withProject ? " with a project" : " without projects"));
        store.reset();
        QFile::remove(statePath());
        store = makeStore(false, ownServices.forStore());
        if (c.withProject)
            store->select(store->addProject(projectFolder("proj")));
        const AgentTool &tool = *agentTool(c.tool);
        store->login(tool);
        if (!c.withProject) {
            EXPECT_TRUE(store->sessions().isEmpty());
            EXPECT_TRUE(store->showLauncher());
            continue;
        }
        ASSERT_EQ(store->sessions().size(), 1);
        SessionController *session = store->sessions().front();
        EXPECT_EQ(session->kind(), *tool.sessionKind);
        EXPECT_EQ(session->command(), c.command);
        EXPECT_EQ(session->displayTitle(), "Connect " + tool.name);
        EXPECT_FALSE(store->showLauncher());
    }
}
