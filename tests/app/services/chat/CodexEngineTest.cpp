#include "app/services/chat/CodexEngine.h"
#include "tests/app/services/chat/ChatTestSupport.h"

#include <QJsonArray>

namespace kavrit::test {
namespace {

const QString recordedThread = QStringLiteral("01a2b32b-76e1-7d80-a777-d50daa98c417");

struct Recorder {
    explicit Recorder(CodexEngine &engine)
        : thread(&engine, &CodexEngine::threadChanged), started(&engine, &CodexEngine::turnStarted),
          live(&engine, &CodexEngine::liveTextChanged), ended(&engine, &CodexEngine::turnEnded),
          exited(&engine, &CodexEngine::exited)
    {
        QObject::connect(&engine, &CodexEngine::turnStarted, [this] { order.append(QStringLiteral("start")); });
        QObject::connect(&engine, &CodexEngine::turnEnded, [this] { order.append(QStringLiteral("end")); });
    }
    Spy<const QString &> thread;
    Spy<> started;
    Spy<const QString &, const QString &> live;
    Spy<const std::optional<QString> &> ended;
    Spy<int> exited;
    QStringList order;
};

// The requests the engine wrote, as method names ("turn/start#101").
QStringList requests(const ChatReplay &replay)
{
    QStringList list;
    for (const QJsonObject &o : replay.written()) {
        QString name = o.value("method").toString();
        if (o.contains("id"))
            name += u'#' + QString::number(o.value("id").toInt());
        list.append(name);
    }
    return list;
}

void launch(CodexEngine &engine, const ChatReplay &replay)
{
    engine.launch(replay.launch(CodexEngine::launchCommand(false, {})), QStringLiteral("1.2.3"));
}

TEST(CodexEngine, QueuedPromptsRunAsTurnsInOrder)
{
    ChatReplay replay(QStringLiteral("codex-app-server.jsonl"));
    CodexEngine engine;
    engine.model = QStringLiteral("gpt-5.1-codex");
    engine.effort = QStringLiteral("high");
    Recorder r(engine);
    launch(engine, replay);
    // Both are taken before the thread exists and wait for it.
    ASSERT_TRUE(engine.send(QStringLiteral("first")));
    ASSERT_TRUE(engine.send(QStringLiteral("second")));
    EXPECT_EQ(engine.queue().waiting.size(), 2);

    ASSERT_TRUE(waitUntil([&] { return r.ended.size() == 2; }));
    ASSERT_EQ(r.thread.size(), 1);
    EXPECT_EQ(r.thread.at<0>(0), recordedThread);
    EXPECT_EQ(engine.threadID(), recordedThread);
    EXPECT_EQ(r.ended.at<0>(0), std::nullopt);
    // The second turn's error notification is reported when it completes.
    EXPECT_EQ(r.ended.at<0>(1), QStringLiteral("stream disconnected before completion"));
    EXPECT_EQ(engine.turnRequestID(), 102);

    // Turn starts: once when written and once when the server reports it.
    EXPECT_EQ(r.order, (QStringList{"start", "start", "end", "start", "start", "end"}));
    QStringList answers;
    for (const auto &call : r.live.calls)
        answers.append(std::get<0>(call) + u'|' + std::get<1>(call));
    EXPECT_TRUE(answers.contains(QStringLiteral("|ls -la")));          // an activity shows at once
    EXPECT_TRUE(answers.contains(QStringLiteral("Hello|")));           // an answer delta empties it
    EXPECT_EQ(answers.last(), QStringLiteral("|"));

    EXPECT_EQ(requests(replay), (QStringList{"initialize#1", "initialized", "thread/start#2", "turn/start#101",
                                             "turn/start#102"}));
    const QList<QJsonObject> written = replay.written();
    EXPECT_EQ(written.at(0).value("params").toObject().value("clientInfo").toObject().value("version"),
              QStringLiteral("1.2.3"));
    const QJsonObject turn = written.at(3).value("params").toObject();
    EXPECT_EQ(turn.value("input").toArray().at(0).toObject().value("text"), QStringLiteral("first"));
    EXPECT_EQ(turn.value("model"), QStringLiteral("gpt-5.1-codex"));
    EXPECT_EQ(turn.value("effort"), QStringLiteral("high"));
    EXPECT_EQ(turn.value("threadId"), recordedThread);
}

TEST(CodexEngine, ResumeOfTheSameThreadIsNotReportedAsNew)
{
    ChatReplay replay(QStringLiteral("codex-app-server.jsonl"));
    CodexEngine engine(recordedThread);
    Recorder r(engine);
    launch(engine, replay);
    ASSERT_TRUE(engine.send(QStringLiteral("go on")));
    ASSERT_TRUE(r.ended.wait());
    EXPECT_EQ(r.thread.size(), 0);
    EXPECT_EQ(requests(replay).at(2), QStringLiteral("thread/resume#2"));
}

// A thread to resume that is not there: the engine says so and opens no other by itself; a new
// thread opens on the user's word. A fresh thread the server refuses is a failure.
TEST(CodexEngine, ARejectedResumeOpensANewThreadOnlyWhenAsked)
{
    const QString log = enableChatLog();
    ChatReplay replay(QStringLiteral("codex-resume-rejected.jsonl"));
    CodexEngine engine(QStringLiteral("0199aaaa-0000-7000-8000-000000000000"));
    Recorder r(engine);
    Spy<> gone(static_cast<ChatTransport *>(&engine), &ChatTransport::conversationGone);
    launch(engine, replay);
    ASSERT_TRUE(gone.wait());
    EXPECT_EQ(requests(replay), (QStringList{"initialize#1", "initialized", "thread/resume#2"}));
    EXPECT_EQ(r.thread.size(), 0);
    EXPECT_FALSE(engine.threadID());
    EXPECT_FALSE(engine.send(QStringLiteral("not on another thread")));

    engine.openThread();
    ASSERT_TRUE(r.thread.wait());
    EXPECT_EQ(r.thread.at<0>(0), recordedThread);

    // "/clear": a fresh thread, which the recording rejects.
    engine.openThread();
    ASSERT_TRUE(r.ended.wait());
    EXPECT_EQ(r.ended.at<0>(0), QStringLiteral("no rollout found for thread id 0199aaaa-0000-7000-8000-000000000000"));
    EXPECT_EQ(requests(replay), (QStringList{"initialize#1", "initialized", "thread/resume#2", "thread/start#2",
                                             "thread/start#2"}));
    EXPECT_EQ(gone.size(), 1);
    EXPECT_TRUE(readFile(log).contains("codex thread rejected: no rollout found"));
    // Without a thread nothing can run: the prompt is refused.
    EXPECT_FALSE(engine.send(QStringLiteral("lost")));
}

TEST(CodexEngine, EarlyInterruptIsSentOnceTheTurnIsAccepted)
{
    ChatReplay replay(QStringLiteral("codex-interrupt.jsonl"));
    CodexEngine engine;
    Recorder r(engine);
    launch(engine, replay);
    ASSERT_TRUE(r.thread.wait());
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    engine.interrupt();   // before the server has accepted the turn
    ASSERT_TRUE(r.ended.wait());
    EXPECT_EQ(r.ended.at<0>(0), std::nullopt);
    const QList<QJsonObject> written = replay.written();
    ASSERT_EQ(requests(replay).last(), QStringLiteral("turn/interrupt#3"));
    EXPECT_EQ(written.last().value("params").toObject().value("turnId"),
              QStringLiteral("01a2b32b-76f9-7702-8796-538a133f0f13"));
    engine.interrupt();   // no turn runs: nothing is written
    engine.stop();
    ASSERT_TRUE(r.exited.wait());
    EXPECT_EQ(requests(replay).count(QStringLiteral("turn/interrupt#3")), 1);
}

// Without a network codex retries without end. The chat waits through as many retries as the
// Claude CLI makes, then interrupts the turn and fails it in codex's words; the next turn
// waits through as many again.
TEST(CodexEngine, AnOfflineTurnIsGivenUpAfterTheRetriesAChatWaitsThrough)
{
    ChatReplay replay(QStringLiteral("codex-offline.jsonl"));
    CodexEngine engine;
    Recorder r(engine);
    auto *transport = static_cast<ChatTransport *>(&engine);
    Spy<const QString &> failed(transport, &ChatTransport::failed);
    Spy<const QString &, int, int> retries(transport, &ChatTransport::reconnecting);
    launch(engine, replay);
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(r.ended.wait());
    const QString words = QStringLiteral("Connection failed: error sending request");
    EXPECT_EQ(r.ended.at<0>(0), words);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at<0>(0), words);
    // Each retry was shown in codex's words, and the row went when the turn did.
    ASSERT_EQ(retries.size(), CodexAppServer::retriesAllowed + 3);   // and the fall back to HTTPS
    EXPECT_EQ(retries.at<0>(retries.size() - 2), QStringLiteral("Reconnecting... waiting for network — ") + words);
    EXPECT_EQ(retries.at<0>(retries.size() - 1), QString());
    EXPECT_EQ(requests(replay).count(QStringLiteral("turn/interrupt#3")), 1);

