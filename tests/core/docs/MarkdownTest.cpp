/*
 * Checks how Markdown text is cut into a flat list of blocks: paragraphs, headings, rules, quotes,
 * bullets, fenced code and tables. Each case compares the complete list, so a stray or merged
 * block fails as well as a wrong one. Many inputs are near misses that have to fall back to
 * paragraph text.
 */
#include "core/docs/MarkdownBlocks.h"

#include "tests/core/git/StringList.h"

#include <gtest/gtest.h>

using namespace kavrit;
using B = MarkdownBlock;
using A = MarkdownTableAlignment;
using kavrit::test::strings;

namespace {

// The lines are joined without a final newline, so the last block in each case ends at the end of
// the text.
QList<MarkdownBlock> parse(std::initializer_list<const char *> lines)
{
    QStringList text;
    for (const char *l : lines)
        text << QString::fromUtf8(l);
    return MarkdownBlocks::parse(text.join(u'\n'));
}

QString s(const char *t) { return QString::fromUtf8(t); }

} // namespace

TEST(MarkdownBlocks, ParagraphsHeadingsRulesQuotesAndBullets)
{
    EXPECT_TRUE(MarkdownBlocks::parse(QString()).isEmpty());
    EXPECT_TRUE(MarkdownBlocks::parse(QStringLiteral("\n\n")).isEmpty());
    // Paragraph lines are trimmed and joined with one space; a blank line starts a new paragraph.
    EXPECT_EQ(parse({"a", "  b", "", "c"}), (QList<B>{B::paragraph(s("a b")), B::paragraph(s("c"))}));
    // A heading needs no space after "#", but it does need text and at most six marks. The last
    // two lines fail that and run together as one paragraph.
    EXPECT_EQ(parse({"# Title", "text", "#tag", "####### seven", "#"}),
              (QList<B>{B::heading(1, s("Title")), B::paragraph(s("text")), B::heading(1, s("tag")),
                        B::paragraph(s("####### seven #"))}));
    // Dashes under text make a rule, not a heading, and only exactly three of them do.
    EXPECT_EQ(parse({"text", "---", "----"}), (QList<B>{B::paragraph(s("text")), B::rule(), B::paragraph(s("----"))}));
    // Only one level of quoting is removed, and ">" must be followed by a space or stand alone.
    EXPECT_EQ(parse({"> a", "> > b", ">", ">a"}),
              (QList<B>{B::quote(s("a")), B::quote(s("> b")), B::quote(QString()), B::paragraph(s(">a"))}));
    EXPECT_EQ(parse({"- a", "* b", "+ c", "-a", "  - nested"}),
              (QList<B>{B::bullet(s("a"), false, std::nullopt), B::bullet(s("b"), false, std::nullopt),
                        B::bullet(s("c"), false, std::nullopt), B::paragraph(s("-a")),
                        B::bullet(s("nested"), false, std::nullopt)}));
    // A number too large to hold still makes an ordered bullet, only without its number; the
    // Arabic digit behaves the same way.
    EXPECT_EQ(parse({"1. one", "2. two", "1.5 cups", "1.", "99999999999999999999. x", "١. arabic", "1) no"}),
              (QList<B>{B::bullet(s("one"), true, 1), B::bullet(s("two"), true, 2), B::paragraph(s("1.5 cups 1.")),
                        B::bullet(s("x"), true, std::nullopt), B::bullet(s("arabic"), true, std::nullopt),
                        B::paragraph(s("1) no"))}));
    // Carriage returns of CRLF text are dropped.
    EXPECT_EQ(MarkdownBlocks::parse(QStringLiteral("# T\r\nbody\r\n")),
              (QList<B>{B::heading(1, s("T")), B::paragraph(s("body"))}));
}

TEST(MarkdownBlocks, FencedCode)
{
    // Any line that begins with the fence closes the block, and the rest of that line is
    // discarded. Indentation inside is kept.
    EXPECT_EQ(parse({"para", "```swift", "  let x = 1", "```  trailing", "after"}),
              (QList<B>{B::paragraph(s("para")), B::code(CodeLanguage::swift, strings({"  let x = 1"})),
                        B::paragraph(s("after"))}));
    // An unclosed fence takes everything up to the end of the text.
    EXPECT_EQ(parse({"```", "x"}), (QList<B>{B::code(CodeLanguage::other, strings({"x"}))}));
    EXPECT_EQ(parse({"```py"}), (QList<B>{B::code(CodeLanguage::python, {})}));
    struct Case {
        const char *fence;
        CodeLanguage language;
    };
    // The whole trimmed label is looked up, so "swift title" matches nothing.
    const Case cases[] = {{"", CodeLanguage::other},           {" Node ", CodeLanguage::javascript},
                          {"golang", CodeLanguage::go},        {"console", CodeLanguage::shell},
                          {"bash", CodeLanguage::shell},       {"yml", CodeLanguage::yaml},
                          {"swift title", CodeLanguage::other}, {"diff", CodeLanguage::diff},
                          {"python3", CodeLanguage::python},   {"md", CodeLanguage::markdown}};
    for (const Case &c : cases)
        EXPECT_EQ(MarkdownBlocks::language(s(c.fence)), c.language) << c.fence;
}

TEST(MarkdownBlocks, Tables)
{
    // Surplus cells are folded into the last column, giving "2 | 3". A row with too few cells ends
    // the table and becomes a paragraph.
    const auto blocks = parse({"intro", "| A | B |", "|:---|---:|", "| 1 | 2 |", "| 1 | 2 | 3 |", "| 1 | |", "| 1 |"});
    // Guards the indexing below.
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0], B::paragraph(s("intro")));
    EXPECT_EQ(blocks[1], B::tableBlock({strings({"A", "B"}), {A::leading, A::trailing},
                                        {strings({"1", "2"}), strings({"1", "2 | 3"}), strings({"1", ""})}}));
    EXPECT_EQ(blocks[2], B::paragraph(s("| 1 |")));

    // Outer pipes are optional, and a table may have no rows.
    EXPECT_EQ(parse({"a | b", ":---: | ---", "", "x"}),
              (QList<B>{B::tableBlock({strings({"a", "b"}), {A::center, A::leading}, {}}), B::paragraph(s("x"))}));
    // Delimiter cells with fewer than three dashes do not make a table.
    EXPECT_EQ(parse({"| A | B |", "|:--|:-:|"}), (QList<B>{B::paragraph(s("| A | B | |:--|:-:|"))}));
    // The delimiter row must have as many columns as the header.
    EXPECT_EQ(parse({"| A | B |", "|---|---|---|"}), (QList<B>{B::paragraph(s("| A | B | |---|---|---|"))}));
}
