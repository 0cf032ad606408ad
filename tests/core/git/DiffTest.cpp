/*
 * Checks how diff text becomes files, hunks and numbered lines, how those lines pair up into
 * side-by-side rows, and how a row is quoted in a comment prompt. Small helpers build the expected
 * lines, so a whole hunk can be compared in one equality. A recorded fixture supplies the broad
 * case and short inline texts the edge cases. The tests share no state and need no particular
 * order.
 */
#include "core/git/SideBySideDiff.h"
#include "core/git/UnifiedDiff.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

QString lines(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *i : items)
        out << QString::fromUtf8(i);
    // The separator goes between items only, so text built here ends without a line break.
    return out.join(u'\n');
}

// A context line has both numbers, a deletion only the old one and an addition only the new one.
// The missing side is nullopt rather than 0, and the equality checks rely on that.
DiffLine ctx(const char *t, qint64 o, qint64 n) { return {DiffLineKind::context, QString::fromUtf8(t), o, n}; }
DiffLine del(const char *t, qint64 o) { return {DiffLineKind::deletion, QString::fromUtf8(t), o, std::nullopt}; }
DiffLine add(const char *t, qint64 n) { return {DiffLineKind::addition, QString::fromUtf8(t), std::nullopt, n}; }

} // namespace

TEST(UnifiedDiff, RecordedDiffGivesFilesHunksAndNumbers)
{
    const QString text =
        QString::fromUtf8(test::readFile(QStringLiteral(KAVRIT_FIXTURES_DIR "/git/diff-cases.diff")));
    const QList<DiffFile> files = UnifiedDiff::parse(text);
    // This has to stop the test on failure, because the code below indexes the list up to
    // files[5].
    ASSERT_EQ(files.size(), 6);

    EXPECT_EQ(files[0].oldPath, std::nullopt);
    EXPECT_EQ(files[0].newPath, QStringLiteral("added.txt"));
    EXPECT_EQ(files[0].status, DiffFileStatus::added);
    EXPECT_EQ(files[0].hunks[0].lines, (QList<DiffLine>{add("brand", 1), add("new", 2)}));

    const DiffHunk &code = files[1].hunks[0];
    EXPECT_EQ(code.heading, QStringLiteral("int f()"));
    EXPECT_EQ(code.header, QStringLiteral("@@ -5,5 +5,5 @@ int f()"));
    EXPECT_EQ(code.lines.first(), ctx("", 5, 5));
    EXPECT_EQ(code.lines[3], del("    return 2;", 8));
    EXPECT_EQ(code.lines[4], add("    return 22;", 8));
    EXPECT_EQ(code.lines[5], ctx("}", 9, 9));

    EXPECT_EQ(files[2].status, DiffFileStatus::binary);
    EXPECT_TRUE(files[2].isBinary);
    EXPECT_EQ(files[2].displayPath(), QStringLiteral("img.png"));
    EXPECT_TRUE(files[2].hunks.isEmpty());

    // Trailing tab after a name with a space, two hunks.
    EXPECT_EQ(files[3].oldPath, QStringLiteral("my file.txt"));
    EXPECT_EQ(files[3].newPath, QStringLiteral("my file.txt"));
    ASSERT_EQ(files[3].hunks.size(), 2);
    EXPECT_EQ(files[3].hunks[1].lines[4], add("line twenty-seven", 27));
    EXPECT_EQ(files[3].additions, 2);
    EXPECT_EQ(files[3].deletions, 2);

    EXPECT_EQ(files[4].status, DiffFileStatus::renamed);
    EXPECT_EQ(files[4].oldPath, QStringLiteral("renamed-src.txt"));
    EXPECT_EQ(files[4].newPath, QStringLiteral("renamed-dst.txt"));

    // "\ No newline at end of file" changes nothing.
    EXPECT_EQ(files[5].hunks[0].lines, (QList<DiffLine>{del("no newline", 1), add("no newline still", 1)}));
    // The sums follow file order. The binary file counts as a file but adds no lines, which gives
    // 6 files, 7 additions and 5 deletions.
    EXPECT_EQ(UnifiedDiff::stats(files), (DiffStat{6, 2 + 1 + 2 + 1 + 1, 1 + 2 + 1 + 1}));
}

