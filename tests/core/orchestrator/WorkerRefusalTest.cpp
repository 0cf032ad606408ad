#include "core/orchestrator/WorkerRefusal.h"
#include "tests/core/sessions/ScreenFixtures.h"
#include "tests/core/transcripts/Fixtures.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

using Kind = WorkerRefusal::Kind;

} // namespace

// What the pinned CLIs print when they refuse (recorded from claude 2.1.358, codex 0.177 and
// gemini 0.72 on an empty profile, and from the shells), and what they print otherwise.
TEST(WorkerRefusals, ReadsTheCliWords)
{
    struct Case {
        const char *cli;
        QString output;
        std::optional<int> status;
        std::optional<Kind> kind;
        QString words;
    } cases[] = {
        {"claude", "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons", 1,
         Kind::bypassAsRoot,
         "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons"},
        {"claude", QStringLiteral("Not logged in \u00B7 Please run /login"), 1, Kind::notSignedIn,
         QStringLiteral("Not logged in \u00B7 Please run /login")},
        {"codex",
         "WARNING: proceeding, even though we could not create PATH aliases\nReading prompt from stdin...\n"
         "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.",
         1, Kind::notSignedIn, "Error: Not logged in. Run `codex login` or set CODEX_API_KEY."},
        {"codex", "Missing environment variable: `OPENAI_API_KEY`.", 1, Kind::notSignedIn,
         "Missing environment variable: `OPENAI_API_KEY`."},
        {"gemini",
         "Please set an Auth method in your /home/u/.gemini/settings.json or specify one of the following "
         "environment variables before running: GEMINI_API_KEY, GOOGLE_GENAI_USE_VERTEXAI, GOOGLE_GENAI_USE_GCA",
         41, Kind::notSignedIn,
         "Please set an Auth method in your /home/u/.gemini/settings.json or specify one of the following "
         "environment variables before running: GEMINI_API_KEY, GOOGLE_GENAI_USE_VERTEXAI, GOOGLE_GENAI_USE_GCA"},
        // gemini's gateway sign-in, which a headless turn refuses before it starts.
        {"gemini", "Invalid auth method selected.", 41, Kind::notSignedIn, "Invalid auth method selected."},
        // On a screen, inside the CLI's frame.
        {"claude", QStringLiteral("\u2502 Invalid API key \u00B7 Fix external API key \u2502\n\u2570\u2500\u2500\u256F"),
         std::nullopt, Kind::notSignedIn, QStringLiteral("Invalid API key \u00B7 Fix external API key")},
        {"gemini",
         "Approval mode overridden to \"default\" because the current folder is not trusted.\n"
         "Gemini CLI is not running in a trusted directory. To proceed, either use `--skip-trust`, set the "
         "`GEMINI_CLI_TRUST_WORKSPACE=true` environment variable, or trust this directory in interactive mode.",
         55, Kind::untrusted,
         "Gemini CLI is not running in a trusted directory. To proceed, either use `--skip-trust`, set the "
         "`GEMINI_CLI_TRUST_WORKSPACE=true` environment variable, or trust this directory in interactive mode."},
        // A CLI given an option it does not know; gemini prints its help after saying so.
        {"claude", "error: unknown option '--setting-sources'", 1, Kind::tooOld,
         "error: unknown option '--setting-sources'"},
        {"gemini", "Unknown argument: skip-trust\nUsage: gemini [options] [command]\n\n  -h, --help  Show help  [boolean]",
         1, Kind::tooOld, "Unknown argument: skip-trust"},
        {"codex", "error: unexpected argument '--skip-git-repo-check' found\n\nUsage: codex exec [OPTIONS] [PROMPT]", 2,
         Kind::tooOld, "error: unexpected argument '--skip-git-repo-check' found"},
        // A command that is not there, as env and the shells say it.
        {"codex", "/usr/bin/env: 'codex': No such file or directory", 127, Kind::missing,
         "/usr/bin/env: 'codex': No such file or directory"},
        {"claude", "bash: claude: command not found", 127, Kind::missing, "bash: claude: command not found"},
        {"gemini", "zsh: command not found: gemini", 127, Kind::missing, "zsh: command not found: gemini"},
        {"claude", "sh: 1: claude: not found", 127, Kind::missing, "sh: 1: claude: not found"},
        {"codex", {}, 127, Kind::missing, {}},
        // Failures a retry, a larger model or a new plan may mend.
        {"claude", "API Error: Connection error. (cause: connect ECONNREFUSED 127.0.0.1:9)", 1, std::nullopt, {}},
        {"claude", "cat: src/claude.py: No such file or directory", 1, std::nullopt, {}},
        {"codex", "tests failed: 3 of 12", 1, std::nullopt, {}},
        {"gemini", {}, 1, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const auto refusal = WorkerRefusals::read(QString::fromLatin1(c.cli), c.output, c.status);
        ASSERT_EQ(refusal.has_value(), c.kind.has_value());
        if (!refusal)
            continue;
        EXPECT_EQ(refusal->kind, *c.kind);
        EXPECT_EQ(refusal->words, c.words);
    }
}

// A terminal CLI's own error messages on its screen (recorded from the pinned CLIs in tmux at
// 120 x 40, their service answering 401), and screens that hold none: a busy CLI retrying, and
// claude's screen after a commit whose hook printed a test's "401 Unauthorized" and "not
// logged in" inside the tool's output. A refusal is read from the CLI's messages alone.
TEST(WorkerRefusals, ReadsTheCliOwnErrorsOnItsScreen)
{
    struct Case {
        const char *cli;
        const char *screen;
        QStringList errors;
        std::optional<Kind> refusal;
    } cases[] = {
        {"gemini", "gemini-error-401.txt",
         {QStringLiteral(R"([API Error: {"type":"error","error":{"type":"authentication_error","message":"invalid )"
                         R"(x-api-key"},"code":401,"message":"invalid key"}])")},
         Kind::notSignedIn},
        {"codex", "codex-error-401.txt",
         {QStringLiteral("unexpected status 401 Unauthorized: invalid x-api-key, url: http://127.0.0.1:18401/v1/responses")},
         Kind::notSignedIn},
        {"claude", "claude-error-401.txt", {QStringLiteral("Please run /login \u00B7 API Error: 401 invalid key")},
         Kind::notSignedIn},
        {"claude", "claude-tool-output-401.txt", {}, std::nullopt},
        {"claude", "claude-busy-retrying.txt", {}, std::nullopt},
        {"gemini", "gemini-approval-shell.txt", {}, std::nullopt},
        {"codex", "codex-approval-built.txt", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        const QString cli = QString::fromLatin1(c.cli);
        const QStringList rows = screenRows(QString::fromLatin1(c.screen));
        const QStringList errors = WorkerRefusals::onScreen(cli, rows);
        EXPECT_EQ(errors, c.errors);
        const auto refusal = WorkerRefusals::read(cli, errors.join(u'\n'));
        EXPECT_EQ(refusal.has_value(), c.refusal.has_value());
        if (refusal && c.refusal) {
            EXPECT_EQ(refusal->kind, *c.refusal);
        }
    }
    // What the project printed would have read as a refusal on the screen's rows as they are.
    EXPECT_TRUE(WorkerRefusals::read(QStringLiteral("claude"), screenRows(QStringLiteral("claude-tool-output-401.txt")).join(u'\n')));
}

