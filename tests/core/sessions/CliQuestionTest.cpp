#include "core/sessions/CliQuestion.h"

#include "ScreenFixtures.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

namespace {

// As the status tick reads a screen: its last 60 rows.
std::optional<CliQuestion> onScreen(const char *name)
{
    return CliQuestions::read(bottomRows(screenRows(QString::fromLatin1(name)), 60));
}

using Kind = CliQuestion::Kind;
using Topic = CliQuestion::Topic;

} // namespace

// The CLIs' own questions as their pinned versions draw them, recorded in a new home and a
// new worktree (the first-run screens on an empty profile among them), and the dialogs built
// from their documented look.
TEST(CliQuestion, RecordedQuestionsInTheCliWords)
{
    const struct {
        const char *screen;
        Topic topic;
        const char *title;
        const char *question;
        const char *detail;
        QStringList options;
        int selected;
    } cases[] = {
        // claude's first run: theme (a check after the pointer), login, key, trust, bypass.
        {"claude-theme.txt", Topic::theme, "Choose the text style that looks best with your terminal",
         "Choose the text style that looks best with your terminal", "",
         {QStringLiteral("Auto (match terminal)"), QStringLiteral("Dark mode"), QStringLiteral("Light mode"),
          QStringLiteral("Dark mode (colorblind-friendly)"), QStringLiteral("Light mode (colorblind-friendly)"),
          QStringLiteral("Dark mode (ANSI colors only)"), QStringLiteral("Light mode (ANSI colors only)")}, 0},
        {"claude-login.txt", Topic::login,
         "Claude Code can be used with your Claude subscription or billed based on API usage through your Console account.",
         "Select login method:", "",
         {QStringLiteral("Claude account with subscription · Individual, Team, or Enterprise"),
          QStringLiteral("Anthropic Console account · API usage billing"),
          QStringLiteral("3rd-party platform · Bedrock, Microsoft Foundry, Google Vertex AI")}, 0},
        {"claude-login-console.txt", Topic::login, "Anthropic Console account", "How do you want to sign in?", "",
         {QStringLiteral("Sign in with your Console account (recommended)"),
          QStringLiteral("Create an API key (legacy) · adds a key to your Console workspace"), QStringLiteral("Go back")}, 0},
        // The CLI shows part of the key; none of it is repeated.
        {"claude-api-key.txt", Topic::apiKey, "Detected a custom API key in your environment",
         "Do you want to use this API key?", "ANTHROPIC_API_KEY: sk-\u2026",
         {QStringLiteral("Yes"), QStringLiteral("No (recommended)")}, 1},
        {"claude-trust-folder.txt", Topic::trust, "Trust this folder?", "Trust this folder?", "/tmp/h8proj",
         {QStringLiteral("No, exit"), QStringLiteral("Yes, I trust this folder")}, 0},
        {"claude-trust-repository.txt", Topic::trust, "Trust this repository?", "Trust this repository?",
         "/tmp/h8/repo\nOpened from /tmp/h8/repo-worktrees/demo--a",
         {QStringLiteral("No, exit"), QStringLiteral("Yes, I trust this repository")}, 0},
        {"claude-bypass-warning.txt", Topic::bypass, "WARNING: Claude Code running in Bypass Permissions mode",
         "WARNING: Claude Code running in Bypass Permissions mode",
         "In Bypass Permissions mode, Claude Code will not ask for your approval before running potentially dangerous "
         "commands.\nThis mode should only be used in a sandboxed container/VM that has restricted internet access and "
         "can easily be restored if damaged.",
         {QStringLiteral("No, exit"), QStringLiteral("Yes, I accept")}, 0},
        // codex: sign-in, and the folder's trust asked in the middle of a paragraph.
        {"codex-sign-in.txt", Topic::login, "Welcome to Codex, OpenAI's command-line coding agent",
         "Welcome to Codex, OpenAI's command-line coding agent", "Choose how you want to use Codex.",
         {QStringLiteral("Sign in with ChatGPT"), QStringLiteral("Sign in with Device Code"),
          QStringLiteral("Sign in another way")}, 0},
        {"codex-trust-folder.txt", Topic::trust, "Folder access", "Trust this folder?", "/tmp/h8/repo",
         {QStringLiteral("Trust and continue"), QStringLiteral("Back to Agent Command Center")}, 0},
        // gemini: auth choice and trust, in its frame.
        {"gemini-auth-menu.txt", Topic::login, "Get started", "How would you like to authenticate for this project?", "",
         {QStringLiteral("Sign in with Google"), QStringLiteral("Use Gemini API Key"), QStringLiteral("Vertex AI")}, 0},
        {"gemini-trust-worktree.txt", Topic::trust, "Do you trust the files in this folder?",
         "Do you trust the files in this folder?",
         "Trusting a folder allows Gemini CLI to load its local configurations, including custom commands, hooks, MCP "
         "servers, agent skills, and settings. These configurations could execute code on your behalf or change the "
         "behavior of the CLI.",
         {QStringLiteral("Trust folder (demo--b)"), QStringLiteral("Trust parent folder (repo-worktrees)"),
          QStringLiteral("Don't trust")}, 0},
        // Approvals name what they are for; other questions are only the user's. Claude sets its
        // command off with dashed lines inside the dialog.
        {"claude-permission-bash.txt", Topic::action, "Bash command", "Do you want to proceed?",
         "Commit the block\ngit add -A && git commit -q -m 'Add div'",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don't ask again for git add * and git commit * commands in /home/user/proj"),
          QStringLiteral("No")}, 0},
        // gemini frames the command in a box of its own inside the dialog.
        {"gemini-approval-shell.txt", Topic::action, "Shell  git add -A && git commit -q -m 'Add div'",
         "Allow execution of [Shell]?", "git add -A && git commit -q -m 'Add div'",
         {QStringLiteral("Allow once"), QStringLiteral("Allow for this session"), QStringLiteral("No, suggest changes (esc)")}, 0},
        {"claude-permission-built.txt", Topic::action, "Tool use", "Do you want to proceed?",
         "npm test -- --watch=false\nRun the test suite once",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don't ask again for npm test commands in /tmp/h8proj"),
          QStringLiteral("No, and tell Claude what to do differently (esc)")}, 0},
        {"codex-approval-built.txt", Topic::action, "Would you like to run the following command?",
         "Would you like to run the following command?",
         "Reason: the tests need the network to fetch fixtures\n$ curl -s https://example.com/fixtures.tar.gz | tar -xz -C "
         "tests/fixtures --strip-components=1",
         {QStringLiteral("Yes, proceed (y)"), QStringLiteral("Yes, and don't ask again for this command (a)"),
          QStringLiteral("No, and tell Codex what to do differently (esc)")}, 0},
        // Recorded on a careful worker's pane: codex's unframed approval under the worker's task,
        // the model's reason for running outside the sandbox worded as a question.
        {"codex-approval-worker-escalated.txt", Topic::action, "Would you like to run the following command?",
         "Would you like to run the following command?",
         "Environment: local\nReason: Do you want me to run mkdir -p build outside the sandbox?\n$ mkdir -p build",
         {QStringLiteral("Yes, proceed (y)"),
          QStringLiteral("Yes, and don't ask again for commands that start with `mkdir -p build` (p)"),
          QStringLiteral("No, and tell Codex what to do differently (esc)")}, 0},
        {"codex-question-built.txt", Topic::other, "Question 2/3",
         "Which test runner should the new package use for its unit tests?", "",
         {QStringLiteral("Vitest"), QStringLiteral("Jest (recommended)"), QStringLiteral("Mocha")}, 0},
        // Recorded through the program's own screen model on an empty profile, at a worker pane's
        // sizes on the run's board: codex wraps an answer's description to the pane's first
        // column, and draws its folder with no blank line under it.
        {"codex-sign-in-48x22.txt", Topic::login, "Welcome to Codex, OpenAI's command-line coding agent",
         "Welcome to Codex, OpenAI's command-line coding agent", "Choose how you want to use Codex.",
         {QStringLiteral("Sign in with ChatGPT"), QStringLiteral("Sign in with Device Code"),
          QStringLiteral("Sign in another way")}, 0},
        {"codex-trust-folder-48x15.txt", Topic::trust, "Folder access", "Trust this folder?", "/home/walker2/scr/proj-c48x15",
         {QStringLiteral("Trust and continue"), QStringLiteral("Back to Agent Command Center")}, 0},
        // Signed in, started with a model its catalogue upgrades (`-m gpt-5.6-sol`).
        {"codex-model-notice-80x24.txt", Topic::other, "Meet GPT-6 Sol", "Meet GPT-6 Sol",
         "Our latest Sol is more intelligent and more efficient so your usage limits go further. This model is a great "
         "daily driver for complex tasks, especially coding.",
         {QStringLiteral("Try new model"), QStringLiteral("Use existing model")}, 0},
        // gemini's logo and start-up tips stand right above its framed dialog, whose top a short
        // pane cuts (the question with it): the dialog is what its frame holds.
        {"gemini-auth-menu-48x22.txt", Topic::login, "Get started", "How would you like to authenticate for this project?", "",
         {QStringLiteral("Sign in with Google"), QStringLiteral("Use Gemini API Key"), QStringLiteral("Vertex AI")}, 0},
        {"gemini-trust-folder-48x15.txt", Topic::trust,
         "Trusting a folder allows Gemini CLI to load its local configurations, including custom commands, hooks, MCP "
         "servers, agent",
         "Trusting a folder allows Gemini CLI to load its local configurations, including custom commands, hooks, MCP "
         "servers, agent",
         "", {QStringLiteral("Trust folder (proj-g48x15)"), QStringLiteral("Trust parent folder (scr)"), QStringLiteral("Don't trust")}, 0},
        // claude's approvals in careful mode, of commands that name a login, a folder's access
        // or the bypass mode: actions, their command in the detail, "No" among their answers.
        {"claude-approval-npm-login-80x24.txt", Topic::action, "Bash command", "Do you want to proceed?",
         "Log in to the npm registry\nnpm login",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don\u2019t ask again for: npm login *"),
          QStringLiteral("Yes, and switch to auto mode \u00B7 auto mode handles these prompts for you"), QStringLiteral("No")}, 0},
        // An answer wrapped in a narrow pane is one answer.
        {"claude-approval-npm-login-48x15.txt", Topic::action, "Bash command", "Do you want to proceed?",
         "Log in to the npm registry\nnpm login",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don\u2019t ask again for: npm login *"),
          QStringLiteral("Yes, and switch to auto mode \u00B7 auto mode handles these prompts for you"), QStringLiteral("No")}, 0},
        {"claude-approval-test-login-80x24.txt", Topic::action, "Bash command", "Do you want to proceed?",
         "Run the login tests\npytest tests/test_login.py",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don\u2019t ask again for: pytest *"),
          QStringLiteral("Yes, and switch to auto mode \u00B7 auto mode handles these prompts for you"), QStringLiteral("No")}, 0},
        {"claude-approval-bypass-80x24.txt", Topic::action, "Bash command", "Do you want to proceed?",
         "Commit the bypass permissions notes\ngit commit -am \"Explain bypass permissions in the docs\"",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don\u2019t ask again for: git commit *"),
          QStringLiteral("Yes, and switch to auto mode \u00B7 auto mode handles these prompts for you"), QStringLiteral("No")}, 0},
        {"claude-approval-folder-access-80x24.txt", Topic::action, "Bash command", "Do you want to proceed?",
         "Give the team folder access\nchmod -R g+rX shared  # folder access for the team",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and don\u2019t ask again for: chmod *"),
          QStringLiteral("Yes, and switch to auto mode \u00B7 auto mode handles these prompts for you"), QStringLiteral("No")}, 0},
        {"claude-approval-compound-80x24.txt", Topic::action, "Bash command", "Do you want to proceed?",
         "Sign in and push\ncd /tmp && npm login && git push origin main\nThis command changes directory before running a "
         "version-control command, which can pick up untrusted hooks or repository configuration from the target "
         "directory. Approve only if you trust it.",
         {QStringLiteral("Yes"), QStringLiteral("Yes, and switch to auto mode \u00B7 auto mode handles these prompts for you"),
          QStringLiteral("No")}, 0},
        // A project's MCP server, each answer one however a narrow pane wraps it.
        {"claude-mcp-server-80x24.txt", Topic::other, "New MCP server found in this project: notes",
         "New MCP server found in this project: notes",
         "MCP servers may execute code or access system resources. All tool calls require approval. Learn more in the MCP "
         "documentation.",
         {QStringLiteral("Use this MCP server"), QStringLiteral("Use this and all future MCP servers in this project"),
          QStringLiteral("Continue without using this MCP server")}, 2},
        {"claude-mcp-server-48x22.txt", Topic::other, "New MCP server found in this project: notes",
         "New MCP server found in this project: notes",
         "MCP servers may execute code or access system resources. All tool calls require approval. Learn more in the MCP "
         "documentation.",
         {QStringLiteral("Use this MCP server"), QStringLiteral("Use this and all future MCP servers in this project"),
          QStringLiteral("Continue without using this MCP server")}, 2},
        // An edit of a file whose name says "trust", asked in claude's default mode.
        {"claude-approval-trust-store-80x24.txt", Topic::action, "Create file trust_store.py",
         "Do you want to create trust_store.py?", "1 TRUSTED = set()\n2\n3 def trust(path):\n4     TRUSTED.add(path)",
         {QStringLiteral("Yes"),
          QStringLiteral("Yes, and switch to accept edits (auto-approve file edits and common file commands) for this session "
                         "(shift+tab)"),
          QStringLiteral("No")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        const auto question = onScreen(c.screen);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->isSetup(), c.topic != Topic::action && c.topic != Topic::other);
        EXPECT_EQ(question->kind, Kind::menu);
        EXPECT_EQ(question->topic, c.topic);
        EXPECT_EQ(question->title, QString::fromUtf8(c.title));
        EXPECT_EQ(question->question, QString::fromUtf8(c.question));
        EXPECT_EQ(question->detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(question->options, c.options);
        EXPECT_EQ(question->selected, c.selected);
    }
    EXPECT_EQ(onScreen("claude-api-key.txt")->text(),
              QStringLiteral("Detected a custom API key in your environment. Do you want to use this API key?"));
    EXPECT_EQ(onScreen("claude-trust-repository.txt")->text(), QStringLiteral("Trust this repository?"));
    // The theme's check stays on the current one as the pointer moves.
    EXPECT_EQ(onScreen("claude-theme-moved.txt")->selected, 1);
    EXPECT_EQ(onScreen("claude-theme-moved.txt")->options, onScreen("claude-theme.txt")->options);

    // claude's security notes ask only for Return.
    const auto notes = onScreen("claude-security-notes.txt");
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->kind, Kind::notice);
    EXPECT_EQ(notes->topic, Topic::securityNotes);
    EXPECT_EQ(notes->title, QStringLiteral("Security notes:"));
    EXPECT_EQ(notes->question, QStringLiteral("Press Enter to continue"));
    EXPECT_TRUE(notes->detail.startsWith(QStringLiteral("1. Claude can make mistakes. You're responsible")));
    EXPECT_TRUE(notes->options.isEmpty());
    EXPECT_TRUE(notes->isSetup());
}

