#pragma once

#include "app/store/StoreTypes.h"
#include "core/git/WorkspaceIntegration.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kavrit {

class SessionController;

enum class CloseSurfaceAnswer { dismiss, close, closeAndDeleteWorktree };

// What the palette and the confirmation sheets see of the application: the sessions, their
// projects and the answers the sheets give.
class ConfirmationContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Every live session, in the store's order.
    virtual QList<SessionController *> sessions() const = 0;
    // The name of the session's project; empty without one.
    virtual QString projectName(const SessionController &session) const = 0;
    // Makes the session the current one and closes the palette.
    virtual void choose(SessionController *session) = 0;
    virtual void closePalette() = 0;

    // The sessions and planning runs a quit would stop, and the quit question's answer.
    virtual QList<SessionController *> liveSessionsForQuit() const = 0;
    virtual std::vector<QuitPlanningRun> planningRunsForQuit() const = 0;
    // What a quit now would lose because it could not be saved, in words; empty when nothing.
    virtual QString unsavedText() const = 0;
    virtual void answerQuit(bool quit) = 0;

    // The close-session question's answers.
    virtual void cancelSessionClose() = 0;
    virtual void closeSession(SessionController *session, bool dontAskAgain) = 0;

    // The phase of the orchestrator run behind a surface, when there is one.
    virtual std::optional<RevozevRunPhase> runPhase(const QUuid &surfaceID) const = 0;
    // The run behind a surface was stopped or failed and its Resume would bring it back.
    virtual bool runCanResume(const QUuid &surfaceID) const = 0;
    // Counts what deleting the request's worktree would lose; `done` runs on the GUI thread
    // while `context` lives, with none when the count failed.
    virtual void countLoss(const SurfaceCloseRequest &request, QObject *context,
                           std::function<void(std::optional<WorkspaceIntegration::Loss>)> done) = 0;
    // The names of the live sessions working in the folder: what deleting its worktree ends.
    virtual QStringList sessionsWorkingIn(const QString &folder) const = 0;
    // The close-tab question's answer for the request on screen.
    virtual void answerSurfaceClose(CloseSurfaceAnswer answer) = 0;

Q_SIGNALS:
    // The session list or a session's project changed.
    void sessionsChanged();
    // The orchestrator's runs changed (one began or ended planning).
    void runsChanged();
};

} // namespace kavrit
