#pragma once

#include "app/store/integration/WelcomeContext.h"

namespace kavrit {

class AppStore;

// The start page's view of the application, over the store.
class StoreWelcomeContext final : public WelcomeContext {
    Q_OBJECT
public:
    explicit StoreWelcomeContext(AppStore &store, QObject *parent = nullptr);
    QList<Project> projects() const override;
    Project addProject(const QString &path) override;
    void selectProject(const Project &project) override;
    void toggleSettings() override;
    void showTour() override;

private:
    AppStore &m_store;
};

} // namespace kavrit
