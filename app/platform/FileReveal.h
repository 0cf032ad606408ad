#pragma once

#include <QString>

namespace kavrit {

// Shows a file selected in the desktop's file manager (org.freedesktop.FileManager1 over the
// session bus); without one, opens the folder that holds it. Does not wait for the answer.
void revealFileInFileManager(const QString &filePath);
// Opens a folder in the file manager the same way.
void revealFolderInFileManager(const QString &folder);

} // namespace kavrit
