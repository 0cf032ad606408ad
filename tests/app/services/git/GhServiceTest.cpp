/*
 * Runs GhService against a fake gh found through a login shell, with real git repositories and
 * environment variables that choose how the fake behaves. A test installs the fake, sets its mode,
 * then calls refresh() or createPullRequest() and waits for the asynchronous work to end before
 * reading the service's state. The fake writes its arguments to the file named by FAKE_GH_LOG and
 * calls() turns that back into lists, so the tests can check what was run as well as what was
 * concluded.
 */
#include "app/services/git/GhService.h"

#include "tests/app/services/git/GitTestSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::ScopedEnv;

namespace {

// gh runs through a login shell, which rebuilds PATH from the profile files: the fake gh is
// put on it by the temporary home's ~/.profile, as a user's set-up would.
class GhServiceTest : public ::testing::Test {
protected:
    // Call this before the service's first refresh, which looks for the tool. The fake's folder
    // goes in front of the old PATH, so it wins over an installed gh.
    void installFakeGh()
    {
        ASSERT_TRUE(test::writeFile(home.home() + QStringLiteral("/.profile"),
                                    "PATH=\"" KAVRIT_FIXTURES_DIR "/git/fake-gh:$PATH\"\nexport PATH\n"));
    }

    // The argument lists gh was called with, in order.
    QList<QStringList> calls() const
    {
        // The log has one argument a line and "--" after each call. Each "--" opens a new list, so
        // the one left open at the end is dropped: pr, view, -- gives [[pr, view], []] and then
        // [[pr, view]]. Empty arguments are skipped, and one with a line break comes back as two.
        QList<QStringList> result{{}};
        for (const QString &line : QString::fromUtf8(test::readFile(log)).split(u'\n', Qt::SkipEmptyParts)) {
            if (line == u"--")
                result.append(QStringList());
            else
                result.last().append(line);
        }
        result.removeLast();
        return result;
    }

    void refreshAndWait(GhService &service, const QString &path)
    {
        bool done = false;
        QObject::connect(&service, &GhService::refreshed, &service, [&done] { done = true; });
        service.refresh(path);
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    // The order of these members matters: log is a path inside home, and logEnv exports log.
    test::TempHome home;
    QString log = home.path(QStringLiteral("gh.log"));
    ScopedEnv logEnv{"FAKE_GH_LOG", log.toLocal8Bit()};
    test::GitRepo repo;
};

} // namespace

// A shell that finds no gh and a shell that cannot be started read the same. In both cases
// refreshed must still be emitted, or the wait would fail.
TEST_F(GhServiceTest, MissingToolLeavesTheReviewUnknown)
{
    GhService service(QStringLiteral("/bin/sh"));
    refreshAndWait(service, repo.path());
    EXPECT_EQ(service.tool(), GhTool::missing);
    EXPECT_EQ(service.review(), GhReviewState::unknownState());
    EXPECT_FALSE(service.hasRemote());

    GhService noShell(QStringLiteral("/nonexistent/shell"));
    refreshAndWait(noShell, repo.path());
    EXPECT_EQ(noShell.tool(), GhTool::missing);
}

TEST_F(GhServiceTest, LoggedOutAndNoRemoteNeverAskForThePullRequest)
{
    installFakeGh();
    {
        ScopedEnv mode("FAKE_GH_MODE", "loggedout");
        GhService service(QStringLiteral("/bin/sh"));
        refreshAndWait(service, repo.path());
        EXPECT_EQ(service.tool(), GhTool::notAuthenticated);
        EXPECT_EQ(service.review(), GhReviewState::unknownState());
    }
    ScopedEnv mode("FAKE_GH_MODE", "ready");
    GhService service(QStringLiteral("/bin/sh"));
    refreshAndWait(service, repo.path());
    EXPECT_EQ(service.tool(), GhTool::ready);
    // The tool is ready but the repository has no remote, so the review stays unknown; noneFound
    // is kept for a checkout that has one.
    EXPECT_FALSE(service.hasRemote());
    EXPECT_EQ(service.review(), GhReviewState::unknownState());
    for (const QStringList &call : calls())
        EXPECT_NE(call.value(1), QStringLiteral("pr"));
}

TEST_F(GhServiceTest, ReadsThePullRequestOfACheckoutWithARemote)
{
    installFakeGh();
    ScopedEnv mode("FAKE_GH_MODE", "ready");
    // Adding a remote just writes git's configuration, so the address is not contacted.
    repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
              QStringLiteral("https://github.com/owner/repo.git")});
    GhService service(QStringLiteral("/bin/sh"));
    refreshAndWait(service, repo.path());
    EXPECT_TRUE(service.hasRemote());
    EXPECT_EQ(service.review(), GhReviewState::noneFound());

    // The answer changes between two refreshes of the same service. The state is OPEN, but isDraft
    // takes precedence and the result is draft.
    ScopedEnv pr("FAKE_GH_PR", R"({"number":7,"title":"Login","url":"https://github.com/owner/repo/pull/7","state":"OPEN","isDraft":true})");
    refreshAndWait(service, repo.path());
    EXPECT_EQ(service.review(),
              GhReviewState::opened({7, QStringLiteral("Login"), QStringLiteral("https://github.com/owner/repo/pull/7"),
                                     GhPullRequestState::draft}));
    EXPECT_EQ(calls().last(), (QStringList{QStringLiteral("pr"), QStringLiteral("view"), QStringLiteral("--json"),
                                           QStringLiteral("number,title,url,state,isDraft")}));
    // The tool was examined once.
    EXPECT_EQ(calls().count({QStringLiteral("auth"), QStringLiteral("status")}), 1);
}

