#pragma once

#include "core/shell/SessionModels.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace kavrit {

class SessionController;

// What the orchestrator service asks of the workspace it lives in. The store implements it;
// the service gets it once the main window shows.
class RevozevWorkspace {
public:
    virtual ~RevozevWorkspace() = default;

    // A terminal session for a block's worker, wired like every session of the store but
    // neither selected nor counted as the user's, shown in the first empty leaf of the pane
    // tree kept under `treeID` (the run's id). None when it could not be made.
    struct WorkerSession {
        Project project;
        SessionKind kind = SessionKind::shell;
        QString folder;
        QString command;
        // Variables beside the command's own ("NAME=value"), read by the CLI before its arguments.
        QStringList environment;
        QString title;
        QUuid treeID;
    };
    virtual SessionController *startWorkerSession(const WorkerSession &request) = 0;
    virtual SessionController *session(const QUuid &sessionID) const = 0;
    // Every live session, in start order.
    virtual QList<SessionController *> sessions() const = 0;
    // Ends a terminal session a block's worker ran in.
    virtual void closeWorkerSession(const QUuid &sessionID) = 0;
    // Drops the leaves without content from the pane tree kept under `treeID`.
    virtual void removeTreeEntries(const QUuid &treeID) = 0;
    // Empties that tree: its sessions end and the surfaces in its panes (a preview's browser)
    // close, so a new run of the surface starts without the last one's panes.
    virtual void clearTree(const QUuid &treeID, const Project &project) = 0;
};

} // namespace kavrit
