#include "app/services/git/GitRunner.h"
#include "app/platform/ChildProcess.h"
#include "app/platform/DescriptorLimit.h"
#include "app/platform/SessionBus.h"
#include "app/platform/terminal/PtyProcess.h"
#include "tests/support/ChildRole.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace kavrit {
namespace {

const QString report = QStringLiteral("ulimit -n; echo \"bus=${DBUS_SESSION_BUS_ADDRESS-none}\"");

// Every child starts as the program itself was started: with the descriptor limit it was
// given, not the one it raised for itself, and without the session-bus address it set so that
// no library launches a bus. Forked on a pty, spawned by the runner, started by QProcess.
TEST(ChildProcess, ChildrenStartWithTheLimitAndEnvironmentTheProgramWasGiven)
{
    rlimit given{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &given), 0);
    if (given.rlim_max < 1024)
        GTEST_SKIP() << "the hard limit leaves no room to raise the soft one";
    test::TempHome home;   // a runtime folder with no user bus in it
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_NOFILE, &given);
        if (hadBus)
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    });
    rlimit low = given;
    low.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    // What start-up does.
    platform::SessionBus::preventAutolaunch();
    platform::raiseDescriptorLimit();
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), platform::SessionBus::disabledAddress);
    EXPECT_FALSE(platform::SessionBus::available());
    rlimit raised{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, given.rlim_max);
    const QByteArray expected = "512\nbus=none\n";

    QProcess qprocess;
    qprocess.setProgram(QStringLiteral("/bin/sh"));
    qprocess.setArguments({QStringLiteral("-c"), report});
    platform::ChildProcess::prepare(qprocess);
    qprocess.start();
    ASSERT_TRUE(qprocess.waitForFinished(20000));
    EXPECT_EQ(qprocess.readAllStandardOutput(), expected) << "QProcess";

    // The runner's child has the limit from its first instruction on.
    ChildRun::Spec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"), report};
    spec.environment = ChildRun::environmentWith({});
    EXPECT_EQ(ChildRun::run(spec).output, expected) << "runner";

    platform::PtyProcess pty;
    QByteArray screen;
    pty.setOutputSink([&](QByteArrayView chunk) { screen += chunk.toByteArray(); });
    bool finished = false;
    QObject::connect(&pty, &platform::PtyProcess::finished, [&] { finished = true; });
    ASSERT_TRUE(pty.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), report},
                          platform::ChildProcess::environment().toStringList(), home.home(), 24, 80));
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_EQ(screen.replace("\r\n", "\n"), expected) << "pty";
}

// A guarded child passes its input, output and exit status through and starts with the signal
// dispositions an unguarded one has; its group ends as a whole when it ends (what it left
// behind too, SIGTERM ignored or not), when it is asked to end, and at once when killed.
TEST(ChildProcess, AGuardedChildEndsWithItsWholeGroup)
{
    const auto started = [](QProcess &process, const QString &script, bool guarded) {
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), script});
        if (guarded)
            platform::ChildProcess::prepareGroup(process);
        process.start();
        return process.waitForStarted(5000);
    };
    const QString dispositions = QStringLiteral("grep -E '^Sig(Ign|Blk)' /proc/self/status");
    QProcess plain;
    QProcess guarded;
    ASSERT_TRUE(started(plain, dispositions, false) && started(guarded, dispositions, true));
    ASSERT_TRUE(plain.waitForFinished(10000) && guarded.waitForFinished(10000));
    EXPECT_EQ(guarded.readAllStandardOutput(), plain.readAllStandardOutput());

    QProcess echo;
    ASSERT_TRUE(started(echo, QStringLiteral("read line; echo \"got $line\"; exit 3"), true));
    echo.write("hi\n");
    ASSERT_TRUE(echo.waitForFinished(10000));
    EXPECT_EQ(echo.readAllStandardOutput(), "got hi\n");
    EXPECT_EQ(echo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(echo.exitCode(), 3);

    // A child that starts one ignoring SIGTERM (it names its id) and ends, or waits for it.
    const QString leaves = QStringLiteral("(trap '' TERM; exec sleep 300) & echo $!");
    enum class End { itself, asked, killed };
    for (const End end : {End::itself, End::asked, End::killed}) {
        SCOPED_TRACE(int(end));
        QProcess process;
        ASSERT_TRUE(started(process, end == End::itself ? leaves : leaves + QStringLiteral("; wait"), true));
        ASSERT_TRUE(process.waitForReadyRead(10000));
        const qint64 left = process.readAllStandardOutput().trimmed().toLongLong();
        ASSERT_GT(left, 1);
        if (end == End::asked)
            process.terminate();
        else if (end == End::killed)
            platform::ChildProcess::killGroup(process);
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_TRUE(test::waitUntil([&] { return test::processEnded(left); }, 10000));
        if (!test::processEnded(left))
            ::kill(pid_t(left), SIGKILL);
    }
}

} // namespace
} // namespace kavrit
