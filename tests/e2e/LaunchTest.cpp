#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <algorithm>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QString kavritBinary() { return QStringLiteral(KAVRIT_BINARY); }

// True once an X window titled "Kavrit" of the kavrit binary (its instance name) exists on
// the display; test programs running beside it own windows of that title too.
bool kavritWindowExists()
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!p.waitForFinished(5000))
        return false;
    return p.readAllStandardOutput().contains("\"Kavrit\": (\"kavrit\"");
}

// Waits until a window of the program is on the display, looking again each time a window is
// made, mapped or renamed there (xev reports the root's children as they come), or until the
// program ends.
bool waitForKavritWindow(const QProcess &program, int ms)
{
    QProcess events;
    events.start(QStringLiteral("xev"), {QStringLiteral("-root"), QStringLiteral("-event"), QStringLiteral("substructure"),
                                         QStringLiteral("-event"), QStringLiteral("property")});
    if (!events.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(ms);
    bool shown = false;
    while (!(shown = kavritWindowExists()) && !deadline.hasExpired() && program.state() == QProcess::Running) {
        // A second at the most, so that a program that ended is noticed.
        events.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        events.readAllStandardOutput();
    }
    events.kill();
    events.waitForFinished(5000);
    return shown;
}

// The environment of a launched copy: the temporary home of the caller, the X display, and
// the install guard off (the build folder may lie anywhere, /tmp included).
QProcessEnvironment launchEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Xvfb's software GL driver is unloaded at exit with a block it never frees, which leak
    // checking cannot name; the window needs no GL for these checks.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    env.insert(QStringLiteral("ZQ_SELFTEST"), QStringLiteral("0"));
    return env;
}

// Starts the program (in the launch environment unless one is set) and waits for its main window.
void startAndWaitForWindow(QProcess &p)
{
    if (p.processEnvironment().isEmpty())
        p.setProcessEnvironment(launchEnvironment());
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(kavritBinary(), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(waitForKavritWindow(p, 60000)) << "the main window never appeared";
}

void terminateAndExpectCleanExit(QProcess &p)
{
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// The soft and hard limits of open files of a running process.
std::pair<QByteArray, QByteArray> descriptorLimits(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Max open files")) {
            const QList<QByteArray> words = line.simplified().split(' ');
            return {words.value(3), words.value(4)};
        }
    return {};
}

} // namespace

TEST(Launch, VersionAndHelpNeedNoDisplay)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);

    p.start(kavritBinary(), {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("Kavrit "));

    p.start(kavritBinary(), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray help = p.readAllStandardOutput();
    EXPECT_TRUE(help.contains("--version"));
    EXPECT_TRUE(help.contains("--help"));
}

TEST(Launch, ShowsItsWindowAndQuitsCleanlyOnSigterm)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (make test provides one with xvfb-run)";

    kavrit::test::TempHome home;
    // Started with a low soft limit of descriptors, as many desktops start programs: it takes
    // the hard one, so that idle connections cannot use up what the event loop needs.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    QProcess p;
    startAndWaitForWindow(p);
    setrlimit(RLIMIT_NOFILE, &saved);
    if (HasFatalFailure())
        return;
    const auto [soft, hard] = descriptorLimits(p.processId());
    EXPECT_FALSE(hard.isEmpty());
    EXPECT_EQ(soft, hard);
    terminateAndExpectCleanExit(p);
}

// What an earlier version left open to other users (umask 022) is the user's alone once the
// program has started: the data, settings, caches and runtime folders and what is in them;
// a save a kill cut short is gone. A project folder is left as it was.
TEST(Launch, StartingClosesItsOwnFoldersToOtherUsers)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (make test provides one with xvfb-run)";
    kavrit::test::TempHome home;
    const mode_t previous = ::umask(022);
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const QString data = home.dataDir();
    const QString settings = home.path(QStringLiteral("xdg/config/Kavrit"));
    const QString files[] = {data + QStringLiteral("/history.json"), data + QStringLiteral("/plans/p/index.json"),
                             settings + QStringLiteral("/Kavrit.conf"), home.path(QStringLiteral("xdg/cache/Kavrit/page")),
                             home.path(QStringLiteral("xdg/runtime/kavrit/debug.log"))};
    for (const QString &file : files)
        ASSERT_TRUE(kavrit::test::writeFile(file, "x")) << file.toStdString();
    const QString leftover = data + QStringLiteral("/revozev-drafts.json.Ab12Cd");
    const QString project = home.path(QStringLiteral("project/notes.txt"));
    ASSERT_TRUE(kavrit::test::writeFile(leftover, "{"));
    ASSERT_TRUE(kavrit::test::writeFile(project, "mine"));
    for (const QString &file : files)
        ASSERT_EQ(modeOf(file), 0644u) << file.toStdString();
    ::chmod(QFile::encodeName(home.path(QStringLiteral("xdg/runtime/kavrit"))).constData(), 0755);
    ::umask(previous);

    QProcess p;
    startAndWaitForWindow(p);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(kavrit::test::waitUntil([&] {
        return std::all_of(std::begin(files), std::end(files), [&](const QString &file) { return modeOf(file) == 0600u; });
    }));
    for (const QString &folder : {data, data + QStringLiteral("/plans"), settings, home.path(QStringLiteral("xdg/cache/Kavrit")),
                                  home.path(QStringLiteral("xdg/runtime/kavrit"))})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_EQ(modeOf(project), 0644u);
    EXPECT_EQ(modeOf(home.path(QStringLiteral("project"))), 0755u);
    terminateAndExpectCleanExit(p);
}

