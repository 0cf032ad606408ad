#pragma once

#include "app/services/agents/LauncherContext.h"

#include <QPointer>

namespace kavrit {

class AppStore;
class ToolsManager;

// The launcher's view of the application: the store's projects and sessions, and the agent
// CLIs as the tools manager knows them.
class StoreLauncherContext final : public LauncherContext {
    Q_OBJECT
public:
    explicit StoreLauncherContext(AppStore &store, QObject *parent = nullptr);

    std::vector<Project> projects() const override;
    std::optional<QUuid> selectedProjectID() const override;
    std::optional<QUuid> selectedSessionProjectID() const override;
    std::optional<Project> addProject(const QString &path) override;
    void startSession(const LaunchRequest &request) override;
    void clearPendingPane() override;
    AgentToolStates toolStates() const override;

    // The tools manager whose states the launcher reads; its changes make it read again.
    void setToolsManager(ToolsManager *tools);

private:
    AppStore &m_store;
    QPointer<ToolsManager> m_tools;
};

} // namespace kavrit
