/*
 * Checks the line protocol spoken with the claude command in both directions. Incoming bytes go
 * through StreamLineSplitter, which holds an unfinished line between calls, and ChatStream::event
 * then turns one whole line into at most one Event. Outgoing messages, control requests and
 * permission answers are each built as a single line of JSON. The last tests cover the shell
 * command that starts the process and the rule for when streamed text is still shown beside the
 * settled text.
 */
#include "core/chat/ChatStream.h"
#include "core/chat/StreamLineSplitter.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using ChatStream::Event;

// The calls share one splitter and depend on their order: "b" is left over from the first chunk
// and comes out as "bc" once the next one brings the line feed. A carriage return is kept as part
// of the line.
TEST(StreamLineSplitter, LinesEndOnlyAtLineFeeds)
{
    StreamLineSplitter s;
    EXPECT_EQ(s.consume("a\nb"), QStringList{"a"});
    EXPECT_EQ(s.consume("c\n"), QStringList{"bc"});
    EXPECT_EQ(s.consume("x\r\n"), QStringList{"x\r"});
    EXPECT_EQ(s.consume("\n\n"), (QStringList{"", ""}));
    EXPECT_TRUE(s.consume("").isEmpty());
    // A character split across chunks is decoded whole; invalid bytes become U+FFFD.
    const QByteArray e = QStringLiteral("é").toUtf8();
    // The letter takes two bytes in UTF-8, so the first byte alone must give no line and no
    // replacement character. It has to wait for the second byte in the next chunk.
    EXPECT_TRUE(s.consume(e.left(1)).isEmpty());
    EXPECT_EQ(s.consume(e.mid(1) + "\xff\n"), QStringList{QStringLiteral("é\uFFFD")});
    EXPECT_TRUE(s.pending().isEmpty());
}