// The errors a CLI wrote into its transcript after its last prompt (recorded from the same
// runs): its own messages, never a tool's output; an error before a later prompt is over.
TEST(WorkerRefusals, ReadsTheCliOwnErrorsInItsTranscript)
{
    const QStringList claudeError = test::transcriptLines("claude-api-error-401.jsonl");
    ASSERT_EQ(claudeError.size(), 2);
    struct Case {
        const char *cli;
        QStringList lines;
        QStringList errors;
    } cases[] = {
        {"claude", claudeError, {QStringLiteral("Please run /login \u00B7 API Error: 401 invalid key")}},
        {"claude", test::transcriptLines("claude-tool-output-401.jsonl"), {}},
        {"codex", test::transcriptLines("codex-error-401.jsonl"),
         {QStringLiteral("unexpected status 401 Unauthorized: invalid x-api-key, url: http://127.0.0.1:18401/v1/responses")}},
        {"gemini", test::transcriptLines("gemini-error-401.jsonl"),
         {QStringLiteral(R"([API Error: {"type":"error","error":{"type":"authentication_error","message":"invalid )"
                         R"(x-api-key"},"code":401,"message":"invalid key"}])")}},
        // The same prompt typed again after the error: nothing has failed since.
        {"claude", claudeError + QStringList{claudeError.first()}, {}},
        {"shell", claudeError, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cli) + " " + std::to_string(c.lines.size()));
        EXPECT_EQ(WorkerRefusals::inTranscript(QString::fromLatin1(c.cli), c.lines), c.errors);
    }
}
