/*
 * Checks how a line of a worker CLI's JSON output becomes a WorkerEvent, and how a whole run
 * becomes a list of them. The tables for claude, codex and gemini go through parse(), which judges
 * a line by itself; the streamed and recorded runs go through read(), which feeds their lines in
 * order to one WorkerStream::Reader, so that earlier lines can shape later events. Both compare
 * whole events, and std::nullopt stands for a line that tells nothing. offline() and grown() build
 * expected events that need a flag set on top of what the factory call gives.
 */
#include "core/orchestrator/WorkerStream.h"
#include "tests/core/orchestrator/WorkerEventPrint.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using E = WorkerEvent;

// A failed turn that reached no API.
E offline(const char *message, std::optional<double> cost = std::nullopt, std::optional<qint64> tokens = std::nullopt)
{
    E event = E::finished(false, cost, tokens, QString::fromUtf8(message));
    // The flag is set apart from success: a turn can also fail after the API answered, as with a
    // "quota" message, and such a turn is expected as a plain finished(false, ...).
    event.unreachable = true;
    return event;
}

// Takes the CLI's name second, while a Case holds it first; both are const char *, so swapped
// arguments would compile and most likely show up as lines that give no event.
std::optional<E> parse(const char *line, const char *cli)
{
    return WorkerStream::parse(QString::fromUtf8(line), QString::fromLatin1(cli));
}

// One row of a table: what a CLI printed and the event it stands for. An expected std::nullopt is
// a real expectation, that the line is passed over, and not a row left unchecked.
struct Case {
    const char *cli;
    const char *line;
    std::optional<E> expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run shows all the rows that fail; the CLI
// and its line are added to the message because the rows have no names.
void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.line, c.cli), c.expected) << c.cli << ": " << c.line;
}

TEST(WorkerStream, LinesThatAreNoObjectOrNoKnownCli)
{
    // Spaces and tabs around the object are accepted, but a line break before it is not. A cut-off
    // object, an array at the top level and a CLI the parser does not know give no event, even
    // where the text names a "result".
    check({
        {"claude", "", std::nullopt},
        {"claude", "not json", std::nullopt},
        {"claude", R"({"type":"result",)", std::nullopt},
        {"gemini", R"(["type","result"])", std::nullopt},
        {"aider", R"({"type":"result"})", std::nullopt},
        {"claude", " \t{\"type\":\"result\"} \t", E::finished(true, std::nullopt, std::nullopt, "")},
        {"claude", "\n{\"type\":\"result\"}", std::nullopt},
    });
}

TEST(WorkerStream, ClaudeShapes)
{
    // A line gives at most one event, so the first telling content item decides: an empty text is
    // passed over for the Edit after it, and a number or a thinking item for the text "Done.".
    // Values of the wrong type count as absent: is_error "yes" is no failure, and a result of 7
    // gives an empty answer. Tokens are input plus output, 3 + 4 = 7, with a missing side as 0; an
    // empty usage object therefore gives 0, while no usage at all gives no count.
    check({
        {"claude", R"({"type":"system","subtype":"init","session_id":"S1"})", E::started("S1")},
        {"claude", R"({"type":"system","subtype":"init"})", E::started(std::nullopt)},
        {"claude", R"({"type":"system","subtype":"api_retry","error_status":null,"error":"unknown"})", E::retrying(true)},
        {"claude", R"({"type":"system","subtype":"api_retry","error_status":529,"error":"overloaded"})", E::retrying(false)},
        {"claude", R"({"type":"system","subtype":"compact_boundary","session_id":"S1"})", std::nullopt},
        {"claude", R"({"type":"assistant","message":{"content":[{"type":"text","text":""},
            {"type":"tool_use","name":"Edit","input":{"file_path":"src/a.cpp"}}]}})",
         E::fileTouched("src/a.cpp")},
        {"claude", R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash",
            "input":{"command":"ls"}}]}})",
         E::action("Bash")},
        {"claude", R"({"type":"assistant","message":{"content":[7,{"type":"thinking"},{"type":"text","text":"Done."}]}})",
         E::textEvent("Done.")},
        {"claude", R"({"type":"assistant","message":{"content":[]}})", std::nullopt},
        {"claude", R"({"type":"assistant","message":{}})", std::nullopt},
        {"claude", R"({"type":"result"})", E::finished(true, std::nullopt, std::nullopt, "")},
        {"claude", R"({"type":"result","is_error":"yes","usage":{"input_tokens":120}})",
         E::finished(true, std::nullopt, 120, "")},
        {"claude", R"({"type":"result","is_error":true,"total_cost_usd":0.25,"usage":{},"result":"No."})",
         E::finished(false, 0.25, 0, "No.")},
        {"claude", R"({"type":"result","total_cost_usd":1,"usage":{"input_tokens":3,"output_tokens":4},"result":7})",
         E::finished(true, 1.0, 7, "")},
        {"claude", R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed"}})", std::nullopt},
        {"claude", R"({"type":"rate_limit_event","rate_limit_info":{"status":"rejected"}})", E::rateLimited()},
        {"claude", R"({"type":"rate_limit_event"})", E::rateLimited()},
        {"claude", R"({"type":"stream_event","event":{"type":"content_block_delta"}})", std::nullopt},
        {"claude", R"({"subtype":"init"})", std::nullopt},
    });
}

