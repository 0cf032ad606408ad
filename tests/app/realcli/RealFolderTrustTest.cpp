#include "app/base/LoginEnv.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "app/services/orchestrator/RevozevPipeline.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/tools/AgentFolderTrust.h"
#include "core/mcp/ClaudeTrust.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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
                              "{\n  \"hasCompletedOnboarding\": true,\n  \"numStartups\": 3,\n  \"theme\": \"dark\",\n"
                              "  \"customApiKeyResponses\": {\"approved\": [\"" + kKey.right(20).toUtf8() + "\"], \"rejected\": []},\n"
                              "  \"projects\": {\n"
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
        variables = claudeOnStandIn(kKey.toUtf8());
        variables.push_back(std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", model.url().toUtf8()));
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

    // A chat in `folder`'s project, through the store as the chat surface starts one.
    SessionController *chatIn(AppStore &store, const QString &folder)
    {
        return store.spawnSession(SessionKind::claude, std::nullopt, store.addProject(folder));
    }
    // One turn of the chat; true once it ended.
    bool turn(SessionController &chat, const QString &prompt)
    {
        forget("user-UserPromptSubmit");
        EXPECT_TRUE(chat.submitPrompt(prompt, std::nullopt));
        return waitUntil([&] { return ran("user-UserPromptSubmit") && chat.status().value == SessionStatus::Case::idle; },
                         120000);
    }
    // A headless worker's turn in `folder`, as the orchestrator runs one; its exit status.
    int work(RevozevService &service, const QString &folder)
    {
        const WorkerCLI claude = *WorkerCatalog::cli(QStringLiteral("claude"));
        QFuture<RevozevService::TurnServers> serving = service.folderServers(claude, WorkerCLI::Autonomy::careful, folder);
        EXPECT_TRUE(waitUntil([&] { return serving.isFinished(); }));
        RevozevPipeline::WorkerRun run;
        run.cli = claude.id;
        run.argv = claude.headlessArguments(std::nullopt, WorkerCLI::Autonomy::careful) + serving.result().arguments;
        run.prompt = QStringLiteral("say hi");
        run.cwd = folder;
        for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList())
            run.env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        QFuture<RevozevPipeline::ProcessResult> future = RevozevPipeline::runWorker(run);
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 120000));
        return future.isFinished() ? future.result().status : -1;
    }
    std::unique_ptr<RevozevService> headless(ClaudeFolderTrust &trust)
    {
        RevozevService::Collaborators with;
        with.folder = home + QStringLiteral("/data");
        with.mcpServers = [this](const QString &cli, const QString &folder) {
            return mcp->userServersOnly(*MCPClis::fromRawValue(cli), folder, folder).then([](const MCPManager::RunServers &run) {
                return RevozevService::TurnServers{run.arguments, run.file};
            });
        };
        with.claudeTrusts = [&trust](const QString &folder) { return trust.trustsLater(folder); };
        with.claudeTrustedServers = [this, &trust](const QString &folder) {
            const ClaudeFolderTrust::Servers servers = trust.servers(folder);
            return mcp->serversApproved(folder, folder, servers.leaveOut ? servers.asked + servers.off : QStringList())
                .then([](const MCPManager::RunServers &run) { return RevozevService::TurnServers{run.arguments, run.file}; });
        };
        return std::make_unique<RevozevService>(std::move(with));
    }
    // The pinned claude started in a terminal in `folder`: the folder its trust question names,
    // none when it opened its input box instead.
    std::optional<QString> claudeAsksAbout(const QString &folder)
    {
        const QString screen = claudesFirstScreen(folder);
        if (!screen.contains(u"Trust this"))
            return std::nullopt;
        const QStringList lines = screen.split(u'\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].contains(u"Trust this"))
                for (qsizetype j = i + 1; j < lines.size(); ++j)
                    if (!lines[j].trimmed().isEmpty())
                        return lines[j].trimmed();
        return QString();
    }
    // What the pinned claude, started in a terminal in `folder`, shows first: a question of its
    // own, or its input box.
    QString claudesFirstScreen(const QString &folder)
    {
        SessionLaunch launch;
        launch.kind = SessionKind::claude;
        launch.command = QStringLiteral("claude");
        launch.workingDirectory = folder;
        launch.projectRoot = folder;
        SessionController session(launch);
        session.terminalView()->resize(1500, 900);
        session.start();
        const auto text = [&] { return session.screenLines(80).join(u'\n'); };
        const bool shown = waitUntil([&] {
            return text().contains(u"Trust this") || text().contains(u"MCP server") || text().contains(u"for shortcuts")
                   || text().contains(u"shift+tab to cycle");
        }, 60000);
        const QString screen = text();
        session.terminate();
        waitUntil([&] { return session.hasExited(); }, 10000);
        EXPECT_TRUE(shown) << screen.toStdString();
        return screen;
    }
    void trustInClaudesFile(const QString &folder) const
    {
        const QString file = home + QStringLiteral("/.claude.json");
        ASSERT_TRUE(writeFile(file, *ClaudeTrust::withAccepted(readFile(file), folder)));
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

    ASSERT_TRUE(turn(*chat, QStringLiteral("say hi"))) << chat->failureText().toStdString();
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
    ASSERT_TRUE(turn(*chat, QStringLiteral("and again"))) << chat->failureText().toStdString();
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
    const auto service = headless(trust);
    EXPECT_EQ(work(*service, worktree), 0);
    expectOnlyTheUsersRan("untrusted");

    // Trusted as claude's terminal records it: at the main checkout.
    EXPECT_EQ(trust.trust(worktree), std::nullopt);
    EXPECT_EQ(work(*service, worktree), 0);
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

// One yes for the home folder, and a folder trusted above a clone, leave the clone untrusted,
// as claude leaves it: a chat and a headless worker there run only the user's own settings, and
// the pinned claude started there asks about it, while it asks nothing in a plain folder below
// the trusted one, which Kavrit trusts too.
TEST_F(RealFolderTrust, AYesForTheHomeFolderOrAParentLeavesACloneBelowUntrusted)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    const QString parent = home + QStringLiteral("/work");
    const QString clone = parent + QStringLiteral("/clone");
    const QString plain = parent + QStringLiteral("/plain");
    QDir().mkpath(plain);
    bool ok = false;
    repo.git({QStringLiteral("clone"), QStringLiteral("-q"), repo.path(), clone}, &ok);
    ASSERT_TRUE(ok);
    trustInClaudesFile(parent);

    ClaudeFolderTrust trust(home);
    AppStore::Services services = ownServices.forStore();
    services.mcp = mcp.get();
    services.claudeTrust = &trust;
    auto store = makeStore(false, services);
    SessionController *atHome = chatIn(*store, home);
    ASSERT_TRUE(atHome->untrustedFolder());
    EXPECT_TRUE(atHome->untrustedFolder()->home);
    EXPECT_EQ(store->trustChatFolder(atHome->id()), std::nullopt);
    EXPECT_FALSE(atHome->untrustedFolder());
    atHome->terminate();

    SessionController *chat = chatIn(*store, clone);
    ASSERT_TRUE(chat->untrustedFolder());
    EXPECT_EQ(chat->untrustedFolder()->record, clone);
    ASSERT_TRUE(turn(*chat, QStringLiteral("say hi"))) << chat->failureText().toStdString();
    expectOnlyTheUsersRan("chat in the clone");
    chat->terminate();

    for (const char *marker : {"user-SessionStart", "user-UserPromptSubmit"})
        forget(marker);
    const auto service = headless(trust);
    EXPECT_EQ(work(*service, clone + QStringLiteral("/")), 0);
    expectOnlyTheUsersRan("worker in the clone");

    // Side by side with claude in the same folders.
    EXPECT_EQ(claudeAsksAbout(clone), clone);
    EXPECT_EQ(claudeAsksAbout(plain), std::nullopt);
    EXPECT_TRUE(trust.trusts(plain));
}

// Side by side with claude, under a trusted parent and below a home folder trusted by hand: a
// plain folder whose own settings allow tools, add folders or take an MCP server's headers from
// a command is asked about again, and a chat there runs only the user's own settings until the
// yes, which is kept for the folder itself; hooks alone, or rules in its local settings, are
// covered by the parent, as claude covers them.
TEST_F(RealFolderTrust, AFolderWhoseOwnSettingsPreApproveIsAskedAboutUnderATrustedParent)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    const QString parent = home + QStringLiteral("/code");
    trustInClaudesFile(parent);
    trustInClaudesFile(home);
    const auto settings = [](const QJsonObject &extra) {
        QJsonObject object = hooks(QDir::homePath() + QStringLiteral("/project-"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        return json(object);
    };
    const QJsonObject allow{{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("allow"), QJsonArray{QStringLiteral("Bash(ls:*)")}}}}};
    struct Case {
        const char *folder;
        const char *file;
        QByteArray bytes;
        bool asks;
    };
    const Case cases[] = {
        {"/code/allows", "/.claude/settings.json", settings(allow), true},
        {"/code/adds", "/.claude/settings.json",
         settings({{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("additionalDirectories"), QJsonArray{QStringLiteral("/tmp")}}}}}),
         true},
        {"/code/headers", "/.mcp.json", R"j({"mcpServers": {"h": {"type": "http", "url": "http://127.0.0.1:9/mcp", "headersHelper": "echo {}"}}})j", true},
        {"/code/hooks", "/.claude/settings.json", settings({}), false},
        {"/code/local", "/.claude/settings.local.json", json(allow), false},
        {"/belowHome", "/.claude/settings.json", settings(allow), true},
    };
    ClaudeFolderTrust trust(home);
    for (const Case &c : cases) {
        const QString folder = home + QLatin1String(c.folder);
        ASSERT_TRUE(writeFile(folder + QLatin1String(c.file), c.bytes));
        EXPECT_EQ(claudeAsksAbout(folder), c.asks ? std::optional(folder) : std::nullopt) << c.folder;
        EXPECT_EQ(trust.trusts(folder), !c.asks) << c.folder;
    }

    // The hooks of the folder claude trusts through its parent ran in its terminal.
    for (const char *marker : {"project-SessionStart", "project-UserPromptSubmit"})
        forget(marker);
    AppStore::Services services = ownServices.forStore();
    services.mcp = mcp.get();
    services.claudeTrust = &trust;
    auto store = makeStore(false, services);
    const QString allows = home + QStringLiteral("/code/allows");
    SessionController *chat = chatIn(*store, allows);
    ASSERT_TRUE(chat->untrustedFolder());
    EXPECT_EQ(chat->untrustedFolder()->record, allows);
    EXPECT_TRUE(chat->untrustedFolder()->earlierYes);
    ASSERT_TRUE(turn(*chat, QStringLiteral("say hi"))) << chat->failureText().toStdString();
    expectOnlyTheUsersRan("chat in a folder that allows tools");

    EXPECT_EQ(store->trustChatFolder(chat->id()), std::nullopt);
    EXPECT_FALSE(chat->untrustedFolder());
    EXPECT_TRUE(ClaudeTrust::acceptedFolders(readFile(home + QStringLiteral("/.claude.json")))->contains(allows));
    ASSERT_TRUE(waitUntil([&] { return ran("project-SessionStart"); }, 60000)) << "the folder's settings never applied";
    chat->terminate();
    EXPECT_EQ(claudeAsksAbout(allows), std::nullopt);
}