    ASSERT_TRUE(engine.send(QStringLiteral("Again")));
    ASSERT_TRUE(r.ended.wait());
    EXPECT_EQ(r.ended.at<0>(1), words);
    EXPECT_EQ(requests(replay).count(QStringLiteral("turn/interrupt#3")), 2);
}

TEST(CodexEngine, ExitInTheMiddleOfATurnFailsIt)
{
    const QString log = enableChatLog();
    ChatReplay replay(QStringLiteral("codex-exit-mid-turn.jsonl"));
    CodexEngine engine;
    Recorder r(engine);
    QStringList order;
    QObject::connect(&engine, &CodexEngine::liveTextChanged, [&] { order.append(QStringLiteral("live")); });
    QObject::connect(&engine, &CodexEngine::turnEnded, [&] { order.append(QStringLiteral("end")); });
    QObject::connect(&engine, &CodexEngine::exited, [&] { order.append(QStringLiteral("exit")); });
    launch(engine, replay);
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(r.exited.wait());
    EXPECT_EQ(r.exited.at<0>(0), 1);
    ASSERT_EQ(r.ended.size(), 1);
    // Nothing on standard error, yet a crash in a turn is not a success.
    EXPECT_EQ(r.ended.at<0>(0), QStringLiteral("codex app-server exited with status 1"));
    EXPECT_EQ(order.mid(order.size() - 3), (QStringList{"live", "end", "exit"}));
    EXPECT_TRUE(readFile(log).contains("codex app-server exit=1 stderr="));
    EXPECT_FALSE(engine.send(QStringLiteral("after")));
}

TEST(CodexEngine, ServerRequestsAreAnsweredAndOtherThreadsLeftAlone)
{
    ChatReplay replay(QStringLiteral("codex-requests.jsonl"));
    CodexEngine engine;
    Recorder r(engine);
    auto *transport = static_cast<ChatTransport *>(&engine);
    Spy<const QString &, int, int> reconnecting(transport, &ChatTransport::reconnecting);
    Spy<const QString &> failed(transport, &ChatTransport::failed);
    launch(engine, replay);
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(r.ended.wait());

    // The approval got its answer, which let the turn go on.
    const QList<QJsonObject> written = replay.written();
    const auto answer = std::find_if(written.begin(), written.end(), [](const QJsonObject &o) {
        return o.contains("result") && o.value("id") == 0;
    });
    ASSERT_NE(answer, written.end());
    EXPECT_EQ(answer->value("result").toObject().value("decision"), QStringLiteral("decline"));

    // The sub-agent's thread and its failed turn did not touch this thread's turn.
    EXPECT_EQ(engine.threadID(), recordedThread);
    EXPECT_EQ(r.thread.size(), 1);
    ASSERT_EQ(r.ended.size(), 1);
    EXPECT_EQ(r.ended.at<0>(0), QStringLiteral("Missing environment variable: `OPENAI_API_KEY`."));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at<0>(0), r.ended.at<0>(0));

