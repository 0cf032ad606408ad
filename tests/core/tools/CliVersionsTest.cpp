#include "core/tools/CliVersions.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

const QString kBlock = QStringLiteral(R"({"permissions":{"blockWritesOutsideWorkingDirectories":true}})");

QStringList words(const char *text) { return QString::fromUtf8(text).split(u' '); }

} // namespace

// The --version lines of the CLIs as the probe reads them (recorded from each version), and
// lines that name no version.
TEST(CliVersion, ReadsTheProbesLine)
{
    const struct {
        const char *line;
        std::optional<CliVersion> version;
    } cases[] = {
        {"codex-cli 0.154.0", CliVersion{0, 154, 0}},
        {"2.1.282 (Claude Code)", CliVersion{2, 1, 282}},
        {"0.58.0", CliVersion{0, 58, 0}},
        {"codex-cli 0.156.0-alpha.3", CliVersion{0, 156, 0}},
        {"", std::nullopt},
        {"command not found", std::nullopt},
        {"v2.1", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CliVersion::parse(QString::fromUtf8(c.line)), c.version);
    }
    EXPECT_LT(CliVersion({0, 155, 1}), CliVersion({0, 156, 0}));
    EXPECT_LT(CliVersion({2, 1, 312}), CliVersion({2, 1, 314}));
    EXPECT_EQ(CliVersion({0, 156, 0}).text(), u"0.156.0");
}

// The vectors Kavrit builds, for the versions users run: codex before 0.156 goes without
// "--no-daemon"; claude before 2.1.314 ignores the key that keeps its writes in the folder, so a
// terminal the user answers must not start, while a headless turn (nobody answers) goes on. A
// version that cannot be read (the probe failed, or has not answered yet) counts as a current one
// for a flag left out, and as too old for one that confines: that one fails closed.
TEST(CliArguments, FitsEachVectorToTheVersion)
{
    const QStringList untrustedCodex = words("codex --no-daemon --disable shell_tool -s workspace-write");
    const QStringList withoutDaemon = words("codex --disable shell_tool -s workspace-write");
    const QStringList confinedClaude =
        QStringList{QStringLiteral("claude"), QStringLiteral("--permission-mode"), QStringLiteral("acceptEdits"),
                    QStringLiteral("--settings"), kBlock};
    const std::optional<CliArgumentNeed> block = CliArguments::need(QStringLiteral("claude"), kBlock);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->first, (CliVersion{2, 1, 314}));
    const struct {
        const char *cli;
        std::optional<QString> version;
        QStringList arguments;
        bool attended;
        QStringList fitted;
        std::optional<CliArgumentNeed> unmet;
    } cases[] = {
        {"codex", QStringLiteral("codex-cli 0.154.0"), untrustedCodex, true, withoutDaemon, std::nullopt},
        {"codex", QStringLiteral("codex-cli 0.155.1"), untrustedCodex, false, withoutDaemon, std::nullopt},
        {"codex", QStringLiteral("codex-cli 0.156.0"), untrustedCodex, true, untrustedCodex, std::nullopt},
        {"codex", QStringLiteral("codex-cli 0.177.3"), untrustedCodex, true, untrustedCodex, std::nullopt},
        {"codex", std::nullopt, untrustedCodex, true, untrustedCodex, std::nullopt},
        {"codex", QStringLiteral("garbled"), untrustedCodex, true, untrustedCodex, std::nullopt},
        // Another CLI's flag of the same name is its own.
        {"gemini", QStringLiteral("0.58.0"), words("gemini --no-daemon"), true, words("gemini --no-daemon"), std::nullopt},
        {"claude", QStringLiteral("2.1.282 (Claude Code)"), confinedClaude, true, confinedClaude, block},
        {"claude", QStringLiteral("2.1.282 (Claude Code)"), confinedClaude, false, confinedClaude, std::nullopt},
        {"claude", QStringLiteral("2.1.314 (Claude Code)"), confinedClaude, true, confinedClaude, std::nullopt},
        {"claude", std::nullopt, confinedClaude, true, confinedClaude, block},
        {"claude", QStringLiteral("garbled"), confinedClaude, true, confinedClaude, block},
        {"claude", std::nullopt, confinedClaude, false, confinedClaude, std::nullopt},
        {"claude", QStringLiteral("2.1.282 (Claude Code)"), words("claude --permission-mode acceptEdits"), true,
         words("claude --permission-mode acceptEdits"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cli) + " " + c.version.value_or(QStringLiteral("(unknown)")).toStdString()
                     + (c.attended ? " attended" : " headless"));
        const CliArguments::Fitted fitted = CliArguments::fitted(QString::fromLatin1(c.cli), c.version, c.arguments, c.attended);
        EXPECT_EQ(fitted.arguments, c.fitted);
        EXPECT_EQ(fitted.unmet, c.unmet);
    }
    EXPECT_TRUE(CliArguments::takes(QStringLiteral("codex"), QStringLiteral("--no-daemon"), std::nullopt));
    EXPECT_FALSE(CliArguments::takes(QStringLiteral("claude"), kBlock, std::nullopt));
    EXPECT_FALSE(CliArguments::takes(QStringLiteral("claude"), kBlock, QStringLiteral("garbled")));
    EXPECT_TRUE(CliArguments::takes(QStringLiteral("claude"), kBlock, QStringLiteral("2.1.358 (Claude Code)")));
}

// The line that names the refused argument, out of all a CLI prints as it refuses (recorded
// from codex 0.154.0, claude 2.1.282 and gemini 0.58.0), and the version that takes it where
// the table knows.
TEST(CliArguments, ReadsARefusalInTheLineThatNamesTheArgument)
{
    const struct {
        const char *cli;
        const char *output;
        std::optional<CliArguments::Refusal> refusal;
    } cases[] = {
        {"codex",
         "WARNING: proceeding, even though we could not create PATH aliases: …\n"
         "error: unexpected argument '--no-daemon' found\n\n  tip: a similar argument exists: '--no-alt-screen'\n\n"
         "Usage: codex [OPTIONS] [PROMPT]\n       codex [OPTIONS] <COMMAND> [ARGS]\n\nFor more information, try '--help'.\n",
         CliArguments::Refusal{QStringLiteral("error: unexpected argument '--no-daemon' found"), QStringLiteral("--no-daemon"),
                               CliVersion{0, 156, 0}}},
        {"claude", "error: unknown option '--x'",
         CliArguments::Refusal{QStringLiteral("error: unknown option '--x'"), QStringLiteral("--x"), std::nullopt}},
        {"gemini", "Usage: gemini [options]\n\nUnknown arguments: such-flag, suchFlag",
         CliArguments::Refusal{QStringLiteral("Unknown arguments: such-flag, suchFlag"), QStringLiteral("--such-flag"),
                               std::nullopt}},
        {"codex", "Error: Unknown feature flag: shell_tooling",
         CliArguments::Refusal{QStringLiteral("Error: Unknown feature flag: shell_tooling"), QStringLiteral("shell_tooling"),
                               std::nullopt}},
        {"codex", "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", std::nullopt},
        {"claude", "tests failed: unknown option in config.ini", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(CliArguments::refusal(QString::fromLatin1(c.cli), QString::fromUtf8(c.output)), c.refusal);
    }
}