// gemini's key field filled from GEMINI_API_KEY, at the board's pane sizes: a notice about the
// API key that submits it (Return) or goes back (Esc), whatever a short pane cut of its words or
// the key's shape; the key, shown in clear in the field and wrapped in a narrow one, is never in
// its words but masked. What each answer types, as gemini's own hint names it.
TEST(CliQuestion, AFilledKeyFieldIsSubmittedOrLeftOnItsNotice)
{
    const struct {
        const char *screen;
        const char *title;   // where the pane shows the dialog's top
        const char *masked;
    } cases[] = {
        {"gemini-api-key-env-99x22.txt", "Enter Gemini API Key", "AIza\u2026"},
        {"gemini-api-key-env-48x22.txt", "Enter Gemini API Key", "AIza\u2026"},
        {"gemini-api-key-env-48x15.txt", nullptr, "AIza\u2026"},
        {"gemini-api-key-env-48x13.txt", nullptr, "AIza\u2026"},
        {"gemini-api-key-env-48x11.txt", nullptr, "AIza\u2026"},
        {"gemini-api-key-env-40x10.txt", nullptr, "AIza\u2026"},   // the key wrapped in its field
        {"gemini-api-key-env-99x11.txt", nullptr, "AIza\u2026"},
        {"gemini-api-key-env-99x9.txt", nullptr, "AIza\u2026"},    // only the field and the hint
        {"gemini-api-key-env-plain-40x10.txt", nullptr, "\u2026"},   // a key of no known shape
    };
    const auto whole = onScreen("gemini-api-key-env-99x22.txt");
    ASSERT_TRUE(whole);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        const auto key = onScreen(c.screen);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->kind, Kind::notice);
        EXPECT_EQ(key->topic, Topic::apiKey);
        EXPECT_TRUE(key->isSetup());
        EXPECT_FALSE(key->cut);
        EXPECT_EQ(key->question, QStringLiteral("(Press Enter to submit, Esc to cancel, Ctrl+C to clear stored key)"));
        EXPECT_EQ(key->options, QStringList({QStringLiteral("Submit"), QStringLiteral("Cancel")}));
        if (c.title) {
            EXPECT_EQ(key->title, QString::fromUtf8(c.title));
        }
        EXPECT_TRUE(key->detail.endsWith(QString::fromUtf8(c.masked))) << key->detail.toStdString();
        const QString words = key->title + u'\n' + key->question + u'\n' + key->detail;
        for (const char *part : {"standin-gemini-key", "000"})
            EXPECT_FALSE(words.contains(QLatin1String(part))) << words.toStdString();
        EXPECT_TRUE(key->sameAs(*whole));
        EXPECT_EQ(CliQuestions::noticeKey(*key, 0, {}), QByteArray("\r"));
        EXPECT_EQ(CliQuestions::noticeKey(*key, 1, {}), QByteArray("\x1b"));
        EXPECT_TRUE(CliQuestions::noticeKey(*key, 2, {}).isEmpty());
    }
    // A notice that names no way back takes its Return alone; a menu takes no notice's key.
    const auto notes = onScreen("claude-security-notes.txt");
    EXPECT_EQ(CliQuestions::noticeKey(*notes, 0, {}), QByteArray("\r"));
    EXPECT_TRUE(CliQuestions::noticeKey(*notes, 1, {}).isEmpty());
    EXPECT_TRUE(CliQuestions::noticeKey(*onScreen("claude-trust-folder.txt"), 0, {}).isEmpty());
}

