#include "app/base/L10n.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "core/mcp/ClaudeTrust.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <semaphore>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace kavrit::test {
namespace {

class ClaudeFolderTrustTest : public TempHomeTest {
protected:
    QString state() const { return env.home() + QStringLiteral("/.claude.json"); }
    QString folder(const QString &name) const
    {
        const QString path = env.path(name);
        QDir().mkpath(path);
        return path;
    }
};

// What a running claude writes is seen at the next check; the user's yes is kept in its file,
// for the checkout, with the rest of the file as it was.
TEST_F(ClaudeFolderTrustTest, TheRecordIsReadAgainWhenItChangesAndTheYesGoesIntoIt)
{
    GitRepo repo;
    const QString sub = repo.filePath(QStringLiteral("src"));
    QDir().mkpath(sub);
    const QString plain = folder(QStringLiteral("plain"));
    ClaudeFolderTrust trust(env.home());
    EXPECT_FALSE(trust.trusts(plain));
    const ClaudeFolderTrust::Question question = trust.question(sub);
    EXPECT_EQ(question.record, repo.path());
    EXPECT_TRUE(question.repository);
    EXPECT_FALSE(question.home);

    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + plain.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}"));
    EXPECT_TRUE(trust.trusts(plain));
    EXPECT_FALSE(trust.trusts(sub));
    // Turned down again by hand, in a file of the same size.
    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + plain.toUtf8() + "\": {\"hasTrustDialogAccepted\": fals}}}"));
    EXPECT_FALSE(trust.trusts(plain));

    ASSERT_TRUE(writeFile(state(), "{\"numStartups\": 4}"));
    ::chmod(QFile::encodeName(state()).constData(), 0640);
    EXPECT_EQ(trust.trust(sub), std::nullopt);
    EXPECT_TRUE(trust.trusts(sub));
    EXPECT_TRUE(trust.trusts(repo.path()));
    // On one line, as the file was.
    EXPECT_EQ(readFile(state()),
              "{\"numStartups\": 4,\"projects\": {\"" + repo.path().toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(state()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A headless turn's check reads claude's file on a pool thread: here the file is a pipe whose
// writer waits until the call has returned, which a read on the calling thread would wait for
// forever. The answer comes on the calling thread and is kept for the next check.
TEST_F(ClaudeFolderTrustTest, TheLaterCheckReadsTheFileOffTheCallingThread)
{
    const QString plain = folder(QStringLiteral("plain"));
    const QByteArray json = "{\"projects\": {\"" + plain.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}";
    const QString whole = env.path(QStringLiteral("claude.json"));
    ASSERT_TRUE(writeFile(whole, json));
    ASSERT_EQ(::mkfifo(QFile::encodeName(state()).constData(), 0600), 0);
    std::binary_semaphore returned(0);
    std::atomic<bool> written = false;
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(state()).constData(), O_WRONLY | O_CLOEXEC);
        // Read on the calling thread, the call would wait for this forever: the guard gives up.
        returned.try_acquire_for(std::chrono::seconds(10));
        written = true;
        ::rename(QFile::encodeName(whole).constData(), QFile::encodeName(state()).constData());
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, json.constData(), size_t(json.size())), json.size());
            ::close(fd);
        }
    });
    ClaudeFolderTrust trust(env.home());
    const QFuture<bool> trusted = trust.trustsLater(plain);
    const bool returnedUnread = !written;
    returned.release();
    EXPECT_TRUE(returnedUnread);
    ASSERT_TRUE(waitUntil([&] { return trusted.isFinished(); }));
    EXPECT_TRUE(trusted.result());
    writer.join();
    EXPECT_TRUE(trust.trusts(plain));
    const QFuture<bool> other = trust.trustsLater(folder(QStringLiteral("other")));
    ASSERT_TRUE(waitUntil([&] { return other.isFinished(); }));
    EXPECT_FALSE(other.result());
}

