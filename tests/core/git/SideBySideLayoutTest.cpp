/*
 * Checks how a diff file is laid out for a two-column view: which characters to highlight within a
 * changed row, how many unchanged lines lie before each block, and where a long diff is cut off.
 * The helpers build hunks directly, without parsing any text, so starts, counts and row numbers
 * can be chosen freely.
 */
#include "core/git/SideBySideLayout.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

DiffLine line(DiffLineKind kind, const QString &text, qint64 number)
{
    DiffLine l;
    l.kind = kind;
    l.text = text;
    // Context passes both conditions and gets the same number on each side.
    if (kind != DiffLineKind::addition)
        l.oldNumber = number;
    if (kind != DiffLineKind::deletion)
        l.newNumber = number;
    return l;
}

// A hunk of `rows` paired deletion/addition rows.
DiffHunk hunk(qint64 oldStart, qint64 oldCount, int rows, std::optional<QString> heading = std::nullopt)
{
    DiffHunk h;
    h.oldStart = oldStart;
    h.oldCount = oldCount;
    h.heading = heading;
    // Each context line fills one row on its own, so `rows` sets the row count exactly. It is
    // independent of `oldCount`, which lets a test vary them separately.
    for (int i = 0; i < rows; ++i)
        h.lines.append(line(DiffLineKind::context, QStringLiteral("x"), oldStart + i));
    return h;
}

} // namespace

TEST(SideBySideLayoutTest, ChangedRangesTable)
{
    struct Case {
        const char *name;
        std::optional<QString> old;
        std::optional<QString> new_;
        bool changed;
        std::optional<std::pair<CharRange, CharRange>> expected;
    };
    const QString e = QStringLiteral("e\u0301"); // e + combining acute: one character
    // The common start and end are trimmed, and the rest is a half-open range per side: "abc" to
    // "abXc" shares "ab" and "c", leaving the empty {2, 2} and {2, 3}. If too much differs there
    // is no range: 7 of 10 characters is still allowed, 8 of 10 is not. In the accent row "!" is
    // character 5, although it is UTF-16 unit 6 in the old text.
    const QList<Case> cases = {
        {"last character", QStringLiteral("abcdefghi"), QStringLiteral("abcdefghX"), true,
         std::make_pair(CharRange{8, 9}, CharRange{8, 9})},
        {"insertion before last", QStringLiteral("abc"), QStringLiteral("abXc"), true,
         std::make_pair(CharRange{2, 2}, CharRange{2, 3})},
        {"both ends differ", QStringLiteral("abc"), QStringLiteral("XbY"), true, std::nullopt},
        {"ratio exactly 0.7", QStringLiteral("abcdefghij"), QStringLiteral("abcDEFGHIJ"), true,
         std::make_pair(CharRange{3, 10}, CharRange{3, 10})},
        {"just over 0.7", QStringLiteral("abcdefghij"), QStringLiteral("abCDEFGHIJ"), true, std::nullopt},
        {"equal texts", QStringLiteral("same"), QStringLiteral("same"), true, std::nullopt},
        {"empty pair", QString(), QString(), true, std::nullopt},
        {"pure deletion", QStringLiteral("gone"), std::nullopt, true, std::nullopt},
        {"context row", QStringLiteral("a"), QStringLiteral("b"), false, std::nullopt},
        // A combining accent counts as one character, and its composed form equals it.
        {"grapheme", QStringLiteral("caf") + e + QStringLiteral("s!"), QStringLiteral("caf\u00e9s?"), true,
         std::make_pair(CharRange{5, 6}, CharRange{5, 6})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SideBySideLayout::changedRanges(c.old, c.new_, c.changed), c.expected) << c.name;
}

TEST(SideBySideLayoutTest, BlocksCountUnchangedLinesAndHeadings)
{
    DiffFile file;
    file.hunks = {hunk(10, 3, 2, QStringLiteral("int main()")), hunk(20, 2, 5, QString())};
    const SideBySideLayout layout = SideBySideLayout::build(file);
    ASSERT_EQ(layout.blocks.size(), 2);
    EXPECT_EQ(layout.blocks[0].unchangedBefore, 9);
    EXPECT_EQ(layout.blocks[0].heading, QStringLiteral("int main()"));
    EXPECT_EQ(layout.blocks[1].unchangedBefore, 7);
    EXPECT_FALSE(layout.blocks[1].heading); // an empty heading is none
    EXPECT_EQ(layout.blocks[1].id, 1);
    // Row ids run on across blocks: the first block uses 0 and 1, so the second begins at 2.
    EXPECT_EQ(layout.blocks[1].rows.first().id, 2);
    EXPECT_FALSE(layout.truncated);

    DiffFile added;
    added.hunks = {hunk(0, 0, 1)};
    EXPECT_EQ(SideBySideLayout::build(added).blocks[0].unchangedBefore, 0);
    EXPECT_EQ(SideBySideLayout::build(DiffFile{}), SideBySideLayout::empty());
}

TEST(SideBySideLayoutTest, RowLimitTable)
{
    struct Case {
        QList<int> hunkRows;
        int limit;
        qsizetype blocks;
        qsizetype rows;
        bool truncated;
    };
    // Reaching the limit exactly is not truncation; only rows left over are. A hunk is cut in the
    // middle if need be, and one that would get no rows produces no block, so a limit of 0 gives
    // none at all.
    const QList<Case> cases = {
        {{4500}, 4000, 1, 4000, true},
        {{2000, 2000}, 4000, 2, 4000, false},
        {{2000, 2000, 2000}, 4000, 2, 4000, true},
        {{3}, 0, 0, 0, true},
    };
    for (const Case &c : cases) {
        DiffFile file;
        qint64 start = 1;
        for (int rows : c.hunkRows) {
            file.hunks.append(hunk(start, rows, rows));
            // Leaves five unchanged lines between hunks, so their ranges never overlap.
            start += rows + 5;
        }
        const SideBySideLayout layout = SideBySideLayout::build(file, c.limit);
        EXPECT_EQ(layout.blocks.size(), c.blocks) << c.limit;
        EXPECT_EQ(layout.rowCount(), c.rows) << c.limit;
        EXPECT_EQ(layout.truncated, c.truncated) << c.limit;
    }
}
