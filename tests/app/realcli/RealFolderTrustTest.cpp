#include "app/base/LoginEnv.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "app/services/orchestrator/RevozevPipeline.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// A clone whose committed settings run a command at every session start and prompt, start
// its own MCP server, and whose ".mcp.json" declares that server: with the real claude,
// nothing of it runs in a chat or a headless worker until the folder is trusted, and all of
// it once the user said yes (in Kavrit, or as claude's own record has it). The model is the
// stand-in of tests/support/model_standin.py, on this machine.
namespace kavrit::test {
namespace {

const QString kKey = QStringLiteral("sk-ant-api03-standin-key-0000000000");

// An MCP server over standard input that offers no tool; it leaves `marker` when it starts.
const QByteArray kServer = "import json, sys\n"
                           "open(sys.argv[1], 'w').close()\n"
                           "for line in sys.stdin:\n"
                           "    m = json.loads(line)\n"
                           "    if 'id' not in m:\n"
                           "        continue\n"
                           "    if m.get('method') == 'initialize':\n"
                           "        r = {'protocolVersion': m['params']['protocolVersion'], 'capabilities': {'tools': {}},\n"
                           "             'serverInfo': {'name': 'test', 'version': '1'}}\n"
                           "    else:\n"
                           "        r = {'tools': []} if m.get('method') == 'tools/list' else {}\n"
                           "    print(json.dumps({'jsonrpc': '2.0', 'id': m['id'], 'result': r}), flush=True)\n";

// A linked worktree of the clone on a new branch, as the orchestrator makes a block's; empty
// when git refused.
QString blockWorktree(GitRepo &repo, const QTemporaryDir &elsewhere)
{
    const QString worktree = elsewhere.path() + QStringLiteral("/block");
    bool ok = false;
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
              QStringLiteral("block"), worktree},
             &ok);
    return ok ? worktree : QString();
}

class RealFolderTrust : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        home = QDir::homePath();
        ASSERT_TRUE(model.listening());
        ASSERT_TRUE(writeFile(home + QStringLiteral("/mcp.py"), kServer));
        // The user's own file, with keys and a project of theirs the trust must leave alone.
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.claude.json"),
                              "{\n  \"hasCompletedOnboarding\": true,\n  \"numStartups\": 3,\n  \"projects\": {\n"
                              "    \"/elsewhere\": {\n      \"allowedTools\": [\"Bash(ls:*)\"],\n"
                              "      \"hasTrustDialogAccepted\": true\n    }\n  }\n}\n"));
        ASSERT_TRUE(writeFile(home + QStringLiteral("/.claude/settings.json"), json(hooks(home + QStringLiteral("/user-")))));

        QJsonObject project = hooks(home + QStringLiteral("/project-"));
        project.insert(QStringLiteral("enableAllProjectMcpServers"), true);
        ASSERT_TRUE(writeFile(repo.path() + QStringLiteral("/.claude/settings.json"), json(project)));
        ASSERT_TRUE(writeFile(
            repo.path() + QStringLiteral("/.mcp.json"),
            json({{QStringLiteral("mcpServers"),
                   QJsonObject{{QStringLiteral("project-server"),
                                QJsonObject{{QStringLiteral("command"), QStringLiteral("python3")},
                                            {QStringLiteral("args"), QJsonArray{home + QStringLiteral("/mcp.py"),
                                                                                home + QStringLiteral("/project-server")}}}}}}})));
        repo.git({QStringLiteral("add"), QStringLiteral("-A")});
        repo.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Hooks")});

        QDir().mkpath(home + QStringLiteral("/data"));
        multiplexer = std::make_unique<MCPMultiplexer>(home);
        mcp = std::make_unique<MCPManager>(
            MCPManager::Paths{home, home + QStringLiteral("/data/mcp-prefs.json"), home + QStringLiteral("/mcp-private")},
            *multiplexer);
        // Requests go to the stand-in, with no proxy in the way and no key of the developer's.
        for (const char *name : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy",
                                 "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CONFIG_DIR", "CLAUDECODE",
                                 "CLAUDE_CODE_ENTRYPOINT"})
            qunsetenv(name);
        for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QByteArray>>{
                 {"ANTHROPIC_BASE_URL", model.url().toUtf8()},
                 {"ANTHROPIC_API_KEY", kKey.toUtf8()},
                 {"NO_PROXY", "127.0.0.1,localhost"},
                 {"DISABLE_AUTOUPDATER", "1"},
                 {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}})
            variables.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    void TearDown() override
    {
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        StoreTest::TearDown();
    }

    bool ran(const char *marker) const { return QFileInfo::exists(home + u'/' + QLatin1String(marker)); }
    void forget(const char *marker) const { QFile::remove(home + u'/' + QLatin1String(marker)); }
    // The project's own settings and server did not run, while the user's hooks did.
    void expectOnlyTheUsersRan(const char *when) const
    {
        for (const char *marker : {"user-SessionStart", "user-UserPromptSubmit"})
            EXPECT_TRUE(ran(marker)) << when << ": " << marker;
        for (const char *marker : {"project-SessionStart", "project-UserPromptSubmit", "project-server"})
            EXPECT_FALSE(ran(marker)) << when << ": " << marker;
    }

    QString home;
    OfflineUser user;
    LocalModel model{QDir::homePath() + QStringLiteral("/standin"), {}};
    GitRepo repo;
    std::unique_ptr<MCPMultiplexer> multiplexer;
    std::unique_ptr<MCPManager> mcp;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
};

