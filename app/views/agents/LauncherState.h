#pragma once

#include "app/services/agents/CustomAgentStore.h"
#include "app/services/agents/LauncherContext.h"

#include <QObject>

namespace kavrit {

// What the launcher sheet holds while it is open and what its controls do. Each opening
// builds a new one; prepare() picks the first offered kind and the project.
class LauncherState : public QObject {
    Q_OBJECT
public:
    LauncherState(LauncherContext &context, CustomAgentStore &agents, QObject *parent = nullptr);

    LauncherContext &context() const { return m_context; }
    CustomAgentStore &agents() const { return m_agents; }

    std::optional<QUuid> selectedProjectID() const { return m_selectedProjectID; }
    SessionKind kind() const { return m_kind; }
    std::optional<QUuid> specID() const { return m_specID; }
    const QString &customCommand() const { return m_customCommand; }
    const QString &title() const { return m_title; }
    bool addingAgent() const { return m_addingAgent; }
    const QString &newAgentName() const { return m_newAgentName; }
    const QString &newAgentCommand() const { return m_newAgentCommand; }
    std::optional<AgentSpec::ValidationError> addError() const { return m_addError; }

    // Agent CLIs installed and signed in, then shell and service; never custom.
    std::vector<SessionKind> offeredKinds() const;
    std::optional<Project> selectedProject() const;
    std::optional<AgentSpec> selectedSpec() const;
    QString launchLabel() const;
    std::vector<AgentSpec> availablePresets() const;
    // Installed CLIs whose sign-in state is known to be "not connected".
    std::vector<AgentTool> toolsToConnect() const;
    std::optional<QString> launchBlocker() const;
    bool canLaunch() const;
    static QString errorText(AgentSpec::ValidationError error);

    void prepare();
    void releasePendingPane();
    // The folder the user chose in the folder dialog.
    void addProjectFolder(const QString &path);
    void selectProject(const QUuid &id);
    void chooseKind(SessionKind kind);
    void chooseAgent(const AgentSpec &agent);
    void removeAgent(const AgentSpec &agent);
    void setCustomCommand(const QString &command);
    void setTitle(const QString &title);
    void beginAddingAgent();
    void cancelAddingAgent();
    void setNewAgentName(const QString &name);
    void setNewAgentCommand(const QString &command);
    void createAgent();
    void addAgent(const AgentSpec &agent);
    void startLogin(const AgentTool &tool);
    void launch();
    void cancel();

Q_SIGNALS:
    void changed();
    void dismissRequested();

private:
    LauncherContext &m_context;
    CustomAgentStore &m_agents;
    std::optional<QUuid> m_selectedProjectID;
    SessionKind m_kind = SessionKind::claude;
    bool m_preselected = false;   // the kind is prepare()'s pick, not the user's
    std::optional<QUuid> m_specID;
    QString m_customCommand;
    QString m_title;
    bool m_addingAgent = false;
    QString m_newAgentName;
    QString m_newAgentCommand;
    std::optional<AgentSpec::ValidationError> m_addError;
};

} // namespace kavrit
