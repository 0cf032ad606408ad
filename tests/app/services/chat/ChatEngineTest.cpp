/*
 * Drives the chat engine against a fake CLI that replays a recorded stream, and checks both
 * directions: the signals made from the stream and the JSON lines and arguments the engine wrote.
 * A test builds the command with launchCommand(), hands it to the replay for a matching
 * environment, launches once and then sends. Spies are attached before the launch so that no
 * signal is lost. An engine runs a single time: before the launch and after the exit it accepts no
 * message, and a second launch does nothing.
 */
#include "app/services/chat/ChatEngine.h"
#include "tests/app/services/chat/ChatTestSupport.h"

#include <QJsonArray>
#include <QUuid>

namespace kavrit::test {
namespace {

// Has the form launchCommand() accepts; it appears again as an argument and as the name of the
// transcript file.
const QString sessionID = QStringLiteral("4f19c94e-1a8c-40a2-91f0-e98be6a8669f");

// Keeps the arguments of each signal in a spy of its own and the order between signals in one
// shared list, which separate spies could not show. The connections hold this object's address, so
// it has to stay where it was built.
struct Recorder {
    explicit Recorder(ChatEngine &engine)
        : ready(&engine, &ChatEngine::ready), live(&engine, &ChatEngine::liveTextChanged),
          turnEnded(&engine, &ChatEngine::turnEnded), approval(&engine, &ChatEngine::approvalRequested),
          exited(&engine, &ChatEngine::exited)
    {
        // The order in which the signals arrived, by name.
        QObject::connect(&engine, &ChatEngine::liveTextChanged, [this](const QString &a, const QString &) {
            // An empty answer is how the engine clears the live text, so it is noted as a reset.
            order.append(a.isEmpty() ? QStringLiteral("reset") : QStringLiteral("live"));
        });
        QObject::connect(&engine, &ChatEngine::turnEnded, [this] { order.append(QStringLiteral("end")); });
        QObject::connect(&engine, &ChatEngine::approvalRequested, [this] { order.append(QStringLiteral("approval")); });
    }
    Spy<const std::optional<QString> &, const QStringList &> ready;
    Spy<const QString &, const QString &> live;
    Spy<bool, const std::optional<double> &> turnEnded;
    Spy<const QString &, const QString &, const QString &, const QString &, const QString &> approval;
    Spy<int> exited;
    QStringList order;
};

TEST(ChatEngine, StreamedTurnReachesTheSessionInStreamOrder)
{
    ChatReplay replay(QStringLiteral("claude-stream.jsonl"));
    ChatEngine engine(sessionID, false);
    Recorder r(engine);
    const auto command = engine.launchCommand(std::nullopt);
    ASSERT_TRUE(command);
    engine.launch(replay.launch(*command));
    ASSERT_TRUE(engine.hasStarted());
    // The quotes and the line feed are intentional: a message is written as one JSON line, so both
    // have to be escaped. The checks on written() below expect the same text back from a single
    // object.
    ASSERT_TRUE(engine.send(QStringLiteral("Say \"hi\"\nplease")));

    ASSERT_TRUE(r.turnEnded.wait(10000));
    ASSERT_EQ(r.ready.size(), 1);
    EXPECT_EQ(r.ready.at<0>(0), QStringLiteral("claude-opus-5-6"));
    EXPECT_TRUE(r.ready.at<1>(0).contains(QStringLiteral("compact")));

    // Every live text is the whole message so far; the first delta after the message start
    // is kept, the sub-agent's delta is not shown.
    QStringList answers;
    for (const auto &call : r.live.calls)
        answers.append(std::get<0>(call));
    // Removes the resets, leaving the texts that grew during the message.
    answers.removeAll(QString());
    ASSERT_FALSE(answers.isEmpty());
    // How many updates arrive depends on timing, because deltas close together are merged. So only
    // the beginning, the end and the growth are checked, never a number of updates.
    EXPECT_TRUE(answers.first().startsWith(QStringLiteral("Hel")));
    EXPECT_EQ(answers.last(), QStringLiteral("Hello world"));
    for (const QString &a : answers)
        EXPECT_TRUE(QStringLiteral("Hello world").startsWith(a)) << a.toStdString();
    EXPECT_EQ(std::get<1>(r.live.calls.back()), QString());   // reset with the turn end
    // The live text is cleared before the turn ends, so a listener that reacts to the end does not
    // find old text still showing.
    EXPECT_EQ(r.order.mid(r.order.size() - 3),
              (QStringList{QStringLiteral("approval"), QStringLiteral("reset"), QStringLiteral("end")}));

    ASSERT_EQ(r.approval.size(), 1);
    EXPECT_EQ(r.approval.at<0>(0), QStringLiteral("req-7"));
    EXPECT_EQ(r.approval.at<1>(0), QStringLiteral("Bash"));
    EXPECT_EQ(r.approval.at<2>(0), QStringLiteral("ls -la"));
    // The third argument is the short form to show, the fourth the whole tool input as JSON, which
    // is why the description is found only here.
    EXPECT_EQ(QJsonDocument::fromJson(r.approval.at<3>(0).toUtf8()).object().value("description"),
              QStringLiteral("List files"));
    EXPECT_FALSE(r.turnEnded.at<0>(0));
    EXPECT_EQ(r.turnEnded.at<1>(0), 0.0123);

    // The second turn is the recorded offline failure.
    ASSERT_TRUE(engine.send(QStringLiteral("again")));
    // Waits for a further signal; the results of both turns stay in the spy, so the failed one is
    // at index 1.
    ASSERT_TRUE(r.turnEnded.wait(10000));
    EXPECT_TRUE(r.turnEnded.at<0>(1));

    const QList<QJsonObject> written = replay.written();
    ASSERT_EQ(written.size(), 2);
    const QJsonObject first = written.at(0);
    EXPECT_EQ(first.value("type"), QStringLiteral("user"));
    EXPECT_EQ(first.value("message").toObject().value("content").toArray().at(0).toObject().value("text"),
              QStringLiteral("Say \"hi\"\nplease"));
    const QStringList args = replay.arguments();
    // Takes the flag and the argument after it, which checks that the two stand next to each
    // other.
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("--session-id")), 2),
              (QStringList{QStringLiteral("--session-id"), sessionID}));
    EXPECT_FALSE(args.contains(QStringLiteral("--permission-mode")));

    engine.stop();
    ASSERT_TRUE(r.exited.wait(10000));
    EXPECT_TRUE(engine.hasExited());
    EXPECT_FALSE(engine.send(QStringLiteral("late")));
}

