/*
 * Picks a name beside the file that is not taken yet, then moves or copies the file there.
 */
#include "app/base/KeepAside.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace kavrit {

QString keepFileAside(const QString &path, bool copy)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // A second file kept within the same second ends in "-2", the next in "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    const bool kept = copy ? QFile::copy(path, target) : (QFile::rename(path, target) || QFile::copy(path, target));
    return kept ? target : QString();
}

} // namespace kavrit
