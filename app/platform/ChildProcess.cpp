#include "app/platform/ChildProcess.h"

#include "app/platform/DescriptorLimit.h"
#include "app/platform/LoadableModule.h"
#include "app/platform/SessionBus.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kavrit::platform::ChildProcess {
namespace {

const QString busVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");

// How long a tree that is asked to end has before it is killed.
constexpr int guardGraceMs = 1000;

} // namespace

const QString &guardProgram()
{
    static const QString found = [] {
        for (const QString &path : modulePaths(QStringLiteral("kavrit-guard"))) {
            const QFileInfo info(path);
            if (info.isFile() && info.isExecutable())
                return info.absoluteFilePath();
        }
        return QString();
    }();
    return found;
}

QStringList guardArguments(const QString &program, const QStringList &arguments)
{
    return QStringList{QString::number(guardGraceMs), program} + arguments;
}

QStringList guardArgumentsForStartedChild()
{
    return QStringList{QString::number(guardGraceMs), QStringLiteral("--child")};
}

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
    // Without the guard the child runs as it did before it, leading its own session, the
    // parent-death signal its only one. So does a program that cannot start, whose failure the
    // caller hears of as before.
    const QFileInfo program(process.program());
    if (guardProgram().isEmpty() || !program.isAbsolute() || !program.isExecutable() || program.isDir()) {
        prepare(process, true, ParentDeath::ends);
        return;
    }
    process.setArguments(guardArguments(process.program(), process.arguments()));
    process.setProgram(guardProgram());
    prepare(process, true, ParentDeath::ends);
}

namespace {

// The guard takes the signal for its tree; without one the child leads its own session, so its
// group is its id.
void signalTree(QProcess &process, int guardSignal, int groupSignal)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const qint64 pid = process.processId();
    if (pid <= 1)
        return;
    if (!guardProgram().isEmpty() && process.program() == guardProgram())
        ::kill(static_cast<pid_t>(pid), guardSignal);
    else if (pid != ::getpgrp())
        ::kill(-static_cast<pid_t>(pid), groupSignal);
}

} // namespace

void endGroup(QProcess &process)
{
    signalTree(process, SIGTERM, SIGTERM);
}

void killGroup(QProcess &process)
{
    signalTree(process, SIGUSR1, SIGKILL);
}

} // namespace kavrit::platform::ChildProcess
