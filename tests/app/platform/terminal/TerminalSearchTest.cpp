/*
 * Feeds text into a TerminalScreen and checks which matches TerminalSearch finds there, how it
 * counts them and how it steps between them. The search object keeps the current match from call
 * to call, while the screen, term and options are handed in each time, so the order of calls in a
 * test matters. Match positions count lines from the first one ever written, including those the
 * scroll-back has dropped, and the helpers convert between these and the screen's own indexes.
 */
#include "app/platform/terminal/TerminalScreen.h"
#include "app/platform/terminal/TerminalSearch.h"

#include <gtest/gtest.h>

using namespace kavrit::platform;

namespace {

// Lines are parted by CR LF because a bare line feed would move down without going back to column
// 0. Nothing follows the last line, so the cursor stays on it and no empty row is added.
void feedLines(TerminalScreen &s, const QStringList &lines)
{
    const QByteArray out = lines.join(QStringLiteral("\r\n")).toUtf8();
    s.feed(out.constData(), size_t(out.size()));
}

// Reads the matched cells back from the screen. The end column is exclusive, and rows are joined
// without a separator, so a match from {0, 7} to {1, 3} gives row 0 from column 7 on, then columns
// 0 to 2 of row 1.
QString matchedText(const TerminalScreen &s, const TerminalMatch &m)
{
    QString out;
    for (qint64 l = m.start.line; l <= m.end.line; ++l) {
        const TerminalLine line = s.line(int(l - s.droppedLines()));
        out += line.text(false, l == m.start.line ? m.start.column : 0, l == m.end.line ? m.end.column : -1);
    }
    return out;
}

// The oldest line still held. The tests pass it to every search; it decides the result only while
// there is no current match to go on from.
TerminalPosition top(const TerminalScreen &s)
{
    return {s.droppedLines(), 0};
}

} // namespace

TEST(TerminalSearch, CountsAndStepsThroughScrollbackAndScreen)
{
    // Five rows for 40 lines push 35 into the scroll-back, so matches lie on both sides of the
    // border. Every fourth row holds the term: rows 0, 4, up to 36, ten in all.
    TerminalScreen s(5, 30, 1000);
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("row %1 %2").arg(i).arg(i % 4 == 0 ? QStringLiteral("Needle") : QStringLiteral("hay"));
    feedLines(s, lines);
    ASSERT_GT(s.historySize(), 30);

    TerminalSearch search;
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 1000), (TerminalMatchSummary{0, 10}));
    // The last argument caps the count: ten matches exist, but four are reported. The leading 0
    // means that no match is current.
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 4), (TerminalMatchSummary{0, 4}));

    ASSERT_TRUE(search.findNext(s, QStringLiteral("needle"), {}, top(s)));
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 1000), (TerminalMatchSummary{1, 10}));
    EXPECT_EQ(matchedText(s, *search.current(s)), QStringLiteral("Needle"));
    EXPECT_EQ(s.line(int(search.current(s)->start.line - s.droppedLines())).text(), QStringLiteral("row 0 Needle"));

    // Same term and same start as before, yet it moves on to the second match, since the current
    // match takes precedence over the start.
    ASSERT_TRUE(search.findNext(s, QStringLiteral("needle"), {}, top(s)));
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 1000).current, 2);
    // Backwards from the first wraps to the last.
    ASSERT_TRUE(search.findPrevious(s, QStringLiteral("needle"), {}, top(s)));
    ASSERT_TRUE(search.findPrevious(s, QStringLiteral("needle"), {}, top(s)));
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 1000).current, 10);
    // With a cap of 5 the current number is held to the cap as well, so match 10 reads as 5 of 5.
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 5).current, 5);
    // Forward from the last wraps to the first.
    ASSERT_TRUE(search.findNext(s, QStringLiteral("needle"), {}, top(s)));
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 1000).current, 1);

    // Typing on keeps the place when the longer term still matches there.
    ASSERT_TRUE(search.findNext(s, QStringLiteral("needl"), {}, top(s)));
    // Only this call repeats its term, so only this one steps, from match 1 to 2. The calls before
    // and after it change the term and stay where they are.
    ASSERT_TRUE(search.findNext(s, QStringLiteral("needl"), {}, top(s)));
    ASSERT_TRUE(search.findNext(s, QStringLiteral("needle"), {}, top(s)));
    EXPECT_EQ(search.summary(s, QStringLiteral("needle"), {}, 1000).current, 2);

    search.clear();
    EXPECT_FALSE(search.current(s).has_value());
    EXPECT_FALSE(search.findNext(s, QStringLiteral("absent"), {}, top(s)));
}

