#include "core/tools/CodexRules.h"

#include <gtest/gtest.h>

using namespace kavrit;

// The rules as codex 0.177.3 and 0.154.0 take them: a prefix rule allows unless it says
// "prompt" or "forbidden", an inner list is a choice of words, comments and other keys are no
// rule's words.
TEST(CodexRules, ListsWhatTheRulesLetRunUnasked)
{
    const struct {
        const char *rules;
        QStringList allowed;
    } cases[] = {
        {R"(prefix_rule(pattern=["python3"]))", {"python3"}},
        {R"(prefix_rule(pattern = ["git", "push"], decision = "allow"))", {"git push"}},
        {R"(prefix_rule(pattern=[["python", "python3"], "-c"], decision="allow"))", {"python|python3 -c"}},
        {"prefix_rule(pattern=[\"npm\"], decision=\"prompt\")\nprefix_rule(pattern=[\"rm\"], decision=\"forbidden\")", {}},
        {"# prefix_rule(pattern=[\"curl\"])\nprefix_rule(\n    pattern=['make', 'test'],  # the build\n"
         "    justification=\"CI (fast)\",\n    match=[[\"make\", \"test\"]],\n)\n",
         {"make test"}},
        {R"(prefix_rule(decision="allow"))", {}},
        {"not a rules file", {}},
        {R"(prefix_rule(pattern=["unterminated)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rules);
        EXPECT_EQ(CodexRules::allowed(QString::fromUtf8(c.rules)), c.allowed);
    }
}
