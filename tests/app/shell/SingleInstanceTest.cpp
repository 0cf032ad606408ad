#include "app/base/DataPaths.h"
#include "app/base/L10n.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/UserRuntimeDir.h"
#include "app/shell/AppDelegate.h"
#include "app/store/StateFile.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// A data folder that is not the user's own is not used: one of another user, one its group or
// every user may write in, one holding another user's lock (held, as their running copy would),
// socket, store or anything deeper, one named through another user's link. Whoever can write
// there could take the name first, remove the lock under a running copy (the next start was a
// second window on the same data), put links or a store of theirs where the data goes (their
// state.json restored a session whose command ran as the user) or point the link at their own
// folder. The start stops, says why and where the data would go, and makes nothing there, nor
// narrows the folder. A folder of the user's that others may only read is used and closed.
TEST(SingleInstance, ADataFolderThatIsNotTheUsersOwnIsNotUsed)
{
    const bool root = ::geteuid() == 0;
    constexpr uid_t stranger = 65534;
    const auto chownTo = [](const QString &path, uid_t uid) {
        return ::lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)) == 0;
    };
    struct Case {
        const char *what;
        bool needsRoot;
        std::function<bool(const QString &folder, SingleInstance &names)> make;
        const char *key;   // the why in the refusal; empty: used
    };
    int holder = -1;
    int listener = -1;
    const auto closeAll = qScopeGuard([&] {
        if (holder >= 0)
            ::close(holder);
        if (listener >= 0)
            ::close(listener);
    });
    const QList<Case> cases = {
        {"open to every user", false,
         [](const QString &folder, SingleInstance &) { return ::chmod(QFile::encodeName(folder).constData(), 0777) == 0; },
         "instance.openToAll"},
        {"another user's", true, [&](const QString &folder, SingleInstance &) { return chownTo(folder, stranger); },
         "instance.foreignOwner"},
        {"another user's lock, held", true,
         [&](const QString &, SingleInstance &names) {
             holder = ::open(QFile::encodeName(names.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
             return holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0 && chownTo(names.lockPath(), stranger);
         },
         "instance.foreignEntry"},
        {"another user's socket", true,
         [&](const QString &, SingleInstance &names) {
             listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray path = QFile::encodeName(names.socketPath());
             std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
             return ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                    && ::listen(listener, 4) == 0 && chownTo(names.socketPath(), stranger);
         },
         "instance.foreignEntry"},
        {"open to its group", false,
         [](const QString &folder, SingleInstance &) { return ::chmod(QFile::encodeName(folder).constData(), 0770) == 0; },
         "instance.openToGroup"},
        {"another user's store", true,
         [&](const QString &folder, SingleInstance &) {
             const QString store = QDir(folder).filePath(QStringLiteral("state.json"));
             return kavrit::test::writeFile(store, "{}") && chownTo(store, stranger);
         },
         "instance.foreignEntry"},
        {"another user's link, deep inside", true,
         [&](const QString &folder, SingleInstance &) {
             const QString deep = QDir(folder).filePath(QStringLiteral("runs/notes"));
             const QString link = deep + QStringLiteral("/latest");
             return QDir().mkpath(deep) && QFile::link(QStringLiteral("/tmp"), link) && chownTo(link, stranger);
         },
         "instance.foreignEntry"},
        {"named through another user's link", true,
         [&](const QString &folder, SingleInstance &) {
             const QString link = QFileInfo(folder).absolutePath() + QStringLiteral("/their-link");
             if (!QFile::link(folder, link) || !chownTo(link, stranger))
                 return false;
             qputenv("KAVRIT_DATA_DIR", QFile::encodeName(link));
             return true;
         },
         "instance.foreignLink"},
        {"the user's, others may read", false,
         [](const QString &folder, SingleInstance &) { return ::chmod(QFile::encodeName(folder).constData(), 0755) == 0; },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            std::printf("not tried, needs root to make another user's files: %s\n", c.what);
            continue;
        }
        kavrit::test::TempHome home;
        const QString folder = home.dataDir();
        SingleInstance names(folder);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);   // as the program makes it
        ASSERT_TRUE(c.make(folder, names));
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        struct stat was {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &was), 0);

        QString told;
        kavrit::AppDelegate delegate;
        delegate.setRefusalForTesting([&](const QString &text) { told = text; });
        const bool started = delegate.applicationDidFinishLaunching();
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &now), 0);
        if (QByteArray(c.key).isEmpty()) {
            EXPECT_TRUE(started);
            EXPECT_EQ(delegate.instance().role(), SingleInstance::Role::primary);
            EXPECT_EQ(now.st_mode & 0777, 0700u);
            EXPECT_TRUE(told.isEmpty());
            continue;
        }
        EXPECT_FALSE(started);
        EXPECT_EQ(delegate.instance().role(), SingleInstance::Role::foreign);
        EXPECT_TRUE(delegate.keepsOffTheData());
        // Why, where the data would go, and what to do instead.
        const QString why = kavrit::L10n::shared().text(QString::fromLatin1(c.key));
        EXPECT_TRUE(told.startsWith(why.left(why.indexOf(u'%')))) << told.toStdString();
        EXPECT_TRUE(told.contains(folder)) << told.toStdString();
        if (c.needsRoot) {
            EXPECT_TRUE(told.contains(QStringLiteral("65534"))) << told.toStdString();
        }
        EXPECT_TRUE(told.contains(DataPaths::usualDataDir())) << told.toStdString();
        // Nothing made there, nothing changed.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), before);
        EXPECT_EQ(now.st_mode, was.st_mode);
        if (holder >= 0)
            ::close(std::exchange(holder, -1));
        if (listener >= 0)
            ::close(std::exchange(listener, -1));
    }
}

// A data folder named through the user's own link is resolved once, at start: every save goes
// where the start looked, however the link is pointed since (its owner pointed it at their
// folder, and the next saves went there).
TEST(SingleInstance, ADataFolderNamedThroughALinkKeepsItsSavesWhereTheStartLooked)
{
    kavrit::test::TempHome home;
    const QString mine = home.dataDir();
    const QString theirs = home.path(QStringLiteral("theirs"));
    const QString link = home.path(QStringLiteral("data-link"));
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_TRUE(QFile::link(mine, link));
    qputenv("KAVRIT_DATA_DIR", QFile::encodeName(link));

    kavrit::AppDelegate delegate;
    QString told;
    delegate.setRefusalForTesting([&](const QString &text) { told = text; });
    ASSERT_TRUE(delegate.applicationDidFinishLaunching()) << told.toStdString();
    EXPECT_EQ(delegate.instance().folder(), mine);
    kavrit::StateFile state(DataPaths::dataFile(QStringLiteral("state.json")), false);
    ASSERT_TRUE(state.writeNow("{\"first\": true}\n"));

    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(theirs, link));
    ASSERT_TRUE(state.writeNow("{\"second\": true}\n"));
    kavrit::StateFile later(DataPaths::dataFile(QStringLiteral("state.json")), false);
    ASSERT_TRUE(later.writeNow("{\"third\": true}\n"));

    EXPECT_EQ(kavrit::test::readFile(QDir(mine).filePath(QStringLiteral("state.json"))), QByteArray("{\"third\": true}\n"));
    EXPECT_TRUE(QDir(theirs).isEmpty()) << QDir(theirs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
}
