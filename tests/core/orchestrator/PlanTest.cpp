/*
 * Follows a free-text answer on its way to a plan: the first balanced object is cut out, read as
 * JSON, and its blocks are checked before a plan or a ParseError comes back. The helpers at the
 * top write the JSON, so each case spells out only the part under test. Refusals are compared by
 * kind and details or by words in their message, and an accepted plan must also survive being
 * written and read again.
 */
#include "core/orchestrator/RevozevPlan.h"

#include "tests/core/orchestrator/PlanFixtures.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

using Kind = RevozevPlan::ParseError::Kind;

// dependsOn, tier and extra are raw JSON, so a string needs its own quotes and a test can pass a
// wrong type, such as "[1]". extra follows the last field and must bring its own leading comma; an
// empty one leaves contracts out.
QString blockJson(const char *id, const char *dependsOn = "[]", const char *tier = "\"standard\"",
                  const char *extra = ", \"contracts\": []")
{
    // One arg() call with all four values fills the places in a single pass, so a percent sign
    // inside a value is not taken for a place.
    return QStringLiteral(R"({"id": "%1", "title": "T", "prompt": "P", "tier": %2, "files": ["src/%1"], "dependsOn": %3%4})")
        .arg(QString::fromUtf8(id), QString::fromUtf8(tier), QString::fromUtf8(dependsOn), QString::fromUtf8(extra));
}

QString planJson(const QStringList &blocks)
{
    return QStringLiteral(R"({"feature": "F", "summary": "S", "blocks": [%1]})").arg(blocks.join(u','));
}

// An answer that parses is recorded as a failure without ending the test, and the default error
// keeps std::get from throwing on the wrong alternative.
RevozevPlan::ParseError errorOf(const QString &answer)
{
    const auto result = RevozevPlan::parse(answer);
    if (!std::holds_alternative<RevozevPlan::ParseError>(result)) {
        ADD_FAILURE() << "parsed: " << answer.toStdString();
        return {};
    }
    return std::get<RevozevPlan::ParseError>(result);
}

} // namespace

TEST(RevozevPlanExtract, FirstBalancedObjectOfFreeText)
{
    struct Case {
        const char *text;
        std::optional<const char *> object;
    };
    // Braces inside strings do not count, nor does an escaped quote end a string. The first
    // balanced pair wins even when it is prose, as with {braces}. In the cut-off text the outer
    // brace stays open, and the complete inner object is not offered instead.
    const Case cases[] = {
        {"Here it is:\n```json\n{\"a\": {\"b\": 1}}\n```\nDone {x}.", "{\"a\": {\"b\": 1}}"},
        {"{\"s\": \"} { \\\" }\"} tail", "{\"s\": \"} { \\\" }\"}"},
        {"Use {braces} then {\"plan\": 1}", "{braces}"},
        {"no object here", std::nullopt},
        {"{\"cut\": {\"off\": 1}", std::nullopt},
        // A backslash outside a string is an ordinary character.
        {"{\\}", "{\\}"},
        // A quote followed by a combining mark is another character, so no string starts.
        {"{\"\u0301}", "{\"\u0301}"},
    };
    for (const Case &c : cases) {
        const auto got = RevozevPlan::extractJSON(QString::fromUtf8(c.text));
        const std::optional<QString> want =
            c.object ? std::optional<QString>(QString::fromUtf8(*c.object)) : std::nullopt;
        EXPECT_EQ(got, want) << c.text;
    }
}

TEST(RevozevPlanParse, RefusalsInTheirOrder)
{
    struct Case {
        QString answer;
        RevozevPlan::ParseError error;
        const char *text;
    };
    // A cycle error lists all blocks that can never start, in plan order: d is no part of the loop
    // between a and b but waits on it, while c is free and not listed.
    const Case cases[] = {
        {QStringLiteral("no json"), {Kind::noJSON, {}, {}, {}}, "noJSON"},
        {QStringLiteral("{\"feature\": \"F\", \"blocks\": []"), {Kind::noJSON, {}, {}, {}}, "noJSON"},
        {planJson({}), {Kind::empty, {}, {}, {}}, "empty"},
        // The duplicate wins over the unknown dependency listed before it.
        {planJson({blockJson("b1", "[\"zz\"]"), blockJson("b1")}), {Kind::duplicateID, "b1", {}, {}},
         "duplicateID(\"b1\")"},
        {planJson({blockJson("a"), blockJson("b", "[\"a\", \"q\"]"), blockJson("c", "[\"r\"]")}),
         {Kind::unknownDependency, "b", "q", {}}, "unknownDependency(block: \"b\", dependency: \"q\")"},
        {planJson({blockJson("a", "[\"b\"]"), blockJson("c"), blockJson("b", "[\"a\"]"), blockJson("d", "[\"b\"]")}),
         {Kind::cycle, {}, {}, ids({"a", "b", "d"})}, "cycle([\"a\", \"b\", \"d\"])"},
        {planJson({blockJson("self", "[\"self\"]")}), {Kind::cycle, {}, {}, ids({"self"})}, "cycle([\"self\"])"},
    };
    for (const Case &c : cases) {
        const auto error = errorOf(c.answer);
        EXPECT_EQ(error, c.error) << c.answer.toStdString();
        EXPECT_EQ(error.describe().toStdString(), c.text);
    }
}

