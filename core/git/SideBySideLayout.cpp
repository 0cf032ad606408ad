/*
 * Builds the drawable layout of one file's diff: each hunk is paired into rows, cut to a row
 * budget shared by the whole file, and modified rows get the character range that changed. Ranges
 * count grapheme clusters, so they index the list from characters(), not the UTF-16 units of the
 * text.
 */
#include "core/git/SideBySideLayout.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavrit {

QStringList SideBySideLayout::characters(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        // Composing each cluster makes "é" equal whether it came as one code point or two.
        out.append(text.mid(start, end - start).normalized(QString::NormalizationForm_C));
        start = end;
    }
    return out;
}

std::optional<std::pair<CharRange, CharRange>>
SideBySideLayout::changedRanges(const std::optional<QString> &oldText, const std::optional<QString> &newText,
                                bool isChanged)
{
    if (!isChanged || !oldText || !newText)
        return std::nullopt;
    const QStringList a = characters(*oldText);
    const QStringList b = characters(*newText);
    const qsizetype na = a.size();
    const qsizetype nb = b.size();
    qsizetype p = 0;
    while (p < na && p < nb && a[p] == b[p])
        ++p;
    qsizetype s = 0;
    // The suffix stops where the prefix ended, so the two never overlap. For "aa" and "aaa" the
    // prefix takes 2, the suffix 0, and the ranges are [2,2) and [2,3).
    while (s < na - p && s < nb - p && a[na - 1 - s] == b[nb - 1 - s])
        ++s;
    const qsizetype ea = na - s;
    const qsizetype eb = nb - s;
    // Equal texts leave here, two empty ones included, so m below is never zero.
    if (ea == p && eb == p)
        return std::nullopt;
    const double m = double(std::max(na, nb));
    // The longer changed middle over the longer line: "foo(1)" to "foo(22)" gives [4,5) and [4,6),
    // so 2/7, and is marked.
    const double ratio = double(std::max(eb - p, ea - p)) / m;
    if (ratio > 0.7)
        return std::nullopt;
    return std::make_pair(CharRange{p, ea}, CharRange{p, eb});
}

SideBySideLayout SideBySideLayout::build(const DiffFile &file, int limit)
{
    SideBySideLayout layout;
    qint64 budget = limit;
    qint64 nextOld = 1;
    int nextID = 0;
    for (const DiffHunk &hunk : file.hunks) {
        // Reached only when another hunk remains, so a file that fits the limit exactly is not
        // marked truncated.
        if (budget < 1) {
            layout.truncated = true;
            break;
        }
        QList<SideBySideDiffRow> rows = SideBySideDiff::rows(hunk.lines);
        if (rows.size() > budget) {
            rows = rows.mid(0, qsizetype(budget));
            layout.truncated = true;
        }
        Block block;
        block.id = int(layout.blocks.size());
        block.rows.reserve(rows.size());
        for (const SideBySideDiffRow &pair : std::as_const(rows)) {
            Row row;
            row.id = nextID++;
            row.pair = pair;
            const auto ranges = changedRanges(pair.old ? std::optional<QString>(pair.old->text) : std::nullopt,
                                              pair.new_ ? std::optional<QString>(pair.new_->text) : std::nullopt,
                                              pair.isChanged());
            if (ranges) {
                row.oldChanged = ranges->first;
                row.newChanged = ranges->second;
            }
            block.rows.append(std::move(row));
        }
        block.unchangedBefore = std::max<qint64>(hunk.oldStart - nextOld, 0);
        if (hunk.heading && !hunk.heading->isEmpty())
            block.heading = hunk.heading;
        budget -= rows.size();
        // Uses the hunk's full old range even when its rows were cut.
        nextOld = hunk.oldStart + hunk.oldCount;
        layout.blocks.append(std::move(block));
    }
    return layout;
}

qsizetype SideBySideLayout::rowCount() const
{
    qsizetype n = 0;
    for (const Block &block : blocks)
        n += block.rows.size();
    return n;
}

} // namespace kavrit
