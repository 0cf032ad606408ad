#include "tests/app/services/sessions/SessionTestSupport.h"
#include "app/base/L10n.h"
#include "app/store/AppStore.h"
#include "core/sessions/TranscriptBinding.h"
#include "core/transcripts/GeminiTranscript.h"
#include "tests/support/FakeAgent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>

namespace kavrit::test {
namespace {

QByteArray backgroundLaunch(const QString &id)
{
    return QStringLiteral(R"({"type":"user","toolUseResult":{"status":"async_launched"},"message":{"content":[{"type":"tool_result","tool_use_id":"%1","content":"started"}]}})")
               .arg(id)
               .toUtf8()
        + '\n';
}

bool append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

class SessionFollowUpTest : public SessionControllerTest {};

// A claude transcript's line of a prompt, as the CLI writes it.
QByteArray claudePrompt(const char *prompt)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("user")},
                                     {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                             {QStringLiteral("content"), QString::fromUtf8(prompt)}}}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

// Ticks the session's telemetry until it follows a transcript.
bool bindsATranscript(SessionController &s)
{
    return waitUntil([&] {
        s.telemetryTick();
        return s.transcriptPath().has_value();
    });
}

// The stand-ins of gemini's and codex's screens that keep their conversations as the CLIs do,
// first on PATH, the login shell's too.
struct OwnConversationCLIs : ScopedEnv {
    OwnConversationCLIs()
        : ScopedEnv("PATH", QByteArray(KAVRIT_FIXTURES_DIR "/bin/own-conversation:") + qgetenv("PATH"))
    {
        firstOnLoginPath(QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/own-conversation"));
    }
};

// The watcher notices the transcript at once: growth is reported, open background tasks keep
// the agent shown as working, and the file's name is the conversation to resume.
TEST_F(SessionFollowUpTest, TranscriptGrowthAndBackgroundTasksAreFollowed)
{
    const QString folder = env.path(QStringLiteral("projects"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString transcript = folder + QStringLiteral("/4f19c94e-1a8c-40a2-91f0-e98be6a8669f.jsonl");
    auto s = session(SessionKind::claude, QStringLiteral("exec cat >/dev/null"));
    s->start();
    s->bindTranscript(transcript);
    EXPECT_EQ(s->watchedTranscriptPath(), folder) << "the folder is watched until the file exists";
    EXPECT_EQ(s->resumeID(), std::nullopt) << "nothing to resume before the CLI wrote it down";

    QSignalSpy grew(s.get(), &SessionController::transcriptGrew);
    ASSERT_TRUE(append(transcript, backgroundLaunch(QStringLiteral("bg-1"))));
    // A quit right after the first turn, before any read of the file, still resumes it.
    EXPECT_EQ(s->resumeID(), QStringLiteral("4f19c94e-1a8c-40a2-91f0-e98be6a8669f"));
    ASSERT_TRUE(grew.wait(10000));
    EXPECT_TRUE(waitUntil([&] { return s->watchedTranscriptPath() == transcript; }));
    EXPECT_TRUE(waitUntil([&] { return s->asyncTasks().openCount() == 1; }));
    EXPECT_GE(s->transcriptRevision(), 1u);
    s->setStatus(SessionStatus::idle());
    EXPECT_EQ(s->status(), SessionStatus::working()) << "an open background task keeps it working";

    // The file itself is watched now: the next line is noticed as well.
    const int before = int(grew.size());
    ASSERT_TRUE(append(transcript, backgroundLaunch(QStringLiteral("bg-2"))));
    EXPECT_TRUE(waitUntil([&] { return grew.size() > before && s->asyncTasks().openCount() == 2; }));

    s->refreshResumeID();
    EXPECT_EQ(s->resumeID(), QStringLiteral("4f19c94e-1a8c-40a2-91f0-e98be6a8669f"));
    s->terminate();
    EXPECT_FALSE(s->watchedTranscriptPath());
}

// A transcript whose folders the CLI has not made yet: nothing is made for it, the nearest
// folder is watched, and each folder the CLI makes moves the watch on down to the file.
TEST_F(SessionFollowUpTest, AMissingTranscriptFolderIsWaitedForNotMade)
{
    const QString projects = QDir::homePath() + QStringLiteral("/.claude/projects");
    ASSERT_TRUE(QDir().mkpath(projects));
    const QString folder = projects + QStringLiteral("/-tmp-my-proj--n-c-d-");
    const QString transcript = folder + QStringLiteral("/4f19c94e-1a8c-40a2-91f0-e98be6a8669f.jsonl");
    auto s = session(SessionKind::claude, QStringLiteral("exec cat >/dev/null"));
    s->start();
    s->bindTranscript(transcript);
    EXPECT_EQ(s->watchedTranscriptPath(), projects);
    EXPECT_FALSE(QFileInfo::exists(folder));

    QSignalSpy grew(s.get(), &SessionController::transcriptGrew);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(waitUntil([&] { return s->watchedTranscriptPath() == folder; }));
    ASSERT_TRUE(append(transcript, backgroundLaunch(QStringLiteral("bg-1"))));
    EXPECT_TRUE(waitUntil([&] { return s->watchedTranscriptPath() == transcript; }));
    EXPECT_TRUE(grew.wait(10000) || grew.size() > 0);
    s->terminate();
}

// After a cleared context the agent goes on in a new file: the session moves to it.
TEST_F(SessionFollowUpTest, AClearedConversationMovesToItsSuccessorFile)
{
    const QString project = env.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    const QString folder = sessions::TranscriptLocations::claudeProjectDirectory(QDir::homePath() + QStringLiteral("/.claude"), project);
    const QString old = folder + QStringLiteral("/11111111-1111-4111-8111-111111111111.jsonl");
    ASSERT_TRUE(writeFile(old, R"({"type":"assistant","message":{"model":"claude-opus-5-6","role":"assistant","content":[],"usage":{"input_tokens":10,"output_tokens":1}}})"
                               "\n"));
    auto s = session(SessionKind::claude, QStringLiteral("exec cat >/dev/null"), project);
    s->start();
    s->bindTranscript(old);
    s->telemetryTick();
    ASSERT_TRUE(waitUntil([&] { return s->modelName() == QStringLiteral("claude-opus-5-6"); }));
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-10), QFileDevice::FileModificationTime));
    }
    s->telemetryTick();   // takes in the older time: nothing new to read

    s->resetConversation(false);
    // A run's critique started in the folder meanwhile is none of the session's.
    const QString critique = folder + QStringLiteral("/33333333-3333-4333-8333-333333333333.jsonl");
    ASSERT_TRUE(writeFile(critique, claudePrompt("You audit an execution plan for a multi-agent build orchestrator. Plan:")));
    s->telemetryTick();
    EXPECT_EQ(s->transcriptPath(), old);
    const QString successor = folder + QStringLiteral("/22222222-2222-4222-8222-222222222222.jsonl");
    ASSERT_TRUE(writeFile(successor, "{}\n"));
    ASSERT_TRUE(waitUntil([&] {
        s->telemetryTick();
        return s->telemetry() && s->telemetry()->boundURL == successor;
    }));
    EXPECT_EQ(s->watchedTranscriptPath(), successor);
    s->terminate();
}

