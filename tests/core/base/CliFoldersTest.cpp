#include "core/base/CliFolders.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

// Each CLI's folders as the pinned CLIs find them: a variable set but empty counts as unset,
// a relative one (and "~/x": none expands "~") is taken from the folder the CLI starts in,
// HOME comes from the environment before the program's own.
TEST(CliFolders, EachCliFindsItsFoldersAsItDoes)
{
    struct Case {
        const char *name;
        QStringList environment;
        QString folder;   // where the CLI starts; empty: the home
        CliFolders::Folders expected;
    };
    const QString h = QStringLiteral("/h");
    const Case cases[] = {
        {"nothing set", {}, "/w/p", {h, h + "/.claude", h + "/.claude.json", h + "/.codex", h + "/.gemini"}},
        {"HOME of the environment, trailing / removed", {"HOME=/other//"}, "/w/p",
         {"/other", "/other/.claude", "/other/.claude.json", "/other/.codex", "/other/.gemini"}},
        {"empty values count as unset", {"CLAUDE_CONFIG_DIR=", "CODEX_HOME=", "GEMINI_CLI_HOME="}, "/w/p",
         {h, h + "/.claude", h + "/.claude.json", h + "/.codex", h + "/.gemini"}},
        {"absolute values", {"CLAUDE_CONFIG_DIR=/c/claude/", "CODEX_HOME=/c/codex", "GEMINI_CLI_HOME=/c/g"}, "/w/p",
         {h, "/c/claude", "/c/claude/.claude.json", "/c/codex", "/c/g/.gemini"}},
        {"relative values from the start folder", {"CLAUDE_CONFIG_DIR=cfg", "CODEX_HOME=../cx", "GEMINI_CLI_HOME=gh"}, "/w/p",
         {h, "/w/p/cfg", "/w/p/cfg/.claude.json", "/w/cx", "/w/p/gh/.gemini"}},
        {"relative values from the home without a folder", {"CLAUDE_CONFIG_DIR=cfg"}, "",
         {h, h + "/cfg", h + "/cfg/.claude.json", h + "/.codex", h + "/.gemini"}},
        {"~ is no home", {"CLAUDE_CONFIG_DIR=~/cfg", "CODEX_HOME=~"}, "/w/p",
         {h, "/w/p/~/cfg", "/w/p/~/cfg/.claude.json", "/w/p/~", h + "/.gemini"}},
        {"the first entry of a name", {"CODEX_HOME=/first", "CODEX_HOME=/second"}, "",
         {h, h + "/.claude", h + "/.claude.json", "/first", h + "/.gemini"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CliFolders::resolve(c.environment, h, c.folder), c.expected);
    }
}

// claude's state file: an older ".config.json" that is not empty first, the config folder's
// file when CLAUDE_CONFIG_DIR is set, else the home folder's.
TEST(CliFolders, ClaudesStateFileIsFoundAsClaudeFindsIt)
{
    QTemporaryDir root;
    const QString h = root.path() + "/home";
    const QString c = root.path() + "/config";
    const QString f = root.path() + "/project";
    QDir().mkpath(h + "/.claude");
    QDir().mkpath(c);
    const auto state = [&](const QString &configDir, const QString &folder) {
        return CliFolders::resolve({"CLAUDE_CONFIG_DIR=" + configDir}, h, folder).claudeState;
    };
    EXPECT_EQ(state("", f), h + "/.claude.json");
    EXPECT_EQ(state(c, f), c + "/.claude.json");
    EXPECT_EQ(state("rel", f), f + "/rel/.claude.json");
    EXPECT_EQ(state("rel", ""), h + "/rel/.claude.json");
    ASSERT_TRUE(writeFile(h + "/.claude/.config.json", ""));
    EXPECT_EQ(state("", f), h + "/.claude.json");
    ASSERT_TRUE(writeFile(h + "/.claude/.config.json", "{}"));
    EXPECT_EQ(state("", f), h + "/.claude/.config.json");
    EXPECT_EQ(state(c, f), c + "/.claude.json");
    ASSERT_TRUE(writeFile(c + "/.config.json", "{}"));
    EXPECT_EQ(state(c, f), c + "/.config.json");
}

// A reader of all the CLIs' files walks one folder per CLI; a relative value gives each folder
// the CLIs run in (the home first) its own.
TEST(CliFolders, TheRootsOfAllTheClisFiles)
{
    const QStringList projects{"/w/a", "/w/b", "/w/a"};
    EXPECT_EQ(CliFolders::roots({}, "/h", projects), (CliFolders::Roots{{"/h/.claude"}, {"/h/.codex"}, {"/h/.gemini"}}));
    EXPECT_EQ(CliFolders::roots({"CLAUDE_CONFIG_DIR=/c", "CODEX_HOME=cx"}, "/h", projects),
              (CliFolders::Roots{{"/c"}, {"/h/cx", "/w/a/cx", "/w/b/cx"}, {"/h/.gemini"}}));
    EXPECT_EQ(CliFolders::roots({"GEMINI_CLI_HOME=g"}, "/h", {}), (CliFolders::Roots{{"/h/.claude"}, {"/h/.codex"}, {"/h/g/.gemini"}}));
}

TEST(CliFolders, PlacingTellsEnvironmentsThatMoveAFolder)
{
    const QStringList base{"HOME=/h", "PATH=/bin"};
    EXPECT_EQ(CliFolders::placing(base), CliFolders::placing(base + QStringList{"LANG=C"}));
    for (const char *moving : {"HOME=/other", "CLAUDE_CONFIG_DIR=/c", "CODEX_HOME=/x", "GEMINI_CLI_HOME=/g"})
        EXPECT_NE(CliFolders::placing(base), CliFolders::placing(QStringList{QString::fromLatin1(moving)} + base)) << moving;
}

} // namespace
} // namespace kavrit::test
