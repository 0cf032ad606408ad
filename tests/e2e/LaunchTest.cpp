#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <sys/resource.h>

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

// Starts the program and waits for its main window.
void startAndWaitForWindow(QProcess &p)
{
    p.setProcessEnvironment(launchEnvironment());
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(kavritBinary(), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QDeadlineTimer deadline(60000);
    bool shown = false;
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        if ((shown = kavritWindowExists()))
            break;
        QThread::msleep(200);
    }
    ASSERT_TRUE(shown) << "the main window never appeared";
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

TEST(Launch, ASecondCopyHandsOverToTheRunningOneAndQuits)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (make test provides one with xvfb-run)";

    kavrit::test::TempHome home;
    QProcess first;
    startAndWaitForWindow(first);
    if (HasFatalFailure())
        return;

    QProcess second;
    second.setProcessEnvironment(launchEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(kavritBinary(), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second copy kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The first copy is still there and still quits cleanly. On a loaded machine the window
    // list can lag behind the hand-over, so look for the window until a deadline.
    EXPECT_EQ(first.state(), QProcess::Running);
    QDeadlineTimer deadline(20000);
    bool shown = false;
    while (!deadline.hasExpired() && first.state() == QProcess::Running && !(shown = kavritWindowExists()))
        QThread::msleep(200);
    EXPECT_TRUE(shown);
    terminateAndExpectCleanExit(first);
}
