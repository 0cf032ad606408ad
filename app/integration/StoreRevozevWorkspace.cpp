/*
 * Closes a worker's session through the store; an ID the store has no session for is ignored.
 */
#include "app/integration/StoreRevozevWorkspace.h"

#include "app/store/AppStore.h"

namespace kavrit {

void StoreRevozevWorkspace::closeWorkerSession(const QUuid &sessionID)
{
    if (SessionController *session = m_store.session(sessionID))
        m_store.closeSession(session);
}

} // namespace kavrit