TEST(ChatEngine, ControlRequestsShareOneCounter)
{
    ChatReplay replay(QStringLiteral("claude-stream.jsonl"));
    ChatEngine engine(sessionID, false);
    Spy<bool, const std::optional<double> &> turnEnded(&engine, &ChatEngine::turnEnded);
    engine.launch(replay.launch(*engine.launchCommand(QStringLiteral("plan"))));
    engine.setModel(QStringLiteral("claude-sonnet-4-5"));
    engine.interrupt();
    // The model change took number 1 and the interrupt number 2, so the next request gets 3.
    EXPECT_EQ(engine.nextRequestID(), QStringLiteral("kavrit-3"));
    // The fake answers the prompt after it has read the two requests.
    engine.send(QStringLiteral("go"));
    ASSERT_TRUE(turnEnded.wait());

    const QList<QJsonObject> written = replay.written();
    // Two requests and the prompt. The prompt carries no request number; it is sent last so that
    // its turn end proves that all three were read.
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written.at(0).value("request_id"), QStringLiteral("kavrit-1"));
    EXPECT_EQ(written.at(0).value("request").toObject().value("model"), QStringLiteral("claude-sonnet-4-5"));
    EXPECT_EQ(written.at(1).value("request_id"), QStringLiteral("kavrit-2"));
    EXPECT_EQ(written.at(1).value("request").toObject().value("subtype"), QStringLiteral("interrupt"));
    EXPECT_EQ(replay.arguments().mid(replay.arguments().indexOf(QStringLiteral("--permission-mode")), 2),
              (QStringList{QStringLiteral("--permission-mode"), QStringLiteral("plan")}));
}

