/*
 * Parses short Markdown snippets and compares both halves of the result: the plain text with its
 * markup removed, and the runs that style parts of that text.
 */
#include "core/chat/InlineMarkdown.h"

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using StyledRun = InlineMarkdown::Run;

TEST(InlineMarkdown, RunsAndLiterals)
{
    struct Case {
        const char *source;
        const char *text;
        // A run holds start, length, code, italic, bold and link. Positions count in the parsed
        // text, not the source: "a *b* c" becomes "a b c", so the italic b is at 2 with length 1.
        // Nested styles are split into adjacent runs that repeat the outer flag. Struck-out text
        // loses its marks but gets no run.
        std::vector<StyledRun> runs;
    };
    const Case cases[] = {
        {"plain", "plain", {}},
        {"a *b* c", "a b c", {{2, 1, false, true, false, std::nullopt}}},
        {"**bold `code` x**", "bold code x",
         {{0, 5, false, false, true, std::nullopt}, {5, 4, true, false, true, std::nullopt},
          {9, 2, false, false, true, std::nullopt}}},
        {"see [the docs](https://x.org/a)", "see the docs", {{4, 8, false, false, false, QStringLiteral("https://x.org/a")}}},
        {"snake_case_name and _it_", "snake_case_name and it", {{20, 2, false, true, false, std::nullopt}}},
        {"2 * 3 * 4", "2 * 3 * 4", {}},
        {"`unclosed and **open", "`unclosed and **open", {}},
        {"\\*not\\*", "*not*", {}},
        {"``a ` b``", "a ` b", {{0, 5, true, false, false, std::nullopt}}},
        {"~~gone~~", "gone", {}},
        {"<https://a.b/c>", "https://a.b/c", {{0, 13, false, false, false, QStringLiteral("https://a.b/c")}}},
    };
    for (const Case &c : cases) {
        const InlineMarkdown parsed = InlineMarkdown::parse(QString::fromUtf8(c.source));
        EXPECT_EQ(parsed.text, QString::fromUtf8(c.text)) << c.source;
        EXPECT_EQ(parsed.runs, c.runs) << c.source;
    }
}

} // namespace
} // namespace kavrit::test
