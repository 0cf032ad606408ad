/*
 * Lets the orchestrator service start, find and close worker sessions and tidy their surface trees
 * without knowing the store. Each call forwards to the store at once and keeps no state here.
 */
#include "app/store/integration/StoreRevozevWorkspace.h"

#include "app/store/AppStore.h"

namespace kavrit {

SessionController *StoreRevozevWorkspace::startWorkerSession(const WorkerSession &request)
{
    return m_store.startWorkerSession(request.kind, request.project, request.command, request.title, request.folder,
                                      request.treeID, request.environment);
}

SessionController *StoreRevozevWorkspace::session(const QUuid &sessionID) const
{
    return m_store.session(sessionID);
}

QList<SessionController *> StoreRevozevWorkspace::sessions() const
{
    return m_store.sessions();
}

void StoreRevozevWorkspace::removeTreeEntries(const QUuid &treeID)
{
    m_store.removeTreeEntries(treeID);
}

void StoreRevozevWorkspace::clearTree(const QUuid &treeID, const Project &project)
{
    m_store.clearSurfaceTree(treeID, project);
}

void StoreRevozevWorkspace::closeWorkerSession(const QUuid &sessionID)
{
    // Workers are named by ID, not pointer, so one that has already gone is simply not found and
    // the call does nothing.
    if (SessionController *session = m_store.session(sessionID))
        m_store.closeSession(session);
}

} // namespace kavrit
