#pragma once

#include "app/store/AppStore.h"
#include "core/chat/AgentSpec.h"
#include "core/shell/SessionModels.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <optional>

class QLabel;

namespace kavrit {

class SessionController;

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
};

// The active worktree's branch, else the project's checked-out branch, else empty.
QString currentBranch(const AppStore &store, const QUuid &projectID);

// Opens the chat surface (in a new workspace surface bound to the worktree when one is
// given), starts the session, names it in the surface and hands it the prompt. The new
// session, or null when none could be started.
SessionController *fork(AppStore &store, const Request &request, const std::optional<AppStore::Worktree> &worktree);

} // namespace QueueFork

// The popover of a queue row's fork button: the prompt, and where the new session works.
// The prompt is reserved (`reserved`: take it out of the queue) before the fork starts, so
// the queue cannot send it as well; a fork that fails gives it back (`released`).
class QueueForkPopover : public QFrame {
    Q_OBJECT
public:
    QueueForkPopover(AppStore *store, QueueFork::Request request, QWidget *parent = nullptr);

    // Alongside, in the current workspace and branch.
    void forkAlongside();
    // In a fresh worktree: needs a plan of the repository, which nothing reads yet, so the
    // card stays pending and this does nothing.
    void forkIsolated();
    bool hasPlan() const { return false; }

signals:
    void reserved();
    void released();
    void forked();

private:
    QWidget *card(const QString &symbol, const QString &title, const QString &detail, const QString &body,
                  const QString &key, bool enabled);

    QPointer<AppStore> m_store;
    QueueFork::Request m_request;
    bool m_done = false;
};

// The small button of a queue row that opens the fork popover.
class QueueForkButton : public QToolButton {
    Q_OBJECT
public:
    QueueForkButton(AppStore *store, QueueFork::Request request, QWidget *parent = nullptr);

    QueueForkPopover *popover() const { return m_popover; }

signals:
    void reserved();
    void released();
    void forked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPopover();

    QPointer<AppStore> m_store;
    QueueFork::Request m_request;
    QPointer<QueueForkPopover> m_popover;
};

} // namespace kavrit
