/*
 * Builds the widget for a plan or browser surface and wires it to the store. A plan view is filled
 * from the store and refilled on each change signal, and its own signals write edits and outcomes
 * back. A browser view talks to the store through a host object that is bound to one project and
 * lives as long as the view. The library service and the local server scanner are shared by the
 * browser views made here, and the scanner starts with the first of them.
 */
#include "app/workspace/SurfaceViews.h"

#include "app/base/DataPaths.h"
#include "app/base/L10n.h"
#include "app/browser/BrowserBridge.h"
#include "app/browser/BrowserLibraryService.h"
#include "app/browser/BrowserWebStore.h"
#include "app/browser/LocalServerScanner.h"
#include "app/browserview/BrowserSurfaceHost.h"
#include "app/browserview/BrowserSurfaceView.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/transcripts/PlanViews.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace kavrit {
namespace {

// A browser surface's project in the store. Owned by its view.
class StoreBrowserHost final : public QObject, public BrowserSurfaceHost {
public:
    // Keeps its own copy of the project, so the id and path stay as they were when the view was
    // made. The store and the scanner are held weakly, and each method checks them before use.
    StoreBrowserHost(AppStore &store, const Project &project, LocalServerScanner &servers, QObject *parent)
        : QObject(parent), m_store(&store), m_project(project), m_servers(&servers)
    {
    }

    QString projectPath() const override { return m_project.path; }

    // Looks the surface up anew on each call. No value means that the store is gone or no longer
    // lists the surface in this project.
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
        // Writes only a changed payload. A surface the store doesn't list reads as no value, which
        // differs from any text, so the call still goes through.
        if (m_store && this->payload(surface) != payload)
            m_store->setSurfacePayload(payload, surface, m_project.id);
    }

    void renameSurface(const QUuid &surface, const QString &title) override
    {
        if (m_store)
            m_store->setAutoTitle(surface, title, m_project.id);
    }

    QList<LocalServer> servers() const override { return m_servers ? m_servers->servers() : QList<LocalServer>{}; }

    // The line goes to the first agent session of this project in the store's order; other
    // projects' sessions and non-agent kinds are passed over. False tells the caller that no
    // session took it.
    bool sendToAgent(const QString &line) override
    {
        if (!m_store)
            return false;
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
    QPointer<AppStore> m_store;
    Project m_project;
    QPointer<LocalServerScanner> m_servers;
};

// What a plan surface shows, read from the store: the plan its payload names, and whether the
// agent still waits for an answer to it.
std::optional<PlanSurfaceDraft> planSurfaceDraft(const AppStore &store, const QUuid &surfaceID, const QUuid &projectID)
{
    // The surface's payload is the key of its plan. A missing surface, a missing payload or a key
    // without a draft all end in no value.
    std::optional<QString> key;
    for (const SurfaceMeta &meta : store.surfaces(projectID))
        if (meta.id == surfaceID)
            key = meta.payload;
    if (!key)
        return std::nullopt;
    const auto draft = store.planDraft(*key);
    if (!draft)
        return std::nullopt;
    PlanSurfaceDraft shown;
    shown.key = *key;
    shown.title = draft->plan.title;
    shown.planText = draft->currentText();
    shown.edited = draft->edited.has_value();
    // The session may be gone while its plan remains; the flag then keeps its default. Otherwise
    // one pending approval whose id equals the plan's key is enough to set it.
    if (SessionController *session = store.session(draft->sessionID)) {
        for (const ChatApproval &approval : session->chatApprovals())
            shown.awaitingApproval = shown.awaitingApproval || approval.id == *key;
    }
    return shown;
}

QWidget *makePlanSurface(AppStore &store, const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    auto *view = new PlanSurfaceView(parent);
    view->setObjectName(QStringLiteral("planSurface"));
    QPointer<AppStore> guard(&store);
    const QUuid surfaceID = surface.id;
    const QUuid projectID = project.id;
    // Captures ids rather than the surface itself, so each run reads the current payload and
    // follows a surface that now names another plan.
    auto refresh = [view, guard, surfaceID, projectID] {
        if (guard)
            view->setDraft(planSurfaceDraft(*guard, surfaceID, projectID));
    };
    refresh();
    // The view is the context object of these connections, so Qt drops them with it and the
    // captured view pointer isn't used after its end.
    QObject::connect(&store, &AppStore::plansChanged, view, refresh);
    QObject::connect(&store, &AppStore::surfacesChanged, view, refresh);
    QObject::connect(&store, &AppStore::sessionsChanged, view, refresh);
    QObject::connect(view, &PlanSurfaceView::planTextChanged, view, [guard](const QString &key, const QString &text) {
        if (guard)
            guard->setPlanEdited(key, text);
    });
    QObject::connect(view, &PlanSurfaceView::buildHereRequested, view, [guard](const QString &key) {
        if (guard)
            guard->setPlanOutcome(key, PlanRecord::Outcome::built);
    });
    QObject::connect(view, &PlanSurfaceView::buildAsTeamRequested, view, [guard](const QString &key, const QString &) {
        if (guard)
            guard->handPlanToRevozev(key);
    });
    QObject::connect(view, &PlanSurfaceView::sendBackRequested, view, [guard](const QString &key, const QString &) {
        if (guard)
            guard->setPlanOutcome(key, PlanRecord::Outcome::revised);
    });
    return view;
}

} // namespace

// Only the folder of the data file is wanted: absolutePath() drops the file name, so the name
// passed here doesn't matter.
SurfaceViews::SurfaceViews(AppStore &store)
    : m_store(store),
      m_library(std::make_unique<BrowserLibraryService>(QFileInfo(DataPaths::dataFile(QStringLiteral("x"))).absolutePath(),
                                                        QDir::homePath())),
      m_servers(std::make_unique<LocalServerScanner>())
{
}

// Defined here, where the service types are complete; the header only forward-declares them, and
// unique_ptr needs the full type to delete.
SurfaceViews::~SurfaceViews() = default;

QWidget *SurfaceViews::createSurfaceView(const SurfaceMeta &surface, const Project &project, QWidget *parent)
{
    if (surface.kind == SurfaceKind::plan)
        return makePlanSurface(m_store, surface, project, parent);
    BrowserWebStore *webStore = m_store.services().webStore;
    BrowserBridge *bridge = m_store.services().browserBridge;
    // Null for other kinds, and for a browser surface while either browser service is absent, so
    // callers must handle it.
    if (surface.kind != SurfaceKind::browser || !webStore || !bridge)
        return nullptr;
    if (!m_scanning) {
        // Dev servers are looked for once a browser tab is shown.
        m_scanning = true;
        m_servers->start();
    }
    // The view's constructor needs the host and the host's parent is the view, so the host starts
    // without a parent and is handed over right after.
    auto *host = new StoreBrowserHost(m_store, project, *m_servers, nullptr);
    auto *view = new BrowserSurfaceView(surface.id, *host, *webStore, *m_library, *bridge, parent);
    host->setParent(view);
    QObject::connect(m_servers.get(), &LocalServerScanner::serversChanged, view, &BrowserSurfaceView::serversChanged);
    return view;
}

} // namespace kavrit
