#pragma once

#include "app/services/servers/ServersContext.h"

namespace kavrit {

class AppStore;

// The servers strip's and page's view of the store.
class StoreServersContext final : public ServersContext {
    Q_OBJECT
public:
    explicit StoreServersContext(AppStore &store, QObject *parent = nullptr);

    QList<ProjectEntry> projects() const override;
    std::optional<QUuid> selectedProject() const override;
    bool isServersPageShown() const override;
    void toggleServersPage() override;

private:
    AppStore &m_store;
};

} // namespace kavrit
