#include "core/tools/CodexRules.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;

// The rules as codex 0.177.3 and 0.154.0 take them: a prefix rule allows unless it says
// "prompt" or "forbidden", an inner list is a choice of words, comments and other keys are no
// rule's words. Whatever Starlark would compute (a variable, a concatenation, a function of the
// file's own) is not read as written: the file is unread, with the rules read before it.
TEST(CodexRules, ListsWhatTheRulesLetRunUnaskedAndWhatTheyMay)
{
    const struct {
        const char *rules;
        QStringList allowed;
        bool unread;
    } cases[] = {
        {R"(prefix_rule(pattern=["python3"]))", {"python3"}, false},
        {R"(prefix_rule(pattern = ["git", "push"], decision = "allow"))", {"git push"}, false},
        {R"(prefix_rule(pattern=[["python", "python3"], "-c"], decision="allow"))", {"python|python3 -c"}, false},
        {"prefix_rule(pattern=[\"npm\"], decision=\"prompt\")\nprefix_rule(pattern=[\"rm\"], decision=\"forbidden\")", {}, false},
        {"# prefix_rule(pattern=[\"curl\"])\nprefix_rule(\n    pattern=['make', 'test'],  # the build\n"
         "    justification=\"CI (fast)\",\n    match=[[\"make\", \"test\"]],\n)\n",
         {"make test"}, false},
        {"", {}, false},
        {"# nothing but a comment\n", {}, false},
        // Computed, so it may allow anything: the case that ran `touch` unasked.
        {"P = [\"tou\" + \"ch\"]\nprefix_rule(pattern = P, decision = \"al\" + \"low\")\n", {}, true},
        {"prefix_rule(pattern=[\"echo\"])\nprefix_rule(pattern=[\"tou\" + \"ch\"])\n", {"echo"}, true},
        {"prefix_rule(pattern=[\"ls\"], decision=\"al\" + \"low\")", {}, true},
        {"def allow(words):\n    prefix_rule(pattern = words)\nallow([\"touch\"])\n", {}, true},
        {"load(\"other.star\", \"x\")\n", {}, true},
        {R"(prefix_rule(pattern=["a\x74ouch"]))", {}, true},
        {R"(prefix_rule(decision="allow"))", {}, true},
        {R"(prefix_rule(pattern=["ls"], decision="maybe"))", {}, true},
        {"not a rules file", {}, true},
        {R"(prefix_rule(pattern=["unterminated)", {}, true},
        {R"(prefix_rule(pattern=["ls"])", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rules);
        const CodexRules::Reading reading = CodexRules::read(QString::fromUtf8(c.rules));
        EXPECT_EQ(reading.allowed, c.allowed);
        EXPECT_EQ(reading.unread, c.unread);
    }
}

// From disk, as the chat's chip reads a folder's rules: a file that cannot be opened, or whose
// bytes are not UTF-8, may let any command run.
TEST(CodexRules, AFileItCannotReadAsCodexDoesIsUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(CodexRules::readFile(write("a.rules", "prefix_rule(pattern=[\"echo\"])\n")).allowed, QStringList{"echo"});
    EXPECT_FALSE(CodexRules::readFile(dir.filePath("a.rules")).unread);
    EXPECT_TRUE(CodexRules::readFile(write("b.rules", "prefix_rule(pattern=[\"ls\"])\n# \xff\xfe\n")).unread);
    EXPECT_TRUE(CodexRules::readFile(dir.filePath(QStringLiteral("missing.rules"))).unread);
}