// A file that does not parse, or cannot be read, is left as it is and the user is told why;
// none at all is made for the user alone. The home folder's yes lasts for this run only, as
// it does for claude.
TEST_F(ClaudeFolderTrustTest, WhatIsNotWrittenAndWhatIsWrittenAnew)
{
    const QString plain = folder(QStringLiteral("plain"));
    ClaudeFolderTrust trust(env.home());
    ASSERT_TRUE(writeFile(state(), "{\"projects\": "));
    EXPECT_EQ(trust.trust(plain), L10n::format(L("shell.chat.trust.notJSON"), {state()}));
    EXPECT_EQ(readFile(state()), "{\"projects\": ");
    EXPECT_FALSE(trust.trusts(plain));

    QFile::remove(state());
    EXPECT_EQ(trust.trust(plain), std::nullopt);
    EXPECT_TRUE(trust.trusts(plain));
    EXPECT_EQ(QFileInfo(state()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // A claude process holds its lock on the file: the edit waits, and gives up saying so.
    const QString other = folder(QStringLiteral("other"));
    const QString lock = state() + QStringLiteral(".lock");
    ASSERT_TRUE(QDir().mkpath(lock));
    const QByteArray locked = readFile(state());
    EXPECT_EQ(trust.trust(other),
              L10n::format(L("shell.chat.trust.unwritten"), {state(), QString::fromLocal8Bit(std::strerror(EBUSY))}));
    EXPECT_EQ(readFile(state()), locked);
    // One left by a process that died is taken over, and goes with the edit.
    const utimbuf old{std::time(nullptr) - 60, std::time(nullptr) - 60};
    ASSERT_EQ(::utime(QFile::encodeName(lock).constData(), &old), 0);
    EXPECT_EQ(trust.trust(other), std::nullopt);
    EXPECT_TRUE(trust.trusts(other));
    EXPECT_FALSE(QFileInfo::exists(lock));

    // A folder that is not there, below one trusted: nothing whatever appears there later is
    // trusted, and no trust is written for it.
    const QString gone = other + QStringLiteral("/gone");
    const QByteArray before = readFile(state());
    EXPECT_FALSE(trust.question(gone).there);
    EXPECT_FALSE(trust.trusts(gone));
    EXPECT_EQ(trust.trust(gone), L10n::format(L("shell.chat.trust.gone"), {gone}));
    EXPECT_EQ(readFile(state()), before);

    EXPECT_TRUE(trust.question(env.home()).home);
    EXPECT_EQ(trust.trust(env.home()), std::nullopt);
    EXPECT_TRUE(trust.trusts(env.home()));
    EXPECT_EQ(readFile(state()), before);
    EXPECT_FALSE(ClaudeFolderTrust(env.home()).trusts(env.home()));
}

// What one yes covers, as for the pinned claude: the home folder's yes holds for the home folder
// alone, and a folder trusted above holds for plain folders below it, never for a checkout.
TEST_F(ClaudeFolderTrustTest, AYesAboveLeavesACheckoutBelowUntrusted)
{
    const QString home = env.home();
    const QString work = home + QStringLiteral("/work");
    for (const char *name : {"/work/plain/sub", "/plain"})
        QDir().mkpath(home + QLatin1String(name));
    GitRepo repo;
    for (const QString &clone : {work + QStringLiteral("/clone"), home + QStringLiteral("/clone")}) {
        bool ok = false;
        repo.git({QStringLiteral("clone"), QStringLiteral("-q"), repo.path(), clone}, &ok);
        ASSERT_TRUE(ok);
        QDir().mkpath(clone + QStringLiteral("/src"));
    }
    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + work.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}"));
    ClaudeFolderTrust trust(home);
    ASSERT_EQ(trust.trust(home), std::nullopt);
    const std::pair<QString, bool> cases[] = {
        {home, true},
        {work + QStringLiteral("/plain/sub"), true},
        {work + QStringLiteral("/clone"), false},
        {work + QStringLiteral("/clone/src"), false},
        {home + QStringLiteral("/plain"), false},
        {home + QStringLiteral("/clone/src"), false},
    };
    for (const auto &[at, trusted] : cases) {
        EXPECT_EQ(trust.trusts(at), trusted) << at.toStdString();
        const QFuture<bool> later = trust.trustsLater(at);
        ASSERT_TRUE(waitUntil([&] { return later.isFinished(); }));
        EXPECT_EQ(later.result(), trusted) << at.toStdString();
    }
    EXPECT_EQ(trust.question(work + QStringLiteral("/clone/src")).record, work + QStringLiteral("/clone"));
}

// A linked worktree counts as its main checkout only when git lists it among that
// repository's worktrees. A ".git" that merely claims one (an unpacked archive's, whether git
// takes it for a repository or not) is its own checkout: claude asks about it, and a yes is
// kept for it alone.
TEST_F(ClaudeFolderTrustTest, AWorktreeCountsOnlyWhenGitListsIt)
{
    GitRepo repo;
    const QString worktree = env.path(QStringLiteral("wt"));
    ASSERT_TRUE(repo.addWorktree(worktree, QStringLiteral("side")));
    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + repo.path().toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}"));
    const QString git = repo.path() + QStringLiteral("/.git");
    const QString rejected = folder(QStringLiteral("rejected"));
    ASSERT_TRUE(writeFile(rejected + QStringLiteral("/.git"), "gitdir: fakegit\n"));
    ASSERT_TRUE(writeFile(rejected + QStringLiteral("/fakegit/commondir"), git.toUtf8() + '\n'));
    const QString accepted = folder(QStringLiteral("accepted"));
    ASSERT_TRUE(writeFile(accepted + QStringLiteral("/.git"), "gitdir: fakegit\n"));
    ASSERT_TRUE(writeFile(accepted + QStringLiteral("/fakegit/commondir"), git.toUtf8() + '\n'));
    ASSERT_TRUE(writeFile(accepted + QStringLiteral("/fakegit/HEAD"), "ref: refs/heads/main\n"));
    ASSERT_TRUE(writeFile(accepted + QStringLiteral("/fakegit/gitdir"), accepted.toUtf8() + "/.git\n"));
    const QString borrowed = folder(QStringLiteral("borrowed"));
    ASSERT_TRUE(writeFile(borrowed + QStringLiteral("/.git"), "gitdir: " + git.toUtf8() + "/worktrees/wt\n"));
    EXPECT_EQ(repo.git({QStringLiteral("-C"), accepted, QStringLiteral("rev-parse"), QStringLiteral("--git-common-dir")}), git);

    ClaudeFolderTrust trust(env.home());
    int answers = 0;
    QObject::connect(&trust, &ClaudeFolderTrust::answersChanged, [&] { ++answers; });
    // Not known at once: the check runs off this thread, and says when it is done.
    EXPECT_FALSE(trust.question(worktree).settled);
    EXPECT_FALSE(trust.trusts(worktree));
    ASSERT_TRUE(waitUntil([&] { return answers > 0; }));
    EXPECT_TRUE(trust.trusts(worktree));
    EXPECT_EQ(trust.question(worktree).record, repo.path());
    EXPECT_TRUE(trust.question(worktree).settled);
    for (const QString &forged : {rejected, accepted, borrowed}) {
        const QFuture<bool> later = trust.trustsLater(forged + QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return later.isFinished(); }));
        EXPECT_FALSE(later.result()) << forged.toStdString();
        EXPECT_FALSE(trust.trusts(forged));
        const ClaudeFolderTrust::Question q = trust.question(forged);
        EXPECT_TRUE(q.settled);
        EXPECT_EQ(q.record, forged);
    }
    EXPECT_EQ(trust.trust(accepted), std::nullopt);
    EXPECT_TRUE(trust.trusts(accepted));
    EXPECT_FALSE(trust.trusts(rejected));
    EXPECT_EQ(ClaudeTrust::acceptedFolders(readFile(state())), (QSet<QString>{repo.path(), accepted}));
}

