/*
 * Checks how the environment of the user's login shell is captured, parsed and merged into that of
 * child processes. The parse tests feed raw bytes or lists straight to the pure functions. The
 * fixture tests run a small script as the login shell, either directly through capture or in the
 * background through prewarm and recapture, whose result is then read with captured and
 * environment. That result and the shell path are shared by the whole process, so the fixture
 * resets them around each test.
 */
#include "app/base/LoginEnv.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

QStringList entries(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *e : list)
        out.append(QString::fromUtf8(e));
    return out;
}

// A stand-in login shell: checks it was asked for a login, interactive shell and then runs
// the body (sh syntax).
QString writeShell(const QTemporaryDir &dir, const QByteArray &body)
{
    // The name is fixed, so a second call with the same folder overwrites the earlier script.
    const QString path = dir.filePath(QStringLiteral("fake-shell"));
    // A wrong option makes the script exit with 3, which shows up as a failed capture. The command
    // passed after -c is ignored, so the body has to print the marker and the entries itself.
    const QByteArray script = "#!/bin/sh\n"
                              "[ \"$1\" = -l ] && [ \"$2\" = -i ] && [ \"$3\" = -c ] || exit 3\n"
                              + body + "\n";
    EXPECT_TRUE(test::writeFile(path, script));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}


class LoginEnvTest : public ::testing::Test {
protected:
    void SetUp() override { LoginEnv::resetForTesting(); }
    void TearDown() override
    {
        // The script is deleted together with dir once this test is over, so its path must not
        // stay set for the next one.
        LoginEnv::setShellForTesting({});
        LoginEnv::resetForTesting();
    }
    QTemporaryDir dir;
};

} // namespace

TEST(LoginEnvParse, KeepsEntriesAfterTheLastMarker)
{
    // The length is given because the marker starts and ends with a NUL byte; without it the array
    // would stop at the first one. Two NULs and the six characters between them make 8.
    const QByteArray marker("\0ZQ-ENV\0", 8);
    struct Case {
        QByteArray output;
        std::optional<QStringList> want;
    };
    // Entries end at a NUL, not at a line feed, so MULTI keeps its line break. The empty piece and
    // NOEQUALS are dropped, and B=x=y stays whole despite its second equals sign.
    const Case cases[] = {
        {"Welcome!\n" + marker + QByteArray("A=1\0B=x=y\0", 10), entries({"A=1", "B=x=y"})},
        {marker + QByteArray("OLD=1\0", 6) + marker + QByteArray("NEW=2\0", 6), entries({"NEW=2"})},
        {marker + QByteArray("MULTI=a\nb\0\0NOEQUALS\0", 20), entries({"MULTI=a\nb"})},
        // Invalid UTF-8 drops only that piece.
        {marker + QByteArray("BAD=\xff\xfe\0GOOD=1\0", 15), entries({"GOOD=1"})},
        {QByteArray("A=1\0", 4), std::nullopt},           // no marker
        {marker + QByteArray("junk\0", 5), std::nullopt},  // nothing with "="
    };
    // No tool folders are passed, so no PATH entry is added to the expected lists.
    for (const Case &c : cases)
        EXPECT_EQ(LoginEnv::parseOutput(c.output, {}), c.want) << c.output.toHex().constData();
}

TEST(LoginEnvParse, CompletesPathWithMissingToolFolders)
{
    const QByteArray marker("\0ZQ-ENV\0", 8);
    // Adding /d rebuilds the list, and the empty segment between the two colons disappears.
    EXPECT_EQ(LoginEnv::parseOutput(marker + QByteArray("PATH=/usr/bin::/bin\0", 20), {"/d"}),
              entries({"PATH=/usr/bin:/bin:/d"}));
    // /d is already there, so the value comes back untouched, empty segment included.
    EXPECT_EQ(LoginEnv::parseOutput(marker + QByteArray("PATH=/usr/bin::/d\0", 18), {"/d"}),
              entries({"PATH=/usr/bin::/d"}));
    // Without a captured PATH, one is made from the four system folders with the tool folder at
    // the end.
    EXPECT_EQ(LoginEnv::parseOutput(marker + QByteArray("A=1\0", 4), {"/d"}),
              entries({"A=1", "PATH=/usr/bin:/bin:/usr/sbin:/sbin:/d"}));
    // The program's own PATH folders the login shell lacks come before the tool folders.
    EXPECT_EQ(LoginEnv::parseOutput(marker + QByteArray("PATH=/usr/bin\0", 14), {"/d", "/nm/.bin"},
                                    QStringLiteral("/nm/.bin:/usr/bin:/x")),
              entries({"PATH=/usr/bin:/nm/.bin:/x:/d"}));
}