// Twice: on the session bus the tests run with, and with neither a session bus (as under a
// bare xvfb-run or ssh: no library may launch one, which once hung a copy before its window)
// nor the usual runtime folder (another user's link in its place: the copies still meet in
// the data folder, and leave no folder behind).
TEST(Launch, ASecondCopyHandsOverToTheRunningOneAndQuits)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (make test provides one with xvfb-run)";

    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "no session bus, runtime folder refused" : "session bus of the tests");
        kavrit::test::TempHome home;
        QProcessEnvironment env = launchEnvironment();
        if (bare) {
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("theirs"))));
            ASSERT_TRUE(QFile::link(home.path(QStringLiteral("theirs")), home.path(QStringLiteral("xdg/runtime/kavrit"))));
        }
        QProcess first;
        first.setProcessEnvironment(env);
        startAndWaitForWindow(first);
        if (HasFatalFailure())
            return;

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(kavritBinary(), {});
        ASSERT_TRUE(second.waitForStarted(10000));
        ASSERT_TRUE(second.waitForFinished(20000)) << "the second copy kept running";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);

        // The first copy is still there and still quits cleanly. On a loaded machine the window
        // list can lag behind the hand-over, so look for the window until a deadline.
        EXPECT_EQ(first.state(), QProcess::Running);
        EXPECT_TRUE(waitForKavritWindow(first, 20000));
        terminateAndExpectCleanExit(first);
        EXPECT_TRUE(QDir(home.path(QStringLiteral("theirs"))).isEmpty());
        EXPECT_TRUE(QDir(home.path(QStringLiteral("tmp"))).entryList({QStringLiteral("kavrit-*")}, QDir::AllEntries).isEmpty());
    }
}

// On a Wayland desktop the window is the compositor's own, not XWayland's: under a headless
// weston it shows its first frame (a buffer attached to the "Kavrit" top-level's surface and
// committed, as the protocol log of the client says) and quits cleanly on SIGTERM.
TEST(Launch, OpensANativeWaylandWindowAndQuitsCleanlyOnSigterm)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "needs weston (scripts/packages.txt)";
    kavrit::test::TempHome home;
    const QString socket = QStringLiteral("kavrit-test");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    QProcess weston;
    weston.setProcessEnvironment(env);
    weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    weston.setStandardOutputFile(QProcess::nullDevice());
    weston.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                                            QStringLiteral("--idle-time=0"), QStringLiteral("--log=") + home.path(QStringLiteral("weston.log"))});
    ASSERT_TRUE(weston.waitForStarted(10000));
    const QString socketPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + socket;
    QDeadlineTimer listening(30000);
    while (!QFileInfo::exists(socketPath) && !listening.hasExpired() && weston.state() == QProcess::Running)
        weston.waitForFinished(100);
    ASSERT_TRUE(QFileInfo::exists(socketPath)) << "weston never listened";

    env = launchEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    // As on X11: the GL driver's one-time blocks, which leak checking cannot name, are left
    // out; the window draws into shared memory.
    env.insert(QStringLiteral("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"), QStringLiteral("none"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    p.start(kavritBinary(), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The protocol log: which surface is the "Kavrit" top-level's, and a buffer committed on it.
    const QRegularExpression xdgSurface(QStringLiteral(R"(get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\))"));
    const QRegularExpression toplevel(QStringLiteral(R"(xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\))"));
    QHash<QString, QString> surfaceOfXdg, surfaceOfToplevel;
    QString window;
    bool attached = false, framed = false;
    QByteArray pending;
    QDeadlineTimer deadline(60000);
    while (!framed && !deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        pending += p.readAllStandardError();
        qsizetype end;
        while (!framed && (end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (const auto m = xdgSurface.match(line); m.hasMatch())
                surfaceOfXdg.insert(m.captured(1), m.captured(2));
            else if (const auto t = toplevel.match(line); t.hasMatch())
                surfaceOfToplevel.insert(t.captured(2), surfaceOfXdg.value(t.captured(1)));
            else if (line.contains(QStringLiteral(".set_title(\"Kavrit\")")))
                window = surfaceOfToplevel.value(line.section(u'@', 1).section(u'.', 0, 0));
            else if (!window.isEmpty() && line.contains(QStringLiteral("-> wl_surface@") + window + QStringLiteral(".attach(wl_buffer@")))
                attached = true;
            else if (attached && line.contains(QStringLiteral("-> wl_surface@") + window + QStringLiteral(".commit()")))
                framed = true;
        }
    }
    EXPECT_TRUE(framed) << "no frame of the Kavrit window reached the compositor";
    terminateAndExpectCleanExit(p);
    if (p.exitCode() != 0) {
        // What the program said, less the protocol log.
        const QString rest = QString::fromUtf8(pending + p.readAllStandardError());
        for (const QString &line : rest.split(u'\n'))
            if (!line.startsWith(u'['))
                ADD_FAILURE() << line.toStdString();
    }
    weston.terminate();
    EXPECT_TRUE(weston.waitForFinished(10000));
}
