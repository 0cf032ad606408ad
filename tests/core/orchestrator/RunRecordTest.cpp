/*
 * Fixes the JSON form of a run and the values derived from a block's phase. The records nest: a
 * run holds its blocks, and each of those holds a phase, so a bad value deep inside makes the
 * outer read fail. The readers return an empty optional on failure and can describe the cause in
 * an error string, which the tests search for the offending key. Keys that may be missing fall
 * back to defaults, which keeps older records readable, but a value of the wrong type is refused.
 */
#include "core/orchestrator/RevozevRunState.h"

#include "tests/core/orchestrator/PlanFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

using Kind = RevozevBlockPhase::Kind;

// Text that does not parse yields an empty object, not an error, so a typo in a literal would be
// tested as if it were "{}".
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Times in the record are seconds counted from the start of 2001; the constant shifts them to the
// Unix epoch, and the factor turns them into milliseconds. at(800'000'000) is thus written as
// 800000000.0.
QDateTime at(qint64 secondsSince2001)
{
    return QDateTime::fromMSecsSinceEpoch((secondsSince2001 + 978307200) * 1000, Qt::UTC);
}

} // namespace

TEST(RevozevBlockPhase, DerivedProperties)
{
    struct Case {
        RevozevBlockPhase phase;
        bool inFlight, terminal, failure;
        double completion;
        int step;
    };
    // Completion does not only rise: a block sent from verifying to fixing drops from 0.62 to
    // 0.55, though both share step 1. Awaiting a merge and merging share step 3 and are not in
    // flight. Failed and skipped count as fully complete, since nothing more will happen to them,
    // but have no step.
    const Case cases[] = {
        {RevozevBlockPhase::of(Kind::pending), false, false, false, 0.0, -1},
        {RevozevBlockPhase::of(Kind::ready), false, false, false, 0.04, -1},
        {RevozevBlockPhase::of(Kind::working), true, false, false, 0.35, 0},
        {RevozevBlockPhase::of(Kind::verifying), true, false, false, 0.62, 1},
        {RevozevBlockPhase::fixing(2), true, false, false, 0.55, 1},
        {RevozevBlockPhase::of(Kind::reviewing), true, false, false, 0.82, 2},
        {RevozevBlockPhase::of(Kind::awaitingMerge), false, false, false, 0.92, 3},
        {RevozevBlockPhase::of(Kind::merging), false, false, false, 0.97, 3},
        {RevozevBlockPhase::of(Kind::done), false, true, false, 1.0, 4},
        {RevozevBlockPhase::failed("boom"), false, true, true, 1.0, -1},
        {RevozevBlockPhase::skipped("a"), false, true, true, 1.0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase.name().toStdString());
        EXPECT_EQ(c.phase.isInFlight(), c.inFlight);
        EXPECT_EQ(c.phase.isTerminal(), c.terminal);
        EXPECT_EQ(c.phase.isFailure(), c.failure);
        EXPECT_DOUBLE_EQ(c.phase.completion(), c.completion);
        EXPECT_EQ(c.phase.pipelineStep(), c.step);
        EXPECT_EQ(revozevBlockPhaseFromJson(toJson(c.phase)), c.phase);
    }
    // Equality covers the attempt and the text as well as the kind, and the same text under two
    // kinds is still unequal.
    EXPECT_NE(RevozevBlockPhase::fixing(1), RevozevBlockPhase::fixing(2));
    EXPECT_NE(RevozevBlockPhase::failed("a"), RevozevBlockPhase::skipped("a"));
}