// Settings given before the start are the first line claude reads, ahead of the first message;
// given again while it runs they go at once, in place of the first. A refusal reaches the
// session in claude's words.
TEST(ChatEngine, SettingsGoAheadOfTheFirstMessageAndARefusalIsSaid)
{
    ChatReplay replay(QStringLiteral("claude-settings-refused.jsonl"));
    ChatEngine engine(sessionID, false);
    Spy<const QString &> refused(&engine, &ChatEngine::settingsRefused);
    const QJsonObject manual{{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("ask"), QJsonArray{QStringLiteral("Bash")}}}}};
    // The engine is not running yet, so the settings have to be kept until the launch.
    engine.applySettings(manual);
    engine.launch(replay.launch(*engine.launchCommand(std::nullopt)));
    ASSERT_TRUE(engine.send(QStringLiteral("go")));
    ASSERT_TRUE(refused.wait(10000));
    EXPECT_EQ(refused.at<0>(0), QStringLiteral("Unsupported control request subtype: apply_flag_settings"));
    const QJsonObject none{{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("ask"), QJsonArray{}}}}};
    engine.applySettings(none);
    // The line for the second settings is written without an answer in between, so the test waits
    // for the third line to arrive.
    ASSERT_TRUE(waitUntil([&] { return replay.written().size() == 3; }));
    const QList<QJsonObject> written = replay.written();
    EXPECT_EQ(written.at(0).value("request").toObject().value("subtype"), QStringLiteral("apply_flag_settings"));
    EXPECT_EQ(written.at(0).value("request").toObject().value("settings").toObject(), manual);
    EXPECT_EQ(written.at(1).value("type"), QStringLiteral("user"));
    // The second settings arrive exactly as given, with an empty list; nothing of the first is
    // merged in.
    EXPECT_EQ(written.at(2).value("request").toObject().value("settings").toObject(), none);
    // Each refused request is reported, so the second one brings a signal of its own.
    ASSERT_TRUE(refused.wait(10000));
    engine.stop();
}

TEST(ChatEngine, NothingIsWrittenOutsideTheRunningState)
{
    ChatEngine engine(sessionID, false);
    EXPECT_FALSE(engine.send(QStringLiteral("early")));
    EXPECT_FALSE(engine.writeLine(QStringLiteral("{}")));

    Spy<int> exited(&engine, &ChatEngine::exited);
    ChatReplay replay(QStringLiteral("claude-stream.jsonl"));
    ChatLaunch launch = replay.launch(QStringLiteral("exec claude"));
    // No such shell exists, so the process cannot start at all.
    launch.shell = replay.logPath() + QStringLiteral(".missing-shell");
    engine.launch(launch);
    // Checked without a wait: a failed start is reported before launch() returns, with -1 in place
    // of an exit status.
    ASSERT_EQ(exited.size(), 1);
    EXPECT_EQ(exited.at<0>(0), -1);
    // A failed start uses up the engine as well. It counts as started and exited, which is why the
    // launch further down is ignored.
    EXPECT_TRUE(engine.hasStarted());
    EXPECT_TRUE(engine.hasExited());
    EXPECT_FALSE(engine.send(QStringLiteral("after")));

    engine.launch(replay.launch(QStringLiteral("exec claude")));   // never relaunched
    EXPECT_EQ(exited.size(), 1);
    EXPECT_TRUE(engine.hasExited());
}

TEST(ChatEngine, UnsafeLaunchValuesNeverReachTheShell)
{
    // A session id or mode that does not have the expected form gives no command at all, instead
    // of being quoted. The extra arguments below may hold free text and are quoted.
    EXPECT_FALSE(ChatEngine(QStringLiteral("x; rm -rf ~"), false).launchCommand(std::nullopt));
    EXPECT_FALSE(ChatEngine(sessionID, true).launchCommand(QStringLiteral("plan $(id)")));
    const auto command = ChatEngine(sessionID, true).launchCommand(std::nullopt, {QStringLiteral("--append-system-prompt"),
                                                                                  QStringLiteral("it's $HOME")});
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->contains(QStringLiteral("--resume ") + sessionID));
    // A single quote inside the text closes the quoting, adds an escaped quote and opens it again;
    // $HOME stays within single quotes, so the shell does not expand it.
    EXPECT_TRUE(command->endsWith(QStringLiteral("--append-system-prompt 'it'\\''s $HOME'")));
    EXPECT_FALSE(command->contains(QStringLiteral("--permission-mode")));
}