TEST(UnifiedDiff, HeaderLikeBodyLinesAndPlainDiffs)
{
    // While a hunk expects lines, "--- x" and "+++ y" are body lines.
    const auto inside = UnifiedDiff::parse(lines({"--- a/f", "+++ b/f", "@@ -1,2 +1,2 @@", "--- x", "+++ y", "", "tail"}));
    // The hunk expects two lines per side. Only the first character is the marker, so "--- x"
    // deletes "-- x", and the empty line reads as empty context at 2/2. Both counts are then used
    // up, so "tail" is dropped.
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside[0].hunks[0].lines, (QList<DiffLine>{del("-- x", 1), add("++ y", 1), ctx("", 2, 2)}));

    // Without "diff --git" lines, a "---" line that follows a completed hunk starts the next file.
    // The timestamp after the tab is not part of the path.
    const auto plain = UnifiedDiff::parse(
        lines({"--- a.txt\t2024-01-01 10:00", "+++ b.txt", "@@ -1 +1 @@", "-a", "+b", "--- c.txt", "+++ d.txt",
               "@@ -1 +1 @@", "-c", "+d"}));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0].oldPath, QStringLiteral("a.txt"));
    EXPECT_EQ(plain[0].newPath, QStringLiteral("b.txt"));
    EXPECT_EQ(plain[1].oldPath, QStringLiteral("c.txt"));
    EXPECT_EQ(plain[1].newPath, QStringLiteral("d.txt"));
    EXPECT_EQ(plain[1].status, DiffFileStatus::modified);

    // "/dev/null" stands for a side that does not exist, so it becomes nullopt and not a path.
    const auto deleted = UnifiedDiff::parse(
        lines({"diff --git a/x b/x", "deleted file mode 100644", "--- a/x", "+++ /dev/null", "@@ -1 +0,0 @@", "-x"}));
    EXPECT_EQ(deleted[0].status, DiffFileStatus::deleted);
    EXPECT_EQ(deleted[0].newPath, std::nullopt);

    // The quoted header wins over the copy lines: both paths stay "x y", and the copy is reported
    // as a plain modification.
    const auto quoted = UnifiedDiff::parse(QStringLiteral("diff --git \"a/x y\" \"b/x y\"\ncopy from x\ncopy to y"));
    EXPECT_EQ(quoted[0].oldPath, QStringLiteral("x y"));
    EXPECT_EQ(quoted[0].newPath, QStringLiteral("x y"));
    EXPECT_EQ(quoted[0].status, DiffFileStatus::modified);

    const auto binaryNew = UnifiedDiff::parse(
        lines({"diff --git a/i.png b/i.png", "new file mode 100644", "Binary files /dev/null and b/i.png differ"}));
    // The added status takes precedence over binary here, so callers need isBinary to know that
    // there is no text to show.
    EXPECT_EQ(binaryNew[0].status, DiffFileStatus::added);
    EXPECT_TRUE(binaryNew[0].isBinary);

    EXPECT_TRUE(UnifiedDiff::parse(QString()).isEmpty());
    // Index lines alone open no file, so stray metadata yields an empty list.
    EXPECT_TRUE(UnifiedDiff::parse(QStringLiteral("index 1234..5678\nindex 1..2")).isEmpty());
}

