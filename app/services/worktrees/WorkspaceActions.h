#pragma once

#include "app/services/worktrees/WorktreeService.h"
#include "core/shell/SessionModels.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace kavrit {

// What the worktree views (the panel, the workspace bar, the new-workspace sheet) ask of the
// store, and no more.
class WorkspaceActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A new terminal surface in the project (in the worktree when given), made current, with
    // the pending pane cleared and the overlay pages closed; the new surface's first empty leaf.
    virtual std::optional<QUuid> openWorkspace(const Project &project, const QString &title,
                                               const std::optional<QString> &worktreePath,
                                               const std::optional<QString> &branch) = 0;
    // Starts an agent of the kind in the project's current surface (in that leaf when given).
    virtual void startAgent(const Project &project, SessionKind kind, const std::optional<QUuid> &leaf) = 0;
    virtual void requestNewWorkspace(const Project &project, bool isolated) = 0;
    // Every surface that works in the removed folder closes with it.
    virtual void closeWorktreeSurfaces(const QString &path) = 0;
    // Stops what works in the folder, then removes the worktree and its branch, and closes the
    // surfaces on it once it is gone.
    virtual void discardWorkspace(const Project &project, const QString &path, const std::optional<QString> &branch,
                                  QObject *context,
                                  std::function<void(const WorktreeService::Discarded &)> done) = 0;
    // The names of the live sessions working in the folder: what a throw-away ends.
    virtual QStringList sessionsWorkingIn(const QString &path) const = 0;
    // Stops the sessions working in the folder; `done` runs once their processes are gone
    // (killed after the quit grace), while `context` lives.
    virtual void endSessionsIn(const QString &path, QObject *context, std::function<void()> done) = 0;
    virtual void closeSurface(const QUuid &surfaceID, const Project &project) = 0;
    // Live sessions of the project that are waiting, idle or done.
    virtual int settledSessionCount(const QUuid &projectID) const = 0;
    // Ports a new worktree must not be given (the dev servers running now).
    virtual QSet<qint64> takenPorts() const = 0;

Q_SIGNALS:
    void sessionsChanged();
};

} // namespace kavrit