TEST(RevozevPlanParse, MalformedNamesWhatFailed)
{
    struct Case {
        QString answer;
        const char *mentions;
    };
    // Prose in braces ahead of the plan is what gets extracted, so the answer fails as invalid
    // JSON. Tier names are case-sensitive. The missing summary is reported although the block list
    // is empty too, so the fields are checked before the plan is called empty.
    const Case cases[] = {
        {QStringLiteral("Before {prose} then ") + planJson({blockJson("a")}), "invalid JSON"},
        {planJson({blockJson("a", "[]", "\"Deep\"")}), "\"Deep\""},
        {planJson({blockJson("a", "[]", "\"hard\"")}), "\"hard\""},
        {QStringLiteral(R"({"feature": "F", "blocks": []})"), "\"summary\""},
        {planJson({blockJson("a", "[1]")}), "\"dependsOn\"[0]"},
        {planJson({blockJson("a", "[]", "\"quick\"", ", \"contracts\": \"x\"")}), "\"contracts\""},
        {QStringLiteral(R"({"feature": "F", "summary": "S", "blocks": [{"id": "a"}]})"), "blocks[0]"},
        // Ids become branch and folder names.
        {planJson({blockJson("../x")}), "\"../x\""},
        {planJson({blockJson("a b")}), "\"a b\""},
        {planJson({blockJson("a12345678901234567890123456789012345678901")}), "40"},
        {planJson({blockJson("")}), "id"},
    };
    for (const Case &c : cases) {
        const auto error = errorOf(c.answer);
        EXPECT_EQ(error.kind, Kind::malformed) << c.answer.toStdString();
        // Only the telling part of the message is compared, which leaves the rest of its wording
        // free to change.
        EXPECT_TRUE(error.text.contains(QString::fromUtf8(c.mentions))) << error.text.toStdString();
        EXPECT_FALSE(error.text.contains(u'\n'));
        EXPECT_TRUE(error.describe().startsWith(QStringLiteral("malformed(\""))) << error.describe().toStdString();
    }
}

TEST(RevozevPlanParse, AcceptsForwardDependenciesAndKeepsThePlanAsWritten)
{
    // The first block depends on one listed after it and has no contracts field; the second has
    // null there and an unknown key. None of this is an error, and the text and code fence around
    // the object are passed over.
    const QString answer = QStringLiteral("Plan below.\n```json\n")
        + planJson({blockJson("b-2_x", "[\"c\"]", "\"deep\"", ""), blockJson("c", "[]", "\"quick\"",
                                                                              ", \"contracts\": null, \"extra\": 1")})
        + QStringLiteral("\n```\nThanks!");
    const auto result = RevozevPlan::parse(answer);
    // Must stop the test here, since std::get throws when the result holds an error.
    ASSERT_TRUE(std::holds_alternative<RevozevPlan>(result));
    const RevozevPlan &parsed = std::get<RevozevPlan>(result);
    EXPECT_EQ(parsed.feature, QStringLiteral("F"));
    ASSERT_EQ(parsed.blocks.size(), 2);
    EXPECT_EQ(parsed.blocks[0],
              (RevozevBlock{"b-2_x", "T", "P", RevozevTier::deep, ids({"src/b-2_x"}), ids({"c"}), {}}));
    EXPECT_TRUE(parsed.blocks[1].contracts.isEmpty());

    const QJsonObject written = toJson(parsed.blocks[0]);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. contracts is
    // written even though the block has none.
    EXPECT_EQ(written.keys(), ids({"contracts", "dependsOn", "files", "id", "prompt", "tier", "title"}));
    EXPECT_EQ(revozevPlanFromJson(toJson(parsed)), parsed);
}
