/*
 * Checks what can be read from a transcript about a session's state: its phase, pending tool,
 * model, context use and title. The parse functions take lines oldest first, so a fixture or line
 * appended to another counts as newer, and several tests rely on that to show a later record
 * overriding an earlier one. The other tests cover project paths and digests, the hook settings
 * and their events, and the keystrokes that answer an approval. Readings are optional, and many
 * tests assert them first, because reaching into an empty optional is undefined.
 */
#include "Fixtures.h"

#include "core/transcripts/ApprovalPolicy.h"
#include "core/transcripts/ClaudeHookFeed.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/GeminiTranscript.h"
#include "core/transcripts/TranscriptReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavrit;
using test::transcriptLines;

TEST(ClaudeTranscript, PendingToolTailGivesApprovalRequestAndUsageSum)
{
    const auto r = ClaudeTranscript::parse(transcriptLines("claude-pending.jsonl"));
    ASSERT_TRUE(r);
    // The newest line is a side-chain answer and must not decide anything.
    EXPECT_EQ(r->phase, AgentPhase::awaitingApproval);
    EXPECT_EQ(r->pendingToolName, QStringLiteral("Bash"));
    EXPECT_EQ(r->pendingToolTarget, QStringLiteral("ls -la"));
    // The request is optional inside an optional reading, so it needs its own check before the
    // lines below look into it.
    ASSERT_TRUE(r->pendingRequest);
    EXPECT_EQ(r->pendingRequest->kind, ApprovalPolicy::Request::Kind::approval);
    EXPECT_EQ(r->pendingRequest->detail, QStringLiteral("ls -la"));
    EXPECT_EQ(r->contextUsed, 2400);   // input + cache read + cache creation, not output
    EXPECT_EQ(r->model, QStringLiteral("claude-opus-5-6"));
    EXPECT_EQ(r->sessionTitle, QStringLiteral("hello, list the files"));
    EXPECT_EQ(r->permissionMode, QStringLiteral("default"));
    // The model is known here, yet no context window is worked out from its name.
    EXPECT_FALSE(r->contextWindow);

    // The result comes last and settles the open call: the phase goes from awaiting approval to
    // running, and the tool name is gone. The permission mode follows the newer lines too, from
    // default to acceptEdits.
    QStringList withResult = transcriptLines("claude-pending.jsonl") + transcriptLines("claude-result.jsonl");
    const auto after = ClaudeTranscript::parse(withResult);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->phase, AgentPhase::running);
    EXPECT_FALSE(after->pendingToolName);
    EXPECT_EQ(after->permissionMode, QStringLiteral("acceptEdits"));
    EXPECT_EQ(after->sessionTitle, QStringLiteral("hello, list the files"));   // a tool result names nothing
}

// Written by claude-code 2.1.358 offline: no answer carries usage, yet the CLI named its
// model in an attachment before the turn.
TEST(ClaudeTranscript, OfflineTranscriptNamesItsModelBeforeAnyAnswer)
{
    const auto r = ClaudeTranscript::parse(transcriptLines("claude-offline.jsonl"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->model, QStringLiteral("claude-opus-5-6"));
    EXPECT_FALSE(r->contextUsed);
    EXPECT_EQ(r->sessionTitle, QStringLiteral("Say hi"));
    // An answer's usage says which model wrote it, over the announced one.
    const auto answered = ClaudeTranscript::parse(transcriptLines("claude-offline.jsonl") + transcriptLines("claude-pending.jsonl"));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->contextUsed, 2400);
}

TEST(ClaudeTranscript, ClearEndsTurnWithEmptyContextAndMarksSuccessor)
{
    // The clear must come after the conversation: being newer, it overrides the 2400 tokens and
    // the model of the older answers.
    const QStringList lines = transcriptLines("claude-pending.jsonl") + transcriptLines("claude-clear.jsonl");
    const auto r = ClaudeTranscript::parse(lines);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, AgentPhase::turnEnded);
    EXPECT_TRUE(r->didClearContext);
    // Zero and not missing: after a clear the context is known to be empty, while a missing value
    // means that no usage was found.
    EXPECT_EQ(r->contextUsed, 0);
    EXPECT_FALSE(r->model);
    EXPECT_TRUE(ClaudeTranscript::isClearSuccessor(transcriptLines("claude-clear.jsonl")));
    EXPECT_FALSE(ClaudeTranscript::isClearSuccessor(transcriptLines("claude-pending.jsonl")));
    EXPECT_FALSE(ClaudeTranscript::parse({}));
    // A line with a leading space and a line cut off in the middle are both skipped, and with no
    // readable line there is no reading.
    EXPECT_FALSE(ClaudeTranscript::parse({QStringLiteral(" {\"type\":\"user\"}"), QStringLiteral("{cut")}));
}

