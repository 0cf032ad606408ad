/*
 * Checks what AppStore shows to a remote client and what it accepts from one. Snapshots list
 * sessions and quotas, feeds give a session's transcript entries or its terminal screen, and
 * commands come in through handleRemoteCommand. A revision number links the two directions: tests
 * compare it before and after a command to see whether the command counted as a change. Most tests
 * call the store directly, while the last goes through the closures that the store installs on
 * RemoteServer. Sessions, transcript files and recorded signals supply the evidence.
 */
#include "tests/support/StoreFixture.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/services/chat/ChatTransport.h"
#include "app/services/servers/RemoteServer.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/RemoteFeeds.h"
#include "app/services/usage/QuotaService.h"
#include "core/transcripts/TranscriptTail.h"
#include "core/base/WorkspaceJson.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit::test {
namespace {

// A chat engine that records what the store asks of it.
class RecordingTransport : public ChatTransport {
public:
    Engine engine() const override { return Engine::claudeStream; }
    void stop() override { ++stops; }
    void interrupt() override { ++interrupts; }
    void send(const QString &prompt, const std::optional<QString> &) override { prompts.append(prompt); }
    // Together with hasExited this reports an engine that is running for the whole test.
    bool hasStarted() const override { return true; }
    bool hasExited() const override { return false; }
    // Each write is kept and reported as successful, so the session sees its answers as delivered.
    bool writeLine(const QByteArray &line) override
    {
        lines.append(line);
        return true;
    }

    int stops = 0;
    int interrupts = 0;
    QStringList prompts;
    QList<QByteArray> lines;
};

// The text form in which snapshots carry session ids. Letter case matters, as the feed tests also
// ask with a lower-cased copy.
QString idText(const SessionController *s)
{
    return WorkspaceJson::uuidText(s->id());
}

// Builds one transcript record. The compact form keeps it on a single line, and the newline ends
// the record. For example, u1, user and hello give
// {"message":{"content":"hello","role":"user"},"type":"user","uuid":"u1"} and a newline.
QByteArray claudeLine(const QString &uuid, const QString &role, const QString &text)
{
    const QJsonObject message{{"role", role}, {"content", text}};
    return QJsonDocument(QJsonObject{{"type", role}, {"uuid", uuid}, {"message", message}})
               .toJson(QJsonDocument::Compact)
           + '\n';
}

class RemoteTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        AppStore::Services services = ownServices.forStore();
        // The store receives plain pointers here; the fixture keeps the server and the
        // configuration service.
        services.remote = &server;
        services.agentConfig = &config;
        store = makeStore(false, services);
        project = store->addProject(projectFolder("remote"));
    }

    // Spawns a session without a preset. Tests that need a running command behind the terminal
    // call startSession instead.
    SessionController *chatSession(SessionKind kind)
    {
        return store->spawnSession(kind, std::nullopt, project);
    }

    AgentConfigService config;
    RemoteServer server;
    // Declared after config and server, so it is destroyed before them and its pointers to both
    // stay valid for as long as it lives.
    std::unique_ptr<AppStore> store;
    Project project;
};

