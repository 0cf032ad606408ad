#pragma once

#include <QString>
#include <QStringList>

// What a process tree holds open, as /proc shows it: the files of the processes this user may
// look into (another user's show none).
namespace kavrit::platform::ProcessFiles {

// The paths below `folder` that the process `root` or any process below it holds open, each
// once; none when /proc cannot be read or the process is gone.
QStringList openBelow(qint64 root, const QString &folder);

} // namespace kavrit::platform::ProcessFiles
