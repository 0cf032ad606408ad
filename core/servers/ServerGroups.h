#pragma once

#include "core/browser/ServerScan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Which dev servers the servers strip shows as chips, and how the servers page groups them.
namespace kavrit::ServerGroups {

// The servers of the selected project (background tools and servers of nested projects
// left out), in the monitor's order; none without a selected project.
QList<LocalServer> visible(const QList<LocalServer> &servers, const QStringList &projectPaths,
                           const std::optional<QString> &selectedPath);

struct ProjectRef {
    QUuid id;
    QString path;
};
struct Group {
    enum class Kind { project, outside, tools };
    Kind kind = Kind::project;
    QUuid project;   // for a project group
    QList<LocalServer> servers;
};
// One group per project with servers (in the projects' order, each server under the
// innermost project folder it runs in), then those outside every project, then the
// background tools of the agent CLIs.
QList<Group> groups(const QList<LocalServer> &servers, const QList<ProjectRef> &projects);

} // namespace kavrit::ServerGroups
