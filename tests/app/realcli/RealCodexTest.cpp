#include "app/services/chat/CodexEngine.h"
#include "core/sessions/TranscriptBinding.h"
#include "core/transcripts/TranscriptFeed.h"
#include "core/transcripts/TranscriptReading.h"
#include "tests/app/realcli/RealCliSupport.h"

#include <QDateTime>
#include <QDirIterator>

// The Codex engine against the real `codex app-server`, offline.
namespace kavrit::test {
namespace {

using sessions::TranscriptBinding;
using sessions::TranscriptClaims;
namespace TranscriptLocations = sessions::TranscriptLocations;

constexpr int startMs = 60000;

struct CodexRun {
    explicit CodexRun(const std::optional<QString> &thread = std::nullopt)
        : engine(thread), thread(&engine, &CodexEngine::threadChanged), started(&engine, &CodexEngine::turnStarted),
          ended(&engine, &CodexEngine::turnEnded), failed(static_cast<ChatTransport *>(&engine), &ChatTransport::failed),
          reconnecting(static_cast<ChatTransport *>(&engine), &ChatTransport::reconnecting),
          exited(&engine, &CodexEngine::exited)
    {
    }
    CodexEngine engine;
    Spy<const QString &> thread;
    Spy<> started;
    Spy<const std::optional<QString> &> ended;
    Spy<const QString &> failed;
    Spy<const QString &, int, int> reconnecting;
    Spy<int> exited;