// A question is the same whatever the pane's size: a short pane scrolls the dialog's first
// lines into the scroll-back, claude draws its dialogs without blank lines and shows as many
// themes as fit, and a step before leaves its words above; a narrow one wraps its title and
// its key hints, and keeps the step before above the CLI's welcome.
TEST(CliQuestion, ShortAndNarrowPanesAskTheSameQuestion)
{
    const std::pair<const char *, const char *> pairs[] = {
        {"claude-theme.txt", "claude-theme-short.txt"},
        {"claude-trust-folder.txt", "claude-trust-folder-short.txt"},
        {"claude-bypass-warning.txt", "claude-bypass-warning-short.txt"},
        // The board's panes: 48 columns, as the status tick read them on the way.
        {"claude-theme.txt", "claude-theme-narrow.txt"},         // the pointer 16 rows above the wrapped hints
        {"claude-theme.txt", "claude-theme-narrow-one.txt"},     // one theme, its check beside it
        {"claude-api-key.txt", "claude-api-key-narrow.txt"},     // an earlier screen's rows under it
        {"claude-security-notes.txt", "claude-security-notes-narrow.txt"},   // the theme's words above
        {"claude-security-notes.txt", "claude-security-notes-stale-theme.txt"},   // and its pointer
        {"claude-trust-repository.txt", "claude-trust-repository-narrow.txt"},
        {"claude-bypass-warning.txt", "claude-bypass-warning-narrow.txt"},   // its title on two lines
        // codex and gemini at a worker pane's sizes, recorded on an empty profile.
        {"codex-sign-in.txt", "codex-sign-in-80x24.txt"},
        {"codex-sign-in.txt", "codex-sign-in-48x22.txt"},         // descriptions wrapped to the first column
        {"codex-sign-in.txt", "codex-sign-in-48x15.txt"},         // descriptions left out
        {"codex-sign-in-other.txt", "codex-sign-in-other-48x15.txt"},
        {"codex-trust-folder.txt", "codex-trust-folder-80x24.txt"},
        {"codex-trust-folder.txt", "codex-trust-folder-48x22.txt"},
        {"codex-trust-folder.txt", "codex-trust-folder-48x15.txt"}, // no blank lines
        {"codex-model-notice-80x24.txt", "codex-model-notice-48x15.txt"},
        {"gemini-auth-menu.txt", "gemini-auth-menu-80x24.txt"},
        {"gemini-auth-menu.txt", "gemini-auth-menu-48x22.txt"},   // its frame's top right under the tips
        {"gemini-trust-folder.txt", "gemini-trust-folder-80x24.txt"},
        {"gemini-trust-folder.txt", "gemini-trust-folder-48x22.txt"},
        {"claude-approval-npm-login-80x24.txt", "claude-approval-npm-login-48x15.txt"},
        {"claude-approval-npm-login-80x24.txt", "claude-approval-npm-login-48x13.txt"},
        {"claude-mcp-server-80x24.txt", "claude-mcp-server-48x15.txt"},   // an answer wrapped
    };
    for (const auto &[wide, small] : pairs) {
        SCOPED_TRACE(small);
        const auto a = onScreen(wide);
        const auto b = onScreen(small);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->sameAs(*b));
        EXPECT_EQ(a->text(), b->text());
    }
    EXPECT_EQ(onScreen("claude-theme-short.txt")->options, QStringList{QStringLiteral("Auto (match terminal)")});
    EXPECT_EQ(onScreen("claude-theme-narrow.txt")->options, onScreen("claude-theme.txt")->options);
    EXPECT_EQ(onScreen("claude-bypass-warning-narrow.txt")->detail, onScreen("claude-bypass-warning.txt")->detail);

    // Unlike a set-up question, an approval is the same only for the same command.
    const QStringList rows = screenRows(QStringLiteral("codex-approval-built.txt"));
    QStringList other = rows;
    other.replaceInStrings(QStringLiteral("curl -s https://example.com/fixtures.tar.gz"),
                           QStringLiteral("curl -s https://example.com/other.tar.gz   "));
    const auto command = CliQuestions::read(rows);
    const auto another = CliQuestions::read(other);
    ASSERT_TRUE(command && another);
    EXPECT_TRUE(command->sameAs(*CliQuestions::read(rows)));
    EXPECT_FALSE(command->sameAs(*another));
    EXPECT_TRUE(another->detail.contains(QStringLiteral("other.tar.gz")));
    // One approval read into other lines after a redraw (its command in the question, or set
    // off above it) is still the one approval; another command, or its words in another order,
    // is not.
    CliQuestion parted;
    parted.topic = CliQuestion::Topic::action;
    parted.title = QStringLiteral("Bash command");
    parted.detail = QStringLiteral("Commit the block\ngit add -A && git commit -q -m 'Add div'");
    parted.question = QStringLiteral("Do you want to proceed?");
    parted.options = {QStringLiteral("Yes"), QStringLiteral("Yes, and don't ask again"), QStringLiteral("No")};
    CliQuestion joined = parted;
    joined.detail = QStringLiteral("Commit the block");
    joined.question = QStringLiteral("git add -A && git commit -q -m 'Add div' Do you want to proceed?");
    EXPECT_TRUE(parted.sameAs(joined));
    EXPECT_TRUE(joined.sameAs(parted));
    CliQuestion otherCommand = joined;
    otherCommand.question = QStringLiteral("git add -A && git commit -q -m 'Add mod' Do you want to proceed?");
    EXPECT_FALSE(parted.sameAs(otherCommand));
    CliQuestion reordered = parted;
    reordered.detail = QStringLiteral("Commit the block\ngit commit -q -m 'Add div' && git add -A");
    EXPECT_FALSE(parted.sameAs(reordered));
    // A set-up screen a redraw read otherwise (its folder's wrapped line taken for its question,
    // or into its title) is still that screen while its answers stand; other answers are not.
    const CliQuestion trust = *onScreen("codex-trust-folder.txt");
    CliQuestion reread = trust;
    reread.question = QStringLiteral("avrit-revozev-wink-3f2a");
    EXPECT_TRUE(trust.sameAs(reread));
    EXPECT_TRUE(reread.sameAs(trust));
    reread = trust;
    reread.title = QStringLiteral("Folder access. avrit-revozev-wink-3f2a");
    EXPECT_TRUE(trust.sameAs(reread));
    reread.question = QStringLiteral("avrit-revozev-wink-3f2a");
    EXPECT_FALSE(trust.sameAs(reread)) << "neither its title nor its question";
    reread = trust;
    reread.question = QStringLiteral("avrit-revozev-wink-3f2a");
    reread.options.last() = QStringLiteral("Quit");
    EXPECT_FALSE(trust.sameAs(reread));
    // Set-up questions of two CLIs are not alike.
    EXPECT_FALSE(onScreen("codex-trust-folder.txt")->sameAs(*onScreen("claude-trust-folder.txt")));
    EXPECT_FALSE(onScreen("codex-sign-in.txt")->sameAs(*onScreen("codex-sign-in-other.txt")));
    // A screen a CLI shows once is that screen whatever words a short pane or a redraw left the
    // reader to take for its question: a line of the themes, the bypass warning's title cut short.
    const CliQuestion theme = *onScreen("claude-theme.txt");
    CliQuestion misread = *onScreen("claude-theme-short.txt");
    misread.title = misread.question = QStringLiteral("Dark mode");
    EXPECT_TRUE(theme.sameAs(misread));
    EXPECT_TRUE(misread.sameAs(theme));
    const CliQuestion bypass = *onScreen("claude-bypass-warning.txt");
    CliQuestion cutTitle = bypass;
    cutTitle.title = cutTitle.question = QStringLiteral("WARNING: Claude Code running in Bypass Permiss");
    EXPECT_TRUE(bypass.sameAs(cutTitle));
    cutTitle.options.removeLast();
    EXPECT_FALSE(bypass.sameAs(cutTitle)) << "other answers";
    EXPECT_FALSE(theme.sameAs(*onScreen("claude-api-key.txt")));
}

