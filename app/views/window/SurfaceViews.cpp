/*
 * Builds the widget for each kind of surface in a window and ties it to the store through small
 * adapters that the widget owns. createSurfaceView picks a creator by kind, and a creator whose
 * required service is absent returns null instead of a widget. Edits to a surface travel from the
 * view through its adapter into the store, while the store's change signals drive the refresh of
 * plan views and the clean-up after closed surfaces. Unsaved editor drafts and pasted images are
 * held here, outside the views, until their surface leaves the store. Tool states reach chat, diff
 * and revozev views whether the view or the tools manager comes first.
 */
#include "app/views/window/SurfaceViews.h"

#include "app/services/changes/DiffService.h"
#include "app/views/changes/DiffSurfaceView.h"
#include "app/store/integration/StoreChangesContext.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/orchestrator/board/RevozevTaskSurfaceView.h"
#include "app/views/window/StoreRevozevBoardHost.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/services/cost/CostService.h"
#include "app/services/agents/CustomAgentStore.h"
#include "app/base/DataPaths.h"
#include "app/base/L10n.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/base/NoticeBoard.h"
#include "app/services/browser/BrowserLibraryService.h"
#include "app/store/integration/StorePlanActions.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/views/browser/BrowserSurfaceHost.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/chat/composer/PastedImages.h"
#include "app/views/editor/EditorSurfaceView.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/RevozevThinkingPane.h"
#include "app/views/orchestrator/RevozevView.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/transcripts/PlanViews.h"
#include "app/services/usage/QuotaService.h"
#include "app/services/worktrees/WorktreeService.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace kavrit {
namespace {

// A browser surface's project in the store. Owned by its view.
class StoreBrowserHost final : public QObject, public BrowserSurfaceHost {
public:
    // Takes its own copy of the project, so the host doesn't depend on the caller's reference. The
    // server monitor may be null, in which case servers() gives an empty list.
    StoreBrowserHost(AppStore &store, const Project &project, ServerMonitor *servers, QObject *parent)
        : QObject(parent), m_store(&store), m_project(project), m_servers(servers)
    {
    }

    QString projectPath() const override { return m_project.path; }

    // Looks the surface up afresh on each call. An empty result can mean that the store is gone,
    // that the surface is no longer in the project, or that it has no payload yet.
    std::optional<QString> payload(const QUuid &surface) const override
    {
        if (!m_store)
            return std::nullopt;
        for (const SurfaceMeta &meta : m_store->surfaces(m_project.id))
            if (meta.id == surface)
                return meta.payload;
        return std::nullopt;
    }

    void setPayload(const QUuid &surface, const QString &payload) override
    {
        // An unchanged payload isn't written again. A surface without a payload compares unequal
        // to any string, so its first payload goes through, even an empty one.
        if (m_store && this->payload(surface) != payload)
            m_store->setSurfacePayload(payload, surface, m_project.id);
    }

    void renameSurface(const QUuid &surface, const QString &title) override
    {
        if (m_store)
            m_store->setAutoTitle(surface, title, m_project.id);
    }

    QList<LocalServer> servers() const override { return m_servers ? m_servers->servers() : QList<LocalServer>{}; }