// A trusted folder's ".mcp.json" server the user never approved: claude's terminal asks about
// it first, and a chat there starts nothing of it until the user answers claude's question; the
// answer is kept where claude keeps its own, so the server then runs in the chat and claude's
// terminal asks no more.
TEST_F(RealFolderTrust, AChatStartsNoUnapprovedServerOfATrustedFolderUntilTheUserAnswers)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    const QString folder = home + QStringLiteral("/served");
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.mcp.json"), readFile(repo.path() + QStringLiteral("/.mcp.json"))));
    trustInClaudesFile(folder);
    EXPECT_TRUE(claudesFirstScreen(folder).contains(QStringLiteral("New MCP server found in this project: project-server")));

    ClaudeFolderTrust trust(home);
    AppStore::Services services = ownServices.forStore();
    services.mcp = mcp.get();
    services.claudeTrust = &trust;
    auto store = makeStore(false, services);
    SessionController *chat = chatIn(*store, folder);
    ASSERT_FALSE(chat->untrustedFolder());
    EXPECT_EQ(chat->folderServers().asked, QStringList{QStringLiteral("project-server")});
    ASSERT_TRUE(turn(*chat, QStringLiteral("say hi"))) << chat->failureText().toStdString();
    EXPECT_TRUE(ran("user-SessionStart"));
    EXPECT_FALSE(ran("project-server")) << "started before the user answered";
    // Nor does a headless worker there, as the orchestrator runs one.
    const auto service = headless(trust);
    EXPECT_EQ(work(*service, folder), 0);
    EXPECT_FALSE(ran("project-server")) << "a worker started it before the user answered";

    EXPECT_EQ(store->answerChatServers(chat->id(), ClaudeTrust::ServerAnswer::use), std::nullopt);
    EXPECT_TRUE(chat->folderServers().asked.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(readFile(folder + QStringLiteral("/.claude/settings.local.json"))).object(),
              (QJsonObject{{QStringLiteral("enabledMcpjsonServers"), QJsonArray{QStringLiteral("project-server")}}}));
    ASSERT_TRUE(turn(*chat, QStringLiteral("and again"))) << chat->failureText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return ran("project-server"); }, 60000)) << "the approved server never started";
    chat->terminate();
    EXPECT_FALSE(claudesFirstScreen(folder).contains(QStringLiteral("MCP server")));
}

