#include "app/platform/ChildProcess.h"

#include "app/platform/DescriptorLimit.h"
#include "app/platform/SessionBus.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kavrit::platform::ChildProcess {
namespace {

const QString busVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");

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

} // namespace kavrit::platform::ChildProcess
