#include "core/shipped/ShippedScan.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::ShippedScan;

namespace {

std::vector<QByteArrayView> views(const std::vector<QByteArray> &lines)
{
    return {lines.begin(), lines.end()};
}

QByteArray stamp(int second)
{
    // Seconds past 2025-03-09 10:00:00 UTC.
    const int h = 10 + second / 3600, m = second % 3600 / 60, s = second % 60;
    return QStringLiteral("2025-03-09T%1:%2:%3.000Z")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .toUtf8();
}

constexpr double t0 = 1741514400;   // 2025-03-09 10:00:00 UTC

QByteArray claudeUser(int second, const char *extra = "")
{
    return "{\"type\":\"user\",\"timestamp\":\"" + stamp(second) + "\",\"cwd\":\"/home/dev/app\"" + extra
        + ",\"message\":{\"role\":\"user\",\"content\":\"hi\"}}";
}

QByteArray claudeAssistant(int second, const char *id, int tokens, int tools = 0)
{
    QByteArray content;
    for (int i = 0; i < tools; ++i)
        content += ",{\"type\":\"tool_use\",\"id\":\"toolu_1\"}";
    return "{\"type\":\"assistant\",\"timestamp\":\"" + stamp(second) + "\",\"message\":{\"id\":\"msg_" + id
        + "\",\"content\":[{\"type\":\"text\"}" + content + "],\"usage\":{\"output_tokens\":"
        + QByteArray::number(tokens) + "}}}";
}

// Claude Code's record of one failed attempt at the API.
QByteArray apiError(int second)
{
    return "{\"type\":\"system\",\"subtype\":\"api_error\",\"level\":\"error\",\"timestamp\":\"" + stamp(second)
        + "\",\"retryAttempt\":1}";
}

QByteArray queued(int second)
{
    return "{\"type\":\"queue-operation\",\"operation\":\"enqueue\",\"timestamp\":\"" + stamp(second) + "\"}";
}

QByteArray codexLine(int second, const char *type, int total = -1)
{
    QByteArray l = "{\"timestamp\":\"" + stamp(second) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"" + type + "\"";
    if (total >= 0)
        l += ",\"info\":{\"total_token_usage\":{\"input_tokens\":9,\"output_tokens\":" + QByteArray::number(total) + "}}";
    return l + "}}";
}

} // namespace

TEST(ShippedScan, ClaudeCountsAndInterleavedMessagesOnce)
{
    const std::vector<QByteArray> lines = {
        claudeUser(0),
        claudeUser(5, ",\"isMeta\":true"),
        claudeUser(6, ",\"isSidechain\":true"),
        claudeUser(7, ",\"x\":\"<local-command-stdout>ok</local-command-stdout>\""),
        claudeUser(8, ",\"toolUseResult\":{}"),
        claudeUser(9, ",\"c\":[{\"type\":\"tool_result\"}]"),
        claudeAssistant(10, "A", 5, 1),
        claudeAssistant(11, "A", 5, 2),
        claudeAssistant(12, "B", 7),
        claudeAssistant(13, "A", 12, 1),   // A comes back after B: already counted
        "{\"type\":\"assistant\",\"message\":{\"id\":\"msg_C\",\"usage\":{\"output_tokens\": 40}}}",
        claudeAssistant(14, "C", 3),       // the spaced count above did not make C counted
        " " + claudeUser(15),              // not a line that begins with {
    };
    const ShippedScanResult r = aggregate(views(lines), QStringLiteral("claude"), std::nullopt, {});
    EXPECT_EQ(r.stats.kind, QStringLiteral("claude"));
    EXPECT_EQ(r.stats.cwd, QStringLiteral("/home/dev/app"));
    EXPECT_EQ(r.stats.prompts, 1);
    EXPECT_EQ(r.stats.toolCalls, 4);
    EXPECT_EQ(r.stats.outputTokens, 5 + 7 + 3);
    EXPECT_EQ(r.claudeMessageIDs, (QList<QByteArray>{"A", "B", "C"}));
    EXPECT_EQ(r.stats.intervals, (std::vector<ShippedInterval>{{t0, t0 + 14}}));
}

