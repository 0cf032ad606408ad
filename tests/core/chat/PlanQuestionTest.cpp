/*
 * Checks how plans and questions from an agent are read and how the user's reply is written back.
 * Each comes in two forms: JSON tool input, handled by the Request types, and tagged blocks inside
 * ordinary text, handled by the Marker types. Both forms of a plan end in a ChatPlan or its
 * Markdown, and both forms of a question in ChatQuestion values. Reading gives nullopt or an empty
 * list on unusable input, while the reply builders still return a string.
 */
#include "core/chat/ChatPlan.h"
#include "core/chat/ChatQuestion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// The title is the first heading or prose line, and the summary joins at most two prose lines.
// List items, fence lines, and lines opening with bold marks or a fraction sign are passed over. A
// blank line after prose ends the summary. So does a second heading, though a first heading
// between two prose lines does not, as "Intro text More text" shows.
TEST(ChatPlan, TitleAndSummary)
{
    struct Case {
        const char *markdown, *title, *summary;
    };
    const Case cases[] = {
        {"## Add login\n\nUsers sign in.\nWith a token.\nThird line.", "Add login", "Users sign in. With a token."},
        {"#\n\nFirst words here\n\nlater", "First words here", "First words here"},
        {"Intro text\n# Title\nMore text\n", "Intro text", "Intro text More text"},
        {"# Plan\n- [ ] step\n- [ ] two", "Plan", ""},
        {"# Plan\n1. one\n```\nProse `x` here\n\nnext", "Plan", "Prose x here"},
        {"# T\n**Bold start** line\nProse\n**bold again**", "T", "Prose"},
        {"# T\nProse\n# Second\nNot joined", "T", "Prose"},
        {"# T\n\u00BD a fraction line\nProse", "T", "Prose"},
    };
    for (const Case &c : cases) {
        const ChatPlan plan = ChatPlan::fromMarkdown(QString::fromUtf8(c.markdown));
        EXPECT_EQ(plan.title, QString::fromUtf8(c.title)) << c.markdown;
        EXPECT_EQ(plan.summary, QString::fromUtf8(c.summary)) << c.markdown;
    }
    // Sixty characters between the bold marks, with spaces at 10 and 30, force a cut. The ellipsis
    // counts towards the limit of 48, and the marks must be gone from the shortened title as well.
    const QString bold = "**" + QString(60, u'w').replace(10, 1, u' ').replace(30, 1, u' ') + "**";
    const QString title = ChatPlan::titleOf(bold);
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
    EXPECT_LE(title.size(), 48);
    EXPECT_FALSE(title.contains(u'*'));
}

