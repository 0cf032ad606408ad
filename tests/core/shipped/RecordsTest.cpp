/*
 * Tests the records behind the activity report: reading timestamps, turning file and git
 * statistics into JSON and back, and the figures a report derives from its totals. Decoders are
 * strict, since one missing or mistyped field yields an empty optional instead of a partly filled
 * record. The derived-value test changes one report step by step, so its checks depend on their
 * order.
 */
#include "core/shipped/ShippedRecords.h"
#include "core/transcripts/TranscriptText.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Text that does not hold a JSON object gives an empty one.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Both views read the same fixed positions; a zone offset after the seconds or the fraction
// is applied (taking every stamp as UTC would put offset stamps hours off).
TEST(ShippedTimestamp, TableOfStamps)
{
    // Fractions are dropped, so .123 still equals t exactly. An offset is subtracted: 09:35:07 at
    // -04:30 is 14:05:07 UTC. Separators are not checked and text after the stamp is ignored, but
    // a leading quote shifts every position and fails. Second 60 passes and rolls over, 61 does
    // not.
    const double t = 1741529107;   // 2025-03-09 14:05:07 UTC
    struct Case {
        const char *text;
        std::optional<double> want;
    } cases[] = {
        {"2025-03-09T14:05:07.123Z", t},
        {"2025-03-09T14:05:07Z", t},
        {"2025-03-09T16:05:07+02:00", t},
        {"2025-03-09T16:05:07.250+0200", t},
        {"2025-03-09T09:35:07-04:30", t},
        {"2025/03/09 14:05:07", t},
        {"2025-03-09T14:05:07\",\"cwd\":\"/x\"", t},
        {"2025-03-09T14:05:0", std::nullopt},
        {"\"2025-03-09T14:05:07Z", std::nullopt},
        {"2025-13-09T14:05:07Z", std::nullopt},
        {"2025-00-09T14:05:07Z", std::nullopt},
        {"2025-03-00T14:05:07Z", std::nullopt},
        {"2025-03-09T24:05:07Z", std::nullopt},
        {"2025-03-09T14:60:07Z", std::nullopt},
        {"2025-03-09T14:05:61Z", std::nullopt},
        {"2025-03-x9T14:05:07Z", std::nullopt},
        {"2025-02-31T00:00:00", 1740960000},   // runs on to 3 March
        {"2025-03-09T23:59:60", 1741564800},   // 10 March 00:00
        {"1969-12-31T23:59:59", -1},
        {"1970-01-01T00:00:00Z", 0},
    };
    // The byte and the QString overload must agree on each row. A result of -1 is a real time
    // before 1970, distinct from the empty optional.
    for (const Case &c : cases) {
        EXPECT_EQ(parseISOTimestamp(QByteArrayView(c.text)), c.want) << c.text;
        EXPECT_EQ(parseISOTimestamp(QString::fromUtf8(c.text)), c.want) << c.text;
    }
}

TEST(ShippedRecords, FileStatsJsonAndTotals)
{
    ShippedFileStats s{QStringLiteral("codex"), std::nullopt, 3, 12, 540, {{100, 950.5}}, false, false, {}};
    const QJsonObject json = toJson(s);
    EXPECT_FALSE(json.contains(QLatin1String("cwd")));
    // The two false flags and the empty last member leave no key in the JSON, and reading it back
    // restores those same values.
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
              QByteArray(R"({"intervals":[[100,950.5]],"kind":"codex","outputTokens":540,"prompts":3,"toolCalls":12})"));
    EXPECT_EQ(shippedFileStatsFromJson(json), s);

    s.cwd = QStringLiteral("/home/dev/app");
    EXPECT_EQ(shippedFileStatsFromJson(toJson(s)), s);

    // A null `cwd` reads as absent and the unknown key `extra` is ignored, whereas a `cwd` of the
    // wrong type fails below.
    const auto nullCwd = shippedFileStatsFromJson(
        object(R"({"kind":"claude","cwd":null,"prompts":1,"toolCalls":0,"outputTokens":0,"intervals":[],"extra":1})"));
    ASSERT_TRUE(nullCwd);
    EXPECT_FALSE(nullCwd->cwd);
    EXPECT_EQ(nullCwd->totalSeconds(), 0);

    // An interval that starts and ends at 100 adds nothing, so 0 + 60 gives 60.
    EXPECT_EQ((ShippedFileStats{{}, {}, 0, 0, 0, {{100, 100}, {200, 260}}, false, false, {}}.totalSeconds()), 60);

    // Missing or mistyped fields fail the whole record.
    for (const char *bad : {
             R"({"kind":"claude","prompts":1,"toolCalls":0,"outputTokens":0})",
             R"({"kind":"claude","prompts":1.5,"toolCalls":0,"outputTokens":0,"intervals":[]})",
             R"({"kind":"claude","prompts":"1","toolCalls":0,"outputTokens":0,"intervals":[]})",
             R"({"kind":"claude","prompts":1e30,"toolCalls":0,"outputTokens":0,"intervals":[]})",
             R"({"prompts":1,"toolCalls":0,"outputTokens":0,"intervals":[]})",
             R"({"kind":"claude","cwd":3,"prompts":1,"toolCalls":0,"outputTokens":0,"intervals":[]})",
             R"({"kind":"claude","prompts":1,"toolCalls":0,"outputTokens":0,"intervals":[[1,2,3]]})",
             R"({"kind":"claude","prompts":1,"toolCalls":0,"outputTokens":0,"intervals":[[5,2]]})",
         })
        EXPECT_FALSE(shippedFileStatsFromJson(object(bad))) << bad;
}

