/*
 * Feeds the cost page with the store's projects and the titles of live sessions, and reports when
 * either changes. Each change to the session list first hooks up the title signals of the sessions
 * now present, then tells the page.
 */
#include "app/store/integration/StoreCostContext.h"

#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"

namespace kavrit {

StoreCostContext::StoreCostContext(AppStore &store, QObject *parent) : CostPageContext(parent), m_store(store)
{
    connect(&m_store, &AppStore::projectsChanged, this, &CostPageContext::changed);
    connect(&m_store, &AppStore::sessionsChanged, this, [this] {
        followSessions();
        Q_EMIT changed();
    });
    // Sessions that exist before this object send no sessionsChanged for it, so they are followed
    // here.
    followSessions();
}

QList<Project> StoreCostContext::projects() const { return m_store.projects(); }

std::vector<LiveSessionTitle> StoreCostContext::liveSessions() const
{
    std::vector<LiveSessionTitle> out;
    for (const SessionController *session : m_store.sessions()) {
        const auto &telemetry = session->telemetry();
        out.push_back({session->userTitle(), telemetry ? telemetry->boundURL : std::nullopt});
    }
    return out;
}

// Runs over the full list each time; the unique connection keeps a session seen before from
// reporting one title change twice.
void StoreCostContext::followSessions()
{
    // A title typed into a running session shows on its row at once.
    for (SessionController *session : m_store.sessions())
        connect(session, &SessionController::titleChanged, this, &CostPageContext::changed, Qt::UniqueConnection);
}

} // namespace kavrit
