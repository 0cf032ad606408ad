/*
 * Declares the plan cards' route to the store's drafts, leaving the cards dependent on PlanActions
 * alone. The key passed to these calls is what identifies a plan; session and project IDs travel
 * along where a plan is kept or opened.
 */
#pragma once

#include "app/services/chat/surface/PlanActions.h"

namespace kavrit {

class AppStore;

// The plan cards' actions over the store's plan drafts.
class StorePlanActions final : public PlanActions {
    Q_OBJECT
public:
    explicit StorePlanActions(AppStore &store, QObject *parent = nullptr);

    void keepPlan(const QString &key, const ChatPlan &plan, const QUuid &sessionID, const QUuid &projectID) override;
    std::optional<QString> editedPlanText(const QString &key) const override;
    void setPlanOutcome(const QString &key, PlanRecord::Outcome outcome) override;
    void handPlanToRevozev(const QString &key) override;
    void openPlan(const ChatPlan &plan, const QString &key, const QUuid &sessionID, const QUuid &projectID) override;

private:
    // Not owned; it must outlive this object.
    AppStore &m_store;
};

} // namespace kavrit
