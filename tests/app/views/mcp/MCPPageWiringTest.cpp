/*
 * Runs a real main window, store and manager over a temporary home and follows two paths through
 * them. A server in the home's config file and one in the project's own file must both reach the
 * catalog once the page is shown. Switching a server off by default must then turn into launch
 * text for a codex session, while a shell session gets none.
 */
#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "app/views/mcp/MCPView.h"
#include "app/services/sessions/SessionController.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QStackedWidget>

namespace kavrit::test {
namespace {

class MCPPageWiring : public StoreTest {};

} // namespace

TEST_F(MCPPageWiring, TheRailPageShowsTheProjectsServersAndLaunchesCarryTheirText)
{
    writeFile(env.home() + "/.codex/config.toml", "[mcp_servers.docs]\ncommand = \"docs\"\n");
    // Locals are destroyed in reverse order, so the store and the window go before the manager and
    // the multiplexer they were wired to.
    MCPMultiplexer mux(env.home());
    MCPManager manager({env.home(), env.path("data/mcp-prefs.json"), env.path("private")}, mux);
    AppStore::Services services = ownServices.forStore();
    services.mcp = &manager;
    auto store = makeStore(false, services);
    const Project project = store->addProject(projectFolder("app"));
    writeFile(project.path + "/.mcp.json", R"({"mcpServers":{"local":{"command":"local-server"}}})");

    MainWindow window(store.get());
    window.setMCPManager(&manager);
    window.show();
    store->setShowMCP(true);
    auto *page = qobject_cast<MCPView *>(window.centre()->currentWidget());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return manager.catalog().size() == 2; }));
    // The project's server comes last, which leaves the home-wide docs server as the first entry,
    // the one switched off below.
    EXPECT_EQ(manager.catalog().last().scope.projectPath, project.path);

    manager.setDefaultEnabled(false, manager.catalog().first());
    SessionController *codex = store->startSession(SessionKind::codex, project, QStringLiteral("true"), "codex");
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(codex->mcpInjection(), " -c 'mcp_servers.docs.enabled=false'");
    SessionController *shell = store->startSession(SessionKind::shell, project, std::nullopt, "shell");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->mcpInjection(), "");
    store->prepareForTermination();
}

} // namespace kavrit::test
