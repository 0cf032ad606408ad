#pragma once

#include "app/services/usage/CostPageContext.h"

namespace kavrit {

class AppStore;

// The cost page's view of the application, over the store.
class StoreCostContext final : public CostPageContext {
    Q_OBJECT
public:
    explicit StoreCostContext(AppStore &store, QObject *parent = nullptr);
    QList<Project> projects() const override;
    std::vector<LiveSessionTitle> liveSessions() const override;

private:
    void followSessions();

    AppStore &m_store;
};

} // namespace kavrit
