#include "app/views/window/StoreRevozevBoardHost.h"

#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/PaneView.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"
#include "core/browser/BrowserRouting.h"
#include "core/git/DiffTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QResizeEvent>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kavrit {
namespace {

// The pane tree kept under one surface's id (a run's own), not the project's active one.
class SurfacePaneTree final : public PaneTreeSource {
public:
    SurfacePaneTree(AppStore &store, const QUuid &projectID, const QUuid &surfaceID, std::function<void()> roomChanged)
        : m_store(store), m_projectID(projectID), m_surfaceID(surfaceID), m_fallback(PaneNode::leaf(QUuid::createUuid())),
          m_roomChanged(std::move(roomChanged))
    {
        connect(&store, &AppStore::surfacesChanged, this, &PaneTreeSource::changed);
        connect(&store, &AppStore::sessionsChanged, this, &PaneTreeSource::changed);
        // A worker that comes while another has the room is folded at once.
        connect(&store, &AppStore::sessionsChanged, this, &SurfacePaneTree::fitLater);
        connect(&store, &AppStore::surfacesChanged, this, &SurfacePaneTree::fitLater);
        m_fit.setSingleShot(true);
        m_fit.setInterval(0);
        connect(&m_fit, &QTimer::timeout, this, &SurfacePaneTree::fitFolded);
        m_release.setSingleShot(true);
        m_release.setInterval(releaseDelay);
        connect(&m_release, &QTimer::timeout, this, [this] {
            m_releasing = true;
            giveRoom(m_asking);
            m_releasing = false;
        });
        m_settle.setSingleShot(true);
        m_settle.setInterval(releaseDelay);
        connect(&m_settle, &QTimer::timeout, this, [this] { m_roomChanged(); });
    }

    // No tree yet: one empty pane, not written back. A worker given the room is its leaf alone;
    // the others' terminals, hidden, are drawn at its size (`fitFolded`).
    PaneNode tree() const override
    {
        const PaneNode all = whole();
        if (m_alone)
            if (const auto leaf = all.leafID(*m_alone))
                return PaneNode::leaf(*leaf, *m_alone);
        return all;
    }

    // The worker shown alone keeps the room while it asks, and a moment more: a CLI's redraw
    // in its new size reads as busy for a while, and the panes must not swap back and forth
    // under it. One the user asked to see that asks nothing keeps it while the others ask as
    // they did. Else the asking one that has waited longest (block order among those that
    // began at once) gets it, when its terminal shows fewer rows than a dialog needs or its
    // CLI cut the answers off, and the tree holds more than it.
    void giveRoom(const QList<QUuid> &asking)
    {
        m_asking = asking;
        noteWaiting();
        std::optional<QUuid> alone;
        const bool picked = m_pick && m_alone == m_pick->id && !m_pick->asked && others(m_pick->id) == m_pick->others;
        if (m_alone && (asking.contains(*m_alone) || picked)) {
            m_release.stop();
            alone = m_alone;
        } else if (m_alone && !m_releasing) {
            if (!m_release.isActive())
                m_release.start();
            return;
        } else {
            alone = longestWaiting();
        }
        setAlone(alone);
    }

    // The user asks to see a worker that another's room hides: it takes the room.
    void show(const QUuid &sessionID)
    {
        if (!m_alone || *m_alone == sessionID || !whole().leafID(sessionID))
            return;
        m_pick = Pick{sessionID, m_asking.contains(sessionID), others(sessionID)};
        m_release.stop();
        setAlone(sessionID);
    }

    // Whether the worker has all the room the panes have, for long enough that its CLI has
    // drawn itself at that size: alone, or the tree's only worker.
    bool hasRoom(const QUuid &sessionID) const
    {
        const PaneNode all = whole();
        if (!all.leafID(sessionID))
            return false;
        return all.leafIDs().size() == 1 || (m_alone == sessionID && !m_settle.isActive());
    }

    // One worker's terminal is all the tree shows.
    bool showsAlone() const
    {
        const PaneNode all = whole();
        return (m_alone && all.leafID(*m_alone)) || all.contentIDs().size() == 1;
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
    struct Pick {
        QUuid id;
        bool asked = false;     // it asked when the user picked it
        QList<QUuid> others;    // who else asked then
    };

    PaneNode whole() const { return m_store.surfaceTrees().value(m_surfaceID, m_fallback); }

    QList<QUuid> others(const QUuid &sessionID) const
    {
        QList<QUuid> list = m_asking;
        list.removeAll(sessionID);
        return list;
    }

    // The room's terminal resized or shown, a folded one let go by its pane.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ParentChange: fitLater(); break;
        default: break;
        }
        return PaneTreeSource::eventFilter(watched, event);
    }

