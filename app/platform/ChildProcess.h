#pragma once

#include <QProcessEnvironment>
#include <QStringList>

class QProcess;

namespace kavrit::platform {

// What every child of the program starts with: the program's own environment and limits,
// less what the program set for itself alone (the session-bus address that keeps libraries
// from launching a bus, SessionBus; the raised descriptor limit, DescriptorLimit).
namespace ChildProcess {

// The program's environment as a child should get it.
QProcessEnvironment environment();
// An environment for a child, without the program's own entries.
QProcessEnvironment cleaned(QProcessEnvironment environment);
QStringList cleaned(QStringList environment);

// What a child gets when the program dies before it (a crash, a kill): SIGTERM, or nothing.
// The signal comes when the thread that started the child ends, so only a child started on
// the GUI thread, or waited for in the thread that started it, may ask for it.
enum class ParentDeath { ignored, ends };

// A QProcess child: its environment cleaned (the program's own when none is set, so call it
// after setProcessEnvironment) and the starting descriptor limit taken back before exec,
// in a session of its own when `newSession`.
void prepare(QProcess &process, bool newSession = false, ParentDeath parentDeath = ParentDeath::ignored);

// The guard every child tree runs under (kavrit-guard, beside the program's modules): it runs
// the child as its own and, as the child subreaper, adopts whatever of the tree loses its parent,
// a process that left for a session of its own or a daemon's double fork included. When the child
// ends, when the guard gets SIGTERM (QProcess::terminate, the kernel's at the program's death) or
// SIGUSR1, the whole tree ends: SIGTERM, then SIGKILL after a second; SIGUSR1 kills it at once.
// The guard exits once nothing of it is left, as the child did. Empty when the guard is missing.
const QString &guardProgram();
// The guard's arguments for running `program` with `arguments`.
QStringList guardArguments(const QString &program, const QStringList &arguments);
// Its arguments for a child already started by the process that runs the guard (as a
// terminal's first process does), less that child's pid, which comes last.
QStringList guardArgumentsForStartedChild();

// A child whose whole tree ends with it and with the program, a crash included: it runs under
// the guard, in a session of its own (so also in a group whose id is the guard's), with the
// kernel's SIGTERM for the guard when the program dies (so start it on the GUI thread). The
// parent-death signal alone reaches the first process only: an npx that started a node server,
// an interactive shell running a probe, would leave their children running. Call it after
// setProgram, setArguments and setProcessEnvironment; processId() is then the guard's, and the
// exit status the child's. Without the guard, the child leads a session of its own.
void prepareGroup(QProcess &process);
// Ends the tree of a child started with prepareGroup (SIGTERM, then SIGKILL after a second).
void endGroup(QProcess &process);
// Ends it at once.
void killGroup(QProcess &process);

} // namespace ChildProcess
} // namespace kavrit::platform
