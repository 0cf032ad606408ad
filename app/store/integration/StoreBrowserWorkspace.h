/*
 * Declares the adapter that lets browser code list, find and open tabs without depending on the
 * store itself.
 */
#pragma once

#include "app/services/browser/BrowserWorkspace.h"

namespace kavrit {

class AppStore;

// The browser API's view of the workspace, read from the store.
class StoreBrowserWorkspace final : public BrowserWorkspace {
public:
    explicit StoreBrowserWorkspace(AppStore &store) : m_store(store) {}

    bool hasProject(const QUuid &project) const override;
    QList<Surface> surfaces(const QUuid &project) const override;
    std::optional<QUuid> activeSurface(const QUuid &project) const override;
    QList<QUuid> activeTreeContent(const QUuid &project) const override;
    std::optional<QUuid> openBrowserTab(const QUuid &project) override;
    std::optional<QUuid> openAgentBrowserTab(const QUuid &project) override;

private:
    // Held by reference and not owned: the store must outlive this object.
    AppStore &m_store;
};

} // namespace kavrit
