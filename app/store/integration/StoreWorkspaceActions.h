/*
 * Declares the WorkspaceActions implementation that is bound to one AppStore, handed over at
 * construction. Discarding a workspace and ending the sessions of a path report through a callback
 * that is passed in with a context object; the other calls return their result directly or return
 * nothing.
 */
#pragma once

#include "app/services/worktrees/WorkspaceActions.h"

namespace kavrit {

class AppStore;

// The worktree views' actions over the store.
class StoreWorkspaceActions final : public WorkspaceActions {
    Q_OBJECT
public:
    explicit StoreWorkspaceActions(AppStore &store, QObject *parent = nullptr);

    std::optional<QUuid> openWorkspace(const Project &project, const QString &title,
                                       const std::optional<QString> &worktreePath,
                                       const std::optional<QString> &branch) override;
    void startAgent(const Project &project, SessionKind kind, const std::optional<QUuid> &leaf) override;
    void requestNewWorkspace(const Project &project, bool isolated) override;
    void closeWorktreeSurfaces(const QString &path) override;
    void discardWorkspace(const Project &project, const QString &path, const std::optional<QString> &branch,
                          QObject *context, std::function<void(const WorktreeService::Discarded &)> done) override;
    QStringList sessionsWorkingIn(const QString &path) const override;
    void endSessionsIn(const QString &path, QObject *context, std::function<void()> done) override;
    void closeSurface(const QUuid &surfaceID, const Project &project) override;
    int settledSessionCount(const QUuid &projectID) const override;
    QSet<qint64> takenPorts() const override;

private:
    // Held by reference and not owned, so the store must outlive this object. The QObject parent
    // given to the constructor does not ensure that.
    AppStore &m_store;
};

} // namespace kavrit
