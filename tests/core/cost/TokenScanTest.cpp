#include "core/cost/TokenScan.h"
#include "tests/support/FakeAgent.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::TokenScan;
using CostIndex::FileUsage;

namespace {

const QTimeZone utc = QTimeZone::utc();
// 2025-03-01 is day 20148.
constexpr const char *ts = "2025-03-01T12:00:00.000Z";

// A Claude assistant line as the CLI writes one per content block of a message.
QByteArray claude(const char *id, qint64 in, qint64 out, qint64 read, qint64 write, const char *model = "claude-sonnet-4-5",
                  const char *when = ts)
{
    QByteArray line = R"({"parentUuid":"p","isSidechain":false,"type":"assistant","uuid":"u","timestamp":")";
    line += when;
    line += R"(","message":{)";
    if (id)
        line += QByteArray(R"("id":"msg_)") + id + R"(",)";
    if (model)
        line += QByteArray(R"("model":")") + model + R"(",)";
    line += R"("role":"assistant","usage":{"input_tokens":)" + QByteArray::number(in)
        + R"(,"cache_creation_input_tokens":)" + QByteArray::number(write) + R"(,"cache_read_input_tokens":)"
        + QByteArray::number(read) + R"(,"output_tokens":)" + QByteArray::number(out)
        + R"(,"service_tier":"standard"},"content":[{"type":"text","text":"ok }"}]},"cwd":"/home/me/app","sessionId":"s"})";
    return line;
}

QByteArray codex(qint64 in, qint64 cached, qint64 out, const char *when = ts)
{
    return QByteArray(R"({"timestamp":")") + when + R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)"
        + QByteArray::number(in) + R"(,"cached_input_tokens":)" + QByteArray::number(cached) + R"(,"output_tokens":)"
        + QByteArray::number(out) + R"(,"reasoning_output_tokens":0,"total_tokens":1},"last_token_usage":{"input_tokens":1}}}})";
}

QByteArray gemini(const char *id, qint64 in, qint64 cached, qint64 out, qint64 thoughts, qint64 tool,
                  const char *model = "gemini-2.5-pro")
{
    return QByteArray(R"({"id":")") + id + R"(","timestamp":")" + ts + R"(","type":"gemini","content":"Done.","model":")"
        + model + R"(","tokens":{"input":)" + QByteArray::number(in) + R"(,"output":)" + QByteArray::number(out)
        + R"(,"cached":)" + QByteArray::number(cached) + R"(,"thoughts":)" + QByteArray::number(thoughts)
        + R"(,"tool":)" + QByteArray::number(tool) + R"(,"total":1}})";
}

QByteArray joined(std::initializer_list<QByteArray> lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + '\n';
    return out;
}

FileUsage scan(const QByteArray &text, const char *kind, const std::optional<FileUsage> &seed = {},
               const QTimeZone &zone = utc)
{
    return scanTranscript(text, QString::fromUtf8(kind), seed, zone);
}

TokenUsage bucket(const FileUsage &usage, const char *key)
{
    return usage.buckets.value(QString::fromUtf8(key));
}

} // namespace

TEST(TokenScanText, TimestampsAndDays)
{
    const struct {
        const char *text;
        std::optional<double> seconds;
    } cases[] = {
        {"2025-03-01T23:30:00.000Z", 1740871800},
        {"2025-03-01T23:30:00+05:00", 1740871800},   // the zone is not read
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T23:3", std::nullopt},
        {"2025-03-0xT23:30:00Z", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseTimestamp(c.text), c.seconds) << c.text;
    // 30 February rolls into 2 March.
    EXPECT_EQ(parseTimestamp("2025-02-30T00:00:00Z"), parseTimestamp("2025-03-02T00:00:00Z"));
    EXPECT_EQ(daysFromCivil(2025, 3, 1), 20148);
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);

    const double late = *parseTimestamp("2025-03-01T23:30:00.000Z");
    EXPECT_EQ(dayNumber(late, QTimeZone(2 * 3600)), 20149);
    EXPECT_EQ(dayNumber(late, QTimeZone(-5 * 3600)), 20148);
    EXPECT_EQ(dayNumber(late, utc), 20148);
    // A named zone across its spring change: 01:30 UTC is before, 23:30 local after.
    const QTimeZone berlin("Europe/Berlin");
    DayClock clock(berlin);
    EXPECT_EQ(clock.dayNumber(*parseTimestamp("2025-03-30T00:30:00Z")), daysFromCivil(2025, 3, 30));
    EXPECT_EQ(clock.dayNumber(*parseTimestamp("2025-03-30T22:30:00Z")), daysFromCivil(2025, 3, 31));
    EXPECT_EQ(clock.dayNumber(*parseTimestamp("2025-03-30T21:59:59Z")), daysFromCivil(2025, 3, 30));
}

