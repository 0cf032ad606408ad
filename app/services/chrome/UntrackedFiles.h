#pragma once

#include "core/git/DiffStat.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace kavrit::UntrackedFiles {

// The untracked files of a checkout as a change count: their number, their lines as
// additions. Only regular files count (links are not followed); a file above the size cap
// or with a zero byte in its first 64 KiB counts with no lines and is not read further.
// A failed git run gives all zeros. Blocks: never call it on the GUI thread.
DiffStat statBlocking(const QString &folder);

// The same on the git worker threads.
QFuture<DiffStat> stat(const QString &folder);

// The lines one untracked file adds by the same rule; none when it is not a regular file.
// Blocks.
std::optional<qint64> lines(const QString &path);

} // namespace kavrit::UntrackedFiles