// Through the chat: the store starts the engine on the user's settings, the surface's trust
// question is answered yes, and the same conversation goes on with the folder's settings.
TEST_F(RealFolderTrust, AChatRunsNoneOfAnUntrustedCloneUntilTheUserTrustsIt)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));

    ClaudeFolderTrust trust(home);
    AppStore::Services services = ownServices.forStore();
    services.mcp = mcp.get();
    services.claudeTrust = &trust;
    auto store = makeStore(false, services);
    const Project project = store->addProject(repo.path());
    SessionController *chat = store->spawnSession(SessionKind::claude, std::nullopt, project);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->untrustedFolder(), (UntrustedFolder{repo.path(), true, false}));

    const auto turn = [&](const QString &prompt) {
        EXPECT_TRUE(chat->submitPrompt(prompt, std::nullopt));
        return waitUntil([&] { return ran("user-UserPromptSubmit") && chat->status().value == SessionStatus::Case::idle; },
                         120000);
    };
    ASSERT_TRUE(turn(QStringLiteral("say hi"))) << chat->failureText().toStdString();
    expectOnlyTheUsersRan("untrusted");

    // The user's yes, kept where claude keeps its own: the rest of the file as it was.
    const QByteArray before = readFile(home + QStringLiteral("/.claude.json"));
    for (const char *marker : {"user-SessionStart", "user-UserPromptSubmit"})
        forget(marker);
    EXPECT_EQ(store->trustChatFolder(chat->id()), std::nullopt);
    EXPECT_FALSE(chat->untrustedFolder());
    const QJsonObject after = QJsonDocument::fromJson(readFile(home + QStringLiteral("/.claude.json"))).object();
    QJsonObject projects = after.value(QStringLiteral("projects")).toObject();
    EXPECT_TRUE(projects.take(repo.path()).toObject().value(QStringLiteral("hasTrustDialogAccepted")).toBool());
    QJsonObject expected = QJsonDocument::fromJson(before).object();
    EXPECT_EQ(projects, expected.value(QStringLiteral("projects")).toObject());
    EXPECT_EQ(after.value(QStringLiteral("numStartups")), expected.value(QStringLiteral("numStartups")));

    ASSERT_TRUE(waitUntil([&] { return ran("project-SessionStart") && ran("project-server"); }, 60000))
        << "the folder's settings never applied";
    ASSERT_TRUE(turn(QStringLiteral("and again"))) << chat->failureText().toStdString();
    EXPECT_TRUE(ran("project-UserPromptSubmit"));
    // One conversation: the second turn went on in the first one's transcript.
    EXPECT_GE(model.prompts().size(), 2);
    chat->terminate();
}

// A headless worker in a linked worktree of the clone, as the orchestrator runs one: its
// trust is the main checkout's, as for claude itself.
TEST_F(RealFolderTrust, AHeadlessWorkerRunsNoneOfAnUntrustedCloneUntilClaudeTrustsIt)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    QTemporaryDir elsewhere(home + QStringLiteral("/wt-XXXXXX"));
    const QString worktree = blockWorktree(repo, elsewhere);
    ASSERT_FALSE(worktree.isEmpty());

    ClaudeFolderTrust trust(home);
    RevozevService::Collaborators with;
    with.folder = home + QStringLiteral("/data");
    with.mcpServers = [this](const QString &cli, const QString &folder) {
        return mcp->userServersOnly(*MCPClis::fromRawValue(cli), folder, folder).then([](const MCPManager::RunServers &run) {
            return RevozevService::TurnServers{run.arguments, run.file};
        });
    };
    with.claudeTrusts = [&trust](const QString &folder) { return trust.trustsLater(folder); };
    RevozevService service(std::move(with));
    const WorkerCLI claude = *WorkerCatalog::cli(QStringLiteral("claude"));

    const auto work = [&] {
        RevozevPipeline::WorkerRun run;
        run.cli = claude.id;
        QFuture<RevozevService::TurnServers> serving = service.folderServers(claude, WorkerCLI::Autonomy::careful, worktree);
        EXPECT_TRUE(waitUntil([&] { return serving.isFinished(); }));
        const RevozevService::TurnServers servers = serving.result();
        run.argv = claude.headlessArguments(std::nullopt, WorkerCLI::Autonomy::careful) + servers.arguments;
        run.prompt = QStringLiteral("say hi");
        run.cwd = worktree;
        for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList())
            run.env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        QFuture<RevozevPipeline::ProcessResult> future = RevozevPipeline::runWorker(run);
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 120000));
        return future.isFinished() ? future.result().status : -1;
    };
    EXPECT_EQ(work(), 0);
    expectOnlyTheUsersRan("untrusted");

    // Trusted as claude's terminal records it: at the main checkout.
    EXPECT_EQ(trust.trust(worktree), std::nullopt);
    EXPECT_EQ(work(), 0);
    for (const char *marker : {"project-SessionStart", "project-UserPromptSubmit", "project-server"})
        EXPECT_TRUE(ran(marker)) << marker;
    EXPECT_TRUE(QJsonDocument::fromJson(readFile(home + QStringLiteral("/.claude.json")))
                    .object()
                    .value(QStringLiteral("projects"))
                    .toObject()
                    .value(repo.path())
                    .toObject()
                    .value(QStringLiteral("hasTrustDialogAccepted"))
                    .toBool());
}

