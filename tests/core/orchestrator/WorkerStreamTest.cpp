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
    event.unreachable = true;
    return event;
}

std::optional<E> parse(const char *line, const char *cli)
{
    return WorkerStream::parse(QString::fromUtf8(line), QString::fromLatin1(cli));
}

struct Case {
    const char *cli;
    const char *line;
    std::optional<E> expected;
};

void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.line, c.cli), c.expected) << c.cli << ": " << c.line;
}

TEST(WorkerStream, LinesThatAreNoObjectOrNoKnownCli)
{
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
    check({
        {"gemini", R"({"type":"message","role":"assistant","content":"Hi"})", E::textEvent("Hi")},
        {"gemini", R"({"type":"message","content":""})", std::nullopt},
        {"gemini", R"({"type":"tool_call","name":"write_file"})", E::action("write_file")},
        {"gemini", R"({"type":"tool_use","tool_name":"x"})", std::nullopt},
        {"gemini", R"({"type":"result","response":"ok"})", E::finished(true, std::nullopt, std::nullopt, "ok")},
        {"gemini", R"({"type":"result","status":"error","stats":{"input_tokens":9}})",
         E::finished(false, std::nullopt, std::nullopt, "")},
        {"gemini", R"({"type":"error","message":"bad"})", E::finished(false, std::nullopt, std::nullopt, "bad")},
        {"gemini", R"({"type":"result","status":"error","error":{"message":"quota"}})",
         E::finished(false, std::nullopt, std::nullopt, "quota")},
        {"gemini", R"({"response":"all of it"})", E::finished(true, std::nullopt, std::nullopt, "all of it")},
        {"gemini", R"({"type":"init","session_id":"G1"})", std::nullopt},
    });
}

// What the pinned CLIs print headless when no network is reachable, as recorded.
std::vector<E> recorded(const char *name, const char *cli)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/orchestrator/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    std::vector<E> events;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (const auto event = WorkerStream::parse(QByteArrayView(line), QString::fromLatin1(cli)))
            events.push_back(*event);
    return events;
}

TEST(WorkerStream, RecordedOfflineRuns)
{
    const std::vector<E> claude = recorded("claude-headless.jsonl", "claude");
    // Each retry tells that no answer came; the failed request comes as the text of a made-up
    // assistant message, then as the result's answer, which reached no API.
    const char *refused = "API Error: Connection refused \u2014 a firewall or proxy may be blocking it (ECONNREFUSED)";
    ASSERT_EQ(claude.size(), 13u);
    EXPECT_EQ(claude[0], E::started("47e1acda-79a7-44a9-9228-75d3b03d151d"));
    for (std::size_t i = 1; i <= 10; ++i)
        EXPECT_EQ(claude[i], E::retrying(true)) << i;
    EXPECT_EQ(claude[11], E::textEvent(QString::fromUtf8(refused)));
    EXPECT_EQ(claude[12], offline(refused, 0.0, 0));

    const std::vector<E> codex = recorded("codex-headless.jsonl", "codex");
    // Without a key: the top-level error line is not a result, the failed turn is.
    ASSERT_EQ(codex.size(), 2u);
    EXPECT_EQ(codex[0], E::started("01a2b955-296b-7ff0-86cf-ed9d47b2a0bb"));
    EXPECT_EQ(codex[1], E::finished(false, std::nullopt, std::nullopt, "Missing environment variable: `OPENAI_API_KEY`."));

    const std::vector<E> gemini = recorded("gemini-headless.jsonl", "gemini");
    ASSERT_EQ(gemini.size(), 2u);
    // The user's own prompt is echoed as a message; the role is not consulted.
    EXPECT_EQ(gemini[0], E::textEvent("say hi\n"));
    EXPECT_EQ(gemini[1], offline("[API Error: exception TypeError: fetch failed sending request]"));
}

} // namespace
} // namespace kavrit::test
