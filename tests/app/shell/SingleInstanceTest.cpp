#include "app/platform/SingleInstance.h"
#include "app/platform/UserRuntimeDir.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kavrit::platform::SingleInstance;
namespace UserRuntimeDir = kavrit::platform::UserRuntimeDir;
using kavrit::test::waitUntil;

namespace {

// Another user's claim on the usual runtime folder, as one could make it in /tmp before us:
// a link to a folder of theirs, or a folder of theirs open to all (only root can make one
// owned by someone else here).
enum class Claim { link, foreignFolder };

bool claim(Claim how, const QString &folder, const QString &elsewhere)
{
    if (how == Claim::link)
        return QDir().mkpath(elsewhere) && QFile::link(elsewhere, folder);
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0
           && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
}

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

// When another user holds the usual runtime folder, the run takes a private folder of its
// own (mkdtemp, 0700, never the one refused) and the single instance still holds: the second
// copy finds the first through a name in the abstract namespace.
TEST(SingleInstance, ARefusedRuntimeFolderFallsBackToAPrivateOneAndStillFindsTheFirstCopy)
{
    for (Claim how : {Claim::link, Claim::foreignFolder}) {
        if (how == Claim::foreignFolder && ::getuid() != 0)
            continue;   // a folder of another owner needs root to make
        kavrit::test::TempHome home;
        const auto cleanup = qScopeGuard([] { UserRuntimeDir::removeFallback(); });
        const QString usual = home.path(QStringLiteral("xdg/runtime/kavrit"));
        ASSERT_TRUE(claim(how, usual, home.path(QStringLiteral("theirs"))));
        ASSERT_TRUE(UserRuntimeDir::isFallback());

        const QString folder = UserRuntimeDir::path();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_TRUE(folder.startsWith(home.path(QStringLiteral("tmp/kavrit-"))));
        EXPECT_EQ(UserRuntimeDir::path(), folder);   // one folder for the whole run
        struct stat st = {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(UserRuntimeDir::filePath(QStringLiteral("hooks")), folder + QStringLiteral("/hooks"));
        // Nothing was written into the folder refused.
        EXPECT_TRUE(QDir(home.path(QStringLiteral("theirs"))).isEmpty());

        SingleInstance first;
        int activations = 0;
        QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
        ASSERT_EQ(first.start(), SingleInstance::Role::primary);
        EXPECT_FALSE(QFileInfo::exists(first.socketPath()));
        SingleInstance second;
        EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
        EXPECT_TRUE(waitUntil([&] { return activations == 1; }));
        first.release();
        SingleInstance third;
        EXPECT_EQ(third.start(), SingleInstance::Role::primary);
        third.release();

        UserRuntimeDir::removeFallback();
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

// Another user who takes the abstract name first is never talked to: this copy runs on its
// own rather than hand over to them.
TEST(SingleInstance, AnAbstractNameHeldByAnotherUserIsNotAnsweredTo)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // The system's own, which another user can run (one under a home may not be).
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (::getuid() != 0 || setpriv.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "needs root, setpriv and python3 to listen as another user";
    kavrit::test::TempHome home;
    const auto cleanup = qScopeGuard([] { UserRuntimeDir::removeFallback(); });
    ASSERT_TRUE(claim(Claim::link, home.path(QStringLiteral("xdg/runtime/kavrit")), home.path(QStringLiteral("theirs"))));
    SingleInstance mine;
    QProcess stranger;
    stranger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    stranger.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                             python, QStringLiteral("-c"),
                             QStringLiteral("import socket,sys\n"
                                            "s=socket.socket(socket.AF_UNIX)\n"
                                            "s.bind(b'\\0'+sys.argv[1].encode())\n"
                                            "s.listen(4)\n"
                                            "print('ready',flush=True)\n"
                                            "c,_=s.accept()\n"
                                            "print('accepted',flush=True)\n"
                                            "sys.stdin.read()\n"),
                             mine.abstractName()});
    ASSERT_TRUE(stranger.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        stranger.kill();
        stranger.waitForFinished(5000);
    });
    ASSERT_TRUE(waitUntil([&] { return stranger.readAllStandardOutput().contains("ready"); }));
    EXPECT_EQ(mine.start(), SingleInstance::Role::standalone);
    EXPECT_FALSE(mine.otherInstance().has_value());
}
