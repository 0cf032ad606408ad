#pragma once

#include "core/shipped/ShippedRecords.h"

#include <QStringList>
#include <QStringView>

// Commits and lines of one project's week from `git log` output.
namespace kavrit::ShippedGit {

// The arguments after "git" for one project folder and week, bounds in whole Unix seconds.
QStringList logArguments(const QString &folder, qint64 since, qint64 until);
// Output of that command, decoded as UTF-8: records start at 0x01, the message ends at 0x02,
// then numstat lines. An agent commit has a co-author line that itself names claude or codex.
ShippedGitStats parse(QStringView log);

} // namespace kavrit::ShippedGit
