/*
 * Checks how the run settings are written to JSON and read back. Missing keys, null settings and
 * unknown keys leave the defaults in place, whereas a value of the wrong type makes the whole read
 * return nothing, so a half-read configuration never comes out.
 */
#include "core/orchestrator/RevozevConfig.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// Text that fails to parse becomes an empty object, which reads as the defaults. A typo in the
// list of bad inputs would therefore fail its check and not pass unnoticed.
QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(RevozevConfig, DefaultsWrittenAndReadBack)
{
    const QJsonObject written = toJson(RevozevConfig{});
    // The pinned reviewer, the pinned planner and the preferred planner are unset by default and
    // so have no key here.
    EXPECT_EQ(written, parsed(R"({"pinned":{},"quotaAware":false,"maxConcurrent":4,"maxRetries":2,
        "autonomy":"autonomous","stallSeconds":600,"planCritique":true,"ultraPlanning":false,
        "workersInTerminals":true})"));
    EXPECT_EQ(revozevConfigFromJson({}), RevozevConfig{});
    EXPECT_EQ(revozevConfigFromJson(written), RevozevConfig{});

    // Each setting gets a value other than its default. If writing or reading forgot one, it would
    // come back as the default and the comparison would fail.
    RevozevConfig config;
    config.pinned.insert("deep", {"claude", "opus"});
    config.pinned.insert("quick", {"gemini", std::nullopt});
    config.reviewerPinned = WorkerAssignment{"codex", std::nullopt};
    config.plannerPreferred = "codex";
    config.plannerPinned = WorkerAssignment{"claude", "fable"};
    config.quotaAware = true;
    // 0 and -1 have to survive the round trip: reading does not pull numbers into a range.
    config.maxConcurrent = 0;
    config.maxRetries = -1;
    config.autonomy = WorkerCLI::Autonomy::careful;
    config.stallSeconds = 30;
    config.planCritique = false;
    config.ultraPlanning = true;
    config.workersInTerminals = false;
    EXPECT_EQ(revozevConfigFromJson(toJson(config)), config);
    EXPECT_EQ(toJson(config).value("pinned").toObject().value("quick").toObject(), parsed(R"({"cli":"gemini"})"));
}

TEST(RevozevConfig, MissingOrNullKeysKeepDefaults)
{
    RevozevConfig six;
    six.maxConcurrent = 6;
    EXPECT_EQ(revozevConfigFromJson(parsed(R"({"maxConcurrent":6})")), six);
    // A null pin table counts as missing, but a null entry inside the table is an error, as the
    // bad inputs below show. A null model within an entry just means that no model was chosen.
    EXPECT_EQ(revozevConfigFromJson(parsed(R"({"maxConcurrent":null,"pinned":null,"reviewerPinned":null,
        "plannerPreferred":null,"autonomy":null,"future":[1]})")),
              RevozevConfig{});

    const auto pin = revozevConfigFromJson(parsed(R"({"pinned":{"deep":{"cli":"claude","model":null}}})"));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->pinned.value("deep"), (WorkerAssignment{"claude", std::nullopt}));
    EXPECT_FALSE(toJson(*pin).value("pinned").toObject().value("deep").toObject().contains("model"));
}

TEST(RevozevConfig, WrongTypesFailTheWholeRead)
{
    // One bad value is enough to reject the object. That includes a fraction where a whole number
    // is needed, an unknown autonomy word and a pin without its "cli".
    const char *bad[] = {
        R"({"maxConcurrent":"6"})",
        R"({"maxRetries":2.5})",
        R"({"stallSeconds":true})",
        R"({"autonomy":"reckless"})",
        R"({"autonomy":1})",
        R"({"quotaAware":"yes"})",
        R"({"pinned":[]})",
        R"({"pinned":{"deep":{"model":"opus"}}})",
        R"({"pinned":{"deep":null}})",
        R"({"reviewerPinned":{"cli":7}})",
        R"({"plannerPinned":{"cli":"claude","model":3}})",
        R"({"plannerPreferred":["claude"]})",
    };
    for (const char *json : bad)
        EXPECT_EQ(revozevConfigFromJson(parsed(json)), std::nullopt) << json;
}

TEST(RevozevConfig, AssignmentsCompareTheirModels)
{
    // An assignment that leaves the model open is not equal to one that names it, even on the same
    // CLI.
    EXPECT_NE((WorkerAssignment{"claude", std::nullopt}), (WorkerAssignment{"claude", "opus"}));
    EXPECT_EQ((WorkerAssignment{"claude", std::nullopt}), (WorkerAssignment{"claude", std::nullopt}));
    EXPECT_EQ(workerAssignmentFromJson(parsed(R"({"cli":"codex","model":"gpt-5.2"})")),
              (WorkerAssignment{"codex", "gpt-5.2"}));
    EXPECT_EQ(workerAssignmentFromJson(parsed(R"({"model":"gpt-5.2"})")), std::nullopt);
}

} // namespace
} // namespace kavrit::test