// claude scrolls an approval's answers in a pane too short for them, arrows on the first and
// the last it shows: "No" is then off the screen. A card with some of them could not decline
// the command: the approval is the user's, in claude's words and cut, until the pane shows
// them all.
TEST(CliQuestion, AnApprovalShownInPartIsTheUsersTillItsAnswersShow)
{
    const struct {
        const char *screen;
        const char *title;
    } cut[] = {
        {"claude-approval-npm-login-48x11.txt", "Log in to the npm registry"},   // three "Yes" shown, "No" below
        {"claude-approval-npm-login-40x10.txt", "Log in to the npm registry"},
        {"claude-approval-test-login-48x11.txt", "Run the login tests"},
        {"claude-approval-bypass-40x10.txt", "git commit -am \"Explain bypass permissions in the docs\""},
        {"claude-approval-compound-40x10.txt", "from the target directory. Approve only if you trust it."},
        {"claude-approval-trust-store-40x10.txt", "4     TRUSTED.add(path)"},
        {"claude-approval-commit-48x11.txt", "git add -A && git commit -q -m 'Add add'"},
        {"claude-approval-commit-40x10.txt", "git add -A && git commit -q -m 'Add add'"},
        // The pointer on the lowest shown "Yes" hides the arrow under it: "No" is still below.
        {"claude-approval-commit-48x11-down2.txt", "git add -A && git commit -q -m 'Add add'"},
        // codex cuts its answers with no arrow, a note of the lines it left out above them.
        {"codex-approval-npm-login-48x11.txt", "Would you like to run the following command?"},
        {"codex-approval-npm-login-40x10.txt", "Would you like to run the following command?"},
    };
    for (const auto &c : cut) {
        SCOPED_TRACE(c.screen);
        const auto question = onScreen(c.screen);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->kind, Kind::unrecognised);
        EXPECT_EQ(question->topic, Topic::action);
        EXPECT_FALSE(question->isSetup());
        EXPECT_EQ(question->title, QString::fromUtf8(c.title));
        EXPECT_TRUE(question->question.startsWith(QStringLiteral("Do you want to"))
                    || question->question.startsWith(QStringLiteral("Would you like to")))
            << question->question.toStdString();
        // The answers it shows, for information: "Yes" ones only, "No" below the pane.
        EXPECT_TRUE(question->cut);
        EXPECT_GE(question->options.size(), 2);
        for (const QString &answer : question->options)
            EXPECT_TRUE(answer.startsWith(QStringLiteral("Yes"))) << answer.toStdString();
        EXPECT_FALSE(question->sameAs(*onScreen("claude-approval-npm-login-80x24.txt")));
    }
    // The same approval cut at two heights shows other answers, and is one question.
    EXPECT_TRUE(onScreen("claude-approval-npm-login-48x11.txt")->sameAs(*onScreen("claude-approval-npm-login-40x10.txt")));
    // Every approval read as a menu, at any height, ends with its "No".
    for (const char *screen : {"claude-approval-npm-login-80x24.txt", "claude-approval-npm-login-48x15.txt",
                               "claude-approval-npm-login-48x13.txt", "claude-approval-test-login-80x24.txt",
                               "claude-approval-bypass-80x24.txt", "claude-approval-compound-80x24.txt",
                               "claude-approval-trust-store-48x11.txt",
                               "claude-permission-bash.txt", "gemini-approval-shell.txt", "codex-approval-built.txt",
                               // gemini cuts the command's box in a short pane, never its answers.
                               "gemini-approval-npm-login-48x11.txt", "gemini-approval-npm-login-40x10.txt",
                               "codex-approval-npm-login-80x24.txt"}) {
        SCOPED_TRACE(screen);
        const auto question = onScreen(screen);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->kind, Kind::menu);
        EXPECT_TRUE(question->options.last().startsWith(QStringLiteral("No"))) << question->options.last().toStdString();
    }
}

