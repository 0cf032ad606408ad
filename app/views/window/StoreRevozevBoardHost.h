#pragma once

#include "app/views/orchestrator/board/RevozevBoardHost.h"

#include <QHash>
#include <QPointer>

namespace kavrit {

class AgentConfigService;
class AppStore;
class PaneTreeView;
class ServerMonitor;
class SurfaceViewFactory;

// The run board's view of the workspace, over the store and the server monitor.
class StoreRevozevBoardHost final : public RevozevBoardHost {
    Q_OBJECT
public:
    StoreRevozevBoardHost(AppStore &store, ServerMonitor *servers, QObject *parent = nullptr);
    // What the panes of a run's tree use: the views of surfaces shown in them, the models.
    void setPaneServices(SurfaceViewFactory *factory, AgentConfigService *config);

    std::optional<SessionStatus> sessionStatus(const QUuid &sessionID) const override;
    std::optional<QString> leftTask(const QUuid &sessionID) const override;
    void openRevozevTask(const QString &blockID, const QString &title, const QUuid &runID, const Project &project) override;
    void showSession(const Project &project, const QUuid &sessionID, const QString &title) override;
    void startShell(const Project &project, const QString &title, const QString &folder) override;
    void openCheckoutDiff(const Project &project, const QString &title, const QString &checkout,
                          const QString &ref) override;
    std::optional<QString> serverFor(const QString &folder) const override;
    void startService(const Project &project, const QUuid &surfaceID, const QString &folder, const QString &command,
                      const QString &title) override;
    void openBrowser(const Project &project, const QUuid &surfaceID, const std::optional<QString> &url) override;
    void activateSurface(const Project &project, const QUuid &surfaceID) override;
    void closeSurface(const Project &project, const QUuid &surfaceID) override;
    QWidget *createPaneTree(const Project &project, const QUuid &surfaceID, QWidget *parent) override;
    void giveRoom(QWidget *paneTree, const QList<QUuid> &asking) override;
    bool hasRoom(QWidget *paneTree, const QUuid &sessionID) const override;
    bool showsAlone(QWidget *paneTree) const override;
    // The rows a worker's terminal needs for the CLIs' first-run and approval dialogs to read
    // whole at a pane's width (gemini's sign-in choice loses its pointer at 15).
    static constexpr int dialogRows = 22;

private:
    // Tells when a session's CLI leaves its task or comes back to it.
    void watchSessions();

    AppStore &m_store;
    QPointer<ServerMonitor> m_servers;
    SurfaceViewFactory *m_factory = nullptr;
    QPointer<AgentConfigService> m_config;
    QList<QPointer<PaneTreeView>> m_trees;  // the runs' pane trees made here
    QHash<QUuid, std::optional<QString>> m_leftTasks;  // the sessions watched, what each left its task for
};

} // namespace kavrit
