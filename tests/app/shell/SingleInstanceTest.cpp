#include "app/base/DataPaths.h"
#include "app/base/NoticeBoard.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/UserRuntimeDir.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/KavritApp.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using kavrit::platform::SingleInstance;
namespace DataPaths = kavrit::DataPaths;
namespace UserRuntimeDir = kavrit::platform::UserRuntimeDir;
using kavrit::test::waitUntil;

namespace {

// Another user's claim on the usual runtime folder, as one could make it in /tmp before us:
// a link to a folder of theirs.
bool claimRuntimeFolder(const QString &folder, const QString &elsewhere)
{
    return QDir().mkpath(elsewhere) && QFile::link(elsewhere, folder);
}

} // namespace

TEST(SingleInstance, SecondCopyActivatesTheFirstAndAReleasedSocketIsFree)
{
    kavrit::test::TempHome home;
    SingleInstance first(DataPaths::dataDir());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    EXPECT_EQ(first.start(), SingleInstance::Role::primary);  // decided once

    // The socket sits in the data folder, the user's alone, named after the application id.
    const QString path = first.socketPath();
    EXPECT_EQ(path, home.dataDir() + QStringLiteral("/app.kavrit.Kavrit.activate-existing"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SingleInstance second(DataPaths::dataDir());
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
    ASSERT_TRUE(second.otherInstance().has_value());
    EXPECT_EQ(second.otherInstance()->pid, qint64(::getpid()));
    EXPECT_EQ(second.otherInstance()->executable, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));

    first.release();
    SingleInstance third(DataPaths::dataDir());
    EXPECT_EQ(third.start(), SingleInstance::Role::primary);
}

TEST(SingleInstance, LeftoverSocketOfADeadCopyIsReplaced)
{
    kavrit::test::TempHome home;
    SingleInstance probe(DataPaths::dataDir());
    const QString path = probe.socketPath();
    ASSERT_TRUE(kavrit::test::writeFile(path, ""));  // what a killed copy leaves behind
    EXPECT_EQ(probe.start(), SingleInstance::Role::primary);
}

TEST(SingleInstance, IgnoresAnythingButTheActivationLine)
{
    kavrit::test::TempHome home;
    SingleInstance first(DataPaths::dataDir());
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
// own (mkdtemp, 0700, never the one refused) for the whole run, and the single instance does
// not depend on it: the copies meet in the data folder.
TEST(SingleInstance, ARefusedRuntimeFolderChangesNothingForTheCheck)
{
    kavrit::test::TempHome home;
    const auto cleanup = qScopeGuard([] { UserRuntimeDir::removeFallback(); });
    const QString usual = home.path(QStringLiteral("xdg/runtime/kavrit"));
    const QString theirs = home.path(QStringLiteral("theirs"));
    ASSERT_TRUE(claimRuntimeFolder(usual, theirs));

    const QString folder = UserRuntimeDir::path();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(home.path(QStringLiteral("tmp/kavrit-"))));
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(UserRuntimeDir::filePath(QStringLiteral("hooks")), folder + QStringLiteral("/hooks"));
    // Chosen once: the usual folder freed later does not move the run's files.
    ASSERT_TRUE(QFile::remove(usual));
    EXPECT_EQ(UserRuntimeDir::path(), folder);

    SingleInstance first(DataPaths::dataDir());
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    SingleInstance second(DataPaths::dataDir());
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));
    // Nothing was written into the folder refused.
    EXPECT_TRUE(QDir(theirs).isEmpty());

    UserRuntimeDir::removeFallback();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The data folder's lock holds the first copy's claim for its whole life: a later copy that
