/*
 * Covers the two steps that prepare text for a terminal: removing control characters and breaking
 * text into lines that fit a given number of cells. Both are checked with tables of input and
 * exact output.
 */
#include "core/shell/TerminalText.h"

#include <gtest/gtest.h>

using kavrit::TerminalText::sanitized;

TEST(TerminalText, RemovesControlsButKeepsTabAndNewline)
{
    struct Case {
        QString in;
        QString out;
    };
    // Just the control character goes, not the sequence it starts: without its escape, `[201~` is
    // harmless to keep as plain text. U+009B is the one-character form of escape plus `[`, so it
    // must go too.
    const Case cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
        {QStringLiteral("end\x1b[201~paste"), QStringLiteral("end[201~paste")},
        {QStringLiteral("ctrl\x03-c\x04\r"), QStringLiteral("ctrl-c")},
        {QStringLiteral("del\x7f"), QStringLiteral("del")},
        {QString(QChar(0x9b)) + QStringLiteral("31m"), QStringLiteral("31m")},
        {QStringLiteral("日本語 ✓"), QStringLiteral("日本語 ✓")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitized(c.in), c.out) << c.in.toStdString();
}

// What is written to a terminal is wrapped to its width first: between words, a path after its
// last "/" that fits, wide characters counted as two cells; no line is wider than the screen.
TEST(TerminalText, WrapsToTheColumnsBetweenWordsAndAfterSlashes)
{
    using kavrit::TerminalText::wrapped;
    struct Case {
        QString text;
        int columns;
        QStringList lines;
    };
    // In the path row `shop/kavrit-add-notes` needs 21 cells, one more than 20, so it breaks after
    // the slash. A word without a break point is cut at the width. Eight columns hold four
    // Japanese characters, and an empty line stays as an empty entry.
    const Case cases[] = {
        {QStringLiteral("fits as it is"), 40, {QStringLiteral("fits as it is")}},
        {QStringLiteral("Nothing was started there."), 12, {QStringLiteral("Nothing was"), QStringLiteral("started"),
                                                          QStringLiteral("there.")}},
        {QStringLiteral("/home/user/.kavrit-worktrees/shop/kavrit-add-notes\nis gone"), 20,
         {QStringLiteral("/home/user/"), QStringLiteral(".kavrit-worktrees/"), QStringLiteral("shop/"),
          QStringLiteral("kavrit-add-notes"), QStringLiteral("is gone")}},
        {QStringLiteral("abcdefghij"), 4, {QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij")}},
        {QStringLiteral("はもうありません。"), 8, {QStringLiteral("はもうあ"), QStringLiteral("りません"), QStringLiteral("。")}},
        {QStringLiteral("a\n\nb"), 10, {QStringLiteral("a"), QString(), QStringLiteral("b")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrapped(c.text, c.columns), c.lines) << c.text.toStdString() << " at " << c.columns;
}