TEST(RevozevBlockPhase, JsonForm)
{
    // A phase is an object with a single key, its name, whose value is an object with any details.
    // Phases without details carry an empty one.
    const auto fixing = revozevBlockPhaseFromJson(object(R"({"fixing": {"attempt": 3}})"));
    EXPECT_EQ(fixing, RevozevBlockPhase::fixing(3));
    EXPECT_EQ(toJson(*fixing), object(R"({"fixing": {"attempt": 3}})"));
    EXPECT_EQ(revozevBlockPhaseFromJson(object(R"({"failed": {"_0": "tests failed"}})")),
              RevozevBlockPhase::failed("tests failed"));
    EXPECT_EQ(toJson(RevozevBlockPhase::skipped("b1")), object(R"({"skipped": {"blockedBy": "b1"}})"));
    EXPECT_EQ(toJson(RevozevBlockPhase::of(Kind::awaitingMerge)), object(R"({"awaitingMerge": {}})"));
    // A key that names no phase is ignored, as is an unknown detail, so this still counts as one
    // key. Two known names, as in the second refusal below, do not.
    EXPECT_EQ(revozevBlockPhaseFromJson(object(R"({"pending": {"x": 1}, "later": true})")),
              RevozevBlockPhase::of(Kind::pending));

    struct Refusal {
        const char *json;
        const char *error;
    };
    // The value under the name must be an object, a detail the phase needs must be there under its
    // exact key, and an attempt must be a whole number.
    const Refusal refusals[] = {
        {"{}", "Invalid number of keys found, expected one."},
        {R"({"pending": {}, "done": {}})", "Invalid number of keys found, expected one."},
        {R"({"done": true})", "\"done\""},
        {R"({"fixing": {}})", "attempt"},
        {R"({"fixing": {"attempt": 1.5}})", "attempt"},
        {R"({"failed": {"message": "x"}})", "_0"},
        {R"({"skipped": {"blockedBy": 4}})", "blockedBy"},
    };
    for (const Refusal &r : refusals) {
        QString error;
        EXPECT_FALSE(revozevBlockPhaseFromJson(object(r.json), &error)) << r.json;
        EXPECT_TRUE(error.contains(QString::fromUtf8(r.error))) << r.json << " -> " << error.toStdString();
    }
}

TEST(RevozevBlockState, TranscriptKeepsTheNewest200)
{
    RevozevBlockState state(block("a"));
    // One more than the limit, so exactly one line, "1", has to fall off the front.
    for (int i = 1; i <= 201; ++i)
        state.record(QString::number(i));
    ASSERT_EQ(state.transcript.size(), 200);
    EXPECT_EQ(state.transcript.first(), QStringLiteral("2"));
    EXPECT_EQ(state.transcript.last(), QStringLiteral("201"));
}

// A message streamed in pieces is one line, grown in place; a line recorded in between is
// kept, and the message goes on below it.
TEST(RevozevBlockState, AStreamedMessageGrowsItsOwnLine)
{
    RevozevBlockState state(block("a"));
    state.record(QStringLiteral("[trust] note"));
    state.record(QStringLiteral("Wrote"));
    // Takes the whole message so far, not the new piece, which is why the line can simply be
    // replaced.
    state.recordGrown(QStringLiteral("Wrote it"));
    state.recordGrown(QStringLiteral("Wrote it all."));
    EXPECT_EQ(state.transcript, (QStringList{"[trust] note", "Wrote it all."}));
    state.record(QStringLiteral("[review] ok"));
    // The last line now belongs to the review. Overwriting it would lose it, so the grown message
    // is added below in full and its earlier state stays above.
    state.recordGrown(QStringLiteral("Wrote it all. Then"));
    EXPECT_EQ(state.transcript, (QStringList{"[trust] note", "Wrote it all.", "[review] ok", "Wrote it all. Then"}));
}