TEST(ClaudeTranscript, AskUserQuestionIsRevealOnlyWithOptions)
{
    // The middle option has no label and is dropped, so three options become two. The request
    // shows the first question, although the call holds two.
    const QString line = QStringLiteral(
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"AskUserQuestion","input":{"questions":[{"question":"Which database?","options":[{"label":"Postgres"},{"x":1},{"label":"SQLite"}]},{"question":"Second?"}]}}]}})");
    const auto r = ClaudeTranscript::parse({line});
    ASSERT_TRUE(r && r->pendingRequest);
    const ApprovalPolicy::Request want{ApprovalPolicy::Request::Kind::revealOnly, "Which database?", "",
                                       {"Postgres", "SQLite"}, 1, 2};
    EXPECT_EQ(*r->pendingRequest, want);
    // The question itself serves as the target of the tool, so a caller that shows only the target
    // still has something to display.
    EXPECT_EQ(r->pendingToolTarget, QStringLiteral("Which database?"));
}

TEST(CodexTranscript, RecordedAbortedTurnReadsRunning)
{
    const QStringList lines = transcriptLines("codex-aborted.jsonl");
    const auto r = CodexTranscript::parse(lines);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, AgentPhase::running);
    EXPECT_EQ(r->sessionTitle, QStringLiteral("hello, list the files"));
    // The window stands only on the turn's start event, which names no "model" key: the gauge
    // knows it before the first token count.
    EXPECT_EQ(r->contextWindow, 258400);
    EXPECT_EQ(r->model, QStringLiteral("gpt-6.3-astra"));
    // The path must match exactly: a trailing slash already makes it another project. The Gemini
    // check further down is looser and accepts both a slash and other letter case.
    EXPECT_TRUE(CodexTranscript::belongsToProject(lines, QStringLiteral("/root/h4rec-codex/proj")));
    EXPECT_FALSE(CodexTranscript::belongsToProject(lines, QStringLiteral("/root/h4rec-codex/proj/")));
}

TEST(CodexTranscript, OnlyTheInteractiveCliWritesATerminalsRollout)
{
    // Heads as the pinned CLI writes them; the meta line is cut off inside its instructions.
    const auto head = [](const char *originator) {
        // The line ends inside an open string and is no valid JSON, so the originator and the
        // folder have to be found by scanning the raw text.
        QString meta = QStringLiteral(R"({"timestamp":"2026-12-28T14:25:56.435Z","type":"session_meta","payload":{"id":"01a2bd0a-ebf3-7e23-a3f4-6bae1f404f44","cwd":"/p",)");
        if (originator)
            meta += QStringLiteral(R"("originator":"%1",)").arg(QLatin1String(originator));
        meta += QStringLiteral(R"("cli_version":"0.177.3","source":"vscode","base_instructions":{"text":"You are Codex)");
        return QStringList{meta};
    };
    EXPECT_TRUE(CodexTranscript::writtenInteractively(head("codex-tui")));
    // A head without an originator counts as interactive; only a different name rules it out.
    EXPECT_TRUE(CodexTranscript::writtenInteractively(head(nullptr)));
    EXPECT_FALSE(CodexTranscript::writtenInteractively(head("kavrit"))) << "the program's own chat";
    EXPECT_FALSE(CodexTranscript::writtenInteractively(transcriptLines("codex-aborted.jsonl"))) << "codex exec";
    EXPECT_TRUE(CodexTranscript::belongsToProject(head("codex-tui"), QStringLiteral("/p")));
}