TEST_F(SessionFollowUpTest, CodexResumeIDsAreTheNamesLast36Characters)
{
    const struct {
        QString name;
        std::optional<QString> id;
    } cases[] = {
        {QStringLiteral("rollout-2026-12-26T16-30-00-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"),
         QStringLiteral("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")},
        {QStringLiteral("rollout-short"), std::nullopt},
    };
    for (const auto &c : cases) {
        auto s = session(SessionKind::codex, QStringLiteral("exec cat >/dev/null"));
        s->bindTranscript(env.path(c.name + QStringLiteral(".jsonl")));
        s->refreshResumeID();
        EXPECT_EQ(s->resumeID(), c.id) << c.name.toStdString();
        s->setResumeID(QStringLiteral("kept"));
        s->refreshResumeID();
        EXPECT_EQ(s->resumeID(), QStringLiteral("kept")) << "the same path again changes nothing";
    }
}

// A rollout head as the pinned Codex writes it.
QByteArray rolloutHead(const QString &id, const QString &cwd, const QString &originator)
{
    return QStringLiteral(R"({"timestamp":"2026-12-28T14:25:56.435Z","type":"session_meta","payload":{"id":"%1","cwd":"%2","originator":"%3","cli_version":"0.177.3","source":"vscode"}})"
                          "\n")
        .arg(id, cwd, originator)
        .toUtf8();
}

// A Codex terminal at its sign-in screen writes nothing: the rollouts that appear beside it,
// a chat's, a headless run's, another folder's or one a chat holds as its thread, are not
// its own. The one its interactive CLI writes in its folder is.
TEST_F(SessionFollowUpTest, ACodexTerminalBindsOnlyTheRolloutItsOwnCliWrites)
{
    auto s = session(SessionKind::codex, QStringLiteral("exec cat >/dev/null"));
    s->start();
    const QString day = sessions::TranscriptLocations::codexDayDirectories(QDir::homePath() + QStringLiteral("/.codex"), QDateTime::currentDateTime()).front();
    const QString project = s->projectPath();
    const QString reserved = QStringLiteral("01a2bd0a-0000-7e23-a3f4-6bae1f404f44");
    sessions::TranscriptClaims::shared().reserveID(reserved);
    const struct {
        const char *id;
        QString cwd;
        const char *originator;
    } others[] = {
        {"01a2bd0a-0001-7e23-a3f4-6bae1f404f44", project, "kavrit"},
        {"01a2bd0a-0002-7e23-a3f4-6bae1f404f44", project, "codex_exec"},
        {"01a2bd0a-0003-7e23-a3f4-6bae1f404f44", env.path(QStringLiteral("elsewhere")), "codex-tui"},
        {"01a2bd0a-0000-7e23-a3f4-6bae1f404f44", project, "codex-tui"},
    };
    for (const auto &o : others) {
        const QString id = QString::fromLatin1(o.id);
        ASSERT_TRUE(writeFile(day + QStringLiteral("/rollout-2026-12-28T14-25-39-") + id + QStringLiteral(".jsonl"),
                              rolloutHead(id, o.cwd, QString::fromLatin1(o.originator))));
    }
    s->telemetryTick();
    EXPECT_FALSE(s->transcriptPath()) << s->transcriptPath().value_or(QString()).toStdString();

    const QString own = day + QStringLiteral("/rollout-2026-12-28T14-25-40-01a2bd0a-0004-7e23-a3f4-6bae1f404f44.jsonl");
    ASSERT_TRUE(writeFile(own, rolloutHead(QStringLiteral("01a2bd0a-0004-7e23-a3f4-6bae1f404f44"), project,
                                           QStringLiteral("codex-tui"))));
    s->telemetryTick();
    EXPECT_EQ(s->transcriptPath(), own);
    sessions::TranscriptClaims::shared().releaseID(reserved);
    s->terminate();
}

