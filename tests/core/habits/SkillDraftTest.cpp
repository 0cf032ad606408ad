/*
 * Checks how a cluster of repeated requests becomes a skill: the cluster is turned into a prompt,
 * the agent's free-form answer is parsed into a draft, and the draft is rendered as a file with a
 * header. The name passes through the slug step on the way, so the slug cases also bear on which
 * answers parse. Exact strings are compared throughout, so a change of wording in the prompt shows
 * up here and in the marks that recognise a draft's session.
 */
#include "core/habits/SkillDraft.h"

#include "core/orchestrator/RevozevSessionMarks.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Only the projects vary between tests; the counts and examples are fixed because the expected
// prompt lines spell them out. The first example holds quotes on purpose.
HabitCluster clusterWith(QStringList projects)
{
    HabitCluster c;
    c.occurrences = 5;
    c.sessions = 3;
    c.examples = {QStringLiteral("fix the \"flaky\" tests"), QStringLiteral("fix failing tests"), QStringLiteral("make tests pass")};
    c.projects = std::move(projects);
    return c;
}

} // namespace

TEST(SkillDraft, PromptLines)
{
    const QStringList lines = SkillDraft::prompt(clusterWith({})).split(u'\n');
    // Stops the test before the indexing below could run past the end of a shorter prompt.
    ASSERT_GE(lines.size(), 17);
    EXPECT_EQ(lines[0], QStringLiteral("A developer keeps asking their coding agent the same kind of request. Turn it into a reusable skill."));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("They asked it 5 times across 3 sessions."));
    EXPECT_EQ(lines[3], QStringLiteral("Representative examples, most recent first:"));
    // The example's own quotes stay as they are inside the outer pair; nothing is escaped in the
    // prompt.
    EXPECT_EQ(lines[4], QStringLiteral("1. \"fix the \"flaky\" tests\""));
    EXPECT_EQ(lines[6], QStringLiteral("3. \"make tests pass\""));
    EXPECT_EQ(lines[7], QString());
    EXPECT_EQ(lines[8], QStringLiteral("Write the skill. Rules:"));
    EXPECT_EQ(lines.size(), 17);
    // The template is the last element, so the prompt has no trailing newline; one would add an
    // empty eighteenth line.
    EXPECT_EQ(lines.back(), QStringLiteral(R"({"name": "...", "description": "...", "instructions": "..."})"));
    EXPECT_EQ(lines[15], QStringLiteral("Answer with exactly one JSON object and nothing else:"));

    // One project is named by the last part of its path, so "/home/u/app" gives "app".
    EXPECT_EQ(SkillDraft::prompt(clusterWith({QStringLiteral("/home/u/app")})).split(u'\n')[2],
              QStringLiteral("They asked it 5 times across 3 sessions, always in the project \"app\"."));
    // The count covers all six projects while the list stops after four names.
    EXPECT_EQ(SkillDraft::prompt(clusterWith({"/a", "/b", "/c", "/d", "/e", "/f"})).split(u'\n')[2],
              QStringLiteral("They asked it 5 times across 3 sessions, in 6 projects (a, b, c, d)."));
}

// A draft is a session the program starts itself: History, Shipped and the habits tell it
// from the user's by its first prompt, as they tell the orchestrator's.
TEST(SkillDraft, ADraftsPromptMarksItsSessionAsTheProgramsOwn)
{
    // The third line differs between these two prompts, so recognition must not depend on it.
    for (const QStringList &projects : {QStringList{}, QStringList{QStringLiteral("/home/u/app")}}) {
        const QString prompt = SkillDraft::prompt(clusterWith(projects));
        EXPECT_TRUE(RevozevSessionMarks::isOrchestratorPrompt(prompt));
        // In a JSON line the prompt's newlines and quotes are escaped, so the line check has to
        // cope with that form as well as the plain text.
        const QByteArray line = QJsonDocument(QJsonObject{{"type", "user"}, {"message", QJsonObject{{"content", prompt}}}})
                                    .toJson(QJsonDocument::Compact);
        EXPECT_TRUE(RevozevSessionMarks::lineHoldsOrchestratorPrompt(line));
    }
    // The user asking about the same thing in their own words is theirs.
    EXPECT_FALSE(RevozevSessionMarks::isOrchestratorPrompt(u"A developer keeps asking me this. Turn it into a skill"));
}

TEST(SkillDraft, ParseAnswers)
{
    // Name slugged, description and instructions trimmed of outer whitespace; the newline inside
    // the instructions stays.
    const SkillDraft expected{QStringLiteral("review-billing-tests"), QStringLiteral("Reviews billing tests."),
                              QStringLiteral("## Steps\n1. Run them.")};
    const QString object = QStringLiteral(
        R"({"name": "Review Billing Tests", "description": "  Reviews billing tests. ", "instructions": "\n## Steps\n1. Run them.\n"})");
    // Text around the object is allowed, even with braces after it, but braces before it spoil the
    // answer. A number is not converted to text, and a name or description left empty by slugging
    // or trimming yields no draft.
    const std::vector<std::pair<QString, std::optional<SkillDraft>>> cases = {
        {QStringLiteral("Here is the skill:\n") + object + QStringLiteral("\nHope it helps."), expected},
        {QStringLiteral("```json\n") + object + QStringLiteral("\n```\nNote: use {braces} wisely {ok}."), expected},
        {QStringLiteral("I think {this} is it: ") + object, std::nullopt},
        {QStringLiteral(R"({"name": "x1", "description": "d", "instructions": 4})"), std::nullopt},
        {QStringLiteral(R"({"name": "!!!", "description": "d", "instructions": "i"})"), std::nullopt},
        {QStringLiteral(R"({"name": "ok", "description": " \n ", "instructions": "i"})"), std::nullopt},
        {QStringLiteral("} no object {"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[answer, draft] : cases)
        EXPECT_EQ(SkillDraft::parse(answer), draft) << answer.toStdString();
}

TEST(SkillDraft, Slugs)
{
    // Accents are dropped and full-width letters become plain ones. A run of other characters
    // gives one hyphen, none at the ends, and 60 letters are cut to 48. Text with nothing usable
    // gives an empty slug.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("  D\u00e9ployer l'app  iOS "), QStringLiteral("deployer-l-app-ios")},
        {QStringLiteral("\u30c6\u30b9\u30c8\u3092\u76f4\u3059"), QString()},
        {QStringLiteral("fix--__--tests"), QStringLiteral("fix-tests")},
        {QString(60, u'Q'), QString(48, u'q')},
        {QStringLiteral("Ｒｅｖｉｅｗ ＰＲ"), QStringLiteral("review-pr")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a-b")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SkillDraft::slug(in), out) << in.toStdString();
}

TEST(SkillDraft, Rendered)
{
    // The description has to stay on one quoted header line: quotes and backslashes are escaped,
    // and CR LF becomes a single \n escape. The instructions keep their real line breaks and gain
    // a final one.
    const SkillDraft draft{QStringLiteral("fix-tests"), QStringLiteral("Say \"fix\"\r\nor\tnot \\ here\r"),
                           QStringLiteral("Line one\n\nLine two")};
    EXPECT_EQ(draft.rendered(), QStringLiteral("---\nname: fix-tests\ndescription: \"Say \\\"fix\\\"\\nor\\tnot \\\\ here\r\"\n---\n\n"
                                               "Line one\n\nLine two\n"));
    EXPECT_TRUE(draft.isComplete());
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_FALSE((SkillDraft{QString(), QStringLiteral("d"), QStringLiteral("i")}.isComplete()));
}