TEST(CodexTranscript, CompletedTurnUsageWithoutTotal)
{
    const auto r = CodexTranscript::parse(transcriptLines("codex-tools.jsonl"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, AgentPhase::turnEnded);
    EXPECT_EQ(r->contextUsed, 5700);
    EXPECT_EQ(r->sessionTitle, QStringLiteral("run the tests"));
    EXPECT_FALSE(CodexTranscript::parse({}));

    // Commentary newer than the prompt names the session instead.
    QStringList commented = test::transcriptLines("codex-tools.jsonl");
    // Appended last, so it is newer than the prompt "run the tests". Only the part between the
    // asterisks becomes the title, not the line after it.
    commented.append(QStringLiteral(R"({"type":"response_item","payload":{"type":"agent_message","message":"**Tracing the failing test**\nfirst I look","phase":"commentary"}})"));
    EXPECT_EQ(CodexTranscript::parse(commented)->sessionTitle, QStringLiteral("Tracing the failing test"));
}

// A conversation handed over from another agent opens with the earlier words: neither reading
// names the session by that prompt (the chat keeps its name), the user's next prompt does.
TEST(TranscriptTitles, AHandOverNamesNoSession)
{
    // This form of wrap takes the messages directly instead of filtering feed entries.
    const QString handoff = ConversationHandoff::wrap(
        std::vector<ConversationHandoff::Message>{{"user", "tidy the parser"}, {"assistant", "Tidied."}}, "carry on");
    const auto claudeUser = [](const QString &text) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "user"},
                                                            {"message", QJsonObject{{"role", "user"}, {"content", text}}}})
                                     .toJson(QJsonDocument::Compact));
    };
    // The same text in the other record shape, so both readers face an identical handoff.
    const auto codexUser = [](const QString &text) {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "event_msg"}, {"payload", QJsonObject{{"type", "user_message"}, {"message", text}}}})
                .toJson(QJsonDocument::Compact));
    };
    const auto claude = ClaudeTranscript::parse({claudeUser(handoff)});
    ASSERT_TRUE(claude);
    // The printed title is evaluated only when the check fails, and then the optional does hold a
    // value.
    EXPECT_FALSE(claude->sessionTitle) << claude->sessionTitle->toStdString();
    // The handoff stays in the transcript before the new prompt: it is passed over without
    // blocking the title from the prompt that follows.
    EXPECT_EQ(ClaudeTranscript::parse({claudeUser(handoff), claudeUser("and now the tests")})->sessionTitle, "and now the tests");
    const auto codex = CodexTranscript::parse({codexUser(handoff)});
    ASSERT_TRUE(codex);
    EXPECT_FALSE(codex->sessionTitle) << codex->sessionTitle->toStdString();
    EXPECT_EQ(CodexTranscript::parse({codexUser(handoff), codexUser("and now the tests")})->sessionTitle, "and now the tests");
}