// A gemini terminal is given its conversation's id: another conversation written in its folder
// before its own (a run's critique, a headless run of the user's) is never its, and after a
// restart it resumes its own, found by the id although the file is older than the session.
TEST_F(SessionFollowUpTest, AGeminiTerminalKeepsItsOwnConversationThroughARestart)
{
    OwnConversationCLIs clis;
    const QString project = env.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    const QString chats = QDir::homePath() + QStringLiteral("/.gemini/tmp/") + GeminiTranscript::projectSlug(project)
                          + QStringLiteral("/chats/");
    auto s = session(SessionKind::gemini, QStringLiteral("gemini"), project);
    s->start();
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("gemini ready")); })) << screenText(*s).toStdString();
    const QString other = chats + QStringLiteral("session-2026-12-26T16-36-a211523b.jsonl");
    ASSERT_TRUE(writeFile(other, R"({"sessionId":"a211523b-8237-4384-a750-5273658ae18b","kind":"main"})"
                                 "\n"
                                 R"({"type":"user","content":[{"text":"Summarize the repository"}]})"
                                 "\n"));
    s->telemetryTick();
    EXPECT_FALSE(s->transcriptPath()) << s->transcriptPath().value_or(QString()).toStdString();

    s->sendInput(QStringLiteral("Say hi\r"));
    ASSERT_TRUE(bindsATranscript(*s)) << screenText(*s).toStdString();
    const QString own = *s->transcriptPath();
    EXPECT_NE(own, other);
    EXPECT_TRUE(readFile(own).contains("Say hi"));
    s->refreshResumeID();
    ASSERT_TRUE(waitUntil([&] { return s->resumeID().has_value(); }));
    EXPECT_TRUE(readFile(own).startsWith("{\"sessionId\":\"" + s->resumeID()->toUtf8() + '"'));
    const std::optional<QString> resume = AppStore::resumeCommand(*s);
    ASSERT_TRUE(resume);
    EXPECT_EQ(*resume, QStringLiteral("gemini --resume '") + *s->resumeID() + u'\'');
    s->terminate();

    auto restored = session(SessionKind::gemini, *resume, project);
    restored->start();
    ASSERT_TRUE(bindsATranscript(*restored)) << screenText(*restored).toStdString();
    EXPECT_EQ(restored->transcriptPath(), own);
    restored->terminate();
}

// codex shows its conversation through the files its own process holds open: a codex terminal
// binds that rollout, never an older one of the folder's (another terminal's) written before.
TEST_F(SessionFollowUpTest, ACodexTerminalBindsTheRolloutItsOwnProcessHoldsOpen)
{
    OwnConversationCLIs clis;
    const QString project = env.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    auto s = session(SessionKind::codex, QStringLiteral("codex"), project);
    s->start();
    ASSERT_TRUE(waitUntil([&] { return screenText(*s).contains(QStringLiteral("codex ready")); })) << screenText(*s).toStdString();
    const QString day = sessions::TranscriptLocations::codexDayDirectories(QDir::homePath() + QStringLiteral("/.codex"),
                                                                          QDateTime::currentDateTime()).front();
    const QString otherID = QStringLiteral("01a2bd0a-0005-7e23-a3f4-6bae1f404f44");
    const QString other = day + QStringLiteral("/rollout-2026-12-28T14-25-39-") + otherID + QStringLiteral(".jsonl");
    ASSERT_TRUE(writeFile(other, rolloutHead(otherID, project, QStringLiteral("codex-tui"))));
    s->telemetryTick();
    EXPECT_FALSE(s->transcriptPath()) << s->transcriptPath().value_or(QString()).toStdString();

    s->sendInput(QStringLiteral("Say hi\r"));
    ASSERT_TRUE(bindsATranscript(*s)) << screenText(*s).toStdString();
    EXPECT_NE(s->transcriptPath(), other);
    EXPECT_TRUE(readFile(*s->transcriptPath()).contains("Say hi"));
    s->terminate();
}

