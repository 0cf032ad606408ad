#pragma once

#include "app/views/confirmations/ConfirmKit.h"
#include "app/store/integration/ConfirmationContext.h"

#include <QList>
#include <QPointer>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kavrit {

class SessionController;

// Quitting while sessions are live or a run plans: how many sessions will be stopped and how
// many still work, one row per session, each planning run by name with what becomes of its
// plan, then Cancel (Return, Escape) or stop everything and quit.
class QuitConfirmSheet : public SheetBackground {
    Q_OBJECT
public:
    QuitConfirmSheet(ConfirmationContext &context, QWidget *parent);

    // The working sessions first, each group in the given order.
    static QList<SessionController *> ordered(const QList<SessionController *> &live);
    static QString subtitle(const QList<SessionController *> &live);
    // What a quit does to a planning run, one sentence.
    static QString planningLine(const QuitPlanningRun &run);
    QString subtitleText() const;
    QString planningText() const;  // empty when no run plans
    // What quitting now would lose because it could not be saved; empty when nothing.
    QString unsavedText() const;
    void confirm();

private:
    void refresh();
    // The planning runs' lines, again whenever the runs change.
    void showPlanning();

    ConfirmationContext &m_context;
    QLabel *m_subtitle;
    QLabel *m_planning;
    QLabel *m_unsaved;
    QWidget *m_sessionCard;
    QVBoxLayout *m_rows;
};

// Closing a session: the session as a card, Cancel (Return, Escape), Close session, and
// closing without asking again from now on. The process and its context go with a yes, so
// Return keeps them.
class CloseSessionSheet : public SheetBackground {
    Q_OBJECT
public:
    CloseSessionSheet(ConfirmationContext &context, SessionController &session, QWidget *parent);

    static QString warning(const SessionStatus &status);
    SessionController *session() const;
    void closeSession(bool dontAskAgain);

private:
    ConfirmationContext &m_context;
    QPointer<SessionController> m_session;
};

// Closing a tab that would cost something: its isolated worktree (what deleting it loses,
// counted in the background; a failed count says so) or an orchestrator run, whose sheet says
// what becomes of the run (its agents end with its tab). Return closes (keeping the branch)
// unless a run that is not over would stop or be dropped; then it cancels, as Escape does.
class CloseSurfaceSheet : public SheetBackground {
    Q_OBJECT
public:
    CloseSurfaceSheet(ConfirmationContext &context, const SurfaceCloseRequest &request, QWidget *parent);

    const SurfaceCloseRequest &request() const { return m_request; }
    bool isolated() const;
    // The body for a count: none while counting; a failed count is its own text.
    static QString lossText(const std::optional<WorkspaceIntegration::Loss> &loss, bool counted,
                            const QString &branch);
    QString bodyText() const;
    // What closing does to the run of an orchestrator tab, one sentence for its phase (a stopped
    // or failed run whose Resume would bring it back is `resumable`); empty without a run.
    static QString runText(const std::optional<RevozevRunPhase> &phase, bool resumable = false);
    bool deleteEnabled() const;
    // The buttons' actions.
    void keepBranch();
    void closeAndDelete();

protected:
    bool event(QEvent *event) override;

private:
    void showCount(const std::optional<WorkspaceIntegration::Loss> &loss);
    void refresh();
    void fitHeight();

    ConfirmationContext &m_context;
    SurfaceCloseRequest m_request;
    QString m_runText;  // an orchestrator tab's: what becomes of its run
    bool m_endsRun = false;  // closing stops, drops or ends for good a run that is not over
    std::optional<WorkspaceIntegration::Loss> m_loss;
    bool m_counted = false;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_hint = nullptr;
    CapsuleButton *m_delete = nullptr;
    CapsuleButton *m_keep = nullptr;
};

} // namespace kavrit
