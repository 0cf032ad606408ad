#include "core/servers/AgentListeners.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// A process as /proc would show it: its stat line (name, state, parent, group, session) and its
// command line with NUL between the arguments.
struct Row {
    qint32 pid;
    QByteArray stat;
    QByteArray cmdline;
};

AgentListeners::Lookup table(const QList<Row> &rows)
{
    QHash<qint32, AgentListeners::Process> processes;
    for (const Row &row : rows) {
        std::optional<AgentListeners::Process> process = AgentListeners::fromStat(row.stat);
        EXPECT_TRUE(process) << row.stat.constData();
        if (!process)
            continue;
        process->arguments = AgentListeners::argumentsFromCmdline(row.cmdline);
        processes.insert(row.pid, *process);
    }
    return [processes](qint32 pid) -> std::optional<AgentListeners::Process> {
        const auto it = processes.constFind(pid);
        return it == processes.constEnd() ? std::nullopt : std::optional(*it);
    };
}

QByteArray cmdline(std::initializer_list<const char *> arguments)
{
    QByteArray out;
    for (const char *argument : arguments)
        out += QByteArray(argument) + '\0';
    return out;
}

} // namespace

TEST(AgentListenersTest, TheCliIsKnownByItsProgramOrTheScriptItsInterpreterRuns)
{
    struct Case {
        const char *name;
        std::initializer_list<const char *> arguments;
        bool runsCodex;
    };
    const Case cases[] = {
        {"codex", {"/opt/vendor/x86_64-unknown-linux-musl/bin/codex", "--no-daemon"}, true},
        {"node", {"node", "/opt/node_modules/.bin/codex", "--no-daemon"}, true},
        {"node", {"/usr/bin/node", "--max-old-space-size=8192", "/opt/codex/bin/codex.js"}, true},
        {"node", {"node", "-r", "/opt/codex.js", "/opt/node_modules/.bin/vite"}, false},   // a module it loads
        {"sh", {"/bin/sh", "/home/u/.local/bin/codex", "--no-daemon"}, true},             // a wrapper script
        {"bash", {"/bin/bash", "-lc", "codex"}, false},                                   // a command, not a script
        {"node", {"node", "-e", "require('/opt/codex.js')"}, false},
        {"npm run dev", {"npm run dev"}, false},
        {"python3", {"python3", "-m", "http.server"}, false},
        {"codex-helper", {"/opt/bin/codex-helper"}, false},
    };
    for (const Case &c : cases) {
        AgentListeners::Process process;
        process.name = QString::fromLatin1(c.name);
        for (const char *argument : c.arguments)
            process.arguments.append(QString::fromLatin1(argument));
        EXPECT_EQ(AgentListeners::runsCli(process, QStringLiteral("codex")), c.runsCodex)
            << process.arguments.join(u' ').toStdString();
    }
    EXPECT_EQ(AgentListeners::cliName(QStringLiteral("codex --no-daemon login")), u"codex");
    EXPECT_EQ(AgentListeners::cliName(QStringLiteral("exec '/opt/agent bin/claude' --resume x")), u"claude");
    EXPECT_EQ(AgentListeners::cliName(QStringLiteral("FOO=1 BAR='a b' gemini -m x")), u"gemini");
    EXPECT_EQ(AgentListeners::cliName(QString()), QString());
}

// The session's terminal child (a login shell running the CLI, or the CLI it became), the CLI
// and the CLI's own binary under its wrapper are the session's; what a tool or the user
// starts, or what outlived its parent, is not.
TEST(AgentListenersTest, TheCliAndItsOwnBinaryAreTheSessionsWhatAToolStartsIsNot)
{
    const AgentListeners::Lookup lookup = table({
        // A Codex session: the login shell, node running the wrapper, the native binary, and a
        // dev server its exec tool started, through a shell that stayed and through one that
        // became npm in place.
        {100, "100 (bash) S 50 100 100 34816 100 4194560", cmdline({"/bin/bash", "-l", "-i", "-c", "codex --no-daemon"})},
        {101, "101 (node) S 100 101 100 0", cmdline({"node", "/opt/node_modules/.bin/codex", "--no-daemon"})},
        {102, "102 (codex) S 101 101 100 0", cmdline({"/opt/vendor/bin/codex", "--no-daemon"})},
        {103, "103 (bash) S 102 103 100 0", cmdline({"/bin/bash", "-lc", "npm run dev && true"})},
        {104, "104 (npm run dev) S 103 103 100 0", cmdline({"npm run dev"})},
        {105, "105 (node) S 104 103 100 0", cmdline({"node", "/p/node_modules/.bin/vite"})},
        {107, "107 (npm run dev) S 102 107 100 0", cmdline({"npm run dev"})},
        {108, "108 (node) S 107 107 100 0", cmdline({"node", "/p/node_modules/.bin/vite"})},
        // A server the tool left running when its shell went: the kernel's init took it.
        {106, "106 (python3) S 1 103 100 0", cmdline({"python3", "-m", "http.server"})},
        {1, "1 (systemd) S 0 1 1 0", cmdline({"/sbin/init"})},
        // A Connect session whose shell became the CLI (bash -c runs a lone command in place).
        {200, "200 (codex) S 50 200 200 0", cmdline({"/opt/vendor/bin/codex", "login"})},
        // A Claude session behind a wrapper script (a name with blanks and parentheses), and an
        // MCP server it started.
        {300, "300 (bash) S 50 300 300 0", cmdline({"/bin/bash", "-c", "claude"})},
        {301, "301 (sh) S 300 300 300 0", cmdline({"/bin/sh", "/home/u/.local/bin/claude"})},
        {302, "302 (claude (x) y) S 301 300 300 0", cmdline({"/home/u/.claude/local/claude"})},
        {303, "303 (node) S 302 300 300 0", cmdline({"node", "/opt/mcp/server.js"})},
        // Gemini, which starts itself again with more memory.
        {500, "500 (bash) S 50 500 500 0", cmdline({"/bin/bash", "-c", "gemini"})},
        {501, "501 (node) S 500 500 500 0", cmdline({"node", "/opt/gemini/bundle/gemini.js"})},
        {502, "502 (node) S 501 500 500 0", cmdline({"node", "--max-old-space-size=8192", "/opt/gemini/bundle/gemini.js"})},
        // A shell session, and a server typed into it.
        {400, "400 (bash) S 50 400 400 0", cmdline({"-bash"})},
        {401, "401 (python3) S 400 401 400 0", cmdline({"python3", "-m", "http.server"})},
    });
    const QHash<qint32, QString> agents{{100, "codex"}, {200, "codex"}, {300, "claude"}, {500, "gemini"}};
    struct Case {
        qint32 holder;
        bool own;
    };
    const Case cases[] = {
        {102, true}, {101, true}, {200, true}, {302, true}, {502, true},
        {105, false}, {108, false}, {106, false}, {303, false}, {401, false},
        {999, false},   // gone before it was read
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentListeners::isAgentOwn(c.holder, agents, lookup), c.own) << c.holder;
    EXPECT_FALSE(AgentListeners::fromStat("1234 bash S 1 2 3"));
    EXPECT_EQ(AgentListeners::argumentsFromCmdline(QByteArray()), QStringList());
}