TEST(ChatPlanRequest, ToolInputs)
{
    EXPECT_EQ(ChatPlanRequest::plan(R"({"plan":"  # Do it\n- [ ] a  "})")->markdown, "# Do it\n- [ ] a");
    // A plan that is missing, not a string or only whitespace counts as no plan at all.
    for (const char *bad : {"nope", "[1]", R"({"plan":3})", R"({})", R"({"plan":" \n "})"})
        EXPECT_EQ(ChatPlanRequest::plan(bad), std::nullopt) << bad;
    const QString input = R"({"plan":"old","other":1})";
    // Without an edit, or with a blank one, the input comes back character for character.
    EXPECT_EQ(ChatPlanRequest::approvedInput(input, std::nullopt), input);
    EXPECT_EQ(ChatPlanRequest::approvedInput(input, QStringLiteral(" \n")), input);
    // An edit replaces only the "plan" value. Other keys survive, and the edited text keeps its
    // trailing newline instead of being trimmed.
    const QJsonObject edited =
        QJsonDocument::fromJson(ChatPlanRequest::approvedInput(input, QStringLiteral("new\n")).toUtf8()).object();
    EXPECT_EQ(edited, (QJsonObject{{"plan", "new\n"}, {"other", 1}}));
    EXPECT_EQ(ChatPlanRequest::revisionMessage(" \n "),
              "The user rejected this plan. Ask what should change before planning again.");
    EXPECT_EQ(ChatPlanRequest::revisionMessage(" smaller "), "The user rejected this plan with this feedback: smaller");
}

TEST(ChatPlanMarker, SplitAndAnswers)
{
    // The plan's text is trimmed, and the text around the block stays visible with one blank line
    // where the block stood.
    const auto split = ChatPlanMarker::split("Before.\n<kavrit-plan>\n# T\n\nDo it.\n</kavrit-plan>\nAfter.");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->visible, "Before.\n\nAfter.");
    EXPECT_EQ(split->plan, (ChatPlan{"T", "Do it.", "# T\n\nDo it."}));
    EXPECT_EQ(ChatPlanMarker::split("<kavrit-plan># Only</kavrit-plan>")->visible, "");
    // An unclosed or blank block gives nullopt, so the result has to be tested before use.
    EXPECT_EQ(ChatPlanMarker::split("<kavrit-plan># open"), std::nullopt);
    EXPECT_EQ(ChatPlanMarker::split("<kavrit-plan> \n </kavrit-plan>"), std::nullopt);
    EXPECT_TRUE(ChatPlanMarker::buildMessage("# P").endsWith("step by step.\n\n# P"));
    EXPECT_TRUE(ChatPlanMarker::revisionMessage(" more tests ").endsWith("<kavrit-plan> tags:\n\nmore tests"));
    EXPECT_EQ(ChatPlanMarker::revisionMessage(""),
              "The plan is not approved. Ask what should change before planning again.");
}

TEST(ChatQuestionMarker, Blocks)
{
    using O = ChatQuestion::Option;
    const QString taught = QString::fromUtf8(
        "Intro\n<kavrit-ask>\nWhich database?\n- Postgres \u2014 robust\n- SQLite \u2014 simple\n</kavrit-ask>\nEnd");
    const auto split = ChatQuestionMarker::split(taught);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->visible, "Intro\n\nEnd");
    ASSERT_EQ(split->questions.size(), 1u);
    EXPECT_EQ(split->questions[0],
              (ChatQuestion{"Which database?", "", false, {O{"Postgres", "robust"}, O{"SQLite", "simple"}}}));

    // Options need a question above them, so "- dropped" is lost. An em dash wins over a hyphen as
    // the separator: "A - b — c" becomes label "A - b" with description "c". A leading asterisk is
    // read as a bullet even when it opens bold text, which leaves "*Bold** question" as an option
    // of Q1.
    const auto qs = ChatQuestionMarker::parseBlock(QString::fromUtf8(
        "- dropped\n## Q1\n- Yes\n- A - b \u2014 c\n**Bold** question\nQ2\n+ x : y\n* p \u2013 q\nEmpty?\n-\n- z"));
    ASSERT_EQ(qs.size(), 3u);
    EXPECT_EQ(qs[0], (ChatQuestion{"Q1", "", false, {O{"Yes", ""}, O{"A - b", "c"}, O{"*Bold** question", ""}}}));
    EXPECT_EQ(qs[1], (ChatQuestion{"Q2", "", false, {O{"x", "y"}, O{"p", "q"}}}));
    // "Empty?" has no options; a bare "-" starts a question of its own.
    EXPECT_EQ(qs[2], (ChatQuestion{"-", "", false, {O{"z", ""}}}));
    EXPECT_EQ(ChatQuestionMarker::split("<kavrit-ask>\nplain\nlines\n</kavrit-ask>"), std::nullopt);

    EXPECT_EQ(ChatQuestionMarker::answerMessage({{"Q1", "Yes"}, {"Q2", "x"}}, QStringLiteral(" also this \n")),
              QString::fromUtf8("Q1 \u2192 Yes\nQ2 \u2192 x\nalso this"));
    EXPECT_EQ(ChatQuestionMarker::answerMessage({}, QStringLiteral(" \n ")), "");
}

TEST(ChatQuestionRequest, ToolInputs)
{
    // Only the first two questions survive. An option without a label is skipped, but an empty
    // label is kept, and a description that isn't a string becomes empty. A question with no text,
    // no labelled option or an option that isn't an object is dropped whole, which is why "Mixed"
    // goes despite its valid "m".
    const QString input = QString::fromUtf8(R"({"questions":[
        {"question":"Pick one","header":"H","options":[{"label":"a","description":5},{"label":""},{}]},
        {"question":"Pick many","multiSelect":true,"options":[{"label":"x"},{"label":"y","description":"why"}]},
        {"question":"","options":[{"label":"n"}]},
        {"question":"No labels","multiSelect":"yes","options":[{"description":"d"}]},
        {"question":"Mixed","options":[{"label":"m"},3]}],"keep":true})");
    const auto questions = ChatQuestionRequest::questions(input);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], (ChatQuestion{"Pick one", "H", false, {{"a", ""}, {"", ""}}}));
    EXPECT_TRUE(questions[1].multiSelect);
    for (const char *bad : {"nope", "{}", R"({"questions":[1]})", R"({"questions":{}})"})
        EXPECT_TRUE(ChatQuestionRequest::questions(bad).empty()) << bad;

    // A single-choice question takes just the first pick, so {"a", "b"} becomes "a", while a
    // multi-choice one gets an array. "Mixed" has no picks and gets no entry. The note is stored
    // untrimmed.
    const QJsonObject answered = QJsonDocument::fromJson(
        ChatQuestionRequest::answeredInput(input, {{"Pick one", {"a", "b"}}, {"Pick many", {"x", "y"}}, {"Mixed", {}}},
                                           QStringLiteral(" note "))
            .toUtf8())
                                     .object();
    EXPECT_EQ(answered.value("answers").toObject(),
              (QJsonObject{{"Pick one", "a"}, {"Pick many", QJsonArray{"x", "y"}}}));
    EXPECT_EQ(answered.value("response"), " note ");
    EXPECT_TRUE(answered.value("keep").toBool());
    const QJsonObject none = QJsonDocument::fromJson(ChatQuestionRequest::answeredInput(input, {}, " \n").toUtf8()).object();
    // With nothing picked and a blank note, neither key is written.
    EXPECT_FALSE(none.contains("answers"));
    EXPECT_FALSE(none.contains("response"));
    EXPECT_EQ(ChatQuestionRequest::answeredInput("not json", {}, std::nullopt), "{}");
}

} // namespace
} // namespace kavrit::test
