/*
 * Checks the test support itself: the program-wide temporary home, the nested home fixture, the
 * scratch git repository and the fake agent. The other tests can rely on these only while settings
 * and data stay under the temporary root and the environment is put back afterwards.
 */
#include "tests/support/FakeAgent.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kavrit::test;

TEST(Harness, ProgramRunsInATemporaryHome)
{
    // The temporary folder is the home's own too, so the home's root is its parent.
    const QString root = QFileInfo(QDir::tempPath()).path() + u'/';
    const QString home = qEnvironmentVariable("HOME");
    EXPECT_TRUE(home.startsWith(root)) << home.toStdString();
    EXPECT_TRUE(qEnvironmentVariable("KAVRIT_DATA_DIR").startsWith(root));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(root));
    EXPECT_EQ(QDir::tempPath(), root + QStringLiteral("tmp"));
}

TEST_F(TempHomeTest, FixtureGivesAFreshHomeAndRestoresTheOldOne)
{
    // Read before the inner scope, as the inner home replaces the variable and its destructor must
    // bring this value back.
    const QString before = qEnvironmentVariable("HOME");
    {
        TempHome inner;
        EXPECT_EQ(qEnvironmentVariable("HOME"), inner.home());
        EXPECT_NE(inner.home(), before);
    }
    EXPECT_EQ(qEnvironmentVariable("HOME"), before);
}

TEST(Harness, GitRepoIsRealAndCommits)
{
    GitRepo repo;
    bool ok = false;
    EXPECT_EQ(repo.git({QStringLiteral("branch"), QStringLiteral("--show-current")}, &ok), QStringLiteral("main"));
    EXPECT_TRUE(ok);
    const QString hash = repo.commitFile(QStringLiteral("src/a.txt"), "a\n");
    // A full SHA-1 in hex, not the abbreviated form.
    EXPECT_EQ(hash.size(), 40);
    // One file was committed here, so the other commit comes from creating the repository.
    EXPECT_EQ(repo.git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}), QStringLiteral("2"));
}

TEST(Harness, FakeAgentReplaysAndEchoes)
{
    // Set before the run so the child process inherits it, and unset right after so later tests
    // don't echo.
    qputenv("FAKE_AGENT_ECHO", "1");
    int code = -1;
    const QByteArray out = FakeAgent::run(QStringLiteral("fake-agent"), {QStringLiteral("protocol/hello.jsonl")},
                                          "\"hi\"\n", &code);
    qunsetenv("FAKE_AGENT_ECHO");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, QByteArray("{\"type\":\"system\",\"subtype\":\"init\"}\n"
                              "{\"type\":\"result\",\"subtype\":\"success\"}\n"
                              "{\"echo\":\"hi\"}\n"));
}
