#pragma once

#include "app/services/mcp/MCPPageContext.h"

namespace kavrit {

class AppStore;

// The MCP page's view of the application, over the store.
class StoreMCPContext final : public MCPPageContext {
public:
    explicit StoreMCPContext(AppStore &store) : m_store(store) {}
    QList<Project> projects() const override;
    std::vector<SurfaceMeta> surfaces(const QUuid &projectID) const override;

private:
    AppStore &m_store;
};

} // namespace kavrit
