/*
 * Checks how a transcript becomes the rows of a chat thread and what those rows show while an
 * agent works. Most tests read a stored transcript into a snapshot, turn its entries into thread
 * items, and ask about liveness, order or waiting text for a given activity. The rest build small
 * inputs by hand for nested runs, hand-over copies, retries and opening attachments. Snapshots are
 * returned by value, so a test may change its own without touching another.
 */
#include "core/chatthread/ChatThreadModel.h"
#include "core/transcripts/ConversationHandoff.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using ChatThread::Activity;
using ChatThread::RunState;
using TranscriptFeed::ThreadItem;

// An expectation is used because the gtest asserts need a function returning void. If the file
// cannot be opened, the failure is recorded and the caller goes on with an empty list. Empty parts
// are skipped, so the line break at the end of the file does not count as a line.
QStringList fixture(const QString &name)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

ChatThread::Snapshot thread()
{
    return ChatThread::read(fixture(QStringLiteral("chat/claude-thread.jsonl")), TranscriptFeed::Provider::claude, 120);
}

// The pointer leads into the caller's vector and holds only while that vector lives and is not
// resized. It is null when no item has the id.
const ThreadItem *itemOf(const std::vector<ThreadItem> &items, const QString &id)
{
    for (const ThreadItem &item : items)
        if (item.id() == id)
            return &item;
    return nullptr;
}

TEST(ChatThreadModel, ReadsEntriesToolCallsAndSubagentRuns)
{
    const ChatThread::Snapshot snapshot = thread();
    ASSERT_FALSE(snapshot.entries.empty());
    EXPECT_EQ(snapshot.lineCount, 13);
    // A pending call has no outcome; a failed one says so.
    ASSERT_NE(snapshot.event(QStringLiteral("t_bash2")), nullptr);
    // The outcome has three states: unset while the call is pending, false after a failure and
    // true after a success.
    EXPECT_FALSE(snapshot.event(QStringLiteral("t_bash2"))->succeeded.has_value());
    EXPECT_EQ(snapshot.event(QStringLiteral("t_bash1"))->succeeded, std::optional<bool>(false));
    ASSERT_TRUE(snapshot.agentRunsByTask.contains(QStringLiteral("t_task")));
    // The assert above is needed, because reading a missing key from a const Qt container gives a
    // default-built value instead of an error.
    const AgentRun &run = snapshot.agentRunsByTask[QStringLiteral("t_task")];
    EXPECT_EQ(run.subagentType, std::optional<QString>(QStringLiteral("Explore")));
    EXPECT_TRUE(run.stepIDs.contains(QStringLiteral("t_grep")) || !run.steps.empty());

    // The same prompt sent twice stays two rows.
    int repeats = 0;
    // Each comparison adds 0 or 1, so the sum is the number of user rows with this text. Merging
    // rows by their text would give 1.
    for (const auto &entry : snapshot.entries)
        repeats += entry.role == TranscriptFeed::Role::user && entry.text == QLatin1String("run the tests");
    EXPECT_EQ(repeats, 2);

    // Other providers have no sub-agent runs.
    const auto codex = ChatThread::read(fixture(QStringLiteral("transcripts/codex-tools.jsonl")), TranscriptFeed::Provider::codex, 120);
    // Tool events are present, so the empty run tables below are not just the result of a file
    // that could not be read.
    EXPECT_FALSE(codex.toolEvents.empty());
    EXPECT_TRUE(codex.agentRunsByTask.isEmpty());
    EXPECT_TRUE(codex.agentChildren.isEmpty());
}