TEST(CodexTranscript, RawStringValueScansCutLines)
{
    // The value must be complete, but the line need not be: the first case is cut off later and
    // still gives the path, while the unterminated one gives nothing. A number is no string value.
    // A backslash is dropped and the next character kept, so an escaped n becomes the letter n,
    // not a line break. An empty string is a value, not a missing one.
    struct Case {
        const char *text;
        std::optional<QString> want;
    } cases[] = {
        {R"({"cwd" :  "/a/b","other":"cut off here)", QStringLiteral("/a/b")},
        {R"({"cwd":12})", std::nullopt},
        {R"({"cwd":"say \"hi\" \\ \n"})", QStringLiteral("say \"hi\" \\ n")},
        {R"({"cwd":"unterminated)", std::nullopt},
        {R"({"cwd":""})", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexTranscript::rawStringValue(u"cwd", QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(GeminiTranscript, RecordedRewindEndsTheScan)
{
    const QStringList lines = transcriptLines("gemini-rewind.jsonl");
    // The rewind record is newer than every message: nothing older is read.
    EXPECT_FALSE(GeminiTranscript::parse(lines));
    // Dropping the rewind record from a copy brings the prompt back, so that record alone is what
    // stopped the first parse.
    QStringList withoutRewind = lines;
    withoutRewind.removeIf([](const QString &l) { return l.contains(QLatin1String("$rewindTo")); });
    const auto r = GeminiTranscript::parse(withoutRewind);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, AgentPhase::running);
    EXPECT_EQ(r->sessionTitle, QStringLiteral("hello, list the files"));   // not the injected context
    EXPECT_TRUE(GeminiTranscript::belongsToProject(lines, QStringLiteral("/root/h4rec-gemini/proj")));
    // Other letter case and a trailing slash still name the same project.
    EXPECT_TRUE(GeminiTranscript::belongsToProject(lines, QStringLiteral("/ROOT/h4rec-gemini/proj/")));
    EXPECT_FALSE(GeminiTranscript::isSubagentTranscript(lines));
    EXPECT_TRUE(GeminiTranscript::isSubagentTranscript({QStringLiteral(R"({"sessionId":"s","kind":"subagent"})")}));

    // The older format is one JSON document with an array of messages, not one record per line.
    // The last message is an answer with text, which ends the turn. The title comes from the
    // user's message, and the window follows from the model's name.
    const auto legacy = GeminiTranscript::parseLegacyDocument(QStringLiteral(
        R"({"sessionId":"s","messages":[{"id":"1","type":"user","content":"old prompt"},{"id":"2","type":"gemini","content":"answer","model":"gemma-4-9b","tokens":{"input":900}}]})"));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->phase, AgentPhase::turnEnded);
    EXPECT_EQ(legacy->contextWindow, GeminiTranscript::gemmaContextWindow);
    EXPECT_EQ(legacy->sessionTitle, QStringLiteral("old prompt"));
    EXPECT_FALSE(GeminiTranscript::parseLegacyDocument(QStringLiteral("not json")));
}

TEST(GeminiTranscript, AFileWithOnlyItsSetUpContextHasNoTurnYet)
{
    // What the CLI writes as it starts, before the trust question and before any prompt.
    const QStringList opened = {
        QStringLiteral(R"({"sessionId":"a5","projectHash":"d5","startTime":"2026-12-27T08:29:16.102Z","kind":"main"})"),
        QStringLiteral(R"({"id":"d0","type":"user","content":[{"text":"<session_context>\nThis is the Gemini CLI."}]})"),
        QStringLiteral(R"({"$set":{"lastUpdated":"2026-12-27T08:29:16.105Z"}})"),
    };
    const auto none = GeminiTranscript::parse(opened);
    // Either outcome is fine, no reading at all or a reading without a phase; what must not appear
    // is a running turn.
    EXPECT_FALSE(none && none->phase);

    // One real prompt behind the same three lines is enough to start a turn.
    const QStringList prompted = opened + QStringList{QStringLiteral(R"({"id":"d2","type":"user","content":[{"text":"Say hi"}]})")};
    const auto r = GeminiTranscript::parse(prompted);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, AgentPhase::running);
}