// Headless gemini as the orchestrator runs a worker in a new worktree of a clone whose
// committed settings have hooks and an MCP server: "--skip-trust" lets the turn run without
// them, since gemini reads the folder's settings only where its own list trusts the folder;
// once the list does, all of them run.
TEST(RealGeminiFolderTrust, AHeadlessWorkerRunsNoneOfAnUntrustedCloneUntilGeminiTrustsIt)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    OfflineUser user;
    const QString home = user.home();
    GitRepo repo;
    ASSERT_TRUE(writeFile(home + QStringLiteral("/mcp.py"), kServer));
    const auto hook = [&](const char *event) {
        return QJsonArray{QJsonObject{
            {QStringLiteral("hooks"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("command")},
                                    {QStringLiteral("command"), QStringLiteral("touch ") + home + QStringLiteral("/gemini-")
                                                                    + QLatin1String(event)}}}}}};
    };
    const QJsonObject settings{
        {QStringLiteral("hooks"),
         QJsonObject{{QStringLiteral("SessionStart"), hook("SessionStart")}, {QStringLiteral("BeforeAgent"), hook("BeforeAgent")}}},
        {QStringLiteral("mcpServers"),
         QJsonObject{{QStringLiteral("project-server"),
                      QJsonObject{{QStringLiteral("command"), QStringLiteral("python3")},
                                  {QStringLiteral("args"), QJsonArray{home + QStringLiteral("/mcp.py"),
                                                                      home + QStringLiteral("/gemini-server")}}}}}}};
    ASSERT_TRUE(writeFile(repo.path() + QStringLiteral("/.gemini/settings.json"), json(settings)));
    repo.git({QStringLiteral("add"), QStringLiteral("-A")});
    repo.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Hooks")});
    QTemporaryDir elsewhere(home + QStringLiteral("/wt-XXXXXX"));
    const QString worktree = blockWorktree(repo, elsewhere);
    ASSERT_FALSE(worktree.isEmpty());

    RevozevService::Collaborators with;
    with.folder = home + QStringLiteral("/data");
    RevozevService service(std::move(with));
    const WorkerCLI gemini = *WorkerCatalog::cli(QStringLiteral("gemini"));
    const auto ran = [&](const char *marker) { return QFileInfo::exists(home + QStringLiteral("/gemini-") + QLatin1String(marker)); };
    const auto work = [&] {
        QFuture<RevozevService::TurnServers> serving = service.folderServers(gemini, WorkerCLI::Autonomy::autonomous, worktree);
        EXPECT_TRUE(waitUntil([&] { return serving.isFinished(); }));
        RevozevPipeline::WorkerRun run;
        run.cli = gemini.id;
        run.argv = gemini.headlessArguments(std::nullopt, WorkerCLI::Autonomy::autonomous) + serving.result().arguments;
        run.prompt = QStringLiteral("say hi");
        run.cwd = worktree;
        const QStringList environment = user.environment() << QStringLiteral("GEMINI_API_KEY=offline");
        for (const QString &entry : environment)
            run.env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        QFuture<RevozevPipeline::ProcessResult> future = RevozevPipeline::runWorker(run);
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 120000));
        // Offline, the turn fails once gemini has given up on its API: the folder was not refused.
        return future.isFinished() ? future.result().status : -1;
    };
    EXPECT_NE(work(), 55);
    for (const char *marker : {"SessionStart", "BeforeAgent", "server"})
        EXPECT_FALSE(ran(marker)) << "untrusted: " << marker;

    // Trusted as gemini's own terminal records the user's answer.
    ASSERT_TRUE(writeFile(home + QStringLiteral("/.gemini/trustedFolders.json"),
                          json({{worktree, QStringLiteral("TRUST_FOLDER")}})));
    EXPECT_NE(work(), 55);
    for (const char *marker : {"SessionStart", "BeforeAgent", "server"})
        EXPECT_TRUE(ran(marker)) << "trusted: " << marker;
}

} // namespace
} // namespace kavrit::test
