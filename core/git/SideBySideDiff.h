#pragma once

#include "core/git/UnifiedDiff.h"

namespace kavrit {

// One row of the two-column diff: old on the left, new on the right.
struct SideBySideDiffRow {
    std::optional<DiffLine> old;
    std::optional<DiffLine> new_;

    bool isChanged() const;
    std::optional<qint64> anchorLine() const;
    bool operator==(const SideBySideDiffRow &) const = default;
};

namespace SideBySideDiff {
// Pairs one hunk's lines: a run of deletions beside the run of additions that follows it.
QList<SideBySideDiffRow> rows(const QList<DiffLine> &lines);
}

namespace DiffCommentPrompt {
// The prompt that asks an agent to address a review request on one row.
QString make(const QString &path, const SideBySideDiffRow &row, const QString &request);
}

} // namespace kavrit
