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

// A child whose whole process group ends with it and with the program, a crash included. It
// runs under a guard, a small /bin/sh in a session of its own that starts it in another (its
// group is then everything it starts): when the child ends, when the guard is asked to end
// (SIGTERM, as QProcess::terminate sends) or when the program dies (the kernel's SIGTERM, so
// start it on the GUI thread), the guard sends SIGTERM to the child's group, waits up to a
// second for it to empty and kills what is left. The parent-death signal alone reaches the
// first process only: an npx that started a node server, an interactive shell running a probe,
// would leave their children running. Call it after setProgram, setArguments and
// setProcessEnvironment; processId() is then the guard's, and the exit code the child's.
void prepareGroup(QProcess &process);
// Ends the group of a child started with prepareGroup at once (the guard kills it and exits).
void killGroup(QProcess &process);

} // namespace ChildProcess
} // namespace kavrit::platform