TEST_F(RemoteTest, TheSnapshotDescribesEachSessionAsTheRemoteSideSeesIt)
{
    const AgentSpec preset{QUuid::createUuid(), QStringLiteral("Mine"), QStringLiteral("true"), {}, {}};
    // The order of these four calls matters, because the snapshot is checked by position.
    SessionController *custom = store->spawnSession(SessionKind::claude, preset, project);
    SessionController *claude = chatSession(SessionKind::claude);
    SessionController *gemini = chatSession(SessionKind::gemini);
    SessionController *codex = chatSession(SessionKind::codex);
    claude->setStatus(SessionStatus::failed(2));
    // Switched on so that the missing bypass mode in the snapshot shows a deliberate omission and
    // not merely a session that lacks it.
    claude->setBypassInCycle(true);
    claude->setPermissionMode(QStringLiteral("plan"));
    claude->setEffort(QStringLiteral("high"));
    claude->setContextUsage(80000, 200000);
    claude->setPendingRequest(ApprovalPolicy::Request{ApprovalPolicy::Request::Kind::approval, "Bash", "", {}, {}, {}});
    gemini->setPermissionMode(QStringLiteral("default"));
    gemini->setPendingRequest(
        ApprovalPolicy::Request{ApprovalPolicy::Request::Kind::approval, "Edit", "main.cpp", {}, {}, {}});

    const RemoteSnapshot snapshot = store->remoteSnapshot();
    EXPECT_EQ(snapshot.revision, store->remoteRevision());
    ASSERT_EQ(snapshot.sessions.size(), 4u);
    const RemoteSession &c = snapshot.sessions.at(0);
    EXPECT_EQ(c.id, idText(custom));
    // A session with a custom agent is described as a shell without models, although it was
    // spawned with the claude kind.
    EXPECT_EQ(c.kind, RemoteSession::Kind::shell);
    EXPECT_EQ(c.title, "Mine");
    EXPECT_EQ(c.project, project.name);
    EXPECT_TRUE(c.models.isEmpty());

    const RemoteSession &a = snapshot.sessions.at(1);
    EXPECT_EQ(a.status, RemoteSession::Status::failed);
    EXPECT_EQ(a.permissionMode, "plan");
    // The phone is never offered to bypass every permission, even where the session could.
    EXPECT_EQ(a.permissionModes, (QStringList{"default", "acceptEdits", "plan"}));
    EXPECT_EQ(a.efforts, claude->effortOptions());
    EXPECT_EQ(a.models, config.models(SessionKind::claude));
    ASSERT_TRUE(a.contextPercent);
    EXPECT_DOUBLE_EQ(*a.contextPercent, 50.0);   // 80,000 of the usable 160,000
    // The question is the tool's name, followed by a colon and the detail if there is one: "Bash"
    // with an empty detail stays "Bash", while "Edit" with main.cpp becomes "Edit: main.cpp".
    EXPECT_EQ(a.question, "Bash");

    const RemoteSession &g = snapshot.sessions.at(2);
    EXPECT_TRUE(g.efforts.isEmpty());
    EXPECT_TRUE(g.permissionModes.isEmpty());
    // The session was given a mode above, yet the snapshot leaves it out for this kind.
    EXPECT_FALSE(g.permissionMode);
    EXPECT_EQ(g.question, "Edit: main.cpp");
    // A codex session starts at its default effort and offers the others.
    EXPECT_EQ(snapshot.sessions.at(3).efforts, codex->effortOptions());
    EXPECT_EQ(snapshot.sessions.at(3).id, idText(codex));
}

TEST_F(RemoteTest, QuotaWindowsThatHaveResetAreLeftOut)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ownServices.quota.setClaudeWindows(
        {QuotaWindow{QuotaWindow::Provider::claude, QuotaWindow::Kind::session, 40, now.addSecs(600), {}},
         QuotaWindow{QuotaWindow::Provider::claude, QuotaWindow::Kind::weekly, 90, now.addSecs(-60), {}}});
    ownServices.quota.setCodexWindows(
        {QuotaWindow{QuotaWindow::Provider::codex, QuotaWindow::Kind::weeklyModel, 70, std::nullopt, "gpt-5"}});
    const auto quotas = store->remoteSnapshot().quotas;
    ASSERT_EQ(quotas.size(), 2u);
    // The id joins provider, kind and model with dots. Without a model the last part is missing,
    // as in claude.session.
    EXPECT_EQ(quotas.at(0).id, "codex.weeklyModel.gpt-5");
    EXPECT_FALSE(quotas.at(0).resetsAt);
    EXPECT_EQ(quotas.at(1).id, "claude.session");
}

