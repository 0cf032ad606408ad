#include "app/views/window/StoreRevozevBoardHost.h"

#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/PaneView.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"
#include "core/browser/BrowserRouting.h"
#include "core/git/DiffTarget.h"

#include <QTimer>

#include <chrono>

namespace kavrit {
namespace {

// The pane tree kept under one surface's id (a run's own), not the project's active one.
class SurfacePaneTree final : public PaneTreeSource {
public:
    SurfacePaneTree(AppStore &store, const QUuid &projectID, const QUuid &surfaceID)
        : m_store(store), m_projectID(projectID), m_surfaceID(surfaceID), m_fallback(PaneNode::leaf(QUuid::createUuid()))
    {
        connect(&store, &AppStore::surfacesChanged, this, &PaneTreeSource::changed);
        connect(&store, &AppStore::sessionsChanged, this, &PaneTreeSource::changed);
        m_release.setSingleShot(true);
        m_release.setInterval(releaseDelay);
        connect(&m_release, &QTimer::timeout, this, [this] {
            m_releasing = true;
            giveRoom(m_asking);
            m_releasing = false;
        });
    }

    // No tree yet: one empty pane, not written back. A worker given the room is its leaf alone;
    // the others' terminals, hidden, keep the grid they last had.
    PaneNode tree() const override
    {
        const PaneNode whole = m_store.surfaceTrees().value(m_surfaceID, m_fallback);
        if (m_alone)
            if (const auto leaf = whole.leafID(*m_alone))
                return PaneNode::leaf(*leaf, *m_alone);
        return whole;
    }

    // The worker shown alone keeps the room while it asks, and a moment more: a CLI's redraw
    // in its new size reads as busy for a while, and the panes must not swap back and forth
    // under it. Else the first asking one whose terminal shows fewer rows than a dialog needs
    // gets it, if the tree holds more than it.
    void giveRoom(const QList<QUuid> &asking)
    {
        m_asking = asking;
        std::optional<QUuid> alone;
        if (m_alone && asking.contains(*m_alone)) {
            m_release.stop();
            alone = m_alone;
        } else if (m_alone && !m_releasing) {
            if (!m_release.isActive())
                m_release.start();
            return;
        } else {
            const PaneNode whole = m_store.surfaceTrees().value(m_surfaceID, m_fallback);
            for (const QUuid &id : asking) {
                const SessionController *session = m_store.session(id);
                const SessionTerminalView *terminal = session ? session->terminalView() : nullptr;
                if (terminal && whole.leafID(id) && whole.leafIDs().size() > 1
                    && terminal->screenRows() < StoreRevozevBoardHost::dialogRows) {
                    alone = id;
                    break;
                }
            }
        }
        if (alone == m_alone)
            return;
        m_alone = alone;
        Q_EMIT changed();
    }

    static constexpr auto releaseDelay = std::chrono::milliseconds(1500);

    void setSplitFractions(const QUuid &splitID, const std::vector<double> &fractions) override
    {
        // The store edits the project's active tree; the run's is that one while it is shown.
        if (const auto active = m_store.activeSurface(m_projectID); active && active->id == m_surfaceID)
            m_store.setSplitFractions(splitID, fractions, m_projectID);
    }

    PaneView *createPane(const QUuid &leafID, const std::optional<QUuid> &contentID, QWidget *parent) override
    {
        return new PaneView(m_store, m_projectID, leafID, contentID, parent);
    }

private:
    AppStore &m_store;
    QUuid m_projectID;
    QUuid m_surfaceID;
    PaneNode m_fallback;
    std::optional<QUuid> m_alone;
    QList<QUuid> m_asking;
    QTimer m_release;
    bool m_releasing = false;
};

} // namespace

StoreRevozevBoardHost::StoreRevozevBoardHost(AppStore &store, ServerMonitor *servers, QObject *parent)
    : RevozevBoardHost(parent), m_store(store), m_servers(servers)
{
    connect(&store, &AppStore::sessionsChanged, this, &RevozevBoardHost::sessionsChanged);
    if (servers)
        connect(servers, &ServerMonitor::serversChanged, this, &RevozevBoardHost::serversChanged);
}

void StoreRevozevBoardHost::setPaneServices(SurfaceViewFactory *factory, AgentConfigService *config)
{
    m_factory = factory;
    m_config = config;
}

std::optional<SessionStatus> StoreRevozevBoardHost::sessionStatus(const QUuid &sessionID) const
{
    SessionController *session = m_store.session(sessionID);
    if (!session || session->isTerminated())
        return std::nullopt;
    return session->status();
}

void StoreRevozevBoardHost::openRevozevTask(const QString &blockID, const QString &title, const QUuid &runID,
                                            const Project &project)
{
    m_store.openRevozevTask(blockID, title, runID, project);
}

void StoreRevozevBoardHost::showSession(const Project &project, const QUuid &sessionID, const QString &title)
{
    SessionController *session = m_store.session(sessionID);
    if (!session)
        return;
    // Shown on the board already (the run's panes): it takes the keyboard there.
    if (QWidget *view = session->terminalView(); view && view->isVisible()) {
        view->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_store.showSessionInTab(session, project, title);
}

void StoreRevozevBoardHost::startShell(const Project &project, const QString &title, const QString &folder)
{
    m_store.startSession(SessionKind::shell, project, std::nullopt, title, folder);
}

void StoreRevozevBoardHost::openCheckoutDiff(const Project &project, const QString &title, const QString &checkout,
                                             const QString &ref)
{
    m_store.openSurface(SurfaceKind::diff, title, DiffTarget::ofCheckout(checkout, ref).payload(), project, false);
}

std::optional<QString> StoreRevozevBoardHost::serverFor(const QString &folder) const
{
    if (!m_servers)
        return std::nullopt;
    const auto target = BrowserRouting::preferred(m_servers->servers(), {folder});
    return target ? std::optional(target->url) : std::nullopt;
}

void StoreRevozevBoardHost::startService(const Project &project, const QUuid &surfaceID, const QString &folder,
                                         const QString &command, const QString &title)
{
    m_store.startWorkerSession(SessionKind::service, project, command, title, folder, surfaceID);
}

void StoreRevozevBoardHost::openBrowser(const Project &project, const QUuid &surfaceID, const std::optional<QString> &url)
{
    m_store.openBrowserTab(surfaceID, url, project.id);
}

void StoreRevozevBoardHost::activateSurface(const Project &project, const QUuid &surfaceID)
{
    m_store.activateSurface(surfaceID, project);
}

void StoreRevozevBoardHost::closeSurface(const Project &project, const QUuid &surfaceID)
{
    m_store.closeSurface(surfaceID, project);
}

QWidget *StoreRevozevBoardHost::createPaneTree(const Project &project, const QUuid &surfaceID, QWidget *parent)
{
    auto *view = new PaneTreeView(std::make_unique<SurfacePaneTree>(m_store, project.id, surfaceID), parent);
    view->setAgentConfig(m_config);
    view->setSurfaceFactory(m_factory);
    return view;
}

void StoreRevozevBoardHost::giveRoom(QWidget *paneTree, const QList<QUuid> &asking)
{
    auto *view = qobject_cast<PaneTreeView *>(paneTree);
    if (auto *tree = view ? dynamic_cast<SurfacePaneTree *>(view->source()) : nullptr)
        tree->giveRoom(asking);
}

} // namespace kavrit
