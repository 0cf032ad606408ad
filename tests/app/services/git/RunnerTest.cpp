/*
 * Tests how git processes are run and how their answers come back. Git::runSync() blocks and
 * returns an Output with status, text and error; Git::run() and Git::inPool() return futures, and
 * whenReady() hands a future's value to a callback on the thread of a context object. A run that
 * cannot start or takes too long is an Output with status -1 and a message, while git's own exit
 * codes pass through. The whenReady() tests wait with waitUntil before they call result(), because
 * blocking the context's thread would hold up the callback.
 */
#include "app/services/git/GitRunner.h"

#include "app/base/WhenReady.h"

#include "tests/app/services/git/GitTestSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"

#include <QSemaphore>
#include <QtConcurrent>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::ScopedEnv;

namespace {
const QByteArray kSlowGitDir = KAVRIT_FIXTURES_DIR "/git/slow-git";
}

TEST(GitRunner, FailuresComeBackAsResults)
{
    // A missing working folder keeps the process from starting, and this reads the same as a
    // missing git.
    EXPECT_EQ(Git::runSync({QStringLiteral("status")}, QStringLiteral("/nonexistent/kavrit-folder")),
              (Git::Output{-1, QString(), QStringLiteral("git introuvable")}));

    test::GitRepo repo;
    const Git::Output notARef = Git::runSync({QStringLiteral("rev-parse"), QStringLiteral("nope")}, repo.path());
    // 128 is git's own exit code for a fatal error and is passed on unchanged.
    EXPECT_EQ(notARef.status, 128);
    EXPECT_TRUE(notARef.error.contains(QStringLiteral("nope")));
}

TEST(GitRunner, InvalidUtf8IsReplacedNotAFailure)
{
    test::GitRepo repo;
    repo.commitFile(QStringLiteral("bytes.txt"), QByteArray("ok \xff\xfe end\n"));
    const Git::Output out = Git::runSync({QStringLiteral("show"), QStringLiteral("HEAD:bytes.txt")}, repo.path());
    EXPECT_EQ(out.status, 0);
    // The bytes ff and fe cannot occur in UTF-8. Each becomes one U+FFFD, and the text around them
    // survives.
    EXPECT_EQ(out.text, QStringLiteral("ok \uFFFD\uFFFD end\n"));
}