TEST(TerminalSearch, Options)
{
    TerminalScreen s(6, 40, 100);
    feedLines(s, {QStringLiteral("Error: error_code errors"), QStringLiteral("id=42 id=7 ID=x"),
                  QStringLiteral("a.b a+b")});
    TerminalSearch search;
    // The three option flags are, in order, case-sensitive, regular expression and whole word.
    struct Case {
        const char *name;
        QString term;
        TerminalSearchOptions options;
        int total;
    };
    // The whole word case counts only "Error", as an underscore and an "s" continue the word in
    // the other two. The pattern x* matches empty text nearly everywhere, but only the "x" of
    // "ID=x" counts. A pattern that does not compile gives 0.
    const std::vector<Case> cases = {
        {"case-insensitive", QStringLiteral("error"), {}, 3},
        {"case-sensitive", QStringLiteral("error"), {true, false, false}, 2},
        {"whole word", QStringLiteral("error"), {false, false, true}, 1},
        {"regular expression", QStringLiteral("id=\\d+"), {false, true, false}, 2},
        {"literal dot", QStringLiteral("a.b"), {}, 1},
        {"regex dot", QStringLiteral("a.b"), {false, true, false}, 2},
        {"literal plus", QStringLiteral("a+b"), {}, 1},
        {"invalid regex", QStringLiteral("(id"), {false, true, false}, 0},
        {"empty matches are skipped", QStringLiteral("x*"), {false, true, false}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(search.summary(s, c.term, c.options, 1000).total, c.total) << c.name;
}

TEST(TerminalSearch, MatchesRunOverWrappedLines)
{
    TerminalScreen s(6, 10, 100);
    const QByteArray out = "0123456needle rest\r\n";
    s.feed(out.constData(), size_t(out.size()));
    // Ten columns cut the text after "0123456nee", and "dle rest" goes on below. The rows must be
    // marked as wrapped, or the term would not lie on one logical line.
    ASSERT_TRUE(s.isWrapped(0));
    TerminalSearch search;
    ASSERT_TRUE(search.findNext(s, QStringLiteral("needle"), {}, top(s)));
    const TerminalMatch m = *search.current(s);
    EXPECT_EQ(m.start, (TerminalPosition{0, 7}));
    EXPECT_EQ(m.end, (TerminalPosition{1, 3}));
    EXPECT_EQ(matchedText(s, m), QStringLiteral("needle"));
}

TEST(TerminalSearch, WideCharactersMapToTheirCells)
{
    // Columns are cells, not string indexes: each of the first two characters takes two cells, so
    // the second starts at column 2 though its index is 1, and "café" starts at column 5.
    TerminalScreen s(4, 20, 100);
    const QByteArray out = QStringLiteral("漢字 café 漢字").toUtf8();
    s.feed(out.constData(), size_t(out.size()));
    TerminalSearch search;
    ASSERT_TRUE(search.findNext(s, QStringLiteral("字"), {}, top(s)));
    EXPECT_EQ(search.current(s)->start, (TerminalPosition{0, 2}));
    EXPECT_EQ(search.current(s)->end, (TerminalPosition{0, 4}));
    ASSERT_TRUE(search.findNext(s, QStringLiteral("CAFÉ"), {}, top(s)));
    EXPECT_EQ(search.current(s)->start, (TerminalPosition{0, 5}));
    EXPECT_EQ(search.summary(s, QStringLiteral("漢字"), {}, 10).total, 2);
}

// A pattern that can match nothing moves on by whole characters: past an emoji (two
// UTF-16 units) the rest of the line is still searched.
TEST(TerminalSearch, EmptyMatchesStepOverWholeCharacters)
{
    TerminalScreen s(3, 20, 10);
    feedLines(s, {QStringLiteral("\U0001F600x \U0001F600 word")});
    TerminalSearch search;
    const TerminalSearchOptions regex{false, true, false};
    EXPECT_EQ(search.summary(s, QStringLiteral("x*"), regex, 100).total, 1);
    ASSERT_TRUE(search.findNext(s, QStringLiteral("x*"), regex, top(s)));
    EXPECT_EQ(matchedText(s, *search.current(s)), QStringLiteral("x"));
    // Whole word: a rejected match that starts with an emoji moves on by the whole emoji.
    TerminalScreen t(3, 20, 10);
    feedLines(t, {QStringLiteral("\U0001F600bc \U0001F600b")});
    // The first emoji and "b" run on into "c" and are rejected as part of a longer word; the
    // second pair ends the line and is the one counted.
    const TerminalSearchOptions word{false, false, true};
    EXPECT_EQ(search.summary(t, QStringLiteral("\U0001F600b"), word, 100).total, 1);
}