TEST(WorkerStream, CodexShapes)
{
    // Tokens are summed as for claude, 10 + 5 = 15, but no cost is expected. A change of several
    // files reports the first path alone, here "a", and an entry that is no object gives no event.
    // A failed turn counts as unreachable by its message: "error sending request for url" sets the
    // flag, "quota" does not. The top-level error line is no end of the turn, since the CLI may
    // still be reconnecting.
    check({
        {"codex", R"({"type":"thread.started","thread_id":"T1"})", E::started("T1")},
        {"codex", R"({"type":"thread.started"})", E::started(std::nullopt)},
        {"codex", R"({"type":"item.completed","item":{"type":"agent_message","text":""}})", std::nullopt},
        {"codex", R"({"type":"item.completed","item":{"type":"agent_message","text":"Built."}})", E::textEvent("Built.")},
        {"codex", R"({"type":"item.completed","item":{"type":"command_execution","command":"make"}})", E::action("make")},
        {"codex", R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a"},{"path":"b"}]}})",
         E::fileTouched("a")},
        {"codex", R"({"type":"item.completed","item":{"type":"file_change","changes":[]}})", std::nullopt},
        {"codex", R"({"type":"item.completed","item":{"type":"file_change","changes":["a"]}})", std::nullopt},
        {"codex", R"({"type":"item.completed","item":{"type":"error","message":"boom"}})", E::textEvent("boom")},
        {"codex", R"({"type":"item.completed","item":"x"})", std::nullopt},
        {"codex", R"({"type":"turn.completed","usage":{"input_tokens":10,"output_tokens":5}})",
         E::finished(true, std::nullopt, 15, "")},
        {"codex", R"({"type":"turn.completed"})", E::finished(true, std::nullopt, std::nullopt, "")},
        {"codex", R"({"type":"turn.failed","error":{"message":"quota"}})", E::finished(false, std::nullopt, std::nullopt, "quota")},
        {"codex", R"({"type":"turn.failed","error":{"message":"error sending request for url http://x/v1/responses"}})",
         offline("error sending request for url http://x/v1/responses")},
        {"codex", R"({"type":"turn.failed"})", E::finished(false, std::nullopt, std::nullopt, "")},
        {"codex", R"({"type":"error","message":"Reconnecting..."})", std::nullopt},
    });
}

TEST(WorkerStream, GeminiShapes)
{
    // parse() keeps nothing between lines, so a piece marked "delta" reads like a whole message
    // here; joining pieces is left to the Reader. The input_tokens in stats are not taken over as
    // a count. An error with no severity ends the turn like one of severity "error", and an object
    // with no type still finishes it when it holds a response.
    check({
        {"gemini", R"({"type":"message","role":"assistant","content":"Hi"})", E::textEvent("Hi")},
        {"gemini", R"({"type":"message","role":"assistant","content":"Hi","delta":true})", E::textEvent("Hi")},
        {"gemini", R"({"type":"message","role":"assistant","content":""})", std::nullopt},
        // The user's own prompt, echoed, is no word of the model's.
        {"gemini", R"({"type":"message","role":"user","content":"say hi"})", std::nullopt},
        {"gemini", R"({"type":"message","content":"say hi"})", std::nullopt},
        {"gemini", R"({"type":"tool_use","tool_name":"write_file","parameters":{"file_path":"a"}})", E::action("write_file")},
        {"gemini", R"({"type":"tool_call","name":"write_file"})", E::action("write_file")},
        {"gemini", R"({"type":"tool_use"})", std::nullopt},
        {"gemini", R"({"type":"tool_result","tool_id":"t1","status":"success"})", std::nullopt},
        {"gemini", R"({"type":"result","response":"ok"})", E::finished(true, std::nullopt, std::nullopt, "ok")},
        {"gemini", R"({"type":"result","status":"success","stats":{"input_tokens":9}})",
         E::finished(true, std::nullopt, std::nullopt, "")},
        {"gemini", R"({"type":"result","status":"error","stats":{"input_tokens":9}})",
         E::finished(false, std::nullopt, std::nullopt, "")},
        {"gemini", R"({"type":"error","severity":"error","message":"bad"})", E::finished(false, std::nullopt, std::nullopt, "bad")},
        {"gemini", R"({"type":"error","message":"bad"})", E::finished(false, std::nullopt, std::nullopt, "bad")},
        // A warning goes on to the result: it is neither the turn's end nor its answer.
        {"gemini", R"({"type":"error","severity":"warning","message":"Loop detected, stopping execution"})", std::nullopt},
        {"gemini", R"({"type":"result","status":"error","error":{"message":"quota"}})",
         E::finished(false, std::nullopt, std::nullopt, "quota")},
        {"gemini", R"({"response":"all of it"})", E::finished(true, std::nullopt, std::nullopt, "all of it")},
        {"gemini", R"({"type":"init","session_id":"G1"})", std::nullopt},
    });
}