TEST_F(RemoteTest, FeedsComeFromTheTranscriptAndAreRebuiltOnlyWhenItChanges)
{
    SessionController *claude = chatSession(SessionKind::claude);
    const QString transcript = env.path("transcript.jsonl");
    ASSERT_TRUE(writeFile(transcript, claudeLine("u1", "user", "hello") + claudeLine("a1", "assistant", "hi")));
    claude->bindTranscript(transcript);

    // Text that is no id and a well-formed id without a session both give no feed at all, which
    // differs from a feed with no entries.
    EXPECT_FALSE(store->remoteFeed(QStringLiteral("not-a-uuid"), false));
    EXPECT_FALSE(store->remoteFeed(WorkspaceJson::uuidText(QUuid::createUuid()), false));

    auto feed = store->remoteFeed(idText(claude), false);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->session, idText(claude));
    ASSERT_EQ(feed->entries.size(), 2u);
    EXPECT_EQ(feed->entries.at(0).role, RemoteFeedEntry::Role::user);
    EXPECT_EQ(feed->entries.at(1).text, "hi");
    // The screen is filled only when the raw feed is asked for.
    EXPECT_TRUE(feed->screen.isEmpty());

    // Growing the file changes its size: the next request rebuilds.
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(claudeLine("a2", "assistant", "more"));
    // Closing flushes the buffered line to disk; before that, the file might still have its old
    // size.
    file.close();
    EXPECT_EQ(store->remoteFeed(idText(claude), false)->entries.size(), 3u);

    // A shell session has no transcript feed, but a feed with no entries.
    SessionController *shell = chatSession(SessionKind::shell);
    auto shellFeed = store->remoteFeed(idText(shell), false);
    ASSERT_TRUE(shellFeed);
    EXPECT_TRUE(shellFeed->entries.empty());
}

TEST_F(RemoteTest, ARawFeedShowsTheTerminalScreen)
{
    // The output has trailing spaces after "one" and blank lines after "two" to exercise trimming.
    // The sleep keeps the process running while the screen is read.
    SessionController *shell = store->startSession(SessionKind::shell, project, QStringLiteral("printf 'one  \\ntwo\\n\\n\\n'; sleep 30"), {});
    // Output arrives asynchronously, so the screen has to be polled before the feed is requested.
    ASSERT_TRUE(waitUntil([&] { return shell->screenLines(80).contains("two"); }));
    const auto feed = store->remoteFeed(idText(shell), true);
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->entries.empty());
    EXPECT_TRUE(feed->screen.contains("one"));
    // Blank rows at the bottom are cut off, so the last line is the last one with text.
    EXPECT_EQ(feed->screen.last(), "two");

    // The rows asked for are the screen's bottom ones: below the output they are all blank.
    const QStringList all = screenTailLines(*shell, 80);
    EXPECT_EQ(all, feed->screen);
    ASSERT_GE(all.size(), 2);
    // Only the last two lines are compared, since others may stand above them. "one" has lost its
    // two trailing spaces.
    EXPECT_EQ(all.mid(all.size() - 2), (QStringList{"one", "two"}));
    EXPECT_TRUE(screenTailLines(*shell, 2).isEmpty());
    EXPECT_TRUE(screenTailLines(*shell, 0).isEmpty());
}

TEST_F(RemoteTest, TheTailReaderSkipsACharacterCutByItsWindow)
{
    const QString path = env.path("tail.jsonl");
    // "é" is two bytes; a window of 4 bytes starts on its second byte.
    ASSERT_TRUE(writeFile(path, QByteArray("x\xc3\xa9" "ab\n", 6)));
    // The empty last item is what follows the final newline.
    EXPECT_EQ(TranscriptTail::readTailLines(path, 4), (QStringList{"ab", ""}));
    EXPECT_EQ(TranscriptTail::readTailLines(path, 100), (QStringList{QString::fromUtf8("x\xc3\xa9" "ab"), ""}));
    // A character still being written at the end is left for the next read.
    ASSERT_TRUE(writeFile(path, QByteArray("ok\n\xe2\x82", 5)));
    EXPECT_EQ(TranscriptTail::readTailLines(path, 100), (QStringList{"ok", ""}));
    // Bytes that are no UTF-8 at all give nothing, as does a missing file.
    ASSERT_TRUE(writeFile(path, QByteArray("a\xff\xfe" "b\n", 5)));
    // One invalid sequence gives up the whole read: the valid letters around it are not returned
    // either.
    EXPECT_TRUE(TranscriptTail::readTailLines(path, 100).isEmpty());
    EXPECT_TRUE(TranscriptTail::readTailLines(env.path("missing"), 100).isEmpty());

    // Through the feed: a window that starts inside a character still shows the conversation.
    SessionController *claude = chatSession(SessionKind::claude);
    const QByteArray line = claudeLine("u1", "user", "still here");
    // Sized so that everything after the two-byte character comes to 159,999 bytes: the filler,
    // one newline and the record.
    const QByteArray filler(159998 - line.size(), 'z');
    const QByteArray content = QByteArray(10, 'y') + "\xc3\xa9" + filler + "\n" + line;
    // The total is 10 + 2 + 159,998 + 1 = 160,011 bytes, with the record's length cancelling out.
    // The last 160,000 therefore start at offset 11, and the character occupies offsets 10 and 11.
    ASSERT_EQ(content.size() - 160000, 11);   // the window starts on the second byte of the character
    ASSERT_TRUE(writeFile(path, content));
    claude->bindTranscript(path);
    const auto feed = store->remoteFeed(idText(claude), false);
    ASSERT_TRUE(feed);
    // The filler line is not a transcript record and adds no entry.
    ASSERT_EQ(feed->entries.size(), 1u);
    EXPECT_EQ(feed->entries.front().text, "still here");
}

