/*
 * Carries a plan card's actions to the plan drafts in the store. The plan's key ties the steps
 * together: a plan is kept under it, and its edited text, outcome and handover are later addressed
 * by it.
 */
#include "app/store/integration/StorePlanActions.h"

#include "app/store/AppStore.h"

#include <QDateTime>

namespace kavrit {

StorePlanActions::StorePlanActions(AppStore &store, QObject *parent) : PlanActions(parent), m_store(store) {}

void StorePlanActions::keepPlan(const QString &key, const ChatPlan &plan, const QUuid &sessionID,
                                const QUuid &projectID)
{
    // The first draft under a key stays. Keeping the same plan again neither resets its outcome to
    // pending nor writes the file anew.
    if (m_store.plans().contains(key))
        return;
    ChatPlanDraft draft;
    draft.plan = plan;
    draft.sessionID = sessionID;
    draft.projectID = projectID;
    draft.record = {key, plan.title, PlanArchive::fileName(plan.title, key), QDateTime::currentDateTimeUtc(),
                    PlanRecord::Outcome::pending, false};
    // The draft goes in before the file is written, because writePlanFile receives just the key.
    m_store.putPlanDraft(key, draft);
    m_store.writePlanFile(key);
}

std::optional<QString> StorePlanActions::editedPlanText(const QString &key) const
{
    return m_store.editedPlanText(key);
}

void StorePlanActions::setPlanOutcome(const QString &key, PlanRecord::Outcome outcome)
{
    m_store.setPlanOutcome(key, outcome);
}

void StorePlanActions::handPlanToRevozev(const QString &key) { m_store.handPlanToRevozev(key); }

void StorePlanActions::openPlan(const ChatPlan &plan, const QString &key, const QUuid &sessionID,
                                const QUuid &projectID)
{
    m_store.openPlan(plan, key, sessionID, projectID);
}

} // namespace kavrit
