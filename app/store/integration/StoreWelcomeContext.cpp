#include "app/store/integration/StoreWelcomeContext.h"

#include "app/store/AppStore.h"

namespace kavrit {

StoreWelcomeContext::StoreWelcomeContext(AppStore &store, QObject *parent) : WelcomeContext(parent), m_store(store)
{
    connect(&store, &AppStore::projectsChanged, this, &WelcomeContext::projectsChanged);
}

QList<Project> StoreWelcomeContext::projects() const { return m_store.projects(); }

Project StoreWelcomeContext::addProject(const QString &path) { return m_store.addProject(path); }

void StoreWelcomeContext::selectProject(const Project &project) { m_store.select(project); }

void StoreWelcomeContext::toggleSettings()
{
    // Only the last write can count a use, and only when it opens the page.
    const bool wasShown = m_store.showSettings();
    m_store.hideOverlays();
    m_store.setShowSettings(!wasShown);
}

void StoreWelcomeContext::showTour() { m_store.setShowWelcome(true); }

} // namespace kavrit
