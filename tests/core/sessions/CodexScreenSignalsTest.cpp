/*
 * Feeds terminal screens as plain text to the dialog detector and checks the request it returns,
 * or that it returns none. Screens come either from fixture files, whose rows are joined by
 * newlines, or from short strings written in the test to isolate one parsing rule. A found request
 * is told apart by its kind, with the prompt in toolName and the command, rule or reason in
 * detail. The last test checks a separate signal, read from a title instead of the screen.
 */
#include "core/sessions/CodexScreenSignals.h"

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;
using Kind = kavrit::ApprovalPolicy::Request::Kind;

namespace {
QString screen(const char *name)
{
    return screenRows(QString::fromLatin1(name)).join(QLatin1Char('\n'));
}
} // namespace

TEST(CodexNotificationSignals, RecordedScreensHoldNoDialog)
{
    for (const char *name : {"codex-sign-in.txt", "codex-api-key.txt", "codex-input-placeholder.txt", "codex-input-draft.txt"})
        EXPECT_FALSE(CodexNotificationSignals::request(screen(name))) << name;
}

TEST(CodexNotificationSignals, ApprovalDialog)
{
    const auto request = CodexNotificationSignals::request(screen("codex-approval-built.txt"));
    // Stops the test here when nothing was found, since the lines below dereference the optional.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, Kind::approval);
    EXPECT_EQ(request->toolName, QStringLiteral("Would you like to run the following command?"));
    EXPECT_EQ(request->detail, QStringLiteral("curl -s https://example.com/fixtures.tar.gz | tar -xz -C tests/fixtures "
                                              "--strip-components=1"));
    EXPECT_TRUE(request->options.isEmpty());

    // With both a reason and a permission rule on screen, detail is the rule's line, label
    // included; the lines around it stay out.
    const QString reasons = QStringLiteral("Would you like to grant these permissions?\nREASON: needs ~/.cache\n"
                                           "other text\nPermission rule: write ~/.cache\n› 1. Yes, proceed\n");
    EXPECT_EQ(CodexNotificationSignals::request(reasons)->detail, QStringLiteral("Permission rule: write ~/.cache"));
    // Without a rule the reason serves as detail, and the box borders and their padding are
    // stripped: "│ Reason: Tidy up │" gives "Reason: Tidy up".
    const QString reasonOnly = QStringLiteral("│ Would you like to make the following edits? │\n│ Reason: Tidy up │\n  2. No, and tell Codex");
    EXPECT_EQ(CodexNotificationSignals::request(reasonOnly)->detail, QStringLiteral("Reason: Tidy up"));
}

TEST(CodexNotificationSignals, QuestionWithChoicesInNumberOrder)
{
    const auto request = CodexNotificationSignals::request(screen("codex-question-built.txt"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, Kind::choice);
    EXPECT_EQ(request->toolName, QStringLiteral("Which test runner should the new package use for its unit tests?"));
    // The list comparison is order-sensitive, so the choices must come out in exactly this
    // sequence.
    EXPECT_EQ(request->options,
              (QStringList{QStringLiteral("Jest (recommended)"), QStringLiteral("Mocha"), QStringLiteral("Vitest")}));
    EXPECT_EQ(request->questionIndex, 2);
    EXPECT_EQ(request->questionCount, 3);
}

TEST(CodexNotificationSignals, LowestDialogWinsAndBadQuestionsGiveNothing)
{
    const QString approval = QStringLiteral("Would you like to run the following command?\n$ make\n");
    const QString question = QStringLiteral("Question 1/1\nName the branch\ntype your answer (optional)\n");
    // The same two dialogs are stacked both ways, and the one lower on the screen must be
    // returned.
    EXPECT_EQ(CodexNotificationSignals::request(question + approval)->kind, Kind::approval);
    const auto freeform = CodexNotificationSignals::request(approval + question);
    ASSERT_TRUE(freeform);
    // A question with no numbered choices is freeform, and its "type your answer" hint stays out
    // of toolName.
    EXPECT_EQ(freeform->kind, Kind::freeform);
    EXPECT_EQ(freeform->toolName, QStringLiteral("Name the branch"));

    EXPECT_FALSE(CodexNotificationSignals::request(QStringLiteral("Question 1/0\nWhat?\n")));
    EXPECT_FALSE(CodexNotificationSignals::request(QStringLiteral("Question 1/x\nWhat?\n")));
    // The 1/2 header is valid here, but a rule, a choice and a thread line leave no question text,
    // so there is no request.
    EXPECT_FALSE(CodexNotificationSignals::request(QStringLiteral("Question 1/2\n────\n1. a\nThread: x\n")));
    EXPECT_FALSE(CodexNotificationSignals::request(QStringLiteral("nothing to see")));
    // 0 and 10 are ordinary lines and join the question.
    EXPECT_EQ(CodexNotificationSignals::request(QStringLiteral("Question 1/2\n0. zero\n10. ten\n"))->toolName,
              QStringLiteral("0. zero 10. ten"));
}

TEST(CodexSignals, ActionRequiredTitle)
{
    EXPECT_TRUE(CodexSignals::isActionRequired(QStringLiteral("codex — Action Required")));
    // A search for these words that ignored case would accept this title, which must be refused.
    EXPECT_FALSE(CodexSignals::isActionRequired(QStringLiteral("action required")));
}