// gemini's logo, its version and its start-up tips stand above each of its first-run dialogs, at
// every pane size: never a question's words. A dialog it closed, with its words under it
// (restarting once the folder is trusted), asks nothing any more.
TEST(CliQuestion, GeminiStartUpIsNoWordOfItsQuestions)
{
    for (const char *screen : {"gemini-trust-folder-80x24.txt", "gemini-trust-folder-48x22.txt", "gemini-trust-folder-48x15.txt",
                               "gemini-trust-folder-90x12.txt", "gemini-auth-menu-80x24.txt", "gemini-auth-menu-48x22.txt",
                               "gemini-auth-menu-48x15.txt", "gemini-auth-menu-90x12.txt", "gemini-api-key-80x24.txt",
                               "gemini-api-key-48x22.txt", "gemini-api-key-48x15.txt"}) {
        SCOPED_TRACE(screen);
        const QStringList rows = bottomRows(screenRows(QString::fromLatin1(screen)), 60);
        const CliQuestion question = CliQuestions::read(rows).value_or(CliQuestions::unrecognised(bottomRows(rows, 40)));
        const QString words = question.title + u'\n' + question.question + u'\n' + question.detail;
        EXPECT_FALSE(question.text().isEmpty());
        for (const QString &startUp : {QStringLiteral("Tips for getting started"), QStringLiteral("GEMINI.md"),
                                       QStringLiteral("Gemini CLI v"), QStringLiteral("Skipping project agents")})
            EXPECT_FALSE(words.contains(startUp)) << words.toStdString();
        EXPECT_FALSE(std::any_of(words.begin(), words.end(), [](QChar c) { return c >= QChar(0x2580) && c <= QChar(0x259F); }))
            << words.toStdString();
    }
    EXPECT_EQ(onScreen("gemini-trust-folder-90x12.txt")->topic, Topic::trust);

    // Trusted, gemini starts again under the answered dialog: the screen it shows meanwhile.
    QStringList restarting = screenRows(QStringLiteral("gemini-auth-menu-80x24.txt"));
    const qsizetype notice = restarting.indexOf(QStringLiteral(" Gemini CLI is restarting to apply the trust changes..."));
    ASSERT_GT(notice, 0);
    restarting = restarting.mid(0, notice + 1);
    EXPECT_FALSE(CliQuestions::read(restarting));
    restarting.removeLast();
    ASSERT_TRUE(CliQuestions::read(restarting));
    EXPECT_EQ(CliQuestions::read(restarting)->topic, Topic::trust);
}