// Until the CLIs' environment is known nothing is read, and no yes written: the file it
// names is where claude keeps its answers, a stale entry of another file counting for
// nothing; placed again when the environment changes.
TEST_F(ClaudeFolderTrustTest, TheFileIsReadOnlyWhereTheClisEnvironmentPlacesIt)
{
    const QString project = folder(QStringLiteral("project"));
    const QString other = folder(QStringLiteral("other"));
    const QString config = folder(QStringLiteral("config"));
    const auto accepting = [](const QString &at) {
        return "{\"projects\": {\"" + at.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}";
    };
    ASSERT_TRUE(writeFile(state(), accepting(project)));
    ASSERT_TRUE(writeFile(config + QStringLiteral("/.claude.json"), accepting(other)));
    QStringList environment{QStringLiteral("HOME=") + env.home(), QStringLiteral("CLAUDE_CONFIG_DIR=") + config};
    ClaudeFolderTrust trust([&] { return environment; });
    EXPECT_FALSE(trust.trusts(project));
    EXPECT_FALSE(trust.question(project).settled);
    EXPECT_EQ(trust.trust(other), L("shell.chat.trust.unplaced"));
    const QFuture<bool> later = trust.trustsLater(other);
    const QFuture<bool> stale = trust.trustsLater(project);
    QCoreApplication::processEvents();
    EXPECT_FALSE(later.isFinished());

    trust.environmentKnown();
    ASSERT_TRUE(waitUntil([&] { return later.isFinished() && stale.isFinished(); }));
    EXPECT_TRUE(later.result());
    EXPECT_FALSE(stale.result());
    EXPECT_FALSE(trust.trusts(project));
    const QString third = folder(QStringLiteral("third"));
    EXPECT_EQ(trust.trust(third), std::nullopt);
    EXPECT_EQ(ClaudeTrust::acceptedFolders(readFile(config + QStringLiteral("/.claude.json"))), (QSet<QString>{other, third}));
    EXPECT_EQ(readFile(state()), accepting(project));

    environment = {QStringLiteral("HOME=") + env.home()};
    trust.environmentKnown();
    EXPECT_TRUE(trust.trusts(project));
    EXPECT_FALSE(trust.trusts(other));
}