    SessionTerminalView *terminalOf(const QUuid &sessionID) const
    {
        SessionController *session = m_store.session(sessionID);
        return session ? session->terminalView() : nullptr;
    }

    // Its dialog does not show whole where it is: too few rows, or its answers cut off. A folded
    // one is drawn at the room's size: it keeps the place it took in its own pane, or takes one
    // when that pane was short of rows.
    bool needsRoom(const QUuid &sessionID, const PaneNode &all) const
    {
        constexpr int rows = StoreRevozevBoardHost::dialogRows;
        if (m_alone && *m_alone != sessionID)
            return all.leafID(sessionID) && (m_waiting.contains(sessionID) || m_paneRows.value(sessionID, rows) < rows);
        const SessionController *session = m_store.session(sessionID);
        const SessionTerminalView *terminal = session ? session->terminalView() : nullptr;
        if (!terminal || !all.leafID(sessionID) || all.leafIDs().size() < 2)
            return false;
        const auto &question = session->cliQuestion();
        return terminal->screenRows() < rows || (question && question->cut);
    }

    // The terminals the room hides take the grid of the one it shows, hidden as they are: their
    // CLIs draw their dialogs whole there, so their cards read as they would in the room, and
    // each finds itself drawn once its turn for the room comes. Back in the tree, their panes
    // size them again.
    void fitFolded()
    {
        const PaneNode all = whole();
        for (const QUuid &id : all.contentIDs())
            if (SessionTerminalView *terminal = terminalOf(id); terminal && !m_watched.contains(terminal)) {
                terminal->installEventFilter(this);
                m_watched.append(terminal);
            }
        m_watched.removeIf([](const QPointer<SessionTerminalView> &terminal) { return !terminal; });
        const SessionTerminalView *room = m_alone ? terminalOf(*m_alone) : nullptr;
        if (!room || !room->isVisible())
            return;
        const QSize size = room->size();
        for (const QUuid &id : all.contentIDs()) {
            // One still in a pane, even a pane on its way out, has its size from there.
            SessionTerminalView *folded = id != *m_alone ? terminalOf(id) : nullptr;
            if (!folded || folded->isVisible() || folded->parentWidget() || folded->size() == size)
                continue;
            // A hidden widget would take its new size only once shown.
            const QSize before = folded->size();
            folded->resize(size);
            QResizeEvent resized(size, before);
            QCoreApplication::sendEvent(folded, &resized);
        }
    }

    void fitLater()
    {
        if (!m_fit.isActive())
            m_fit.start();
    }

    // Each asking worker that needs the room gets a place in the queue once, in block order.
    void noteWaiting()
    {
        const PaneNode all = whole();
        m_waiting.removeIf([&](const auto &entry) { return !m_asking.contains(entry.key()); });
        for (const QUuid &id : std::as_const(m_asking))
            if (id != m_alone && !m_waiting.contains(id) && needsRoom(id, all))
                m_waiting.insert(id, ++m_turn);
    }

    std::optional<QUuid> longestWaiting() const
    {
        const PaneNode all = whole();
        std::optional<QUuid> first;
        for (const QUuid &id : m_asking)
            if (m_waiting.contains(id) && needsRoom(id, all) && (!first || m_waiting.value(id) < m_waiting.value(*first)))
                first = id;
        return first;
    }

    void setAlone(const std::optional<QUuid> &alone)
    {
        if (alone == m_alone)
            return;
        // The rows each pane of the whole tree gives its worker, before they fold.
        if (!m_alone)
            for (const QUuid &id : whole().contentIDs())
                if (const SessionTerminalView *terminal = terminalOf(id); terminal && terminal->isVisible())
                    m_paneRows.insert(id, terminal->screenRows());
        m_alone = alone;
        if (m_pick && m_pick->id != alone)
            m_pick.reset();
        if (alone) {
            m_waiting.remove(*alone);
            m_settle.start();
        } else {
            m_settle.stop();
        }
        Q_EMIT changed();
        fitLater();
        m_roomChanged();
    }