TEST(TokenScanText, BalancedObjectsAndValues)
{
    const auto object = [](const char *text) {
        const auto found = balancedObject(QByteArrayView(text), "\"usage\":{");
        return found ? std::optional<QByteArray>(found->toByteArray()) : std::nullopt;
    };
    EXPECT_EQ(object(R"({"usage":{"a":{"b":1},"s":"x}y","n":2},"z":1})"), QByteArray(R"("a":{"b":1},"s":"x}y","n":2)"));
    EXPECT_EQ(object(R"({"usage":{"a":1)"), std::nullopt);
    EXPECT_EQ(object(R"({"usage":{)"), std::nullopt);
    EXPECT_EQ(object(R"({"other":{}})"), std::nullopt);
    // A backslash outside a string hides the brace after it.
    EXPECT_EQ(object(R"({"usage":{\}"n":1}})"), QByteArray(R"(\}"n":1)"));
    EXPECT_EQ(object(R"({"usage":{"s":"a\"}b"}})"), QByteArray(R"("s":"a\"}b")"));

    EXPECT_EQ(countBehind(R"("input_tokens":123,)", "\"input_tokens\":"), 123);
    EXPECT_EQ(countBehind(R"("input_tokens": 123)", "\"input_tokens\":"), 0);
    EXPECT_EQ(countBehind(R"("input_tokens":-5)", "\"input_tokens\":"), 0);
    EXPECT_EQ(countBehind(R"("input_tokens":12.5)", "\"input_tokens\":"), 12);
    // Absurd counts stop at the limit, and sums of them too, so the index still reads back.
    EXPECT_EQ(countBehind(R"("input_tokens":99999999999999999999999)", "\"input_tokens\":"), countLimit);
    const QByteArray huge = R"({"type":"assistant","timestamp":"2025-03-01T12:00:00Z","usage":{"input_tokens":99999999999999999999}})";
    CostIndex::Index index;
    index.insert("/t.jsonl", {1, 1, scanTranscript(huge + '\n' + huge, u"claude", std::nullopt, utc)});
    EXPECT_EQ(index.value("/t.jsonl").stats.buckets.value("20148|unknown").input, countLimit);
    EXPECT_EQ(CostIndex::decodeIndex(CostIndex::encodeIndex(index)), index);
    EXPECT_EQ(textBehind(R"("cwd":"/a/b\"c","x")", "\"cwd\":\"")->toByteArray(), QByteArray("/a/b\\"));
    EXPECT_FALSE(textBehind(R"("cwd":"/a/b)", "\"cwd\":\""));
}

TEST(TokenScanClaude, RepeatsModelsAndSkippedLines)
{
    const QByteArray text = joined({
        claude("A", 10, 5, 100, 20),
        claude("A", 10, 5, 100, 20),              // the next content block of one message
        claude("A", 10, 5, 100, 20),
        claude("B", 1, 1, 0, 0, nullptr),         // no model: the last one seen
        claude("A", 10, 5, 100, 20),              // not consecutive: counted again
        claude("C", 0, 0, 0, 0, "claude-opus-4-1"),   // all zero: ignored, model kept
        claude(nullptr, 2, 2, 0, 0),              // no id: always counted
        claude(nullptr, 2, 2, 0, 0),
        " " + claude("D", 1000, 0, 0, 0),         // does not begin with "{"
        claude("E", 7, 0, 0, 0, "claude-sonnet-4-5", "2025-13-01T00:00:00Z"),   // bad time
        R"({"type":"user","message":{"role":"user","content":"hi"},"timestamp":"2025-03-01T12:00:00Z"})",
    });
    const FileUsage usage = scan(text, "claude");
    EXPECT_EQ(usage.buckets.size(), 1);
    EXPECT_EQ(bucket(usage, "20148|claude-sonnet-4-5"), (TokenUsage{10 * 2 + 1 + 4, 5 * 2 + 1 + 4, 200, 40}));
    EXPECT_EQ(usage.lastMessageID, QStringLiteral("E"));   // taken before its time failed
    EXPECT_EQ(usage.lastModel, QStringLiteral("claude-sonnet-4-5"));
    EXPECT_EQ(usage.cwd, QStringLiteral("/home/me/app"));
    EXPECT_EQ(usage.kind, QStringLiteral("claude"));

    // No model ever seen: "unknown".
    EXPECT_EQ(bucket(scan(joined({claude("X", 3, 0, 0, 0, nullptr)}), "claude"), "20148|unknown"), (TokenUsage{3, 0, 0, 0}));
}