// Where the CLI can be given no id (a command of the user's own), the file is found by its
// time, and a run's headless turn in the folder, which opens with one of the program's fixed
// texts, is never taken.
TEST_F(SessionFollowUpTest, ATerminalFindingItsFileByTimeTakesNoneOfTheProgramsOwnTurns)
{
    const QString project = env.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    const QString claude = sessions::TranscriptLocations::claudeProjectDirectory(QDir::homePath() + QStringLiteral("/.claude"), project);
    const QString gemini = QDir::homePath() + QStringLiteral("/.gemini/tmp/") + GeminiTranscript::projectSlug(project)
                           + QStringLiteral("/chats/");
    const struct {
        SessionKind kind;
        QString critique, own;
        QByteArray critiqueText, ownText;
    } cases[] = {
        {SessionKind::claude, claude + QStringLiteral("/0a0b0c0d-0000-4000-8000-00000000beef.jsonl"),
         claude + QStringLiteral("/0a0b0c0d-0000-4000-8000-00000000cafe.jsonl"),
         claudePrompt("You audit an execution plan for a multi-agent build orchestrator. Plan:"), claudePrompt("Say hi")},
        {SessionKind::gemini, gemini + QStringLiteral("session-2026-12-26T16-36-a211523b.jsonl"),
         gemini + QStringLiteral("session-2026-12-26T16-37-288e354f.jsonl"),
         R"({"sessionId":"a211523b-8237-4384-a750-5273658ae18b","kind":"main"})"
         "\n"
         R"({"type":"user","content":[{"text":"You audit an execution plan for a multi-agent build orchestrator. Plan:"}]})"
         "\n",
         R"({"sessionId":"288e354f-9625-4d1c-94f4-3e0fe2c1fed6","kind":"main"})"
         "\n"
         R"({"type":"user","content":[{"text":"Say hi"}]})"
         "\n"},
    };
    for (const auto &c : cases) {
        auto s = session(c.kind, QStringLiteral("exec cat >/dev/null"), project);
        s->start();
        ASSERT_TRUE(writeFile(c.critique, c.critiqueText));
        s->telemetryTick();
        EXPECT_FALSE(s->transcriptPath()) << s->transcriptPath().value_or(QString()).toStdString();
        ASSERT_TRUE(writeFile(c.own, c.ownText));
        s->telemetryTick();
        EXPECT_EQ(s->transcriptPath(), c.own);
        s->terminate();
    }
}

TEST_F(SessionFollowUpTest, TheSubagentSignatureCountsEntriesAndTranscriptSizes)
{
    const QString transcript = env.path(QStringLiteral("t/abc.jsonl"));
    EXPECT_EQ(SessionController::subagentSignature(transcript), 0u) << "no folder";
    ASSERT_TRUE(writeFile(env.path(QStringLiteral("t/abc/subagents/agent-1.jsonl")), QByteArray(10, 'x')));
    ASSERT_TRUE(writeFile(env.path(QStringLiteral("t/abc/subagents/agent-1.meta.json")), "{}"));
    EXPECT_EQ(SessionController::subagentSignature(transcript), 2u * 31 + 10);
}

// A chat session's turns run on the Claude engine: the first prompt is sent, the second waits
// for the turn's end, and both are settled once their turns end.
class SessionChatTest : public SessionControllerTest {
protected:
    // A Claude chat session whose engine runs the fake CLI replaying a protocol fixture.
    std::unique_ptr<SessionController> chat(const QString &fixture, SessionKind kind = SessionKind::claude,
                                            const std::function<void(SessionLaunch &)> &adjust = {})
    {
        // The login shell's start-up file puts the fake CLIs first, as a user's PATH would.
        const QString profile = QStringLiteral("export PATH='%1/chat':\"$PATH\"\n"
                                               "export CHAT_REPLAY_FIXTURE='%2' CHAT_REPLAY_LOG='%3' CHAT_REPLAY_ARGS='%4'\n")
                                    .arg(FakeAgent::binDir(), FakeAgent::fixture(QStringLiteral("protocol/") + fixture),
                                         log(), args());
        EXPECT_TRUE(writeFile(env.home() + QStringLiteral("/.bash_profile"), profile.toUtf8()));
        EXPECT_TRUE(writeFile(env.home() + QStringLiteral("/.zprofile"), profile.toUtf8()));
        SessionLaunch launch;
        launch.kind = kind;
        launch.chat = true;
        launch.workingDirectory = env.root();
        launch.projectRoot = env.root();
        if (adjust)
            adjust(launch);
        auto s = std::make_unique<SessionController>(launch);
        s->start();
        return s;
    }
    QString log() const { return env.path(QStringLiteral("stdin.log")); }
    QString args() const { return env.path(QStringLiteral("args.txt")); }
    QList<QJsonObject> written() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : readFile(log()).split('\n'))
            if (!line.isEmpty())
                objects.append(QJsonDocument::fromJson(line).object());
        return objects;
    }
};

TEST_F(SessionChatTest, PromptsQueueBehindTheRunningTurn)
{
    auto chatSession = chat(QStringLiteral("claude-stream.jsonl"));
    SessionController &s = *chatSession;
    ASSERT_TRUE(s.transport());
    EXPECT_EQ(s.permissionMode(), QStringLiteral("default"));

    s.submitPrompt(QStringLiteral("hello"), std::nullopt);
    EXPECT_EQ(s.status(), SessionStatus::working());
    EXPECT_TRUE(s.isChatTurnBusy());
    s.submitPrompt(QStringLiteral("and then"), std::nullopt);
    ASSERT_EQ(s.queuedPrompts().size(), 1u);
    EXPECT_EQ(s.pendingPrompts(), QStringList{QStringLiteral("hello")});

    // Both turns end; the queued prompt went once the first had.
    ASSERT_TRUE(waitUntil([&] { return s.queuedPrompts().empty() && s.settledPendingPrompts().size() == 2; }, 30000))
        << readFile(log()).toStdString();
    // The second turn is the recorded one of a CLI that is not signed in: it fails, in its words.
    EXPECT_EQ(s.status(), SessionStatus::failed(1));
    EXPECT_TRUE(s.failureText().contains(QStringLiteral("Not logged in"))) << s.failureText().toStdString();
    int users = 0;
    for (const QJsonObject &line : written())
        users += line.value(QStringLiteral("type")).toString() == QStringLiteral("user");
    EXPECT_EQ(users, 2);
    EXPECT_FALSE(s.slashCommands().isEmpty());
    EXPECT_FALSE(readFile(args()).contains("bypassPermissions")) << "the chat starts in the configured mode";

    // The thread shows both requests: they leave the bookkeeping.
    s.reconcilePendingPrompts({QStringLiteral("hello"), QStringLiteral("and then")});
    EXPECT_TRUE(s.pendingPrompts().isEmpty());
    EXPECT_TRUE(s.settledPendingPrompts().isEmpty());
    s.terminate();
}