TEST(GitRunner, FixedVariablesReplaceTheApplicationsAndOthersPassThrough)
{
    ScopedEnv editor("GIT_EDITOR", "vim");
    ScopedEnv prompt("GIT_TERMINAL_PROMPT", "1");
    ScopedEnv other("KAVRIT_PASS_THROUGH", "kept");
    test::GitRepo repo;
    // An alias that begins with "!" runs as a shell command, so git prints the environment it was
    // given. With -c the alias lasts for this one call.
    const Git::Output out =
        Git::runSync({QStringLiteral("-c"), QStringLiteral("alias.showenv=!env"), QStringLiteral("showenv")}, repo.path());
    ASSERT_EQ(out.status, 0) << out.error.toStdString();
    const QStringList lines = out.text.split(u'\n');
    for (const char *line : {"GIT_EDITOR=true", "GIT_TERMINAL_PROMPT=0", "GIT_OPTIONAL_LOCKS=0", "KAVRIT_PASS_THROUGH=kept"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;

    // With "true" as the editor a merge commit takes git's message at once.
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
    repo.commitFile(QStringLiteral("side.txt"), "s\n");
    repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    // Without --no-ff git would just move main forward to side, and no commit would ask for a
    // message.
    const Git::Output merge = Git::runSync({QStringLiteral("merge"), QStringLiteral("--no-ff"), QStringLiteral("side")},
                                           repo.path());
    EXPECT_EQ(merge.status, 0) << merge.error.toStdString();
    EXPECT_EQ(repo.git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              QStringLiteral("Merge branch 'side'"));
}

TEST(GitRunner, TimeOutEndsTheChildAndEverythingItStarted)
{
    test::TempHome home;
    const QString pids = home.path(QStringLiteral("pids"));
    // The fake git is found first; the rest of PATH stays for the other tools.
    ScopedEnv path("PATH", kSlowGitDir + ':' + qgetenv("PATH"));
    ScopedEnv pidFile("KAVRIT_FAKE_PIDS", pids.toLocal8Bit());

    // "exit": git has ended but its descendant keeps the pipes open; it ends with git, so the
    // run is git's. "stubborn": SIGTERM is ignored, so only the SIGKILL after the grace ends it.
    for (const char *mode : {"exit", "wait", "stubborn"}) {
        // A pid left from the previous mode could otherwise pass for this run's descendant.
        QFile::remove(pids);
        const Git::Output out = Git::runSync({QString::fromLatin1(mode)}, home.root(), 0.5);
        // In "exit" git's own status and output come back, though the pipes were still held open.
        // In the other two the run is cut off after half a second, and its text is empty.
        if (QByteArray(mode) == "exit")
            EXPECT_EQ(out, (Git::Output{0, QStringLiteral("partial\n"), QString()})) << mode;
        else
            EXPECT_EQ(out, (Git::Output{-1, QString(), QStringLiteral("git: délai dépassé")})) << mode;
        const pid_t descendant = pid_t(test::readFile(pids).trimmed().toInt());
        // toInt() gives 0 for a missing or unreadable pid, and kill() takes 0 to mean the caller's
        // process group, so 0 must not reach the wait below.
        ASSERT_GT(descendant, 0) << mode;
        EXPECT_TRUE(test::waitForProcessEnd(descendant)) << mode;
    }
}

// Work that ends on a worker thread just as its answer is asked for: each answer comes once.
// (This Qt's QFuture::then may run a continuation twice then, the second time on a promise
// already moved away, and crash.)
TEST(GitRunner, WhenReadyAnswersOnceWhateverTheWorkEndsMeanwhile)
{
    QObject context;
    constexpr int kRuns = 20000;
    // A plain int is enough, because the callbacks run on the context's thread and not on the
    // workers.
    int answers = 0;
    QList<QFuture<int>> answered;
    answered.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i)
        answered.append(whenReady(QtConcurrent::run([i] { return i; }), &context, [&answers](int value) {
            ++answers;
            return value;
        }));
    // The last future may finish before earlier ones, so the count is needed too, and it must be
    // exactly kRuns.
    ASSERT_TRUE(test::waitUntil([&] { return answered.last().isFinished() && answers == kRuns; }, 60000)) << answers;
    for (int i = 0; i < kRuns; i += kRuns / 10)
        EXPECT_EQ(answered.at(i).result(), i);
}

TEST(GitRunner, WhenReadyAnswersOnTheContextsThreadOnlyWhileItLives)
{
    test::GitRepo repo;
    QObject context;
    QThread *answeredOn = nullptr;
    const QFuture<QString> branch = whenReady(
        Git::run({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}, repo.path()),
        &context, [&](const Git::Output &out) {
            answeredOn = QThread::currentThread();
            return out.text.trimmed();
        });
    bool voidDone = false;
    // The inner callback returns nothing, so its future carries no value and the outer callback
    // takes no argument.
    whenReady(whenReady(Git::inPool([] { return 1; }), &context, [](int) {}), &context, [&] { voidDone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return branch.isFinished() && voidDone; }));
    EXPECT_EQ(branch.result(), QStringLiteral("main"));
    EXPECT_EQ(answeredOn, QThread::currentThread());

    // A context that goes before the work ends is no fault: nothing runs and the future ends.
    QSemaphore release;
    auto gone = std::make_unique<QObject>();
    bool ran = false;
    const QFuture<int> dropped = whenReady(Git::inPool([&] {
                                               release.acquire();
                                               return 1;
                                           }),
                                           gone.get(), [&](int value) {
                                               ran = true;
                                               return value;
                                           });
    gone.reset();
    release.release();
    ASSERT_TRUE(test::waitUntil([&] { return dropped.isFinished(); }));
    EXPECT_FALSE(ran);
    // The dropped future is finished but holds no result, so a caller has to look at resultCount()
    // before it asks for result().
    EXPECT_EQ(dropped.resultCount(), 0);
}
