#pragma once

#include "app/store/StoreTypes.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kavrit {

class AppStore;
class RevozevService;
class SessionController;

// What the close confirmation says for a request.
struct CloseSurfacePrompt {
    QString tabTitle;                        // the request's title
    QString title;
    QString body;                            // the body, or the hint under an isolated workspace
    QString confirmText;                     // closes and keeps the worktree, if any
    std::optional<QString> deleteText;       // only for a workspace with a branch
    std::optional<QString> warning;          // an orchestrator run that is still open

    bool operator==(const CloseSurfacePrompt &) const = default;
};

// The texts for a request, given the phase of the run behind an orchestrator surface.
CloseSurfacePrompt closeSurfacePrompt(const SurfaceCloseRequest &request,
                                      const std::optional<RevozevRunPhase> &runPhase);

enum class CloseSurfaceAnswer { dismiss, close, closeAndDeleteWorktree };

// The window side of the confirmation: shows the prompt and calls `answer` once.
class CloseSurfaceAsker {
public:
    virtual ~CloseSurfaceAsker() = default;
    virtual void ask(const SurfaceCloseRequest &request, const CloseSurfacePrompt &prompt,
                     std::function<void(CloseSurfaceAnswer)> answer) = 0;
};

// Shows each close request the store holds back, through the asker, and hands the answer to
// the store. An answer to a request the store no longer holds (replaced or cleared) is dropped.
class CloseSurfaceSheet : public QObject {
    Q_OBJECT
public:
    // `revozev` tells whether a run's tab is still working; none: it never is.
    CloseSurfaceSheet(AppStore *store, RevozevService *revozev, CloseSurfaceAsker *asker, QObject *parent = nullptr);

    // Confirming closes the surface (deleting its worktree only when asked); dismissing
    // clears the request.
    static void answer(AppStore &store, CloseSurfaceAnswer answer);

private:
    void storeChanged();

    QPointer<AppStore> m_store;
    QPointer<RevozevService> m_revozev;
    CloseSurfaceAsker *m_asker;
    std::optional<SurfaceCloseRequest> m_asked;
};

// The in-window quit confirmation: lists the live sessions and answers the deferred quit.
namespace QuitConfirmSheet {
QList<SessionController *> sessions(const AppStore &store);
void cancel(AppStore &store);
void confirm(AppStore &store);
} // namespace QuitConfirmSheet

} // namespace kavrit