// Busy goes on inside createPullRequest() and off only after the refresh that follows, so a
// listener to refreshed still sees it on, and busyChanged comes twice in all.
TEST_F(GhServiceTest, CreationPassesArgumentsWholeAndHoldsBusyUntilTheRefreshEnds)
{
    installFakeGh();
    ScopedEnv mode("FAKE_GH_MODE", "ready");
    repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("https://x/y.git")});
    GhService service(QStringLiteral("/bin/sh"));
    QList<bool> busy;
    QObject::connect(&service, &GhService::busyChanged, &service, [&busy](bool b) { busy.append(b); });
    bool refreshedWhileBusy = false;
    QObject::connect(&service, &GhService::refreshed, &service, [&] { refreshedWhileBusy = service.busy(); });

    // A title that starts like an option stays a value.
    const QString title = QStringLiteral("--draft Don't break \"it\" $HOME `id`");
    // The title also holds both kinds of quote, a variable and a command substitution. As gh is
    // run through a shell, any of them left unquoted would change the logged text.
    service.createPullRequest(repo.path(), title, QStringLiteral("- a\n- b"));
    EXPECT_TRUE(service.busy());
    ASSERT_TRUE(test::waitUntil([&] { return !service.busy(); }));
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_TRUE(refreshedWhileBusy);
    const QList<QStringList> all = calls();
    const auto create = std::find_if(all.begin(), all.end(), [](const QStringList &c) { return c.value(1) == u"create"; });
    ASSERT_NE(create, all.end());
    // The body's line break splits it across two log lines; the title arrives whole.
    EXPECT_EQ(create->mid(0, 4), (QStringList{QStringLiteral("pr"), QStringLiteral("create"), QStringLiteral("--web"),
                                              QStringLiteral("--title=") + title}));
    EXPECT_EQ(create->mid(4), (QStringList{QStringLiteral("--body=- a"), QStringLiteral("- b")}));
}

// The second call comes before the event loop has run, while detection is still under way. Both
// calls end in refreshed, yet gh runs once; with no remote, no pull request lookup adds to the
// log.
TEST_F(GhServiceTest, SecondRefreshDuringDetectionDoesNotDetectAgain)
{
    installFakeGh();
    ScopedEnv mode("FAKE_GH_MODE", "ready");
    GhService service(QStringLiteral("/bin/sh"));
    int finished = 0;
    QObject::connect(&service, &GhService::refreshed, &service, [&] { ++finished; });
    service.refresh(repo.path());
    service.refresh(repo.path());
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(service.tool(), GhTool::ready);
    EXPECT_EQ(calls().size(), 1);
}

TEST_F(GhServiceTest, TimeOutOfASlowGhResetsBusy)
{
    installFakeGh();
    ScopedEnv mode("FAKE_GH_MODE", "slow");
    // A limit far below the default keeps the test short. Creation must give up as well, or busy
    // would stay on.
    GhService service(QStringLiteral("/bin/sh"), 300);
    service.createPullRequest(repo.path(), QStringLiteral("t"), QString());
    ASSERT_TRUE(test::waitUntil([&] { return !service.busy(); }));
    // The login check timed out too: no answer reads as not logged in.
    EXPECT_EQ(service.tool(), GhTool::notAuthenticated);
    EXPECT_EQ(service.review(), GhReviewState::unknownState());
}

TEST(GhShell, CommandTextQuotesEveryArgument)
{
    // Inside single quotes the shell expands nothing. A quote in the text closes the string, adds
    // \' and opens it again, so it's becomes 'it'\''s'; an empty argument becomes '' and is not
    // lost.
    EXPECT_EQ(GhService::commandText({QStringLiteral("gh"), QStringLiteral("it's"), QString()}),
              QStringLiteral("'gh' 'it'\\''s' ''"));
}
