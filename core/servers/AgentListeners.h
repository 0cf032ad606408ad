#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which listeners are an agent session's own: a port the agent CLI holds (the CLI itself, or
// its own binary under a wrapper, as codex's native binary under node) is no dev server, and
// stopping it would end the session. What a tool of the CLI or the user starts (npm, vite, a
// python server) runs another program, and stays a dev server; a shell between them may have
// become that program in place, so only the program's name tells.
namespace kavrit::AgentListeners {

// A process as /proc shows it.
struct Process {
    qint32 parent = 0;
    qint32 session = 0;
    QString name;            // the kernel's short name of its program ("bash", "node")
    QStringList arguments;   // its argument vector, the program first
};

// The name, parent and session of a /proc/<pid>/stat line; none when it does not read.
std::optional<Process> fromStat(const QByteArray &stat);
// The argument vector of a /proc/<pid>/cmdline (NUL-separated arguments).
QStringList argumentsFromCmdline(const QByteArray &cmdline);

// The name of the program a session's command line starts ("codex" for "codex login",
// "claude" for "exec '/opt/bin/claude' --resume x"): its first word past "exec" and variable
// settings, without its folder.
QString cliName(const QString &command);
// Whether the process runs the CLI of that name: its program has the name (an extension such
// as ".exe" or ".js" aside), or it is an interpreter (node, python, a shell) running a script
// of that name, as a wrapper does.
bool runsCli(const Process &process, const QString &cli);

using Lookup = std::function<std::optional<Process>(qint32 pid)>;
// Whether the listener's holder is the CLI of an agent session: it belongs to a session that
// one of `leaders` leads (an agent session's terminal child leads its own; the value is the
// CLI's name), and every process from the holder up to that leader, the leader aside, runs
// the CLI.
bool isAgentOwn(qint32 holder, const QHash<qint32, QString> &leaders, const Lookup &lookup);

} // namespace kavrit::AgentListeners
