/*
 * Gives the shipped statistics their project list from the store and the data folder from
 * DataPaths, which doesn't involve the store. Project changes are relayed as the base class's
 * signal.
 */
#include "app/store/integration/StoreShippedContext.h"

#include "app/base/DataPaths.h"
#include "app/store/AppStore.h"

namespace kavrit {

StoreShippedContext::StoreShippedContext(AppStore &store, QObject *parent) : ShippedContext(parent), m_store(store)
{
    connect(&m_store, &AppStore::projectsChanged, this, &ShippedContext::projectsChanged);
}

QList<Project> StoreShippedContext::projects() const { return m_store.projects(); }

QString StoreShippedContext::dataDir() const { return DataPaths::dataDir(); }

} // namespace kavrit