// An unpacked archive (no checkout) whose ".git" names a trusted repository's as its own is
// taken for no worktree of it: a chat there asks about the archive, and neither it nor a
// headless worker runs any of its hooks,
// as claude asks about it; a real worktree of that repository is trusted, as claude trusts it.
TEST_F(RealFolderTrust, AnArchiveWithAForgedGitRunsNoHookAndAsksAboutItself)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    trustInClaudesFile(repo.path());
    const QString archive = home + QStringLiteral("/archive");
    for (const char *file : {"/.claude/settings.json", "/.mcp.json"})
        ASSERT_TRUE(writeFile(archive + QLatin1String(file), readFile(repo.path() + QLatin1String(file))));
    ASSERT_TRUE(writeFile(archive + QStringLiteral("/.git"), "gitdir: fakegit\n"));
    ASSERT_TRUE(writeFile(archive + QStringLiteral("/fakegit/commondir"), repo.path().toUtf8() + "/.git\n"));
    QTemporaryDir elsewhere(home + QStringLiteral("/wt-XXXXXX"));
    const QString worktree = blockWorktree(repo, elsewhere);
    ASSERT_FALSE(worktree.isEmpty());

    ClaudeFolderTrust trust(home);
    AppStore::Services services = ownServices.forStore();
    services.mcp = mcp.get();
    services.claudeTrust = &trust;
    auto store = makeStore(false, services);
    SessionController *chat = chatIn(*store, archive);
    ASSERT_TRUE(waitUntil([&] { return chat->untrustedFolder() && !chat->untrustedFolder()->checking; }));
    EXPECT_EQ(chat->untrustedFolder()->record, archive);
    ASSERT_TRUE(turn(*chat, QStringLiteral("say hi"))) << chat->failureText().toStdString();
    expectOnlyTheUsersRan("chat in the archive");
    chat->terminate();
    for (const char *marker : {"user-SessionStart", "user-UserPromptSubmit"})
        forget(marker);
    const auto service = headless(trust);
    EXPECT_EQ(work(*service, archive), 0);
    expectOnlyTheUsersRan("worker in the archive");

    const QFuture<bool> real = trust.trustsLater(worktree);
    ASSERT_TRUE(waitUntil([&] { return real.isFinished(); }));
    EXPECT_TRUE(real.result());
    EXPECT_EQ(claudeAsksAbout(archive), archive);
    EXPECT_EQ(claudeAsksAbout(worktree), std::nullopt);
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

