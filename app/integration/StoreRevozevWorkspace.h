#pragma once

#include "app/orchestrator/RevozevWorkspace.h"

namespace kavrit {

class AppStore;

// The orchestrator service's view of the workspace, over the store.
class StoreRevozevWorkspace final : public RevozevWorkspace {
public:
    explicit StoreRevozevWorkspace(AppStore &store) : m_store(store) {}
    void closeWorkerSession(const QUuid &sessionID) override;

private:
    AppStore &m_store;
};

} // namespace kavrit
