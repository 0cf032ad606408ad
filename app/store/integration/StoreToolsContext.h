#pragma once

#include "app/services/tools/ToolsPageContext.h"

namespace kavrit {

class AppStore;

// The tools rows' view of the application, over the store.
class StoreToolsContext final : public ToolsPageContext {
public:
    explicit StoreToolsContext(AppStore &store) : m_store(store) {}
    void closePages() override;
    void login(const AgentTool &tool) override;

private:
    AppStore &m_store;
};

} // namespace kavrit
