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

} // namespace ChildProcess
} // namespace kavrit::platform
