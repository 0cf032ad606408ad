#pragma once

#include "core/git/SideBySideDiff.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kavrit {

// A half-open range of character offsets (grapheme clusters) into one line's text.
struct CharRange {
    qsizetype lower = 0;
    qsizetype upper = 0;
    bool isEmpty() const { return lower >= upper; }
    bool operator==(const CharRange &) const = default;
};

// What the side-by-side diff draws of one file: a block per hunk, rows paired old beside new,
// and for a modified line the stretch of characters that changed on each side.
struct SideBySideLayout {
    struct Row {
        int id = 0; // running number across the whole layout
        SideBySideDiffRow pair;
        std::optional<CharRange> oldChanged;
        std::optional<CharRange> newChanged;
        bool operator==(const Row &) const = default;
    };
    struct Block {
        int id = 0;
        qint64 unchangedBefore = 0; // old-file lines between the previous hunk and this one
        std::optional<QString> heading;
        QList<Row> rows;
        bool operator==(const Block &) const = default;
    };

    QList<Block> blocks;
    bool truncated = false;

    static constexpr int rowLimit = 4000;
    static SideBySideLayout empty() { return {}; }
    static SideBySideLayout build(const DiffFile &file, int limit = rowLimit);
    // The changed middles of a paired deletion and addition; none for context rows, one-sided
    // rows, equal texts and lines that changed by more than 70 %.
    static std::optional<std::pair<CharRange, CharRange>>
    changedRanges(const std::optional<QString> &oldText, const std::optional<QString> &newText, bool isChanged);
    // The characters of a text as the reader sees them: canonically composed grapheme clusters.
    static QStringList characters(const QString &text);

    qsizetype rowCount() const;
    bool operator==(const SideBySideLayout &) const = default;
};

} // namespace kavrit