// What the reader cannot read is the user's, in the CLI's last words: never a key typed into a
// field, nor the key hints under it.
TEST(CliQuestion, AnUnreadScreenSaysTheCliLastWords)
{
    const struct {
        const char *screen;
        const char *words;
    } cases[] = {
        {"claude-login-code.txt", "Paste code here if prompted"},
        {"codex-api-key.txt", "Detected OPENAI_API_KEY environment variable. Paste a different key if you prefer to use "
                              "another account."},
        {"codex-api-key-field.txt", "Paste or type your API key below."},
        {"codex-api-key-field-48x15.txt", "Paste or type your API key below."},
        {"codex-api-key-typed-48x15.txt", "Paste or type your API key below."},
        {"codex-api-key-env-80x24.txt", "Detected OPENAI_API_KEY environment variable. Paste a different key if you prefer to "
                                        "use another account."},
        // gemini's dialogs are framed: its words are what the frame holds, its first line the
        // title where the pane shows it, never the field for the key.
        {"gemini-api-key-80x24.txt", "Enter Gemini API Key. Please enter your Gemini API key. It will be securely stored in "
                                     "your system keychain. You can get an API key from https://aistudio.google.com/app/apikey"},
        {"gemini-api-key-48x22.txt", "Enter Gemini API Key. Please enter your Gemini API key. It will be securely stored in "
                                     "your system keychain. You can get an API key from https://aistudio.google.com/app/apikey"},
        {"gemini-api-key-48x15.txt", "Please enter your Gemini API key. It will be securely stored in your system keychain. "
                                     "You can get an API key from https://aistudio.google.com/app/apikey"},
        // Too short, the dialog to choose how to sign in is drawn without its pointer.
        {"gemini-auth-menu-48x15.txt", "No authentication method selected."},
        {"gemini-auth-menu-90x12.txt", "No authentication method selected."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_FALSE(onScreen(c.screen));
        const CliQuestion unread = CliQuestions::unrecognised(screenRows(QString::fromLatin1(c.screen)));
        EXPECT_EQ(unread.kind, Kind::unrecognised);
        EXPECT_EQ(unread.text(), QString::fromUtf8(c.words));
        EXPECT_FALSE(unread.isSetup());
        EXPECT_FALSE(unread.text().contains(QStringLiteral("sk-dummy")));
        EXPECT_FALSE(unread.text().contains(QStringLiteral("Paste your API key here")));
    }
    // A key hint wrapped in a narrow pane ends in a word of its own.
    EXPECT_EQ(CliQuestions::unrecognised({QStringLiteral(" Paste code here"), QString(),
                                          QStringLiteral(" enter to continue · ctrl+t to disable"), QStringLiteral(" highlighting")})
                  .text(),
              QStringLiteral("Paste code here"));
    // Words right above such a hint, as claude's theme in a pane of five rows leaves them.
    EXPECT_EQ(CliQuestions::unrecognised({QStringLiteral(" Choose the text style"), QStringLiteral(" enter to continue · ctrl+t to disable"),
                                          QStringLiteral(" highlighting")})
                  .text(),
              QStringLiteral("Choose the text style"));
    EXPECT_EQ(CliQuestions::unrecognised(screenRows(QStringLiteral("claude-theme-48x5.txt"))).kind, Kind::unrecognised);
    EXPECT_EQ(CliQuestions::unrecognised({QStringLiteral("Your key: sk-ant-api03-abcdef"), QString()}).text(),
              QStringLiteral("Your key: sk-\u2026"));
}

// Input boxes, busy screens and lists are no questions: a prompt may go there.
TEST(CliQuestion, InputBoxesAndListsAreNoQuestion)
{
    for (const char *screen : {"claude-input-empty.txt", "claude-input-draft.txt", "claude-input-wrapped.txt",
                               "claude-input-bypass.txt", "claude-busy-retrying.txt", "claude-input-stale-row-built.txt",
                               "codex-input-placeholder.txt", "codex-input-draft.txt", "gemini-input-draft-built.txt",
                               "gemini-input-yolo.txt", "gemini-input-autoedit.txt", "claude-refusal-root.txt",
                               // the answered bypass warning's last rows, left under the box drawn over it
                               "claude-input-bypass-stale-narrow.txt",
                               // codex's stars over its box, its footer under them (its warning too)
                               "codex-input-stars-80x24.txt", "codex-input-stars-marker-80x24.txt",
                               "codex-input-stars-48x15.txt",
                               // a line codex wrote past its drawing while it started, left over the box's
                               // bottom row
                               "codex-input-stray-line-answered.txt"})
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
        // The same stray line under a draft: no answer of a list, nor a bridge to the footer.
        {QString(), QStringLiteral("› Say hi from the terminal"),
         QStringLiteral("                          ning at /tmp/h8home/.codex; waiting up to 30s before retrying startup"),
         QStringLiteral("  GPT-6.3-Astra default · /tmp/h8proj"), QStringLiteral("  ← for agents · ? for shortcuts")},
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

// A folder too long for its line: codex and claude break it where the line is full, inside a
// word ("…/home/o" over "rch/clone/…"). The question names the folder as the CLI wrote it, the
// same at every pane width (so workers asked about one folder name it alike).
TEST(CliQuestion, AFolderBrokenAcrossLinesIsTheFolder)
{
    const QString codex = QStringLiteral("/tmp/qt_temp-MrPGVN/tmp/Kavrit-wXfWnu/home/orch/clone/kavrit-revozev-smile-function-3f2a/"
                                         ".kavrit-worktrees/orch/block-a");
    const QString repo = QStringLiteral("/tmp/qt_temp-jaFAnC/tmp/Kavrit-TwUeAb/tmp/Kavrit-CKyWJd");
    const QString claude = repo + QStringLiteral("\nOpened from ") + repo
                           + QStringLiteral("-worktrees/.kavrit-worktrees/calc-project/kavrit-revozev-calculator-functions--b2");
    const std::pair<const char *, QString> cases[] = {
        {"codex-trust-folder-long-80x24.txt", codex},
        {"codex-trust-folder-long-48x22.txt", codex},
        {"codex-trust-folder-long-48x15.txt", codex},   // no blank lines
        {"claude-trust-repository-long-80x24.txt", claude},
        {"claude-trust-repository-long-48x22.txt", claude},
        // A path that filled its line exactly, the next line a line of its own.
        {"claude-trust-repository-narrow.txt",
         QStringLiteral("/tmp/qt_temp-ymKYLY/home/user1/calc-project\nOpened from /tmp/qt_temp-ymKYLY/home/user1/.kavrit-worktrees/"
                        "calc-project/kavrit-revozev-calculator-functions--b2")},
    };
    for (const auto &[screen, folder] : cases) {
        SCOPED_TRACE(screen);
        const auto question = onScreen(screen);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->topic, Topic::trust);
        EXPECT_EQ(question->detail, folder);
        EXPECT_EQ(question->options.size(), 2);
    }
    EXPECT_TRUE(onScreen("codex-trust-folder-long-48x22.txt")->sameAs(*onScreen("codex-trust-folder-long-80x24.txt")));
}

// A pane of six or seven rows cuts codex's trust dialog at the bottom: its answers are below the
// pane. It reads in its own words from its top, cut, never as the last lines the pane kept
// ("settings. Folder settings can run code … Your"); a screen closed at its last row (a key
// hint, a frame's edge) is none.
TEST(CliQuestion, ADialogCutAtThePaneBottomIsReadFromItsTop)
{
    for (const char *screen : {"codex-trust-folder-48x6.txt", "codex-trust-folder-48x7.txt"}) {
        SCOPED_TRACE(screen);
        const QStringList rows = screenRows(QString::fromLatin1(screen));
        EXPECT_FALSE(CliQuestions::read(rows));
        const auto cut = CliQuestions::cutOff(rows);
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->kind, Kind::unrecognised);
        EXPECT_TRUE(cut->cut);
        EXPECT_EQ(cut->topic, Topic::trust);
        EXPECT_EQ(cut->text(), QStringLiteral("Folder access. Trust this folder?"));
        EXPECT_TRUE(cut->options.isEmpty());
    }
    for (const char *screen : {"codex-trust-folder-48x15.txt", "gemini-api-key-48x15.txt", "claude-theme-48x5.txt",
                               "codex-api-key-field-48x15.txt", "gemini-auth-menu-90x12.txt", "codex-sessions-48x22.txt"})
        EXPECT_FALSE(CliQuestions::cutOff(screenRows(QString::fromLatin1(screen)))) << screen;
}

