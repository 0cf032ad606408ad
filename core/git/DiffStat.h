#pragma once

#include <QtGlobal>

namespace kavrit {

// The line counts of a set of changes.
struct DiffStat {
    qint64 files = 0;
    qint64 additions = 0;
    qint64 deletions = 0;

    bool operator==(const DiffStat &) const = default;
    DiffStat operator+(const DiffStat &other) const
    {
        return {files + other.files, additions + other.additions, deletions + other.deletions};
    }
};

} // namespace kavrit