// The service rescans a grown file from where it stopped: a scan split anywhere, resumed with
// what the previous part returned, agrees with one scan of the whole file.
TEST(ShippedScan, ResumedScanAgreesWithFullScan)
{
    const std::vector<QByteArray> claude = {
        claudeUser(0), claudeAssistant(10, "A", 5, 1), claudeAssistant(20, "B", 7, 1), claudeAssistant(30, "A", 5, 1),
        claudeUser(400), claudeAssistant(500, "C", 9), claudeAssistant(1200, "B", 7), claudeAssistant(1250, "D", 2),
        // A turn that fails, then one that is answered: a cut anywhere keeps the wait.
        claudeUser(1300), apiError(1310), claudeUser(1700), queued(1701), claudeAssistant(1720, "E", 1),
    };
    const std::vector<QByteArray> codex = {
        "{\"timestamp\":\"" + stamp(0) + "\",\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/w\"}}",
        codexLine(1, "user_message"), codexLine(2, "function_call"), codexLine(3, "token_count", 100),
        codexLine(400, "UserMessage"), codexLine(401, "custom_tool_call", 250), codexLine(900, "token_count", 240),
    };
    for (const auto &[kind, lines] : {std::pair{QStringLiteral("claude"), claude}, std::pair{QStringLiteral("codex"), codex}}) {
        const std::vector<QByteArrayView> all = views(lines);
        const ShippedScanResult full = aggregate(all, kind, std::nullopt, {});
        for (size_t cut = 0; cut <= all.size(); ++cut) {
            const std::span<const QByteArrayView> whole(all);
            const ShippedScanResult first = aggregate(whole.first(cut), kind, std::nullopt, {});
            const ShippedScanResult second = aggregate(whole.subspan(cut), kind, first.stats, first.claudeMessageIDs);
            EXPECT_EQ(second.stats, full.stats) << kind.toStdString() << " cut at " << cut;
        }
        if (kind == QLatin1String("codex")) {
            EXPECT_EQ(full.stats.outputTokens, 250);
            EXPECT_EQ(full.stats.prompts, 2);
            EXPECT_EQ(full.stats.toolCalls, 2);
            EXPECT_EQ(full.stats.cwd, QStringLiteral("/w"));
        } else {
            EXPECT_EQ(full.stats.outputTokens, 5 + 7 + 9 + 2 + 1);
            EXPECT_EQ(full.stats.intervals, (std::vector<ShippedInterval>{
                                                {t0, t0 + 30}, {t0 + 400, t0 + 500}, {t0 + 1200, t0 + 1250}, {t0 + 1700, t0 + 1720}}));
        }
    }
}

TEST(ShippedScan, TextFormSplitsLines)
{
    const QByteArray text = claudeUser(0) + "\r\n" + claudeAssistant(5, "A", 4, 1) + "\n\n" + claudeAssistant(6, "A", 4);
    const ShippedScanResult r = aggregateText(text, QStringLiteral("claude"));
    EXPECT_EQ(r.stats.prompts, 1);
    EXPECT_EQ(r.stats.toolCalls, 1);
    EXPECT_EQ(r.stats.outputTokens, 4);
    EXPECT_EQ(r.stats.intervals, (std::vector<ShippedInterval>{{t0, t0 + 6}}));

    // Fed in blocks of any size, carrying the unfinished line, the scan reads the same.
    for (qsizetype block : {1, 7, 64, 100000}) {
        Scanner scanner(QStringLiteral("claude"));
        QByteArray pending;
        for (qsizetype at = 0; at < text.size(); at += block) {
            pending += text.mid(at, block);
            pending.remove(0, scanner.scanCompleteLines(pending));
        }
        scanner.scanLine(pending);
        EXPECT_EQ(scanner.finish(), r) << block;
    }
}

TEST(ShippedScan, OtherKindsAndEdges)
{
    EXPECT_EQ(aggregate({}, QStringLiteral("claude")), (ShippedFileStats{QStringLiteral("claude"), {}, 0, 0, 0, {}, false, false, {}}));

    const std::vector<QByteArray> lines = {claudeUser(0), claudeAssistant(3, "A", 5, 2), codexLine(4, "user_message", 10),
                                           "{\"cwd\":\"/unclosed"};
    const ShippedFileStats gemini = aggregate(views(lines), QStringLiteral("gemini"));
    EXPECT_EQ(gemini, (ShippedFileStats{QStringLiteral("gemini"), QStringLiteral("/home/dev/app"), 0, 0, 0, {{t0, t0 + 4}}, false, false, {}}));

    // One codex line with both tool-call markers is one call.
    const QByteArray both = "{\"a\":{\"type\":\"function_call\"},\"b\":{\"type\":\"custom_tool_call\"}}";
    EXPECT_EQ(aggregate(std::vector<QByteArrayView>{both}, QStringLiteral("codex")).toolCalls, 1);

    // A cwd marker without its closing quote leaves the folder unknown.
    EXPECT_FALSE(aggregate(std::vector<QByteArrayView>{"{\"cwd\":\"/unclosed"}, QStringLiteral("claude")).cwd);
}