    bool sendToAgent(const QString &line) override
    {
        if (!m_store)
            return false;
        // The first agent session of this project in the store's order gets the line; sessions of
        // other projects and non-agent kinds are passed over. False tells the caller that nobody
        // received it.
        for (SessionController *session : m_store->sessions()) {
            if (session->projectID() != m_project.id || !SessionKinds::isAgent(session->kind()))
                continue;
            session->typePrompt(line);
            session->showNotice(L("shell.browser.shotSent"));
            return true;
        }
        return false;
    }

private:
    // Guarded pointers, since the store or the monitor can be destroyed while a view still holds
    // this host; each use checks them first.
    QPointer<AppStore> m_store;
    Project m_project;
    QPointer<ServerMonitor> m_servers;
};

// Feeds a plan surface from the store's draft under the surface's plan key and carries its
// answers to the chat session that asked. Owned by its view.
class PlanSurfaceBinder final : public QObject {
public:
    PlanSurfaceBinder(AppStore &store, const Project &project, const QUuid &surfaceID, PlanSurfaceView *view)
        : QObject(view), m_store(&store), m_project(project), m_surfaceID(surfaceID), m_view(view)
    {
        // The key comes from the surface's payload, the draft from the plans and the asking
        // session from the sessions, so a change in any of the three can alter what the view
        // shows.
        for (auto signal : {&AppStore::plansChanged, &AppStore::surfacesChanged, &AppStore::sessionsChanged})
            connect(&store, signal, this, &PlanSurfaceBinder::refresh);
        connect(view, &PlanSurfaceView::planTextChanged, this, [this](const QString &key, const QString &text) {
            if (m_store)
                m_store->setPlanEdited(key, text);
        });
        // With the session live, the outcome counts only once the answer reached the agent (an
        // answered or withdrawn request changes nothing); with it gone the store keeps a plan
        // that nothing built pending.
        connect(view, &PlanSurfaceView::buildHereRequested, this, [this](const QString &key) {
            SessionController *s = liveSession(key);
            if (m_store && (!s || s->approvePlan(requestID(key), m_store->editedPlanText(key))))
                m_store->setPlanOutcome(key, PlanRecord::Outcome::built);
        });
        connect(view, &PlanSurfaceView::buildAsTeamRequested, this, [this](const QString &key, const QString &handOff) {
            // A live session has its request answered through revisePlan, the same call as sending
            // the plan back, with the hand-off text as the feedback. The store's hand-over follows
            // with or without a live session.
            if (SessionController *s = liveSession(key))
                s->revisePlan(requestID(key), handOff);
            if (m_store)
                m_store->handPlanToRevozev(key);
        });
        connect(view, &PlanSurfaceView::sendBackRequested, this, [this](const QString &key, const QString &feedback) {
            SessionController *s = liveSession(key);
            if (m_store && (!s || s->revisePlan(requestID(key), feedback)))
                m_store->setPlanOutcome(key, PlanRecord::Outcome::revised);
        });
        // Fills the view at once, without waiting for the first store signal.
        refresh();
    }

private:
    // A key is the request's id, '@' and the session's id.
    static QString requestID(const QString &key)
    {
        // Splits at the last '@', so a request id may itself contain one: "req@7@S" gives "req@7".
        // A key without '@' is returned whole.
        const qsizetype at = key.lastIndexOf(u'@');
        return at < 0 ? key : key.left(at);
    }

    // Needs a live store: refresh() checks that before calling. The key is read from the surface
    // each time, so a surface given another plan is followed at the next refresh.
    std::optional<QString> planKey() const
    {
        for (const SurfaceMeta &meta : m_store->surfaces(m_project.id))
            if (meta.id == m_surfaceID)
                return meta.payload;
        return std::nullopt;
    }

    // Goes from the key to the draft and from the draft to its session. Null covers a lost store,
    // an unknown plan, a missing session and a terminated one alike; the callers take it to mean
    // that there is no agent to answer.
    SessionController *liveSession(const QString &key) const
    {
        const auto draft = m_store ? m_store->planDraft(key) : std::nullopt;
        SessionController *s = draft ? m_store->session(draft->sessionID) : nullptr;
        return s && !s->isTerminated() ? s : nullptr;
    }

    void refresh()
    {
        if (!m_store || !m_view)
            return;
        const auto key = planKey();
        const auto draft = key ? m_store->planDraft(*key) : std::nullopt;
        SessionController *s = key ? liveSession(*key) : nullptr;
        // Connects only when the session differs from the last one. Connecting at every refresh
        // would pile up duplicate connections, and each state change would then refresh several
        // times.
        if (s != m_session) {
            // Drops the former session's signals to this binder, so its state changes no longer
            // refresh a plan that isn't its own. The pointer is already null if that session was
            // destroyed.
            if (m_session)
                m_session->disconnect(this);
            m_session = s;
            // An approval the agent withdraws or another view answers hides the bar.
            if (s) {
                connect(s, &SessionController::agentStateChanged, this, &PlanSurfaceBinder::refresh);
            }
        }
        // No key, or a key with no draft in the store, clears the view.
        if (!draft) {
            m_view->setDraft(std::nullopt);
            return;
        }
        // The plan awaits an answer only while the live session still lists an approval with the
        // key's request id. For the key "r1@S", an open approval "r1" gives true; once it is gone
        // the flag is false, though the draft stays shown.
        bool awaiting = false;
        if (s)
            for (const ChatApproval &approval : s->chatApprovals())
                awaiting |= approval.id == requestID(*key);
        m_view->setDraft(PlanSurfaceDraft{*key, draft->plan.title, draft->currentText(), draft->edited.has_value(), awaiting});
    }