TEST(GeminiTranscript, ToolCallPhasesAndUsage)
{
    const auto r = GeminiTranscript::parse(transcriptLines("gemini-tools.jsonl"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phase, AgentPhase::awaitingApproval);
    EXPECT_EQ(r->contextUsed, 42000);
    EXPECT_EQ(r->contextWindow, GeminiTranscript::defaultContextWindow);
    // The window depends on the kind of model and not on one exact name: 27b here and 9b above are
    // both treated as gemma.
    EXPECT_EQ(GeminiTranscript::contextWindow(QStringLiteral("gemma-4-27b")), 256000);

    const auto line = [](const char *json) { return QString::fromUtf8(json); };
    // An answer ends the turn only if it has text and no tool still executing: "done" alone ends
    // it, "done" with an executing call runs on, and an empty content list also means running. A
    // lone "?" and a clear are commands, not prompts, so no answer is awaited; the clear is
    // recognised despite the spaces around it. An error ends the turn, and a record without an id
    // is ignored.
    struct Case {
        const char *json;
        std::optional<AgentPhase> phase;
        bool cleared;
    } cases[] = {
        {R"({"id":"1","type":"gemini","content":"done","toolCalls":[{"status":"executing"}]})", AgentPhase::running, false},
        {R"({"id":"1","type":"gemini","content":"done"})", AgentPhase::turnEnded, false},
        {R"({"id":"1","type":"gemini","content":[]})", AgentPhase::running, false},
        {R"({"id":"1","type":"user","content":"?"})", AgentPhase::turnEnded, false},
        {R"({"id":"1","type":"user","content":[{"text":" /clear "}]})", AgentPhase::turnEnded, true},
        {R"({"id":"1","type":"error","content":"quota"})", AgentPhase::turnEnded, false},
        {R"({"type":"gemini","content":"no id"})", std::nullopt, false},
    };
    for (const Case &c : cases) {
        const auto got = GeminiTranscript::parse({line(c.json)});
        // No reading and a reading without a phase both become nullopt, which is what the last
        // case expects.
        EXPECT_EQ(got ? got->phase : std::nullopt, c.phase) << c.json;
        EXPECT_EQ(got && got->didClearContext, c.cleared) << c.json;
    }
}

TEST(GeminiTranscript, FoldersSlugsAndDigests)
{
    // The recorded file's projectHash is the digest of the project path; plus the FIPS vectors.
    EXPECT_EQ(SHA256Digest::hexString(QStringLiteral("/root/h4rec-gemini/proj")),
              QStringLiteral("42cf545d8910d95ab537f1d43b7990787bdbef8d428027d69f16f77f33bf3bc2"));
    EXPECT_EQ(SHA256Digest::hexString(QString()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(SHA256Digest::hexString(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The last part of the path is lowered, each run of other characters becomes one hyphen, and
    // hyphens at the ends go away: "My Project (new)" gives "my-project-new".
    EXPECT_EQ(GeminiTranscript::projectSlug(QStringLiteral("/Users/me/My Project (new)/")), QStringLiteral("my-project-new"));
    // When no letter or digit is left, the slug falls back to "project" and is never empty.
    EXPECT_EQ(GeminiTranscript::projectSlug(QStringLiteral("/")), QStringLiteral("project"));
    EXPECT_EQ(GeminiTranscript::projectSlug(QStringLiteral("/a/__")), QStringLiteral("project"));
    // Both trailing slashes of the home folder are removed before the rest is joined on.
    EXPECT_EQ(GeminiTranscript::chatsDirectory(QStringLiteral("proj"), QStringLiteral("/home/me//")),
              QStringLiteral("/home/me/.gemini/tmp/proj/chats"));
    const QString registry = QStringLiteral(R"({"projects":{"/users/me/proj":"proj-1"}})");
    // The registry holds the path in lower case without a slash at the end; the lookup ignores
    // both differences.
    EXPECT_EQ(GeminiTranscript::registeredIdentifier(QStringLiteral("/Users/Me/Proj/"), registry), QStringLiteral("proj-1"));
    EXPECT_FALSE(GeminiTranscript::registeredIdentifier(QStringLiteral("/x"), registry));
    // The stored path ends in a line break, as text files often do, and must be trimmed before the
    // comparison.
    EXPECT_TRUE(GeminiTranscript::directoryOwnsProject(QStringLiteral("/root/h4rec-gemini/proj\n"), QStringLiteral("/root/h4rec-gemini/proj")));
    EXPECT_TRUE(GeminiTranscript::isSessionFile(QStringLiteral("session-2026-12-26T16-36-288e354f.jsonl")));
    EXPECT_FALSE(GeminiTranscript::isSessionFile(QStringLiteral("logs.json")));
    const auto plain = QJsonDocument::fromJson(R"(["a",{"text":"b"},3])").array();
    // Strings and the text of objects are joined without a separator, and the number is skipped.
    EXPECT_EQ(GeminiTranscript::plainText(plain), QStringLiteral("ab"));
}

TEST(ClaudeHookFeed, SettingsDocumentIsExact)
{
    const QString want = QStringLiteral(
        R"({"hooks":{"UserPromptSubmit":[{"hooks":[{"type":"command","command":"echo prompt >> \"$KAVRIT_HOOK_EVENTS\""}]}],"PreToolUse":[{"hooks":[{"type":"command","command":"echo tool >> \"$KAVRIT_HOOK_EVENTS\""}]}],"PostToolUse":[{"hooks":[{"type":"command","command":"echo tool >> \"$KAVRIT_HOOK_EVENTS\""}]}],"Notification":[{"hooks":[{"type":"command","command":"echo notify >> \"$KAVRIT_HOOK_EVENTS\""}]}],"Stop":[{"hooks":[{"type":"command","command":"echo stop >> \"$KAVRIT_HOOK_EVENTS\""}]}],"SessionStart":[{"matcher":"clear","hooks":[{"type":"command","command":"echo clear >> \"$KAVRIT_HOOK_EVENTS\""}]}]}})");
    // The settings are compared as text, so the order of keys counts too. A document built with
    // QJsonObject would sort its keys and fail here.
    EXPECT_EQ(ClaudeHookFeed::settingsJSON(false), want);
    const QString hidden = ClaudeHookFeed::settingsJSON(true);
    // The prefix brings its own opening brace, so mid(1) drops the one of the plain document; the
    // rest must be identical.
    EXPECT_EQ(hidden, QStringLiteral(R"({"statusLine":{"type":"command","command":":"},)") + want.mid(1));
    // Without a single quote in it, the text can stand inside a single-quoted shell argument as it
    // is.
    EXPECT_FALSE(hidden.contains(u'\''));
    // Parsing proves that the text is valid JSON, which the comparison of strings alone does not
    // show.
    const QJsonObject doc = QJsonDocument::fromJson(hidden.toUtf8()).object();
    EXPECT_EQ(doc.value("hooks").toObject().size(), 6);
    EXPECT_EQ(doc.value("hooks")["SessionStart"][0]["hooks"][0]["command"].toString(),
              QStringLiteral("echo clear >> \"$KAVRIT_HOOK_EVENTS\""));
}