TEST(ChatThreadModel, LivenessOrderAndWaitingText)
{
    const ChatThread::Snapshot snapshot = thread();
    const auto items = TranscriptFeed::threadItems(snapshot.entries);
    ASSERT_GE(items.size(), 4u);
    // Liveness depends on whether an item is the last one, and an item cannot tell that by itself,
    // so the id is passed along with it.
    const QString lastID = items.back().id();
    const ThreadItem *agent = itemOf(items, QStringLiteral("agent:t_task"));
    ASSERT_NE(agent, nullptr);

    // The second flag reads as starting or queued depending on the state, as the waiting texts
    // below show; the third one means that a send is in flight.
    const Activity idle{RunState::idle, false, false, std::nullopt};
    const Activity working{RunState::working, false, false, std::nullopt};
    const Activity sending{RunState::working, false, true, std::nullopt};
    EXPECT_FALSE(ChatThread::isLive(items.back(), lastID, snapshot, idle));
    EXPECT_TRUE(ChatThread::isLive(items.back(), lastID, snapshot, working));
    // While a send is in flight the last item is live only through an unsettled call.
    EXPECT_EQ(ChatThread::isLive(items.back(), lastID, snapshot, sending),
              items.back().kind != ThreadItem::Kind::entry);
    // A running turn makes the last item live, not the ones before it.
    EXPECT_FALSE(ChatThread::isLive(items.front(), lastID, snapshot, working));
    EXPECT_FALSE(ChatThread::isLive(*agent, lastID, snapshot, working));   // its call has a result

    // The snapshot still holds a call without an outcome, so the text names that tool and the
    // counter passed as the last argument plays no part.
    EXPECT_EQ(ChatThread::waitingText(snapshot, working, 3), (ChatThread::WaitingText{QStringLiteral("shell.chat.workingOn"), QStringLiteral("Bash")}));
    EXPECT_EQ(ChatThread::waitingText(snapshot, {RunState::idle, true, false, std::nullopt}, 0).key, QStringLiteral("shell.chat.starting"));
    // The same flag gives another text once a turn is running: "starting" when idle, "queued" when
    // working.
    EXPECT_EQ(ChatThread::waitingText(snapshot, {RunState::working, true, false, std::nullopt}, 0).key, QStringLiteral("shell.chat.queued"));
    // The counter runs through eight texts and starts again: 7 gives 7 % 8 + 1 = 8, and 8 gives 8
    // % 8 + 1 = 1.
    EXPECT_EQ(ChatThread::waitingText({}, working, 7).key, QStringLiteral("shell.chat.waiting.8"));
    EXPECT_EQ(ChatThread::waitingText({}, working, 8).key, QStringLiteral("shell.chat.waiting.1"));
    // A retry of the agent shows in its words over every other text, while the turn runs.
    const ChatThread::Reconnecting retry{QStringLiteral("unknown"), 2, 10};
    EXPECT_EQ(ChatThread::waitingText(snapshot, {RunState::working, true, false, retry}, 0),
              (ChatThread::WaitingText{QStringLiteral("shell.chat.reconnecting"), QStringLiteral("unknown"), 2, 10}));
    EXPECT_EQ(ChatThread::waitingText(snapshot, {RunState::idle, true, false, retry}, 0).key,
              QStringLiteral("shell.chat.starting"));
}

TEST(ChatThreadModel, RunningAsyncSubagentMovesToTheEnd)
{
    ChatThread::Snapshot snapshot = thread();
    // A reference into the snapshot, so the next two lines change what displayOrder sees. In the
    // fixture this call already has a result; clearing it makes the sub-agent look as if it were
    // still running.
    ToolEvent &task = snapshot.toolEventsByID[QStringLiteral("t_task")];
    task.isAsync = true;
    task.succeeded.reset();
    const auto items = TranscriptFeed::threadItems(snapshot.entries);
    // The session is idle on purpose: an asynchronous sub-agent can outlive the turn that started
    // it, so its row has to stay live without a working state.
    const auto order = ChatThread::displayOrder(items, snapshot, {RunState::idle, false, false, std::nullopt});
    ASSERT_EQ(order.size(), items.size());
    EXPECT_EQ(order.back().id(), QStringLiteral("agent:t_task"));
    EXPECT_TRUE(ChatThread::hasLiveActivity(order, snapshot, {RunState::idle, false, false, std::nullopt}));
    // A finished session ends it.
    const auto done = ChatThread::displayOrder(items, snapshot, {RunState::done, false, false, std::nullopt});
    EXPECT_EQ(done, items);
}

TEST(ChatThreadModel, NestedRunsSkipSelfAndCyclicParents)
{
    // A null parent leaves parentAgentID unset, which marks a run at the top and is not the same
    // as an empty name.
    auto run = [](const char *task, const char *agent, const char *parent) {
        AgentRun r;
        r.taskID = QString::fromLatin1(task);
        r.agentID = QString::fromLatin1(agent);
        if (parent)
            r.parentAgentID = QString::fromLatin1(parent);
        return r;
    };
    const AgentRun root = run("t0", "A", nullptr);
    // The key is the id of the parent agent, and the value holds the runs which that agent
    // started.
    QHash<QString, std::vector<AgentRun>> children;
    children[QStringLiteral("A")] = {run("t1", "B", "A"), run("t0", "A", "A")};   // the second names itself
    children[QStringLiteral("B")] = {run("t2", "C", "B")};
    children[QStringLiteral("C")] = {run("t1", "B", "C")};                        // back to B: a loop
    // From A the walk takes t1 (agent B) at depth 1 and skips t0, which is the root itself. From B
    // it takes t2 (agent C) at depth 2. C leads back to t1, which is already listed, so the walk
    // ends there; without that check it would go round B and C for ever.
    const auto nested = ChatThread::nestedRuns(root, children);
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0].run.taskID, QStringLiteral("t1"));
    EXPECT_EQ(nested[0].depth, 1);
    EXPECT_EQ(nested[1].run.taskID, QStringLiteral("t2"));
    EXPECT_EQ(nested[1].depth, 2);
}

