#include "app/platform/ChildProcess.h"

#include "app/platform/DescriptorLimit.h"
#include "app/platform/SessionBus.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kavrit::platform::ChildProcess {
namespace {

const QString busVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");

const QString setsidProgram = QStringLiteral("/usr/bin/setsid");

// The guard of prepareGroup, run by /bin/sh with the child's program and arguments as "$@".
// The child gets its own session and group (setsid; its id is the child's pid), so "is any of
// it left" is one kill -0 away; until its setsid it is in the guard's group, which the guard's
// own TERM reaches too. It starts with SIGINT and SIGQUIT at their defaults where env can put
// them there (sh ignores both in a background job). The child's pid is signalled only as the
// group's id: once reaped, the bare pid may name another process. SIGTERM (asked, or the
// kernel's when the program dies) ends the group with a second's grace, SIGUSR1 at once, and
// so does the child's own end for what it left behind. The guard exits with the child's status.
const QString guardScript = QStringLiteral(R"(trap 'stop=1' TERM
trap 'stop=1 now=1' USR1
running() { read -r l < /proc/$child/stat && l=${l##*') '} && [ "${l%% *}" != Z ]; }
exec 3<&0
(
  if /usr/bin/env --default-signal=INT /bin/true 2>/dev/null; then set -- /usr/bin/env --default-signal=INT,QUIT -- "$@"; fi
  exec /usr/bin/setsid "$@"
) <&3 3<&- &
child=$!
exec 3<&- </dev/null >/dev/null 2>&1
reaped=
if [ -z "$stop" ]; then wait $child; status=$?; [ -n "$stop" ] || reaped=1; fi
trap '' TERM
kill -TERM 0 -$child
i=0
while [ -z "$now" ] && [ $i -lt 20 ]; do
  if [ -z "$reaped" ] && ! running; then wait $child; status=$?; reaped=1; fi
  kill -0 -$child || break
  /bin/sleep 0.05
  i=$((i+1))
done
kill -KILL -$child
[ -n "$reaped" ] || { wait $child; status=$?; }
exit $status
)");

} // namespace

QProcessEnvironment cleaned(QProcessEnvironment environment)
{
    if (environment.value(busVariable) == QLatin1String(SessionBus::disabledAddress))
        environment.remove(busVariable);
    return environment;
}

QStringList cleaned(QStringList environment)
{
    environment.removeAll(busVariable + QLatin1Char('=') + QLatin1String(SessionBus::disabledAddress));
    return environment;
}

QProcessEnvironment environment() { return cleaned(QProcessEnvironment::systemEnvironment()); }

void prepare(QProcess &process, bool newSession, ParentDeath parentDeath)
{
    const QProcessEnvironment given = process.processEnvironment();
    process.setProcessEnvironment(given.isEmpty() ? environment() : cleaned(given));
    const pid_t parent = ::getpid();
    const bool endsWithParent = parentDeath == ParentDeath::ends;
    process.setChildProcessModifier([newSession, endsWithParent, parent] {
        if (endsWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The program died before the line above: nobody would send the signal.
            if (::getppid() != parent)
                ::_exit(127);
        }
        if (newSession)
            ::setsid();
        restoreDescriptorLimitInChild();
    });
}

void prepareGroup(QProcess &process)
{
    // Without setsid the guard could not tell the child's group from its own: the child then
    // runs as it did before, leading its own session, the parent-death signal its only one.
    // So does a program that cannot start, whose failure the caller hears of as before.
    const QFileInfo program(process.program());
    if (!QFileInfo(setsidProgram).isExecutable() || !program.isAbsolute() || !program.isExecutable()
        || program.isDir()) {
        prepare(process, true, ParentDeath::ends);
        return;
    }
    QStringList arguments{QStringLiteral("-c"), guardScript, QStringLiteral("kavrit-guard"), process.program()};
    arguments += process.arguments();
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(arguments);
    prepare(process, true, ParentDeath::ends);
}

void killGroup(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const qint64 pid = process.processId();
    if (pid <= 1)
        return;
    if (process.program() == QLatin1String("/bin/sh") && process.arguments().value(1) == guardScript) {
        ::kill(static_cast<pid_t>(pid), SIGUSR1);
        return;
    }
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

} // namespace kavrit::platform::ChildProcess
