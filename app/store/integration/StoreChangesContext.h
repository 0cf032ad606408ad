/*
 * Declares the bridge between code that knows just the abstract ChangesContext and the
 * application's store. Queries are const and hand back values, with an empty optional standing for
 * no selected project; the actions return nothing, so a caller gets no result from them.
 */
#pragma once

#include "app/services/changes/ChangesContext.h"

namespace kavrit {

class AppStore;

// The changes panel's and diff surfaces' view of the application, over the store.
class StoreChangesContext final : public ChangesContext {
    Q_OBJECT
public:
    explicit StoreChangesContext(AppStore &store, QObject *parent = nullptr);

    std::optional<Project> selectedProject() const override;
    QString checkoutPath(const Project &project) const override;
    QString surfaceCheckout(const QUuid &surfaceID, const Project &project) const override;
    int settledSessionCount(const QUuid &projectID) const override;
    void openFile(const QString &path, const QString &title, const Project &project, bool pin) override;
    void openDiff(const QString &path, const QString &title, const Project &project) override;
    void startChat(SessionKind kind, const QString &prompt, const QString &title, bool split, const Project &project,
                   const QString &folder) override;
    void showChangesTab() override;
    void toggleSettings() override;

private:
    // Held by reference, so the store must outlive this object; the QObject parent governs this
    // object's lifetime and not the store's.
    AppStore &m_store;
};

} // namespace kavrit