TEST(ShippedScan, MergingIntervals)
{
    using I = std::vector<ShippedInterval>;
    EXPECT_EQ(mergeIntervals({}, mergeGap), I{});
    EXPECT_EQ(mergeIntervals({50}, mergeGap), (I{{50, 50}}));
    EXPECT_EQ(mergeIntervals({300, 0}, mergeGap), (I{{0, 300}}));
    EXPECT_EQ(mergeIntervals({0, 300.5}, mergeGap), (I{{0, 0}, {300.5, 300.5}}));
    EXPECT_EQ(mergeIntervalList({{0, 100}, {350, 500}}, mergeGap), (I{{0, 500}}));
    EXPECT_EQ(mergeIntervalList({{1000, 1200}, {0, 100}, {50, 80}}, mergeGap), (I{{0, 100}, {1000, 1200}}));

    // Earlier intervals of a resumed file join the new timestamps across the scans.
    ShippedFileStats earlier{QStringLiteral("claude"), {}, 0, 0, 0, {{t0 - 100, t0 - 90}}, false, true, {}};
    const ShippedScanResult r =
        aggregate(std::vector<QByteArrayView>{"{\"timestamp\":\"" + stamp(100) + "\"}"}, QStringLiteral("claude"), earlier, {});
    EXPECT_EQ(r.stats.intervals, (I{{t0 - 100, t0 + 100}}));
}

// Minutes of retries against an unreachable API are no agent work: a turn counts only once the
// agent answered, and the requests, their errors and the message made up at the end never do.
TEST(ShippedScan, FailedTurnsAndRetriesAreNoAgentWork)
{
    QFile recorded(QStringLiteral(KAVRIT_FIXTURES_DIR "/transcripts/claude-retries-offline.jsonl"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const ShippedScanResult offline = aggregateText(recorded.readAll(), QStringLiteral("claude"));
    EXPECT_EQ(offline.stats.prompts, 1);
    EXPECT_TRUE(offline.stats.intervals.empty());
    EXPECT_EQ(offline.stats.totalSeconds(), 0);

    // Three failed turns two minutes apart, then one answered: only the last counts.
    std::vector<QByteArray> claude;
    for (int turn = 0; turn < 3; ++turn) {
        const int at = turn * 120;
        claude.insert(claude.end(), {queued(at), claudeUser(at), apiError(at + 30), apiError(at + 90),
                                     "{\"type\":\"assistant\",\"timestamp\":\"" + stamp(at + 100)
                                         + "\",\"isApiErrorMessage\":true,\"message\":{\"model\":\"<synthetic>\"}}"});
    }
    claude.insert(claude.end(), {claudeUser(400), claudeAssistant(430, "A", 3)});
    const ShippedFileStats answered = aggregate(views(claude), QStringLiteral("claude"));
    EXPECT_EQ(answered.intervals, (std::vector<ShippedInterval>{{t0 + 400, t0 + 430}}));
    EXPECT_EQ(answered.prompts, 4);

    // Codex writes nothing while it waits for the network: an aborted turn leaves nothing.
    const std::vector<QByteArray> codex = {codexLine(0, "task_started"), codexLine(1, "user_message"),
                                           codexLine(81, "turn_aborted"), codexLine(200, "UserMessage"),
                                           codexLine(215, "agent_message"), codexLine(216, "token_count", 40)};
    EXPECT_EQ(aggregate(views(codex), QStringLiteral("codex")).intervals,
              (std::vector<ShippedInterval>{{t0 + 200, t0 + 216}}));
}

// A session the orchestrator ran is marked by its first prompt, whoever reads it later.
TEST(ShippedScan, MarksTheOrchestratorsOwnSessions)
{
    const auto user = [](int second, const QByteArray &text) {
        return "{\"type\":\"user\",\"timestamp\":\"" + stamp(second) + "\",\"message\":{\"role\":\"user\",\"content\":\""
            + text + "\"}}";
    };
    const QByteArray planner = "You are the planning brain of Revozev, a multi-agent build orchestrator.\\nBefore any planning";
    EXPECT_TRUE(aggregate(views({user(0, planner), claudeAssistant(5, "A", 1)}), QStringLiteral("claude")).orchestrated);
    // The user's own session stays theirs, whatever they paste later.
    EXPECT_FALSE(aggregate(views({user(0, "fix the login page"), user(5, planner)}), QStringLiteral("claude")).orchestrated);
    const QByteArray worker = "{\"timestamp\":\"" + stamp(0)
        + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"user_message\",\"message\":\"You are one agent of a Revozev "
          "run building the feature \\\"Search\\\".\"}}";
    EXPECT_TRUE(aggregate(views({worker}), QStringLiteral("codex")).orchestrated);
}
