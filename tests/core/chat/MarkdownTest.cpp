/*
 * Checks how chat Markdown is turned into data that can be drawn. MarkdownBlocks cuts a message
 * into blocks and leaves inline marks in their text, so a heading still reads "Title **x**" until
 * InlineMarkdown turns such text into plain text plus style runs. CodeHighlight cuts single lines
 * of code into tokens.
 */
#include "core/chat/InlineMarkdown.h"
#include "core/chat/MarkdownBlocks.h"

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using StyledRun = InlineMarkdown::Run;

// Run offsets count in the stripped text, not in the source. In "**bold `code` x**" the output is
// "bold code x", and the bold span splits into 0+5, 5+4 and 9+2 because the middle part is code as
// well. Marks that don't pair up stay as literal text with no run.
TEST(InlineMarkdown, RunsAndLiterals)
{
    struct Case {
        const char *source;
        const char *text;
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

TEST(MarkdownBlocks, BlockKinds)
{
    using K = MarkdownBlock::Kind;
    // The list items sit at indexes 2 to 4, so blocks[4] is "3. third" and keeps the number
    // written in the source. The blank line inside the fence belongs to the code block and must
    // not end it.
    const auto blocks = MarkdownBlocks::parse(QStringLiteral(
        "# Title **x**\n\nSome *text*\nnext line\n\n- a\n- [x] b\n3. third\n> quoted\n> more\n\n```python\nx = 1\n\n```\n"
        "---\n| h1 | h2 |\n|:--|--:|\n| a | b |\n"));
    std::vector<K> kinds;
    for (const MarkdownBlock &b : blocks)
        kinds.push_back(b.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::heading, K::paragraph, K::bullet, K::bullet, K::bullet, K::quote, K::code,
                                     K::rule, K::table}));
    EXPECT_EQ(blocks[0].text, "Title **x**");
    EXPECT_EQ(blocks[1].text, "Some *text*\nnext line");
    EXPECT_EQ(blocks[4].ordinal, 3);
    EXPECT_TRUE(blocks[4].ordered);
    EXPECT_EQ(blocks[5].text, "quoted\nmore");
    EXPECT_EQ(blocks[6].language, CodeLanguage::python);
    EXPECT_EQ(blocks[6].lines, (QStringList{"x = 1", ""}));
    EXPECT_EQ(blocks[8].table.headers, (QStringList{"h1", "h2"}));
    EXPECT_EQ(blocks[8].table.alignments,
              (std::vector<MarkdownTableAlignment>{MarkdownTableAlignment::leading, MarkdownTableAlignment::trailing}));
    EXPECT_EQ(blocks[8].table.rows, (std::vector<QStringList>{{"a", "b"}}));
}

TEST(CodeHighlight, TokensMakeUpTheLine)
{
    for (const QString &line : {QStringLiteral("let x = foo(\"a\\\"b\", 42) // done"), QStringLiteral("def f(): # c"),
                                QStringLiteral("obj.prop = Type.make()"), QStringLiteral("'open")}) {
        // Tokens must join back to the exact line, spaces and unclosed strings included, or
        // highlighting would change the code shown.
        QString joined;
        for (const CodeToken &t : CodeHighlight::tokenize(line, CodeLanguage::swift))
            joined += t.text;
        EXPECT_EQ(joined, line);
    }
    const auto tokens = CodeHighlight::tokenize(QStringLiteral("return foo(1) // x"), CodeLanguage::javascript);
    EXPECT_EQ(tokens.front(), (CodeToken{CodeToken::Kind::keyword, "return"}));
    EXPECT_EQ(tokens.back(), (CodeToken{CodeToken::Kind::comment, "// x"}));
    // Index 2, since the space after "return" is a token too.
    EXPECT_EQ(tokens[2], (CodeToken{CodeToken::Kind::functionCall, "foo"}));
}

} // namespace
} // namespace kavrit::test
