#pragma once

#include "app/services/discover/DiscoverPageContext.h"

namespace kavrit {

class AppStore;

// The Discover page's view of the application, over the store.
class StoreDiscoverContext final : public DiscoverPageContext {
public:
    explicit StoreDiscoverContext(AppStore &store) : m_store(store) {}
    void runInSetupProject(const QStringList &arguments, const QString &title) override;

private:
    AppStore &m_store;
};

} // namespace kavrit