TEST(ClaudeHookFeed, EventsFoldIntoPhase)
{
    using E = ClaudeHookEvent;
    // One event per line, trimmed. Blank lines and unknown words are skipped, and case counts, so
    // "Stop" is not an event: six lines give three.
    EXPECT_EQ(ClaudeHookFeed::events(u"prompt\ntool\n\n \tstop \nStop\nbogus"), (std::vector<E>{E::prompt, E::tool, E::stop}));
    // Events are applied in order to the starting phase. A notification means waiting only while a
    // turn is running; after the end or with no phase it changes nothing. A clear forgets the
    // phase, so stop then clear gives none, while clear then prompt gives running. No events leave
    // the start as it was.
    struct Case {
        std::optional<AgentPhase> from;
        std::vector<E> events;
        std::optional<AgentPhase> want;
    } cases[] = {
        {std::nullopt, {E::notify}, std::nullopt},
        {AgentPhase::running, {E::notify}, AgentPhase::awaitingApproval},
        {AgentPhase::turnEnded, {E::notify}, AgentPhase::turnEnded},
        {std::nullopt, {E::prompt, E::tool, E::notify}, AgentPhase::awaitingApproval},
        {std::nullopt, {E::stop, E::clear}, std::nullopt},
        {std::nullopt, {E::clear, E::prompt}, AgentPhase::running},
        {AgentPhase::running, {}, AgentPhase::running},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClaudeHookFeed::phase(c.from, c.events), c.want);
}

