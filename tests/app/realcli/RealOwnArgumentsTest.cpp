#include "app/platform/UserRuntimeDir.h"
#include "app/services/sessions/SessionController.h"
#include "core/mcp/MCPInjection.h"
#include "core/sessions/SessionLaunch.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// The pinned CLIs started with a command of the user's that gives them settings of its own,
// and Kavrit's arguments beside it: each CLI keeps both.
namespace kavrit::test {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kKey = QStringLiteral("sk-ant-offline-test");

// claude as its user left it: signed in with the key, the folder trusted, nothing to ask.
bool claudeSignedIn(const OfflineUser &user, const QString &folder)
{
    return writeFile(user.home() + QStringLiteral("/.claude.json"),
                     QJsonDocument(QJsonObject{{u"hasCompletedOnboarding"_s, true},
                                               {u"theme"_s, u"dark"_s},
                                               {u"customApiKeyResponses"_s,
                                                QJsonObject{{u"approved"_s, QJsonArray{kKey.right(20)}}, {u"rejected"_s, QJsonArray{}}}},
                                               {u"projects"_s, QJsonObject{{folder, QJsonObject{{u"hasTrustDialogAccepted"_s, true}}}}}})
                         .toJson());
}

// How the command gives claude the user's settings.
enum class Shape { doubleQuotedJSON, jsonWithAQuote, pathWithASpace };

class RealOwnClaudeSettings : public ::testing::TestWithParam<Shape> {};

// The user's settings ask before any "touch" and run a Stop hook of their own; the mode would
// run "touch" unasked. After a turn both Stop hooks ran, the user's and Kavrit's (its events
// file says so); asked by the model to touch a file, claude asks the user first.
TEST_P(RealOwnClaudeSettings, KeepTheUsersAskRuleAndKavritsStopHook)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    OfflineUser user;
    GitRepo repo;
    // The cases may share a home: each has its own stand-in and markers.
    LocalModel model{repo.path() + QStringLiteral("-standin"), {}};
    ASSERT_TRUE(model.listening());
    ASSERT_TRUE(claudeSignedIn(user, repo.path()));
    OfflineEnvironment offline(user.environment(model.url()) << QStringLiteral("ANTHROPIC_API_KEY=") + kKey);

    const QString stopped = repo.path() + QStringLiteral("-user's stop");
    const QString touched = repo.path() + QStringLiteral("/touched");
    const QJsonObject own{
        {u"permissions"_s, QJsonObject{{u"ask"_s, QJsonArray{u"Bash(touch:*)"_s}}}},
        {u"hooks"_s,
         QJsonObject{{u"Stop"_s, QJsonArray{QJsonObject{{u"hooks"_s, QJsonArray{QJsonObject{
                                                                          {u"type"_s, u"command"_s},
                                                                          {u"command"_s, u"touch \""_s + stopped + u'"'},
                                                                      }}}}}}}}};
    const QString json = QString::fromUtf8(QJsonDocument(own).toJson(QJsonDocument::Compact));
    QString settings;
    switch (GetParam()) {
    case Shape::doubleQuotedJSON:
        settings = u'"' + QString(json).replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s) + u'"';
        break;
    case Shape::jsonWithAQuote:
        settings = u'\'' + QString(json).replace(u'\'', u"'\\''"_s) + u'\'';
        break;
    case Shape::pathWithASpace:
        ASSERT_TRUE(writeFile(repo.path() + QStringLiteral("/my settings.json"), json.toUtf8()));
        settings = QStringLiteral("'my settings.json'");
        break;
    }

    SessionLaunch launch;
    launch.kind = SessionKind::claude;
    launch.command = QStringLiteral("claude --permission-mode acceptEdits --settings ") + settings;
    launch.workingDirectory = repo.path();
    launch.projectRoot = repo.path();
    SessionController session(launch);
    session.terminalView()->resize(1500, 900);
    session.start();
    const auto screen = [&] { return session.screenLines(80).join(u'\n').toStdString(); };
    const QString events = sessions::SessionLaunch::hookEventsFilePath(platform::UserRuntimeDir::filePath(u"hooks"_s), session.id());

    session.submitPrompt(QStringLiteral("Say hi"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(stopped) && readFile(events).contains("stop"); }, 50000))
        << "the user's Stop hook " << (QFileInfo::exists(stopped) ? "ran" : "did not run") << ", Kavrit's events: "
        << readFile(events).toStdString() << "\n" << screen();
    EXPECT_TRUE(readFile(events).contains("prompt"));

    session.submitPrompt(QStringLiteral("You are one agent of a Revozev run.\nRun first: touch '%1'\n").arg(touched), std::nullopt);
    const auto asks = [&] {
        const auto q = session.cliQuestion();
        return session.status() == SessionStatus::waiting() && q && q->topic == sessions::CliQuestion::Topic::action
               && q->detail.contains(u"touch");
    };
    ASSERT_TRUE(waitUntil([&] { return asks() || QFileInfo::exists(touched); }, 50000))
        << (session.cliQuestion() ? session.cliQuestion()->detail.toStdString() : std::string("no question")) << "\n" << screen();
    EXPECT_FALSE(QFileInfo::exists(touched)) << "touch ran unasked";
    EXPECT_TRUE(asks()) << screen();
    session.terminate();
    waitUntil([&] { return session.hasExited(); }, 10000);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RealOwnClaudeSettings,
                         ::testing::Values(Shape::doubleQuotedJSON, Shape::jsonWithAQuote, Shape::pathWithASpace),
                         [](const auto &info) {
                             switch (info.param) {
                             case Shape::doubleQuotedJSON: return std::string("DoubleQuotedJSON");
                             case Shape::jsonWithAQuote: return std::string("JSONWithAQuote");
                             case Shape::pathWithASpace: return std::string("PathWithASpace");
                             }
                             return std::string();
                         });

