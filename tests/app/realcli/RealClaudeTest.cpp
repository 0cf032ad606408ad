#include "app/services/chat/ChatEngine.h"
#include "core/sessions/TranscriptBinding.h"
#include "core/transcripts/TranscriptFeed.h"
#include "core/transcripts/TranscriptReading.h"
#include "core/transcripts/TranscriptTitles.h"
#include "tests/app/realcli/RealCliSupport.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

#include <unistd.h>

// The Claude engine against the real `claude`, offline.
namespace kavrit::test {
namespace {

using sessions::TranscriptBinding;
using sessions::TranscriptClaims;
namespace TranscriptLocations = sessions::TranscriptLocations;

constexpr int startMs = 60000;

struct ClaudeRun {
    explicit ClaudeRun(const QString &sessionID, bool resume = false)
        : engine(sessionID, resume), ready(&engine, &ChatEngine::ready), ended(&engine, &ChatEngine::turnEnded),
          failed(static_cast<ChatTransport *>(&engine), &ChatTransport::failed),
          reconnecting(static_cast<ChatTransport *>(&engine), &ChatTransport::reconnecting),
          exited(&engine, &ChatEngine::exited)
    {
    }
    ChatEngine engine;
    Spy<const std::optional<QString> &, const QStringList &> ready;
    Spy<bool, const std::optional<double> &> ended;
    Spy<const QString &> failed;
    Spy<const QString &, int, int> reconnecting;
    Spy<int> exited;

    void stop()
    {
        engine.stop();
        ASSERT_TRUE(waitUntil([&] { return exited.size() > 0; }, 30000));
    }
};

QString newSessionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Signed in as far as the CLI can tell: the request is retried and each retry shows while it
// lasts; an interrupt ends the turn without a failure; what the CLI wrote is read by the
// program's transcript readers.
TEST(RealClaude, OfflineTurnShowsItsRetriesAndStopsOnInterrupt)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    OfflineUser user;
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString id = newSessionID();
    ClaudeRun run(id);
    run.engine.launch(user.launch(*run.engine.launchCommand(std::nullopt), user.claude(true)));
    ASSERT_TRUE(run.engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(waitUntil([&] { return run.reconnecting.size() > 0 || run.ended.size() > 0 || run.exited.size() > 0; },
                        startMs));
    ASSERT_EQ(run.ready.size(), 1);
    ASSERT_TRUE(run.ready.at<0>(0));
    EXPECT_FALSE(run.ready.at<1>(0).isEmpty());
    ASSERT_GE(run.reconnecting.size(), 1) << "failed: " << run.failed.size();
    EXPECT_EQ(run.reconnecting.at<1>(0), 1);
    EXPECT_GT(run.reconnecting.at<2>(0), 1);
    EXPECT_FALSE(run.reconnecting.at<0>(0).isEmpty());

    run.engine.interrupt();
    ASSERT_TRUE(waitUntil([&] { return run.ended.size() > 0; }, startMs));
    EXPECT_FALSE(run.ended.at<0>(0));
    EXPECT_EQ(run.failed.size(), 0);
    EXPECT_EQ(std::get<0>(run.reconnecting.calls.back()), QString());
    run.stop();
    EXPECT_EQ(run.failed.size(), 0);

    // The transcript: found by the session id, its first prompt, its times.
    TranscriptBinding binding;
    binding.kind = SessionKind::claude;
    binding.startedAt = started;
    binding.resumeID = id;
    TranscriptClaims claims;
    const auto candidates = TranscriptLocations::candidateFiles(SessionKind::claude, CliFolders::resolve(user.environment(), user.home(), user.project()), user.project(),
                                                                started, {});
    ASSERT_TRUE(binding.bindByResumeID(candidates, claims));
    const QStringList lines = QString::fromUtf8(readFile(*binding.boundPath)).split(u'\n', Qt::SkipEmptyParts);
    std::optional<QString> title;
    for (const QString &line : lines)
        if (!title)
            title = TranscriptTitles::fromClaudeUserLine(line);
    EXPECT_EQ(title, QStringLiteral("Say hi"));
    const auto entries = TranscriptFeed::entries(lines, TranscriptFeed::Provider::claude, 120);
    const auto prompt = std::find_if(entries.begin(), entries.end(),
                                     [](const auto &e) { return e.role == TranscriptFeed::Role::user; });
    ASSERT_NE(prompt, entries.end());
    EXPECT_EQ(prompt->text, QStringLiteral("Say hi"));
    ASSERT_TRUE(prompt->at);
    EXPECT_GE(*prompt->at, started);
    EXPECT_LE(*prompt->at, QDateTime::currentDateTimeUtc());
    const auto reading = ClaudeTranscript::parse(lines);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->model, run.ready.at<0>(0));
}

// Without a sign-in the turn fails in the CLI's words, even with a developer's key in the
// program's environment. A second session on the same id resumes the conversation instead of
// starting it again, and a model change is answered.
TEST(RealClaude, FailureInTheCliWordsThenASecondSessionResumes)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    DeveloperKey developer("ANTHROPIC_API_KEY");
    OfflineUser user;
    const QString id = newSessionID();
    {
        ClaudeRun run(id);
        run.engine.launch(user.launch(*run.engine.launchCommand(std::nullopt), user.claude(false)));
        ASSERT_TRUE(run.engine.send(QStringLiteral("Say hi")));
        ASSERT_TRUE(waitUntil([&] { return run.ended.size() > 0 || run.exited.size() > 0; }, startMs));
        ASSERT_EQ(run.ended.size(), 1);
        EXPECT_TRUE(run.ended.at<0>(0));
        ASSERT_EQ(run.failed.size(), 1);
        EXPECT_EQ(run.failed.at<0>(0), QStringLiteral("Not logged in · Please run /login"));
        run.stop();
    }
    ASSERT_TRUE(ChatEngine::transcriptExists(id, CliFolders::resolve(user.environment(), user.home(), user.project()).claude));