// Under a trusted parent (or a home folder trusted by hand), a folder whose own settings allow
// tools is not trusted until its own entry says so: claude's question says an earlier yes does
// not cover it, and the yes is kept for the folder itself, as claude keeps it.
TEST_F(ClaudeFolderTrustTest, AFolderWhoseSettingsPreApproveIsNotCoveredByAParent)
{
    const QString parent = folder(QStringLiteral("code"));
    const QString allows = folder(QStringLiteral("code/allows"));
    const QString headers = folder(QStringLiteral("code/headers"));
    const QString plain = folder(QStringLiteral("code/plain"));
    const QString belowHome = env.home() + QStringLiteral("/belowHome");
    for (const QString &at : {allows, belowHome})
        ASSERT_TRUE(writeFile(at + QStringLiteral("/.claude/settings.json"), R"j({"permissions": {"allow": ["Bash(ls:*)"]}})j"));
    ASSERT_TRUE(writeFile(headers + QStringLiteral("/.mcp.json"),
                          R"j({"mcpServers": {"h": {"type": "http", "url": "http://127.0.0.1:9/mcp", "headersHelper": "echo {}"}}})j"));
    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + parent.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}, \""
                                       + env.home().toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}"));
    ClaudeFolderTrust trust(env.home());
    EXPECT_TRUE(trust.trusts(plain));
    for (const QString &at : {allows, headers, belowHome}) {
        EXPECT_FALSE(trust.trusts(at)) << at.toStdString();
        const QFuture<bool> later = trust.trustsLater(at);
        ASSERT_TRUE(waitUntil([&] { return later.isFinished(); }));
        EXPECT_FALSE(later.result()) << at.toStdString();
        const ClaudeFolderTrust::Question question = trust.question(at);
        EXPECT_EQ(question.record, at);
        EXPECT_TRUE(question.earlierYes) << at.toStdString();
    }
    EXPECT_FALSE(trust.question(plain).earlierYes);
    // Turned off in the user's settings, the header command is no reason to ask.
    ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.claude/settings.json"), R"j({"disabledMcpjsonServers": ["h"]})j"));
    EXPECT_TRUE(trust.trusts(headers));

    EXPECT_EQ(trust.trust(allows), std::nullopt);
    EXPECT_TRUE(trust.trusts(allows));
    EXPECT_FALSE(trust.question(allows).earlierYes);
    EXPECT_TRUE(ClaudeTrust::acceptedFolders(readFile(state()))->contains(allows));
}

