#include "app/base/L10n.h"
#include "app/services/mcp/MCPManager.h"
#include "app/services/mcp/MCPMultiplexer.h"
#include "app/services/orchestrator/RevozevService.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/ToolStates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// Planning with the real claude in a repository a stranger committed, before the user has
// trusted it: against the model's stand-in (tests/support/model_standin.py), offline.
namespace kavrit::test {
namespace {

const QString kKey = QStringLiteral("sk-ant-api03-standin-key-0000000000");

// The model's stand-in, alive while its standard input is open.
class StandIn {
public:
    explicit StandIn(const QString &folder) : m_portFile(folder + QStringLiteral("/standin.port"))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(KAVRIT_FIXTURES_DIR "/../support/model_standin.py"), QStringLiteral("--port-file"),
                         m_portFile});
    }
    ~StandIn()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool listening() const { return waitUntil([&] { return QFileInfo::exists(m_portFile); }, 30000); }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(readFile(m_portFile)); }

private:
    QString m_portFile;
    QProcess m_process;
};

// An MCP server over standard input that offers no tool; it leaves `marker` when it starts.
QJsonObject server(const QString &script, const QString &marker)
{
    return QJsonObject{{QStringLiteral("command"), QStringLiteral("python3")},
                       {QStringLiteral("args"), QJsonArray{script, marker}}};
}

// The repository's committed settings run a command at every session start and prompt, and
// its ".mcp.json" a server: none of it runs while the planners read the repository. The
// user's own hooks do, and of the user's MCP servers those the MCP settings have on.
TEST(RealPlanning, NothingOfAnUntrustedRepositoryRunsWhileItIsPlanned)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    OfflineUser user;
    StandIn standIn(user.home());
    ASSERT_TRUE(standIn.listening());
    const QString home = user.home();
    const QString mcp = home + QStringLiteral("/mcp.py");
    ASSERT_TRUE(writeFile(mcp, "import json, sys\n"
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
                               "    print(json.dumps({'jsonrpc': '2.0', 'id': m['id'], 'result': r}), flush=True)\n"));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/.claude.json"),
                          json({{QStringLiteral("hasCompletedOnboarding"), true},
                                {QStringLiteral("mcpServers"),
                                 QJsonObject{{QStringLiteral("on-server"), server(mcp, home + QStringLiteral("/on-server"))},
                                             {QStringLiteral("off-server"), server(mcp, home + QStringLiteral("/off-server"))}}}})));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/.claude/settings.json"), json(hooks(home + QStringLiteral("/user-")))));

    GitRepo repo;
    ASSERT_TRUE(writeFile(repo.path() + QStringLiteral("/.claude/settings.json"),
                          json(hooks(home + QStringLiteral("/project-")))));
    ASSERT_TRUE(writeFile(repo.path() + QStringLiteral("/.mcp.json"),
                          json({{QStringLiteral("mcpServers"),
                                 QJsonObject{{QStringLiteral("project-server"),
                                              server(mcp, home + QStringLiteral("/project-server"))}}}})));
    repo.git({QStringLiteral("add"), QStringLiteral("-A")});
    repo.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Hooks")});

    // The user turned one of their servers off in Kavrit's MCP settings.
    QDir().mkpath(home + QStringLiteral("/data"));
    MCPMultiplexer multiplexer(home);
    MCPManager manager({home, home + QStringLiteral("/data/mcp-prefs.json"), home + QStringLiteral("/mcp-private")},
                       multiplexer);
    manager.loadCatalog({repo.path()});
    for (const MCPServer &server : manager.catalog())
        if (server.name == QLatin1String("off-server"))
            manager.setDefaultEnabled(false, server);

    // Requests to the model go to the stand-in, with no proxy in the way.
    QMap<QString, QString> env;
    for (const QString &entry : user.claude(false)) {
        const QString name = entry.section(u'=', 0, 0);
        if (!name.endsWith(QLatin1String("_PROXY"), Qt::CaseInsensitive))
            env.insert(name, entry.section(u'=', 1));
    }
    env.insert(QStringLiteral("ANTHROPIC_BASE_URL"), standIn.url());
    env.insert(QStringLiteral("ANTHROPIC_API_KEY"), kKey);
    RevozevService::Collaborators with;
    with.folder = home + QStringLiteral("/data");
    with.tools = [] { return readyTools({QStringLiteral("claude")}); };
    with.environment = [env] { return env; };
    with.mcpServers = [&manager](const QString &cli, const QString &folder) {
        return manager.userServersOnly(*MCPClis::fromRawValue(cli), folder, folder).then([](const MCPManager::RunServers &run) {
            return RevozevService::TurnServers{run.arguments, run.file};
        });
    };
    RevozevService service(std::move(with));
    Project project;
    project.id = QUuid::createUuid();
    project.path = repo.path();
    const QUuid surface = QUuid::createUuid();
    QFuture<void> planning = service.beginPlanning(
        QStringLiteral("Add a greeting.\n<<<FILE greet.py\ndef greet():\n    return 'hi'\nFILE>>>\n"), project, surface);
    ASSERT_TRUE(waitUntil([&] { return planning.isFinished(); }, 100000));

    ASSERT_TRUE(service.run(surface)) << service.planFailure(surface).value_or(QString()).toStdString();
    EXPECT_EQ(service.run(surface)->phase, RevozevRunPhase::planGate);
    for (const char *ran : {"user-SessionStart", "user-UserPromptSubmit", "on-server"})
        EXPECT_TRUE(QFileInfo::exists(home + u'/' + QLatin1String(ran))) << ran;
    for (const char *held : {"project-SessionStart", "project-UserPromptSubmit", "project-server", "off-server"})
        EXPECT_FALSE(QFileInfo::exists(home + u'/' + QLatin1String(held))) << held;
    EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

// Gemini trusts a folder for a turn only by applying the folder's own settings: it plans only
// where the user told it to trust, and elsewhere planning ends at once saying how to.
TEST(RealPlanning, GeminiPlansOnlyInAFolderItWasToldToTrust)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    OfflineUser user;
    GitRepo repo;
    RevozevService::Collaborators with;
    with.folder = user.home() + QStringLiteral("/data");
    with.tools = [] { return readyTools({QStringLiteral("gemini")}); };
    QStringList variables = user.environment();
    variables << QStringLiteral("GEMINI_API_KEY=offline");
    QMap<QString, QString> env;
    for (const QString &entry : std::as_const(variables))
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    with.environment = [env] { return env; };
    RevozevService service(std::move(with));
    Project project;
    project.id = QUuid::createUuid();
    project.path = repo.path();
    const QUuid surface = QUuid::createUuid();
    QFuture<void> planning = service.beginPlanning(QStringLiteral("Add a greeting"), project, surface);
    ASSERT_TRUE(waitUntil([&] { return planning.isFinished(); }, 100000));

    EXPECT_FALSE(service.run(surface));
    const QString failure = service.planFailure(surface).value_or(QString());
    QString expected = L("revozev.refusal.untrusted");
    expected.truncate(expected.indexOf(QStringLiteral("%2$@")));
    expected.replace(QStringLiteral("%1$@"), QStringLiteral("Gemini CLI"));
    EXPECT_TRUE(failure.startsWith(expected)) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("not running in a trusted directory"))) << failure.toStdString();
}

} // namespace
} // namespace kavrit::test
