/*
 * Checks the page in two layers: the pure text helpers with plain values, then the real view over
 * a manager that reads config files written to a temporary home. The fixture writes those files
 * and fills a fake context before it builds the manager, and each view test waits for the catalog
 * or a widget to appear before looking further. Clicks in the view are judged by the manager's
 * preferences, and the declaring file is compared with its earlier bytes to show that it was left
 * alone.
 */
#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "app/services/mcp/MCPPageContext.h"
#include "app/views/mcp/MCPView.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Answers the view from two plain members that a test fills or clears directly. A project without
// an entry in byProject yields an empty vector, since QHash::value falls back to a
// default-constructed value.
class FakeContext final : public MCPPageContext {
public:
    QList<Project> projects() const override { return list; }
    std::vector<SurfaceMeta> surfaces(const QUuid &id) const override { return byProject.value(id); }
    QList<Project> list;
    QHash<QUuid, std::vector<SurfaceMeta>> byProject;
};

SurfaceMeta surface(const std::optional<QString> &path, const std::optional<QString> &branch)
{
    SurfaceMeta meta;
    meta.worktreePath = path;
    meta.worktreeBranch = branch;
    return meta;
}

// Rebuilt rows replace the old ones, which go at the next turn of the event loop.
template <typename T = QWidget>
T *shownChild(const QWidget *root, const QString &name)
{
    // isHidden() tells whether a widget was itself hidden, not whether it is on screen, so a row
    // inside a window that is not showing still counts. The parent is tested too because a
    // replaced section may be hidden as a whole while its children are not.
    for (T *child : root->findChildren<T *>(name)) {
        if (!child->isHidden() && (!child->parentWidget() || !child->parentWidget()->isHidden()))
            return child;
    }
    return nullptr;
}

QStringList texts(const QWidget *root)
{
    QStringList result;
    for (const QLabel *label : root->findChildren<QLabel *>())
        result.append(label->text());
    return result;
}

} // namespace

TEST(MCPPageText, CostScopeAndWorktreeTexts)
{
    const MCPServer stdio = makeStdioServer(MCPCli::claude, "fs", "fs", {}, {QString("/p/sub")});
    MCPServer remote = stdio;
    remote.transport = {MCPServer::TransportKind::sse, {}, {}, "https://x"};
    MCPServerPrefs shared;
    shared.shared = true;
    struct Case { MCPServer server; MCPServerPrefs prefs; std::optional<MCPLiveProcess> live; QString text; };
    // A remote server reports no local process even when it is marked shared and has a live entry.
    // An empty process list reads the same as no entry. Memory is given in KB and shown in whole
    // MB: 512 is raised to 1, 1536 is cut to 1 and 2048 gives 2.
    const Case cases[] = {
        {remote, shared, MCPLiveProcess{{1}, 4096}, "remote, no local process"},
        {stdio, {}, std::nullopt, "no live process"},
        {stdio, {}, MCPLiveProcess{{}, 4096}, "no live process"},
        {stdio, {}, MCPLiveProcess{{1}, 512}, "1 process \u00b7 1 MB"},
        {stdio, {}, MCPLiveProcess{{1, 2}, 1536}, "2 processes \u00b7 1 MB"},
        {stdio, shared, MCPLiveProcess{{1}, 2048}, "1 shared process \u00b7 2 MB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MCPPageText::costLine(c.server, c.prefs, c.live), c.text) << c.text.toStdString();

    // Folders must match by whole path components. The server in /p/sub belongs to /p although /pX
    // is listed first, and /pXY belongs to neither project although its text starts with both
    // paths, so it gets the generic label.
    const QList<Project> projects{{QUuid::createUuid(), "Other", "/pX", 0, {}}, {QUuid::createUuid(), "Main", "/p", 0, {}}};
    EXPECT_EQ(MCPPageText::scopeLabel(stdio, projects), "Main");
    EXPECT_EQ(MCPPageText::scopeLabel(makeStdioServer(MCPCli::claude, "a", "a", {}, {QString("/pXY")}), projects), "Project");
    EXPECT_EQ(MCPPageText::scopeLabel(makeStdioServer(MCPCli::codex, "a", "a", {}), projects), "Global");

    // Starts as true so that the false expected after the first call proves the function wrote to
    // it. Anything other than the default scope asks for the accent.
    bool accent = true;
    EXPECT_EQ(MCPPageText::scopeSummary({}, &accent), "Everywhere");
    EXPECT_FALSE(accent);
    EXPECT_EQ(MCPPageText::scopeSummary({false, false, {}}, &accent), "Nowhere");
    EXPECT_TRUE(accent);
    EXPECT_EQ(MCPPageText::scopeSummary({false, true, {{"/p", true}}}, &accent), "1 rule");
    EXPECT_TRUE(accent);

    // Surfaces without a worktree path are dropped. A path seen twice keeps its first branch, so
    // "again" does not replace "feature", and a missing branch falls back to the folder's own
    // name, here "no-branch".
    const auto worktrees = MCPPageText::worktrees({surface("/w/feature", "feature"), surface(std::nullopt, "x"),
                                                   surface("/w/feature", "again"), surface("/w/no-branch", std::nullopt)});
    EXPECT_EQ(worktrees, (QList<MCPPageText::Worktree>{{"/w/feature", "feature"}, {"/w/no-branch", "no-branch"}}));
}

class MCPViewTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        const QString home = env.home();
        project = {QUuid::createUuid(), "Kavrit", env.path("proj"), 2, {}};
        // The files declare five servers: two here, one in the project's folder and one in each of
        // the two remaining home files. The first test waits for exactly that count.
        writeFile(home + "/.claude.json", R"({"mcpServers":{"filesystem":{"command":"npx","args":["-y","fs"]},
            "linear":{"url":"https://mcp.linear.app/sse","type":"sse"}}})");
        writeFile(project.path + "/.mcp.json", R"({"mcpServers":{"playwright":{"command":"npx","args":["playwright"]}}})");
        writeFile(home + "/.codex/config.toml", "[mcp_servers.docs]\ncommand = \"docs-server\"\n");
        writeFile(home + "/.gemini/settings.json", R"({"mcpServers":{"search":{"command":"search"}}})");
        context.list = {project};
        context.byProject[project.id] = {surface(env.path("proj-wt"), "feature/mcp")};
        manager = std::make_unique<MCPManager>(
            MCPManager::Paths{home, env.path("data/mcp-prefs.json"), env.path("private")}, mux);
    }

    Project project;
    FakeContext context;
    // Built with the fixture, before SetUp runs. It is declared ahead of the manager that receives
    // it, so the manager is destroyed first.
    MCPMultiplexer mux{QDir::homePath()};
    std::unique_ptr<MCPManager> manager;
};