// The servers of a trusted folder's ".mcp.json" files claude would ask about, and where the
// user's answer goes: under a parent's trust claude keeps it for its session only (Kavrit until
// it quits, no file written), and reads none of the folder's own choices but what it turns off;
// with the folder's own entry, into its ".claude/settings.local.json".
TEST_F(ClaudeFolderTrustTest, TheServersClaudeWouldAskAboutAndWhereTheAnswerGoes)
{
    const QString parent = folder(QStringLiteral("code"));
    const QString under = folder(QStringLiteral("code/under/deep"));
    const QString own = folder(QStringLiteral("code/own"));
    const QByteArray two = R"({"mcpServers": {"a": {"command": "true"}, "b": {"command": "true"}}})";
    ASSERT_TRUE(writeFile(parent + QStringLiteral("/under/.mcp.json"), two));
    ASSERT_TRUE(writeFile(under + QStringLiteral("/.claude/settings.json"), R"j({"enabledMcpjsonServers": ["a"], "disabledMcpjsonServers": ["c"]})j"));
    ASSERT_TRUE(writeFile(under + QStringLiteral("/.mcp.json"), R"j({"mcpServers": {"c": {"command": "true"}}})j"));
    ASSERT_TRUE(writeFile(own + QStringLiteral("/.mcp.json"), two));
    ASSERT_TRUE(writeFile(own + QStringLiteral("/.claude/settings.json"), R"j({"enabledMcpjsonServers": ["a"]})j"));
    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + parent.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}, \""
                                       + own.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}"));
    ClaudeFolderTrust trust(env.home());
    ASSERT_TRUE(trust.trusts(under));

    EXPECT_EQ(trust.servers(under), (ClaudeFolderTrust::Servers{{"a", "b"}, {"c"}, true}));
    EXPECT_EQ(trust.answerServers(under, {"a"}, ClaudeTrust::ServerAnswer::use), std::nullopt);
    EXPECT_EQ(trust.servers(under), (ClaudeFolderTrust::Servers{{"b"}, {"c"}, true}));
    EXPECT_EQ(trust.answerServers(under, {"b"}, ClaudeTrust::ServerAnswer::without), std::nullopt);
    // Turned down for this run only: claude, which never heard of it, would start it.
    EXPECT_EQ(trust.servers(under), (ClaudeFolderTrust::Servers{{}, {"c", "b"}, true}));
    EXPECT_FALSE(QFileInfo::exists(under + QStringLiteral("/.claude/settings.local.json")));
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/under/.claude/settings.local.json")));

    EXPECT_EQ(trust.servers(own), (ClaudeFolderTrust::Servers{{"b"}, {}, true}));
    const QString local = own + QStringLiteral("/.claude/settings.local.json");
    ASSERT_TRUE(writeFile(local, "{\"permissions\": "));
    EXPECT_EQ(trust.answerServers(own, {"b"}, ClaudeTrust::ServerAnswer::useAll),
              L10n::format(L("shell.chat.servers.notJSON"), {local}));
    EXPECT_EQ(readFile(local), "{\"permissions\": ");
    ASSERT_TRUE(writeFile(local, "{\n  \"permissions\": {}\n}\n"));
    EXPECT_EQ(trust.answerServers(own, {"b"}, ClaudeTrust::ServerAnswer::useAll), std::nullopt);
    EXPECT_EQ(readFile(local), "{\n  \"permissions\": {},\n  \"enabledMcpjsonServers\": [\n    \"b\"\n  ],\n"
                               "  \"enableAllProjectMcpServers\": true\n}\n");
    EXPECT_EQ(trust.servers(own), ClaudeFolderTrust::Servers{});
}

} // namespace
} // namespace kavrit::test