TEST_F(RemoteTest, AFeedKeepsTheIdAsAskedAndIsRebuiltWhenTheTranscriptDateChanges)
{
    SessionController *claude = chatSession(SessionKind::claude);
    const QString transcript = env.path("t.jsonl");
    ASSERT_TRUE(writeFile(transcript, claudeLine("u1", "user", "hello")));
    claude->bindTranscript(transcript);
    const QString lower = idText(claude).toLower();
    ASSERT_TRUE(store->remoteFeed(lower, false));
    // The feed repeats the id in the spelling of the request, so a client can match the answer to
    // what it asked.
    EXPECT_EQ(store->remoteFeed(lower, false)->session, lower);

    // Rewriting the transcript with the same size but new content is seen through its date.
    ASSERT_TRUE(writeFile(transcript, claudeLine("u1", "user", "hellp")));
    QFile(transcript).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    const auto rebuilt = store->remoteFeed(idText(claude), false);
    ASSERT_EQ(rebuilt->entries.size(), 1u);
    EXPECT_EQ(rebuilt->entries.front().text, "hellp");
}

TEST_F(RemoteTest, EveryFeedRequestDropsWhatEndedSessionsLeftInTheCache)
{
    SessionController *a = chatSession(SessionKind::claude);
    SessionController *b = chatSession(SessionKind::claude);
    for (SessionController *s : {a, b}) {
        const QString transcript = env.path(idText(s) + ".jsonl");
        ASSERT_TRUE(writeFile(transcript, claudeLine("u1", "user", "hello")));
        s->bindTranscript(transcript);
    }
    // Used directly and not through the store, so that the test itself decides which sessions
    // count as live.
    RemoteFeeds feeds;
    const QString lower = idText(a).toLower();
    // The last argument lists the ids of the live sessions; cached entries under other ids are
    // dropped.
    feeds.entries(*a, idText(a), {idText(a), idText(b)});
    feeds.entries(*b, idText(b), {idText(a), idText(b)});
    // The same session asked for in another spelling gets a cache key of its own. That spelling is
    // not in the list of live ids, so it does not outlast the next request.
    feeds.entries(*a, lower, {idText(a), idText(b)});
    EXPECT_TRUE(feeds.isCached(idText(b)));
    // b has ended: the next request, even one answered from the cache, forgets it, and the
    // entry kept under the lower-case id goes too.
    EXPECT_EQ(feeds.entries(*a, idText(a), {idText(a)}).size(), 1u);
    EXPECT_FALSE(feeds.isCached(idText(b)));
    EXPECT_FALSE(feeds.isCached(lower));
    EXPECT_TRUE(feeds.isCached(idText(a)));
}

