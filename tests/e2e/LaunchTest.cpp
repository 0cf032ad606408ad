#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString kavritBinary() { return QStringLiteral(KAVRIT_BINARY); }

// True once an X window titled "Kavrit" exists on the display.
bool kavritWindowExists()
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!p.waitForFinished(5000))
        return false;
    return p.readAllStandardOutput().contains("\"Kavrit\"");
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
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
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

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}
