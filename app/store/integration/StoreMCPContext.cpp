/*
 * Gives the MCP page the projects and a project's surfaces, read from the store on each call.
 */
#include "app/store/integration/StoreMCPContext.h"

#include "app/store/AppStore.h"

namespace kavrit {

QList<Project> StoreMCPContext::projects() const { return m_store.projects(); }

std::vector<SurfaceMeta> StoreMCPContext::surfaces(const QUuid &projectID) const { return m_store.surfaces(projectID); }

} // namespace kavrit