TEST(RevozevBlockState, OptionalKeysAreLeftOutAndReadWithDefaults)
{
    RevozevBlockState fresh(block("a", {}, RevozevTier::quick, {"src"}));
    const QJsonObject written = toJson(fresh);
    // Left out as long as they hold their defaults; the keys in the second list are written even
    // then.
    for (const char *absent : {"assignment", "reviewer", "startedAt", "endedAt", "sessionID", "reviewDelivered",
                               "reviewRejected", "reviewNote", "retried", "attempts", "declined", "declinesRetried"})
        EXPECT_FALSE(written.contains(QLatin1String(absent))) << absent;
    for (const char *present : {"block", "phase", "costUSD", "tokens", "lastAction", "touchedFiles", "transcript",
                                "fixCount", "escalated"})
        EXPECT_TRUE(written.contains(QLatin1String(present))) << present;

    // What an older version wrote.
    QJsonObject legacy{{"block", toJson(fresh.block)},
                       {"phase", QJsonObject{{"working", QJsonObject{}}}},
                       {"costUSD", 0.5},
                       {"sessionID", QJsonValue::Null}};
    // The null session id reads like a missing one, and the keys that are not there at all take
    // their defaults.
    const auto read = revozevBlockStateFromJson(legacy);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fixCount, 0);
    EXPECT_FALSE(read->reviewDelivered);
    EXPECT_FALSE(read->reviewRejected);
    EXPECT_FALSE(read->escalated);
    EXPECT_FALSE(read->retried);
    EXPECT_TRUE(read->transcript.isEmpty());
    EXPECT_TRUE(read->declined.isEmpty());
    EXPECT_FALSE(read->sessionID);
    EXPECT_DOUBLE_EQ(read->costUSD, 0.5);

    RevozevBlockState retried = fresh;
    retried.retried = true;
    EXPECT_EQ(revozevBlockStateFromJson(toJson(retried))->retried, true);
    // A block waiting for the user after a "No", or dropped: kept as "hold", left out when none.
    EXPECT_FALSE(written.contains("hold"));
    EXPECT_EQ(read->hold, RevozevBlockState::Hold::none);
    for (const auto hold : {RevozevBlockState::Hold::waiting, RevozevBlockState::Hold::dropped}) {
        RevozevBlockState held = fresh;
        held.phase = RevozevBlockPhase::failed(QStringLiteral("You declined npm login"));
        held.hold = hold;
        EXPECT_EQ(revozevBlockStateFromJson(toJson(held)), held);
    }
    legacy.insert("hold", "later");
    QString holdError;
    // An unknown hold refuses the entire block instead of falling back to none. Each bad value is
    // removed again after its check, so that the next refusal has a single cause.
    EXPECT_FALSE(revozevBlockStateFromJson(legacy, &holdError));
    EXPECT_TRUE(holdError.contains("hold")) << holdError.toStdString();
    legacy.remove("hold");

    legacy.insert("tokens", "many");
    QString error;
    // The missing key was accepted above; it is the wrong type that is refused.
    EXPECT_FALSE(revozevBlockStateFromJson(legacy, &error));
    EXPECT_TRUE(error.contains("tokens")) << error.toStdString();
    legacy.remove("tokens");
    // An attempt without its end names where it sits.
    legacy.insert("attempts", QJsonArray{QJsonObject{{"startedAt", 1.0}}});
    EXPECT_FALSE(revozevBlockStateFromJson(legacy, &error));
    EXPECT_TRUE(error.contains("attempts[0]") && error.contains("endedAt")) << error.toStdString();
    legacy.remove("attempts");
    legacy.insert("phase", QJsonValue::Null);
    // Unlike the session id, the phase is required, so null is no substitute for it.
    EXPECT_FALSE(revozevBlockStateFromJson(legacy));
}