TEST_F(MCPViewTest, ShowsEveryDeclaredServerAndEditsOnlyThePreferences)
{
    QWidget window;
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor("#0b0c0e"));
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    window.resize(760, 760);
    // The window on the stack owns the view and deletes it at the end of the test, while the
    // manager and context it refers to live on in the fixture.
    auto *view = new MCPView(*manager, context, nullptr, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return manager->catalog().size() == 5; }));
    // Looks the server up afresh on each call, so no reference into the catalog is held across a
    // change. An unknown id gives a default-constructed server.
    const auto byID = [&](const QString &id) {
        for (const MCPServer &server : manager->catalog())
            if (server.id() == id)
                return server;
        return MCPServer{};
    };
    manager->setShared(true, manager->catalog()[0]);

    ASSERT_TRUE(shownChild(view, "mcpSection-claude"));
    QWidget *codex = shownChild(view, "mcpSection-codex");
    ASSERT_TRUE(codex);
    EXPECT_TRUE(texts(codex).contains("per-folder activation only"));
    // The Share box is offered neither in this section nor on the remote server's row below; the
    // local playwright row does have one, which is clicked later.
    EXPECT_FALSE(codex->findChild<QCheckBox *>("mcpShare"));
    QWidget *linear = shownChild(view, "mcpRow-claude:linear");
    ASSERT_TRUE(linear);
    EXPECT_TRUE(texts(linear).contains("Remote"));
    EXPECT_FALSE(linear->findChild<QCheckBox *>("mcpShare"));
    QWidget *playwright = shownChild(view, "mcpRow-claude:playwright");
    ASSERT_TRUE(playwright);
    // The row names the project because the server is declared in that project's folder.
    EXPECT_TRUE(texts(playwright).contains("Kavrit"));

    // Existing widgets may not have been laid out yet. The section's position below 300 pixels
    // shows that the ones above it have taken their height, so the screenshot holds the finished
    // page.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *shown = shownChild(view, "mcpSection-gemini");
        return shown && shown->isVisible() && shown->geometry().top() > 300;
    }));
    EXPECT_TRUE(window.grab().save(screenshotPath("mcp-page.png")));

    // The Share switch and the popover's pickers change the manager's preferences only.
    const QByteArray claudeFile = readFile(env.home() + "/.claude.json");
    playwright->findChild<QCheckBox *>("mcpShare")->click();
    EXPECT_TRUE(manager->prefs(byID("claude:playwright")).shared);
    MCPScopePopover *popover = view->openScope(byID("claude:playwright"), view);
    ASSERT_TRUE(popover);
    QWidget *worktree = popover->findChild<QWidget *>("mcpFolder:" + env.path("proj-wt"));
    ASSERT_TRUE(worktree);
    // The first button clears the folder's rule and the third stores false for it. The count is
    // asserted first because the buttons are reached by index.
    const auto options = worktree->findChildren<QToolButton *>();
    ASSERT_EQ(options.size(), 3);
    options[2]->click();
    EXPECT_EQ(manager->prefs(byID("claude:playwright")).overrides, (QMap<QString, bool>{{env.path("proj-wt"), false}}));
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->grab().save(screenshotPath("mcp-scope.png")));
    options[0]->click();
    EXPECT_TRUE(manager->prefs(byID("claude:playwright")).overrides.isEmpty());
    EXPECT_EQ(readFile(env.home() + "/.claude.json"), claudeFile);
    popover->close();
}

TEST_F(MCPViewTest, NoServersShowsTheEmptyState)
{
    // The project's own server file stays on disk. Clearing the context's list is what keeps it
    // out of the page, as the view then has no project to report.
    QFile::remove(env.home() + "/.claude.json");
    QFile::remove(env.home() + "/.codex/config.toml");
    QFile::remove(env.home() + "/.gemini/settings.json");
    context.list.clear();
    MCPView view(*manager, context, nullptr);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.findChild<QWidget *>("mcpEmpty") != nullptr; }));
    // The note about future launches belongs to the list of servers and must not appear beside the
    // empty state.
    EXPECT_FALSE(texts(&view).contains(QString("Changes apply to the next sessions launched from Kavrit. Sessions outside Kavrit keep their CLI's normal behavior.")));
}
