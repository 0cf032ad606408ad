#pragma once

#include "core/tools/AgentTools.h"
#include "core/chat/AgentSpec.h"
#include "core/shell/SessionModels.h"

#include <QObject>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// A session the launcher asks for.
struct LaunchRequest {
    SessionKind kind = SessionKind::shell;
    Project project;
    std::optional<QString> command;
    QString title;                     // as typed; empty lets the session name itself
    std::optional<AgentSpec> agent;    // a custom agent: the session runs its command
    bool operator==(const LaunchRequest &) const = default;
};

// The user's projects and the selected one, for the views that show or use them; `changed`
// makes them read it again.
class ProjectsSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::vector<Project> projects() const = 0;
    virtual std::optional<QUuid> selectedProjectID() const = 0;
    // The selected project, else the first one, else none.
    std::optional<Project> currentProject() const;

Q_SIGNALS:
    void changed();
};

// What the launcher needs of the application besides the projects: adding a project,
// starting a session, and which agent CLIs are ready. The application implements it over its
// store and tools.
class LauncherContext : public ProjectsSource {
    Q_OBJECT
public:
    using ProjectsSource::ProjectsSource;

    // The project of the selected session, when a session is selected.
    virtual std::optional<QUuid> selectedSessionProjectID() const = 0;
    // The project with that path, else a new one (selected); none when it cannot be added.
    virtual std::optional<Project> addProject(const QString &path) = 0;
    virtual void startSession(const LaunchRequest &request) = 0;
    // Forgets the empty pane that asked for the launcher.
    virtual void clearPendingPane() = 0;
    virtual AgentToolStates toolStates() const = 0;
};

} // namespace kavrit
