#pragma once

#include "core/git/DiffStat.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// The branch picker's search: names whose folded form contains the folded query, sorted by
// code points, the current branch first whatever the query.
namespace BranchFilter {
QStringList filter(const QStringList &branches, const QString &query, const std::optional<QString> &current);
}

// Sums "git diff --numstat" output (the line form, not "-z") into a change count.
namespace ChangeCount {
DiffStat total(const QString &numstat);
}

// The folder a clone of a repository address creates, or none when the address names none.
namespace GitRemote {
std::optional<QString> folderName(const QString &address);
}

} // namespace kavrit
