#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kavrit::ChatFileOpening {

// The file a chip or a tool row names, for the desktop's handler: a path relative to the
// project folder is taken inside it; only a file that exists opens (not a folder). The chat
// opens it as an editor tab, and a changed file's "Review changes" as a diff tab; without a
// store it goes to the desktop's handler.
std::optional<QUrl> fileURL(const QString &path, const QString &projectFolder);

// Opens it with the desktop's handler; false when there is nothing to open.
bool open(const QString &path, const QString &projectFolder);

} // namespace kavrit::ChatFileOpening
