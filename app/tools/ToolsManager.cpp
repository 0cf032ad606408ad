/*
 * Stores the executable paths as one map and signals only when a set call changes it.
 */
#include "app/tools/ToolsManager.h"

namespace kavrit {

ToolsManager::ToolsManager(QObject *parent) : QObject(parent) {}

void ToolsManager::setBinaryPaths(const QMap<QString, QString> &paths)
{
    if (paths == m_binaryPaths)
        return;
    m_binaryPaths = paths;
    Q_EMIT binaryPathsChanged(m_binaryPaths);
}

} // namespace kavrit
