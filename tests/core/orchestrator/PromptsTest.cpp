/*
 * Pins down the wording of the orchestrator's prompts and the behaviour of the parsers that read
 * the answers. The prompt tests build a text from fixture blocks and compare its opening, its
 * ending or the section under a heading, so a changed word in those places fails here. The answer
 * tests feed raw replies to the parsers and tell an unusable reply, which gives an empty optional,
 * from a valid one with little in it. The last test ties the prompts to the session marks, which
 * must recognise each text built there.
 */
#include "core/orchestrator/RevozevPrompts.h"
#include "core/orchestrator/RevozevSessionMarks.h"
#include "core/orchestrator/RevozevSkills.h"

#include "tests/core/orchestrator/PlanFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;
namespace P = kavrit::RevozevPrompts;

namespace {

// The text right under a heading line, up to the next blank line or the end.
QString under(const QString &text, const QString &title)
{
    // The title counts only with a blank line before it and a line break right after it, so the
    // same words inside a sentence are skipped, and so is a heading that opens the text. For
    // "x\n\nPlan:\nA\nB\n\nC" and the title "Plan:" the result is "A\nB".
    const QString marker = QStringLiteral("\n\n") + title + u'\n';
    const qsizetype at = text.indexOf(marker);
    // A missing heading gets an answer of its own, so that it can't pass for a section that is
    // present but empty.
    if (at < 0)
        return QStringLiteral("<no heading>");
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf(QStringLiteral("\n\n"), start);
    // A length of -1 makes mid() take the rest, which covers a section that ends the text.
    return text.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

TEST(RevozevPrompts, DecomposeStatesTheFleetLimitAndTheSchema)
{
    const QString three = P::decompose(QStringLiteral("Add search"), 3);
    EXPECT_TRUE(three.contains(QStringLiteral("FLEET LIMIT: at most 3 agents run in parallel.")));
    EXPECT_TRUE(three.contains(QStringLiteral("more than 3 blocks")));
    EXPECT_TRUE(three.contains(QStringLiteral("{\"feature\":\"short title\",\"summary\":\"one sentence\",\"blocks\":[\n"
                                              "  {\"id\":\"b1\",\"title\":\"...\",\"prompt\":\"...\",\"tier\":\"deep|standard|quick\",\n")));
    EXPECT_TRUE(three.contains(RevozevSkills::decompose()));
    EXPECT_TRUE(three.contains(QStringLiteral("Fix any violation BEFORE answering.")));
    EXPECT_EQ(under(three, QStringLiteral("Feature request (reminder):")), QStringLiteral("Add search"));
    // The limit is printed as given: the prompt does not raise 0 to 1.
    const QString zero = P::decompose(QStringLiteral("x"), 0);
    EXPECT_TRUE(zero.contains(QStringLiteral("at most 0 agents")));
    EXPECT_TRUE(zero.contains(QStringLiteral("more than 0 blocks")));
}

TEST(RevozevPrompts, ColdVariantsStartWithTheirPlainText)
{
    const QString request = QStringLiteral("Add search");
    const QString cold = P::decomposeCold(request, QStringLiteral("R"), QStringLiteral("D"), QStringLiteral("PP"), 4);
    // A cold text is the plain text with the earlier results appended, so the limit of 4 has to be
    // the same in both calls for the openings to match.
    EXPECT_TRUE(cold.startsWith(P::decompose(request, 4)));
    EXPECT_EQ(under(cold, QStringLiteral("Implementation plan:")), QStringLiteral("PP"));
    EXPECT_TRUE(P::designCold(request, QStringLiteral("R")).startsWith(P::design(request)));
    const QString plan = P::planPhaseCold(request, QStringLiteral("R"), QStringLiteral("D"));
    EXPECT_TRUE(plan.startsWith(P::planPhase(request)));
    EXPECT_EQ(under(plan, QStringLiteral("Design decisions:")), QStringLiteral("D"));
    const QString recon = P::recon(request, QStringLiteral("CTX"));
    EXPECT_TRUE(recon.startsWith(QStringLiteral("You are the planning brain of Revozev")));
    EXPECT_EQ(under(recon, QStringLiteral("Project context:")), QStringLiteral("CTX"));
}

TEST(RevozevPrompts, CutsCountCharacters)
{
    const RevozevBlock b = block("b1", {}, RevozevTier::standard, {"src/a", "src/b/"});
    // The log has 10000 characters and the prompt keeps the last 6000, so the 4000 x drop out and
    // exactly the y remain. The end is kept, unlike the diff below, which keeps its start.
    const QString log = QString(4000, u'x') + QString(6000, u'y');
    EXPECT_EQ(under(P::fixBuild(b, log), QStringLiteral("Output of the failing command (tail):")), QString(6000, u'y'));
    EXPECT_TRUE(P::fixBuild(b, QString()).endsWith(QStringLiteral("Output of the failing command (tail):\n")));
    // A decomposed accent is one character: the tail never splits it.
    const QString accented = QString(7000, u'e').replace(QStringLiteral("e"), QStringLiteral("e\u0301"));
    // 7000 accented letters take 14000 QChars, two for each. The last 6000 letters are therefore
    // 12000 QChars long and begin with the base letter; a cut by QChar would leave 6000 of them,
    // or 3000 letters.
    const QString tail = under(P::fixBuild(b, accented), QStringLiteral("Output of the failing command (tail):"));
    EXPECT_EQ(tail.size(), 12000);
    EXPECT_TRUE(tail.startsWith(u'e'));

    const QString diff = QString(30000, u'a') + QString(10000, u'b');
    // Of the 40000 characters the first 30000 stay, and nothing may follow them, not even a note
    // about the cut. The b part is gone completely.
    EXPECT_TRUE(P::review(b, diff).endsWith(QStringLiteral("Diff:\n") + QString(30000, u'a')));
    EXPECT_TRUE(P::fixBuild(b, QString()).contains(QStringLiteral("Only touch files under: src/a, src/b/.")));
}

TEST(RevozevPrompts, BlockTexts)
{
    // A block without zones still gets the rule line, with nothing between the colon and the full
    // stop. The texts join the zone list as it is and have no special wording for an empty one.
    const RevozevBlock zoneless = block("b1");
    EXPECT_TRUE(P::worker(zoneless, QStringLiteral("Search"), QStringLiteral("CTX"))
                    .contains(QStringLiteral("- Only modify files under: .")));
    const QString worker = P::worker(block("b2", {}, RevozevTier::deep, {"src"}), QStringLiteral("Search"), "CTX");
    // The fixture derives the title "Title b2" and the prompt "Do b2" from the id, which is why
    // both can be spelled out here. The block's own task has to come directly after the opening
    // lines.
    EXPECT_TRUE(worker.startsWith(QStringLiteral("You are one agent of a Revozev run building the feature \"Search\".\n"
                                                 "Your block: Title b2\n\nDo b2")));
    EXPECT_TRUE(worker.contains(P::replanMarker));
    EXPECT_TRUE(worker.contains(RevozevSkills::tdd()));
    EXPECT_TRUE(worker.endsWith(QStringLiteral("\n\nProject context:\nCTX")));

    // The files outside the zones are listed one to a line, ready to be restored by path, while
    // the allowed zones share a single line that is empty here.
    const QString zone = P::fixZone(zoneless, ids({"a.x", "b/c.x"}));
    EXPECT_TRUE(zone.contains(QStringLiteral("Allowed zones: \n")));
    EXPECT_TRUE(zone.contains(QStringLiteral("(use git checkout or restore):\na.x\nb/c.x\n")));

    const QString none = P::contracts({zoneless}, QStringLiteral("Search"));
    EXPECT_TRUE(none.startsWith(QStringLiteral("Before the workers start on \"Search\"")));
    // With no contracts the list is empty, but the line breaks around it stay: one ends the
    // heading and two separate the list from the skill text, which makes three in a row.
    EXPECT_TRUE(none.contains(QStringLiteral("Stub files to create:\n\n\n") + RevozevSkills::verification()));
    // The zoneless block sits between two blocks with contracts to show that it adds neither a
    // line nor a gap. Block a has two contracts and so gets two lines, each naming its owner by
    // title and not by id.
    const QString some = P::contracts({block("a", {}, RevozevTier::quick, {"src"}, {"src/api.h", "src/b.h"}), zoneless,
                                       block("c", {}, RevozevTier::quick, {"lib"}, {"lib/c.h"})},
                                      QStringLiteral("Search"));
    EXPECT_EQ(under(some, QStringLiteral("Stub files to create:")),
              QStringLiteral("- src/api.h (owned by block \"Title a\")\n- src/b.h (owned by block \"Title a\")\n"
                             "- lib/c.h (owned by block \"Title c\")"));

    const QString conflict = P::resolveConflict(zoneless, QStringLiteral("kavrit/search"));
    EXPECT_TRUE(conflict.contains(QStringLiteral("\n  git merge kavrit/search\n")));
}

TEST(RevozevPrompts, ReplanShapeNamesOnlyTheFirstReplacement)
{
    const QString text = P::replan(block("b7", {}, RevozevTier::deep, {"src/x"}), QStringLiteral("failed twice"),
                                   QStringLiteral("b1: other"));
    // The sample id is built from the failing block's id, so b7 gives b7-r1.
    EXPECT_TRUE(text.contains(QStringLiteral("{\"blocks\":[{\"id\":\"b7-r1\",\"title\":\"...\",\"prompt\":\"...\",\n"
                                             "\"tier\":\"deep|standard|quick\",\"files\":[\"path/prefix/\"],\"dependsOn\":[],\n"
                                             "\"contracts\":[]}]}")));
    // The shape shows a single replacement although the rules allow two. The quotes in the
    // searched text matter: the line "id: b7" in the description of the failing block has none and
    // is not counted.
    EXPECT_EQ(text.count(QStringLiteral("\"id\":")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Failing block:\nid: b7, title: Title b7\nzone: src/x\nprompt: Do b7")));
    EXPECT_TRUE(text.contains(QStringLiteral("Rules: 1 or 2 replacement blocks.")));
}

TEST(RevozevPrompts, PlanJsonIsStableAndSorted)
{
    const RevozevPlan p = plan({block("a", {}, RevozevTier::quick, {"src"}), block("b", {"a"})});
    const QString text = P::planJSON(p);
    // Two calls on the same plan must give the same text, on one line and with the keys of each
    // object in alphabetical order. Comparing the start and the end as plain strings works only
    // because of that.
    EXPECT_EQ(text, P::planJSON(p));
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"blocks\":[{\"contracts\":[],\"dependsOn\":[],\"files\":[\"src\"],"
                                               "\"id\":\"a\",\"prompt\":\"Do a\",\"tier\":\"quick\",\"title\":\"Title a\"}")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("],\"feature\":\"Feature\",\"summary\":\"One sentence.\"}")));
    const QString critique = P::groundedCritique("R", "D", "PP", text);
    // The plan goes in last and unchanged, so nothing may be added after it.
    EXPECT_TRUE(critique.endsWith(QStringLiteral("\n\nBlocks:\n") + text));
    EXPECT_TRUE(P::judge("R", "PA", "PB").endsWith(QStringLiteral("\n\nPlan A:\nPA\n\nPlan B:\nPB")));
}

TEST(RevozevAnswers, ReviewVerdicts)
{
    struct Case {
        const char *answer;
        std::optional<P::ReviewVerdict> verdict;
    };
    // Only the exact word "ok" approves, and it drops the findings. Another string, even "OK" or
    // "revise", counts as a request for changes, and findings that are not a string become empty
    // text. There is no verdict at all when the value is not a string, the braces never close, or
    // a first object without a verdict comes before the real one. The "}" inside a string checks
    // that braces in quoted text do not end the object.
    const Case cases[] = {
        {"Looks good.\n```json\n{\"verdict\": \"ok\", \"findings\": \"ignored\"}\n```", P::ReviewVerdict{true, {}}},
        {"{\"verdict\": \"fix\", \"findings\": \"close the } file\"}", P::ReviewVerdict{false, "close the } file"}},
        {"{\"verdict\": \"revise\"}", P::ReviewVerdict{false, {}}},
        {"{\"verdict\": \"OK\"}", P::ReviewVerdict{false, {}}},
        {"{\"verdict\": \"fix\", \"findings\": 3}", P::ReviewVerdict{false, {}}},
        {"{\"verdict\": 1}", std::nullopt},
        {"no braces at all", std::nullopt},
        {"{\"note\": 1} then {\"verdict\": \"ok\"}", std::nullopt},
        {"{\"verdict\": \"ok\"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(P::parseReviewVerdict(QString::fromUtf8(c.answer)), c.verdict) << c.answer;
}

TEST(RevozevAnswers, JudgeVerdicts)
{
    // The expected value stands in parentheses because the macro would otherwise split its
    // arguments at the comma inside the braces.
    EXPECT_EQ(P::parseJudgeVerdict("{\"winner\":\"B\",\"grafts\":\"take the cache\"}"),
              (P::JudgeVerdict{"B", "take the cache"}));
    EXPECT_EQ(P::parseJudgeVerdict("Verdict: {\"winner\":\"A\"}"), (P::JudgeVerdict{"A", {}}));
    // An unexpected winner gives no verdict, where an unexpected review word still means "fix".
    // The letter has to match exactly, so neither lower case nor a leading space is forgiven.
    EXPECT_FALSE(P::parseJudgeVerdict("{\"winner\":\"a\"}"));
    EXPECT_FALSE(P::parseJudgeVerdict("{\"winner\":\" A\"}"));
    EXPECT_FALSE(P::parseJudgeVerdict("{\"grafts\":\"x\"}"));
}

TEST(RevozevAnswers, ReplanBlocks)
{
    const QString one = QStringLiteral(R"({"blocks":[{"id":"b7-r1","title":"T","prompt":"P","tier":"quick",)"
                                       R"("files":["src/x/a"],"dependsOn":[]}]})");
    const auto blocks = P::parseReplanBlocks(QStringLiteral("Here:\n") + one);
    // The optional and the size are asserted, not just expected, because the lines after them
    // dereference the result and take its first element.
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 1);
    EXPECT_EQ(blocks->first().id, QStringLiteral("b7-r1"));
    EXPECT_TRUE(blocks->first().contracts.isEmpty());
    // An empty array is a valid answer with no blocks, so it gives an empty list and not an empty
    // optional. A missing "blocks" key or a block without its required fields fails the whole
    // parse.
    EXPECT_EQ(P::parseReplanBlocks(QStringLiteral("{\"blocks\":[]}")), QList<RevozevBlock>{});
    EXPECT_FALSE(P::parseReplanBlocks(QStringLiteral("{\"plan\":[]}")));
    EXPECT_FALSE(P::parseReplanBlocks(QStringLiteral(R"({"blocks":[{"id":"b7-r1"}]})")));
    QString escaping = one;
    // Apart from the id the answer stays the valid one from above, so the path parts in the id
    // alone must make the parse fail.
    escaping.replace(QStringLiteral("b7-r1"), QStringLiteral("../../b7"));
    EXPECT_FALSE(P::parseReplanBlocks(escaping));
}

TEST(RevozevAnswers, Lessons)
{
    // Three of these lines are lessons. Indentation, the trailing blank and the carriage return
    // are trimmed away, while "* not a bullet" and "-no blank" don't count, because a bullet is a
    // dash followed by a space.
    const QString answer = QStringLiteral("Lessons\n- keep zones apart\n  - run the tests twice \r\n* not a bullet\n\n-no blank\n- ")
        + QString(250, u'z');
    const QStringList lessons = P::parseLessons(answer);
    ASSERT_EQ(lessons.size(), 3);
    EXPECT_EQ(lessons[0], QStringLiteral("- keep zones apart"));
    EXPECT_EQ(lessons[1], QStringLiteral("- run the tests twice"));
    // A lesson is cut to 200 characters with its dash included: 2 for "- " and 198 of the 250 z.
    EXPECT_EQ(lessons[2], QStringLiteral("- ") + QString(198, u'z'));
    EXPECT_TRUE(P::parseLessons(QStringLiteral("no bullets here")).isEmpty());
}

// Every session the orchestrator starts opens with one of its fixed texts, which tells its
// sessions from the user's in History, Shipped and the habits; a user's own words never do.
TEST(RevozevSessionMarks, EveryOrchestratorPromptIsKnownAndNoUserPrompt)
{
    RevozevBlock b = block("b1", {}, RevozevTier::standard, {"src/"});
    // The quotes in the title and the contract make the built texts less plain: quotes must be
    // escaped once a prompt is stored as JSON.
    b.title = QStringLiteral("Search \"box\"");
    b.contracts = {QStringLiteral("src/Api.h")};
    const QString request = QStringLiteral("Add search");
    const QString json = P::planJSON(plan({b}));
    // The plain design, planPhase and decompose texts are not listed, but their cold forms are,
    // and those begin with the plain text. A new kind of prompt has to be added here by hand, or
    // nothing in this test covers it.
    const QString ours[] = {
        P::recon(request, QStringLiteral("CTX")),
        P::designCold(request, QStringLiteral("R")),
        P::planPhaseCold(request, QStringLiteral("R"), QStringLiteral("D")),
        P::decomposeCold(request, QStringLiteral("R"), QStringLiteral("D"), QStringLiteral("P"), 3),
        P::groundedCritique(request, QStringLiteral("D"), QStringLiteral("P"), json),
        P::judge(request, json, json),
        P::contracts({b}, QStringLiteral("Search")),
        P::worker(b, QStringLiteral("Search"), QStringLiteral("CTX")),
        P::fixBuild(b, QStringLiteral("log")),
        P::review(b, QStringLiteral("diff")),
        P::fixReview(b, QStringLiteral("findings")),
        P::fixZone(b, {QStringLiteral("README.md")}),
        P::resolveConflict(b, QStringLiteral("kavrit/revozev-1")),
        P::replan(b, QStringLiteral("history"), QStringLiteral("summary")),
        P::retro(QStringLiteral("report")),
    };
    for (const QString &prompt : ours) {
        EXPECT_TRUE(RevozevSessionMarks::isOrchestratorPrompt(prompt)) << qPrintable(prompt.left(80));
        // As a transcript line holds it: a JSON string in a user record.
        const QByteArray line = QJsonDocument(QJsonObject{{"type", "user"}, {"message", QJsonObject{{"content", prompt}}}})
                                    .toJson(QJsonDocument::Compact);
        // In the stored line, quotes and line breaks of the prompt are escaped, so the marks have
        // to match the escaped form as well as the plain text tested above.
        EXPECT_TRUE(RevozevSessionMarks::lineHoldsOrchestratorPrompt(line)) << qPrintable(prompt.left(80));
    }
    // Some of these come close on purpose. The third and the last share their first words with the
    // recon and contracts prompts and then go on differently. The fourth holds a complete worker
    // opening, but not at its start, so simply searching for the opening would wrongly accept it.
    const char *theirs[] = {
        "Fix the login page",
        "Your block of tests fails, can you look?",
        "You are the planning brain of my team, plan this",
        "Please review: You are one agent of a Revozev run building the feature \"x\"",
        "Before the workers start on it, list the files",
    };
    for (const char *prompt : theirs) {
        EXPECT_FALSE(RevozevSessionMarks::isOrchestratorPrompt(QString::fromUtf8(prompt))) << prompt;
        // The content field stands at the top level here, without the user record around it that
        // the loop above builds.
        const QByteArray line = QJsonDocument(QJsonObject{{"content", QString::fromUtf8(prompt)}}).toJson(QJsonDocument::Compact);
        EXPECT_FALSE(RevozevSessionMarks::lineHoldsOrchestratorPrompt(line)) << prompt;
    }
}
