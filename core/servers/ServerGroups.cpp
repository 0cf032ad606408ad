/*
 * Sorts the local servers for display, either down to one selected project or into groups for all
 * of them. Both ways set background tools apart by their command and leave the choice of project
 * to ServerScan::matchProject.
 */
#include "core/servers/ServerGroups.h"

namespace kavrit::ServerGroups {

QList<LocalServer> visible(const QList<LocalServer> &servers, const QStringList &projectPaths,
                           const std::optional<QString> &selectedPath)
{
    QList<LocalServer> out;
    if (!selectedPath)
        return out;
    for (const LocalServer &server : servers) {
        if (ServerScan::isBackgroundTool(server.command))
            continue;
        // Matches against all project paths, not just the selected one, so a server that belongs
        // to another project is left out. A server without a project never equals the selection,
        // which is set by now.
        if (ServerScan::matchProject(server.cwd, projectPaths) == selectedPath)
            out.append(server);
    }
    return out;
}

QList<Group> groups(const QList<LocalServer> &servers, const QList<ProjectRef> &projects)
{
    QStringList paths;
    for (const ProjectRef &p : projects)
        paths.append(p.path);
    QList<LocalServer> tools;
    QList<LocalServer> dev;
    // Both branches are lists of the same type, so the conditional picks the list itself and the
    // server is appended to it, not to a copy.
    for (const LocalServer &server : servers)
        (ServerScan::isBackgroundTool(server.command) ? tools : dev).append(server);

    QList<Group> out;
    for (const ProjectRef &p : projects) {
        Group group{Group::Kind::project, p.id, {}};
        for (const LocalServer &server : dev)
            if (ServerScan::matchProject(server.cwd, paths) == p.path)
                group.servers.append(server);
        // Projects without servers get no group. With projects A and B, one dev server in B and
        // one tool, the result is B, then tools.
        if (!group.servers.isEmpty())
            out.append(group);
    }
    Group outside{Group::Kind::outside, {}, {}};
    for (const LocalServer &server : dev)
        if (!ServerScan::matchProject(server.cwd, paths))
            outside.servers.append(server);
    if (!outside.servers.isEmpty())
        out.append(outside);
    // Tools are grouped whatever folder they run in, and come last.
    if (!tools.isEmpty())
        out.append(Group{Group::Kind::tools, {}, tools});
    return out;
}

} // namespace kavrit::ServerGroups
