/*
 * Decides which of the local servers found by a scan belong to a project, and which one a browser
 * pane should show. projectPaths supplies the folders, candidates filters and orders the servers
 * by them, and preferred and retarget both choose from that ordered list. Nothing is stored here:
 * each call works on the server list it is given, so the result is as fresh as that scan.
 */
#include "core/browser/BrowserRouting.h"

#include <algorithm>

namespace kavrit {

QString BrowserRouting::worktreeRoot(const QString &repositoryPath)
{
    QString path = repositoryPath;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // "/home/a/app/" gives "/home/a/.kavrit-worktrees/app", a bare "app" gives
    // "./.kavrit-worktrees/app", and "/" has no name left and gives "/.kavrit-worktrees/repo".
    const qsizetype slash = path.lastIndexOf(u'/');
    QString name = slash >= 0 ? path.mid(slash + 1) : path;
    const QString parent = slash > 0 ? path.left(slash) : (slash == 0 ? QString() : QStringLiteral("."));
    if (name.isEmpty())
        name = QStringLiteral("repo");
    return parent + QStringLiteral("/.kavrit-worktrees/") + name;
}

QStringList BrowserRouting::projectPaths(const QString &projectPath)
{
    return {projectPath, worktreeRoot(projectPath)};
}

QList<LocalServer> BrowserRouting::candidates(const QList<LocalServer> &servers,
                                              const QStringList &projectPaths)
{
    QList<LocalServer> kept;
    for (const LocalServer &server : servers) {
        // A server without a known working directory can't be tied to a project, so it is dropped.
        if (ServerScan::isBackgroundTool(server.command) || !server.cwd)
            continue;
        const bool inProject = std::any_of(projectPaths.begin(), projectPaths.end(), [&](const QString &p) {
            // The added slash keeps "/w/app2" out of project "/w/app".
            return *server.cwd == p || server.cwd->startsWith(p + u'/');
        });
        if (inProject)
            kept.append(server);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LocalServer &a, const LocalServer &b) { return a.port < b.port; });
    return kept;
}

BrowserTarget BrowserRouting::target(const LocalServer &server)
{
    return {server.url(), server.pid, server.port, ServerScan::framework(server.command, server.processName)};
}

std::optional<BrowserTarget> BrowserRouting::preferred(const QList<LocalServer> &servers,
                                                       const QStringList &projectPaths)
{
    const QList<LocalServer> found = candidates(servers, projectPaths);
    if (found.isEmpty())
        return std::nullopt;
    // The candidates are sorted by port, so this is the project's lowest port.
    return target(found.first());
}

BrowserRetarget BrowserRouting::retarget(const BrowserTarget &current, const QList<LocalServer> &servers,
                                         const QStringList &projectPaths)
{
    using Kind = BrowserRetarget::Kind;
    // An address without both pid and port has no server to lose; the check also guards the
    // dereferences below.
    if (!current.followsAServer())
        return {Kind::unchanged, {}};
    const QList<LocalServer> found = candidates(servers, projectPaths);
    for (const LocalServer &s : found) {
        if (s.pid == *current.pid && s.port == *current.port)
            return {Kind::unchanged, {}};
    }
    // The tests run from strongest to weakest evidence: the same process on another port, then the
    // same framework label (a restart under a new pid), then the sole remaining candidate. With
    // several unrelated candidates it reports serverStopped instead of guessing.
    for (const LocalServer &s : found) {
        if (s.pid == *current.pid)
            return {Kind::follow, target(s)};
    }
    for (const LocalServer &s : found) {
        if (ServerScan::framework(s.command, s.processName) == current.label)
            return {Kind::follow, target(s)};
    }
    if (found.size() == 1)
        return {Kind::follow, target(found.first())};
    return {Kind::serverStopped, {}};
}

} // namespace kavrit