// A rollout line of codex's: what the user sent, or its answer.
QString codexLine(const char *type, const QString &message, const char *at = "2026-12-26T16:40:00.000Z")
{
    // The outer type is the same for prompts and answers, and the type inside the payload tells
    // them apart. Compact output matters, because a transcript holds one JSON record per line.
    const QJsonObject payload{{"type", QString::fromLatin1(type)}, {"message", message}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"timestamp", QString::fromLatin1(at)}, {"type", "event_msg"},
                                                        {"payload", payload}})
                                 .toJson(QJsonDocument::Compact));
}

QStringList texts(const std::vector<TranscriptFeed::Entry> &entries)
{
    QStringList out;
    for (const TranscriptFeed::Entry &entry : entries)
        out << entry.text;
    return out;
}

// A conversation handed over opens with copies of the earlier words, which the feed shows as
// rows: after those words' own transcript the copies go, so each turn is drawn once, also when
// the chat changes agent again. A conversation that only repeats an earlier prompt keeps it.
TEST(ChatThreadModel, AHandOversCopiesOfTheEarlierWordsAreLeftOut)
{
    using TranscriptFeed::Provider;
    const auto claude = TranscriptFeed::entries(fixture(QStringLiteral("chat/claude-thread.jsonl")), Provider::claude, 200);
    const auto codex = TranscriptFeed::entries(
        {codexLine("user_message", ConversationHandoff::wrap(claude, QStringLiteral("carry on"))),
         codexLine("agent_message", QStringLiteral("Carrying on."))},
        Provider::codex, 200);
    // Only two rows are new here, the prompt and the answer. More than three proves that copies
    // are really there, so their removal below is not tested on nothing.
    ASSERT_GT(codex.size(), 3u) << "the feed shows the hand-over's copies";
    const auto shown = ChatThread::withoutHandoffCopies(codex, claude);
    EXPECT_EQ(texts(shown), (QStringList{"carry on", "Carrying on."}));

    // The earlier words must be in the order in which they were shown: the first agent's rows,
    // then what was left of the second agent's.
    std::vector<TranscriptFeed::Entry> before = claude;
    before.insert(before.end(), shown.begin(), shown.end());
    // This hand-over is built from the full codex rows, copies included, while the list of earlier
    // words holds each turn once. The copies must be recognised all the same.
    const auto back = TranscriptFeed::entries(
        {codexLine("user_message", ConversationHandoff::wrap(codex, QStringLiteral("and now?"))),
         codexLine("agent_message", QStringLiteral("Done."))},
        Provider::codex, 200);
    EXPECT_EQ(texts(ChatThread::withoutHandoffCopies(back, before)), (QStringList{"and now?", "Done."}));

    // The fixture contains this prompt too, but here it was typed again and not handed over, so an
    // equal text is no reason to drop the row.
    const auto again = TranscriptFeed::entries(
        {codexLine("user_message", QStringLiteral("run the tests")), codexLine("agent_message", QStringLiteral("Passed."))},
        Provider::codex, 200);
    EXPECT_EQ(texts(ChatThread::withoutHandoffCopies(again, claude)), texts(again));
    const auto retried = TranscriptFeed::entries(
        {codexLine("user_message", QStringLiteral("run the tests"), "2026-12-26T16:40:00.000Z"),
         codexLine("user_message", QStringLiteral("run them again"), "2026-12-26T16:41:00.000Z")},
        Provider::codex, 200);
    EXPECT_EQ(texts(ChatThread::withoutHandoffCopies(retried, claude)), texts(retried));
    // With no earlier transcript there is nowhere else to read those words, so the copies stay.
    EXPECT_EQ(texts(ChatThread::withoutHandoffCopies(codex, {})), texts(codex));
}

