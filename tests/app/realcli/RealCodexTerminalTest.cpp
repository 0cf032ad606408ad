#include "app/services/sessions/SessionController.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/ChildRole.h"

#include <QFileInfo>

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

} // namespace
} // namespace kavrit::test
