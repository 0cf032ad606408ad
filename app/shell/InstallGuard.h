#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace kavrit {

// Offers to install the program when it runs from a read-only or temporary place (a mounted
// image, a removable drive, an AppImage mount, /tmp), never from its own build tree (a clone
// under /tmp built there): it copies itself to ~/.local/bin,
// starts the copy and quits. Runs once per launch at the end of the launch sequence; off in
// self-test runs (ZQ_SELFTEST present, whatever its value).
namespace InstallGuard {

// Facts about where the program runs, gathered by probe().
struct Location {
    QString executable;     // what would be copied: the program file, or the AppImage file
    bool appImage = false;  // running from an AppImage's mount
    bool volumeReadOnly = false;
    bool folderWritable = true;
    bool buildTree = false;  // the program was built where it lies (a CMake build folder)
    bool operator==(const Location &) const = default;
};

Location probe(const QString &applicationFilePath, const QProcessEnvironment &environment);

// The decision, pure: the first rule that applies wins.
bool shouldOffer(const Location &location, const QProcessEnvironment &environment,
                 const QString &home);

QString installFolder(const QString &home);  // home + "/.local/bin"
QString installedPath(const QString &home);  // that folder + "/kavrit"

// Starts a program detached; false when it could not be started.
using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

// What check(), install() and relaunch() do to the outside world, replaceable in tests.
struct Hooks {
    std::function<bool()> askToInstall;     // true when the user chose "Install"
    std::function<void()> showFailure;      // the "Installation failed" alert
    std::function<void()> releaseInstance;  // lets the copy become the running instance
    Launcher launch;
    std::function<void()> quit;             // the normal quit path
};

// Alerts, QProcess::startDetached and the application's quit request.
Hooks defaultHooks();

// Copies `source` over the installed program (atomically) and relaunches it; on failure
// shows the failure alert. True when the relaunch is under way.
bool install(const QString &source, const QString &home, const Hooks &hooks);

// Starts the installed copy a moment later through /bin/sh (the path passed as a
// positional argument, never as script text) and quits.
void relaunch(const QString &installed, const Hooks &hooks);

// The whole guard. True only when the user chose to install and the relaunch is under way.
bool check(const Hooks &hooks);
bool check();

} // namespace InstallGuard
} // namespace kavrit
