/*
 * Decides from the environment and the user's bus socket whether a session bus exists.
 * preventAutolaunch() records a negative answer in the address variable, where available() later
 * reads it.
 */
#include "app/platform/SessionBus.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrit::platform::SessionBus {
namespace {

constexpr const char *addressVariable = "DBUS_SESSION_BUS_ADDRESS";

// The bus a systemd user session keeps for its user, which libdbus and GLib find by themselves.
bool userBusExists()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An unset variable reads as empty and ends here too.
    if (!runtime.startsWith('/'))
        return false;
    struct stat st {};
    return ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

void preventAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty(addressVariable) || userBusExists())
        return;
    qputenv(addressVariable, disabledAddress);
    qInfo("No session bus (DBUS_SESSION_BUS_ADDRESS is not set): desktop notifications, the Secret Service and "
          "accessibility are off for this run");
}

bool available()
{
    const QByteArray address = qgetenv(addressVariable);
    // Tested first, because the disabled address is not empty and would otherwise count as a bus.
    if (address == disabledAddress)
        return false;
    return !address.isEmpty() || userBusExists();
}

} // namespace kavrit::platform::SessionBus