    QPointer<AppStore> m_store;
    Project m_project;
    QUuid m_surfaceID;
    QPointer<PlanSurfaceView> m_view;
    QPointer<SessionController> m_session;
};

// A file tab's place in the store: its base folder, its pinning and its kept edits. Owned by
// its view.
class StoreEditorHost final : public EditorSurfaceHost {
public:
    StoreEditorHost(AppStore &store, const Project &project, const QUuid &surfaceID,
                    std::shared_ptr<QHash<QUuid, EditorDraft>> drafts)
        : m_store(&store), m_project(project), m_surfaceID(surfaceID), m_drafts(std::move(drafts))
    {
    }

    // Follows the project's active surface at the moment of the call, which need not be this
    // file's tab: its worktree if it has one, otherwise the project's folder.
    QString baseFolder() const override
    {
        if (m_store)
            if (const auto active = m_store->activeSurface(m_project.id); active && active->worktreePath)
                return *active->worktreePath;
        return m_project.path;
    }

    void pinSurface() override
    {
        if (m_store)
            m_store->pinSurface(m_surfaceID, m_project.id);
    }

    // Stored under the surface's id, so a later draft of the same surface replaces the earlier
    // one.
    void keepDraft(const EditorDraft &draft) override { m_drafts->insert(m_surfaceID, draft); }

    // Hands the draft over and forgets it: a second call returns nothing until keepDraft stores
    // another.
    std::optional<EditorDraft> takeDraft() override
    {
        const auto it = m_drafts->constFind(m_surfaceID);
        if (it == m_drafts->constEnd())
            return std::nullopt;
        // Copied before the erase, which invalidates the iterator.
        EditorDraft draft = *it;
        m_drafts->erase(it);
        return draft;
    }

private:
    QPointer<AppStore> m_store;
    Project m_project;
    QUuid m_surfaceID;
    // Shared with SurfaceViews and the other editor hosts, so a draft outlives the view that kept
    // it and a new view of the same surface can take it back.
    std::shared_ptr<QHash<QUuid, EditorDraft>> m_drafts;
};

} // namespace

SurfaceViews::SurfaceViews(AppStore &store, const WindowServices &services)
    : m_store(store), m_services(services),
      m_library(std::make_unique<BrowserLibraryService>(QFileInfo(DataPaths::dataFile(QStringLiteral("x"))).absolutePath(),
                                                        QDir::homePath())),
      m_pastedImages(std::make_unique<PastedImageStore>()),
      m_plans(std::make_unique<StorePlanActions>(store)), m_changesContext(std::make_unique<StoreChangesContext>(store)),
      m_boardHost(std::make_unique<StoreRevozevBoardHost>(store, services.serverMonitor)),
      m_editorDrafts(std::make_shared<QHash<QUuid, EditorDraft>>())
{
    // Done in the body because the board host needs this object as the factory for the surfaces in
    // its pane trees.
    m_boardHost->setPaneServices(this, services.agentConfig);
    // The images pasted into a chat go when its surface does.
    QObject::connect(&store, &AppStore::surfacesChanged, m_pastedImages.get(), [this] { releaseClosedChats(); });
}

SurfaceViews::~SurfaceViews() = default;

void SurfaceViews::setCustomAgents(CustomAgentStore *agents)
{
    m_agents = agents;
}

