/*
 * Supplies the launcher with projects, the current selection and agent tool states, and starts the
 * sessions it asks for. Store signals are connected at construction, while the tools manager is
 * set later and may be replaced or absent. Any of these sources changing raises the same signal,
 * on which the launcher reads again.
 */
#include "app/store/integration/StoreLauncherContext.h"

#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/services/tools/ToolsManager.h"

#include <QFileInfo>

namespace kavrit {

StoreLauncherContext::StoreLauncherContext(AppStore &store, QObject *parent)
    : LauncherContext(parent), m_store(store)
{
    connect(&store, &AppStore::projectsChanged, this, &LauncherContext::changed);
    connect(&store, &AppStore::selectionChanged, this, &LauncherContext::changed);
}

void StoreLauncherContext::setToolsManager(ToolsManager *tools)
{
    // Drops the old manager's connections to this object first, or its changes would still be
    // relayed after the switch.
    if (m_tools)
        m_tools->disconnect(this);
    m_tools = tools;
    if (tools)
        connect(tools, &ToolsManager::changed, this, &LauncherContext::changed);
    // Sent even for a null manager, since the tool states have then become empty.
    Q_EMIT changed();
}

AgentToolStates StoreLauncherContext::toolStates() const
{
    return m_tools ? m_tools->tools() : AgentToolStates{};
}

std::vector<Project> StoreLauncherContext::projects() const
{
    const QList<Project> &all = m_store.projects();
    return std::vector<Project>(all.begin(), all.end());
}

std::optional<QUuid> StoreLauncherContext::selectedProjectID() const
{
    return m_store.selectedProjectID();
}

std::optional<QUuid> StoreLauncherContext::selectedSessionProjectID() const
{
    if (const SessionController *session = m_store.selectedSession())
        return session->projectID();
    return std::nullopt;
}

std::optional<Project> StoreLauncherContext::addProject(const QString &path)
{
    const QFileInfo folder(path);
    // The folder must exist before its path is resolved, because canonicalFilePath returns an
    // empty string for a missing one. Resolving links and ".." gives one folder the same path
    // however it was typed.
    if (path.isEmpty() || !folder.isDir())
        return std::nullopt;
    return m_store.addProject(folder.canonicalFilePath());
}

void StoreLauncherContext::startSession(const LaunchRequest &request)
{
    m_store.startSession(request.kind, request.project, request.command, request.title, std::nullopt,
                         request.agent);
}

void StoreLauncherContext::clearPendingPane()
{
    m_store.setPendingPane(std::nullopt);
}

} // namespace kavrit
