#pragma once

#include "core/browser/ServerScan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// What a browser pane shows: an address, and the dev server it follows when it has one.
struct BrowserTarget {
    QString url;
    std::optional<qint32> pid;
    std::optional<int> port;
    QString label;

    bool followsAServer() const { return pid.has_value() && port.has_value(); }
    bool operator==(const BrowserTarget &) const = default;
};

struct BrowserRetarget {
    enum class Kind { follow, unchanged, serverStopped };
    Kind kind = Kind::unchanged;
    BrowserTarget target;  // set for follow
    bool operator==(const BrowserRetarget &) const = default;
};

// Which local servers belong to a project and what a browser pane should follow.
namespace BrowserRouting {

// The folder that holds a repository's worktrees: ".kavrit-worktrees/<name>" beside it.
QString worktreeRoot(const QString &repositoryPath);
// The project's folder and its worktree folder.
QStringList projectPaths(const QString &projectPath);

QList<LocalServer> candidates(const QList<LocalServer> &servers, const QStringList &projectPaths);
BrowserTarget target(const LocalServer &server);
std::optional<BrowserTarget> preferred(const QList<LocalServer> &servers, const QStringList &projectPaths);
BrowserRetarget retarget(const BrowserTarget &current, const QList<LocalServer> &servers,
                         const QStringList &projectPaths);

} // namespace BrowserRouting
} // namespace kavrit