// Does nothing without a board. Both connections have the board as their context, so they end with
// it.
void SurfaceViews::setNoticeBoard(NoticeBoard *board)
{
    if (!board)
        return;
    // The files read before the board came (one by one later, each its own notice).
    for (const QString &kept : m_library->keptAside())
        board->post(Notices::keptAside(kept.section(QStringLiteral(".corrupt-"), 0, 0), kept));
    QObject::connect(m_library.get(), &BrowserLibraryService::fileKeptAside, board,
                     [board](const QString &path, const QString &kept) { board->post(Notices::keptAside(path, kept)); });
    BrowserLibraryService *library = m_library.get();
    QObject::connect(library, &BrowserLibraryService::saved, board,
                     [board, library](const QString &path, const platform::WriteOutcome &outcome) {
                         // Each save outcome is passed on along with a retry that saves the same
                         // path again.
                         board->reportSave(path, outcome, library, [library, path] { library->saveAgain(path); });
                     });
}

// Collects the surfaces of all projects first, then drops whatever belongs to none of them, so
// removing a project also releases its chats' images and its editors' drafts. Closing just the
// view keeps both, as the surface is still in the store.
void SurfaceViews::releaseClosedChats()
{
    QSet<QUuid> open;
    for (const Project &project : m_store.projects())
        for (const SurfaceMeta &meta : m_store.surfaces(project.id))
            open.insert(meta.id);
    for (auto it = m_chats.begin(); it != m_chats.end();) {
        if (open.contains(*it)) {
            ++it;
            continue;
        }
        // The images are released before the id is erased, since the erase invalidates the
        // iterator that the id is read from.
        m_pastedImages->releaseSurface(*it);
        it = m_chats.erase(it);
    }
    for (auto it = m_editorDrafts->begin(); it != m_editorDrafts->end();)
        it = open.contains(it.key()) ? std::next(it) : m_editorDrafts->erase(it);
}

// Gives the view the current tool states at once, then again at each change. Does nothing while no
// manager is set, so creators can call it at any time.
template <typename View>
void SurfaceViews::followTools(View *view)
{
    if (!m_tools || !view)
        return;
    ToolsManager *tools = m_tools;
    // Removes an earlier connection of the same pair, so following twice doesn't deliver each
    // change twice.
    QObject::disconnect(tools, &ToolsManager::changed, view, nullptr);
    view->setToolStates(tools->tools());
    QObject::connect(tools, &ToolsManager::changed, view, [view, tools] { view->setToolStates(tools->tools()); });
}

// The result may be null, and callers must allow for it. Kinds without a case of their own end in
// createBrowserView, which returns null for anything but a browser.
QWidget *SurfaceViews::createSurfaceView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    switch (surface.kind) {
    case SurfaceKind::chat:
        return createChatView(surface, project, parent);
    case SurfaceKind::diff:
        return createDiffView(surface, project, parent);
    case SurfaceKind::plan: {
        auto *view = new PlanSurfaceView(parent);
        view->setObjectName(QStringLiteral("planSurface"));
        // Not leaked: the binder makes the view its parent and is deleted with it.
        new PlanSurfaceBinder(m_store, project, surface.id, view);
        return view;
    }
    case SurfaceKind::file:
        return createEditorView(surface, project, parent);
    case SurfaceKind::revozevTask:
        return createRevozevTaskView(surface, project, parent);
    case SurfaceKind::revozev:
        return createRevozevView(surface, project, parent);
    default:
        return createBrowserView(surface, project, parent);
    }
}

QWidget *SurfaceViews::createEditorView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    return new EditorSurfaceView(std::make_unique<StoreEditorHost>(m_store, project, surface.id, m_editorDrafts),
                                 surface.payload, parent);
}

QWidget *SurfaceViews::createChatView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    const WindowServices &services = m_services;
    if (!services.chatSurfaceStates)
        return nullptr;
    ChatSurfaceServices chat;
    chat.store = &m_store;
    chat.states = services.chatSurfaceStates;
    chat.config = services.agentConfig;
    chat.agents = m_agents;
    chat.quota = services.quota;
    chat.plans = m_plans.get();
    chat.cost = services.cost.data();
    auto *view = new ChatSurfaceView(chat, project, surface.id, parent);
    view->setComposer(new ChatComposerBar(ChatComposerBar::Services{services.agentConfig, m_pastedImages.get(), &m_store,
                                                                     services.worktrees, services.serverMonitor}));
    // Marks the surface as one whose pasted images releaseClosedChats must release. Recreating the
    // view of the same surface adds no second entry.
    m_chats.insert(surface.id);
    // Pointers to destroyed views have become null and equal an empty one, so this prunes them
    // before the list grows.
    m_chatViews.removeAll(QPointer<ChatSurfaceView>());
    m_chatViews.append(view);
    followTools(view);
    return view;
}

