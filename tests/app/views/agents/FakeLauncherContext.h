/*
 * Stands in for the application in launcher tests: it answers queries from plain public fields and
 * records launches instead of running them. Tests set the fields before or during a run; assigning
 * one directly emits nothing, whereas setTools and addProject announce the change.
 */
#pragma once

#include "app/services/agents/LauncherContext.h"

namespace kavrit::test {

// The application side of the launcher, in memory.
class FakeLauncherContext : public LauncherContext {
public:
    std::vector<Project> projectList;
    std::optional<QUuid> selectedProject;
    std::optional<QUuid> selectedSessionProject;
    AgentToolStates tools;
    std::vector<LaunchRequest> started;
    int pendingPaneCleared = 0;

    std::vector<Project> projects() const override { return projectList; }
    std::optional<QUuid> selectedProjectID() const override { return selectedProject; }
    std::optional<QUuid> selectedSessionProjectID() const override { return selectedSessionProject; }
    std::optional<Project> addProject(const QString &path) override
    {
        // A known path returns the existing project, with no duplicate and no signal.
        for (const Project &p : projectList) {
            if (p.path == path)
                return p;
        }
        // The name is the last path segment: "/new/folder" gives "folder".
        projectList.push_back(Project{QUuid::createUuid(), path.section(u'/', -1), path, qint64(projectList.size()), {}});
        emit changed();
        return projectList.back();
    }
    void startSession(const LaunchRequest &request) override { started.push_back(request); }
    void clearPendingPane() override { ++pendingPaneCleared; }
    AgentToolStates toolStates() const override { return tools; }

    void setTools(const AgentToolStates &states)
    {
        tools = states;
        emit changed();
    }
};

inline Project project(const char *name, const QString &path)
{
    // Each call makes a new id, so keep the returned value to compare against later.
    return Project{QUuid::createUuid(), QString::fromUtf8(name), path, 0, {}};
}

// The built-in preset of that name.
inline AgentSpec preset(const char *name)
{
    // The match is case-sensitive; an unknown name yields a default-constructed spec.
    for (const AgentSpec &spec : AgentSpecCatalog::presets()) {
        if (spec.name == QLatin1String(name))
            return spec;
    }
    return {};
}

} // namespace kavrit::test