TEST(ChatEngine, NonZeroExitIsLoggedWithTheErrorTail)
{
    // Has to come before anything is traced, since the first trace call decides for the whole run
    // whether there is a log.
    const QString log = enableChatLog();
    ChatReplay replay(QStringLiteral("claude-stream.jsonl"), {QStringLiteral("CHAT_REPLAY_EXIT=1")});
    ChatEngine engine(sessionID, false);
    Spy<int> exited(&engine, &ChatEngine::exited);
    // With its input taken from /dev/null the CLI meets the end of input at once, so it exits
    // without a message being sent.
    engine.launch(replay.launch(*engine.launchCommand(std::nullopt) + QStringLiteral(" </dev/null")));
    ASSERT_TRUE(exited.wait(10000));
    EXPECT_EQ(exited.at<0>(0), 1);
    EXPECT_TRUE(readFile(log).contains("engine exit=1 stderr="));
}

TEST(ChatEngine, OfflineRetriesShowAsReconnectingAndFailuresCarryTheCliWords)
{
    ChatReplay replay(QStringLiteral("claude-offline.jsonl"));
    ChatEngine engine(sessionID, false);
    // Both signals are reached through the base class, so the spies get a pointer of that type.
    auto *transport = static_cast<ChatTransport *>(&engine);
    Spy<const QString &, int, int> reconnecting(transport, &ChatTransport::reconnecting);
    Spy<const QString &> failed(transport, &ChatTransport::failed);
    Spy<bool, const std::optional<double> &> ended(&engine, &ChatEngine::turnEnded);
    Spy<const QString &> modelChanged(&engine, &ChatEngine::modelChanged);
    Spy<const QString &, const std::optional<QString> &> modelRefused(&engine, &ChatEngine::modelRefused);
    Spy<int> exited(&engine, &ChatEngine::exited);
    engine.launch(replay.launch(*engine.launchCommand(std::nullopt)));

    // The CLI's answers to model changes: the model it resolved, then its refusal.
    engine.setModel(QStringLiteral("sonnet"));
    // The first answer is awaited before the next change, because the refusal has to name the
    // model that this one set.
    ASSERT_TRUE(modelChanged.wait());
    EXPECT_EQ(modelChanged.at<0>(0), QStringLiteral("claude-sonnet-5-6"));
    engine.setModel(QStringLiteral("no-such-model"));
    ASSERT_TRUE(modelRefused.wait());
    EXPECT_EQ(modelRefused.at<0>(0),
              QStringLiteral("Network error. Please check your internet connection · model not changed"));
    // The second value is the model that stays in use, the one resolved before and not the short
    // name that was asked for.
    EXPECT_EQ(modelRefused.at<1>(0), QStringLiteral("claude-sonnet-5-6"));

    // Each retry is reported with its count; the interrupt ends the turn, no failure, and
    // ends the reconnecting.
    ASSERT_TRUE(engine.send(QStringLiteral("Say hi")));
    ASSERT_TRUE(waitUntil([&] { return reconnecting.size() == 2; }));
    // The last two values are the number of this retry and the most there will be: 1 of 10, then 2
    // of 10.
    EXPECT_EQ(reconnecting.calls.at(0), std::make_tuple(QStringLiteral("unknown"), 1, 10));
    EXPECT_EQ(reconnecting.calls.at(1), std::make_tuple(QStringLiteral("unknown"), 2, 10));
    engine.interrupt();
    ASSERT_TRUE(ended.wait());
    EXPECT_FALSE(ended.at<0>(0));
    EXPECT_EQ(failed.size(), 0);
    ASSERT_EQ(reconnecting.size(), 3);
    // An empty text with 0 of 0 tells the listener that the reconnecting is over.
    EXPECT_EQ(reconnecting.calls.at(2), std::make_tuple(QString(), 0, 0));

    // A turn that fails reports the CLI's words before its end.
    QStringList order;
    // Connected only now, so the list holds the second turn alone.
    QObject::connect(transport, &ChatTransport::failed, [&order] { order.append(QStringLiteral("failed")); });
    QObject::connect(&engine, &ChatEngine::turnEnded, [&order] { order.append(QStringLiteral("end")); });
    ASSERT_TRUE(engine.send(QStringLiteral("again")));
    ASSERT_TRUE(ended.wait());
    EXPECT_TRUE(ended.at<0>(1));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at<0>(0), QStringLiteral("Not logged in · Please run /login"));
    // The words come before the end, so a listener that handles the end of the turn already has
    // the reason.
    EXPECT_EQ(order, (QStringList{QStringLiteral("failed"), QStringLiteral("end")}));

    // Stopping is the user's doing: no failure, whatever the exit status.
    engine.stop();
    ASSERT_TRUE(exited.wait());
    EXPECT_EQ(failed.size(), 1);
}

