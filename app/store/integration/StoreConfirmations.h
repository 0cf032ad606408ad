#pragma once

#include "app/store/integration/ConfirmationContext.h"

#include <QPointer>

namespace kavrit {

class AppStore;
class RevozevService;

// The confirmations' view of the store.
class StoreConfirmations final : public ConfirmationContext {
    Q_OBJECT
public:
    StoreConfirmations(AppStore &store, RevozevService *revozev, QObject *parent = nullptr);

    QList<SessionController *> sessions() const override;
    QString projectName(const SessionController &session) const override;
    void choose(SessionController *session) override;
    void closePalette() override;
    QList<SessionController *> liveSessionsForQuit() const override;
    std::vector<QuitPlanningRun> planningRunsForQuit() const override;
    QString unsavedText() const override;
    void answerQuit(bool quit) override;
    void cancelSessionClose() override;
    void closeSession(SessionController *session, bool dontAskAgain) override;
    std::optional<RevozevRunPhase> runPhase(const QUuid &surfaceID) const override;
    bool runCanResume(const QUuid &surfaceID) const override;
    void countLoss(const SurfaceCloseRequest &request, QObject *context,
                   std::function<void(std::optional<WorkspaceIntegration::Loss>)> done) override;
    QStringList sessionsWorkingIn(const QString &folder) const override;
    void answerSurfaceClose(CloseSurfaceAnswer answer) override;

    // The count itself, on the calling thread (never the GUI thread): commits on the branch
    // that the repository's default branch lacks, and changed files in the worktree; for a
    // worktree whose folder is gone, what its branch holds, counted in the repository. None
    // when git could not tell.
    static std::optional<WorkspaceIntegration::Loss> countLossBlocking(const QString &repository,
                                                                        const QString &worktree,
                                                                        const QString &branch);

private:
    AppStore &m_store;
    QPointer<RevozevService> m_revozev;
};

} // namespace kavrit
