/*
 * Finds out whether the program runs from a place it should be copied out of and, if the user
 * agrees, copies it to .local/bin in the home folder and starts that copy. check gathers the facts
 * with probe, puts them to shouldOffer, asks, then calls install, which ends in relaunch.
 * shouldOffer works from its arguments alone, while probe reads the file system. Steps that
 * involve the user or the process go through Hooks, and an empty hook is skipped or, for the
 * question, counts as a no.
 */
#include "app/shell/InstallGuard.h"

#include "app/platform/ChildProcess.h"
#include "app/base/L10n.h"
#include "app/platform/AtomicFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kavrit::InstallGuard {
namespace {

// Where a packaged install lives; such a program is never offered a copy, even when the
// folder is read-only (immutable systems mount /usr read-only).
const char *const kSystemPrefixes[] = {"/usr/", "/opt/", "/nix/store/", "/gnu/store/", "/snap/",
                                       "/app/", "/bin/", "/sbin/", "/lib/"};

// Places that do not last or belong to a removable drive.
const char *const kTransientPrefixes[] = {"/tmp/", "/var/tmp/", "/dev/shm/", "/media/",
                                          "/run/media/", "/mnt/"};

bool startsWithAny(const QString &path, const auto &prefixes)
{
    // The prefixes end in a slash, so "/opt/" matches "/opt/x" but not "/optical/x".
    for (const char *p : prefixes) {
        if (path.startsWith(QLatin1String(p)))
            return true;
    }
    return false;
}

// The copy must not think it still runs from the AppImage it came from.
const char *const kRelaunchScript =
    "unset APPIMAGE APPDIR ARGV0 OWD; sleep 0.4; exec \"$1\"";

} // namespace

Location probe(const QString &applicationFilePath, const QProcessEnvironment &environment)
{
    Location loc;
    loc.executable = QFileInfo(applicationFilePath).absoluteFilePath();
    // Both variables are inherited by child processes, so they may describe another program's
    // AppImage. The slash added to the folder below keeps "/tmp/a" from matching "/tmp/ab/kavrit".
    const QString appImage = environment.value(QStringLiteral("APPIMAGE"));
    const QString appDir = environment.value(QStringLiteral("APPDIR"));
    // Only trusted when this program really runs from inside that mount.
    if (!appImage.isEmpty() && !appDir.isEmpty()
        && loc.executable.startsWith(QDir(appDir).absolutePath() + QLatin1Char('/'))
        && QFileInfo(appImage).isFile()) {
        loc.appImage = true;
        // From here on the program is the image file itself, so the folder tests below look at
        // where that file lies, and install copies the whole image, not the program inside the
        // mount.
        loc.executable = QFileInfo(appImage).absoluteFilePath();
    }
    const QString folder = QFileInfo(loc.executable).absolutePath();
    struct statvfs vfs = {};
    // A failed statvfs counts as not read-only.
    loc.volumeReadOnly = ::statvfs(QFile::encodeName(folder).constData(), &vfs) == 0
        && (vfs.f_flag & ST_RDONLY) != 0;
    loc.folderWritable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    if (!loc.appImage) {
        // CMake leaves its cache at the top of every build folder.
        for (QDir dir(folder);; ) {
            if (dir.exists(QStringLiteral("CMakeCache.txt"))) {
                loc.buildTree = true;
                break;
            }
            // False at the root, which ends the search. For "/home/u/build/app/kavrit" it looks in
            // "app", then finds the cache in "build".
            if (!dir.cdUp())
                break;
        }
    }
    return loc;
}

QString installFolder(const QString &home) { return home + QStringLiteral("/.local/bin"); }
QString installedPath(const QString &home) { return installFolder(home) + QStringLiteral("/kavrit"); }