TEST(ApprovalPolicy, KeystrokesAndTheStaleEdge)
{
    using R = ApprovalPolicy::Response;
    // Options count from zero and the keys from one, so index 8 is the key "9". Index 9 would need
    // two keystrokes and gives nothing, like a negative index.
    EXPECT_EQ(ApprovalPolicy::keystrokes(R::chooseOption(0)), QStringLiteral("1"));
    EXPECT_EQ(ApprovalPolicy::keystrokes(R::chooseOption(8)), QStringLiteral("9"));
    EXPECT_FALSE(ApprovalPolicy::keystrokes(R::chooseOption(9)));
    EXPECT_FALSE(ApprovalPolicy::keystrokes(R::chooseOption(-1)));
    // A blank reply sends nothing, not even Enter; other text is trimmed and closed with one
    // carriage return.
    EXPECT_FALSE(ApprovalPolicy::keystrokes(R::reply(QStringLiteral(" \n "))));
    EXPECT_EQ(ApprovalPolicy::keystrokes(R::reply(QStringLiteral("  main \n"))), QStringLiteral("main\r"));
    EXPECT_EQ(ApprovalPolicy::keystrokes(R::approve()), QStringLiteral("\r"));
    // The character 0x1b is Escape, while approving sends Enter.
    EXPECT_EQ(ApprovalPolicy::keystrokes(R::deny()), QStringLiteral("\x1b"));
    EXPECT_EQ(ApprovalPolicy::keystrokes(ApprovalPolicy::Decision::deny), QStringLiteral("\x1b"));
    EXPECT_EQ(ApprovalPolicy::decisionFromRaw(QStringLiteral("approve")), ApprovalPolicy::Decision::approve);
    // The raw name must match exactly, including its case.
    EXPECT_FALSE(ApprovalPolicy::decisionFromRaw(QStringLiteral("Approve")));

    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // An approval may be acted on up to and including 900 seconds after it was raised. Half a
    // second more is too late, so the age is not rounded down to whole seconds.
    EXPECT_TRUE(ApprovalPolicy::canAct(t0, t0.addSecs(900), true, false));
    EXPECT_FALSE(ApprovalPolicy::canAct(t0, t0.addMSecs(900'500), true, false));
    EXPECT_TRUE(ApprovalPolicy::canAct(t0, t0, true, false));
    // A clock that stands even one millisecond before the request gives no valid age, so acting is
    // refused.
    EXPECT_FALSE(ApprovalPolicy::canAct(t0, t0.addMSecs(-1), true, false));
    // The time alone is not enough: the first flag must be true and the second false, and either
    // one wrong refuses.
    EXPECT_FALSE(ApprovalPolicy::canAct(t0, t0.addSecs(1), false, false));
    EXPECT_FALSE(ApprovalPolicy::canAct(t0, t0.addSecs(1), true, true));
}

TEST(ApprovalPolicy, SqueezeCutsAtWordsByCharacters)
{
    const QString letters(300, u'a');
    // The ellipsis counts towards the limit: 179 letters and the mark make 180.
    EXPECT_EQ(ApprovalPolicy::squeeze(letters, 180), QString(179, u'a') + QChar(0x2026));
    // The only space has too little before it: cut hard.
    const QString early = QString(80, u'a') + u' ' + QString(219, u'b');
    EXPECT_EQ(ApprovalPolicy::squeeze(early, 180), early.left(179) + QChar(0x2026));
    // Here the space has 120 characters before it, enough to cut at the word; the space itself is
    // dropped.
    const QString late = QString(120, u'a') + u' ' + QString(179, u'b');
    EXPECT_EQ(ApprovalPolicy::squeeze(late, 180), QString(120, u'a') + QChar(0x2026));
    EXPECT_EQ(ApprovalPolicy::squeeze(u"a\nb\tc", 5), QStringLiteral("a b c"));
    // White space is squeezed before the length is measured: nine characters shrink to five and
    // fit uncut.
    EXPECT_EQ(ApprovalPolicy::squeeze(u"a   b   c", 5), QStringLiteral("a b c"));
    // A limit of 1 leaves the text whole, since only the ellipsis would fit.
    EXPECT_EQ(ApprovalPolicy::squeeze(letters, 1), letters);
    // Flags are single characters of two code points each.
    const QString flags = QString::fromUtf8("🇫🇷🇩🇪🇯🇵");
    // Each flag takes four UTF-16 units, so the three have a size of 12 and still fit a limit of
    // 3. With 2, one flag and the ellipsis remain, and no flag is split in half.
    EXPECT_EQ(ApprovalPolicy::squeeze(flags, 3), flags);
    EXPECT_EQ(ApprovalPolicy::squeeze(flags, 2), QString::fromUtf8("🇫🇷…"));
    // The detail of a request goes through the same squeezing, so a command on two lines shows as
    // one.
    EXPECT_EQ(ApprovalPolicy::summarize(QStringLiteral("Bash"), QStringLiteral("ls\n-la")).detail, QStringLiteral("ls -la"));
}