TEST(ChatThreadModel, RetryOnlyForTheLastErrorOfAnEndedTurn)
{
    ChatThread::Snapshot snapshot;
    TranscriptFeed::Entry user;
    user.id = QStringLiteral("u");
    user.role = TranscriptFeed::Role::user;
    user.text = QStringLiteral("again");
    TranscriptFeed::Entry error;
    error.id = QStringLiteral("e");
    error.role = TranscriptFeed::Role::error;
    error.text = QStringLiteral("API Error");
    snapshot.entries = {user, error};
    // The text to send again is that of the user entry before the error, not the error's own.
    EXPECT_EQ(ChatThread::retryPrompt(error, snapshot, RunState::idle), std::optional<QString>(QStringLiteral("again")));
    EXPECT_EQ(ChatThread::retryPrompt(error, snapshot, RunState::working), std::nullopt);
    // Being ready does not count as an ended turn here, unlike being idle.
    EXPECT_EQ(ChatThread::retryPrompt(error, snapshot, RunState::ready), std::nullopt);
    TranscriptFeed::Entry toolError = error;
    // An error that names a tool is a failed call within the turn, and sending the prompt again is
    // not offered for it.
    toolError.tool = QStringLiteral("Bash");
    snapshot.entries = {user, toolError};
    EXPECT_EQ(ChatThread::retryPrompt(toolError, snapshot, RunState::idle), std::nullopt);
    // The error is no longer the last entry, as the user has already gone on.
    snapshot.entries = {error, user};
    EXPECT_EQ(ChatThread::retryPrompt(error, snapshot, RunState::idle), std::nullopt);
    // No prompt stands before the error, so there is nothing to repeat even though the session
    // failed.
    snapshot.entries = {error};
    EXPECT_EQ(ChatThread::retryPrompt(error, snapshot, RunState::failed), std::nullopt);
}

TEST(ChatThreadModel, TailBytesAndProviders)
{
    // The size grows by 20000 bytes per entry, with a floor of 2000000: 120 * 20000 = 2400000,
    // while 10 * 20000 = 200000 is raised to the floor.
    EXPECT_EQ(ChatThread::tailBytes(120), 2400000);
    EXPECT_EQ(ChatThread::tailBytes(360), 7200000);
    EXPECT_EQ(ChatThread::tailBytes(10), 2000000);
    EXPECT_EQ(ChatThread::providerNamed(QStringLiteral("gemini")), TranscriptFeed::Provider::gemini);
    EXPECT_EQ(ChatThread::providerNamed(QStringLiteral("shell")), std::nullopt);
}

TEST(ChatThreadModel, AttachmentsOpenOnlyAsRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    QFile(file).open(QIODevice::WriteOnly);
    QFile::link(file, dir.filePath(QStringLiteral("link.png")));
    // The folder serves two checks: a directory is refused, and "folder/../shot.png" resolves only
    // if the folder exists.
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    // The temporary directory may itself be reached through a link, so the expected value has to
    // be the resolved path and not the one the file was created with.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    EXPECT_EQ(ChatThread::openableFile(file), canonical);
    EXPECT_EQ(ChatThread::openableFile(dir.filePath(QStringLiteral("folder/../shot.png"))), canonical);
    EXPECT_EQ(ChatThread::openableFile(dir.filePath(QStringLiteral("link.png"))), canonical);
    EXPECT_EQ(ChatThread::openableFile(dir.filePath(QStringLiteral("folder"))), std::nullopt);
    EXPECT_EQ(ChatThread::openableFile(dir.filePath(QStringLiteral("missing.png"))), std::nullopt);
    EXPECT_EQ(ChatThread::openableFile(QString()), std::nullopt);
    // The path exists but is a device, so a mere test for existence would let it through.
    EXPECT_EQ(ChatThread::openableFile(QStringLiteral("/dev/null")), std::nullopt);

    // What the desktop could run is shown in its folder, never opened.
    const QString script = dir.filePath(QStringLiteral("run.sh"));
    const QString launcher = dir.filePath(QStringLiteral("app.desktop"));
    for (const QString &path : {script, launcher}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The two files are caught in different ways: the script has the execute bit, while the
    // launcher gets no such bit and is recognised all the same.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(ChatThread::mayRunWhenOpened(canonical));
    // openableFile accepts both files, since they are regular ones. Code that opens an attachment
    // therefore has to ask mayRunWhenOpened as well.
    EXPECT_TRUE(ChatThread::mayRunWhenOpened(*ChatThread::openableFile(script)));
    EXPECT_TRUE(ChatThread::mayRunWhenOpened(*ChatThread::openableFile(launcher)));
}

} // namespace
} // namespace kavrit::test