// Recorded lines of Claude Code 2.1.358 and lines of the same shape.
TEST(ChatStreamDecode, RecordedAndEdgeLines)
{
    // The recording is split as raw bytes, and lines that yield no event are skipped, so front and
    // back below mean the first and last events, not the first and last lines.
    const QList<QByteArray> recorded = readFile(FakeAgent::fixture("protocol/claude-stream.jsonl")).split('\n');
    std::vector<Event> events;
    for (const QByteArray &line : recorded)
        if (const auto e = ChatStream::event(QByteArrayView(line)))
            events.push_back(*e);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, Event::Kind::controlResponse);
    EXPECT_FALSE(events.front().success);   // the recorded set_model refusal
    // A reported cost of 0.0 is different from no cost, which is nullopt.
    EXPECT_EQ(events.back(), Event::turnEnded(true, 0.0, QStringLiteral("Not logged in · Please run /login")));

    struct Case {
        const char *line;
        // nullopt means the line produces no event, which is the normal outcome for lines the chat
        // has no use for and for malformed ones.
        std::optional<Event> expected;
    };
    // An approval carries the tool's input as compact JSON text, "{}" when the request has none.
    // The short text beside it is the command if the input has one, else the request's
    // description.
    const QString input = QStringLiteral("{\"command\":\"ls\",\"description\":\"d\"}");
    // Only the outer type and subtype decide the event; the same words nested deeper don't count.
    // Wrong value types are handled field by field: a number among slash_commands empties the
    // whole list, a number among errors is just left out, and "yes" for is_error reads as false. A
    // missing tool_name falls back to display_name, but one that isn't a string rejects the
    // request. Stream events with a non-null parent_tool_use_id are dropped, and so are empty text
    // deltas.
    const Case cases[] = {
        {R"({"type": "system", "subtype": "init"})", std::nullopt},   // spaces: the filter misses it
        {R"({"type":"system","subtype":"status","x":{"subtype":"init"}})", std::nullopt},
        {R"({"type":"system","subtype":"init","session_id":"s","slash_commands":["a",1]})",
         Event::ready(QStringLiteral("s"), std::nullopt, {})},
        {R"({"type":"system","subtype":"init","model":"m","slash_commands":["a","b"]})",
         Event::ready(std::nullopt, QStringLiteral("m"), {"a", "b"})},
        {R"({"type":"assistant","x":{"type":"result"}})", std::nullopt},
        {R"({"type":"result","is_error":true})", Event::turnEnded(true, std::nullopt)},
        // A failed turn carries the CLI's words: its result, else its errors.
        {R"({"type":"result","is_error":true,"result":"Not logged in · Please run /login"})",
         Event::turnEnded(true, std::nullopt, QStringLiteral("Not logged in · Please run /login"))},
        {R"({"type":"result","is_error":true,"errors":["a",1,"b"]})", Event::turnEnded(true, std::nullopt, "a\nb")},
        {R"({"type":"result","is_error":false,"result":"Hi"})", Event::turnEnded(false, std::nullopt)},
        // Recorded offline from 2.1.358 with a key and no network.
        {R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"retry_delay_ms":590,"error_status":null,"error":"unknown","session_id":"s"})",
         Event::retrying("unknown", 1, 10, 590)},
        {R"({"type":"system","subtype":"api_retry","attempt":3,"max_retries":10,"error_status":529,"error":"overloaded_error"})",
         Event::retrying("529 overloaded_error", 3, 10, 0)},
        {R"({"type":"system","subtype":"api_retry"})", Event::retrying("", 0, 0, 0)},
        // The answers to a model change: the resolved model, or the refusal and the model kept.
        {R"({"type":"control_response","response":{"subtype":"success","request_id":"k-1","response":{"model":"claude-sonnet-5-6"}}})",
         Event::controlResponse(QStringLiteral("k-1"), true, {}, QStringLiteral("claude-sonnet-5-6"))},
        {R"({"type":"control_response","response":{"subtype":"error","request_id":"k-2","error":"Network error · model not changed","model":"claude-sonnet-5-6"}})",
         Event::controlResponse(QStringLiteral("k-2"), false, QStringLiteral("Network error · model not changed"),
                                QStringLiteral("claude-sonnet-5-6"))},
        {R"({"type":"result","is_error":"yes","total_cost_usd":1.5})", Event::turnEnded(false, 1.5)},
        {R"({"type":"control_response","response":{"subtype":"error","request_id":"kavrit-4"}})",
         Event::controlResponse(QStringLiteral("kavrit-4"), false)},
        {R"({"type":"control_response"})", Event::controlResponse(std::nullopt, false)},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls","description":"d"}}})",
         Event::approvalRequested("r", "Bash", "ls", input)},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","display_name":"Read","description":"","input":{"x":1}}})",
         Event::approvalRequested("r", "Read", "", "{\"x\":1}")},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"T","description":"why"}})",
         Event::approvalRequested("r", "T", "why", "{}")},
        // The transcript's call it holds, as the pinned claude names it.
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{},"tool_use_id":"toolu_1"}})",
         Event::approvalRequested("r", "Bash", "", "{}", "toolu_1")},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":7,"display_name":"x"}})",
         std::nullopt},
        {R"({"type":"control_request","request_id":"r","request":{"subtype":"interrupt"}})", std::nullopt},
        {R"({"type":"stream_event","parent_tool_use_id":"t","event":{"type":"message_start"}})", std::nullopt},
        {R"({"type":"stream_event","parent_tool_use_id":null,"event":{"type":"message_start"}})", Event::messageStarted()},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"hi"}}})",
         Event::textDelta("hi")},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})",
         std::nullopt},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}}})",
         Event::thinkingDelta("hm")},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}})",
         std::nullopt},
        {R"({"type":"stream_event","event":{"type":"content_block_stop"}})", std::nullopt},
        {R"(not json "type":"result")", std::nullopt},
    };
    // These lines are passed as QString, the recorded ones above as bytes, so both kinds of input
    // are exercised.
    for (const Case &c : cases)
        EXPECT_EQ(ChatStream::event(QString::fromUtf8(c.line)), c.expected) << c.line;
}

// Checks are non-fatal here, so value_or stands in for a missing line and the test goes on with an
// empty object. A raw line feed in the output would split one message into two for a reader that
// works line by line.
QJsonObject parsed(const std::optional<QString> &line)
{
    EXPECT_TRUE(line);
    EXPECT_FALSE(line.value_or(QString()).contains(u'\n'));
    return QJsonDocument::fromJson(line.value_or(QString()).toUtf8()).object();
}