TEST(TokenScanClaude, StateCarriesIntoTheNextScan)
{
    const FileUsage first = scan(joined({claude("A", 10, 5, 0, 0)}), "claude");
    // The repeat of A arrives with the grown bytes: still one message.
    const FileUsage second = scan(joined({claude("A", 10, 5, 0, 0), claude("B", 1, 0, 0, 0, nullptr)}), "claude", first);
    EXPECT_EQ(bucket(second, "20148|claude-sonnet-4-5"), (TokenUsage{11, 5, 0, 0}));
}

TEST(TokenScanClaude, LongLinesAreSearchedAtTheirEnds)
{
    const QByteArray filler(300000, 'x');
    // The usage object and the time lie past the head, in the tail: found there.
    const QByteArray tailed = R"({"type":"assistant","message":{"id":"msg_L","model":"m","content":")" + filler
        + R"("},"usage":{"input_tokens":4,"output_tokens":1},"timestamp":"2025-03-01T12:00:00Z"})";
    EXPECT_EQ(bucket(scan(joined({tailed}), "claude"), "20148|m"), (TokenUsage{4, 1, 0, 0}));
    // The type beyond the first 16,384 characters is sought in the tail too.
    const QByteArray late = R"({"message":{"content":")" + filler + R"("},"type":"assistant","usage":{"input_tokens":4},"timestamp":"2025-03-01T12:00:00Z"})";
    EXPECT_EQ(bucket(scan(joined({late}), "claude"), "20148|unknown"), (TokenUsage{4, 0, 0, 0}));
    // Neither end says assistant: nothing.
    const QByteArray user = R"({"type":"user","message":{"content":")" + filler + R"("},"usage":{"input_tokens":4},"timestamp":"2025-03-01T12:00:00Z"})";
    EXPECT_TRUE(scan(joined({user}), "claude").buckets.isEmpty());
    // Multi-byte characters count as one each: 16,384 "é" are 32,768 bytes of head.
    const QByteArray wide = R"({"type":"assistant","x":")" + QString(300000, QChar(0xe9)).toUtf8()
        + R"(","usage":{"input_tokens":9},"timestamp":"2025-03-01T12:00:00Z"})";
    EXPECT_EQ(bucket(scan(joined({wide}), "claude"), "20148|unknown"), (TokenUsage{9, 0, 0, 0}));
}

