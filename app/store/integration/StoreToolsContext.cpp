/*
 * Forwards the tools rows' requests to the store: hiding overlays and logging in.
 */
#include "app/store/integration/StoreToolsContext.h"

#include "app/store/AppStore.h"

namespace kavrit {

void StoreToolsContext::closePages() { m_store.hideOverlays(); }

void StoreToolsContext::login(const AgentTool &tool) { m_store.login(tool); }

} // namespace kavrit