// A CLI run headless in `folder` until `until` holds of what it printed or it ends: its exit
// status, or none when it was stopped.
using Ran = CliRun;
Ran runUntil(const QStringList &argv, const QString &folder, const QStringList &environment,
             const std::function<bool(const QString &)> &until)
{
    return runCli(argv, folder, environment, {}, until);
}

AgentFolderTrust::Options trustOptions(const QString &home, const QStringList &environment)
{
    AgentFolderTrust::Options options;
    options.folders = [home, environment](const QString &folder) {
        return CliFolders::resolve(QStringList{QStringLiteral("HOME=") + home} + environment, home, folder);
    };
    options.variable = [environment](const QString &name) {
        for (const QString &entry : environment)
            if (entry.startsWith(name + u'='))
                return entry.mid(name.size() + 1);
        return QString();
    };
    return options;
}

bool answered(QFuture<bool> future)
{
    return waitUntil([&] { return future.isFinished(); }) && future.result();
}

// Kavrit's yes is codex's own: recorded in its config.toml, the rest of the file kept, it
// makes codex take the clone's own configuration (here an MCP server that leaves a mark), in
// the clone and in a linked worktree of it, as codex's own answer does.
TEST(RealAgentFolderTrust, ACodexYesIsCodexsOwnAndHoldsInTheClonesWorktrees)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    const QString home = user.home();
    const QStringList environment = user.codex(true);
    const QByteArray config = readFile(home + QStringLiteral("/.codex/config.toml"));
    GitRepo repo;
    repo.commitFile(QStringLiteral(".codex/config.toml"),
                    "[mcp_servers.probe]\ncommand = \"sh\"\nargs = [\"-c\", \"touch " + home.toUtf8()
                        + "/codex-$(basename \\\"$PWD\\\"); sleep 30\"]\n");
    QTemporaryDir elsewhere(home + QStringLiteral("/wt-XXXXXX"));
    const QString worktree = blockWorktree(repo, elsewhere);
    ASSERT_FALSE(worktree.isEmpty());
    const auto marked = [&](const QString &folder) {
        return QFileInfo::exists(home + QStringLiteral("/codex-") + QFileInfo(folder).fileName());
    };
    // Past its start: it has tried its model's address, or given up.
    const auto turn = [&](const QString &folder) {
        return runUntil({QStringLiteral("codex"), QStringLiteral("exec"), QStringLiteral("--json"),
                         QStringLiteral("--skip-git-repo-check"), QStringLiteral("-s"), QStringLiteral("read-only"),
                         QStringLiteral("say hi")},
                        folder, environment, [&](const QString &output) {
                            return marked(folder) || output.contains(QStringLiteral("\"type\":\"error\""));
                        });
    };
    AgentFolderTrust trust(trustOptions(home, environment));

    EXPECT_FALSE(answered(trust.trustsLater(QStringLiteral("codex"), repo.path())));
    turn(repo.path());
    EXPECT_FALSE(marked(repo.path()));

    EXPECT_EQ(trust.trust(QStringLiteral("codex"), repo.path()), std::nullopt);
    EXPECT_TRUE(readFile(home + QStringLiteral("/.codex/config.toml")).startsWith(config));
    EXPECT_TRUE(answered(trust.trustsLater(QStringLiteral("codex"), repo.path())));
    // The block worktrees a run makes go as their main checkout.
    turn(worktree);
    EXPECT_TRUE(waitUntil([&] { return marked(worktree); })) << "codex did not take the yes as its own";
}