bool shouldOffer(const Location &location, const QProcessEnvironment &environment,
                 const QString &home)
{
    if (environment.contains(QStringLiteral("ZQ_SELFTEST")))
        return false;
    const QString path = location.executable;
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    if (!home.isEmpty() && path.startsWith(installFolder(home) + QLatin1Char('/')))
        return false;
    if (location.buildTree)
        return false;
    // Comes before the folder tests, so an AppImage is offered a copy even from a writable folder
    // or from "/opt/".
    if (location.appImage)
        return true;
    // Must stay ahead of the read-only test, which would otherwise answer true for "/usr/bin" on a
    // read-only system.
    if (startsWithAny(path, kSystemPrefixes))
        return false;
    if (location.volumeReadOnly)
        return true;
    if (startsWithAny(path, kTransientPrefixes))
        return true;
    // A program in a writable, lasting folder, such as "/home/u/apps", is left where it is.
    return !location.folderWritable;
}

void relaunch(const QString &installed, const Hooks &hooks)
{
    // Released before the launch, so the new copy does not find this one still holding the
    // instance.
    if (hooks.releaseInstance)
        hooks.releaseInstance();
    // The word "sh" fills $0 and the path arrives as $1, so spaces or quotes in it are never
    // parsed as script. The script's short sleep gives this process time to quit.
    if (hooks.launch) {
        // A failure to start is not reported: the program quits all the same.
        hooks.launch(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QString::fromLatin1(kRelaunchScript),
                      QStringLiteral("sh"), installed});
    }
    if (hooks.quit)
        hooks.quit();
}

bool install(const QString &source, const QString &home, const Hooks &hooks)
{
    const QString folder = installFolder(home);
    const QString destination = installedPath(home);
    bool ok = QDir().mkpath(folder) && QFileInfo(folder).isDir();
    if (ok) {
        // Written beside the old copy and renamed over it, so a failed copy leaves the
        // previous install intact.
        QFile in(source);
        ok = in.open(QIODevice::ReadOnly);
        const QByteArray program = ok ? in.readAll() : QByteArray();
        // The size check turns a read that stopped early into a failure before anything is
        // written.
        ok = ok && program.size() == in.size() && platform::writeFileAtomically(destination, program).ok();
        // The relaunch script runs the copy with exec, which needs the execute right; these flags
        // are mode 0755.
        ok = ok && QFile::setPermissions(destination,
                                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             | QFile::ReadGroup | QFile::ExeGroup
                                             | QFile::ReadOther | QFile::ExeOther);
    }
    if (!ok) {
        if (hooks.showFailure)
            hooks.showFailure();
        // Nothing has been released or quit at this point, so the running program carries on.
        return false;
    }
    relaunch(destination, hooks);
    return true;
}

Hooks defaultHooks()
{
    Hooks h;
    h.askToInstall = [] {
        QMessageBox box(QMessageBox::Information, L("install.title"), L("install.title"));
        box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        box.setInformativeText(L("install.message"));
        QPushButton *install = box.addButton(L("common.install"), QMessageBox::AcceptRole);
        box.addButton(L("install.later"), QMessageBox::RejectRole);
        box.setDefaultButton(install);
        box.exec();
        // Escape chooses the only button with the reject role, so closing the box counts as
        // "later".
        return box.clickedButton() == install;
    };
    h.showFailure = [] {
        QMessageBox box(QMessageBox::Warning, L("install.failedTitle"), L("install.failedTitle"));
        box.setInformativeText(L("install.failedMessage"));
        box.addButton(L("common.close"), QMessageBox::AcceptRole);
        box.exec();
    };
    h.launch = [](const QString &program, const QStringList &arguments) {
        QProcess relaunch;
        relaunch.setProgram(program);
        relaunch.setArguments(arguments);
        // Keeps the new process from starting in a mount or removable drive that may go away.
        relaunch.setWorkingDirectory(QDir::homePath());
        // The installed copy starts as this one did, not with what this one raised for itself.
        platform::ChildProcess::prepare(relaunch);
        return relaunch.startDetached();
    };
    // Queued because a direct quit has no effect before the event loop runs; this one waits for
    // the loop.
    h.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    return h;
}

bool check(const Hooks &hooks)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QDir::homePath();
    const Location loc = probe(QCoreApplication::applicationFilePath(), env);
    if (!shouldOffer(loc, env, home))
        return false;
    // False means the launch goes on here, whether no copy was called for or the user declined.
    if (!hooks.askToInstall || !hooks.askToInstall())
        return false;
    return install(loc.executable, home, hooks);
}

bool check() { return check(defaultHooks()); }

} // namespace kavrit::InstallGuard