TEST(LoginEnvParse, MergeKeepsChildValuesAndFirstCapturedOfAKey)
{
    // The child's own entries come first and win, so LANG=fr_FR is dropped. Of the two HOME
    // entries the first counts, and NOEQ is skipped for lack of an equals sign.
    EXPECT_EQ(LoginEnv::merge(entries({"TERM=xterm", "LANG=C.UTF-8"}),
                              entries({"LANG=fr_FR", "HOME=/h", "NOEQ", "PATH=/p", "HOME=/other"})),
              entries({"TERM=xterm", "LANG=C.UTF-8", "HOME=/h", "PATH=/p"}));
}

TEST(LoginEnvParse, ToolDirectoriesAreFoldersWithAnExecutableAgent)
{
    test::TempHome home;
    const QString h = home.home();
    const auto makeExe = [](const QString &path, bool executable) {
        // A failed ASSERT leaves only this lambda; the test itself would carry on.
        ASSERT_TRUE(test::writeFile(path, "#!/bin/sh\n"));
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    };
    makeExe(h + QStringLiteral("/.nvm/versions/node/v20.1.0/bin/codex"), true);
    makeExe(h + QStringLiteral("/.nvm/versions/node/v22.0.0/bin/claude"), true);
    makeExe(h + QStringLiteral("/.bun/bin/gemini"), false);
    makeExe(h + QStringLiteral("/.local/bin/gemini"), true);
    // The newer Node version comes first, although the older one was created before it. The .bun
    // folder is missing because its gemini cannot be executed.
    EXPECT_EQ(LoginEnv::computeToolDirectories(h),
              QStringList({h + QStringLiteral("/.nvm/versions/node/v22.0.0/bin"),
                           h + QStringLiteral("/.nvm/versions/node/v20.1.0/bin"),
                           h + QStringLiteral("/.local/bin")}));
}

TEST_F(LoginEnvTest, CaptureRunsTheShellAndReadsItsEnvironment)
{
    const QString shell = writeShell(
        dir, "echo 'banner from rc files'; echo 'noise' >&2\n"
             "printf '\\0ZQ-ENV\\0'; printf 'FROM_SHELL=yes\\0PATH=/usr/bin:/bin\\0'");
    const auto got = LoginEnv::capture(shell, 10000);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->value(0), QStringLiteral("FROM_SHELL=yes"));
    // Only the start is compared, since capture may append folders that depend on the machine.
    EXPECT_TRUE(got->value(1).startsWith(QStringLiteral("PATH=/usr/bin:/bin")));
}

TEST_F(LoginEnvTest, CaptureFailsOnBadExitMissingShellOrTimeout)
{
    // The output is valid here, so the exit status alone makes the capture fail.
    EXPECT_FALSE(LoginEnv::capture(writeShell(dir, "printf '\\0ZQ-ENV\\0A=1\\0'; exit 1"), 10000));
    EXPECT_FALSE(LoginEnv::capture(dir.filePath(QStringLiteral("no-such-shell")), 10000));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(LoginEnv::capture(writeShell(dir, "sleep 30"), 300));
    // Far above the 300 ms limit to allow for a slow machine, yet well below the 30 seconds the
    // script would sleep.
    EXPECT_LT(t.elapsed(), 10000);
}

