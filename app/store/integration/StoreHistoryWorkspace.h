/*
 * Declares the history page's link to the store, so that page code depends on the abstract
 * HistoryWorkspace and not on AppStore. Lists come back by value and are the caller's own.
 */
#pragma once

#include "app/services/history/HistoryWorkspace.h"

namespace kavrit {

class AppStore;

// The history page's view of the store.
class StoreHistoryWorkspace final : public HistoryWorkspace {
    Q_OBJECT
public:
    explicit StoreHistoryWorkspace(AppStore &store, QObject *parent = nullptr);

    std::vector<Project> projects() const override;
    std::vector<HistoryLiveSession> liveSessions() const override;
    Project addProject(const QString &path) override;
    void startSession(SessionKind kind, const Project &project, const QString &command, const QString &title,
                      const std::optional<QString> &workingDirectory) override;
    void selectSession(const QUuid &sessionID) override;
    void closePages() override;

private:
    // Not owned; the store must outlive this object.
    AppStore &m_store;
};

} // namespace kavrit