TEST(ShippedRecords, GitStatsJsonAndSum)
{
    const ShippedGitStats a{2, 1, 30, 4};
    EXPECT_EQ(shippedGitStatsFromJson(toJson(a)), a);
    EXPECT_EQ((a + ShippedGitStats{1, 1, 5, 6}), (ShippedGitStats{3, 2, 35, 10}));
    // `deletions` is missing here, and it is not assumed to be 0.
    EXPECT_FALSE(shippedGitStatsFromJson(object(R"({"commits":1,"agentCommits":0,"insertions":2})")));
}

TEST(ShippedRecords, DerivedValues)
{
    ShippedReport r(0);
    r.agentSeconds = 59;
    // 59 seconds of agent time are too little by themselves, while a single commit is enough
    // without agent time.
    EXPECT_FALSE(r.hasActivity());
    r.agentSeconds = 0;
    r.git.commits = 1;
    EXPECT_TRUE(r.hasActivity());

    r.wallClockSeconds = 600;
    r.agentSeconds = 100000;
    // 600 seconds of wall-clock time are not enough however much the agents worked; 601 are.
    EXPECT_FALSE(r.savedTimeIsMeaningful());
    r.wallClockSeconds = 601;
    EXPECT_TRUE(r.savedTimeIsMeaningful());
    r.agentSeconds = 4000;   // saved 3399 s
    EXPECT_FALSE(r.savedTimeIsMeaningful());
    EXPECT_EQ(r.savedSeconds(), 3399);
    r.agentSeconds = 10;
    // 10 - 601 would be negative, so the saving stops at 0.
    EXPECT_EQ(r.savedSeconds(), 0);

    // The best day needs at least 1800 seconds and a lead of half again: 2400 * 1.5 = 3600 just
    // passes, 2500 * 1.5 = 3750 does not. The lead is not measured against the runner-up alone, as
    // two days of 9000 among days of 100 still give the first. The result is a zero-based index.
    struct Case {
        std::array<double, 7> days;
        std::optional<qint64> want;
    } cases[] = {
        {{3600, 2400, 0, 0, 0, 0, 0}, 0},
        {{3600, 2500, 0, 0, 0, 0, 0}, std::nullopt},
        {{1799, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {{0, 4000, 0, 4000, 0, 0, 0}, std::nullopt},   // equal maxima: 4000 * 1.5 > 4000
        {{0, 5000, 30, 5000, 0, 0, 0}, std::nullopt},
        {{0, 0, 1800, 0, 0, 0, 50}, 2},                 // one active day
        {{100, 9000, 100, 100, 100, 100, 9000}, 1},   // the first of equal maxima
        {{100, 9000, 100, 100, 100, 100, 100}, 1},
    };
    for (const Case &c : cases) {
        r.dailySeconds = c.days;
        EXPECT_EQ(r.bestDay(), c.want) << c.days[0] << ',' << c.days[1];
    }
}

TEST(ShippedRecords, PersonaRawValues)
{
    for (ShippedPersona p : ShippedPersonas::all())
        EXPECT_EQ(ShippedPersonas::fromRaw(ShippedPersonas::toRaw(p)), p);
    EXPECT_EQ(ShippedPersonas::toRaw(ShippedPersona::nightOwl), QStringLiteral("nightOwl"));
    // Raw names are case-sensitive.
    EXPECT_FALSE(ShippedPersonas::fromRaw(QStringLiteral("nightowl")));
}
