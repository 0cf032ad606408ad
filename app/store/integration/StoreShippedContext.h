#pragma once

#include "app/services/shipped/ShippedContext.h"

namespace kavrit {

class AppStore;

// The shipped statistics' view of the application, over the store.
class StoreShippedContext final : public ShippedContext {
    Q_OBJECT
public:
    explicit StoreShippedContext(AppStore &store, QObject *parent = nullptr);
    QList<Project> projects() const override;
    QString dataDir() const override;

private:
    AppStore &m_store;
};

} // namespace kavrit