    // The retry and the warning show in the CLI's words, and the turn's end closes them.
    ASSERT_EQ(reconnecting.size(), 3);
    EXPECT_EQ(reconnecting.at<0>(0),
              QStringLiteral("Reconnecting... waiting for network — Connection failed: error sending request"));
    EXPECT_EQ(reconnecting.at<0>(1), QStringLiteral("Falling back from WebSockets to HTTPS transport."));
    EXPECT_EQ(reconnecting.calls.at(2), std::make_tuple(QString(), 0, 0));
    engine.stop();
    ASSERT_TRUE(r.exited.wait());
}

TEST(CodexEngine, StoppingARunningTurnIsNoFailure)
{
    ChatReplay replay(QStringLiteral("codex-interrupt.jsonl"));
    CodexEngine engine;
    Recorder r(engine);
    Spy<const QString &> failed(static_cast<ChatTransport *>(&engine), &ChatTransport::failed);
    launch(engine, replay);
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(waitUntil([&] { return r.started.size() >= 2; }));
    engine.stop();
    ASSERT_TRUE(r.exited.wait());
    ASSERT_EQ(r.ended.size(), 1);
    EXPECT_EQ(r.ended.at<0>(0), std::nullopt);
    EXPECT_EQ(failed.size(), 0);
}

TEST(CodexEngine, FailedLaunchIsReportedAtOnce)
{
    ChatReplay replay(QStringLiteral("codex-app-server.jsonl"));
    CodexEngine engine;
    Spy<int> exited(&engine, &CodexEngine::exited);
    ChatLaunch failing = replay.launch(QStringLiteral("exec codex app-server"));
    failing.shell = replay.home() + QStringLiteral("/no-such-shell");
    engine.launch(failing);
    ASSERT_EQ(exited.size(), 1);
    EXPECT_EQ(exited.at<0>(0), -1);
    EXPECT_FALSE(engine.send(QStringLiteral("x")));
}

TEST(CodexEngine, PreludePutsToolFoldersOnPath)
{
    EXPECT_EQ(CodexEngine::launchCommand(false, {QStringLiteral("/opt/x")}), QStringLiteral("exec codex app-server"));
    const QString command = CodexEngine::launchCommand(true, {QStringLiteral("/home/a b/.npm/bin")});
    EXPECT_TRUE(command.endsWith(QStringLiteral("; exec codex app-server")));
    EXPECT_TRUE(command.contains(QStringLiteral("'/home/a b/.npm/bin'")));
}

} // namespace
} // namespace kavrit::test
