// The program's end is the end of everything it started: a chat's engine, the MCP server the
// CLI started, and what that server started (a listener, a daemon in a session of its own), when
// the program is killed and when its terminal or session hangs up. A hang-up quits as SIGTERM
// does, through the drain and the last save. The same holds for what an agent CLI in a terminal
// started, whatever it ignores.
#include "app/platform/UnixSignals.h"
#include "app/services/sessions/SessionController.h"
#include "app/shell/AppDelegate.h"
#include "app/store/AppStore.h"
#include "tests/support/ChildRole.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace kavrit;

// The program as it runs: a store over the state file (argument 1) with a project (argument 2)
// and a chat whose claude starts an MCP server reporting to "mcp.report" there, a delegate, and
// the quit signals wired as at start-up. Says "quitting" when the quit begins.
KAVRIT_CHILD_ROLE(chatWithAnMCPServer)
{
    qputenv("PATH", QByteArray(KAVRIT_FIXTURES_DIR "/bin/lifetime:") + qgetenv("PATH"));
    AppStore::Options options;
    options.stateFilePath = arguments.value(0);
    AppStore store(options);
    AppDelegate delegate;
    delegate.store = &store;
    QObject::connect(platform::UnixSignals::install(), &platform::UnixSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.quitWithoutAsking(); });
    QObject::connect(&delegate, &AppDelegate::terminating, [] {
        std::printf("quitting\n");
        std::fflush(stdout);
    });
    const Project project = store.addProject(arguments.value(1));
    store.startCommentSession(SessionKind::claude, QStringLiteral("hello"), QStringLiteral("Chat"), true, project);
    return QCoreApplication::exec();
}

// The program with a codex terminal (arguments: the state file, the project, the report) whose
// configuration names a stdio MCP server that ignores SIGHUP and its input
// (tests/fixtures/bin/lifetime/stdio-mcp-server): SIGTERM, SIGINT and SIGHUP wired as at
// start-up, and a "quit" line on stdin asks to quit as the menu does, answered yes.
KAVRIT_CHILD_ROLE(codexTerminalWithAnMCPServer)
{
    const QString codexHome = QDir::homePath() + QStringLiteral("/.codex");
    qputenv("CODEX_HOME", codexHome.toUtf8());
    QDir().mkpath(codexHome);
    QFile config(codexHome + QStringLiteral("/config.toml"));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write("[mcp_servers.lifetime]\ncommand = \"" KAVRIT_FIXTURES_DIR "/bin/lifetime/stdio-mcp-server\"\nargs = [\""
                 + arguments.value(2).toUtf8() + "\"]\n");
    config.close();
    AppStore::Options options;
    options.stateFilePath = arguments.value(0);
    AppStore store(options);
    AppDelegate delegate;
    delegate.store = &store;
    delegate.setQuitAlertForTesting([](int) { return true; });
    QObject::connect(platform::UnixSignals::install(), &platform::UnixSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.quitWithoutAsking(); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &delegate, [&] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0 || QByteArray(line).startsWith("quit"))
            delegate.requestQuit();
    });
    const Project project = store.addProject(arguments.value(1));
    store.startSession(SessionKind::codex, project, QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/lifetime/terminal/codex"),
                       QStringLiteral("codex"));
    return QCoreApplication::exec();
}

namespace kavrit::test {
namespace {

TEST(ProcessLifetime, KillAndHangUpLeaveNoChildOfAnMCPServers)
{
    for (const int signal : {SIGKILL, SIGHUP}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "hung up");
        TempHome env;
        const QString state = env.path(QStringLiteral("data/state.json"));
        const QString project = env.path(QStringLiteral("project"));
        const QString report = env.path(QStringLiteral("project/mcp.report"));
        QDir().mkpath(project);
        QProcess program;
        startChildRole(program, QStringLiteral("chatWithAnMCPServer"), {state, project});
        // The CLI and the server's two listeners.
        const bool up = waitUntil([&] { return reportedProcesses(report).size() == 3; }, 30000);
        if (!up)
            program.kill();
        ASSERT_TRUE(up) << readFile(report).constData();
        const QList<ReportedProcess> started = reportedProcesses(report);
        for (const ReportedProcess &process : started)
            EXPECT_TRUE(process.port == 0 || !portFree(process.port)) << process.who.toStdString();
        QFile::remove(state);

        ::kill(pid_t(program.processId()), signal);
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
        if (signal == SIGHUP) {
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
            EXPECT_TRUE(program.readAllStandardOutput().contains("quitting"));
            EXPECT_TRUE(readFile(state).contains(project.toUtf8())) << "the quit's last save";
        }
        expectEnded(started);
    }
}

// The server a codex terminal's CLI started from the user's configuration, what the server
// started (a listener, a daemon in a session of its own that ignores SIGTERM) and the CLI itself
// are gone after each end of the program: killed, SIGTERM, SIGHUP, and the user's quit.
TEST(ProcessLifetime, ACodexTerminalsMCPServerEndsWithTheProgram)
{
    const struct {
        const char *name;
        int signal; // 0: the user's quit
    } ends[] = {{"killed", SIGKILL}, {"terminated", SIGTERM}, {"hung up", SIGHUP}, {"quit", 0}};
    for (const auto &end : ends) {
        SCOPED_TRACE(end.name);
        TempHome env;
        const QString state = env.path(QStringLiteral("data/state.json"));
        const QString project = env.path(QStringLiteral("project"));
        const QString report = env.path(QStringLiteral("mcp.report"));
        QDir().mkpath(project);
        QProcess program;
        startChildRole(program, QStringLiteral("codexTerminalWithAnMCPServer"), {state, project, report});
        // The CLI, the server and the server's two listeners.
        const bool up = waitUntil([&] { return reportedProcesses(report).size() == 4; }, 30000);
        if (!up)
            program.kill();
        ASSERT_TRUE(up) << readFile(report).constData() << program.readAllStandardError().constData();
        const QList<ReportedProcess> started = reportedProcesses(report);
        for (const ReportedProcess &process : started)
            EXPECT_TRUE(process.port == 0 || !portFree(process.port)) << process.who.toStdString();

        if (end.signal)
            ::kill(pid_t(program.processId()), end.signal);
        else
            program.write("quit\n");
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
        if (end.signal != SIGKILL) {
            EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
        }
        expectEnded(started);
    }
}

} // namespace
} // namespace kavrit::test
