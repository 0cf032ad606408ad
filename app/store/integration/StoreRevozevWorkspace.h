/*
 * Declares the orchestrator's access to sessions and surface trees. Sessions are handed out as raw
 * pointers, while closing goes by ID, so a caller need not hold a pointer until then. The object
 * holds nothing but a reference to the store, which must outlive it.
 */
#pragma once

#include "app/services/orchestrator/RevozevWorkspace.h"

namespace kavrit {

class AppStore;

// The orchestrator service's view of the workspace, over the store.
class StoreRevozevWorkspace final : public RevozevWorkspace {
public:
    explicit StoreRevozevWorkspace(AppStore &store) : m_store(store) {}
    SessionController *startWorkerSession(const WorkerSession &request) override;
    SessionController *session(const QUuid &sessionID) const override;
    QList<SessionController *> sessions() const override;
    void closeWorkerSession(const QUuid &sessionID) override;
    void removeTreeEntries(const QUuid &treeID) override;
    void clearTree(const QUuid &treeID, const Project &project) override;

private:
    AppStore &m_store;
};

} // namespace kavrit
