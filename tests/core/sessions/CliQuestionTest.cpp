#include "core/sessions/CliQuestion.h"

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

namespace {

std::optional<CliQuestion> onScreen(const char *name)
{
    return CliQuestions::read(bottomRows(screenRows(QString::fromLatin1(name)), 40));
}

} // namespace

// The CLIs' own questions as their pinned versions draw them, recorded in a new home and a
// new worktree, and the dialogs built from their documented look.
TEST(CliQuestion, RecordedQuestionsInTheCliWords)
{
    const struct {
        const char *screen;
        const char *title;
        const char *question;
        QStringList options;
        int selected;
    } cases[] = {
        {"claude-trust-repository.txt", "Trust this repository?", "Trust this repository?",
         {QStringLiteral("No, exit"), QStringLiteral("Yes, I trust this repository")}, 0},
        {"claude-trust-folder.txt", "Trust this folder?", "Trust this folder?",
         {QStringLiteral("No, exit"), QStringLiteral("Yes, I trust this folder")}, 0},
        {"claude-bypass-warning.txt", "WARNING: Claude Code running in Bypass Permissions mode",
         "WARNING: Claude Code running in Bypass Permissions mode",
         {QStringLiteral("No, exit"), QStringLiteral("Yes, I accept")}, 0},
        {"claude-api-key.txt", "Detected a custom API key in your environment", "Do you want to use this API key?",
         {QStringLiteral("Yes"), QStringLiteral("No (recommended)")}, 1},
        {"gemini-trust-worktree.txt", "Do you trust the files in this folder?", "Do you trust the files in this folder?",
         {QStringLiteral("Trust folder (demo--b)"), QStringLiteral("Trust parent folder (repo-worktrees)"),
          QStringLiteral("Don't trust")}, 0},
        {"gemini-auth-menu.txt", "Get started", "How would you like to authenticate for this project?",
         {QStringLiteral("Sign in with Google"), QStringLiteral("Use Gemini API Key"), QStringLiteral("Vertex AI")}, 0},
        {"codex-sign-in.txt", "Welcome to Codex, OpenAI's command-line coding agent",
         "Welcome to Codex, OpenAI's command-line coding agent",
         {QStringLiteral("Sign in with ChatGPT"), QStringLiteral("Sign in with Device Code"),
          QStringLiteral("Sign in another way")}, 0},
        {"claude-permission-built.txt", "Tool use", "Do you want to proceed?",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don't ask again for npm test commands in /tmp/h8proj"),
          QStringLiteral("No, and tell Claude what to do differently (esc)")}, 0},
        {"codex-question-built.txt", "Question 2/3", "Which test runner should the new package use for its unit tests?",
         {QStringLiteral("Vitest"), QStringLiteral("Jest (recommended)"), QStringLiteral("Mocha")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        const auto question = onScreen(c.screen);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title, QString::fromUtf8(c.title));
        EXPECT_EQ(question->question, QString::fromUtf8(c.question));
        EXPECT_EQ(question->options, c.options);
        EXPECT_EQ(question->selected, c.selected);
    }
    EXPECT_EQ(onScreen("claude-api-key.txt")->text(),
              QStringLiteral("Detected a custom API key in your environment. Do you want to use this API key?"));
    EXPECT_EQ(onScreen("claude-trust-repository.txt")->text(), QStringLiteral("Trust this repository?"));
}

// Input boxes, busy screens and lists are no questions: a prompt may go there.
TEST(CliQuestion, InputBoxesAndListsAreNoQuestion)
{
    for (const char *screen : {"claude-input-empty.txt", "claude-input-draft.txt", "claude-input-wrapped.txt",
                               "claude-input-bypass.txt", "claude-busy-retrying.txt", "codex-input-placeholder.txt",
                               "codex-input-draft.txt", "gemini-input-draft-built.txt", "gemini-input-yolo.txt",
                               "gemini-input-autoedit.txt", "claude-refusal-root.txt"})
        EXPECT_FALSE(onScreen(screen)) << screen;

    const QString rule(40, QChar(0x2500));
    const QStringList cases[] = {
        // A wrapped draft in claude's box, under and over its rules.
        {rule, QStringLiteral("❯ fix the parser and then"), QStringLiteral("  run every test"), rule},
        // A two-line prompt echoed above the input box.
        {QStringLiteral("❯ first line of the prompt"), QStringLiteral("  second line"), QString(), rule,
         QStringLiteral("❯"), rule, QStringLiteral("  ⏵⏵ bypass permissions on")},
        // Gemini's box in yolo mode under an echoed prompt and a bulleted answer.
        {QStringLiteral(" > say hi"), QStringLiteral("   and more"), QStringLiteral(" * one"), QStringLiteral(" * two"),
         rule, QStringLiteral(" YOLO Ctrl+Y"), QStringLiteral(" *   Type your message or @path/to/file")},
        // Numbered tips with nothing selected, and a menu whose answers are not 1 and 2.
        {QStringLiteral("Tips for getting started:"), QStringLiteral("1. Create GEMINI.md files"),
         QStringLiteral("2. /help for more information")},
        {QStringLiteral("Pick one?"), QStringLiteral("❯ 2. this"), QStringLiteral("  3. that")},
        // One answer alone is no menu.
        {QStringLiteral("Continue?"), QString(), QStringLiteral("❯ Yes"), QString(), QStringLiteral("enter to confirm")},
    };
    for (const QStringList &rows : cases)
        EXPECT_FALSE(CliQuestions::read(rows)) << rows.join(u'|').toStdString();

    // In a narrow pane the title wraps: it is its whole paragraph.
    const auto narrow = CliQuestions::read({rule, QStringLiteral("  Detected a custom API key in your"),
                                            QStringLiteral("  environment"), QString(),
                                            QStringLiteral("  Do you want to use this API key?"), QString(),
                                            QStringLiteral("    Yes"), QStringLiteral("  ❯ No (recommended)")});
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->title, QStringLiteral("Detected a custom API key in your environment"));
    EXPECT_TRUE(narrow->sameAs(*onScreen("claude-api-key.txt")));

    // A short question right under its rule is still a question.
    const auto resume = CliQuestions::read({rule, QStringLiteral(" Resume the session?"), QString(),
                                            QStringLiteral(" ❯ Yes"), QStringLiteral("   No"), QString(),
                                            QStringLiteral(" enter to confirm · esc to cancel")});
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->options, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
}

TEST(CliQuestion, SameQuestionAndKeysToAnAnswer)
{
    const auto a = onScreen("gemini-trust-worktree.txt");
    const auto b = onScreen("gemini-trust-folder.txt");
    ASSERT_TRUE(a && b);
    // Each worker's folder is named in the answers: still the same question.
    EXPECT_TRUE(a->sameAs(*b));
    EXPECT_FALSE(a->sameAs(*onScreen("claude-trust-repository.txt")));

    const auto trust = onScreen("claude-trust-repository.txt");
    EXPECT_EQ(CliQuestions::moveKeys(*trust, 1), QByteArray("\x1b[B"));
    EXPECT_EQ(CliQuestions::moveKeys(*trust, 0), QByteArray());
    EXPECT_EQ(CliQuestions::moveKeys(*trust, 2), QByteArray());
    EXPECT_EQ(CliQuestions::moveKeys(*onScreen("claude-api-key.txt"), 0), QByteArray("\x1b[A"));
    EXPECT_EQ(CliQuestions::moveKeys(*a, 2), QByteArray("\x1b[B\x1b[B"));
}
