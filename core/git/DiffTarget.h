#pragma once

#include <QString>

namespace kavrit {

// What a diff tab shows, as its saved payload holds it: a path's changes against the
// comparison ref (the payload is the bare path, as it always was), or one side of a file
// that is both staged and unstaged: the index against HEAD, or the work tree against the
// index. A side is written before the path between NULs, which no path holds.
struct DiffTarget {
    enum class Side { all, staged, unstaged };
    QString path;
    Side side = Side::all;

    QString payload() const;
    static DiffTarget fromPayload(const QString &payload);
    bool operator==(const DiffTarget &) const = default;
};

} // namespace kavrit