// Views made before the manager was set get their tool states here; those made later get them in
// their creators.
void SurfaceViews::setToolsManager(ToolsManager *tools)
{
    m_tools = tools;
    m_chatViews.removeAll(QPointer<ChatSurfaceView>());
    for (const QPointer<ChatSurfaceView> &view : std::as_const(m_chatViews))
        followTools(view.data());
    m_diffViews.removeAll(QPointer<DiffSurfaceView>());
    for (const QPointer<DiffSurfaceView> &view : std::as_const(m_diffViews))
        followTools(view.data());
    m_revozevViews.removeAll(QPointer<RevozevView>());
    for (const QPointer<RevozevView> &view : std::as_const(m_revozevViews))
        followTools(view.data());
}

QWidget *SurfaceViews::createRevozevView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    if (!m_services.revozev)
        return nullptr;
    auto *view = new RevozevView(*m_services.revozev, project, surface.id, parent);
    // The project is captured by value, as the factory can run long after the caller's reference
    // is gone.
    view->setRunSurfaceFactory([this, project](const QUuid &surfaceID, QWidget *host) {
        return createRunSurface(surfaceID, project, host);
    });
    QPointer<AppStore> store(&m_store);
    // The window's own handler takes precedence when one is set; otherwise the settings are shown
    // through the store, if it still exists.
    view->setOpenSettings([this, store] {
        if (m_openSettings) {
            m_openSettings(SettingsSection::orchestrator);
            return;
        }
        if (!store)
            return;
        store->hideOverlays();
        store->setShowSettings(true);
    });
    m_revozevViews.removeAll(QPointer<RevozevView>());
    m_revozevViews.append(view);
    followTools(view);
    return view;
}

QWidget *SurfaceViews::createDiffView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    auto *view = new DiffSurfaceView(*m_changesContext, DiffService::shared(), project, surface.id, surface.payload, parent);
    m_diffViews.removeAll(QPointer<DiffSurfaceView>());
    m_diffViews.append(view);
    followTools(view);
    return view;
}


QWidget *SurfaceViews::createRevozevTaskView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    if (!m_services.revozev)
        return nullptr;
    // A surface without a payload passes an empty string on to the task view.
    return new RevozevTaskSurfaceView(m_services.revozev, m_boardHost.get(), project, surface.id,
                                      surface.payload.value_or(QString()), parent);
}

QWidget *SurfaceViews::createRunSurface(const QUuid &surfaceID, const Project &project, QWidget *parent)
{
    if (!m_services.revozev)
        return nullptr;
    auto *surface =
        new RevozevRunSurface(RevozevBoardContext{m_services.revozev, m_boardHost.get(), surfaceID, project}, parent);
    // While the run plans, its stage shows the planner's progress.
    QPointer<RevozevService> service(m_services.revozev);
    // The service is checked each time a pane is asked for, so a run surface that outlives the
    // service gets null instead of a pane.
    surface->setPlanningPaneFactory([service, surfaceID](QWidget *host) -> QWidget * {
        return service ? new RevozevThinkingPane(*service, surfaceID, host) : nullptr;
    });
    return surface;
}

QWidget *SurfaceViews::createBrowserView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    BrowserWebStore *webStore = m_services.webStore;
    BrowserBridge *bridge = m_services.browserBridge;
    if (surface.kind != SurfaceKind::browser || !webStore || !bridge)
        return nullptr;
    ServerMonitor *servers = m_services.serverMonitor;
    // The view's constructor needs the host, so the host starts without a parent and is given to
    // the view right after. As a child it is deleted by the QObject base, after the view's own
    // destructor has run, so the view's reference holds until then.
    auto *host = new StoreBrowserHost(m_store, project, servers, nullptr);
    auto *view = new BrowserSurfaceView(surface.id, *host, *webStore, *m_library, *bridge, parent);
    host->setParent(view);
    if (servers)
        QObject::connect(servers, &ServerMonitor::serversChanged, view, &BrowserSurfaceView::serversChanged);
    return view;
}

} // namespace kavrit