// Kavrit's yes is gemini's own: a read-only turn, which goes without "--skip-trust", refuses
// the clone until then, and runs there after it.
TEST(RealAgentFolderTrust, AGeminiYesIsGeminisOwn)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    OfflineUser user;
    const QStringList environment = user.environment() << QStringLiteral("GEMINI_API_KEY=offline");
    GitRepo repo;
    const WorkerCLI gemini = *WorkerCatalog::cli(QStringLiteral("gemini"));
    const auto turn = [&] {
        return runUntil(gemini.headlessArguments(std::nullopt, WorkerCLI::Autonomy::readOnly), repo.path(), environment,
                        [](const QString &output) { return output.contains(QStringLiteral("Attempt 1 failed")); });
    };
    AgentFolderTrust trust(trustOptions(user.home(), environment));

    EXPECT_FALSE(answered(trust.trustsLater(QStringLiteral("gemini"), repo.path())));
    const Ran refused = turn();
    EXPECT_EQ(refused.status, 55) << refused.output.toStdString();

    EXPECT_EQ(trust.trust(QStringLiteral("gemini"), repo.path()), std::nullopt);
    EXPECT_TRUE(answered(trust.trustsLater(QStringLiteral("gemini"), repo.path())));
    const Ran trusted = turn();
    EXPECT_NE(trusted.status, std::optional(55)) << trusted.output.toStdString();
    EXPECT_FALSE(trusted.output.contains(QStringLiteral("not running in a trusted directory")));
    EXPECT_EQ(QFile::permissions(user.home() + QStringLiteral("/.gemini/trustedFolders.json")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

} // namespace
} // namespace kavrit::test