    AppStore &m_store;
    QUuid m_projectID;
    QUuid m_surfaceID;
    PaneNode m_fallback;
    std::function<void()> m_roomChanged;
    std::optional<QUuid> m_alone;
    std::optional<Pick> m_pick;
    QList<QUuid> m_asking;
    QHash<QUuid, quint64> m_waiting;  // since when, as a turn number
    QHash<QUuid, int> m_paneRows;     // the rows each worker's pane of the whole tree gave it
    QList<QPointer<SessionTerminalView>> m_watched;  // the tree's terminals, for when they fold
    QTimer m_fit;
    quint64 m_turn = 0;
    QTimer m_release;
    QTimer m_settle;
    bool m_releasing = false;
};

} // namespace

StoreRevozevBoardHost::StoreRevozevBoardHost(AppStore &store, ServerMonitor *servers, QObject *parent)
    : RevozevBoardHost(parent), m_store(store), m_servers(servers)
{
    connect(&store, &AppStore::sessionsChanged, this, &StoreRevozevBoardHost::watchSessions);
    connect(&store, &AppStore::sessionsChanged, this, &RevozevBoardHost::sessionsChanged);
    watchSessions();
    if (servers)
        connect(servers, &ServerMonitor::serversChanged, this, &RevozevBoardHost::serversChanged);
}

void StoreRevozevBoardHost::setPaneServices(SurfaceViewFactory *factory, AgentConfigService *config)
{
    m_factory = factory;
    m_config = config;
}

void StoreRevozevBoardHost::watchSessions()
{
    QHash<QUuid, std::optional<QString>> watched;
    for (SessionController *session : m_store.sessions()) {
        const QUuid id = session->id();
        if (!m_leftTasks.contains(id))
            // Its status does not change when its CLI goes to a screen of its own.
            connect(session, &SessionController::changed, this, [this, session] {
                const auto now = session->leftTask();
                if (const auto known = m_leftTasks.find(session->id()); known != m_leftTasks.end() && *known != now) {
                    *known = now;
                    Q_EMIT sessionsChanged();
                }
            });
        watched.insert(id, m_leftTasks.value(id, session->leftTask()));
    }
    m_leftTasks = watched;
}

std::optional<QString> StoreRevozevBoardHost::leftTask(const QUuid &sessionID) const
{
    const SessionController *session = m_store.session(sessionID);
    return session && !session->hasExited() ? session->leftTask() : std::nullopt;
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
    // Folded on a run's board while another worker has the room: it takes the room.
    for (const QPointer<PaneTreeView> &view : std::as_const(m_trees))
        if (auto *tree = view ? dynamic_cast<SurfacePaneTree *>(view->source()) : nullptr)
            tree->show(sessionID);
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
    QPointer<StoreRevozevBoardHost> self(this);
    auto *view = new PaneTreeView(std::make_unique<SurfacePaneTree>(m_store, project.id, surfaceID, [self] {
                                      if (self)
                                          Q_EMIT self->roomChanged();
                                  }),
                                  parent);
    view->setAgentConfig(m_config);
    view->setSurfaceFactory(m_factory);
    m_trees.removeIf([](const QPointer<PaneTreeView> &tree) { return !tree; });
    m_trees.append(view);
    return view;
}

void StoreRevozevBoardHost::giveRoom(QWidget *paneTree, const QList<QUuid> &asking)
{
    auto *view = qobject_cast<PaneTreeView *>(paneTree);
    if (auto *tree = view ? dynamic_cast<SurfacePaneTree *>(view->source()) : nullptr)
        tree->giveRoom(asking);
}

bool StoreRevozevBoardHost::hasRoom(QWidget *paneTree, const QUuid &sessionID) const
{
    auto *view = qobject_cast<PaneTreeView *>(paneTree);
    auto *tree = view ? dynamic_cast<SurfacePaneTree *>(view->source()) : nullptr;
    return tree && view->isVisible() && tree->hasRoom(sessionID);
}

bool StoreRevozevBoardHost::showsAlone(QWidget *paneTree) const
{
    auto *view = qobject_cast<PaneTreeView *>(paneTree);
    auto *tree = view ? dynamic_cast<SurfacePaneTree *>(view->source()) : nullptr;
    return tree && tree->showsAlone();
}

} // namespace kavrit