// A chat in a folder that is gone (its project renamed away, a worktree removed outside): its
// agent would answer from elsewhere, so its CLI never starts and the chat says why, in the
// terminal's words.
TEST_F(SessionChatTest, AChatInAFolderThatIsGoneSaysSoAndStartsNothing)
{
    const QString folder = env.path(QStringLiteral("shop"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString renamed = env.path(QStringLiteral("shop-old"));
    ASSERT_TRUE(QDir().rename(folder, renamed));
    for (const SessionKind kind : {SessionKind::claude, SessionKind::codex}) {
        SCOPED_TRACE(SessionKinds::toRaw(kind).toStdString());
        QFile::remove(args());
        auto s = chat(QStringLiteral("claude-stream.jsonl"), kind, [&](SessionLaunch &launch) {
            launch.workingDirectory = folder;
            launch.projectRoot = folder;
        });
        EXPECT_TRUE(s->startedInGoneFolder());
        EXPECT_TRUE(s->hasExited());
        EXPECT_EQ(s->status().value, SessionStatus::Case::failed);
        EXPECT_EQ(s->failureText(), L10n::format(L("project.folderGone"), {folder}));
        EXPECT_FALSE(s->submitPrompt(QStringLiteral("hello"), std::nullopt));
        EXPECT_EQ(s->failureText(), L10n::format(L("project.folderGone"), {folder})) << "a prompt does not hide why";
    }
}

// A chat whose conversation is gone (the CLI's profile moved aside) beside a planner's headless
// session of the same folder: it resumes nothing and takes the planner's conversation for none of
// its own, says so, and the user's next message starts a new conversation of its own.
TEST_F(SessionChatTest, AChatWhoseConversationIsGoneTakesNoOtherAndStartsAfreshOnTheUsersWord)
{
    const QString gone = QStringLiteral("5f0e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b");
    const QString folder = sessions::TranscriptLocations::claudeProjectDirectory(env.home() + QStringLiteral("/.claude"), env.root());
    const QString planner = folder + QStringLiteral("/0a0b0c0d-0000-4000-8000-00000000beef.jsonl");
    ASSERT_TRUE(writeFile(planner, R"({"type":"user","message":{"role":"user","content":"Final phase: decompose the request"}})"
                                   "\n"));
    auto s = chat(QStringLiteral("claude-stream.jsonl"), SessionKind::claude,
                  [&](SessionLaunch &launch) { launch.command = QStringLiteral("claude --resume ") + gone; });
    ASSERT_TRUE(waitUntil([&] { return s->conversationGone(); }));
    EXPECT_FALSE(QFileInfo::exists(args())) << "no CLI started on a conversation that is not there";
    EXPECT_NE(s->transcriptPath(), std::optional<QString>(planner));
    EXPECT_NE(s->status().value, SessionStatus::Case::failed);

    ASSERT_TRUE(s->submitPrompt(QStringLiteral("hello"), std::nullopt));
    EXPECT_FALSE(s->conversationGone());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(args()); }));
    const QString started = QString::fromUtf8(readFile(args()));
    EXPECT_TRUE(started.contains(QStringLiteral("--session-id"))) << started.toStdString();
    EXPECT_FALSE(started.contains(gone)) << started.toStdString();
    ASSERT_TRUE(s->transcriptPath());
    EXPECT_TRUE(s->transcriptPath()->startsWith(folder + u'/')) << s->transcriptPath()->toStdString();
    EXPECT_NE(*s->transcriptPath(), planner);
    EXPECT_FALSE(s->transcriptPath()->contains(gone));
    ASSERT_TRUE(waitUntil([&] {
        const QList<QJsonObject> lines = written();
        return std::any_of(lines.begin(), lines.end(), [](const QJsonObject &line) {
            return line.value(QStringLiteral("type")).toString() == QStringLiteral("user");
        });
    })) << readFile(log()).toStdString();
    s->terminate();
}

// The same for Codex: the thread to resume is not there, and none other is opened by itself.
TEST_F(SessionChatTest, ACodexChatWhoseThreadIsGoneOpensANewOneOnlyOnTheUsersWord)
{
    const auto methods = [this] {
        QStringList names;
        for (const QJsonObject &line : written())
            names << line.value(QStringLiteral("method")).toString();
        return names;
    };
    auto s = chat(QStringLiteral("codex-resume-rejected.jsonl"), SessionKind::codex, [](SessionLaunch &launch) {
        launch.command = QStringLiteral("codex resume 0199aaaa-0000-7000-8000-000000000000");
    });
    ASSERT_TRUE(waitUntil([&] { return s->conversationGone(); })) << readFile(log()).toStdString();
    EXPECT_FALSE(methods().contains(QStringLiteral("thread/start")));
    EXPECT_NE(s->status().value, SessionStatus::Case::failed);

    ASSERT_TRUE(s->submitPrompt(QStringLiteral("hello"), std::nullopt));
    EXPECT_FALSE(s->conversationGone());
    EXPECT_TRUE(waitUntil([&] { return methods().contains(QStringLiteral("turn/start")); })) << readFile(log()).toStdString();
    EXPECT_EQ(methods().count(QStringLiteral("thread/start")), 1);
    s->terminate();
}