// Short of rows, claude leaves a first-run dialog's answers out: every theme in a pane of nine
// rows (its words, then the preview and the key hints), all of its trust's but the pointer's
// (the key hints right under it). Each reads in the dialog's words, cut, offering none of its
// answers: never the preview nor the pane's last lines as its question. The same dialogs in a
// pane with the rows for them read whole.
TEST(CliQuestion, ADialogWhoseAnswersAShortPaneLeftOutIsItsWordsCut)
{
    const struct {
        const char *screen;
        const char *whole;
        Topic topic;
        const char *text;
        QStringList shown;
        qsizetype answers;
    } cases[] = {
        {"claude-theme-48x9.txt", "claude-theme-narrow.txt", Topic::theme,
         "Choose the text style that looks best with your terminal", {}, 7},
        {"claude-trust-folder-48x9.txt", "claude-trust-folder-48x22.txt", Topic::trust, "Trust this folder?",
         {QStringLiteral("No, exit")}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        const auto cut = onScreen(c.screen);
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->kind, Kind::unrecognised);
        EXPECT_TRUE(cut->cut);
        EXPECT_EQ(cut->topic, c.topic);
        EXPECT_EQ(cut->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(cut->options, c.shown);
        const auto whole = onScreen(c.whole);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->kind, Kind::menu);
        EXPECT_EQ(whole->topic, c.topic);
        EXPECT_EQ(whole->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(whole->options.size(), c.answers);
    }
    EXPECT_TRUE(onScreen("claude-trust-folder-48x9.txt")->detail.startsWith(QStringLiteral("/tmp/qt_temp-")));
    // Key hints under words that ask no first-run question, or a field's, leave nothing out.
    EXPECT_FALSE(CliQuestions::read({QStringLiteral(" Indexing the repository"), QString(),
                                     QStringLiteral(" enter to continue · esc to cancel")}));
    EXPECT_FALSE(onScreen("codex-api-key-field-48x15.txt"));
}

// codex's agent command center, where "Back to Agent Command Center" on its trust screen takes
// it: a list of the user's other tasks, no dialog. It is no question at any pane size, its rows
// no answers, and the worker has left its task for it; no dialog is that.
TEST(CliQuestion, TheCliOwnListOfTasksIsNoQuestion)
{
    const std::pair<const char *, const char *> lists[] = {
        {"codex-sessions-80x24.txt", "Agent command center"},
        {"codex-sessions-48x22.txt", "Agent command center"},
        {"codex-sessions-48x11.txt", "Agent command center"},
        {"codex-sessions-40x10.txt", "Command Center"},
        {"codex-sessions-empty-48x15.txt", "Agent command center"},   // no task yet
    };
    for (const auto &[screen, name] : lists) {
        SCOPED_TRACE(screen);
        const QStringList rows = bottomRows(screenRows(QString::fromLatin1(screen)), 60);
        EXPECT_FALSE(CliQuestions::read(rows));
        EXPECT_EQ(CliQuestions::leftTask(rows), QString::fromLatin1(name));
    }
    for (const char *screen : {"codex-trust-folder-80x24.txt", "codex-trust-folder-48x15.txt", "codex-input-placeholder.txt",
                               "codex-sign-in-48x22.txt", "claude-theme.txt", "gemini-auth-menu-48x22.txt"})
        EXPECT_FALSE(CliQuestions::leftTask(bottomRows(screenRows(QString::fromLatin1(screen)), 60))) << screen;
}

TEST(CliQuestion, SameQuestionAndKeysToAnAnswer)
{
    const auto a = onScreen("gemini-trust-worktree.txt");
    const auto b = onScreen("gemini-trust-folder.txt");
    ASSERT_TRUE(a && b);
    // Each worker's folder is named in the answers: still the same question.
    EXPECT_TRUE(a->sameAs(*b));
    EXPECT_FALSE(a->sameAs(*onScreen("claude-trust-repository.txt")));

    // The keys are the terminal's in the modes the CLI turned on: its cursor keys in
    // application mode are SS3.
    const CliQuestions::MenuKeys normal;
    const CliQuestions::MenuKeys application{"\x1bOA", "\x1bOB", "\r"};
    const auto trust = onScreen("claude-trust-repository.txt");
    EXPECT_EQ(CliQuestions::moveKeys(*trust, 1, normal), QByteArray("\x1b[B"));
    EXPECT_EQ(CliQuestions::moveKeys(*trust, 1, application), QByteArray("\x1bOB"));
    EXPECT_EQ(CliQuestions::moveKeys(*trust, 0, normal), QByteArray());
    EXPECT_EQ(CliQuestions::moveKeys(*trust, 2, normal), QByteArray());
    EXPECT_EQ(CliQuestions::moveKeys(*onScreen("claude-api-key.txt"), 0, normal), QByteArray("\x1b[A"));
    EXPECT_EQ(CliQuestions::moveKeys(*onScreen("claude-api-key.txt"), 0, application), QByteArray("\x1bOA"));
    EXPECT_EQ(CliQuestions::moveKeys(*a, 2, application), QByteArray("\x1bOB\x1bOB"));

    // The answer chosen on one screen of a question, on another: in its words wherever that
    // list shows it; nowhere on a list that does not show it, nor where its words differ.
    const CliQuestion themes = *onScreen("claude-theme.txt");
    CliQuestion scrolled = themes;
    scrolled.options = {QStringLiteral("Dark mode")};
    CliQuestion cut = themes;
    cut.options[1] = QStringLiteral("Dark m\u2026");
    const struct {
        const char *name;
        CliQuestion shown;
        int option;
        int at;
    } cases[] = {
        {"the same list", themes, 1, 1},
        {"a list scrolled to it", scrolled, 1, 0},
        {"a list scrolled past it", scrolled, 0, -1},
        {"a list as long, its words otherwise", cut, 1, -1},
        {"out of range", themes, 9, -1},
        {"a notice, by place", *onScreen("claude-security-notes.txt"), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CliQuestion &from = c.shown.kind == CliQuestion::Kind::notice ? c.shown : themes;
        EXPECT_EQ(CliQuestions::answerOn(from, c.option, c.shown), c.at);
    }
}
