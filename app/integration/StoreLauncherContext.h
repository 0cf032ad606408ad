#pragma once

#include "app/agents/LauncherContext.h"

namespace kavrit {

class AppStore;

// The launcher's view of the application: the store's projects and sessions, and the agent
// CLIs found on the login shell's PATH.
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
    AgentToolStates toolStates() const override { return m_tools; }

    // Looks for the agent CLIs again (the login environment may have arrived since).
    void refreshTools();

private:
    AppStore &m_store;
    AgentToolStates m_tools;
};

} // namespace kavrit