// A prompt being forked to a session of its own is passed by when the turn ends, so it is
// never sent by both.
TEST_F(SessionChatTest, AHeldQueuedPromptIsNotSentWhenTheTurnEnds)
{
    auto chatSession = chat(QStringLiteral("claude-stream.jsonl"));
    SessionController &s = *chatSession;
    s.submitPrompt(QStringLiteral("hello"), std::nullopt);
    s.submitPrompt(QStringLiteral("forked elsewhere"), std::nullopt);
    ASSERT_EQ(s.queuedPrompts().size(), 1u);
    s.holdQueuedPrompt(s.queuedPrompts().front().id, true);
    ASSERT_TRUE(waitUntil([&] { return !s.isChatTurnBusy() && s.settledPendingPrompts().size() == 1; }, 30000))
        << readFile(log()).toStdString();
    ASSERT_EQ(s.queuedPrompts().size(), 1u);
    EXPECT_EQ(s.queuedPrompts().front().text, QStringLiteral("forked elsewhere"));
    int users = 0;
    for (const QJsonObject &line : written())
        users += line.value(QStringLiteral("type")).toString() == QStringLiteral("user");
    EXPECT_EQ(users, 1);
    s.terminate();
}

// A chat engine is an agent: it hears of the browser API like a terminal agent does.
TEST_F(SessionChatTest, TheChatEngineHearsOfTheBrowser)
{
    auto s = chat(QStringLiteral("claude-stream.jsonl"), SessionKind::claude, [](SessionLaunch &launch) {
        launch.browserListening = true;
        launch.browserEnvironment = {QStringLiteral("KAVRIT_BROWSER_URL=http://127.0.0.1:1")};
    });
    s->submitPrompt(QStringLiteral("hello"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return readFile(args()).contains("--append-system-prompt"); }, 30000))
        << readFile(args()).toStdString();
    EXPECT_TRUE(readFile(args()).contains("KAVRIT_BROWSER_URL/help"));
    s->terminate();
}

// Tool approvals of a chat turn are presented one at a time; a tool allowed with "remember" is
// allowed at once the next time.
TEST_F(SessionChatTest, ApprovalsArePresentedOneAtATime)
{
    auto s = chat(QStringLiteral("claude-approvals.jsonl"));
    s->submitPrompt(QStringLiteral("tidy up"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s->chatApprovals().size() == 3; }, 30000)) << readFile(log()).toStdString();
    EXPECT_EQ(s->status(), SessionStatus::waiting());
    ASSERT_TRUE(s->pendingRequest());
    EXPECT_EQ(s->pendingRequest()->toolName, QStringLiteral("Bash"));
    s->submitPrompt(QStringLiteral("meanwhile"), std::nullopt);
    EXPECT_EQ(s->queuedPrompts().size(), 1u) << "a waiting approval counts as a running turn";
    ASSERT_TRUE(s->removeQueuedPrompt(s->queuedPrompts().front().id));

    s->answerChatToolApproval(QStringLiteral("req-1"), true, true);
    EXPECT_EQ(s->pendingRequest()->toolName, QStringLiteral("Edit"));
    EXPECT_EQ(s->status(), SessionStatus::waiting());
    s->answerChatToolApproval(QStringLiteral("req-2"), false, false);
    s->answerQuestion(QStringLiteral("req-3"), {{QStringLiteral("Which file?"), {QStringLiteral("a.cpp")}}}, std::nullopt);
    EXPECT_TRUE(s->chatApprovals().empty());
    EXPECT_FALSE(s->pendingRequest());
    EXPECT_TRUE(waitUntil([&] { return s->status() == SessionStatus::idle(); }));

    // The next turn's request for the same command is allowed without asking.
    s->submitPrompt(QStringLiteral("again"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return readFile(log()).contains("req-4"); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return s->status() == SessionStatus::idle(); }));
    EXPECT_TRUE(s->chatApprovals().empty());

    QHash<QString, QJsonObject> answers;
    for (const QJsonObject &line : written())
        if (line.value(QStringLiteral("type")).toString() == QStringLiteral("control_response")) {
            const QJsonObject response = line.value(QStringLiteral("response")).toObject();
            answers.insert(response.value(QStringLiteral("request_id")).toString(),
                           response.value(QStringLiteral("response")).toObject());
        }
    EXPECT_EQ(answers.value(QStringLiteral("req-1")).value(QStringLiteral("behavior")), QStringLiteral("allow"));
    EXPECT_EQ(answers.value(QStringLiteral("req-2")).value(QStringLiteral("message")),
              QStringLiteral("The user declined this tool use."));
    EXPECT_EQ(answers.value(QStringLiteral("req-3")).value(QStringLiteral("behavior")), QStringLiteral("allow"));
    EXPECT_EQ(answers.value(QStringLiteral("req-4")).value(QStringLiteral("behavior")), QStringLiteral("allow"));
    s->terminate();
}