// A text event of the whole message so far, standing in for the one before it.
E grown(const char *text)
{
    E event = E::textEvent(QString::fromUtf8(text));
    // Tells a consumer to replace the previous text rather than add to it; without it "One "
    // followed by "One two." would show the first words twice.
    event.continues = true;
    return event;
}

// Lines without an event leave no gap, so an index into the returned list counts events and not
// lines of input.
std::vector<E> read(const char *cli, const std::vector<QByteArray> &lines)
{
    // One reader serves the whole run because it holds the message being joined; a new one for
    // each line would lose the earlier pieces. Each call of read() starts with a fresh one, so the
    // cases do not affect each other.
    WorkerStream::Reader reader(QString::fromLatin1(cli));
    std::vector<E> events;
    for (const QByteArray &line : lines)
        if (const auto event = reader.read(QByteArrayView(line)))
            events.push_back(*event);
    return events;
}

// gemini's answer comes in pieces: they join into one message, which a tool call ends; the
// result, holding no answer, answers with the message since the last tool call.
TEST(WorkerStream, GeminiJoinsTheMessageItStreams)
{
    const QByteArray piece = R"({"type":"message","role":"assistant","content":"%1","delta":true})";
    // Copies the template first, since replace() changes the array it is called on. The text lands
    // inside a JSON string unescaped, so quotes in it must be written as \" by the caller, as the
    // "pieces" case does.
    const auto delta = [&](const char *text) { return QByteArray(piece).replace("%1", text); };
    const QByteArray result = R"({"type":"result","status":"success","stats":{}})";
    struct Case {
        const char *name;
        std::vector<QByteArray> lines;
        std::vector<E> expected;
    };
    // Pieces grow one message until something ends it. In "a tool call between", "Reading first."
    // is closed by read_file, so the next piece starts a new event and the result answers "Done
    // now." alone. With no text after the tool call the answer is empty and does not fall back to
    // the earlier message. A warning does not break a message, and a whole message does not run
    // into the pieces that follow it.
    const std::vector<Case> cases = {
        {"pieces",
         {R"({"type":"message","role":"user","content":"Review it"})", delta(R"({\"verd)"), delta(R"(ict\": )"),
          delta(R"(\"ok\"})"), result},
         {E::textEvent(R"({"verd)"), grown(R"({"verdict": )"), grown(R"({"verdict": "ok"})"),
          E::finished(true, std::nullopt, std::nullopt, R"({"verdict": "ok"})")}},
        {"a tool call between",
         {delta("Reading "), delta("first."), R"({"type":"tool_use","tool_name":"read_file"})",
          R"({"type":"tool_result","tool_id":"t","status":"success"})", delta("Done "), delta("now."), result},
         {E::textEvent("Reading "), grown("Reading first."), E::action("read_file"), E::textEvent("Done "),
          grown("Done now."), E::finished(true, std::nullopt, std::nullopt, "Done now.")}},
        {"nothing after the tool call",
         {delta("Writing it."), R"({"type":"tool_use","tool_name":"write_file"})", result},
         {E::textEvent("Writing it."), E::action("write_file"), E::finished(true, std::nullopt, std::nullopt, "")}},
        {"a warning between pieces",
         {delta("One "), R"({"type":"error","severity":"warning","message":"Loop detected"})", delta("two."), result},
         {E::textEvent("One "), grown("One two."), E::finished(true, std::nullopt, std::nullopt, "One two.")}},
        {"a whole message, then pieces of the next",
         {R"({"type":"message","role":"assistant","content":"Whole."})", delta("Next "), delta("one."), result},
         {E::textEvent("Whole."), E::textEvent("Next "), grown("Next one."),
          E::finished(true, std::nullopt, std::nullopt, "Next one.")}},
        {"a failed turn keeps its own words",
         {delta("Half an "), delta("answer"), R"({"type":"result","status":"error","error":{"message":"quota"}})"},
         {E::textEvent("Half an "), grown("Half an answer"), E::finished(false, std::nullopt, std::nullopt, "quota")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read("gemini", c.lines), c.expected) << c.name;
}

// What the pinned CLIs print headless when no network is reachable, as recorded.
std::vector<E> recorded(const char *name, const char *cli)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/orchestrator/") + QLatin1String(name));
    // ASSERT_TRUE cannot be used in a function that returns a value. When the file does not open,
    // readAll() gives nothing, the list stays empty and the caller's own checks fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const QList<QByteArray> lines = file.readAll().split('\n');
    return read(cli, std::vector<QByteArray>(lines.begin(), lines.end()));
}

TEST(WorkerStream, RecordedOfflineRuns)
{
    const std::vector<E> claude = recorded("claude-headless.jsonl", "claude");
    // Each retry tells that no answer came; the failed request comes as the text of a made-up
    // assistant message, then as the result's answer, which reached no API.
    const char *refused = "API Error: Connection refused \u2014 a firewall or proxy may be blocking it (ECONNREFUSED)";
    // Stops the test before the indexing below could run past the end: 1 start, 10 retries, 1 text
    // and 1 result make 13.
    ASSERT_EQ(claude.size(), 13u);
    EXPECT_EQ(claude[0], E::started("47e1acda-79a7-44a9-9228-75d3b03d151d"));
    for (std::size_t i = 1; i <= 10; ++i)
        EXPECT_EQ(claude[i], E::retrying(true)) << i;
    EXPECT_EQ(claude[11], E::textEvent(QString::fromUtf8(refused)));
    // Cost 0.0 and 0 tokens are reported values here, which differ from the absent ones expected
    // of codex and gemini below.
    EXPECT_EQ(claude[12], offline(refused, 0.0, 0));

    const std::vector<E> codex = recorded("codex-headless.jsonl", "codex");
    // Without a key: the top-level error line is not a result, the failed turn is.
    ASSERT_EQ(codex.size(), 2u);
    EXPECT_EQ(codex[0], E::started("01a2b955-296b-7ff0-86cf-ed9d47b2a0bb"));
    // Expected without the unreachable flag: a missing key stops the turn for a reason other than
    // the network.
    EXPECT_EQ(codex[1], E::finished(false, std::nullopt, std::nullopt, "Missing environment variable: `OPENAI_API_KEY`."));

    const std::vector<E> gemini = recorded("gemini-headless.jsonl", "gemini");
    // The user's own prompt comes back as a message of the user's, which is not read.
    EXPECT_EQ(gemini, (std::vector<E>{offline("[API Error: exception TypeError: fetch failed sending request]")}));
}

// What the pinned gemini prints headless for a review and for a worker's block, its model
// (tests/support/model_standin.py) streaming each answer in three pieces.
TEST(WorkerStream, RecordedStreamedGeminiRuns)
{
    const std::vector<E> review = recorded("gemini-streamed-review.jsonl", "gemini");
    // Three growing texts and the result. The last text already holds the whole answer, and the
    // result repeats it because its own line carries none.
    ASSERT_EQ(review.size(), 4u);
    EXPECT_EQ(review[0], E::textEvent(R"({"verd)"));
    EXPECT_EQ(review[2], grown(R"({"verdict": "ok"})"));
    EXPECT_EQ(review[3], E::finished(true, std::nullopt, std::nullopt, R"({"verdict": "ok"})"));

    const std::vector<E> worker = recorded("gemini-streamed-worker.jsonl", "gemini");
    // Two tool calls, three growing texts and the result. The texts begin after the last tool
    // call, so index 4 is the complete message and the result's answer equals it.
    ASSERT_EQ(worker.size(), 6u);
    EXPECT_EQ(worker[0], E::action("write_file"));
    EXPECT_EQ(worker[1], E::action("run_shell_command"));
    EXPECT_EQ(worker[4], grown("Wrote greet.txt and committed them."));
    EXPECT_EQ(worker[5], E::finished(true, std::nullopt, std::nullopt, "Wrote greet.txt and committed them."));
}

} // namespace
} // namespace kavrit::test
