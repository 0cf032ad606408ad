#pragma once

#include <QString>

#include <optional>

namespace kavrit {

// What a diff tab shows, as its saved payload holds it: a path's changes against the
// comparison ref (the payload is the bare path, as it always was), or one side of a file
// that is both staged and unstaged: the index against HEAD, or the work tree against the
// index. A side is written before the path between NULs, which no path holds. A tab of a
// checkout of its own (a worktree of the orchestrator's) names that checkout and the ref it
// compares against, and shows every changed file there.
struct DiffTarget {
    enum class Side { all, staged, unstaged };
    QString path;
    Side side = Side::all;
    std::optional<QString> checkout;
    QString ref;

    static DiffTarget ofCheckout(const QString &checkout, const QString &ref);

    QString payload() const;
    static DiffTarget fromPayload(const QString &payload);
    bool operator==(const DiffTarget &) const = default;
};

} // namespace kavrit