// The CLI's own shape: "type" and "requestId" follow the message, so a Write of a large file puts
// the usage, the type, the request id and the time all in the line's tail.
TEST(TokenScanClaude, LargeWriteCountsWithItsKey)
{
    QFile file(test::FakeAgent::fixture(QStringLiteral("cost/claude-parent.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    const QByteArray small = R"("content":"# Notes\n")";
    ASSERT_TRUE(text.contains(small));
    text.replace(small, R"("content":")" + QByteArray(300 * 1024, 'n') + '"');
    const FileUsage usage = scan(text, "claude");
    const QString day = QString::number(daysFromCivil(2026, 12, 26)) + QStringLiteral("|claude-opus-5-6");
    EXPECT_EQ(usage.buckets.value(day), (TokenUsage{3 + 5, 40 + 90, 15000 + 16200, 1200 + 300}));
    EXPECT_EQ(usage.messageKeys, (QSet<quint64>{messageKey("01Pa", "req_011Pa"), messageKey("01Pb", "req_011Pb")}));
    EXPECT_EQ(usage.startedAt, parseTimestamp("2026-12-26T09:00:00.000Z"));

    // The key needs both ids, and each part stays apart from the other.
    EXPECT_TRUE(scan(joined({claude("A", 1, 1, 0, 0)}), "claude").messageKeys->isEmpty());
    EXPECT_NE(messageKey("ab", "c"), messageKey("a", "bc"));
    // A message another file counts adds nothing; the rest of the file still counts.
    FileUsage seed = CostIndex::freshUsage(QStringLiteral("claude"));
    seed.sharedKeys = QSet<quint64>{messageKey("01Pa", "req_011Pa")};
    const FileUsage leaving = scan(text, "claude", seed);
    EXPECT_EQ(leaving.buckets.value(day), (TokenUsage{5, 90, 16200, 300}));
    EXPECT_EQ(leaving.messageKeys, (QSet<quint64>{messageKey("01Pb", "req_011Pb")}));
    EXPECT_EQ(leaving.sharedKeys, seed.sharedKeys);
}

TEST(TokenScanCodex, CumulativeTotalsCountTheirIncrease)
{
    const QByteArray text = joined({
        R"({"timestamp":"2025-03-01T11:00:00Z","type":"session_meta","payload":{"id":"r","cwd":"/home/me/svc","model_provider":"openai"}})",
        R"({"timestamp":"2025-03-01T11:00:01Z","type":"turn_context","payload":{"cwd":"/home/me/svc","model":"gpt-5-codex"}})",
        codex(100, 40, 10),
        codex(100, 40, 10),   // the same total again: nothing
        codex(150, 60, 25),
        codex(20, 0, 5),      // fell: nothing, and the new base
        codex(30, 0, 5),
    });
    const FileUsage usage = scan(text, "codex");
    EXPECT_EQ(bucket(usage, "20148|gpt-5-codex"), (TokenUsage{60 + 30 + 10, 10 + 15, 40 + 20, 0}));
    EXPECT_EQ(usage.codexTotal, (TokenUsage{30, 5, 0, 0}));
    EXPECT_EQ(usage.cwd, QStringLiteral("/home/me/svc"));
    // Any kind but claude and gemini reads as Codex.
    EXPECT_EQ(scan(text, "service").buckets, usage.buckets);

    // The model and the totals found in one walk over a line's quotes: each where it first
    // occurs, in either order; a key written inside a string (its quotes escaped) is none.
    const QByteArray mixed = joined({
        R"({"type":"response_item","payload":{"output":"the \"model\":\"gpt-4\" key","x":"}"}})",
        QByteArray(codex(10, 0, 1)).replace(R"("type":"event_msg")", R"("type":"event_msg","model":"gpt-5")"),
        codex(20, 0, 2).chopped(1) + R"(,"model":"gpt-5-mini","model":"other"})",
        R"({"type":"x","s":")",
    });
    const FileUsage walked = scan(mixed, "codex");
    EXPECT_EQ(walked.buckets.keys(), (QStringList{"20148|gpt-5", "20148|gpt-5-mini"}));
    EXPECT_EQ(bucket(walked, "20148|gpt-5-mini"), (TokenUsage{10, 1, 0, 0}));
    EXPECT_EQ(walked.lastModel, QStringLiteral("gpt-5-mini"));
}

TEST(TokenScanGemini, CreditedMapCountsEachMessageOnce)
{
    const QByteArray text = joined({
        gemini("g1", 1000, 200, 10, 5, 50),   // input 1000 + 50 - 200, output 10 + 5, cache 200
        gemini("g1", 1000, 200, 10, 5, 50),   // the same again: nothing
        gemini("g1", 1200, 200, 30, 5, 50),   // grew: the difference
        gemini("g2", 10, 0, 1, 0, 0, "gemini-2.5-flash"),
        gemini("g1", 100, 0, 0, 0, 0),        // fell: nothing, recorded lower
        gemini("g1", 150, 0, 0, 0, 0),
        R"({"id":"","type":"gemini","tokens":{"input":5},"timestamp":"2025-03-01T12:00:00Z"})",
    });
    const FileUsage usage = scan(text, "gemini");
    EXPECT_EQ(bucket(usage, "20148|gemini-2.5-pro"), (TokenUsage{850 + 200 + 50, 15 + 20, 200, 0}));
    EXPECT_EQ(bucket(usage, "20148|gemini-2.5-flash"), (TokenUsage{10, 1, 0, 0}));
    EXPECT_EQ(usage.geminiCredited->value("g1"), (TokenUsage{150, 0, 0, 0}));
}

TEST(TokenScanTitle, TitleStateFollowsTheFileAndWholeLinesEnd)
{
    const QByteArray text = joined({
        R"({"type":"user","message":{"role":"user","content":"Fix the login form"},"uuid":"1","timestamp":"2025-03-01T12:00:00Z","cwd":"/home/me/app"})",
        claude("A", 1, 1, 0, 0),
    });
    const FileUsage usage = scan(text, "claude");
    ASSERT_TRUE(usage.title);
    EXPECT_EQ(usage.title->resolved(), QStringLiteral("Fix the login form"));

    EXPECT_EQ(wholeLinesLength("{\"a\":1}\n{\"b\""), 8);
    EXPECT_EQ(wholeLinesLength("{\"b\""), 0);
    EXPECT_EQ(wholeLinesLength("a\nb\n"), 4);
}
