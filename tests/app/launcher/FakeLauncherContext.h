/*
 * Stands in for the application behind the launcher, keeping its state in plain public fields.
 * Tests fill the fields, hand the object to the code under test and then read what it recorded.
 * Writing a field directly emits nothing; addProject and setTools emit changed().
 */
#pragma once

#include "app/agents/LauncherContext.h"

namespace kavrit::test {

// The application side of the launcher, in memory.
class FakeLauncherContext : public LauncherContext {
public:
    std::vector<Project> projectList;
    std::optional<QUuid> selectedProject;
    std::optional<QUuid> selectedSessionProject;
    AgentToolStates tools;
    std::vector<AgentSpec> presetList;
    // Requests are only recorded, in call order; no session starts.
    std::vector<LaunchRequest> started;
    int pendingPaneCleared = 0;

    std::vector<Project> projects() const override { return projectList; }
    std::optional<QUuid> selectedProjectID() const override { return selectedProject; }
    std::optional<QUuid> selectedSessionProjectID() const override { return selectedSessionProject; }
    // A known path returns the existing project, with no second entry and no signal. A new one is
    // named after its last path part, "/home/me/app" giving "app", and is appended before
    // changed(), so listeners already find it in projects().
    std::optional<Project> addProject(const QString &path) override
    {
        for (const Project &p : projectList) {
            if (p.path == path)
                return p;
        }
        projectList.push_back(Project{QUuid::createUuid(), path.section(u'/', -1), path, qint64(projectList.size()), {}});
        emit changed();
        return projectList.back();
    }
    void startSession(const LaunchRequest &request) override { started.push_back(request); }
    void clearPendingPane() override { ++pendingPaneCleared; }
    AgentToolStates toolStates() const override { return tools; }
    std::vector<AgentSpec> presets() const override { return presetList; }

    void setTools(const AgentToolStates &states)
    {
        tools = states;
        emit changed();
    }
};

// Each call makes a new id, so two projects with equal arguments still differ. The caller must add
// the result to projectList itself.
inline Project project(const char *name, const QString &path)
{
    return Project{QUuid::createUuid(), QString::fromUtf8(name), path, 0, {}};
}

inline AgentSpec preset(const char *name, const char *command, const char *symbol, const char *color)
{
    return AgentSpec{QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(command), QString::fromUtf8(symbol),
                     QString::fromUtf8(color)};
}

} // namespace kavrit::test
