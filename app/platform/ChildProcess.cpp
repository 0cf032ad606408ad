#include "app/platform/ChildProcess.h"

#include "app/platform/DescriptorLimit.h"
#include "app/platform/SessionBus.h"

#include <QProcess>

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

void prepare(QProcess &process, bool newSession)
{
    const QProcessEnvironment given = process.processEnvironment();
    process.setProcessEnvironment(given.isEmpty() ? environment() : cleaned(given));
    process.setChildProcessModifier([newSession] {
        if (newSession)
            ::setsid();
        restoreDescriptorLimitInChild();
    });
}

} // namespace kavrit::platform::ChildProcess