TEST(ChatEngine, RefusalAtStartReachesTheUserWithoutEscapes)
{
    ChatReplay replay(QStringLiteral("hello.jsonl"));
    ChatEngine engine(sessionID, false);
    Spy<const QString &> failed(static_cast<ChatTransport *>(&engine), &ChatTransport::failed);
    Spy<int> exited(&engine, &ChatEngine::exited);
    // What the CLI prints as root for "--permission-mode bypassPermissions", coloured.
    engine.launch(replay.launch(QStringLiteral(
        "printf '\\033[31m--dangerously-skip-permissions cannot be used with root/sudo privileges for security "
        "reasons\\033[0m\\n' >&2; exit 1")));
    ASSERT_TRUE(exited.wait());
    ASSERT_EQ(failed.size(), 1);
    // The text comes from the error output, without the colour codes around it and without its
    // last line feed. Exiting before any turn is what turns it into a failure.
    EXPECT_EQ(failed.at<0>(0), QStringLiteral("--dangerously-skip-permissions cannot be used with root/sudo "
                                              "privileges for security reasons"));
}

TEST(ChatEngine, SessionWithATranscriptIsResumedNotStartedAgain)
{
    ChatReplay replay(QStringLiteral("claude-stream.jsonl"));
    ChatEngine fresh(sessionID, false);
    // Built while there is no transcript, so this command asks for a new session.
    const QString command = *fresh.launchCommand(std::nullopt);
    EXPECT_FALSE(ChatEngine::transcriptExists(sessionID, replay.home() + "/.claude"));
    ASSERT_TRUE(writeFile(replay.home() + QStringLiteral("/.claude/projects/-work-p/") + sessionID + QStringLiteral(".jsonl"),
                          "{}\n"));
    // The id is compared without regard to capitals, and the caller does not name the project
    // folder, so the lookup has to find the file below "projects" by itself.
    EXPECT_TRUE(ChatEngine::transcriptExists(sessionID.toUpper(), replay.home() + "/.claude"));
    // Another config folder holds none.
    EXPECT_FALSE(ChatEngine::transcriptExists(sessionID, replay.home() + "/other"));

    Spy<bool, const std::optional<double> &> ended(&fresh, &ChatEngine::turnEnded);
    fresh.launch(replay.launch(command));
    // The launch finds the transcript written in the meantime and switches the engine from
    // starting to resuming.
    EXPECT_TRUE(fresh.resume());
    ASSERT_TRUE(fresh.send(QStringLiteral("hi")));
    ASSERT_TRUE(ended.wait());
    const QStringList args = replay.arguments();
    // The old flag has to be replaced and not merely joined by the new one, although the command
    // passed in still carried it.
    EXPECT_FALSE(args.contains(QStringLiteral("--session-id")));
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("--resume")), 2), (QStringList{QStringLiteral("--resume"), sessionID}));
    fresh.stop();
}

} // namespace
} // namespace kavrit::test
