/*
 * Works out the data folder afresh on each call, the environment variable first, and builds file
 * paths inside it.
 */
#include "app/shell/DataPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace kavrit::DataPaths {

QString dataDir()
{
    QString dir = qEnvironmentVariable("KAVRIT_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    return QDir(dir).absolutePath();
}

QString dataFile(const QString &name)
{
    const QString dir = dataDir();
    // No folder gives an empty path, not a bare relative name.
    return dir.isEmpty() ? QString() : QDir(dir).filePath(name);
}

} // namespace kavrit::DataPaths
