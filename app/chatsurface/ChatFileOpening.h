#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kavrit::ChatFileOpening {

// The file a chip or a tool row names, for the desktop's handler: a path relative to the
// project folder is taken inside it; only a file that exists opens (not a folder). A changed
// file's "Review changes" opens a diff tab instead.
std::optional<QUrl> fileURL(const QString &path, const QString &projectFolder);

// Opens it with the desktop's handler; false when there is nothing to open.
bool open(const QString &path, const QString &projectFolder);

} // namespace kavrit::ChatFileOpening
