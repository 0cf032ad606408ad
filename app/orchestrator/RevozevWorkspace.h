#pragma once

#include <QUuid>

namespace kavrit {

// What the orchestrator service asks of the workspace it lives in. The store implements it;
// the service gets it once the main window shows.
class RevozevWorkspace {
public:
    virtual ~RevozevWorkspace() = default;
    // Ends a terminal session a block's worker ran in and drops the leaves it leaves empty.
    virtual void closeWorkerSession(const QUuid &sessionID) = 0;
};

} // namespace kavrit
