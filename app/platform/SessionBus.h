#pragma once

namespace kavrit::platform {

// Where the desktop session bus is. Without an address libdbus and GLib "autolaunch" one: they
// fork the program to run dbus-launch, and in a program with threads the child can deadlock
// before its exec (on an allocator lock another thread held at the fork), leaving the caller
// waiting for its answer for ever. So a run without an address has no session bus at all.
namespace SessionBus {

// First thing at start, before any thread: with no DBUS_SESSION_BUS_ADDRESS and no user bus at
// $XDG_RUNTIME_DIR/bus, the address becomes one no library can connect to or launch
// ("disabled:"), said once in the log. Children never see it (ChildProcess).
void preventAutolaunch();
// False when there is no session bus to ask: notifications, the Secret Service and the
// accessibility bridge are off.
bool available();
// The address preventAutolaunch() sets.
inline constexpr const char *disabledAddress = "disabled:";

} // namespace SessionBus
} // namespace kavrit::platform
