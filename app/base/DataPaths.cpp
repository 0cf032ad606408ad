#include "app/base/DataPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace kavrit::DataPaths {

QString dataDir()
{
    QString dir = qEnvironmentVariable("KAVRIT_DATA_DIR");
    if (dir.isEmpty()) {
        // Not AppDataLocation: with organisation and application both "Kavrit" that would be
        // ~/.local/share/Kavrit/Kavrit.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!base.isEmpty())
            dir = QDir(base).filePath(QStringLiteral("Kavrit"));
    }
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    return QDir(dir).absolutePath();
}

QString dataFile(const QString &name)
{
    const QString dir = dataDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(name);
}

} // namespace kavrit::DataPaths