// cannot reach it (its socket removed, or answering as nobody) never runs beside it, says so
// and stops; once the first has gone the next copy runs.
TEST(SingleInstance, ACopyThatCannotReachTheRunningOneNeverRunsBesideIt)
{
    kavrit::test::TempHome home;
    SingleInstance first(DataPaths::dataDir());
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    ASSERT_TRUE(QFile::remove(first.socketPath()));   // as a cleaner of old files would

    QString told;
    kavrit::AppDelegate second;
    second.setRefusalForTesting([&](const QString &text) { told = text; });
    EXPECT_FALSE(second.applicationDidFinishLaunching());
    EXPECT_EQ(second.instance().role(), SingleInstance::Role::blocked);
    EXPECT_TRUE(told.contains(home.dataDir())) << told.toStdString();

    first.release();
    SingleInstance third(DataPaths::dataDir());
    EXPECT_EQ(third.start(), SingleInstance::Role::primary);
    third.release();

    // Any holder of the lock counts, a copy of this user that is not listening at all.
    const int holder = ::open(QFile::encodeName(third.lockPath()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    const auto unlock = qScopeGuard([holder] { ::close(holder); });
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    SingleInstance fourth(DataPaths::dataDir());
    EXPECT_EQ(fourth.start(), SingleInstance::Role::blocked);
    EXPECT_FALSE(fourth.listening());
}

// A socket path too long for an address still works, the same for every copy.
TEST(SingleInstance, ADataFolderDeepEnoughForALongSocketPathStillMeets)
{
    kavrit::test::TempHome home;
    const QString deep = home.path(QStringLiteral("data/") + QString(90, u'd'));
    ASSERT_TRUE(QDir().mkpath(deep));
    SingleInstance first(deep);
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    EXPECT_TRUE(first.listening());
    EXPECT_TRUE(QFileInfo(first.socketPath()).exists());
    SingleInstance second(deep);
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitUntil([&] { return activations == 1; }));
    first.release();
    EXPECT_FALSE(QFileInfo(first.socketPath()).exists());
}

// Another user's program listening where a later copy looks is never talked to: the copy that
// holds the data takes the name back, says so in the window, and a later copy reaches it.
TEST(SingleInstance, AnotherUsersProgramAtTheNameIsReplacedAndToldOf)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // The system's own, which another user can run (one under a home may not be).
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (::getuid() != 0 || setpriv.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "needs root, setpriv and python3 to listen as another user";
    kavrit::test::TempHome home;
    const QString data = DataPaths::dataDir();
    // Open for the moment it takes them to bind, reached through a handle on the folder (the
    // folders above stay closed); the user's alone again before the start.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0777), 0);
    const int handle = ::open(QFile::encodeName(data).constData(), O_PATH | O_DIRECTORY);
    ASSERT_GE(handle, 0);
    const QString name = QStringLiteral("/proc/self/fd/%1/app.kavrit.Kavrit.activate-existing").arg(handle);
    QProcess stranger;
    stranger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    stranger.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                             python, QStringLiteral("-c"),
                             QStringLiteral("import socket,sys\n"
                                            "s=socket.socket(socket.AF_UNIX)\n"
                                            "s.bind(sys.argv[1])\n"
                                            "s.listen(4)\n"
                                            "print('ready',flush=True)\n"
                                            "sys.stdin.read()\n"),
                             name});
    ASSERT_TRUE(stranger.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        stranger.kill();
        stranger.waitForFinished(5000);
    });
    ::close(handle);
    ASSERT_TRUE(waitUntil([&] { return stranger.readAllStandardOutput().contains("ready"); }));
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0700), 0);

    kavrit::KavritApp app;
    app.store();
    const SingleInstance &mine = app.appDelegate().instance();
    EXPECT_EQ(mine.role(), SingleInstance::Role::primary);
    EXPECT_TRUE(mine.listening());
    EXPECT_EQ(mine.foreignHolder(), std::optional<uint>(65534));
    const QList<kavrit::Notice> &shown = app.notices().notices();
    const auto told = std::find_if(shown.begin(), shown.end(),
                                   [](const kavrit::Notice &n) { return n.textKey == QLatin1String("notice.instanceNameTaken"); });
    ASSERT_NE(told, shown.end());
    EXPECT_TRUE(told->text().contains(QStringLiteral("65534"))) << told->text().toStdString();

    SingleInstance later(data);
    EXPECT_EQ(later.start(), SingleInstance::Role::secondary);
    ASSERT_TRUE(later.otherInstance().has_value());
    EXPECT_EQ(later.otherInstance()->pid, qint64(::getpid()));
}