    void launch(const OfflineUser &user, bool key)
    {
        engine.launch(user.launch(CodexEngine::launchCommand(false, {}), user.codex(key)));
    }
    QString failure() const { return failed.size() ? failed.at<0>(0) : QString(); }
};

QStringList rollouts(const OfflineUser &user)
{
    QStringList files;
    QDirIterator it(user.home() + QStringLiteral("/.codex/sessions"), {QStringLiteral("*.jsonl")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// Signed in as far as the CLI can tell: the server retries and says so while the turn waits;
// an interrupt ends the turn and stopping the engine mid-turn is no failure either. The
// rollout it wrote is read by the program's transcript readers.
TEST(RealCodex, OfflineTurnShowsItsRetriesInterruptAndStopAreNoFailures)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    const QDateTime startedAt = QDateTime::currentDateTime().addSecs(-1);
    CodexRun run;
    run.launch(user, true);
    ASSERT_TRUE(waitUntil([&] { return run.thread.size() > 0 || run.exited.size() > 0 || run.ended.size() > 0; }, startMs));
    ASSERT_EQ(run.thread.size(), 1) << run.failure().toStdString();
    const QString thread = run.thread.at<0>(0);

    ASSERT_TRUE(run.engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(waitUntil([&] { return run.reconnecting.size() > 0 || run.ended.size() > 0; }, startMs));
    ASSERT_GE(run.reconnecting.size(), 1) << run.failure().toStdString();
    EXPECT_TRUE(run.reconnecting.at<0>(0).startsWith(QStringLiteral("Reconnecting")))
        << run.reconnecting.at<0>(0).toStdString();
    run.engine.interrupt();
    ASSERT_TRUE(waitUntil([&] { return run.ended.size() > 0; }, startMs));
    EXPECT_EQ(run.ended.at<0>(0), std::nullopt);
    EXPECT_EQ(std::get<0>(run.reconnecting.calls.back()), QString());

    const int retries = run.reconnecting.size();
    ASSERT_TRUE(run.engine.send(QStringLiteral("Try again")));
    ASSERT_TRUE(waitUntil([&] { return run.reconnecting.size() > retries; }, startMs));
    run.engine.stop();
    ASSERT_TRUE(waitUntil([&] { return run.exited.size() > 0; }, 30000));
    ASSERT_EQ(run.ended.size(), 2);
    EXPECT_EQ(run.ended.at<0>(1), std::nullopt);
    EXPECT_EQ(run.failed.size(), 0) << run.failure().toStdString();

    // The rollout: found by the thread id, its first prompt, model, context window and times.
    TranscriptBinding binding;
    binding.kind = SessionKind::codex;
    binding.startedAt = startedAt;
    binding.resumeID = thread;
    TranscriptClaims claims;
    ASSERT_TRUE(binding.bindByResumeID(
        TranscriptLocations::candidateFiles(SessionKind::codex, CliFolders::resolve(user.environment(), user.home(), user.project()), user.project(), startedAt, {}), claims))
        << rollouts(user).join(u' ').toStdString();
    const QStringList lines = QString::fromUtf8(readFile(*binding.boundPath)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(CodexTranscript::belongsToProject(lines.mid(0, 5), user.project()));
    const auto reading = CodexTranscript::parse(lines);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->model && !reading->model->isEmpty());
    EXPECT_GT(reading->contextWindow.value_or(0), 0);
    const auto entries = TranscriptFeed::entries(lines, TranscriptFeed::Provider::codex, 120);
    QStringList prompts;
    for (const auto &entry : entries)
        if (entry.role == TranscriptFeed::Role::user) {
            prompts.append(entry.text);
            ASSERT_TRUE(entry.at);
            EXPECT_GE(*entry.at, startedAt.toUTC());
        }
    EXPECT_EQ(prompts, (QStringList{QStringLiteral("Say hi"), QStringLiteral("Try again")}));
}

// Without a key the turn fails in the CLI's words, even with a developer's key in the
// program's environment; a second engine on the thread resumes it rather than opening another.
TEST(RealCodex, FailureInTheCliWordsThenTheThreadIsResumed)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    DeveloperKey developer("OPENAI_API_KEY");
    OfflineUser user;
    const QString missingKey = QStringLiteral("Missing environment variable: `OPENAI_API_KEY`.");
    QString thread;
    {
        CodexRun run;
        run.launch(user, false);
        ASSERT_TRUE(run.engine.send(QStringLiteral("Say hi")));
        ASSERT_TRUE(waitUntil([&] { return run.ended.size() > 0 || run.exited.size() > 0; }, startMs));
        ASSERT_EQ(run.ended.size(), 1);
        EXPECT_EQ(run.ended.at<0>(0), missingKey);
        ASSERT_EQ(run.failed.size(), 1);
        EXPECT_EQ(run.failed.at<0>(0), missingKey);
        ASSERT_TRUE(run.engine.threadID());
        thread = *run.engine.threadID();
        run.engine.stop();
        ASSERT_TRUE(waitUntil([&] { return run.exited.size() > 0; }, 30000));
    }
    const QStringList before = rollouts(user);
    ASSERT_EQ(before.size(), 1);
    // Restored on a later day, the chat finds its rollout by the thread alone; it holds the
    // prompt, and a terminal's rules never take it (the program's engine wrote it).
    {
        TranscriptBinding later;
        later.kind = SessionKind::codex;
        later.startedAt = QDateTime::currentDateTime().addDays(3);
        later.resumeID = thread;
        TranscriptClaims claims;
        ASSERT_TRUE(later.locate(TranscriptLocations::candidateFiles(SessionKind::codex, CliFolders::resolve(user.environment(), user.home(), user.project()), user.project(),
                                                                     later.startedAt, {}, thread),
                                 {}, {}, claims));
        EXPECT_EQ(later.boundPath, before.front());
        const QStringList lines = QString::fromUtf8(readFile(before.front())).split(u'\n');
        EXPECT_TRUE(CodexTranscript::belongsToProject(lines.mid(0, 5), user.project()));
        EXPECT_FALSE(CodexTranscript::writtenInteractively(QString::fromUtf8(readFile(before.front()).left(8192)).split(u'\n')));
        QStringList prompts;
        for (const auto &entry : TranscriptFeed::entries(lines, TranscriptFeed::Provider::codex, 120))
            if (entry.role == TranscriptFeed::Role::user)
                prompts << entry.text;
        EXPECT_EQ(prompts, QStringList{QStringLiteral("Say hi")});
    }

    CodexRun again(thread);
    again.launch(user, false);
    ASSERT_TRUE(again.engine.send(QStringLiteral("Again")));
    ASSERT_TRUE(waitUntil([&] { return again.ended.size() > 0 || again.exited.size() > 0; }, startMs));
    EXPECT_EQ(again.thread.size(), 0) << "opened as a new thread: " << again.thread.at<0>(0).toStdString();
    EXPECT_EQ(again.engine.threadID(), thread);
    ASSERT_EQ(again.ended.size(), 1);
    EXPECT_EQ(again.ended.at<0>(0), missingKey);
    EXPECT_EQ(rollouts(user), before);
    again.engine.stop();
    ASSERT_TRUE(waitUntil([&] { return again.exited.size() > 0; }, 30000));
}

// A chat's thread whose rollout is gone (the profile moved aside): the pinned codex refuses to
// resume it, and the engine says so and opens no other thread until it is asked to.
TEST(RealCodex, AThreadWhoseRolloutIsGoneOpensNoOtherByItself)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    DeveloperKey developer("OPENAI_API_KEY");
    OfflineUser user;
    CodexRun run(QStringLiteral("019abcde-1234-7abc-8def-0123456789ab"));
    Spy<> gone(static_cast<ChatTransport *>(&run.engine), &ChatTransport::conversationGone);
    run.launch(user, false);
    ASSERT_TRUE(waitUntil([&] { return gone.size() > 0 || run.exited.size() > 0; }, startMs));
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(run.thread.size(), 0);
    EXPECT_FALSE(run.engine.threadID());
    EXPECT_FALSE(run.engine.send(QStringLiteral("not on another thread")));
    run.engine.openThread();
    ASSERT_TRUE(waitUntil([&] { return run.thread.size() > 0 || run.exited.size() > 0; }, startMs));
    EXPECT_EQ(run.thread.size(), 1);
    run.engine.stop();
    ASSERT_TRUE(waitUntil([&] { return run.exited.size() > 0; }, 30000));
}

} // namespace
} // namespace kavrit::test
