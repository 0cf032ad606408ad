#pragma once

#include "app/store/AppStore.h"
#include "app/services/worktrees/WorktreeService.h"
#include "core/chat/AgentSpec.h"
#include "core/git/Worktree.h"
#include "core/shell/SessionModels.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kavrit {

class ServerMonitor;
class SessionController;
class SmallSpinner;

// Sends a prompt waiting in a chat's queue at once, to a new session of the same agent in a
// pane of its own.
namespace QueueFork {

struct Request {
    Project project;
    QString prompt;     // the full queued text, envelopes included
    QString preview;    // what the user typed
    std::optional<QString> model;
    SessionKind kind = SessionKind::claude;
    std::optional<AgentSpec> spec;
    // Called once the prompt is with the new session: the caller takes it out of its queue.
    // A copy outlives the popover, since an isolated fork can end after it closed.
    std::function<void()> onForked;
    // Called with true while an isolated fork creates its worktree and with false when that
    // failed: a held prompt stays in the queue but is not sent when the running turn ends.
    std::function<void(bool held)> onHold;
};

// The active worktree's branch, else the project's checked-out branch, else empty.
QString currentBranch(const AppStore &store, const QUuid &projectID);

// The plan of the worktree an isolated fork creates: none without a repository reading or
// with a blank preview, whose first 80 characters name the branch.
std::optional<WorktreePlan> plan(const QString &preview, const std::optional<WorktreeService::PlanContext> &context);

// Opens the chat surface (in a new workspace surface bound to the worktree when one is
// given), starts the session, names it in the surface, hands it the prompt and then tells
// the caller. The new session, or null when none could be started (the prompt stays queued).
SessionController *fork(AppStore &store, const Request &request, const std::optional<AppStore::Worktree> &worktree);

} // namespace QueueFork

// What the fork popover works with, handed over by whoever shows the queue.
struct QueueForkServices {
    QPointer<AppStore> store;
    QPointer<WorktreeService> worktrees;   // none: the isolated card stays pending
    QPointer<ServerMonitor> servers;       // none: no port counts as taken
};

// The popover of a queue row's fork button: the prompt, and where the new session works.
class QueueForkPopover : public QFrame {
    Q_OBJECT
public:
    QueueForkPopover(QueueForkServices services, QueueFork::Request request, QWidget *parent = nullptr);

    // Alongside, in the current workspace and branch.
    void forkAlongside();
    // In a worktree the service creates first; the prompt stays queued when that fails.
    void forkIsolated();
    std::optional<WorktreePlan> plan() const { return QueueFork::plan(m_request.preview, m_context); }
    bool isWorking() const { return m_working; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *card(const QString &symbol, const QString &title, const QString &body, const QString &key,
                      QLabel **detail, QLabel **keyCap, SmallSpinner **spinner);
    void loadContext();
    void refresh();

    QueueForkServices m_services;
    QueueFork::Request m_request;
    std::optional<WorktreeService::PlanContext> m_context;
    int m_loads = 0; // a reading started for an earlier showing is dropped
    bool m_working = false;
    bool m_done = false;

    QPushButton *m_alongside = nullptr;
    QPushButton *m_isolated = nullptr;
    QLabel *m_alongsideDetail = nullptr;
    QLabel *m_isolatedDetail = nullptr;
    QLabel *m_isolatedKey = nullptr;
    SmallSpinner *m_isolatedSpinner = nullptr;
    QWidget *m_status = nullptr;
    SmallSpinner *m_statusSpinner = nullptr;
    QLabel *m_statusText = nullptr;
};

// The small button of a queue row that opens the fork popover.
class QueueForkButton : public QToolButton {
    Q_OBJECT
public:
    QueueForkButton(QueueForkServices services, QueueFork::Request request, QWidget *parent = nullptr);

    QueueForkPopover *popover() const { return m_popover; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPopover();

    QueueForkServices m_services;
    QueueFork::Request m_request;
    QPointer<QueueForkPopover> m_popover;
};

} // namespace kavrit