TEST_F(RemoteTest, APromptGoesOnlyToAgentsAndLosesItsControlCharacters)
{
    // A custom agent that echoes what it is typed.
    const AgentSpec echo{QUuid::createUuid(), QStringLiteral("Echo"), QStringLiteral("cat"), {}, {}};
    SessionController *agent =
        store->startSession(SessionKind::claude, project, std::nullopt, QString(), std::nullopt, echo);
    // Runs the same command as the agent, so the refusal below comes from the session's kind and
    // not from what it runs.
    SessionController *shell = store->startSession(SessionKind::shell, project, QStringLiteral("cat"), {});
    auto agentInput = record(agent, &SessionController::inputSent);
    auto shellInput = record(shell, &SessionController::inputSent);

    const qint64 revision = store->remoteRevision();
    // Refused outright: no input reaches the shell and the revision stays where it was.
    store->handleRemoteCommand(RemoteCommand::prompt(idText(shell), QStringLiteral("rm -rf ~")));
    EXPECT_EQ(shellInput->size(), 0u);
    EXPECT_EQ(store->remoteRevision(), revision);

    store->handleRemoteCommand(
        RemoteCommand::prompt(idText(agent), QStringLiteral("fix\x1b[201~ it\x03\x07 now")));
    // One bracketed paste, then its Return.
    ASSERT_EQ(agentInput->size(), 1u);
    // The cleaned text is framed by the start and end marks of a bracketed paste, so a terminal
    // program can tell it from typed keys.
    EXPECT_EQ(std::get<0>(agentInput->at(0)), QByteArray("\x1b[200~fix[201~ it now\x1b[201~"));
    EXPECT_GT(store->remoteRevision(), revision);
    // The Return is sent separately and later, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return agentInput->size() == 2; }));
    EXPECT_EQ(std::get<0>(agentInput->at(1)), QByteArray("\r"));
    // Seeing the text on the screen shows that it reached the process and not only the signal.
    EXPECT_TRUE(waitUntil([&] { return agent->screenLines(80).join('|').contains("fix[201~ it now"); }))
        << agent->screenLines(80).join('|').toStdString() << " status " << int(agent->status().value);

    // Nothing left after sanitising presses nothing.
    store->handleRemoteCommand(RemoteCommand::prompt(idText(agent), QStringLiteral("\x1b\x03")));
    EXPECT_EQ(agentInput->size(), 2u);
}

TEST_F(RemoteTest, ChoicesOutsideTheOfferedOnesAreDroppedWithoutARevision)
{
    SessionController *claude = chatSession(SessionKind::claude);
    const qint64 revision = store->remoteRevision();
    using O = RemoteCommandOutcome;
    // The session itself could now take the bypass mode, so the refusal below is the remote side's
    // own rule.
    claude->setBypassInCycle(true);
    EXPECT_EQ(store->handleRemoteCommand(RemoteCommand::setPermissionMode(idText(claude), "bypassPermissions")), O::refused);
    EXPECT_EQ(store->handleRemoteCommand(RemoteCommand::setModel(idText(claude), "no-such-model")), O::refused);
    EXPECT_EQ(store->handleRemoteCommand(RemoteCommand::setEffort(idText(claude), "extreme")), O::refused);
    // Approving with nothing pending counts as done and not as refused, but still leaves the
    // revision unchanged.
    EXPECT_EQ(store->handleRemoteCommand(RemoteCommand::approve(idText(claude))), O::done);   // nothing pending
    EXPECT_EQ(store->handleRemoteCommand(RemoteCommand::interrupt(WorkspaceJson::uuidText(QUuid::createUuid()))),
              O::unknownSession);
    EXPECT_EQ(store->remoteRevision(), revision);
    EXPECT_EQ(claude->permissionMode(), "default");

    EXPECT_EQ(store->handleRemoteCommand(RemoteCommand::setPermissionMode(idText(claude), "acceptEdits")), O::done);
    EXPECT_EQ(claude->permissionMode(), "acceptEdits");
    // Taken from the service's own list, so the choice is one of those offered.
    store->handleRemoteCommand(RemoteCommand::setModel(idText(claude), config.models(SessionKind::claude).last()));
    EXPECT_EQ(claude->modelName(), config.models(SessionKind::claude).last());
    EXPECT_GT(store->remoteRevision(), revision);

    // Without the configuration service no model is accepted.
    auto bare = makeStore();
    SessionController *alone = bare->spawnSession(SessionKind::claude, std::nullopt, project);
    // The fixture's service does list this model, so only the missing service can explain why it
    // is not accepted.
    bare->handleRemoteCommand(RemoteCommand::setModel(idText(alone), config.models(SessionKind::claude).first()));
    EXPECT_FALSE(alone->modelName());
}