TEST_F(LoginEnvTest, PrewarmStoresTheResultAndWaitReturnsAtOnceAfterwards)
{
    EXPECT_FALSE(LoginEnv::environment({}).has_value());
    LoginEnv::setShellForTesting(writeShell(dir, "printf '\\0ZQ-ENV\\0LANG=x\\0HOME=/h\\0'"));
    LoginEnv::prewarm();
    bool done = false;
    LoginEnv::waitUntilCaptured(20.0, nullptr, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    ASSERT_TRUE(LoginEnv::captured().has_value());
    const auto env = LoginEnv::environment(entries({"TERM=xterm-256color", "LANG=C.UTF-8"}));
    ASSERT_TRUE(env.has_value());
    // LANG=x loses to the child's value. Only three entries are compared because a completed PATH
    // may follow them.
    EXPECT_EQ(env->mid(0, 3), entries({"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=/h"}));

    bool again = false;
    LoginEnv::waitUntilCaptured(5.0, nullptr, [&] { again = true; });
    EXPECT_TRUE(again);  // synchronously
}

TEST_F(LoginEnvTest, WaitGivesUpAtItsLimitAndTheResultArrivesLater)
{
    LoginEnv::setShellForTesting(writeShell(dir, "sleep 1; printf '\\0ZQ-ENV\\0LATE=1\\0'"));
    LoginEnv::prewarm();
    bool done = false;
    QElapsedTimer t;
    t.start();
    LoginEnv::waitUntilCaptured(0.2, nullptr, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    // The wait ended at 0.2 seconds while the script still sleeps for one, so the callback ran
    // with nothing captured. Giving up does not cancel the capture, as the next lines show.
    EXPECT_FALSE(LoginEnv::captured().has_value());
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 20000));
    ASSERT_TRUE(LoginEnv::environment({}).has_value());
    EXPECT_EQ(LoginEnv::environment({})->value(0), QStringLiteral("LATE=1"));
}

TEST_F(LoginEnvTest, QuittingEndsAShellThatIsStillStartingUp)
{
    // The application waits for its worker threads when it quits, so a hung start-up file
    // would otherwise hold the quit for the whole capture time limit.
    LoginEnv::setShellForTesting(writeShell(dir, "sleep 60"));
    LoginEnv::prewarm();
    QElapsedTimer t;
    t.start();
    LoginEnv::stopCapture();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(15000));
    EXPECT_LT(t.elapsed(), 15000);
    // A stopped capture still counts as finished, only without a result, so waiting for the end
    // cannot hang on it.
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 5000));
    EXPECT_FALSE(LoginEnv::captured().has_value());
}

// A recapture runs the shell again and takes what it prints now; a capture that fails keeps
// what the last one found. Each asker hears once.
TEST_F(LoginEnvTest, RecaptureReadsTheStartUpFilesAgainAndKeepsWhatItHadOnAFailure)
{
    const QString profile = dir.filePath(QStringLiteral("profile"));
    ASSERT_TRUE(test::writeFile(profile, "printf '\\0ZQ-ENV\\0KEY=old\\0'"));
    // The script sources the profile, so rewriting that one file changes what the next capture
    // sees while the shell path stays the same.
    LoginEnv::setShellForTesting(writeShell(dir, ". \"" + profile.toUtf8() + "\""));
    LoginEnv::prewarm();
    ASSERT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 20000));
    ASSERT_EQ(LoginEnv::captured().value_or(QStringList()).value(0), QStringLiteral("KEY=old"));

    // The order matters: the second profile exits the sourcing shell with 1, and the KEY=new it
    // expects is what the first case left behind.
    const struct {
        QByteArray profile;
        QString expected;
    } cases[] = {{"printf '\\0ZQ-ENV\\0KEY=new\\0'", QStringLiteral("KEY=new")}, {"exit 1", QStringLiteral("KEY=new")}};
    for (const auto &c : cases) {
        ASSERT_TRUE(test::writeFile(profile, c.profile));
        int heard = 0;
        QObject context;
        LoginEnv::recapture(&context, [&] { ++heard; });
        LoginEnv::recapture(&context, [&] { ++heard; });   // joins the one running
        ASSERT_TRUE(waitUntil([&] { return heard == 2; }, 20000)) << c.profile.constData();
        EXPECT_EQ(LoginEnv::captured().value_or(QStringList()).value(0), c.expected) << c.profile.constData();
    }
}