// An engine that ends takes its pending and queued prompts with it: they are offered again.
TEST_F(SessionChatTest, AnEngineExitFailsPendingAndQueuedPrompts)
{
    auto s = chat(QStringLiteral("claude-exit-mid-turn.jsonl"));
    s->submitPrompt(QStringLiteral("first"), std::nullopt);
    s->submitPrompt(QStringLiteral("second"), std::nullopt);
    ASSERT_EQ(s->queuedPrompts().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return s->hasExited(); }, 30000));
    EXPECT_EQ(s->status(), SessionStatus::failed(3));
    EXPECT_TRUE(s->queuedPrompts().empty());
    EXPECT_EQ(s->pendingPrompts(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(s->failedPendingPrompts(), (QSet<QString>{QStringLiteral("first"), QStringLiteral("second")}));

    // The engine is gone: a retry fails at once and stays offered.
    s->retryPrompt(QStringLiteral("first"));
    EXPECT_TRUE(s->failedPendingPrompts().contains(QStringLiteral("first")));
    s->terminate();
}

// A chat whose CLI refuses an argument it was started with says so in the line that names it,
// with the version found.
TEST_F(SessionChatTest, AChatWhoseCliRefusesAnArgumentSaysWhichWithItsVersion)
{
    auto s = chat(QStringLiteral("claude-refuses-argument.jsonl"), SessionKind::claude, [](SessionLaunch &launch) {
        launch.cliVersion = [] { return std::optional<QString>(QStringLiteral("2.1.282 (Claude Code)")); };
    });
    ASSERT_TRUE(waitUntil([&] { return s->hasExited(); }, 30000));
    EXPECT_EQ(s->status(), SessionStatus::failed(1));
    const QString line = QStringLiteral("error: unknown option '--include-partial-messages'");
    EXPECT_EQ(s->failureText(),
              L10n::format(L("tools.cliRefusedArgumentNewer"), {QStringLiteral("Claude Code"), QStringLiteral("2.1.282"), line}));
    ASSERT_TRUE(s->argumentRefusal());
    EXPECT_EQ(s->argumentRefusal()->line, line);
}

// A Codex chat follows its thread, streams its answer, and clears by opening a new thread.
TEST_F(SessionChatTest, ACodexChatClearsWithANewThread)
{
    auto s = chat(QStringLiteral("codex-app-server.jsonl"), SessionKind::codex);
    EXPECT_EQ(s->sandboxMode(), QStringLiteral("workspace-write"));
    EXPECT_EQ(s->effortLevel(), QStringLiteral("medium"));
    QStringList answers;
    QObject::connect(s.get(), &SessionController::liveTextChanged, s.get(), [&] { answers.append(s->liveAnswer()); });
    s->submitPrompt(QStringLiteral("Say hi"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s->status() == SessionStatus::idle(); }, 30000)) << readFile(log()).toStdString();
    EXPECT_TRUE(answers.contains(QStringLiteral("Hello"))) << answers.join(u'|').toStdString();
    EXPECT_TRUE(s->settledPendingPrompts().contains(QStringLiteral("Say hi")));

    s->setSandboxMode(QStringLiteral("read-only"));
    s->setSandboxMode(QStringLiteral("everything"));   // not a mode: ignored
    EXPECT_EQ(s->sandboxMode(), QStringLiteral("read-only"));

    const int threadStarts = int(readFile(log()).count("\"method\":\"thread/start\""));
    s->submitPrompt(QStringLiteral("/clear"), std::nullopt);
    EXPECT_EQ(s->status(), SessionStatus::ready());
    EXPECT_FALSE(s->pendingPrompts().contains(QStringLiteral("/clear")));
    EXPECT_TRUE(waitUntil([&] { return readFile(log()).count("\"method\":\"thread/start\"") > threadStarts; }));
    EXPECT_FALSE(readFile(log()).contains("/clear")) << "nothing is sent for a clear";
    s->terminate();
}

// A restored Codex chat resumes its thread and shows its turns at once, also when the CLI
// began the thread on an earlier day (its rollout lives in that day's folder); a thread that
// ran a turn is the one to resume even before its rollout was found.
TEST_F(SessionChatTest, ACodexChatResumesItsThreadAndShowsItsRolloutOfAnEarlierDay)
{
    const QString thread = QStringLiteral("01a2b32b-76e1-7d80-a777-d50daa98c417");   // the fixture's
    {
        auto s = chat(QStringLiteral("codex-app-server.jsonl"), SessionKind::codex);
        s->submitPrompt(QStringLiteral("Say hi"), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return s->status() == SessionStatus::idle(); }, 30000)) << readFile(log()).toStdString();
        EXPECT_FALSE(s->transcriptPath()) << "the fake writes no rollout";
        EXPECT_EQ(s->resumeID(), thread);
        s->terminate();
    }
    const QString rollout = env.home() + QStringLiteral("/.codex/sessions/2026/12/26/rollout-2026-12-26T16-24-59-") + thread
                            + QStringLiteral(".jsonl");
    ASSERT_TRUE(writeFile(rollout, QStringLiteral(R"({"type":"session_meta","payload":{"id":"%1","cwd":"%2","originator":"kavrit"}})"
                                                  "\n")
                                       .arg(thread, env.root())
                                       .toUtf8()));
    auto restored = chat(QStringLiteral("codex-app-server.jsonl"), SessionKind::codex, [&](SessionLaunch &launch) {
        launch.command = QStringLiteral("codex resume '") + thread + u'\'';
    });
    EXPECT_EQ(restored->transcriptPath(), rollout);
    EXPECT_EQ(restored->resumeID(), thread);
    // A terminal started beside it never takes the chat's rollout.
    EXPECT_TRUE(sessions::TranscriptClaims::shared().isClaimed(rollout));
    restored->terminate();
    EXPECT_FALSE(sessions::TranscriptClaims::shared().isClaimed(rollout));
}

