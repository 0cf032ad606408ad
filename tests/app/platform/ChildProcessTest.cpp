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

// A script that leaves three processes behind for its guard to end, each adding its id to
// `report`: a child ignoring SIGTERM, one in a session of its own, and a daemon (its own session,
// its parent gone at once, SIGTERM ignored), which only a subreaper sees again. Once all three
// are there it writes their ids, then ends or (`waits`) waits for them.
QString leaving(const QString &report, bool waits)
{
    return QStringLiteral("(trap '' TERM; exec sh -c 'echo $$ >> \"$0\"; exec sleep 300' '%1') &\n"
                          "setsid sh -c 'echo $$ >> \"$0\"; exec sleep 300' '%1' &\n"
                          "setsid -f sh -c 'trap \"\" TERM; echo $$ >> \"$0\"; exec sleep 300' '%1'\n"
                          "until [ \"$(cat '%1' 2>/dev/null | wc -l)\" -ge 3 ]; do sleep 0.01; done\n"
                          "cat '%1'\n")
               .arg(report)
        + (waits ? QStringLiteral("wait\n") : QString());
}

QList<qint64> idsIn(const QByteArray &lines)
{
    QList<qint64> ids;
    for (const QByteArray &line : lines.split('\n'))
        if (line.trimmed().toLongLong() > 1)
            ids.append(line.trimmed().toLongLong());
    return ids;
}

// None of them runs (the guard waited for each before it ended), else they are killed here.
void expectEnded(const QList<qint64> &ids)
{
    for (const qint64 id : ids) {
        EXPECT_TRUE(test::processEnded(id)) << id;
        if (!test::processEnded(id))
            ::kill(pid_t(id), SIGKILL);
    }
}

// A guarded child passes its input, output and exit status through and starts with the signal
// dispositions an unguarded one has; its whole tree ends when it ends (what it left behind too,
// in a session of its own or not, SIGTERM ignored or not), when it is asked to end, and at once
// when killed; the guard ends only then.
TEST(ChildProcess, AGuardedChildEndsWithItsWholeTree)
{
    ASSERT_FALSE(platform::ChildProcess::guardProgram().isEmpty());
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
    QProcess signalled;
    ASSERT_TRUE(started(signalled, QStringLiteral("kill -TERM $$"), true));
    ASSERT_TRUE(signalled.waitForFinished(10000));
    EXPECT_EQ(signalled.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(signalled.exitCode(), SIGTERM);

    enum class End { itself, asked, killed };
    for (const End end : {End::itself, End::asked, End::killed}) {
        SCOPED_TRACE(int(end));
        test::TempHome home;
        QProcess process;
        ASSERT_TRUE(started(process, leaving(home.path(QStringLiteral("ids")), end != End::itself), true));
        QByteArray output;
        ASSERT_TRUE(test::waitUntil([&] {
            output += process.readAllStandardOutput();
            return idsIn(output).size() == 3;
        }, 10000));
        if (end == End::asked)
            platform::ChildProcess::endGroup(process);
        else if (end == End::killed)
            platform::ChildProcess::killGroup(process);
        EXPECT_TRUE(process.waitForFinished(10000));
        expectEnded(idsIn(output));
    }
}

// The runner's child ends whole too: when it ends by itself, and when it runs out of time.
TEST(ChildProcess, ARunnersChildEndsWithItsWholeTree)
{
    for (const bool timedOut : {false, true}) {
        SCOPED_TRACE(timedOut ? "timed out" : "ended");
        test::TempHome home;
        QByteArray output;
        ChildRun::Spec spec;
        spec.program = QStringLiteral("/bin/sh");
        spec.arguments = {QStringLiteral("-c"), leaving(home.path(QStringLiteral("ids")), timedOut)};
        spec.environment = ChildRun::environmentWith({});
        spec.onOutput = [&](QByteArrayView chunk) { output += chunk.toByteArray(); };
        spec.onTick = [&] { return timedOut && idsIn(output).size() == 3; };
        spec.tickMs = 20;
        const ChildRun::Result result = ChildRun::run(spec);
        EXPECT_EQ(result.outcome, timedOut ? ChildRun::Result::Outcome::cancelled : ChildRun::Result::Outcome::finished);
        ASSERT_EQ(idsIn(output).size(), 3) << output.constData();
        expectEnded(idsIn(output));
    }
}

} // namespace
} // namespace kavrit