TEST(UnifiedDiff, HunkHeaders)
{
    struct Case {
        const char *header;
        bool valid;
        qint64 oldStart, oldCount, newStart, newCount;
    };
    // A count left out means one line, so "-3" reads as start 3, count 1. A comma without digits,
    // a letter, a missing closing "@@" and the three-sided "@@@" form are all refused.
    const Case cases[] = {
        {"@@ -3 +3 @@", true, 3, 1, 3, 1},     {"@@ -1,2 +1,3 @@ f()", true, 1, 2, 1, 3},
        {"@@ -a,1 +1 @@", false, 0, 0, 0, 0}, {"@@@ -1,2 -1,2 +1,3 @@@", false, 0, 0, 0, 0},
        {"@@ -1,2 +1,3", false, 0, 0, 0, 0},  {"@@ -1, +1 @@", false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The header is the last line, so a valid one must give a hunk even with no body after it,
        // while a refused one leaves the file in place with no hunks.
        const auto files = UnifiedDiff::parse(QStringLiteral("--- a/f\n+++ b/f\n") + QString::fromUtf8(c.header));
        ASSERT_EQ(files.size(), 1);
        ASSERT_EQ(files[0].hunks.size(), c.valid ? 1 : 0) << c.header;
        if (!c.valid)
            continue;
        const DiffHunk &h = files[0].hunks[0];
        EXPECT_EQ((QList<qint64>{h.oldStart, h.oldCount, h.newStart, h.newCount}),
                  (QList<qint64>{c.oldStart, c.oldCount, c.newStart, c.newCount}))
            << c.header;
    }
}

TEST(UnifiedDiff, AddedFileAndLineCounting)
{
    // The carriage return is stripped and the final newline opens no third line, so the text gives
    // two lines and the header "+1,2".
    const DiffFile file = UnifiedDiff::addedFile(QStringLiteral("n.txt"), QStringLiteral("a\r\nb\n"));
    ASSERT_EQ(file.hunks.size(), 1);
    EXPECT_EQ(file.hunks[0].header, QStringLiteral("@@ -0,0 +1,2 @@"));
    EXPECT_EQ(file.hunks[0].lines, (QList<DiffLine>{add("a", 1), add("b", 2)}));
    EXPECT_EQ(file.additions, 2);
    EXPECT_EQ(UnifiedDiff::addedFile(QStringLiteral("n"), QStringLiteral("a\nb")).hunks[0].header,
              QStringLiteral("@@ -0,0 +1,2 @@"));
    EXPECT_TRUE(UnifiedDiff::addedFile(QStringLiteral("n"), QString()).hunks.isEmpty());

    auto total = [](std::initializer_list<const char *> chunks) {
        // Each call gets a fresh counter, so only the chunks of one call add up.
        LineCounter counter;
        for (const char *c : chunks)
            counter.consume(QByteArray(c));
        return counter.total();
    };
    EXPECT_EQ(total({}), 0);
    EXPECT_EQ(total({"a\nb"}), 2);
    // Chunk borders do not matter: an empty chunk adds nothing, and an unfinished last line counts
    // as one, as "a\nb" shows with 2.
    EXPECT_EQ(total({"a\n", "", "b\n"}), 2);
    EXPECT_EQ(total({"\n"}), 1);
    // The limit is inclusive: exactly 5,000,000 still passes, and one more is too large.
    EXPECT_FALSE(UntrackedLines::isTooLarge(5'000'000));
    EXPECT_TRUE(UntrackedLines::isTooLarge(5'000'001));
    // The explicit length keeps the bytes from the NUL on; without it QByteArray would stop after
    // "PNG".
    EXPECT_TRUE(UntrackedLines::isBinary(QByteArray("PNG\0x", 5)));
}

TEST(SideBySideDiff, PairsDeletionRunsWithTheAdditionsAfterThem)
{
    const QList<DiffLine> hunk{ctx("a", 1, 1), del("b", 2), del("c", 3), add("B", 2), ctx("d", 4, 3)};
    const auto rows = SideBySideDiff::rows(hunk);
    // Two deletions meet one addition: "b" pairs with "B", "c" keeps an empty right side, and each
    // context line fills both sides of its own row. That makes four rows from five lines.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (SideBySideDiffRow{hunk[0], hunk[0]}));
    EXPECT_EQ(rows[1], (SideBySideDiffRow{hunk[1], hunk[3]}));
    EXPECT_EQ(rows[2], (SideBySideDiffRow{hunk[2], std::nullopt}));
    EXPECT_FALSE(rows[0].isChanged());
    EXPECT_EQ(rows[0].anchorLine(), 1);
    EXPECT_TRUE(rows[2].isChanged());
    EXPECT_EQ(rows[2].anchorLine(), 3);

    const auto additions = SideBySideDiff::rows({add("x", 1), add("y", 2)});
    EXPECT_EQ(additions, (QList<SideBySideDiffRow>{{std::nullopt, add("x", 1)}, {std::nullopt, add("y", 2)}}));
    // A run takes as many rows as its longer side, here max(1, 3) = 3, with the left side empty
    // once the deletions run out.
    const auto longer = SideBySideDiff::rows({del("a", 1), add("A", 1), add("B", 2), add("C", 3)});
    EXPECT_EQ(longer.size(), 3);
    EXPECT_EQ(longer[2], (SideBySideDiffRow{std::nullopt, add("C", 3)}));
    EXPECT_TRUE(SideBySideDiff::rows({}).isEmpty());
}

TEST(DiffCommentPrompt, NamesTheLineAndQuotesTheRow)
{
    const SideBySideDiffRow paired{del("let a = 1", 7), add("let a = 2", 7)};
    EXPECT_EQ(DiffCommentPrompt::make(QStringLiteral("src/x"), paired, QStringLiteral("use a constant")),
              QStringLiteral("In src/x, around line 7, please address this review request:\n\nuse a constant\n\n"
                             "Relevant diff:\n```diff\n-let a = 1\n+let a = 2\n```\n\nModify the working tree "
                             "directly, keep the surrounding behavior intact, and summarize what you changed."));
    // The sides are numbered 3 and 4, and the prompt names the new one. An unchanged line is
    // quoted once, with a leading space, though it sits on both sides.
    const QString context = DiffCommentPrompt::make(QStringLiteral("f"), {ctx("same", 3, 4), ctx("same", 3, 4)},
                                                    QStringLiteral("r"));
    EXPECT_TRUE(context.contains(QStringLiteral("around line 4,")));
    EXPECT_TRUE(context.contains(QStringLiteral("```diff\n same\n```")));
    // With no number on either side the prompt prints "?" instead of a made-up line.
    const QString unnumbered = DiffCommentPrompt::make(
        QStringLiteral("f"), {DiffLine{DiffLineKind::deletion, QStringLiteral("x"), std::nullopt, std::nullopt}, {}},
        QStringLiteral("r"));
    EXPECT_TRUE(unnumbered.contains(QStringLiteral("around line ?,")));
    EXPECT_TRUE(unnumbered.contains(QStringLiteral("```diff\n-x\n```")));
}