    ClaudeRun again(id, false);
    Spy<const QString &> changed(&again.engine, &ChatEngine::modelChanged);
    Spy<const QString &, const std::optional<QString> &> refused(&again.engine, &ChatEngine::modelRefused);
    again.engine.launch(user.launch(*again.engine.launchCommand(std::nullopt), user.claude(false)));
    EXPECT_TRUE(again.engine.resume());
    again.engine.setModel(QStringLiteral("sonnet"));
    ASSERT_TRUE(waitUntil([&] { return changed.size() + refused.size() > 0 || again.exited.size() > 0; }, startMs));
    if (refused.size() > 0) {
        EXPECT_FALSE(refused.at<0>(0).isEmpty());
    }
    ASSERT_TRUE(again.engine.send(QStringLiteral("Again")));
    ASSERT_TRUE(waitUntil([&] { return again.ended.size() > 0 || again.exited.size() > 0; }, startMs));
    ASSERT_EQ(again.exited.size(), 0) << (again.failed.size() ? again.failed.at<0>(0).toStdString() : "");
    ASSERT_EQ(again.failed.size(), 1);
    EXPECT_EQ(again.failed.at<0>(0), QStringLiteral("Not logged in · Please run /login"));
    again.stop();
}

// The folder the CLI writes a project's transcripts to is the one the program derives, for
// a path with characters outside ASCII too.
TEST(RealClaude, TranscriptFolderOfANonAsciiProjectIsTheOneDerived)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    DeveloperKey developer("ANTHROPIC_API_KEY");
    OfflineUser user;
    const QString folder = user.home() + QStringLiteral("/my-proj-ünïcødé😀x");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString id = newSessionID();
    ClaudeRun run(id);
    run.engine.launch(ChatLaunch::shellCommand(QStringLiteral("/bin/sh"), *run.engine.launchCommand(std::nullopt), true,
                                               folder, user.claude(false)));
    ASSERT_TRUE(run.engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(waitUntil([&] { return run.ended.size() > 0 || run.exited.size() > 0; }, startMs));
    run.stop();
    const QString derived = TranscriptLocations::claudeProjectDirectory(CliFolders::resolve(user.environment(), user.home(), folder).claude, folder);
    EXPECT_TRUE(QFileInfo::exists(derived + u'/' + id + QStringLiteral(".jsonl")))
        << QDir(user.home() + QStringLiteral("/.claude/projects")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(u' ').toStdString();
}

// What the CLI says when it refuses to start reaches the user in its own words.
TEST(RealClaude, RefusalAtStartReachesTheUser)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    if (::geteuid() != 0)
        GTEST_SKIP() << "the CLI refuses this mode only to root";
    OfflineUser user;
    ClaudeRun run(newSessionID());
    run.engine.launch(user.launch(*run.engine.launchCommand(QStringLiteral("bypassPermissions")), user.claude(true)));
    ASSERT_TRUE(waitUntil([&] { return run.exited.size() > 0; }, startMs));
    EXPECT_NE(run.exited.at<0>(0), 0);
    ASSERT_EQ(run.failed.size(), 1);
    EXPECT_TRUE(run.failed.at<0>(0).contains(QStringLiteral("cannot be used with root/sudo privileges")))
        << run.failed.at<0>(0).toStdString();
}

} // namespace
} // namespace kavrit::test
