/*
 * Resolves a path to the URL of an existing file and opens that; open leaves the checks to
 * fileURL.
 */
#include "app/services/chat/surface/ChatFileOpening.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace kavrit::ChatFileOpening {

std::optional<QUrl> fileURL(const QString &path, const QString &projectFolder)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // With project folder /p, "src/../a.txt" becomes /p/src/../a.txt, which cleanPath reduces to
    // /p/a.txt.
    const QString absolute = QDir::isAbsolutePath(trimmed) ? trimmed : QDir(projectFolder).filePath(trimmed);
    const QFileInfo info(QDir::cleanPath(absolute));
    if (!info.isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

bool open(const QString &path, const QString &projectFolder)
{
    const auto url = fileURL(path, projectFolder);
    return url && QDesktopServices::openUrl(*url);
}

} // namespace kavrit::ChatFileOpening
