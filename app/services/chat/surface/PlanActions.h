#pragma once

#include "core/chat/ChatPlan.h"
#include "core/workspace/PlanRecord.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// What a chat's plan card does with the plan it shows: keep it as a draft with its archive
// file, read the user's edits, record the outcome once a decision reached the agent, hand it
// to the orchestrator and open it as a plan tab. Plans are keyed by the card's key. The
// application implements it over its store.
class PlanActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Keeps the plan under the key, with a fresh archive record and its file, unless a draft
    // is there already.
    virtual void keepPlan(const QString &key, const ChatPlan &plan, const QUuid &sessionID, const QUuid &projectID) = 0;
    // The user's text once they changed the plan.
    virtual std::optional<QString> editedPlanText(const QString &key) const = 0;
    virtual void setPlanOutcome(const QString &key, PlanRecord::Outcome outcome) = 0;
    virtual void handPlanToRevozev(const QString &key) = 0;
    virtual void openPlan(const ChatPlan &plan, const QString &key, const QUuid &sessionID, const QUuid &projectID) = 0;
};

} // namespace kavrit