// "Send now" interrupts the running turn, declines its waiting tools and sends that prompt
// first once the turn has stopped.
TEST_F(SessionChatTest, SendNowInterruptsTheRunningTurn)
{
    auto s = chat(QStringLiteral("claude-interrupt.jsonl"));
    s->submitPrompt(QStringLiteral("build it"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s->chatApprovals().size() == 1; }, 30000)) << readFile(log()).toStdString();
    s->submitPrompt(QStringLiteral("later"), std::nullopt);
    s->submitPrompt(QStringLiteral("urgent"), std::nullopt);
    ASSERT_EQ(s->queuedPrompts().size(), 2u);

    s->sendQueuedPromptNow(s->queuedPrompts().back().id);
    EXPECT_TRUE(s->chatApprovals().empty());
    EXPECT_TRUE(s->interruptGuardArmed());
    ASSERT_TRUE(waitUntil([&] { return s->queuedPrompts().empty() && s->status() == SessionStatus::idle(); }, 30000))
        << readFile(log()).toStdString();

    QStringList order;
    QString declined;
    bool interrupted = false;
    for (const QJsonObject &line : written()) {
        const QString type = line.value(QStringLiteral("type")).toString();
        if (type == QStringLiteral("user"))
            order.append(line.value(QStringLiteral("message"))
                             .toObject()
                             .value(QStringLiteral("content"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("text"))
                             .toString());
        const QJsonObject request = line.value(QStringLiteral("request")).toObject();
        interrupted = interrupted || request.value(QStringLiteral("subtype")).toString() == QStringLiteral("interrupt");
        const QJsonObject answer = line.value(QStringLiteral("response")).toObject().value(QStringLiteral("response")).toObject();
        if (answer.value(QStringLiteral("behavior")).toString() == QStringLiteral("deny"))
            declined = answer.value(QStringLiteral("message")).toString();
    }
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(declined, QStringLiteral("Interrupted by the user."));
    EXPECT_EQ(order, (QStringList{QStringLiteral("build it"), QStringLiteral("urgent"), QStringLiteral("later")}));

    // The permission mode goes to the engine only when it changes.
    const int before = int(written().size());
    s->setPermissionMode(QStringLiteral("default"));
    EXPECT_EQ(int(written().size()), before);
    s->setPermissionMode(QStringLiteral("plan"));
    EXPECT_TRUE(waitUntil([&] { return readFile(log()).contains("set_permission_mode"); }));
    EXPECT_EQ(s->permissionMode(), QStringLiteral("plan"));
    ASSERT_TRUE(s->permissionSwitchedAt());
    s->terminate();
}

// A Gemini CLI writes its session under the folder's slug: the session finds it (not the
// sub-agent's file written beside it), reads model and context from it, and resumes it.
TEST_F(SessionFollowUpTest, AGeminiSessionFindsItsTranscriptAndResumesIt)
{
    const QString project = env.path(QStringLiteral("Gem Proj"));
    ASSERT_TRUE(QDir().mkpath(project));
    const QString recorded = QStringLiteral(KAVRIT_FIXTURES_DIR "/transcripts/gemini-tools.jsonl");
    auto s = session(SessionKind::gemini,
                     QStringLiteral("FAKE_GEMINI_SESSION='%1' '%2'").arg(recorded, fixtureBin(QStringLiteral("fake-gemini"))),
                     project);
    s->start();
    const QString chats = QDir::homePath() + QStringLiteral("/.gemini/tmp/gem-proj/chats/");
    ASSERT_TRUE(waitUntil([&] {
        s->telemetryTick();
        return s->modelName() == QStringLiteral("gemini-3-pro");
    })) << screenText(*s).toStdString();
    ASSERT_TRUE(s->telemetry() && s->telemetry()->boundURL);
    EXPECT_EQ(*s->telemetry()->boundURL, chats + QStringLiteral("session-2026-12-26T16-36-288e354f.jsonl"));
    EXPECT_EQ(s->contextUsed(), 42000);
    s->refreshResumeID();
    ASSERT_TRUE(waitUntil([&] { return s->resumeID().has_value(); }));
    EXPECT_EQ(*s->resumeID(), QStringLiteral("288e354f-9625-4d1c-94f4-3e0fe2c1fed6"));
    const auto resume = AppStore::resumeCommand(*s);
    ASSERT_TRUE(resume);
    EXPECT_TRUE(resume->startsWith(QStringLiteral("gemini --resume ")));
    EXPECT_TRUE(resume->contains(QStringLiteral("288e354f-9625-4d1c-94f4-3e0fe2c1fed6")));
    s->terminate();
}

} // namespace
} // namespace kavrit::test