TEST_F(RemoteTest, ApprovingAnswersThePendingRequestAndRaisesTheRevisionByOne)
{
    SessionController *claude = chatSession(SessionKind::claude);
    // The request must be pending before the approval; otherwise the command would change nothing.
    claude->setPendingRequest(ApprovalPolicy::Request{ApprovalPolicy::Request::Kind::approval, "Bash", "ls", {}, {}, {}});
    const qint64 revision = store->remoteRevision();
    store->handleRemoteCommand(RemoteCommand::approve(idText(claude)));
    EXPECT_FALSE(claude->pendingRequest());
    // The command and the session's own change to working each count.
    EXPECT_EQ(claude->status(), SessionStatus::working());
    EXPECT_GT(store->remoteRevision(), revision);
}

TEST_F(RemoteTest, InterruptSendsEscapeToATerminalAndDeniesPendingChatTools)
{
    // The long sleep keeps the terminal's process alive while the interrupt is sent.
    SessionController *terminal = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    auto input = record(terminal, &SessionController::inputSent);
    store->handleRemoteCommand(RemoteCommand::interrupt(idText(terminal)));
    ASSERT_EQ(input->size(), 1u);
    EXPECT_EQ(std::get<0>(input->at(0)), QByteArray("\x1b"));

    SessionController *chat = chatSession(SessionKind::claude);
    // Handed to the session and not deleted here; the pointer is kept only to read what was
    // recorded.
    auto *transport = new RecordingTransport;
    chat->setTransport(transport);
    chat->addChatApproval(ChatApproval{"req-1", "Bash", "ls", {}, {}});
    // Two approvals, so that both the number and the order of the denials can be checked.
    chat->addChatApproval(ChatApproval{"req-2", "Edit", "a.cpp", {}, {}});
    store->handleRemoteCommand(RemoteCommand::interrupt(idText(chat)));
    ASSERT_EQ(transport->lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QByteArray &line = transport->lines.at(i);
        EXPECT_TRUE(line.endsWith('\n'));
        const QJsonObject response = QJsonDocument::fromJson(line).object().value("response").toObject();
        // Counting from 1 gives req-1 and then req-2: the denials go out in the order in which the
        // approvals were added.
        EXPECT_EQ(response.value("request_id").toString(), QStringLiteral("req-%1").arg(i + 1));
        EXPECT_EQ(response.value("response").toObject().value("message").toString(), "Interrupted by the user.");
    }
    EXPECT_TRUE(chat->chatApprovals().empty());
    // Denying the tools does not replace the interrupt: the engine is also told to stop, once,
    // however many approvals were pending.
    EXPECT_EQ(transport->interrupts, 1);
    EXPECT_TRUE(chat->interruptGuardArmed());
}

TEST_F(RemoteTest, TheServerReachesTheStoreOnlyThroughItsClosures)
{
    SessionController *claude = chatSession(SessionKind::claude);
    // The store installed this when it was built with the server among its services; the test sets
    // no closures itself.
    ASSERT_TRUE(server.snapshotProvider);
    EXPECT_EQ(server.snapshotProvider().sessions.size(), 1u);
    EXPECT_TRUE(server.feedProvider(idText(claude), true));
    claude->setBypassInCycle(true);
    server.commandHandler(RemoteCommand::setPermissionMode(idText(claude), "plan"));
    EXPECT_EQ(claude->permissionMode(), "plan");

    // The server outlives the store here, so its closures must remain callable. They then answer
    // with an empty snapshot at revision 0 and with no feed.
    store.reset();
    const RemoteSnapshot empty = server.snapshotProvider();
    EXPECT_EQ(empty.revision, 0);
    EXPECT_TRUE(empty.sessions.empty());
    EXPECT_FALSE(server.feedProvider(QStringLiteral("x"), false));
}

} // namespace
} // namespace kavrit::test