TEST(RevozevRunState, JsonRoundTripAndLegacyDefaults)
{
    RevozevRunState run(QStringLiteral("Add a login page"), QStringLiteral("main"), at(800'000'000));
    run.id = QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"));
    run.adopt(plan({block("a", {}, RevozevTier::deep, {"src/a"}, {"src/a/api.h"}), block("b", {"a"})}));
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = QStringLiteral("kavrit/add-a-login-page");
    run.artifacts = RevozevPlanningArtifacts{"recon", "decisions", "prose"};
    run.plannerSessionID = QStringLiteral("s-1");
    run.plannerAssignment = WorkerAssignment{QStringLiteral("claude"), QStringLiteral("opus")};
    run.replannedBlocks = {QStringLiteral("x"), QStringLiteral("y")};
    // The 250 ms make sure that fractions of a second survive the trip.
    run.endedAt = at(800'000'100).addMSecs(250);
    RevozevBlockState &first = run.blocks[0];
    first.phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
    // The second field is unset here and set in the planner's assignment, so both forms go through
    // the record.
    first.assignment = WorkerAssignment{QStringLiteral("codex"), std::nullopt};
    first.startedAt = at(800'000'001);
    first.reviewRejected = true;
    first.reviewNote = QStringLiteral("The review did not run.");
    first.declined = {QStringLiteral("git push origin main"), QStringLiteral("rm -rf build")};
    first.declinesRetried = 1;
    first.tokens = 1'234'567;
    first.record(QStringLiteral("[retry] once"));
    first.attempts = {{at(800'000'001), at(800'000'030)}, {at(800'000'040), at(800'000'041).addMSecs(500)}};

    // Goes through actual text instead of handing the object straight to the reader, so number
    // formatting and escaping are tested too.
    const QByteArray bytes = QJsonDocument(toJson(run)).toJson(QJsonDocument::Compact);
    QString error;
    const auto read = revozevRunStateFromJson(QJsonDocument::fromJson(bytes).object(), &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, run);
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object().value("startedAt").toDouble(), 800'000'000.0);
    // The id is written in upper case without braces, whereas QUuid's own toString() gives lower
    // case with braces by default.
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object().value("id").toString(),
              QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"));

    QJsonObject legacy = toJson(RevozevRunState(QStringLiteral("r"), QStringLiteral("main"), at(1)));
    legacy.remove("replannedBlocks");
    legacy.remove("pauseAfterFlight");
    const auto old = revozevRunStateFromJson(legacy);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->replannedBlocks.isEmpty());
    EXPECT_FALSE(old->pauseAfterFlight);
    EXPECT_FALSE(old->plan);
    // An older version's run has no id of its own: the service gives it one.
    EXPECT_FALSE(legacy.contains("id"));
    EXPECT_TRUE(old->id.isNull());

    for (const char *required : {"phase", "request", "blocks", "integrationBranch", "baseBranch", "startedAt"}) {
        // A fresh copy each round, so that exactly one required key is missing and the error has
        // to name that one.
        QJsonObject broken = legacy;
        broken.remove(QLatin1String(required));
        EXPECT_FALSE(revozevRunStateFromJson(broken, &error)) << required;
        EXPECT_TRUE(error.contains(QLatin1String(required))) << error.toStdString();
    }
    QJsonObject badID = legacy;
    badID.insert("id", "run-1");
    // A missing id is accepted, but one that is there and is not a UUID is refused.
    EXPECT_FALSE(revozevRunStateFromJson(badID, &error));
    EXPECT_TRUE(error.contains("id")) << error.toStdString();
    QJsonObject badPhase = legacy;
    badPhase.insert("phase", "Running");
    EXPECT_FALSE(revozevRunStateFromJson(badPhase));
    // An artifacts object has to be whole: with only recon given, the read fails on the next part.
    QJsonObject badArtifacts = legacy;
    badArtifacts.insert("artifacts", QJsonObject{{"recon", "r"}});
    EXPECT_FALSE(revozevRunStateFromJson(badArtifacts, &error));
    EXPECT_TRUE(error.contains("decisions")) << error.toStdString();
}

TEST(RevozevWaveStatus, Completeness)
{
    // An empty wave is not complete, although 0 finished out of 0 would add up. Otherwise done and
    // failed together must reach the total: 2 + 1 of 3 does, 2 + 0 does not.
    EXPECT_FALSE((RevozevWaveStatus{0, 0, 0, 0}).isComplete());
    EXPECT_TRUE((RevozevWaveStatus{3, 2, 1, 0}).isComplete());
    EXPECT_FALSE((RevozevWaveStatus{3, 2, 0, 1}).isComplete());
    EXPECT_TRUE((RevozevWaveStatus{3, 2, 0, 1}).isRunning());
}
