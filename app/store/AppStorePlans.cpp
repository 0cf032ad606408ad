// Plan drafts: the store's side of the plan book (signals, surfaces, the orchestrator).
#include "app/store/AppStore.h"

#include "app/base/FeatureUsage.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/PlanBook.h"

namespace kavrit {

// Keeps plan drafts in the plan book and turns its answers into signals and surfaces. Where a book
// call returns a bool, plansChanged goes out only on true, so an edit that changes nothing stays
// silent; putPlanDraft announces each call. A draft and the surface showing it are tied by one
// key, which the surface carries as its payload, and openPlan uses it to find a plan already on
// screen. An outcome travels to the book with a flag saying whether someone can take the plan: a
// live chat session, or the orchestrator.
const QMap<QString, AppStore::ChatPlanDraft> &AppStore::plans() const { return m_planBook->drafts(); }

std::optional<AppStore::ChatPlanDraft> AppStore::planDraft(const QString &key) const
{
    return m_planBook->draft(key);
}

std::optional<QString> AppStore::editedPlanText(const QString &key) const
{
    // The result is empty both for an unknown key and for a draft nobody has edited; a caller that
    // must tell them apart asks planDraft.
    const auto draft = planDraft(key);
    return draft ? draft->edited : std::nullopt;
}

void AppStore::putPlanDraft(const QString &key, const ChatPlanDraft &draft)
{
    m_planBook->put(key, draft);
    emit plansChanged();
}

QString AppStore::plansFolder(const QUuid &projectID) const { return m_planBook->folder(projectID); }

std::optional<QString> AppStore::planFileURL(const QString &key) const { return m_planBook->fileURL(key); }

void AppStore::writePlanFile(const QString &key) { m_planBook->writeFile(key); }

void AppStore::openPlan(const ChatPlan &plan, const QString &key, const QUuid &sessionID, const QUuid &projectID)
{
    if (m_planBook->open(plan, key, sessionID, projectID))
        emit plansChanged();
    // A plan already open in this project is brought forward instead of getting a second surface.
    // Only this project's surfaces are compared, so the same key elsewhere does not count.
    for (const SurfaceMeta &meta : surfaces(projectID)) {
        if (meta.kind == SurfaceKind::plan && meta.payload == key) {
            revealSurface(meta.id, projectID);
            return;
        }
    }
    showSurfaceInPane(SurfaceKind::plan, plan.title, key, projectID);
}

void AppStore::revealSurface(const QUuid &surfaceID, const QUuid &projectID)
{
    m_workspace.selectedProjectID = projectID;
    emit selectionChanged();
    hideOverlays();
    for (const SurfaceMeta &meta : surfaces(projectID)) {
        if (meta.kind != SurfaceKind::terminal)
            continue;
        // The surface may be embedded in a pane of a terminal tab. Then that tab becomes the
        // active one with the pane focused; activating the surface's own id would leave the tab
        // that holds it. A tab without a stored tree is searched as an empty one and does not
        // match.
        const PaneNode tree = m_workspace.surfaceTrees.contains(meta.id) ? m_workspace.surfaceTrees.value(meta.id) : PaneNode();
        if (const auto leaf = tree.leafID(surfaceID)) {
            m_workspace.activeSurfaceID.insert(projectID, meta.id);
            m_workspace.focusedPanes.insert(meta.id, *leaf);
            emit surfacesChanged();
            return;
        }
    }
    // No terminal tab holds it, so the surface is a tab of its own and becomes active itself.
    m_workspace.activeSurfaceID.insert(projectID, surfaceID);
    emit surfacesChanged();
}

void AppStore::setPlanEdited(const QString &key, const QString &text)
{
    if (m_planBook->setEdited(key, text))
        emit plansChanged();
}

void AppStore::setPlanOutcome(const QString &key, PlanRecord::Outcome outcome)
{
    // A plan is built in its chat only while the chat's session can still take it.
    const auto draft = planDraft(key);
    // An unknown key or a session closed since gives null here, and the book is then told that no
    // builder is there.
    const SessionController *builder = draft ? session(draft->sessionID) : nullptr;
    if (m_planBook->setOutcome(key, outcome, builder && builder->isLive()))
        emit plansChanged();
}

void AppStore::handPlanToRevozev(const QString &key)
{
    const auto draft = planDraft(key);
    // Both must still exist: the draft for its text, the project because the orchestrator is
    // opened in it.
    if (!draft || !project(draft->projectID))
        return;
    const QUuid surface = openRevozev(draft->projectID);
    // Built only once the orchestrator's composer holds the plan; without it nothing was delivered.
    const bool delivered = m_services.revozev != nullptr;
    if (delivered)
        m_services.revozev->setDraft(draft->currentText(), surface);
    if (m_planBook->setOutcome(key, PlanRecord::Outcome::built, delivered))
        emit plansChanged();
    recordFeatureUse(QStringLiteral("chat_plan_team"));
}

} // namespace kavrit
