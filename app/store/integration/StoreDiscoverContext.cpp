/*
 * Passes the Discover page's commands and their title unchanged to the store's setup project.
 */
#include "app/store/integration/StoreDiscoverContext.h"

#include "app/store/AppStore.h"

namespace kavrit {

void StoreDiscoverContext::runInSetupProject(const QStringList &arguments, const QString &title)
{
    m_store.runInSetupProject(arguments, title);
}

} // namespace kavrit