// A command as the session's login shell runs it, with `environment`; what it printed.
QString ran(const QString &command, const QStringList &environment, const QString &folder)
{
    const CliRun run = runCli({QStringLiteral("/bin/sh"), QStringLiteral("-c"), command}, folder, environment, {},
                              [](const QString &) { return false; });
    return run.output;
}

// The user's own "-c" of a server Kavrit's MCP settings turn off, and a server the command
// adds: codex, as the session starts it, keeps the user's key and takes Kavrit's others, the
// server whose name holds a dot included.
TEST(RealOwnArguments, CodexKeepsTheCommandsOwnKeysBesideKavrits)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    const QStringList environment = user.codex(true);
    QFile config(user.home() + QStringLiteral("/.codex/config.toml"));
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write("\n[mcp_servers.x]\ncommand = \"cat\"\n[mcp_servers.y]\ncommand = \"cat\"\n"
                 "[mcp_servers.\"a.b\"]\ncommand = \"cat\"\n[mcp_servers.kept]\ncommand = \"cat\"\n");
    config.close();
    sessions::SessionLaunch::Inputs in;
    in.kind = SessionKind::codex;
    in.command = QStringLiteral("codex -c mcp_servers.x.enabled=true -c 'mcp_servers.added={command=\"cat\"}' mcp list");
    in.loginShell = QStringLiteral("/bin/sh");
    in.mcpInjection = MCPInjection::codexFragment({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("a.b")});
    const QString listed = ran(sessions::SessionLaunch::terminalPlan(in).command, environment, user.project());
    QMap<QString, QString> status;
    static const QRegularExpression row(QStringLiteral("^(\\S+)\\s+cat\\s.*\\s(enabled|disabled)\\s"), QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(listed); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        status.insert(match.captured(1), match.captured(2));
    }
    EXPECT_EQ(status, (QMap<QString, QString>{{QStringLiteral("a.b"), QStringLiteral("disabled")},
                                              {QStringLiteral("added"), QStringLiteral("enabled")},
                                              {QStringLiteral("kept"), QStringLiteral("enabled")},
                                              {QStringLiteral("x"), QStringLiteral("enabled")},
                                              {QStringLiteral("y"), QStringLiteral("disabled")}}))
        << listed.toStdString();
}

// gemini takes one name each "--allowed-mcp-server-names": with Kavrit's, the user's own
// prompt is still the only one it has.
TEST(RealOwnArguments, GeminiTakesEveryAllowedServerAsAName)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    OfflineUser user;
    sessions::SessionLaunch::Inputs in;
    in.kind = SessionKind::gemini;
    in.command = QStringLiteral("gemini -p 'Say hi'");
    in.loginShell = QStringLiteral("/bin/sh");
    in.newTranscriptID = QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    in.mcpInjection = MCPInjection::geminiFragment({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {QStringLiteral("c")});
    const QString said = ran(sessions::SessionLaunch::terminalPlan(in).command,
                             user.environment() << QStringLiteral("GEMINI_API_KEY=offline-test-key"), user.project());
    EXPECT_FALSE(said.contains(QStringLiteral("positional"))) << said.toStdString();
    // It went on to what it checks next: the folder it was started in.
    EXPECT_TRUE(said.contains(QStringLiteral("trusted"))) << said.toStdString();
}

} // namespace
} // namespace kavrit::test