TEST(ChatStreamEncode, OutgoingLines)
{
    // The text has a line feed of its own, which must travel escaped and come back intact after
    // parsing.
    const QJsonObject user = parsed(ChatStream::userMessage("a\nb"));
    EXPECT_EQ(user.value("message").toObject().value("content").toArray(),
              (QJsonArray{QJsonObject{{"type", "text"}, {"text", "a\nb"}}}));
    EXPECT_EQ(parsed(ChatStream::setModel("m", "kavrit-1")).value("request").toObject(),
              (QJsonObject{{"subtype", "set_model"}, {"model", "m"}}));
    EXPECT_EQ(parsed(ChatStream::interrupt("kavrit-2")).value("request_id"), "kavrit-2");
    EXPECT_EQ(parsed(ChatStream::setPermissionMode("plan", "kavrit-3")).value("request").toObject().value("mode"), "plan");
    // The decision sits two levels down, in a "response" object inside the outer "response".
    const auto decision = [](const std::optional<QString> &line) {
        return parsed(line).value("response").toObject().value("response").toObject();
    };
    EXPECT_EQ(decision(ChatStream::allowTool("r", R"({"plan":"p"})")).value("updatedInput"), (QJsonObject{{"plan", "p"}}));
    // Input that isn't a JSON object still yields an updatedInput key holding an empty object. A
    // missing key would read as undefined and fail this comparison.
    for (const char *bad : {"", "not json", "[1]", "3"})
        EXPECT_EQ(decision(ChatStream::allowTool("r", bad)).value("updatedInput"), QJsonObject()) << bad;
    EXPECT_EQ(decision(ChatStream::denyTool("r", "no")), (QJsonObject{{"behavior", "deny"}, {"message", "no"}}));
    // Without a request id there is nothing to answer, so no line is built.
    EXPECT_FALSE(ChatStream::denyTool("", "no"));
}

// "default", "manual" and no mode at all give the same command, with no permission flag; other
// accepted modes are appended. A resumed session uses --resume with the same id.
TEST(ChatStreamLaunch, CommandPiecesAndRefusals)
{
    const QString id = QStringLiteral("4F19C94E-1A8C-40A2-91F0-E98BE6A8669F");
    const QString base = QStringLiteral(
        "exec claude -p --input-format stream-json --output-format stream-json --verbose --include-partial-messages "
        "--session-id ") + id + QStringLiteral(" --permission-prompt-tool stdio");
    EXPECT_EQ(ChatStream::launchCommand(id, false, std::nullopt), base);
    EXPECT_EQ(ChatStream::launchCommand(id, false, QStringLiteral("default")), base);
    EXPECT_EQ(ChatStream::launchCommand(id, false, QStringLiteral("manual")), base);
    EXPECT_EQ(ChatStream::launchCommand(id, false, QStringLiteral("bypassPermissions")),
              base + QStringLiteral(" --permission-mode bypassPermissions"));
    EXPECT_TRUE(ChatStream::launchCommand(id, true, std::nullopt)->contains(QStringLiteral("--resume ") + id));
    // The id goes into a shell line unquoted, so anything but a bare UUID is refused, even the
    // same UUID in braces.
    for (const char *badID : {"", "abc", "4f19c94e-1a8c-40a2-91f0-e98be6a8669f;id", "{4f19c94e-1a8c-40a2-91f0-e98be6a8669f}"})
        EXPECT_FALSE(ChatStream::launchCommand(QString::fromUtf8(badID), false, std::nullopt)) << badID;
    // Modes are matched by exact spelling, so "Plan" is refused, as is any text with spaces or
    // backquotes.
    for (const char *badMode : {"", "Plan", "plan --dangerously-skip-permissions", "`x`"})
        EXPECT_FALSE(ChatStream::launchCommand(id, false, QString::fromUtf8(badMode))) << badMode;
    EXPECT_EQ(ChatStream::shellQuoted("--mcp-config=/a/b.json"), "--mcp-config=/a/b.json");
    EXPECT_EQ(ChatStream::shellQuoted("a b"), "'a b'");
    // A single quote can't be escaped inside single quotes. The quoting closes, adds an escaped
    // quote and opens again. An empty argument becomes '' so that it isn't lost from the command.
    EXPECT_EQ(ChatStream::shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(ChatStream::shellQuoted(""), "''");
}

// Live text is compared after trimming. "Hello" is hidden once the settled text reads "Hello
// world", but "Hello there" stays visible beside "Hello" because the settled text doesn't hold all
// of it yet. Blank live text is never shown.
TEST(ChatStream, LiveTextIsShownUntilTheSettledTextHasIt)
{
    EXPECT_FALSE(ChatStream::showsLiveText(" \n", ""));
    EXPECT_FALSE(ChatStream::showsLiveText(" Hello ", "Hello world"));
    EXPECT_TRUE(ChatStream::showsLiveText("Hello", ""));
    EXPECT_TRUE(ChatStream::showsLiveText("Hello there", "Hello"));
}

} // namespace
} // namespace kavrit::test
