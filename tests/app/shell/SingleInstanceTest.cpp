#include "app/platform/SingleInstance.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kavrit::platform::SingleInstance;
using kavrit::test::waitUntil;

namespace {

} // namespace

TEST(SingleInstance, SecondCopyActivatesTheFirstAndAReleasedSocketIsFree)
{
    kavrit::test::TempHome home;
    SingleInstance first;
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    EXPECT_EQ(first.start(), SingleInstance::Role::primary);  // decided once

    // The socket sits in the private runtime folder and is named after the application id.
    const QString path = first.socketPath();
    EXPECT_TRUE(path.startsWith(home.path(QStringLiteral("xdg/runtime/kavrit/"))));
    EXPECT_TRUE(path.endsWith(QStringLiteral("app.kavrit.Kavrit.activate-existing")));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SingleInstance second;
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
    ASSERT_TRUE(second.otherInstance().has_value());
    EXPECT_EQ(second.otherInstance()->pid, qint64(::getpid()));
    EXPECT_EQ(second.otherInstance()->executable, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));

    first.release();
    SingleInstance third;
    EXPECT_EQ(third.start(), SingleInstance::Role::primary);
}

TEST(SingleInstance, LeftoverSocketOfADeadCopyIsReplaced)
{
    kavrit::test::TempHome home;
    SingleInstance probe;
    const QString path = probe.socketPath();
    ASSERT_TRUE(kavrit::test::writeFile(path, ""));  // what a killed copy leaves behind
    EXPECT_EQ(probe.start(), SingleInstance::Role::primary);
}

TEST(SingleInstance, IgnoresAnythingButTheActivationLine)
{
    kavrit::test::TempHome home;
    SingleInstance first;
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    QLocalSocket chatty;
    chatty.connectToServer(first.socketPath());
    ASSERT_TRUE(chatty.waitForConnected(2000));
    chatty.write(QByteArray(200, 'x') + "\nactivate");
    chatty.flush();
    waitUntil([&] { return chatty.state() == QLocalSocket::UnconnectedState; }, 1000);
    EXPECT_EQ(activations, 0);
}
