#include "app/services/sessions/SessionController.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/ChildRole.h"
#include "tests/support/GitRepo.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <bit>
#include <csignal>

// The real codex in a terminal, offline, with a stdio MCP server in the user's configuration
// that ignores SIGHUP and its input (tests/fixtures/bin/lifetime/stdio-mcp-server, reporting to
// argument 1): the session as the program runs it, until the program is killed.
KAVRIT_CHILD_ROLE(realCodexTerminalWithAnMCPServer)
{
    using namespace kavrit;
    using namespace kavrit::test;
    dropFakeAgentsFromPath();
    OfflineUser user;
    const QStringList environment = user.codex(true);
    const QString project = QFileInfo(user.project()).canonicalFilePath();
    QFile config(user.home() + QStringLiteral("/.codex/config.toml"));
    if (!config.open(QIODevice::Append))
        return 1;
    config.write("\n[projects.\"" + project.toUtf8() + "\"]\ntrust_level = \"trusted\"\n\n[mcp_servers.lifetime]\ncommand = \""
                 KAVRIT_FIXTURES_DIR "/bin/lifetime/stdio-mcp-server\"\nargs = [\"" + arguments.value(0).toUtf8() + "\"]\n");
    config.close();
    OfflineEnvironment offline(environment);
    SessionLaunch launch;
    launch.kind = SessionKind::codex;
    launch.command = QStringLiteral("codex");
    launch.workingDirectory = project;
    launch.projectRoot = project;
    SessionController session(launch);
    session.terminalView()->resize(1500, 900);
    session.start();
    return QCoreApplication::exec();
}

namespace kavrit::test {
namespace {

// The parent of a process, from /proc.
qint64 parentOf(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// codex starts its MCP servers in process groups of their own: after a kill of the program,
// neither the hang-up of the terminal nor a signal to the session's group reaches them. The
// server, what it started, and codex itself are gone all the same.
TEST(RealCodexTerminal, ItsMCPServerEndsWhenTheProgramIsKilled)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    TempHome env;
    const QString report = env.path(QStringLiteral("mcp.report"));
    QProcess program;
    startChildRole(program, QStringLiteral("realCodexTerminalWithAnMCPServer"), {report});
    // The server and its two listeners.
    const bool up = waitUntil([&] { return reportedProcesses(report).size() == 3; }, 120000);
    if (!up)
        program.kill();
    ASSERT_TRUE(up) << readFile(report).constData() << program.readAllStandardError().constData();
    QList<ReportedProcess> started = reportedProcesses(report);
    for (const ReportedProcess &process : std::as_const(started)) {
        if (process.who == QStringLiteral("server")) {
            EXPECT_EQ(process.group, process.pid) << "codex gave its server a group of its own";
            started.append({QStringLiteral("codex"), 0, parentOf(process.pid), 0});
        }
    }

    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
    expectEnded(started);
}

// The stars codex twinkles over its input box for some seconds after it starts: braille glyphs
// of one dot on its last rows.
int starsOnScreen(const SessionController &session)
{
    int stars = 0;
    const QStringList rows = session.screenLines(80);
    for (const QString &row : rows.mid(std::max<qsizetype>(0, rows.size() - 8)))
        for (const QChar c : row)
            stars += c.unicode() >= 0x2800 && c.unicode() <= 0x28FF && std::popcount(unsigned(c.unicode() - 0x2800)) == 1;
    return stars;
}

// codex as a user has it: signed in with `codex login --with-api-key`, its model a stand-in, a
// stdio MCP server in its config it cannot start and no sandbox helper (two warnings under its
// box), a new repository. Its folder's trust waits on the user; trusted, codex sits at its empty
// prompt under its stars, ready and asking nothing, and after a turn it is idle.
TEST(RealCodexTerminal, AtItsPromptItIsReadyUnderItsStarsAndIdleAfterATurn)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    LocalModel model(user.home() + QStringLiteral("/model"), {});
    ASSERT_TRUE(model.listening());
    user.codexLoggedIn(model.url());
    QFile config(user.home() + QStringLiteral("/.codex/config.toml"));
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write("\n[mcp_servers.notes]\ncommand = \"" + (user.home() + QStringLiteral("/no-such-server")).toUtf8() + "\"\n");
    config.close();
    OfflineEnvironment offline(user.environment(model.url()));
    GitRepo repo;
    SessionLaunch launch;
    launch.kind = SessionKind::codex;
    launch.command = QStringLiteral("codex");
    launch.workingDirectory = repo.path();
    launch.projectRoot = repo.path();
    SessionController session(launch);
    session.terminalView()->resize(1500, 900);
    QList<SessionStatus> statuses;
    int attention = 0;
    QObject::connect(&session, &SessionController::statusChanged, &session, [&] { statuses.append(session.status()); });
    QObject::connect(&session, &SessionController::attentionRequested, &session, [&] { ++attention; });
    const auto screen = [&] { return session.screenLines(80).join(u'\n').toStdString(); };
    session.start();

    ASSERT_TRUE(waitUntil([&] {
        return session.status() == SessionStatus::waiting() && session.cliQuestion()
            && session.cliQuestion()->topic == sessions::CliQuestion::Topic::trust;
    }, 60000)) << screen();
    EXPECT_EQ(attention, 1);
    ASSERT_TRUE(session.answerCliQuestion(*session.cliQuestion(), 0));
    ASSERT_TRUE(waitUntil([&] { return starsOnScreen(session) > 0; }, 60000)) << screen();
    statuses.clear();
    attention = 0;
    // Till they have been gone a while.
    QElapsedTimer sinceStars;
    sinceStars.start();
    ASSERT_TRUE(waitUntil([&] {
        if (starsOnScreen(session) > 0)
            sinceStars.restart();
        return sinceStars.elapsed() > 3000;
    }, 90000)) << screen();
    EXPECT_FALSE(statuses.contains(SessionStatus::waiting())) << screen();
    EXPECT_EQ(session.status(), SessionStatus::ready());
    EXPECT_EQ(attention, 0);
    EXPECT_FALSE(session.cliQuestion());
    EXPECT_EQ(session.composerDraft(), QString());
    EXPECT_TRUE(screen().find("2 warnings") != std::string::npos) << screen();

    session.submitPrompt(QStringLiteral("Say hi"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return session.status() == SessionStatus::idle(); }, 90000)) << screen();
    EXPECT_TRUE(statuses.contains(SessionStatus::working()));
    EXPECT_FALSE(statuses.contains(SessionStatus::waiting()));
    EXPECT_TRUE(model.prompts().contains(QStringLiteral("Say hi"))) << model.prompts().join(u'|').toStdString();
    session.terminate();
    waitUntil([&] { return session.hasExited(); }, 10000);
}

} // namespace
} // namespace kavrit::test
